#include "file_list_window.h"

#include "application.h"
#include "background.h"
#include "desktop.h"
#include "file_list_model.h"
#include "file_run.h"
#include "list_paths.h"
#include "names.h"
#include "open_file.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QTableView>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <thread>
#include <utility>

namespace {

using morvane::files::Verdict;

// Often enough that rows seem to fill in as they finish; seldom enough that
// 100,000 of them cost the window next to nothing.
constexpr int kPollMs = 100;
constexpr int kSteps = 1000;

const QColor kGood(0x1b, 0x7f, 0x37);
const QColor kBad(0xc6, 0x28, 0x28);

std::string Native(const QString &path) {
  return QFile::encodeName(path).toStdString();
}

QString FromNative(const std::string &path) {
  return QFile::decodeName(QByteArray::fromStdString(path));
}

bool IsFolder(const QString &path) {
  return morvane::read::IsFolder(Native(path));
}

// The folder the rows are named below: a folder given alone is where they
// came from; otherwise the one that holds every path given.
std::string OriginFolder(const FileListSource &source) {
  if (source.kind == FileListSource::Kind::Files && source.paths.size() == 1 &&
      IsFolder(source.paths.constFirst())) {
    return morvane::files::WithoutTrailingSlashes(Native(source.paths.constFirst()));
  }
  std::vector<std::string> folders;
  for (const QString &path : source.paths) {
    folders.push_back(morvane::files::FolderOf(Native(path)));
  }
  return morvane::files::CommonFolder(folders);
}

// Two files, neither a folder: they get a verdict.
bool IsPair(const FileListSource &source) {
  return source.kind == FileListSource::Kind::Files && source.paths.size() == 2 &&
         !IsFolder(source.paths.at(0)) && !IsFolder(source.paths.at(1));
}

morvane::files::RunSource RunSourceOf(const FileListSource &source) {
  morvane::files::RunSource run;
  run.kind = source.kind == FileListSource::Kind::Lists ? morvane::files::RunSource::Kind::Lists
                                                        : morvane::files::RunSource::Kind::Paths;
  for (const QString &path : source.paths) {
    run.paths.push_back(Native(path));
  }
  return run;
}

unsigned Threads(unsigned jobs) {
  return jobs != 0 ? jobs : std::max(1U, std::thread::hardware_concurrency());
}

QString Bytes(std::uint64_t bytes) {
  return QLocale().formattedDataSize(static_cast<qint64>(bytes), 1, QLocale::DataSizeIecFormat);
}

QString Duration(std::uint64_t seconds) {
  if (seconds < 60) {
    return QObject::tr("%1 s").arg(seconds);
  }
  if (seconds < 3600) {
    return QObject::tr("%1 min %2 s").arg(seconds / 60).arg(seconds % 60);
  }
  return QObject::tr("%1 h %2 min").arg(seconds / 3600).arg(seconds % 3600 / 60);
}

QString Number(std::uintmax_t n) {
  return QLocale().toString(static_cast<qulonglong>(n));
}

QString Counted(std::uintmax_t n, const QString &one, const QString &many) {
  return (n == 1 ? one : many).arg(Number(n));
}

} // namespace

QString FileListCaption(const FileListSource &source) {
  QStringList names;
  for (const QString &path : source.paths) {
    const QString whole = FromNative(morvane::files::WithoutTrailingSlashes(Native(path)));
    const QString name = whole.mid(whole.lastIndexOf(u'/') + 1);
    names.append(name.isEmpty() ? whole : name);
  }
  if (names.size() <= 1) {
    return names.value(0);
  }
  if (names.size() == 2) {
    return QObject::tr("%1 and %2").arg(names.at(0), names.at(1));
  }
  return QObject::tr("%1 and %2 more").arg(names.at(0)).arg(names.size() - 1);
}

FileListWindow::FileListWindow(Desktop &desktop, FileListSource source, QWidget *parent,
                               unsigned jobs)
    : QWidget(parent, Qt::Window), desktop_(desktop), source_(std::move(source)),
      folder_(OriginFolder(source_)), saveFolder_(FromNative(folder_)),
      model_(new FileListModel(folder_, this)), filter_(new ProblemFilter(this)),
      run_(StartRun(source_, jobs)) {
  Begin();
}

FileListWindow::FileListWindow(Desktop &desktop, FileListSource source,
                               std::shared_ptr<morvane::files::FileRun> run)
    : QWidget(nullptr, Qt::Window), desktop_(desktop), source_(std::move(source)),
      folder_(OriginFolder(source_)), saveFolder_(FromNative(folder_)),
      model_(new FileListModel(folder_, this)), filter_(new ProblemFilter(this)),
      run_(std::move(run)) {
  Begin();
}

