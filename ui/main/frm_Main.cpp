#include "frm_Main.h"

#include "application.h"
#include "background.h"
#include "desktop.h"
#include "dropped_list.h"
#include "file_list_window.h"
#include "names.h"
#include "native_path.h"
#include "pasted_path.h"
#include "sysutils.h"
#include "uMd5.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QDropEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QRect>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

namespace {

// As short as it is so that it fits the link's 128 pixels.
const QString kHomePage = QStringLiteral("http://morvane.example");
const QString kProductNotice =
    QStringLiteral("Morvane MD5 Tool \u00A9 2026 the Morvane MD5 authors");

constexpr int kTextMode = 0;
constexpr int kFileMode = 1;
constexpr int kFileModeInputWidth = 259; // leaves room for btnFile at 314

// A digest done sooner than this shows no dialog: the window looks as it did
// when every digest ran on its own thread.
constexpr int kProgressDelayMs = 400;
// How often the progress dialog is brought up to date.
constexpr int kProgressEveryMs = 100;
// How the wait for a new digest's first moments ends.
constexpr int kTimedOut = 0;
constexpr int kEnded = 1;
constexpr int kStopped = 2;

const QString kStaleNote =
    QStringLiteral("Digest of an earlier input. Press Generate MD5 for this one.");
const QString kMatchNote = QStringLiteral("Matches the digest on the clipboard.");
const QString kMismatchNote = QStringLiteral("Differs from the digest on the clipboard (%1).");
const QString kListMatchNote = QStringLiteral("Matches the digest in %1 beside the file.");
const QString kListMismatchNote =
    QStringLiteral("Differs from the digest in %1 beside the file (%2).");
const QString kNoBrowser = QStringLiteral("No web browser could be started to open %1.");
// Left of "Generate MD5", under "MD5:": the one free room under the result box.
const QRect kVerifyLinkRoom(15, 146, 74, 14);
// Light enough for the bold black digits to stay easy to read.
const QColor kMatchTint(0xd3, 0xf2, 0xd3);
const QColor kMismatchTint(0xf8, 0xd4, 0xd4);

template <class Control> Control *Place(Control *control, const char *name, QRect geometry) {
  control->setObjectName(QString::fromLatin1(name));
  control->setGeometry(geometry);
  return control;
}

// The window does not answer while a file is digested; the cursor says so.
class WaitCursor {
public:
  WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  WaitCursor(const WaitCursor &) = delete;
  WaitCursor &operator=(const WaitCursor &) = delete;
  ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
};

// While it exists, keys, clicks and the like go nowhere. A press on a
// window's close box is not among them.
class InputSwallower final : public QObject {
public:
  InputSwallower() { QCoreApplication::instance()->installEventFilter(this); }

protected:
  bool eventFilter(QObject * /*watched*/, QEvent *event) override { return event->isInputEvent(); }
};

// Read-only, bold, on the window's own colour rather than an edit box's.
// Focused, it selects its digest for a copy.
void MakeResultBox(TEdit *box) {
  box->setReadOnly(true);
  box->SetSelectAllOnFocus(true);
  QPalette look = box->palette();
  look.setColor(QPalette::Base, look.color(QPalette::Button));
  box->setPalette(look);
  QFont bold = box->font();
  bold.setBold(true);
  box->setFont(bold);
}

QString Hex(const std::string &digits) {
  return QString::fromLatin1(digits);
}

// What a path that names nothing may have meant, when exactly one of the
// readings names a file.
std::optional<QString> PastedFile(const QString &typed) {
  if (EntryExists(typed)) {
    return std::nullopt; // a folder, say: taken as typed
  }
  std::optional<QString> found;
  for (const QString &candidate : PastedPathCandidates(typed, QDir::homePath())) {
    if (FileExists(candidate)) {
      if (found) {
        return std::nullopt;
      }
      found = candidate;
    }
  }
  return found;
}

// The one local file a drag carries, when that is all it carries.
std::optional<QString> DraggedFile(const QMimeData *data) {
  const QList<QUrl> urls = data->urls();
  if (urls.size() != 1) {
    return std::nullopt;
  }
  std::optional<QString> path = LocalPathOfUrl(urls.constFirst());
  if (!path || !FileExists(*path)) {
    return std::nullopt;
  }
  return path;
}

// Two or more local files or folders, or one folder: what the file list
// window takes. Nothing when any of them is not a local entry.
std::optional<FileListSource> DraggedMany(const QMimeData *data) {
  std::optional<QStringList> paths = LocalEntries(data->urls());
  if (!paths || (paths->size() == 1 && !FolderExists(paths->constFirst()))) {
    return std::nullopt;
  }
  return FileListSource{FileListSource::Kind::Files, *std::move(paths)};
}

} // namespace

