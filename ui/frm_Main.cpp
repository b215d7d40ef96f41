/*
 * Builds the main window by hand at fixed pixel coordinates and binds each click through Run,
 * which turns anything thrown into an error box. In text mode btnGenClick digests E1's text. In
 * file mode it digests the file E1 names, read on the window's thread under a wait cursor, and the
 * hex digest goes into E2.
 */
#include "frm_Main.h"

#include "application.h"
#include "desktop.h"
#include "sysutils.h"
#include "uMd5.h"

#include <QFile>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QShowEvent>
#include <QUrl>

#include <algorithm>
#include <exception>
#include <string_view>

namespace {

// As short as it is so that it fits the link's 128 pixels.
const QString kHomePage = QStringLiteral("http://morvane.example");
const QString kProductNotice =
    QStringLiteral("Morvane MD5 Tool \u00A9 2026 the Morvane MD5 authors");

// This is the index of "String" in rg, and "File" is 1; rgClick and btnGenClick both test against
// it.
constexpr int kTextMode = 0;
constexpr int kFileModeInputWidth = 259; // leaves room for btnFile at 314

// Names and places a control and hands back the same typed pointer, so creation, placement and
// assignment to the member fit in one statement.
template <class Control> Control *Place(Control *control, const char *name, QRect geometry) {
  control->setObjectName(QString::fromLatin1(name));
  control->setGeometry(geometry);
  return control;
}

// The window does not answer while a file is digested; the cursor says so.
class WaitCursor {
public:
  // The override cursor lasts exactly as long as this object, so if Md5FileHex throws, unwinding
  // restores the cursor before Run shows the error.
  WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  WaitCursor(const WaitCursor &) = delete;
  WaitCursor &operator=(const WaitCursor &) = delete;
  ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
};

// Read-only, bold, on the window's own colour rather than an edit box's.
void MakeResultBox(TEdit *box) {
  box->setReadOnly(true);
  QPalette look = box->palette();
  // Base is the edit's background; giving it Button's colour makes E2 match the window, which
  // ApplyWindowSettings fills with the Button role.
  look.setColor(QPalette::Base, look.color(QPalette::Button));
  box->setPalette(look);
  QFont bold = box->font();
  bold.setBold(true);
  box->setFont(bold);
}

// Blue, not underlined, with a hand cursor.
void MakeLink(TLabel *label) {
  QPalette look = label->palette();
  look.setColor(QPalette::WindowText, Qt::blue);
  label->setPalette(look);
  label->setCursor(Qt::PointingHandCursor);
}

QString Hex(const std::string &digits) {
  return QString::fromLatin1(digits);
}

} // namespace

// Handlers are bound only after every control exists, and FormCreate resizes E1 only after
// CreateControls has made it.
TfrmMain::TfrmMain(Desktop &desktop, QWidget *parent) : QWidget(parent), desktop_(desktop) {
  ApplyWindowSettings();
  CreateControls();
  BindHandlers();
  FormCreate();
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
  btnFile = Place(new TButton(QStringLiteral("..."), this), "btnFile", {314, 80, 24, 24});
  btnFile->hide();
  Label5 = Place(new TLabel(QStringLiteral("MD5:"), this), "Label5", {15, 113, 28, 14});
  E2 = Place(new TEdit(this), "E2", {54, 110, 283, 22});
  MakeResultBox(E2);
  btnGen = Place(new TButton(QStringLiteral("Generate MD5"), this), "btnGen", {92, 140, 133, 25});
  Button3 = Place(new TButton(QStringLiteral("Exit"), this), "Button3", {264, 140, 73, 25});

  Label3 = Place(new TLabel(QStringLiteral("For more information, visit"), this), "Label3",
                 {8, 187, 142, 14});
  Label4 = Place(new TLabel(kHomePage, this), "Label4", {155, 187, 128, 14});
  MakeLink(Label4);
  Label2 = Place(new TLabel(kProductNotice, this), "Label2", {8, 205, 333, 14});

  OpenDialog1 = new TOpenDialog(desktop_, this);
  OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
  OpenDialog1->Filter = QStringLiteral("All File (*)");
}

void TfrmMain::BindHandlers() {
  // Each signal goes to a lambda that calls the member handler through Run, so no handler is
  // connected directly and none throws into Qt.
  const auto bind = [this](auto *sender, auto signal, void (TfrmMain::*handler)()) {
    connect(sender, signal, this, [this, handler] { Run(handler); });
  };
  bind(Label4, &TLabel::clicked, &TfrmMain::Label4Click);
  bind(rg, &TRadioGroup::selectionChanged, &TfrmMain::rgClick);
  bind(btnFile, &QPushButton::clicked, &TfrmMain::btnFileClick);
  bind(Button3, &QPushButton::clicked, &TfrmMain::Button3Click);
  bind(btnGen, &QPushButton::clicked, &TfrmMain::btnGenClick);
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

// Centres the frame, title bar included, on the screen's whole area, and max keeps an oversized
// window at the screen's edge. For example, a 1920x1080 screen and a 356x262 frame give (782,
// 409).
void TfrmMain::CentreOnScreen() {
  const QRect screenArea = screen()->geometry();
  const QSize size = frameGeometry().size();
  move(screenArea.x() + std::max(0, (screenArea.width() - size.width()) / 2),
       screenArea.y() + std::max(0, (screenArea.height() - size.height()) / 2));
}

// The handlers change the window's controls, which a const would hide.
// NOLINTBEGIN(readability-make-member-function-const)

void TfrmMain::Label4Click() {
  desktop_.OpenUrl(QUrl(kHomePage));
}

void TfrmMain::rgClick() {
  const bool textMode = rg->ItemIndex() == kTextMode;
  L1->setText(textMode ? QStringLiteral("String:") : QStringLiteral("File:"));
  btnFile->setVisible(!textMode);
  // In text mode E1 takes E2's 283 pixels and ends at 337 like E2; in file mode 259 pixels end it
  // at 313, just before btnFile at 314.
  E1->resize(textMode ? E2->width() : kFileModeInputWidth, E1->height());
  // Both boxes are cleared so that a digest never stays beside input from the other mode.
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
  // An empty box leaves the dialog's last folder and name as they were; a typed path seeds both.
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
    // The text is hashed as the bytes of its local 8-bit encoding, so the same non-ASCII text can
    // digest differently under another locale. An empty box is digested too.
    const QByteArray bytes = E1->text().toLocal8Bit();
    E2->setText(Hex(Md5StringHex(std::string_view(bytes.constData(), bytes.size()))));
    return;
  }
  const QString path = E1->text();
  if (path.isEmpty()) {
    ShowMessage(QStringLiteral("Please select a file."));
    return;
  }
  // Checked here so that a missing file gets a message before Md5FileHex is ever called.
  if (!FileExists(path)) {
    ShowMessage(QStringLiteral("\"%1\" not find.").arg(path));
    return;
  }
  const WaitCursor wait;
  // The file is read on this thread, so the window answers nothing until the digest returns. The
  // path is encoded with QFile::encodeName.
  E2->setText(Hex(Md5FileHex(QFile::encodeName(path).toStdString())));
}

void TfrmMain::FormShow() {
  E1->setFocus();
}

void TfrmMain::FormCreate() {
  // E1 is created 259 pixels wide, the file-mode width, but the window opens in text mode, so it
  // is widened to E2's 283 here.
  E1->resize(E2->width(), E1->height());
}

// NOLINTEND(readability-make-member-function-const)