std::shared_ptr<morvane::files::FileRun> FileListWindow::StartRun(const FileListSource &source,
                                                                  unsigned jobs) {
  return std::make_shared<morvane::files::FileRun>(RunSourceOf(source), Threads(jobs));
}

void FileListWindow::Begin() {
  setObjectName(QStringLiteral("frmFileList"));
  setWindowTitle(QStringLiteral("%1 \u2014 Morvane MD5").arg(FileListCaption(source_)));
  filter_->setSourceModel(model_);
  CreateControls();
  resize(900, 560);

  // The task holds the run too: whoever lets go last ends its threads, off
  // this thread when the window went first.
  connect(&runEnd_, &QFutureWatcherBase::finished, this, &FileListWindow::Poll);
  runEnd_.setFuture(QtConcurrent::run(BackgroundPool(), [run = run_] { run->Wait(); }));
  connect(&poll_, &QTimer::timeout, this, &FileListWindow::Poll);
  poll_.start(kPollMs);
}

FileListWindow::~FileListWindow() {
  EndRun();
}

void FileListWindow::EndRun() {
  poll_.stop();
  if (run_) {
    run_->Stop();
    run_.reset();
  }
}

void FileListWindow::CreateControls() {
  auto *folderCaption = new QLabel(tr("Names in saved and copied lists are relative to:"), this);
  saveFolderLabel_ = new QLabel(saveFolder_, this);
  saveFolderLabel_->setObjectName(QStringLiteral("saveFolder"));
  saveFolderLabel_->setTextFormat(Qt::PlainText);
  saveFolderLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto *changeFolder = new QPushButton(tr("Change\u2026"), this);
  changeFolder->setObjectName(QStringLiteral("btnFolder"));
  changeFolder->setAccessibleName(tr("Change the folder names are relative to"));
  connect(changeFolder, &QPushButton::clicked, this, &FileListWindow::ChangeFolder);

  summary_ = new QLabel(this);
  summary_->setObjectName(QStringLiteral("summary"));
  summary_->setTextFormat(Qt::PlainText); // names come from lists and file systems
  summary_->setWordWrap(true);
  summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  QFont bold = summary_->font();
  bold.setBold(true);
  summary_->setFont(bold);
  summary_->hide();

  table_ = new QTableView(this);
  table_->setObjectName(QStringLiteral("files"));
  table_->setAccessibleName(tr("Files"));
  table_->setModel(filter_);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setWordWrap(false);
  table_->setShowGrid(false);
  table_->setAlternatingRowColors(true);
  table_->setTextElideMode(Qt::ElideMiddle); // a long name keeps its end
  // Fixed heights and widths: nothing measures 100,000 rows.
  table_->verticalHeader()->hide();
  table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
  QHeaderView *header = table_->horizontalHeader();
  header->setSectionResizeMode(QHeaderView::Interactive);
  header->setSectionResizeMode(FileListModel::kName, QHeaderView::Stretch);
  const QFontMetrics digits(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  header->resizeSection(FileListModel::kSize,
                        fontMetrics().horizontalAdvance(QStringLiteral("0000.0 MiB")) + 16);
  header->resizeSection(FileListModel::kDigest, digits.horizontalAdvance(QString(32, u'D')) + 16);
  // Room for the longest usual verdicts whole; rarer, longer reasons elide.
  int result_width = 0;
  for (const QString &text : {QStringLiteral("unreadable: not a regular file"),
                              QStringLiteral("missing, outside the list's folder")}) {
    result_width = std::max(result_width, fontMetrics().horizontalAdvance(text));
  }
  header->resizeSection(FileListModel::kResult, result_width + 16);

  progress_ = new QLabel(tr("Starting\u2026"), this);
  progress_->setObjectName(QStringLiteral("progress"));
  progress_->setTextFormat(Qt::PlainText);
  bar_ = new QProgressBar(this);
  bar_->setObjectName(QStringLiteral("bar"));
  bar_->setRange(0, kSteps);
  bar_->setValue(0);
  bar_->setAccessibleName(tr("Progress"));
  bar_->setMaximumWidth(200);
  onlyProblems_ = new QCheckBox(tr("Only &problems"), this);
  onlyProblems_->setObjectName(QStringLiteral("onlyProblems"));
  connect(onlyProblems_, &QCheckBox::toggled, filter_, &ProblemFilter::SetOnlyProblems);
  save_ = new QPushButton(tr("&Save\u2026"), this);
  save_->setObjectName(QStringLiteral("btnSave"));
  save_->setEnabled(false);
  connect(save_, &QPushButton::clicked, this, &FileListWindow::Save);
  stop_ = new QPushButton(tr("S&top"), this);
  stop_->setObjectName(QStringLiteral("btnStop"));
  connect(stop_, &QPushButton::clicked, this, &FileListWindow::Stop);

  auto *saveAction = new QAction(tr("Save"), this);
  saveAction->setShortcut(QKeySequence::Save);
  connect(saveAction, &QAction::triggered, this, &FileListWindow::Save);
  auto *stopAction = new QAction(tr("Stop"), this);
  stopAction->setShortcut(Qt::Key_Escape);
  connect(stopAction, &QAction::triggered, this, &FileListWindow::Stop);
  auto *closeAction = new QAction(tr("Close"), this);
  closeAction->setShortcut(QKeySequence::Close);
  connect(closeAction, &QAction::triggered, this, &QWidget::close);
  addActions({saveAction, stopAction, closeAction});

  copyLines_ = new QAction(tr("&Copy as md5sum lines"), table_);
  copyLines_->setObjectName(QStringLiteral("copyLines"));
  copyLines_->setShortcut(QKeySequence::Copy);
  copyLines_->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  connect(copyLines_, &QAction::triggered, this, &FileListWindow::CopyLines);
  copyLower_ = new QAction(tr("Copy &digest"), table_);
  copyLower_->setObjectName(QStringLiteral("copyDigest"));
  connect(copyLower_, &QAction::triggered, this, [this] { CopyDigest(false); });
  copyUpper_ = new QAction(tr("Copy digest in &uppercase"), table_);
  copyUpper_->setObjectName(QStringLiteral("copyDigestUpper"));
  connect(copyUpper_, &QAction::triggered, this, [this] { CopyDigest(true); });
  table_->addActions({copyLines_, copyLower_, copyUpper_});
  table_->setContextMenuPolicy(Qt::ActionsContextMenu);
  connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &FileListWindow::UpdateActions);
  connect(model_, &QAbstractItemModel::dataChanged, this, &FileListWindow::UpdateActions);
  UpdateActions();

  auto *folderRow = new QHBoxLayout;
  folderRow->addWidget(folderCaption);
  folderRow->addWidget(saveFolderLabel_, 1);
  folderRow->addWidget(changeFolder);
  auto *bottom = new QHBoxLayout;
  bottom->addWidget(progress_, 1);
  bottom->addWidget(bar_);
  bottom->addWidget(onlyProblems_);
  bottom->addWidget(save_);
  bottom->addWidget(stop_);
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(folderRow);
  layout->addWidget(summary_);
  layout->addWidget(table_, 1);
  layout->addLayout(bottom);
  table_->setFocus(); // the keys that act on rows work at once
}

