/*
 * Runs a window that digests files or verifies checksum lists and shows rows as they arrive. Begin
 * wires the timers and watchers and starts the first run. A poll timer calls Poll, which moves
 * each run's new rows and results into FileListModel and shows progress. When a run finishes,
 * RunEnded adds its totals to the window's own and either starts the next queued source or calls
 * Conclude. Sources added while a run is going queue behind it, and runFirst_ holds the model row
 * each run starts at, so its results land on its own rows. Settings live in one QSettings group,
 * and each run reads them as it starts.
 */
#include "file_list_window.h"

#include "background.h"
#include "desktop.h"
#include "exclusion_field.h"
#include "file_list_model.h"
#include "list_common.h"
#include "list_paths.h"
#include "list_saving.h"
#include "open_file.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTableView>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <thread>
#include <utility>

namespace {

using list_window::FromNative;
using list_window::Native;
using list_window::Number;
using morvane::files::Verdict;

// Often enough that rows seem to fill in as they finish; seldom enough that
// 100,000 of them cost the window next to nothing.
constexpr int kPollMs = 100;
// How often a table sorted by size or digest is sorted again while results
// come in.
constexpr int kResortMs = 1000;
constexpr QSize kDefaultSize(900, 560);
// At most this many recent folders are remembered.
constexpr qsizetype kRecentFolders = 10;

bool IsFolder(const QString &path) {
  return morvane::read::IsFolder(Native(path));
}

// The folder a source's rows are named below: a folder given alone is where
// they came from; otherwise the one that holds every path given.
std::string OriginFolder(const FileListSource &source) {
  // A single Files source that is a folder names rows below that folder, with trailing slashes
  // dropped.
  if (source.kind == FileListSource::Kind::Files && source.paths.size() == 1 &&
      IsFolder(source.paths.constFirst())) {
    return morvane::files::WithoutTrailingSlashes(Native(source.paths.constFirst()));
  }
  // Otherwise rows are named below the common folder of each path's parent folder.
  std::vector<std::string> folders;
  for (const QString &path : source.paths) {
    folders.push_back(morvane::files::FolderOf(Native(path)));
  }
  return morvane::files::CommonFolder(folders);
}

std::string OriginFolder(const std::vector<FileListSource> &sources) {
  std::vector<std::string> folders;
  for (const FileListSource &source : sources) {
    // Sources with no paths are skipped; with none left the result is empty, which the model
    // treats as having no folder.
    if (!source.paths.isEmpty()) {
      folders.push_back(OriginFolder(source));
    }
  }
  return folders.empty() ? std::string() : morvane::files::CommonFolder(folders);
}

// ~/.config/morvane/MorvaneMD5.conf, [FileList].
std::unique_ptr<QSettings> Settings() {
  // A fresh QSettings for every caller; QSettings writes its pending changes when it is destroyed,
  // so each one-line setValue elsewhere is kept.
  auto settings =
      std::make_unique<QSettings>(QStringLiteral("morvane"), QStringLiteral("MorvaneMD5"));
  settings->beginGroup(QStringLiteral("FileList"));
  return settings;
}

// What every run takes from the settings, so that a list opened before any
// window is up is run as the windows would run it.
const QString kLookForNew = QStringLiteral("lookForNew");
const QString kExclusions = QStringLiteral("exclusions");

morvane::files::RunSource RunSourceOf(const FileListSource &source) {
  morvane::files::RunSource run;
  run.kind = source.kind == FileListSource::Kind::Lists ? morvane::files::RunSource::Kind::Lists
                                                        : morvane::files::RunSource::Kind::Paths;
  for (const QString &path : source.paths) {
    run.paths.push_back(Native(path));
  }
  const std::unique_ptr<QSettings> settings = Settings();
  // New files are looked for only when verifying lists, and only if the setting is on. The
  // settings are read as each run starts, so a change applies to the next run, not to the one
  // going on.
  run.audit = run.kind == morvane::files::RunSource::Kind::Lists &&
              settings->value(kLookForNew, false).toBool();
  run.exclusions = morvane::files::ExclusionsOf(Native(settings->value(kExclusions).toString()));
  return run;
}

unsigned Threads(unsigned jobs) {
  // 0 means one thread per hardware thread, and at least 1, since hardware_concurrency may report
  // 0.
  return jobs != 0 ? jobs : std::max(1U, std::thread::hardware_concurrency());
}

QString Bytes(std::uint64_t bytes) {
  return QLocale().formattedDataSize(static_cast<qint64>(bytes), 1, QLocale::DataSizeIecFormat);
}

QString Duration(std::uint64_t seconds) {
  // 125 s shows as "2 min 5 s", and 3725 s as "1 h 2 min"; seconds are dropped once hours are
  // shown.
  if (seconds < 60) {
    return QObject::tr("%1 s").arg(seconds);
  }
  if (seconds < 3600) {
    return QObject::tr("%1 min %2 s").arg(seconds / 60).arg(seconds % 60);
  }
  return QObject::tr("%1 h %2 min").arg(seconds / 3600).arg(seconds % 3600 / 60);
}

} // namespace