TfrmMain::TfrmMain(Desktop &desktop, QWidget *parent) : TForm(parent), desktop_(desktop) {
  ApplyWindowSettings();
  CreateControls();
  BindHandlers();
  FormCreate();
}

TfrmMain::~TfrmMain() {
  StopDigest();
}

void TfrmMain::ApplyWindowSettings() {
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(QStringLiteral("Morvane MD5 ActiveX/DLL"));
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(348, 230);
  setBackgroundRole(QPalette::Button);
  setAutoFillBackground(true);
  QFont face(QStringLiteral("Tahoma"));
  face.setStyleHint(QFont::SansSerif);
  face.setPixelSize(12);
  setFont(face);
  setAcceptDrops(true);
}

void TfrmMain::CreateControls() {
  // Created first so that it lies under the buttons it runs behind.
  Bevel1 = Place(new TBevel(this), "Bevel1", {3, 148, 413, 31});

  // The controls that take the focus are created in tab order.
  rg = Place(new TRadioGroup(QStringLiteral("MD5Sum Method"),
                             {QStringLiteral("String"), QStringLiteral("File")}, 2, this),
             "rg", {9, 14, 328, 49});
  rg->SetItemIndex(kTextMode); // before any handler is bound: rgClick must not run
  L1 = Place(new TLabel(QStringLiteral("String:"), this), "L1", {15, 84, 36, 14});
  E1 = Place(new TEdit(this), "E1", {54, 81, 259, 22});
  L1->setBuddy(E1); // which names E1 for screen readers, whatever the mode
  btnFile = Place(new TButton(QStringLiteral("..."), this), "btnFile", {314, 80, 24, 24});
  btnFile->hide();
  btnFile->setAccessibleName(QStringLiteral("Choose a file"));
  Label5 = Place(new TLabel(QStringLiteral("MD5:"), this), "Label5", {15, 113, 28, 14});
  Mark = Place(new TMark(this), "Mark", {44, 114, 9, 10});
  Mark->hide();
  E2 = Place(new TEdit(this), "E2", {54, 110, 283, 22});
  MakeResultBox(E2);
  E2->setAccessibleName(QStringLiteral("MD5 digest"));
  resultLook_ = E2->palette();
  btnGen = Place(new TButton(QStringLiteral("Generate MD5"), this), "btnGen", {92, 140, 133, 25});
  Button3 = Place(new TButton(QStringLiteral("Exit"), this), "Button3", {264, 140, 73, 25});

  Label3 = Place(new TLabel(QStringLiteral("For more information, visit"), this), "Label3",
                 {8, 187, 142, 14});
  Label4 = Place(new TLink(kHomePage, this), "Label4", {155, 187, 128, 14});
  Label2 = Place(new TLabel(kProductNotice, this), "Label2", {8, 205, 333, 14});

  OpenDialog1 = new TOpenDialog(desktop_, this);
  OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
  OpenDialog1->Filter = QStringLiteral("All File (*)");

  CreateResultMenu();
}