void FileListWindow::closeEvent(QCloseEvent *event) {
  EndRun(); // nothing more is opened; what is being read ends in the background
  QWidget::closeEvent(event);
}

void FileListWindow::Stop() {
  if (run_) {
    stopped_ = true;
    run_->Stop();
    stop_->setEnabled(false);
    progress_->setText(tr("Stopping\u2026"));
  }
}

void FileListWindow::Poll() {
  if (!run_) {
    return;
  }
  const morvane::files::FileRun::Progress progress = run_->GetProgress();
  auto [rows, results] = run_->Take();
  model_->Append(std::move(rows));
  model_->Apply(results);
  if (progress.finished) {
    Conclude();
    return;
  }
  if (!stopped_) {
    ShowProgress(progress.done, progress.found, progress.listed, progress.bytes_read);
  }
}

// Files rather than bytes measure how far it has come: sizes are learnt only
// as files are read, since a stat of every file first would cost a tree of
// small files as much as reading them.
void FileListWindow::ShowProgress(std::uint64_t done, std::uint64_t found, bool listed,
                                  std::uint64_t read) {
  const QLocale locale;
  QString text =
      listed ? tr("%1 of %2 files").arg(locale.toString(done), locale.toString(found))
             : tr("%1 of %2 files found so far").arg(locale.toString(done), locale.toString(found));
  const double seconds = run_->Seconds();
  if (read > 0 && seconds > 0) {
    text += tr(" \u00b7 %1 read \u00b7 %2/s")
                .arg(Bytes(read),
                     Bytes(static_cast<std::uint64_t>(static_cast<double>(read) / seconds)));
    if (listed && done > 0 && done < found) {
      const auto left = static_cast<std::uint64_t>(
          std::ceil(seconds * static_cast<double>(found - done) / static_cast<double>(done)));
      text += tr(" \u00b7 %1 left").arg(Duration(left));
    }
  }
  if (found > 0) {
    bar_->setValue(
        static_cast<int>(static_cast<double>(done) / static_cast<double>(found) * kSteps));
  }
  progress_->setText(text);
}