QString FileListCaption(const FileListSource &source) {
  QStringList names;
  for (const QString &path : source.paths) {
    const QString whole = FromNative(morvane::files::WithoutTrailingSlashes(Native(path)));
    // The last path segment; a path whose last segment is empty shows whole.
    const QString name = whole.mid(whole.lastIndexOf(u'/') + 1);
    names.append(name.isEmpty() ? whole : name);
  }
  // No paths give an empty caption, and one path gives its name.
  if (names.size() <= 1) {
    return names.value(0);
  }
  if (names.size() == 2) {
    return QObject::tr("%1 and %2").arg(names.at(0), names.at(1));
  }
  // Three or more name only the first: "a and 2 more".
  return QObject::tr("%1 and %2 more").arg(names.at(0)).arg(names.size() - 1);
}

FileListWindow::FileListWindow(Desktop &desktop, const FileListSource &source, QWidget *parent,
                               unsigned jobs)
    : QWidget(parent, Qt::Window), desktop_(desktop), jobs_(jobs),
      model_(new FileListModel({}, this)), filter_(new ProblemFilter(this)),
      files_(std::make_shared<morvane::batch::FileWrites>()) {
  // An empty source starts no run; Begin handles the null run.
  Begin(source, source.paths.isEmpty() ? nullptr : StartRun(source, jobs));
}

FileListWindow::FileListWindow(Desktop &desktop, const FileListSource &source,
                               std::shared_ptr<morvane::files::FileRun> run)
    : QWidget(nullptr, Qt::Window), desktop_(desktop), jobs_(0),
      model_(new FileListModel({}, this)), filter_(new ProblemFilter(this)),
      files_(std::make_shared<morvane::batch::FileWrites>()) {
  Begin(source, std::move(run));
}

std::shared_ptr<morvane::files::FileRun> FileListWindow::StartRun(const FileListSource &source,
                                                                  unsigned jobs) {
  return std::make_shared<morvane::files::FileRun>(RunSourceOf(source), Threads(jobs));
}

void FileListWindow::Begin(const FileListSource &source,
                           std::shared_ptr<morvane::files::FileRun> run) {
  setObjectName(QStringLiteral("frmFileList"));
  setAcceptDrops(true);
  filter_->setSourceModel(model_);
  // The controls must exist before LoadSettings sizes the table and sets the check boxes.
  CreateControls();
  LoadSettings();
  // Polling as soon as the run's wait ends takes the last rows and results at once, rather than at
  // the next timer tick.
  connect(&runEnd_, &QFutureWatcherBase::finished, this, &FileListWindow::Poll);
  connect(&updateEnd_, &QFutureWatcherBase::finished, this, &FileListWindow::UpdatesWritten);
  connect(&poll_, &QTimer::timeout, this, &FileListWindow::Poll);
  // Re-sorts the whole proxy; the timer only runs while KeepSorted has turned dynamic sorting off.
  connect(&resort_, &QTimer::timeout, filter_, &ProblemFilter::invalidate);
  connect(table_->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this,
          &FileListWindow::KeepSorted);
  if (source.paths.isEmpty()) {
    UpdateCaption();
    // With nothing to read, Conclude puts the window straight into its finished state.
    Conclude();
    return;
  }
  sources_.push_back(source);
  UpdateCaption();
  run_ = std::move(run);
  // The first run fills the model from row 0.
  runFirst_ = 0;
  // The task holds the run too: whoever lets go last ends its threads, off
  // this thread when the window went first.
  runEnd_.setFuture(QtConcurrent::run(BackgroundPool(), [run = run_] { run->Wait(); }));
  poll_.start(kPollMs);
  UpdateActions();
}