void TfrmMain::CreateResultMenu() {
  resultMenu_ = new QMenu(E2);
  resultMenu_->setObjectName(QStringLiteral("ResultMenu"));
  const auto copy = [this](const QString &text) { CopyResult(text); };
  copyAction_ = resultMenu_->addAction(QStringLiteral("Copy"), this, [this, copy] {
    copy(E2->hasSelectedText() ? E2->selectedText() : E2->text());
  });
  copyAction_->setObjectName(QStringLiteral("Copy"));
  copyAction_->setShortcut(QKeySequence::Copy); // shown as a hint: Ctrl+C does the same in E2
  copyLowerAction_ = resultMenu_->addAction(QStringLiteral("Copy in lowercase"), this,
                                            [this, copy] { copy(E2->text().toLower()); });
  copyLowerAction_->setObjectName(QStringLiteral("CopyLowercase"));
  copyLineAction_ =
      resultMenu_->addAction(QStringLiteral("Copy as md5sum line"), this, [this, copy] {
        if (const std::optional<QString> line = Md5sumLine()) {
          copy(*line);
        }
      });
  copyLineAction_->setObjectName(QStringLiteral("CopyMd5sumLine"));
  E2->setContextMenuPolicy(Qt::CustomContextMenu);
}

// Marked as the window's own: a digest read back from the clipboard is no
// claim about the input it was copied from.
void TfrmMain::CopyResult(const QString &text) {
  QClipboard *clipboard = QGuiApplication::clipboard();
  if (shown_ && E2->text() == shown_->digest) {
    history_.Copy(*clipboard, text, shown_->Key());
  } else {
    clipboard->setText(text);
  }
}

void TfrmMain::PrepareResultMenu() {
  const bool digest = !E2->text().isEmpty();
  copyAction_->setEnabled(digest);
  copyLowerAction_->setEnabled(digest);
  copyLineAction_->setVisible(rg->ItemIndex() == kFileMode);
  copyLineAction_->setEnabled(Md5sumLine().has_value());
}

// Lowercase digits, two spaces and the file's name, escaped as md5sum escapes
// it; without the line end, for pasting into a line of text.
std::optional<QString> TfrmMain::Md5sumLine() const {
  if (!shown_ || !shown_->file || E2->text() != shown_->digest) {
    return std::nullopt;
  }
  const QByteArray bytes = QByteArray::fromHex(shown_->digest.toLatin1());
  morvane::Md5Digest digest{};
  if (bytes.size() != static_cast<qsizetype>(digest.size())) {
    return std::nullopt;
  }
  std::copy(bytes.begin(), bytes.end(), digest.begin());
  const std::string name = NativePath(QFileInfo(shown_->input).fileName());
  std::string line = morvane::batch::DigestLine(digest, name, morvane::batch::LineStyle{});
  line.pop_back();
  return FromNativePath(line);
}

void TfrmMain::BindHandlers() {
  const auto bind = [this](auto *sender, auto signal, void (TfrmMain::*handler)()) {
    connect(sender, signal, this, [this, handler] { Run(handler); });
  };
  bind(Label4, &TLabel::clicked, &TfrmMain::Label4Click);
  bind(rg, &TRadioGroup::selectionChanged, &TfrmMain::rgClick);
  bind(btnFile, &QPushButton::clicked, &TfrmMain::btnFileClick);
  bind(Button3, &QPushButton::clicked, &TfrmMain::Button3Click);
  bind(btnGen, &QPushButton::clicked, &TfrmMain::btnGenClick);

  connect(&progressTimer_, &QTimer::timeout, this, &TfrmMain::ShowDigestProgress);
  connect(E1, &QLineEdit::textChanged, this, &TfrmMain::UpdateDigestLook);
  connect(E1, &QLineEdit::textChanged, this, [this](const QString &text) {
    if (text != droppedList_) {
      ForgetDroppedList();
    }
  });
  connect(E2, &QLineEdit::textChanged, this, &TfrmMain::UpdateDigestLook);
  connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] {
    history_.ClipboardChanged();
    UpdateDigestLook();
  });
  connect(E2, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
    PrepareResultMenu();
    resultMenu_->popup(E2->mapToGlobal(at));
  });
  // Not before the handler that asks for them has returned.
  connect(
      this, &TfrmMain::generateRequested, this, [this] { Run(&TfrmMain::btnGenClick); },
      Qt::QueuedConnection);
  connect(
      this, &TfrmMain::cancelRequested, this,
      [this](quint64 job) {
        if (job == jobSerial_) {
          StopDigest();
        }
      },
      Qt::QueuedConnection);
  // A file manager's drag carries the file's name as text as well, which the
  // boxes would take for typed text.
  E1->installEventFilter(this);
  E2->installEventFilter(this);
}