void FileListWindow::Conclude() {
  poll_.stop();
  const std::vector<morvane::files::ListReport> lists = run_->Lists();
  const morvane::files::FileRun::Progress progress = run_->GetProgress();
  const double seconds = run_->Seconds();
  run_.reset();

  stop_->setEnabled(false);
  bar_->setValue(kSteps);
  const QLocale locale;
  progress_->setText(tr("%1 files, %2 read in %3 s")
                         .arg(locale.toString(static_cast<qulonglong>(progress.done)),
                              Bytes(progress.bytes_read),
                              locale.toString(seconds, 'f', seconds < 10 ? 2 : 0)));
  Summarise(lists);
  UpdateActions();
  emit finished();
}

void FileListWindow::Summarise(const std::vector<morvane::files::ListReport> &lists) {
  if (source_.kind == FileListSource::Kind::Lists) {
    SummariseLists(lists);
  } else if (IsPair(source_) && model_->rowCount() == 2 && model_->Count(Verdict::Stopped) == 0) {
    SummarisePair();
  } else {
    SummariseFiles();
  }
}

void FileListWindow::SummariseFiles() {
  const std::size_t unreadable = model_->Count(Verdict::Unreadable);
  QString text = tr("%1 of %2 files digested.")
                     .arg(Number(model_->Count(Verdict::Digested)),
                          Number(static_cast<std::size_t>(model_->rowCount())));
  if (unreadable != 0) {
    text += QLatin1Char(' ') + tr("%1 could not be read.").arg(Number(unreadable));
  }
  if (stopped_) {
    text = tr("Stopped. ") + text;
  }
  ShowSummary(text, unreadable == 0 && !stopped_ ? std::optional<bool>() : false);
}

void FileListWindow::SummarisePair() {
  for (int row = 0; row < 2; ++row) {
    if (!model_->HasDigest(row)) {
      const FileListModel::Entry &entry = model_->At(row);
      ShowSummary(tr("No verdict: %1 could not be read (%2).")
                      .arg(ShownName(entry.row.path), QString::fromLocal8Bit(entry.error)),
                  false);
      return;
    }
  }
  const bool same =
      model_->At(0).digest == model_->At(1).digest && model_->At(0).size == model_->At(1).size;
  model_->SetPairVerdict(same);
  ShowSummary(same ? tr("The two files are identical.") : tr("The two files are different."), same);
}

void FileListWindow::SummariseLists(const std::vector<morvane::files::ListReport> &lists) {
  const std::size_t rows = static_cast<std::size_t>(model_->rowCount());
  const std::size_t ok = model_->Count(Verdict::Ok);
  const std::size_t failed = model_->Count(Verdict::Failed);
  const std::size_t unread = model_->Count(Verdict::Missing) + model_->Count(Verdict::Unreadable);
  QStringList counts{tr("%1 OK").arg(Number(ok))};
  const std::pair<Verdict, QString> others[] = {{Verdict::Failed, tr("%1 FAILED")},
                                                {Verdict::Missing, tr("%1 missing")},
                                                {Verdict::Unreadable, tr("%1 unreadable")},
                                                {Verdict::Stopped, tr("%1 not checked (stopped)")}};
  for (const auto &[outcome, words] : others) {
    if (model_->Count(outcome) != 0) {
      counts.append(words.arg(Number(model_->Count(outcome))));
    }
  }
  QStringList lines{counts.join(QStringLiteral(", "))};
  // Below, md5sum's own warnings.
  std::uintmax_t misformatted = 0;
  bool listFailed = false;
  for (const morvane::files::ListReport &list : lists) {
    misformatted += list.misformatted;
    if (!list.error.empty()) {
      lines.append(
          QStringLiteral("%1: %2").arg(ShownName(list.path), QString::fromLocal8Bit(list.error)));
    } else if (!list.any_entry) {
      lines.append(
          tr("%1: no properly formatted MD5 checksum lines found").arg(ShownName(list.path)));
    }
    listFailed = listFailed || !list.error.empty() || !list.any_entry;
  }
  const std::pair<std::uintmax_t, std::pair<QString, QString>> warnings[] = {
      {misformatted,
       {tr("%1 line is improperly formatted"), tr("%1 lines are improperly formatted")}},
      {failed,
       {tr("%1 computed checksum did NOT match"), tr("%1 computed checksums did NOT match")}},
      {unread, {tr("%1 listed file could not be read"), tr("%1 listed files could not be read")}},
      {model_->Outside(),
       {tr("%1 name leads outside its list's folder"),
        tr("%1 names lead outside their list's folder")}},
  };
  for (const auto &[n, words] : warnings) {
    if (n != 0) {
      lines.append(Counted(n, words.first, words.second));
    }
  }
  const bool allOk = rows > 0 && ok == rows && misformatted == 0 && !listFailed;
  ShowSummary(lines.join(u'\n'), allOk);
}