FileListWindow::~FileListWindow() {
  EndRun();
}

void FileListWindow::EndRun() {
  // The timer stops first, so no Poll reaches a run that is being released.
  poll_.stop();
  queued_.clear();
  if (run_) {
    run_->Stop();
    run_.reset();
  }
  report_.reset();
}

void FileListWindow::Add(const FileListSource &source) {
  // An empty source is ignored, so no run is ever started for it.
  if (source.paths.isEmpty()) {
    return;
  }
  // Recorded at once, so the caption, the folder names are shown below and RunAgain include it
  // even while it waits.
  sources_.push_back(source);
  UpdateCaption();
  queued_.push_back(source);
  // Starts only when nothing is running; otherwise RunEnded picks it from the queue.
  if (!run_) {
    stopped_ = false;
    StartNext();
  }
}

void FileListWindow::StartNext() {
  // Requires a non-empty queue.
  const FileListSource source = queued_.front();
  queued_.pop_front();
  // This run's results count from where the existing rows end.
  runFirst_ = static_cast<std::size_t>(model_->rowCount());
  run_ = StartRun(source, jobs_);
  runEnd_.setFuture(QtConcurrent::run(BackgroundPool(), [run = run_] { run->Wait(); }));
  summary_->hide();
  // Called once run_ is set, so a table sorted by size or digest turns to timed re-sorting.
  KeepSorted();
  stop_->setEnabled(true);
  progress_->setText(tr("Starting\u2026"));
  poll_.start(kPollMs);
  UpdateActions();
}

// The title, and the folder rows are named below, from all that was added.
void FileListWindow::UpdateCaption() {
  FileListSource all;
  for (const FileListSource &source : sources_) {
    all.paths += source.paths;
  }
  setWindowTitle(all.paths.isEmpty()
                     ? tr("Files and checksum lists \u2014 Morvane MD5")
                     : QStringLiteral("%1 \u2014 Morvane MD5").arg(FileListCaption(all)));
  model_->SetFolder(OriginFolder(sources_));
  // The save folder follows the model's folder until the user picks one with ChangeFolder.
  if (!saveFolderChosen_) {
    saveFolder_ = FromNative(model_->Folder());
    saveFolderLabel_->setText(saveFolder_);
  }
}

void FileListWindow::LoadSettings() {
  const std::unique_ptr<QSettings> settings = Settings();
  resize(settings->value(QStringLiteral("size"), kDefaultSize).toSize());
  QHeaderView *header = table_->horizontalHeader();
  const QList<QVariant> widths = settings->value(QStringLiteral("columns")).toList();
  // Widths are stored from the size column on; the name column's width is not stored.
  for (int column = FileListModel::kSize; column < FileListModel::kColumns; ++column) {
    const int width = widths.value(column - FileListModel::kSize).toInt();
    // A missing or zero width leaves the column's width as it is.
    if (width > 0) {
      header->resizeSection(column, width);
    }
  }
  onlyProblems_->setChecked(settings->value(QStringLiteral("onlyProblems"), false).toBool());
  lookForNew_->setChecked(settings->value(kLookForNew, false).toBool());
  exclusions_->setText(settings->value(kExclusions).toString());
  // Kept at once: a window opened meanwhile, or the next run here, goes by them.
  connect(lookForNew_, &QCheckBox::toggled, this,
          [](bool on) { Settings()->setValue(kLookForNew, on); });
  connect(exclusions_, &QLineEdit::textChanged, this,
          [](const QString &text) { Settings()->setValue(kExclusions, text); });
}