void TfrmMain::Run(void (TfrmMain::*handler)()) {
  try {
    (this->*handler)();
  } catch (const std::exception &error) {
    desktop_.ShowError(this, ApplicationTitle(),
                       WithFullStop(QString::fromLocal8Bit(error.what())));
  } catch (...) {
    desktop_.ShowError(this, ApplicationTitle(), QStringLiteral("An unexpected error occurred."));
  }
}

void TfrmMain::ShowMessage(const QString &text) {
  desktop_.ShowMessage(this, ApplicationTitle(), text);
}

void TfrmMain::showEvent(QShowEvent *event) {
  // Spontaneous show events come from the window system (un-minimising,
  // say); only the program's own show runs FormShow and places the window.
  if (!event->spontaneous()) {
    FormShow();
    CentreOnScreen();
  }
  QWidget::showEvent(event);
}

void TfrmMain::closeEvent(QCloseEvent *event) {
  StopDigest();
  QWidget::closeEvent(event);
}

void TfrmMain::dragEnterEvent(QDragEnterEvent *event) {
  HandleFileDrag(event);
}

void TfrmMain::dragMoveEvent(QDragMoveEvent *event) {
  HandleFileDrag(event);
}

void TfrmMain::dropEvent(QDropEvent *event) {
  HandleFileDrag(event);
}