void FileListWindow::ShowSummary(const QString &text, std::optional<bool> good) {
  QPalette look = palette();
  if (good) {
    look.setColor(QPalette::WindowText, *good ? kGood : kBad);
  }
  summary_->setPalette(look);
  summary_->setText(text);
  summary_->setAccessibleDescription(text);
  summary_->show();
}

QList<int> FileListWindow::SelectedRows() const {
  QList<int> rows;
  for (const QModelIndex &index : table_->selectionModel()->selectedRows()) {
    rows.append(filter_->mapToSource(index).row());
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

void FileListWindow::UpdateActions() {
  const QList<int> rows = SelectedRows();
  const bool oneDigest = rows.size() == 1 && model_->HasDigest(rows.constFirst());
  copyLower_->setEnabled(oneDigest);
  copyUpper_->setEnabled(oneDigest);
  copyLines_->setEnabled(
      std::any_of(rows.begin(), rows.end(), [this](int row) { return model_->HasDigest(row); }));
  save_->setEnabled(!run_ && model_->Count(Verdict::Digested) + model_->Count(Verdict::Ok) +
                                     model_->Count(Verdict::Failed) !=
                                 0);
}

void FileListWindow::CopyLines() {
  const QByteArray lines = model_->Md5sumLines(SelectedRows(), Native(saveFolder_));
  if (!lines.isEmpty()) {
    QGuiApplication::clipboard()->setText(QFile::decodeName(lines));
  }
}

void FileListWindow::CopyDigest(bool upper) {
  const QList<int> rows = SelectedRows();
  if (rows.size() == 1 && model_->HasDigest(rows.constFirst())) {
    QGuiApplication::clipboard()->setText(QString::fromStdString(
        morvane::batch::DigestHex(model_->At(rows.constFirst()).digest, upper)));
  }
}

void FileListWindow::ChangeFolder() {
  if (const std::optional<QString> folder =
          desktop_.ChooseFolder(this, tr("Names relative to"), saveFolder_)) {
    saveFolder_ = FromNative(morvane::files::WithoutTrailingSlashes(Native(*folder)));
    saveFolderLabel_->setText(saveFolder_);
  }
}

void FileListWindow::Save() {
  if (run_ || !save_->isEnabled()) {
    return;
  }
  SaveFileRequest request;
  request.caption = tr("Save the digests as a checksum list");
  request.filter = tr("Checksum lists (*.md5 *.md5sum MD5SUMS md5sum.txt);;All files (*)");
  request.path = saveFolder_ + QStringLiteral("/MD5SUMS");
  const std::optional<QString> path = desktop_.SaveFile(this, request);
  if (!path) {
    return;
  }
  QList<int> rows;
  rows.reserve(model_->rowCount());
  for (int row = 0; row < model_->rowCount(); ++row) {
    rows.append(row);
  }
  // Written whole or not at all: a list cut short would fail later, far from here.
  QSaveFile file(*path);
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(model_->Md5sumLines(rows, Native(saveFolder_))) < 0 || !file.commit()) {
    desktop_.ShowError(this, ApplicationTitle(),
                       tr("Cannot save \"%1\": %2.").arg(*path, file.errorString()));
    return;
  }
  progress_->setText(tr("Saved %1").arg(*path));
}

FileListWindow *OpenFileListWindow(Desktop &desktop, const FileListSource &source,
                                   QWidget *beside) {
  auto *window = new FileListWindow(desktop, source);
  window->setAttribute(Qt::WA_DeleteOnClose);
  if (beside != nullptr) {
    const QRect area = beside->screen()->availableGeometry();
    const QRect next = beside->frameGeometry();
    QPoint at(next.right() + 12, next.top());
    at.setX(std::max(area.left(), std::min(at.x(), area.right() - window->width())));
    at.setY(std::max(area.top(), std::min(at.y(), area.bottom() - window->height())));
    window->move(at);
  }
  window->show();
  return window;
}