void FileListWindow::SaveSettings() const {
  const std::unique_ptr<QSettings> settings = Settings();
  // lookForNew and exclusions are not saved here, since they are written as soon as they change.
  settings->setValue(QStringLiteral("size"), size());
  QList<QVariant> widths;
  for (int column = FileListModel::kSize; column < FileListModel::kColumns; ++column) {
    widths.append(table_->horizontalHeader()->sectionSize(column));
  }
  settings->setValue(QStringLiteral("columns"), widths);
  settings->setValue(QStringLiteral("onlyProblems"), onlyProblems_->isChecked());
}

// The folders files, lists and reports were last taken from or put in, the
// latest first.
QStringList FileListWindow::RecentFolders() {
  return Settings()->value(QStringLiteral("folders")).toStringList();
}

void FileListWindow::RememberFolder(const QString &folder) {
  QStringList folders = RecentFolders();
  // A folder used again moves to the front instead of being listed twice; the list keeps
  // kRecentFolders entries.
  folders.removeAll(folder);
  folders.prepend(folder);
  Settings()->setValue(QStringLiteral("folders"), folders.mid(0, kRecentFolders));
}

void FileListWindow::closeEvent(QCloseEvent *event) {
  SaveSettings();
  EndRun(); // nothing more is opened; what is being read ends in the background
  QWidget::closeEvent(event);
}

void FileListWindow::Stop() {
  // Stop only asks the run to stop. Polling goes on until the run reports finished, and RunEnded
  // then sees stopped_; clearing the queue keeps further sources from starting.
  if (run_ && !stopped_) {
    stopped_ = true;
    queued_.clear();
    run_->Stop();
    stop_->setEnabled(false);
    progress_->setText(tr("Stopping\u2026"));
  }
}

// Everything added, read again from the start: files may have changed, or a
// run was stopped.
void FileListWindow::RunAgain() {
  // Refused while a run goes or list updates are being written.
  if (run_ || sources_.empty() || updateEnd_.isRunning()) {
    return;
  }
  EndReport();
  model_->Clear();
  lists_.clear();
  bytesRead_ = 0;
  seconds_ = 0;
  excludedFiles_ = 0;
  excludedFolders_ = 0;
  stopped_ = false;
  status_->clear();
  // Every source is read again, in the order it was added.
  queued_.assign(sources_.begin(), sources_.end());
  StartNext();
}

void FileListWindow::Poll() {
  // Needed because Poll also runs when the run's wait ends, after RunEnded may have released run_.
  if (!run_) {
    return;
  }
  // Progress is read before Take: if it says finished, the Take after it holds every row and
  // result the run produced.
  const morvane::files::FileRun::Progress progress = run_->GetProgress();
  auto [rows, results] = run_->Take();
  // Rows go in before results, since a batch's results can name rows from the same batch.
  model_->Append(std::move(rows));
  model_->Apply(results, runFirst_);
  FitResults(results);
  // After Apply, so the report sees the verdicts already on the rows.
  Report(results);
  if (progress.finished) {
    RunEnded(progress);
    return;
  }
  if (!stopped_) {
    // While stopping, the "Stopping…" text stays in place.
    ShowProgress(progress);
  }
}

// Files rather than bytes measure how far it has come: sizes are learnt only
// as files are read, since a stat of every file first would cost a tree of
// small files as much as reading them.
void FileListWindow::ShowProgress(const morvane::files::FileRun::Progress &progress) {
  // Improperly formatted lines are rows but not files, so they come out of both counts; the min
  // keeps the subtraction from going below zero.
  const std::size_t lines = model_->Count(Verdict::Misformatted);
  const std::size_t found =
      runFirst_ + progress.found - std::min(lines, runFirst_ + progress.found);
  const std::size_t done = runFirst_ + progress.done - std::min(lines, runFirst_ + progress.done);
  QString text = progress.listed
                     ? tr("%1 of %2 files").arg(Number(done), Number(found))
                     : tr("%1 of %2 files found so far").arg(Number(done), Number(found));
  // Bytes and time add up over every run since the last RunAgain.
  const std::uint64_t read = bytesRead_ + progress.bytes_read;
  const double seconds = seconds_ + run_->Seconds();
  if (read > 0 && seconds > 0) {
    text += tr(" \u00b7 %1 read \u00b7 %2/s")
                .arg(Bytes(read),
                     Bytes(static_cast<std::uint64_t>(static_cast<double>(read) / seconds)));
    // The time left uses this run alone and only once its full list is known: 200 of 1000 files in
    // 40 s gives 160 s left.
    if (progress.listed && progress.done > 0 && progress.done < progress.found) {
      const double runSeconds = run_->Seconds();
      const auto left = static_cast<std::uint64_t>(
          std::ceil(runSeconds * static_cast<double>(progress.found - progress.done) /
                    static_cast<double>(progress.done)));
      text += tr(" \u00b7 %1 left").arg(Duration(left));
    }
  }
  if (found > 0) {
    // The bar runs from 0 to kBarSteps.
    bar_->setValue(
        static_cast<int>(static_cast<double>(done) / static_cast<double>(found) * kBarSteps));
  }
  progress_->setText(text);
}