bool TfrmMain::eventFilter(QObject *watched, QEvent *event) {
  const QEvent::Type type = event->type();
  // E2's own Ctrl+C, copied the way its menu copies.
  if (watched == E2 && type == QEvent::KeyPress &&
      static_cast<QKeyEvent *>(event)->matches(QKeySequence::Copy)) {
    if (E2->hasSelectedText()) {
      CopyResult(E2->selectedText());
    }
    return true;
  }
  if ((watched == E1 || watched == E2) &&
      (type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop)) {
    auto *drag = static_cast<QDropEvent *>(event);
    if (drag->mimeData()->hasUrls()) {
      HandleFileDrag(drag);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Exactly one local file, copied: a source offered a move must not delete
// the file once it is dropped. Several, or a folder, go to a file list
// window of their own; this window stays as it is.
void TfrmMain::HandleFileDrag(QDropEvent *event) {
  const std::optional<QString> file = DraggedFile(event->mimeData());
  const std::optional<FileListSource> many = file ? std::nullopt : DraggedMany(event->mimeData());
  if ((!file && !many) || !(event->possibleActions() & Qt::CopyAction)) {
    event->ignore();
    return;
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
  if (event->type() != QEvent::Drop) {
    return;
  }
  if (file) {
    TakeFile(*file);
    if (IsChecksumListName(QFileInfo(*file).fileName())) {
      OfferToVerify(*file);
    }
    return;
  }
  OpenFileListWindow(desktop_, *many, this); // returns at once: the run has threads of its own
}

// Off the window's thread: the list may be long, or on slow storage.
void TfrmMain::OfferToVerify(const QString &list) {
  droppedList_ = list;
  listCount_ = std::make_unique<QFutureWatcher<std::optional<std::size_t>>>();
  QFutureWatcher<std::optional<std::size_t>> *count = listCount_.get();
  connect(count, &QFutureWatcherBase::finished, this, [this, count] {
    if (count->future().resultCount() > 0 && count->result().value_or(0) > 0) {
      ShowVerifyLink(*count->result());
    }
    emit droppedListRead();
  });
  count->setFuture(QtConcurrent::run(BackgroundPool(),
                                     [path = NativePath(list)] { return ListedFileCount(path); }));
}

void TfrmMain::ShowVerifyLink(std::size_t files) {
  if (rg->ItemIndex() != kFileMode || E1->text() != droppedList_ || !verifyLink_.isNull()) {
    return;
  }
  const QString count = QLocale().toString(static_cast<qulonglong>(files));
  const QString name = ExtractFileName(droppedList_);
  // The longest wording that fits the room; the whole sentence is its name.
  const QStringList wordings{files == 1 ? QStringLiteral("Verify the file it lists")
                                        : QStringLiteral("Verify the %1 files it lists").arg(count),
                             files == 1 ? QStringLiteral("Verify 1 file")
                                        : QStringLiteral("Verify %1 files").arg(count),
                             QStringLiteral("Verify list")};
  QString shown = wordings.constLast();
  for (const QString &wording : wordings) {
    if (fontMetrics().horizontalAdvance(wording) <= kVerifyLinkRoom.width()) {
      shown = wording;
      break;
    }
  }
  verifyLink_ = Place(new TLink(shown, this), "VerifyList", kVerifyLinkRoom);
  verifyLink_->setAccessibleName(
      files == 1 ? QStringLiteral("Verify the file %1 lists").arg(name)
                 : QStringLiteral("Verify the %1 files %2 lists").arg(count, name));
  verifyLink_->setToolTip(verifyLink_->accessibleName());
  setTabOrder(E2, verifyLink_); // under the result box, before Generate MD5
  connect(verifyLink_, &TLabel::clicked, this, [this] {
    OpenFileListWindow(desktop_, {FileListSource::Kind::Lists, {droppedList_}}, this);
  });
  verifyLink_->show();
}

void TfrmMain::ForgetDroppedList() {
  droppedList_.clear();
  listCount_.reset();
  if (!verifyLink_.isNull()) {
    verifyLink_->hide();
    verifyLink_->deleteLater();
    verifyLink_ = nullptr;
  }
}

void TfrmMain::TakeFile(const QString &path) {
  rg->SetItemIndex(kFileMode);
  E1->setText(path);
  // Once the drop's source has its answer and the window is on screen.
  emit generateRequested(QPrivateSignal());
}

void TfrmMain::CentreOnScreen() {
  const QRect screenArea = screen()->geometry();
  const QSize size = frameGeometry().size();
  move(screenArea.x() + std::max(0, (screenArea.width() - size.width()) / 2),
       screenArea.y() + std::max(0, (screenArea.height() - size.height()) / 2));
}

// The handlers change the window's controls, which a const would hide.
// NOLINTBEGIN(readability-make-member-function-const)

void TfrmMain::Label4Click() {
  if (!desktop_.OpenUrl(QUrl(kHomePage))) {
    ShowMessage(kNoBrowser.arg(kHomePage));
  }
}

void TfrmMain::rgClick() {
  const bool textMode = rg->ItemIndex() == kTextMode;
  L1->setText(textMode ? QStringLiteral("String:") : QStringLiteral("File:"));
  btnFile->setVisible(!textMode);
  E1->resize(textMode ? E2->width() : kFileModeInputWidth, E1->height());
  E1->clear();
  E2->clear();
  if (textMode) {
    E1->setFocus();
  } else {
    btnFile->setFocus();
  }
}

void TfrmMain::btnFileClick() {
  const QString typed = E1->text();
  if (!typed.isEmpty()) {
    OpenDialog1->InitialDir = ExtractFilePath(typed);
    OpenDialog1->FileName = ExtractFileName(typed);
  }
  if (OpenDialog1->Execute()) {
    E1->setText(OpenDialog1->FileName);
  }
  btnGen->setFocus();
}

void TfrmMain::Button3Click() {
  close();
}

void TfrmMain::btnGenClick() {
  if (rg->ItemIndex() == kTextMode) {
    const QByteArray bytes = E1->text().toLocal8Bit();
    ShowDigest(Hex(morvane::Md5StringHex(std::string_view(bytes.constData(), bytes.size()))),
               E1->text(), false);
    return;
  }
  const QString path = E1->text();
  if (path.isEmpty()) {
    ShowMessage(QStringLiteral("Please select a file."));
    return;
  }
  if (FileExists(path)) {
    DigestFile(path);
  } else if (const std::optional<QString> pasted = PastedFile(path)) {
    E1->setText(*pasted);
    DigestFile(*pasted);
  } else {
    ShowMessage(QStringLiteral("\"%1\" not find.").arg(path));
  }
}

void TfrmMain::FormShow() {
  E1->setFocus();
}

void TfrmMain::FormCreate() {
  E1->resize(E2->width(), E1->height());
}

void TfrmMain::DigestFile(const QString &path) {
  StopDigest();
  const quint64 serial = jobSerial_;
  jobProgress_ = std::make_shared<FileDigestProgress>();
  jobInput_ = path;
  job_ = std::make_unique<QFutureWatcher<FileDigestResult>>();
  connect(job_.get(), &QFutureWatcherBase::finished, this, [this, serial] { DigestEnded(serial); });
  job_->setFuture(StartFileDigest(NativePath(path), jobProgress_));

  QEventLoop wait;
  waiting_ = &wait;
  QTimer patience;
  patience.setSingleShot(true);
  connect(&patience, &QTimer::timeout, &wait, [&wait] { wait.exit(kTimedOut); });
  patience.start(kProgressDelayMs);
  int outcome = kTimedOut;
  {
    const WaitCursor cursor;
    outcome = wait.exec(QEventLoop::ExcludeUserInputEvents);
  }
  waiting_ = nullptr;
  if (outcome == kTimedOut) {
    // What was held back meanwhile would meet the modal dialog and be lost,
    // the window system's close request with it (X11 counts it as input).
    const InputSwallower swallow;
    QCoreApplication::processEvents();
  }
  if (serial != jobSerial_) {
    return; // done or stopped meanwhile: the window closed, another digest began
  }
  if (outcome == kEnded) {
    ConcludeDigest();
    return;
  }
  const QString name = ExtractFileName(path);
  progress_ =
      desktop_.ShowProgress(this, QStringLiteral("Digesting %1").arg(name), name, [this, serial] {
        // Not from inside the dialog's own handler: stopping closes the dialog.
        emit cancelRequested(serial, QPrivateSignal());
      });
  ShowDigestProgress();
  progressTimer_.start(kProgressEveryMs);
}

void TfrmMain::ShowDigestProgress() {
  if (!progress_ || !jobProgress_) {
    return;
  }
  const std::uint64_t total = jobProgress_->total.load(std::memory_order_relaxed);
  if (total != 0 || jobProgress_->done.load(std::memory_order_relaxed) != 0) {
    progress_->SetProgress(jobProgress_->done.load(std::memory_order_relaxed), total);
  }
}

void TfrmMain::DigestEnded(quint64 job) {
  if (job != jobSerial_) {
    return; // a stopped job's last word
  }
  if (waiting_ != nullptr) {
    waiting_->exit(kEnded); // DigestFile concludes once its wait is over
  } else {
    ConcludeDigest();
  }
}

void TfrmMain::ConcludeDigest() {
  const std::unique_ptr<QFutureWatcher<FileDigestResult>> job = std::move(job_);
  ShowDigestProgress(); // the last report: done == total
  ++jobSerial_;
  progressTimer_.stop();
  progress_.reset();
  jobProgress_.reset();
  if (job->future().resultCount() == 0) {
    return; // stopped
  }
  const FileDigestResult result = job->result();
  if (result.digest) {
    ShowDigest(*result.digest, jobInput_, true);
    LookBesideFile(jobInput_, *result.digest);
  } else {
    desktop_.ShowError(this, ApplicationTitle(), WithFullStop(result.error));
  }
}

// Never waits for the digest: it lets go of the file within a slice, or, on
// storage that hangs, once the kernel lets the read go.
void TfrmMain::StopDigest() {
  ++jobSerial_;
  if (job_) {
    job_->future().cancel();
    job_.reset();
  }
  jobProgress_.reset();
  progressTimer_.stop();
  progress_.reset();
  if (waiting_ != nullptr) {
    waiting_->exit(kStopped);
  }
}

void TfrmMain::ShowDigest(const QString &digest, const QString &input, bool file) {
  shown_ = ShownDigest{digest, input, file};
  history_.Add(digest, shown_->Key());
  listed_.reset();
  listLookup_.reset();
  E2->setText(digest);
  if (E2->hasFocus()) {
    E2->selectAll();
  }
  UpdateDigestLook();
}

// Off the window's thread: the folder may be slow, or crowded.
void TfrmMain::LookBesideFile(const QString &path, const QString &digest) {
  listLookup_ = std::make_unique<QFutureWatcher<std::optional<ListedDigest>>>();
  QFutureWatcher<std::optional<ListedDigest>> *lookup = listLookup_.get();
  connect(lookup, &QFutureWatcherBase::finished, this, [this, lookup, path, digest] {
    if (shown_ && shown_->file && shown_->input == path && shown_->digest == digest &&
        lookup->future().resultCount() > 0) {
      listed_ = lookup->result();
      UpdateDigestLook();
    }
    emit besideFileLooked();
  });
  lookup->setFuture(
      QtConcurrent::run(BackgroundPool(), [file = NativePath(path), hex = digest.toStdString()] {
        return FindListedDigest(file, hex);
      }));
}

// The clipboard is the user's own, recent claim, usually from the
// publisher's page, while a list beside a download may have been swapped
// along with it: when the clipboard gives a verdict, that is the one shown,
// and the list's word is added to the note. The window's own copy of this
// input's digest is no such claim: the list's verdict goes first.
TfrmMain::Comparison TfrmMain::CompareShownDigest() const {
  Comparison result;
  const QClipboard *clipboard = QGuiApplication::clipboard();
  const std::optional<morvane::Md5Digest> claim = DigestInText(
      clipboard->text(), shown_->file ? QFileInfo(shown_->input).fileName() : QString());
  const bool ownCopy = history_.CopiedFor(clipboard->mimeData()) == shown_->Key();
  result.verdict = ClipboardVerdict(claim, shown_->digest, shown_->Key(), history_, ownCopy);
  if (result.verdict == Verdict::Match) {
    result.note = kMatchNote;
  } else if (result.verdict == Verdict::Mismatch) {
    result.note = kMismatchNote.arg(Hex(morvane::batch::DigestHex(*claim, true)));
  }
  if (!listed_) {
    return result;
  }
  const QString list = ShownPath(FromNativePath(listed_->list));
  const QString said =
      listed_->matches
          ? kListMatchNote.arg(list)
          : kListMismatchNote.arg(list, Hex(morvane::batch::DigestHex(listed_->digest, true)));
  if (result.verdict == Verdict::None || ownCopy) {
    result.verdict = listed_->matches ? Verdict::Match : Verdict::Mismatch;
    result.note = result.note.isEmpty() ? said : said + u' ' + result.note;
  } else {
    result.note += u' ' + said;
  }
  return result;
}

// A digest beside an input it does not belong to is dimmed; one that belongs
// is compared. The clipboard is only read while there is a digest to compare.
void TfrmMain::UpdateDigestLook() {
  QPalette look = resultLook_;
  Comparison shown;
  if (shown_ && E2->text() == shown_->digest) {
    if (E1->text() != shown_->input) {
      shown.note = kStaleNote;
      const QColor dimmed = look.color(QPalette::Disabled, QPalette::Text);
      look.setColor(QPalette::Active, QPalette::Text, dimmed);
      look.setColor(QPalette::Inactive, QPalette::Text, dimmed);
    } else {
      shown = CompareShownDigest();
    }
  }
  const bool compared = shown.verdict != Verdict::None;
  const bool matches = shown.verdict == Verdict::Match;
  if (compared) {
    look.setColor(QPalette::Base, matches ? kMatchTint : kMismatchTint);
  }
  E2->setPalette(look);
  E2->setToolTip(shown.note);
  E2->setAccessibleDescription(shown.note);
  Mark->setVisible(compared);
  if (compared) {
    Mark->SetSign(matches ? TMark::Sign::Check : TMark::Sign::Cross);
    Mark->setAccessibleName(shown.note);
  }
}

// NOLINTEND(readability-make-member-function-const)