void FileListWindow::RunEnded(const morvane::files::FileRun::Progress &progress) {
  const std::vector<morvane::files::ListReport> lists = run_->Lists();
  // Each run's list reports and totals are added to those of the runs before it.
  lists_.insert(lists_.end(), lists.begin(), lists.end());
  seconds_ += run_->Seconds();
  bytesRead_ += progress.bytes_read;
  excludedFiles_ += progress.excluded_files;
  excludedFolders_ += progress.excluded_folders;
  last_ = progress;
  // Released before StartNext, which sets run_ anew.
  run_.reset();
  if (!queued_.empty()) {
    stopped_ = false; // added after a stop: a new run, which runs
    StartNext();
  } else {
    Conclude();
  }
}

// Rows sorted by name or result keep their places as they come in: each
// batch finds its place. By size or digest, the results of a batch scatter
// their rows over the table, and moving them one by one costs as much as the
// reading: the table is sorted again once a second instead, and whenever
// nothing runs.
void FileListWindow::KeepSorted() {
  // Left as written: with a run going, size and digest get a timed re-sort; otherwise dynamic
  // sorting comes back on if it was off.
  const int column = table_->horizontalHeader()->sortIndicatorSection();
  const bool scattered = column == FileListModel::kSize || column == FileListModel::kDigest;
  if (run_ && scattered) {
    filter_->setDynamicSortFilter(false);
    resort_.start(kResortMs);
  } else if (!filter_->dynamicSortFilter()) {
    // Reached when nothing runs, or when the sort column keeps its places.
    resort_.stop();
    filter_->setDynamicSortFilter(true); // sorts what changed meanwhile
    filter_->Refilter();
  }
}

void FileListWindow::Conclude() {
  poll_.stop();
  stop_->setEnabled(false);
  const std::size_t files = model_->Files();
  if (stopped_) {
    // What was read, and where the bar stood.
    const std::size_t read =
        files - model_->Count(Verdict::Stopped) - model_->Count(Verdict::Pending);
    progress_->setText(
        (last_.listed ? tr("Stopped: %1 of %2 files") : tr("Stopped: %1 of %2 files found"))
            .arg(Number(read), Number(files)));
    // With no files the bar stays at 0 rather than dividing by zero.
    bar_->setValue(files == 0 ? 0
                              : static_cast<int>(static_cast<double>(read) /
                                                 static_cast<double>(files) * kBarSteps));
  } else if (!sources_.empty()) {
    bar_->setValue(kBarSteps);
    progress_->setText(tr("%1 files, %2 read in %3 s")
                           .arg(Number(files), Bytes(bytesRead_),
                                QLocale().toString(seconds_, 'f', seconds_ < 10 ? 2 : 0)));
  }
  EndReport();
  KeepSorted();
  Summarise();
  UpdateActions();
  emit finished();
}

// The result column grows to hold every verdict whole.
void FileListWindow::FitResults(const std::vector<morvane::files::Result> &results) {
  QHeaderView *header = table_->horizontalHeader();
  // Only Unreadable results have a text of varying length; the column grows to the widest one plus
  // a 16-pixel margin and never shrinks.
  int needed = header->sectionSize(FileListModel::kResult);
  for (const morvane::files::Result &result : results) {
    const int row = static_cast<int>(runFirst_ + result.row);
    if (model_->At(row).verdict == Verdict::Unreadable) {
      needed = std::max(
          needed, fontMetrics().horizontalAdvance(model_->ResultText(model_->At(row), row)) + 16);
    }
  }
  if (needed > header->sectionSize(FileListModel::kResult)) {
    header->resizeSection(FileListModel::kResult, needed);
  }
}

QList<int> FileListWindow::SelectedRows() const {
  QList<int> rows;
  for (const QModelIndex &index : table_->selectionModel()->selectedRows()) {
    // Selection indexes belong to the proxy; they are mapped to model rows and sorted, so lines
    // follow model order.
    rows.append(filter_->mapToSource(index).row());
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

// The full sentence behind the current row's short verdict.
void FileListWindow::ShowCurrentRow() {
  // currentIndex is a proxy index, and an invalid one maps to an invalid source index.
  const QModelIndex current = filter_->mapToSource(table_->currentIndex());
  if (!current.isValid()) {
    return;
  }
  status_->setText(current.data(FileListModel::kSentenceRole).toString());
}

void FileListWindow::UpdateActions() {
  const QList<int> rows = SelectedRows();
  const bool one = rows.size() == 1;
  const bool oneDigest = one && model_->At(rows.constFirst()).ShowsDigest();
  copyLower_->setEnabled(oneDigest);
  copyUpper_->setEnabled(oneDigest);
  copyPath_->setEnabled(!rows.isEmpty());
  showInFolder_->setEnabled(one);
  copyLines_->setEnabled(std::any_of(rows.begin(), rows.end(),
                                     [this](int row) { return model_->At(row).ShowsDigest(); }));
  // Saving needs an idle window and at least one line to write.
  save_->setEnabled(!run_ && model_->Digests() != 0);
  // Disabled while a report is open.
  export_->setEnabled(!report_ && model_->rowCount() != 0);
  stop_->setEnabled(run_ && !stopped_);
  again_->setEnabled(!run_ && !sources_.empty() && !updateEnd_.isRunning());
  // Only once a list was audited; until then the window is as it always was.
  update_->setVisible(Audited());
  update_->setEnabled(!run_ && !updateEnd_.isRunning() &&
                      std::any_of(lists_.begin(), lists_.end(), morvane::files::Updatable));
}

bool FileListWindow::Audited() const {
  return std::any_of(lists_.begin(), lists_.end(), [](const morvane::files::ListReport &list) {
    // A list report has counts only if the list was audited.
    return list.counts.has_value();
  });
}

void FileListWindow::SetFileWrites(std::shared_ptr<morvane::batch::FileWrites> files) {
  files_ = std::move(files);
}

void FileListWindow::ChangeFolder() {
  // A cancelled choice leaves the folder as it was.
  if (const std::optional<QString> folder =
          desktop_.ChooseFolder(this, tr("Names relative to"), saveFolder_)) {
    saveFolder_ = FromNative(morvane::files::WithoutTrailingSlashes(Native(*folder)));
    saveFolderLabel_->setText(saveFolder_);
    saveFolderChosen_ = true;
  }
}

FileListWindow *OpenFileListWindow(Desktop &desktop, const FileListSource &source,
                                   QWidget *beside) {
  auto *window = new FileListWindow(desktop, source);
  // The window deletes itself when closed; the caller gets the pointer only to use it meanwhile.
  window->setAttribute(Qt::WA_DeleteOnClose);
  if (beside != nullptr) {
    const QRect area = beside->screen()->availableGeometry();
    const QRect next = beside->frameGeometry();
    // Placed 12 pixels right of `beside`, top edges aligned, then kept inside the available area
    // of `beside`'s screen; if the window is wider than that area, its left edge wins.
    QPoint at(next.right() + 12, next.top());
    at.setX(std::max(area.left(), std::min(at.x(), area.right() - window->width())));
    at.setY(std::max(area.top(), std::min(at.y(), area.bottom() - window->height())));
    window->move(at);
  }
  window->show();
  return window;
}
