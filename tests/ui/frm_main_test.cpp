// The main window, driven as a user drives it: clicks, keys, drags and the
// clipboard on a fresh window per test, with a fake desktop in place of
// dialogs and boxes.
#include "application.h"
#include "failing_fs.h"
#include "fake_desktop.h"
#include "frm_Main.h"
#include "native_path.h"
#include "sysutils.h"
#include "test_support.h"
#include "uMd5.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QMenu>
#include <QMimeData>
#include <QRadioButton>
#include <QScreen>
#include <QStyleOption>
#include <QtTest>

#include <cstdint>
#include <filesystem>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using morvane::test::FailingFs;
using morvane::test::RandomBytes;
using morvane::test::ReferenceMd5;
using morvane::test::TempDir;

namespace {

using morvane::Md5DigestToHex;

// Indices of the two radio-group items. Item and SelectMode index the group's buttons with them,
// and ItemIndex is compared against them, so text mode must be the first item and file mode the
// second.
constexpr int kText = 0;
constexpr int kFile = 1;

// Files a test makes before it types their path.
constexpr int kNothing = 0;
// Values of the `make` column in fileModeReportsUnusablePaths. With kNothing, the test only
// substitutes the folder into the path and creates no file.
constexpr int kFifo = 1;
// With kUnreadable, the test creates an empty file and clears every permission bit on it. The row
// is skipped when the test runs as root.
constexpr int kUnreadable = 2;
// The caption message boxes get, derived from this program's name.
const QString kTitle = QStringLiteral("ui_form_test");

// Equals 1 << 30, that is 1,073,741,824 bytes. It sizes the sparse test files and is the expected
// total in every progress report; 64 * kGiB is used for files meant to outlast the test.
constexpr std::uintmax_t kGiB = std::uintmax_t{1} << 30;
// md5sum of 1 GiB of zero bytes.
const QString kGiBOfZeros = QStringLiteral("CD573CFAACE07E7949BC0C46028904FF");
// Long enough for a gigabyte under the sanitizers on a busy machine.
constexpr int kLongWaitMs = 300'000;
// "abc", and the digest of "abc".
const QString kAbcDigest = QStringLiteral("900150983CD24FB0D6963F7D28E17F72");

// What E2 shows beside its digest.
constexpr int kPlain = 0;
// Looks that CheckLook can expect. kPlain means no mark and a Base colour equal to Button. kMatch
// means a check mark and a greener Base. kMismatch means a cross and a redder Base.
constexpr int kMatch = 1;
constexpr int kMismatch = 2;

// Computes the expected digest with the test helper rather than the window's own code, then
// formats it as hex. The result is compared as-is with E2's text, which the rows expect in upper
// case.
QString ReferenceHex(const QByteArray &bytes) {
  return QString::fromStdString(Md5DigestToHex(ReferenceMd5(bytes.constData(), bytes.size())));
}

// Decodes the path's native bytes with Qt's local filename decoding, which QFile::encodeName
// reverses. A name holding non-UTF-8 bytes therefore reaches the window and comes back unchanged.
QString Native(const std::filesystem::path &path) {
  return QFile::decodeName(QByteArray::fromStdString(path.string()));
}

// A file of `size` zero bytes that takes no room on disk.
QString SparseFile(const TempDir &dir, const std::string &name, std::uintmax_t size) {
  // Writes an empty file, then resize_file extends it. On filesystems that support holes the
  // extension allocates no blocks, so even a 64 GiB file costs almost no disk. Returns the decoded
  // path.
  const std::filesystem::path path = dir.Write(name, {});
  std::filesystem::resize_file(path, size);
  return Native(path);
}

// Whether this process still holds the file open or mapped.
bool HeldOpen(const QString &path) {
  // First asks the test helper whether a descriptor is open on the encoded name. If not, it
  // searches /proc/self/maps, which lists every mapped file by path. If that file cannot be
  // opened, the result is "not held".
  const std::string name = QFile::encodeName(path).toStdString();
  if (morvane::test::HeldOpen(name)) {
    return true;
  }
  QFile maps(QStringLiteral("/proc/self/maps"));
  return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(QByteArray::fromStdString(name));
}

// Returns an empty string when Qt has no accessible interface for the widget. A comparison against
// a non-empty expected name then fails instead of dereferencing null.
QString AccessibleText(QWidget *widget, QAccessible::Text kind) {
  QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
  return accessible != nullptr ? accessible->text(kind) : QString();
}

// The focused control's name; an item of the radio group counts as the group.
QString FocusName() {
  // Reads the focus at the moment of the call. Focus can move through queued events, so callers
  // wrap this in QTRY_COMPARE to let them run.
  QWidget *focus = QApplication::focusWidget();
  // Returns a readable marker, so a failed comparison shows that nothing had focus rather than an
  // empty object name.
  if (focus == nullptr) {
    return QStringLiteral("(none)");
  }
  // Assumes each radio button is a direct child of the group, so its parent's name is "rg".
  // Tab-order lists can then name the group once, whichever item holds focus.
  return qobject_cast<QRadioButton *>(focus) != nullptr ? focus->parentWidget()->objectName()
                                                        : focus->objectName();
}

} // namespace

// initTestCase runs once. init and cleanup wrap every test function and every data row, so each
// row gets a new FakeDesktop and a new TfrmMain that is shown and active. No row's state carries
// over to the next.
class MainWindowTest : public QObject {
  Q_OBJECT

private:
  // The fake desktop the window is built on. It records message boxes, file-dialog requests,
  // opened URLs and progress dialogs, and it supplies the dialog's answer. It must outlive
  // window_.
  std::unique_ptr<FakeDesktop> desktop_;
  // Holds a reference to *desktop_, which is why cleanup destroys it first.
  std::unique_ptr<TfrmMain> window_;

  // Searches the whole child tree below the window by object name and type. It returns null when
  // either does not match.
  template <class T = QWidget> T *Find(const char *name) const {
    return window_->findChild<T *>(QString::fromLatin1(name));
  }
  // Picks the group's radio buttons in findChildren order, which must agree with kText and kFile.
  // QList::at asserts on an index that is out of range.
  QRadioButton *Item(int index) const {
    return Find<TRadioGroup>("rg")->findChildren<QRadioButton *>().at(index);
  }
  // Clicks the item where a user would: on its indicator or caption.
  void SelectMode(int mode) {
    // Clicks at the centre of the style's click rectangle, which covers the indicator and caption.
    // A click at the centre of a wide button could miss both and leave the selection unchanged.
    QRadioButton *item = Item(mode);
    QStyleOptionButton option;
    option.initFrom(item);
    const QRect target =
        item->style()->subElementRect(QStyle::SE_RadioButtonClickRect, &option, item);
    QTest::mouseClick(item, Qt::LeftButton, {}, target.center());
  }
  // QLineEdit::setText emits textChanged but not textEdited and bypasses key handling. Tests that
  // need real typing use QTest::keyClick instead.
  void Type(const char *box, const QString &text) { Find<QLineEdit>(box)->setText(text); }
  QString Text(const char *box) const { return Find<QLineEdit>(box)->text(); }
  // Clicks at the widget's centre. The clicked handler runs before this returns, so every later
  // check sees its synchronous effects.
  void Press(const char *button) { QTest::mouseClick(Find(button), Qt::LeftButton); }
  // The two steps a user takes. The path or text is read in whichever mode is selected at the
  // time.
  void Digest(const QString &path) {
    Type("E1", path);
    Press("btnGen");
  }

  // E2's tint and tooltip, and the mark beside it: plain, a match or a
  // mismatch.
  void CheckLook(int look, const QString &note) const {
    // The tooltip and the accessible description must both equal the note. The mark is visible
    // exactly when the look is not plain. A plain look needs Base equal to the Button colour.
    // Otherwise the sign, the mark's accessible name and channel dominance are checked; for
    // example, a match needs green above red in Base.
    auto *result = Find<QLineEdit>("E2");
    auto *mark = Find<TMark>("Mark");
    QCOMPARE(result->toolTip(), note);
    QCOMPARE(AccessibleText(result, QAccessible::Description), note);
    QCOMPARE(mark->isVisible(), look != kPlain);
    const QColor base = result->palette().color(QPalette::Base);
    if (look == kPlain) {
      QCOMPARE(base, result->palette().color(QPalette::Button));
    } else {
      QCOMPARE(mark->GetSign(), look == kMatch ? TMark::Sign::Check : TMark::Sign::Cross);
      QCOMPARE(AccessibleText(mark, QAccessible::Name), note);
      QVERIFY(look == kMatch ? base.green() > base.red() : base.red() > base.green());
    }
  }

  // A drag over `target` as a file manager or browser sends it, and the drop
  // when `drop`. Returns whether the drag was taken, as a copy.
  static bool Drag(QWidget *target, const QMimeData &data, Qt::DropActions actions, bool drop) {
    // Both events use the target's centre, the same mime data and the same actions. "Taken"
    // requires both acceptance and a copy action, so a drag that can only move yields false. The
    // drop is sent even after a refused enter, so a refused drop must also change nothing.
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    const bool taken = enter.isAccepted() && enter.dropAction() == Qt::CopyAction;
    if (drop) {
      QDropEvent dropped(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(target, &dropped);
    }
    return taken;
  }

private slots:
  // Runs once, before the first test function, before any window exists.
  void initTestCase() { InitializeApplication(); }

  // For each test and each data row, the window is built on a new fake desktop. It must become the
  // active window, so that focus and Tab tests see real keyboard focus.
  void init() {
    desktop_ = std::make_unique<FakeDesktop>();
    window_ = std::make_unique<TfrmMain>(*desktop_);
    window_->show();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
  }

  // Tears down in reverse order of construction, so the window never refers to a destroyed
  // desktop.
  void cleanup() {
    window_.reset();
    desktop_.reset();
  }

  // Equal minimum and maximum sizes mean the window cannot be resized. The flags allow closing but
  // neither minimising nor maximising.
  void startsCentredInTextModeWithFocusInInput() {
    QCOMPARE(window_->size(), QSize(348, 230));
    QCOMPARE(window_->minimumSize(), window_->maximumSize());
    const Qt::WindowFlags flags = window_->windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QCOMPARE(window_->windowTitle(), QStringLiteral("Morvane MD5 ActiveX/DLL"));
    QVERIFY(!QApplication::windowIcon().pixmap(32).isNull());
    // The name its desktop entry is installed under.
    QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral("example.morvane.MorvaneMD5"));
    const QRect screen = window_->screen()->geometry();
    // Frame geometry includes the decorations. The one-pixel tolerance absorbs rounding when the
    // window and screen sizes differ by an odd number.
    QVERIFY(qAbs(window_->frameGeometry().center().x() - screen.center().x()) <= 1);
    QVERIFY(qAbs(window_->frameGeometry().center().y() - screen.center().y()) <= 1);

    // At start the window is in text mode: the caption reads "String:", the browse button is
    // hidden and E1 is exactly as wide as E2.
    QCOMPARE(Find<TRadioGroup>("rg")->ItemIndex(), kText);
    QCOMPARE(Find<QLabel>("L1")->text(), QStringLiteral("String:"));
    QVERIFY(Find("btnFile")->isHidden());
    QCOMPARE(Find("E1")->width(), Find("E2")->width());
    QCOMPARE(Text("E1"), QString());
    QCOMPARE(Text("E2"), QString());
    QVERIFY(Find<QLineEdit>("E2")->isReadOnly());
    // Uses QTRY because the window may set focus only after its show events are processed.
    QTRY_COMPARE(FocusName(), QStringLiteral("E1"));
  }

  // Each row lists one stop per Tab, starting from E1. Both lists end on E1, so the chain is a
  // closed cycle. File mode adds btnFile right after E1.
  void tabVisitsControlsInOrder_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("order");
    QTest::newRow("text") << kText << QStringList{"E2", "btnGen", "Button3", "Label4", "rg", "E1"};
    QTest::newRow("file") << kFile << QStringList{"btnFile", "E2", "btnGen", "Button3",
                                                  "Label4",  "rg", "E1"};
  }
  // Tab is sent to whichever widget has focus, so the visited order is the window's real chain
  // rather than a guess.
  void tabVisitsControlsInOrder() {
    QFETCH(int, mode);
    QFETCH(QStringList, order);
    if (mode != kText) {
      SelectMode(mode);
    }
    Find("E1")->setFocus();
    QStringList visited;
    for (qsizetype i = 0; i < order.size(); ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      visited << FocusName();
    }
    QCOMPARE(visited, order);
  }

  // Return, Enter and Escape in either box must not generate a digest, close the window or raise a
  // box. E2 staying empty shows that no default button fired.
  void enterAndEscPressNothing() {
    Type("E1", QStringLiteral("abc"));
    for (const char *box : {"E1", "E2"}) {
      Find(box)->setFocus();
      QTest::keyClick(Find(box), Qt::Key_Return);
      QTest::keyClick(Find(box), Qt::Key_Enter);
      QTest::keyClick(Find(box), Qt::Key_Escape);
    }
    QVERIFY(window_->isVisible());
    QCOMPARE(Text("E2"), QString());
    QVERIFY(desktop_->boxes.isEmpty());
  }

  // Each row switches from one mode to the other. The width is E1's expected width after the
  // switch: 259 with the browse button shown, 283 without it. The focus column says where the
  // window puts focus afterwards.
  void switchingModeResetsTheBoxes_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<bool>("byKeyboard");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("inputWidth");
    QTest::addColumn<QString>("focus");
    QTest::newRow("to file, mouse") << kText << false << "File:" << 259 << "btnFile";
    QTest::newRow("to file, keys") << kText << true << "File:" << 259 << "btnFile";
    QTest::newRow("to text, mouse") << kFile << false << "String:" << 283 << "E1";
    QTest::newRow("to text, keys") << kFile << true << "String:" << 283 << "E1";
  }
  void switchingModeResetsTheBoxes() {
    QFETCH(int, from);
    QFETCH(bool, byKeyboard);
    QFETCH(QString, caption);
    QFETCH(int, inputWidth);
    QFETCH(QString, focus);
    if (from != kText) {
      SelectMode(from);
    }
    Type("E1", QStringLiteral("typed"));
    Type("E2", QStringLiteral("old digest"));
    // Flips between the two indices: from kText (0) gives kFile (1), and from kFile (1) gives
    // kText (0).
    const int to = 1 - from;
    QSignalSpy changes(Find<TRadioGroup>("rg"), &TRadioGroup::selectionChanged);

    // The keyboard path focuses the checked item and presses an arrow key. Right moves from item 0
    // to item 1, and Left moves back.
    if (byKeyboard) {
      Item(from)->setFocus();
      QTest::keyClick(Item(from), to > from ? Qt::Key_Right : Qt::Key_Left);
    } else {
      SelectMode(to);
    }

    // Either way there is exactly one selectionChanged, and both boxes are cleared, including the
    // digest placed in E2 beforehand.
    QCOMPARE(changes.count(), 1);
    QCOMPARE(Find<TRadioGroup>("rg")->ItemIndex(), to);
    QCOMPARE(Find<QLabel>("L1")->text(), caption);
    QCOMPARE(Find("btnFile")->isVisible(), to == kFile);
    QCOMPARE(Find("E1")->width(), inputWidth);
    QCOMPARE(Text("E1"), QString());
    QCOMPARE(Text("E2"), QString());
    QTRY_COMPARE(FocusName(), focus);
  }

  // Clicking the item that is already checked emits no selectionChanged, and both boxes keep their
  // text. Only a real change of mode resets them.
  void reselectingTheModeChangesNothing() {
    Type("E1", QStringLiteral("typed"));
    Type("E2", QStringLiteral("old digest"));
    QSignalSpy changes(Find<TRadioGroup>("rg"), &TRadioGroup::selectionChanged);
    SelectMode(kText);
    QCOMPARE(changes.count(), 0);
    QCOMPARE(Text("E1"), QStringLiteral("typed"));
    QCOMPARE(Text("E2"), QStringLiteral("old digest"));
  }

  // The empty and "abc" rows give fixed digests. The others are computed from the UTF-8 bytes of
  // the text, so the window must hash UTF-8 and keep spaces at both ends.
  void textModeDigestsTheTypedBytes_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("digest");
    const QString spaced = QStringLiteral("  two spaces each side  ");
    const QString accented = QStringLiteral("Grüße, 日本");
    QTest::newRow("empty") << QString() << "D41D8CD98F00B204E9800998ECF8427E";
    QTest::newRow("abc") << "abc"
                         << "900150983CD24FB0D6963F7D28E17F72";
    QTest::newRow("spaces kept") << spaced << ReferenceHex(spaced.toUtf8());
    QTest::newRow("UTF-8 bytes") << accented << ReferenceHex(accented.toUtf8());
    // setText truncates to maxLength. A digest of all 40,000 bytes therefore shows that E1 accepts
    // longer input.
    const QString pasted(40'000, QChar(u'x')); // past Qt's default limit of 32767
    QTest::newRow("long paste") << pasted << ReferenceHex(pasted.toUtf8());
  }
  void textModeDigestsTheTypedBytes() {
    QFETCH(QString, text);
    QFETCH(QString, digest);
    Type("E1", text);
    Press("btnGen");
    QCOMPARE(Text("E2"), digest);
  }

  void fileModeDigestsTheFile_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("viaLink");
    QTest::newRow("plain") << "data.bin" << false;
    QTest::newRow("spaces, non-ASCII") << QStringLiteral("naïve fïle ✓.bin") << false;
    QTest::newRow("symbolic link") << "data.bin" << true;
  }
  // 100,003 is odd, so it is not a multiple of any power-of-two buffer size. In the link row the
  // link's path is typed, so the window must follow the link to the data.
  void fileModeDigestsTheFile() {
    QFETCH(QString, name);
    QFETCH(bool, viaLink);
    const TempDir dir;
    const auto bytes = RandomBytes(100'003, 7);
    const std::string contents(bytes.begin(), bytes.end());
    QString path = Native(dir.Write(name.toStdString(), contents));
    if (viaLink) {
      const QString link = Native(dir.path() / "link");
      QVERIFY(QFile::link(path, link));
      path = link;
    }
    SelectMode(kFile);
    Type("E1", path);
    Press("btnGen");
    QCOMPARE(Text("E2"), ReferenceHex(QByteArray::fromStdString(contents)));
    QVERIFY(desktop_->boxes.isEmpty());
    // After a short digest no override cursor may remain, so any busy cursor set for it must be
    // restored.
    QVERIFY(QGuiApplication::overrideCursor() == nullptr);
  }

  // Each case: the path typed ("$DIR" is a fresh folder), the box it brings
  // up, and the file to make there first.
  void fileModeReportsUnusablePaths_data() {
    // The error column says whether the box is an error box. The device, FIFO and unreadable rows
    // expect one; the empty, missing and folder rows expect a plain box.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("error");
    QTest::addColumn<int>("make");
    QTest::newRow("empty") << QString() << "Please select a file." << false << kNothing;
    QTest::newRow("missing") << "$DIR/gone"
                             << R"("$DIR/gone" not find.)" << false << kNothing;
    QTest::newRow("folder") << "$DIR"
                            << R"("$DIR" not find.)" << false << kNothing;
    QTest::newRow("device") << "/dev/null"
                            << R"("/dev/null" is not a regular file.)" << true << kNothing;
    QTest::newRow("FIFO") << "$DIR/p"
                          << R"("$DIR/p" is not a regular file.)" << true << kFifo;
    QTest::newRow("unreadable") << "$DIR/u"
                                << R"(Cannot open "$DIR/u": Permission denied.)" << true
                                << kUnreadable;
  }
  void fileModeReportsUnusablePaths() {
    QFETCH(QString, path);
    QFETCH(QString, message);
    QFETCH(bool, error);
    QFETCH(int, make);
    const TempDir dir;
    const QString folder = Native(dir.path());
    // "$DIR" is replaced in both the path and the message, so the expected text names the real
    // temporary folder.
    path.replace(QStringLiteral("$DIR"), folder);
    message.replace(QStringLiteral("$DIR"), folder);
    const QByteArray name = QFile::encodeName(path);
    if (make == kFifo) {
      QCOMPARE(::mkfifo(name.constData(), 0600), 0);
    } else if (make == kUnreadable) {
      // Root bypasses permission bits, so clearing them would not make the open fail.
      if (::geteuid() == 0) {
        QSKIP("root reads every file");
      }
      // Creates the file empty and then removes every permission, so only the open itself can
      // fail.
      QVERIFY(QFile(path).open(QIODevice::WriteOnly));
      QCOMPARE(::chmod(name.constData(), 0), 0);
    }

    SelectMode(kFile);
    Type("E1", path);
    // The digest placed in E2 beforehand must survive the failure untouched.
    Type("E2", QStringLiteral("old digest"));
    Press("btnGen");

    // Exactly one box appears, captioned with kTitle, and no override cursor is left behind.
    QCOMPARE(desktop_->boxes.size(), 1);
    QCOMPARE(desktop_->boxes[0].text, message);
    QCOMPARE(desktop_->boxes[0].caption, kTitle);
    QCOMPARE(desktop_->boxes[0].error, error);
    QCOMPARE(Text("E2"), QStringLiteral("old digest"));
    QVERIFY(QGuiApplication::overrideCursor() == nullptr);
  }

  // For each typed path, the row gives the folder and file name the dialog must be opened with. A
  // full path splits into a folder with a trailing slash and a name. A path ending in a slash
  // gives that folder and an empty name.
  void browsingFillsInputAndFocusesGenerate_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("confirm");
    QTest::newRow("confirm") << "/home/ann/a.txt"
                             << "/home/ann/"
                             << "a.txt" << true;
    QTest::newRow("cancel") << "/home/ann/a.txt"
                            << "/home/ann/"
                            << "a.txt" << false;
    QTest::newRow("folder only") << "/home/ann/"
                                 << "/home/ann/"
                                 << "" << true;
  }
  void browsingFillsInputAndFocusesGenerate() {
    QFETCH(QString, typed);
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(bool, confirm);
    SelectMode(kFile);
    Type("E1", typed);
    Type("E2", QStringLiteral("old digest"));
    // When the fake has a choice, the dialog returns it. When choice is left unset, the dialog
    // acts as cancelled, so E1 keeps what was typed.
    if (confirm) {
      desktop_->choice = QStringLiteral("/srv/chosen file");
    }
    Press("btnFile");

    // Exactly one dialog request, with its filter compared verbatim. E2 stays as it was, and focus
    // goes to btnGen whether the dialog was confirmed or cancelled.
    QCOMPARE(desktop_->requests.size(), 1);
    QCOMPARE(desktop_->requests[0].initialDir, folder);
    QCOMPARE(desktop_->requests[0].fileName, name);
    QCOMPARE(desktop_->requests[0].filter, QStringLiteral("All File (*)"));
    QCOMPARE(Text("E1"), confirm ? QStringLiteral("/srv/chosen file") : typed);
    QCOMPARE(Text("E2"), QStringLiteral("old digest"));
    QTRY_COMPARE(FocusName(), QStringLiteral("btnGen"));
  }

  // The second browse starts with E1 empty. It reuses the first dialog's folder and passes the
  // path chosen before as the file name. Cancelling it leaves E1 empty rather than restoring a
  // path.
  void dialogKeepsItsSettingsWhenInputIsEmpty() {
    SelectMode(kFile);
    Type("E1", QStringLiteral("/home/ann/"));
    desktop_->choice = QStringLiteral("/home/ann/b.txt");
    Press("btnFile");
    Type("E1", QString());
    desktop_->choice.reset();
    Press("btnFile");

    QCOMPARE(desktop_->requests.size(), 2);
    QCOMPARE(desktop_->requests[1].initialDir, QStringLiteral("/home/ann/"));
    QCOMPARE(desktop_->requests[1].fileName, QStringLiteral("/home/ann/b.txt"));
    QCOMPARE(Text("E1"), QString());
  }

  // A click, Enter or Space on the focused link, or a screen reader's press.
  void linkHandsAddressToDesktop_data() {
    // browserStarts sets whether the fake reports that a browser was started for the address.
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("browserStarts");
    QTest::newRow("click") << "click" << true;
    QTest::newRow("Enter") << "Enter" << true;
    QTest::newRow("Space") << "Space" << true;
    QTest::newRow("screen reader") << "press action" << true;
    QTest::newRow("click, no browser") << "click" << false;
    QTest::newRow("Enter, no browser") << "Enter" << false;
  }
  // Every way of activating the link must hand the desktop exactly one URL, parsed from the
  // label's text. When no browser starts, one box names the address. In every case the window
  // stays open.
  void linkHandsAddressToDesktop() {
    QFETCH(QString, how);
    QFETCH(bool, browserStarts);
    desktop_->browserStarts = browserStarts;
    auto *link = Find<QLabel>("Label4");
    QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
    if (how == u"click") {
      QTest::mouseClick(link, Qt::LeftButton);
      QTRY_COMPARE(FocusName(), QStringLiteral("E1")); // a click leaves the focus where it was
    } else if (how == u"press action") {
      // The link's first accessible action must be press. doAction with that name performs the
      // same press a screen reader sends.
      QAccessibleActionInterface *actions =
          QAccessible::queryAccessibleInterface(link)->actionInterface();
      QVERIFY(actions != nullptr);
      QCOMPARE(actions->actionNames().value(0), QAccessibleActionInterface::pressAction());
      actions->doAction(QAccessibleActionInterface::pressAction());
    } else {
      // Tab from Button3 must reach Label4 before any key is pressed. This proves the link is in
      // the focus chain.
      Find("Button3")->setFocus();
      QTest::keyClick(Find("Button3"), Qt::Key_Tab);
      QTRY_COMPARE(FocusName(), QStringLiteral("Label4"));
      QTest::keyClick(link, how == u"Enter" ? Qt::Key_Return : Qt::Key_Space);
    }
    QCOMPARE(desktop_->urls, QList<QUrl>{QUrl(link->text())});
    // Requires that the address parsed from the label uses the http scheme.
    QCOMPARE(desktop_->urls[0].scheme(), QStringLiteral("http"));
    if (browserStarts) {
      QVERIFY(desktop_->boxes.isEmpty());
    } else {
      QCOMPARE(desktop_->boxes.size(), 1);
      QCOMPARE(desktop_->boxes[0].text,
               QStringLiteral("No web browser could be started to open %1.").arg(link->text()));
      QCOMPARE(desktop_->boxes[0].caption, kTitle);
    }
    QVERIFY(window_->isVisible());
  }

  // The window is only hidden here; cleanup destroys it.
  void exitClosesTheWindow() {
    Press("Button3");
    QVERIFY(!window_->isVisible());
  }

  // Every caption, and the widest digest, fits its control in the font the
  // window really uses.
  void noCaptionIsClipped() {
    // The font family is checked only when that font file is present on the machine.
    if (QFile::exists(QStringLiteral("/usr/share/wine/fonts/tahoma.ttf"))) {
      QCOMPARE(QFontInfo(window_->font()).family(), QStringLiteral("Tahoma"));
    }
    // Text fits when its advance is within the given room and the line height is within the
    // widget's height. On failure it logs the name, text, advance and room; for example, a
    // 40-pixel caption in 38 pixels of room prints both numbers.
    const auto fits = [](QWidget *widget, const QString &text, int room) {
      const QFontMetrics metrics(widget->font());
      const bool ok =
          metrics.horizontalAdvance(text) <= room && metrics.height() <= widget->height();
      if (!ok) {
        qWarning() << widget->objectName() << text << metrics.horizontalAdvance(text) << room;
      }
      return ok;
    };
    for (QLabel *label : window_->findChildren<QLabel *>()) {
      QVERIFY(fits(label, label->text(), label->contentsRect().width()));
    }
    // L1 shows "String:" when the window opens. The file-mode caption it will also show is
    // measured here against the same label width.
    QVERIFY(fits(Find("L1"), QStringLiteral("File:"), Find("L1")->width()));
    for (QPushButton *button : window_->findChildren<QPushButton *>()) {
      QStyleOptionButton option;
      option.initFrom(button);
      // The style's contents rectangle excludes the bevel and margins, so the room is what the
      // style leaves for the caption.
      const QRect room =
          button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
      QVERIFY(fits(button, button->text(), room.width()));
    }
    for (QRadioButton *item : window_->findChildren<QRadioButton *>()) {
      QStyleOptionButton option;
      option.initFrom(item);
      const QRect room =
          item->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, item);
      QVERIFY(fits(item, item->text(), room.width()));
    }
    auto *group = Find<TRadioGroup>("rg");
    QVERIFY(fits(group, group->title(), group->width() - 16));
    // Every hex digit twice, as in a digest on average; 8 pixels go to the
    // box's frame and margins.
    const QString digest = QStringLiteral("00112233445566778899AABBCCDDEEFF");
    QVERIFY(fits(Find("E2"), digest, Find("E2")->width() - 8));
  }

  // A 1 GiB sparse file is large enough for the window to show a progress dialog. Press returns
  // while the digest is still running, so the dialog is already recorded. The test then waits up
  // to kLongWaitMs for the dialog to close.
  void longDigestShowsProgressThenTheDigest() {
    const TempDir dir;
    const QString path = SparseFile(dir, "big.iso", kGiB);
    SelectMode(kFile);
    Type("E1", path);
    Press("btnGen"); // returns once the digest has outlasted its first moments

    QCOMPARE(desktop_->progress.size(), 1);
    const std::shared_ptr<FakeDesktop::Progress> shown = desktop_->progress[0];
    QCOMPARE(shown->caption, QStringLiteral("Digesting big.iso"));
    QCOMPARE(shown->fileName, QStringLiteral("big.iso"));
    // While the dialog is shown, no override cursor is set.
    QVERIFY(QGuiApplication::overrideCursor() == nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(!shown->open, kLongWaitMs);

    QCOMPARE(Text("E2"), kGiBOfZeros);
    QVERIFY(desktop_->boxes.isEmpty());
    QVERIFY(!HeldOpen(path));
    QVERIFY(!shown->reports.isEmpty());
    // Each report is a pair of bytes done and bytes in total. The done count never decreases, and
    // every report after the first gives kGiB as the total.
    for (qsizetype i = 1; i < shown->reports.size(); ++i) {
      QVERIFY(shown->reports[i].first >= shown->reports[i - 1].first);
      QCOMPARE(shown->reports[i].second, kGiB);
    }
    // The last report must show all 1,073,741,824 bytes done.
    QCOMPARE(shown->reports.last().first, kGiB);
  }

  void cancelKeepsTheOldDigestAndLetsTheFileGo() {
    const TempDir dir;
    // At 64 GiB the digest cannot finish before the cancel. Waiting for the first report shows
    // that reading has started and the file is open.
    const QString path = SparseFile(dir, "huge.iso", 64 * kGiB);
    SelectMode(kFile);
    Type("E1", path);
    Type("E2", QStringLiteral("old digest"));
    Press("btnGen");
    QCOMPARE(desktop_->progress.size(), 1);
    const std::shared_ptr<FakeDesktop::Progress> shown = desktop_->progress[0];
    QTRY_VERIFY(!shown->reports.isEmpty());
    QVERIFY(HeldOpen(path));

    // cancel() stands for the user's press of Cancel on the fake progress dialog.
    shown->cancel();
    QTRY_VERIFY(!shown->open);
    // Never waited for, so that storage that hangs cannot freeze the window:
    // the digest lets go of the file within a slice.
    QTRY_VERIFY(!HeldOpen(path));
    QCOMPARE(Text("E2"), QStringLiteral("old digest"));
    QVERIFY(desktop_->boxes.isEmpty());
  }

  void closingTheWindowStopsTheDigest_data() {
    QTest::addColumn<bool>("dialogUp");
    QTest::newRow("in its first moments") << false;
    QTest::newRow("with the dialog up") << true;
  }
  // A dialogUp of false closes the window while Press is still waiting, so no dialog is ever
  // recorded. A dialogUp of true closes it after the dialog is up, and the dialog must close with
  // it.
  void closingTheWindowStopsTheDigest() {
    QFETCH(bool, dialogUp);
    const TempDir dir;
    const QString path = SparseFile(dir, "huge.iso", 64 * kGiB);
    SelectMode(kFile);
    Type("E1", path);
    QTimer closer; // runs while the window waits for the digest's first moments
    closer.setSingleShot(true);
    connect(&closer, &QTimer::timeout, window_.get(), &QWidget::close);
    // A zero-delay single shot fires on the next event-loop turn. That turn occurs inside the wait
    // that Press starts.
    if (!dialogUp) {
      closer.start(0);
    }
    Press("btnGen");
    QCOMPARE(desktop_->progress.size(), dialogUp ? 1 : 0);
    if (dialogUp) {
      window_->close();
      QVERIFY(!desktop_->progress[0]->open);
    }
    QVERIFY(!window_->isVisible());
    // Polled, because the stopped digest may release the file only after a short delay.
    QTRY_VERIFY(!HeldOpen(path));
    QVERIFY(desktop_->boxes.isEmpty());
    QVERIFY(QGuiApplication::overrideCursor() == nullptr);
  }

  // The test expects reading FailingFs's file to fail with an input/output error. Where FUSE
  // cannot mount, the test is skipped with the helper's reason. QTRY allows the box to arrive
  // after Press returns.
  void failingStorageShowsTheTrueCause() {
    const FailingFs fs;
    if (!fs.mounted()) {
      QSKIP(qPrintable(QString::fromStdString("no FUSE here: " + fs.why_not())));
    }
    const QString path = QString::fromStdString(fs.file());
    SelectMode(kFile);
    Type("E1", path);
    Type("E2", QStringLiteral("old digest"));
    Press("btnGen");
    QTRY_COMPARE(desktop_->boxes.size(), 1);
    QCOMPARE(desktop_->boxes[0].text,
             QStringLiteral(R"(Cannot read "%1": Input/output error.)").arg(path));
    QVERIFY(desktop_->boxes[0].error);
    QCOMPARE(Text("E2"), QStringLiteral("old digest"));
  }

  // Each case: what the drag carries ("$FILE" a file of the test's, "$DIR"
  // its folder), where it goes, and whether it is taken.
  void onlyOneLocalFileIsTakenFromADrag_data() {
    QTest::addColumn<QStringList>("urls");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("actions");
    QTest::addColumn<bool>("taken");
    const int copyOrMove = Qt::CopyAction | Qt::MoveAction;
    const QStringList file{"file://$FILE"};
    QTest::newRow("a file, on the window") << file << "frmMain" << copyOrMove << true;
    QTest::newRow("a file, on a label") << file << "Label3" << copyOrMove << true;
    QTest::newRow("a file, on E1") << file << "E1" << copyOrMove << true;
    QTest::newRow("a file, on E2") << file << "E2" << copyOrMove << true;
    // A drag that offers only a move is refused, because the window takes drags only as copies.
    QTest::newRow("a file, only to move") << file << "frmMain" << int(Qt::MoveAction) << false;
    // Two files or a folder open a list window (file_list_test.cpp).
    QTest::newRow("a file that is gone")
        << QStringList{"file://$DIR/gone"} << "frmMain" << copyOrMove << false;
    QTest::newRow("a web address")
        << QStringList{"https://example.com/a.iso"} << "frmMain" << copyOrMove << false;
    QTest::newRow("a web address, on E1")
        << QStringList{"https://example.com/a.iso"} << "E1" << copyOrMove << false;
    // A host name in the file URL marks a file that is not local, so the drag is refused.
    QTest::newRow("another machine's file")
        << QStringList{"file://server$FILE"} << "frmMain" << copyOrMove << false;
  }
  // A taken drop switches to file mode, puts the file's path in E1 and clears E2 at once. The
  // digest arrives later. A refused drop leaves text mode and both boxes as they were.
  void onlyOneLocalFileIsTakenFromADrag() {
    QFETCH(QStringList, urls);
    QFETCH(QString, target);
    QFETCH(int, actions);
    QFETCH(bool, taken);
    const TempDir dir;
    const QString folder = Native(dir.path());
    const QString file = Native(dir.Write("data.bin", "dropped"));
    dir.Write("other.bin", "other");
    QList<QUrl> dragged;
    for (QString &url : urls) {
      url.replace(QStringLiteral("$FILE"), file).replace(QStringLiteral("$DIR"), folder);
      dragged.append(QUrl(url));
    }
    QMimeData data;
    data.setUrls(dragged);
    data.setText(urls.join(u'\n')); // as file managers and browsers send it too
    Type("E1", QStringLiteral("typed"));
    Type("E2", QStringLiteral("old digest"));
    // "frmMain" selects the window itself. Every other name is looked up among its children.
    QWidget *over = target == u"frmMain" ? window_.get() : Find(target.toLatin1().constData());

    QCOMPARE(Drag(over, data, Qt::DropActions(actions), true), taken);
    if (taken) {
      // As by a click on "File", then "Generate MD5".
      QCOMPARE(Find<TRadioGroup>("rg")->ItemIndex(), kFile);
      QCOMPARE(Find<QLabel>("L1")->text(), QStringLiteral("File:"));
      QCOMPARE(Text("E1"), file);
      // E2 is empty right after the drop and only later shows the digest. So the drop starts the
      // digest rather than finishing it inside the drop handler.
      QCOMPARE(Text("E2"), QString());
      QTRY_COMPARE(Text("E2"), ReferenceHex("dropped"));
    } else {
      QCOMPARE(Find<TRadioGroup>("rg")->ItemIndex(), kText);
      QCOMPARE(Text("E1"), QStringLiteral("typed"));
      QCOMPARE(Text("E2"), QStringLiteral("old digest"));
    }
    QVERIFY(desktop_->boxes.isEmpty());
  }

  // Plain text is refused over the window, so no drop is sent there. On E1 the line edit's own
  // text drop inserts it. The mode stays text and E2 stays empty, because nothing was digested.
  void droppedTextGoesIntoTheInputBox() {
    QMimeData data;
    data.setText(QStringLiteral("dropped text"));
    QVERIFY(!Drag(window_.get(), data, Qt::CopyAction, false));
    QVERIFY(Drag(Find("E1"), data, Qt::CopyAction, true));
    QCOMPARE(Text("E1"), QStringLiteral("dropped text"));
    QCOMPARE(Find<TRadioGroup>("rg")->ItemIndex(), kText);
    QCOMPARE(Text("E2"), QString());
  }

  // The command line's file, or a dropped one, handed over as the program
  // does it.
  void fileFromOutsideIsDigestedAtOnce_data() {
    QTest::addColumn<QString>("path");
    // An empty message means the row expects the digest and no box.
    QTest::addColumn<QString>("message"); // empty: the digest
    QTest::newRow("file") << "$DIR/data.bin"
                          << "";
    // Latin-1 from an old disk, as the command line hands its bytes over.
    QTest::newRow("name that is not UTF-8") << "$DIR/" + FromNativePath("caf\xe9.bin") << "";
    QTest::newRow("missing") << "$DIR/gone"
                             << R"("$DIR/gone" not find.)";
    QTest::newRow("folder") << "$DIR"
                            << R"("$DIR" not find.)";
  }
  // TakeFile switches to file mode, fills E1 and clears E2 synchronously. The digest or the box
  // follows later.
  void fileFromOutsideIsDigestedAtOnce() {
    QFETCH(QString, path);
    QFETCH(QString, message);
    const TempDir dir;
    dir.Write("data.bin", "given");
    dir.Write("caf\xe9.bin", "given");
    path.replace(QStringLiteral("$DIR"), Native(dir.path()));
    message.replace(QStringLiteral("$DIR"), Native(dir.path()));
    Type("E1", QStringLiteral("typed"));
    Type("E2", QStringLiteral("old digest"));

    window_->TakeFile(path);
    QCOMPARE(Find<TRadioGroup>("rg")->ItemIndex(), kFile);
    QCOMPARE(Text("E1"), path);
    QCOMPARE(Text("E2"), QString());
    if (message.isEmpty()) {
      QTRY_COMPARE(Text("E2"), ReferenceHex("given"));
      QVERIFY(desktop_->boxes.isEmpty());
    } else {
      // On failure E2 stays empty rather than showing the text placed there earlier, because
      // TakeFile already cleared it.
      QTRY_COMPARE(desktop_->boxes.size(), 1);
      QCOMPARE(desktop_->boxes[0].text, message);
      QCOMPARE(Text("E2"), QString());
    }
  }

  // "$digest" and "$DIGEST" stand for the digest of "abc" in either case.
  void digestIsComparedWithTheClipboard_data() {
    // Empty or unrelated text gives the plain look. The digest alone in lower case, as an md5sum
    // line or as a BSD tag all match. A different digest is named in the note in upper case.
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<int>("look");
    QTest::addColumn<QString>("note");
    const QString matches = QStringLiteral("Matches the digest on the clipboard.");
    QTest::newRow("empty") << "" << kPlain << "";
    QTest::newRow("other text") << "abc" << kPlain << "";
    QTest::newRow("same, lower case") << "$digest" << kMatch << matches;
    QTest::newRow("same, md5sum line") << "$digest  abc.txt\n" << kMatch << matches;
    QTest::newRow("same, BSD tag") << "MD5 (abc.txt) = $DIGEST" << kMatch << matches;
    QTest::newRow("different")
        << "d41d8cd98f00b204e9800998ecf8427e" << kMismatch
        << "Differs from the digest on the clipboard (D41D8CD98F00B204E9800998ECF8427E).";
  }
  void digestIsComparedWithTheClipboard() {
    QFETCH(QString, clipboard);
    QFETCH(int, look);
    QFETCH(QString, note);
    clipboard.replace(QStringLiteral("$digest"), kAbcDigest.toLower());
    clipboard.replace(QStringLiteral("$DIGEST"), kAbcDigest);
    auto *result = Find<QLineEdit>("E2");
    auto *mark = Find<TMark>("Mark");
    const QColor plainBase = result->palette().color(QPalette::Base);
    // Plain is judged against the Base colour captured before anything was digested, so plain
    // means untinted.
    const auto checkLook = [&] {
      QCOMPARE(Text("E2"), kAbcDigest);
      QCOMPARE(result->toolTip(), note);
      QCOMPARE(AccessibleText(result, QAccessible::Description), note);
      QCOMPARE(mark->isVisible(), look != kPlain);
      const QColor base = result->palette().color(QPalette::Base);
      if (look == kPlain) {
        QCOMPARE(base, plainBase);
      } else {
        QCOMPARE(mark->GetSign(), look == kMatch ? TMark::Sign::Check : TMark::Sign::Cross);
        QVERIFY(look == kMatch ? base.green() > base.red() : base.red() > base.green());
      }
    };

    // Copied before the digest is made...
    QGuiApplication::clipboard()->setText(clipboard);
    Type("E1", QStringLiteral("abc"));
    Press("btnGen");
    checkLook();
    // ...or after it.
    QGuiApplication::clipboard()->clear();
    QTRY_VERIFY(!mark->isVisible());
    QCOMPARE(result->palette().color(QPalette::Base), plainBase);
    QGuiApplication::clipboard()->setText(clipboard);
    QTRY_COMPARE(result->toolTip(), note);
    checkLook();
    // Only ever read.
    QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
  }

  void digestOfAnEarlierInputIsDimmed() {
    // Dimmed means the active and inactive text colours both equal the disabled text colour of the
    // starting palette. E2 stays enabled and reachable with Tab.
    auto *result = Find<QLineEdit>("E2");
    const QPalette plain = result->palette();
    const QString stale =
        QStringLiteral("Digest of an earlier input. Press Generate MD5 for this one.");
    const auto dimmed = [&] {
      return result->palette().color(QPalette::Active, QPalette::Text) ==
                 plain.color(QPalette::Disabled, QPalette::Text) &&
             result->palette().color(QPalette::Inactive, QPalette::Text) ==
                 plain.color(QPalette::Disabled, QPalette::Text);
    };
    QGuiApplication::clipboard()->setText(kAbcDigest);
    Type("E1", QStringLiteral("abc"));
    Press("btnGen");
    QVERIFY(!dimmed());
    QVERIFY(Find("Mark")->isVisible());

    // Typing D turns the input into "abcd". E2 keeps the old digest, dimmed with the stale note,
    // and the mark hides.
    QTest::keyClick(Find("E1"), Qt::Key_D);
    QCOMPARE(Text("E2"), kAbcDigest);
    QVERIFY(dimmed());
    QCOMPARE(result->toolTip(), stale);
    QCOMPARE(AccessibleText(result, QAccessible::Description), stale);
    QVERIFY(!Find("Mark")->isVisible()); // never compared
    // Still there to be selected and copied.
    QVERIFY(result->isEnabled());
    QVERIFY(result->focusPolicy() & Qt::TabFocus);

    // Backspace restores "abc", the input E2's digest came from, so the dimming and the mark
    // return to normal without regenerating.
    QTest::keyClick(Find("E1"), Qt::Key_Backspace); // its input again
    QVERIFY(!dimmed());
    QVERIFY(Find("Mark")->isVisible());

    // Generating for "abcd" gives a digest that differs from the clipboard's. The note names the
    // clipboard's digest, kAbcDigest.
    QTest::keyClick(Find("E1"), Qt::Key_D);
    Press("btnGen");
    QVERIFY(!dimmed());
    QCOMPARE(result->toolTip(),
             QStringLiteral("Differs from the digest on the clipboard (%1).").arg(kAbcDigest));

    // Typing E turns the input into "abcde", which dims E2. A mode switch then clears the boxes,
    // and E2's palette equals its starting palette exactly, with an empty tooltip.
    QTest::keyClick(Find("E1"), Qt::Key_E);
    QVERIFY(dimmed());
    SelectMode(kFile);
    QVERIFY(!dimmed());
    QCOMPARE(result->toolTip(), QString());
    QCOMPARE(result->palette(), plain);
  }

  // The clipboard rule, in the flows a user meets it. Each case: the file
  // digested first, if any; what is on the clipboard then ("$copy": E2's
  // digest, taken with a click and Ctrl+C; "$one", "$two": the digests of
  // "one" and "two", as a page publishes them); whether that first file
  // changes meanwhile; the file digested then; and the look.
  void clipboardRuleInEverydayFlows_data() {
    // The rows cover these flows. A page's digest on the clipboard matches or differs. An MD5SUMS
    // text counts only for lines that name the digested file. A digest copied from the window
    // itself stays plain, unless another file has the same contents or the first file changed.
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<bool>("changes");
    QTest::addColumn<QString>("second");
    QTest::addColumn<int>("look");
    QTest::addColumn<QString>("note");
    const QString matches = QStringLiteral("Matches the digest on the clipboard.");
    const QString differs = QStringLiteral("Differs from the digest on the clipboard (%1).");
    const QString one = ReferenceHex("one");
    QTest::newRow("published, then the download")
        << ""
        << "$one" << false << "one.iso" << kMatch << matches;
    QTest::newRow("published, then a corrupt download")
        << ""
        << "$one" << false << "two.iso" << kMismatch << differs.arg(one);
    QTest::newRow("published MD5SUMS, then one of its files")
        << ""
        << "$one  one.iso\n$two  two.iso\n"
        << false << "two.iso" << kMatch << matches;
    QTest::newRow("published MD5SUMS naming other files") << ""
                                                          << "$one  a.iso\n$two  b.iso\n"
                                                          << false << "two.iso" << kPlain << "";
    // Here the published digest was on the clipboard before the window showed one.iso's digest, so
    // it still counts as a claim, and two.iso mismatches.
    QTest::newRow("published, the window showed it before")
        << "one.iso"
        << "$one" << false << "two.iso" << kMismatch << differs.arg(one);
    QTest::newRow("copied from the window, then another file")
        << "one.iso"
        << "$copy" << false << "two.iso" << kPlain << "";
    QTest::newRow("copied from the window, then a file like it")
        << "one.iso"
        << "$copy" << false << "same.iso" << kMatch << matches;
    QTest::newRow("copied from the window, then the file changed")
        << "one.iso"
        << "$copy" << true << "one.iso" << kMismatch << differs.arg(one);
  }
  void clipboardRuleInEverydayFlows() {
    QFETCH(QString, first);
    QFETCH(QString, clipboard);
    QFETCH(bool, changes);
    QFETCH(QString, second);
    QFETCH(int, look);
    QFETCH(QString, note);
    const TempDir dir;
    const auto path = [&](const QString &name) { return Native(dir.path() / name.toStdString()); };
    dir.Write("one.iso", "one");
    dir.Write("two.iso", "two");
    dir.Write("same.iso", "one");
    clipboard.replace(QStringLiteral("$one"), ReferenceHex("one").toLower())
        .replace(QStringLiteral("$two"), ReferenceHex("two").toLower());
    QGuiApplication::clipboard()->clear();
    SelectMode(kFile);

    // For rows with a first file and a published clipboard, the clipboard is set before the first
    // digest, so the window cannot take it for its own copy.
    if (!first.isEmpty() && clipboard != u"$copy") {
      QGuiApplication::clipboard()->setText(clipboard); // before the window shows it
    }
    if (!first.isEmpty()) {
      Digest(path(first));
      QCOMPARE(Text("E2"), ReferenceHex("one"));
    }
    if (clipboard == u"$copy") {
      // The click selects the whole digest (see focusingTheResultSelectsIt), so Ctrl+C copies it
      // in full.
      QTest::mouseClick(Find("E2"), Qt::LeftButton);
      QTest::keySequence(Find("E2"), QKeySequence::Copy);
      QCOMPARE(QGuiApplication::clipboard()->text(), ReferenceHex("one"));
    } else if (first.isEmpty()) {
      QGuiApplication::clipboard()->setText(clipboard);
    }
    if (changes) {
      // Rewriting the first file after its digest was copied means digesting it again gives a
      // different digest. The window's own copy then yields a mismatch, naming one.iso's old
      // digest.
      dir.Write(first.toStdString(), "changed");
    }
    Digest(path(second));
    // No row may raise a box; only the look and the note differ.
    QVERIFY(desktop_->boxes.isEmpty());
    CheckLook(look, note);
  }

  // The window's own copy of the digest it shows, made by any of its copy
  // actions, is no claim about the file: beside a list that disagrees the
  // file stays red, and alone it gets no mark. Another file with the same
  // contents still matches the copy.
  void ownCopyIsNoClaimAboutItsFile_data() {
    QTest::addColumn<QString>("copy"); // an entry of the result menu, or "Ctrl+C"
    QTest::addColumn<bool>("list");    // an MD5SUMS beside the file that disagrees
    // Four copy routes, each with and without a disagreeing list, make eight rows.
    for (const char *copy : {"Copy", "CopyLowercase", "CopyMd5sumLine", "Ctrl+C"}) {
      QTest::addRow("%s, a list that disagrees", copy) << QString::fromLatin1(copy) << true;
      QTest::addRow("%s, no list", copy) << QString::fromLatin1(copy) << false;
    }
  }
  void ownCopyIsNoClaimAboutItsFile() {
    QFETCH(QString, copy);
    QFETCH(bool, list);
    const TempDir dir;
    const QString one = Native(dir.Write("one.iso", "one"));
    const QString same = Native(dir.Write("same.iso", "one"));
    // The list gives two.iso's contents' digest for one.iso, so the list disagrees with one.iso's
    // real digest.
    if (list) {
      dir.Write("MD5SUMS", (ReferenceHex("two").toLower() + "  one.iso\n").toStdString());
    }
    QGuiApplication::clipboard()->clear();
    // Counts besideFileLooked, so the test waits until the list beside the file has been checked
    // before judging the look.
    QSignalSpy looked(window_.get(), &TfrmMain::besideFileLooked);
    SelectMode(kFile);
    Digest(one);
    QTRY_COMPARE(looked.count(), 1);
    const int look = list ? kMismatch : kPlain;
    const QString note =
        list ? QStringLiteral("Differs from the digest in MD5SUMS beside the file (%1).")
                   .arg(ReferenceHex("two"))
             : QString();
    CheckLook(look, note);

    auto *result = Find<QLineEdit>("E2");
    if (copy == u"Ctrl+C") {
      QTest::mouseClick(result, Qt::LeftButton);
      QTest::keySequence(result, QKeySequence::Copy);
    } else {
      // Right-clicks at x = 40, half-way down the box, inside the text. The menu is then found by
      // its object name among the window's children.
      const QPoint at(40, result->height() / 2);
      QContextMenuEvent click(QContextMenuEvent::Mouse, at, result->mapToGlobal(at));
      QApplication::sendEvent(result, &click);
      auto *menu = Find<QMenu>("ResultMenu");
      QTRY_VERIFY(menu->isVisible());
      menu->findChild<QAction *>(copy)->trigger();
      menu->close();
    }
    // The check is case-insensitive because the routes copy the digest in upper case, in lower
    // case, or inside an md5sum line.
    QVERIFY2(
        QGuiApplication::clipboard()->text().contains(ReferenceHex("one"), Qt::CaseInsensitive),
        qPrintable(QGuiApplication::clipboard()->text()));
    // After the copy the look is unchanged: the window's own copy neither overrides the list's
    // verdict nor adds a mark.
    CheckLook(look, note);

    // same.iso has the same contents as one.iso, so its digest equals the copy and matches. No
    // list line names same.iso, so the note mentions only the clipboard.
    Digest(same);
    QTRY_COMPARE(looked.count(), 2);
    CheckLook(kMatch, QStringLiteral("Matches the digest on the clipboard."));
  }

  // A checksum list beside the digested file "one.iso". Each case: the
  // contents of MD5SUMS ("$one", "$two": the digests of "one" and "two";
  // "<fifo>": a FIFO of that name), the clipboard, and the look. The
  // clipboard's verdict wins; the note says what the list said too.
  void listBesideTheFileIsCompared_data() {
    // The list rows show several rules. Entry order does not matter. A "*" before the name is
    // accepted. Lines naming another file or a subfolder path are ignored. A FIFO named MD5SUMS
    // gives the plain look. In the note the clipboard's verdict comes first, followed by the
    // list's after a space.
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<int>("look");
    QTest::addColumn<QString>("note");
    const QString two = ReferenceHex("two");
    const QString listMatches = QStringLiteral("Matches the digest in MD5SUMS beside the file.");
    const QString listDiffers =
        QStringLiteral("Differs from the digest in MD5SUMS beside the file (%1).").arg(two);
    QTest::newRow("agrees") << "$two  two.iso\n$one  one.iso\n"
                            << "" << kMatch << listMatches;
    QTest::newRow("differs") << "$two *one.iso\n"
                             << "" << kMismatch << listDiffers;
    QTest::newRow("names other files only") << "$one  two.iso\n$one  x/one.iso\n"
                                            << "" << kPlain << "";
    QTest::newRow("a FIFO named MD5SUMS") << "<fifo>"
                                          << "" << kPlain << "";
    QTest::newRow("differs, the clipboard agrees")
        << "$two  one.iso"
        << "$one" << kMatch << "Matches the digest on the clipboard. " + listDiffers;
    QTest::newRow("agrees, the clipboard differs")
        << "$one  one.iso"
        << "$two" << kMismatch
        << QStringLiteral("Differs from the digest on the clipboard (%1). ").arg(two) + listMatches;
  }
  void listBesideTheFileIsCompared() {
    QFETCH(QString, list);
    QFETCH(QString, clipboard);
    QFETCH(int, look);
    QFETCH(QString, note);
    const TempDir dir;
    const QString file = Native(dir.Write("one.iso", "one"));
    // A FIFO with no writer. The row passes only if the digest completes with the plain look.
    if (list == u"<fifo>") {
      QCOMPARE(::mkfifo((dir.path() / "MD5SUMS").c_str(), 0600), 0);
    } else {
      list.replace(QStringLiteral("$one"), ReferenceHex("one").toLower())
          .replace(QStringLiteral("$two"), ReferenceHex("two").toLower());
      dir.Write("MD5SUMS", list.toStdString());
    }
    // The clipboard holds upper-case digests while the list holds lower case, so both comparisons
    // must ignore case.
    clipboard.replace(QStringLiteral("$one"), ReferenceHex("one"))
        .replace(QStringLiteral("$two"), ReferenceHex("two"));
    QGuiApplication::clipboard()->setText(clipboard);
    QSignalSpy looked(window_.get(), &TfrmMain::besideFileLooked);
    SelectMode(kFile);
    Digest(file);
    QCOMPARE(Text("E2"), ReferenceHex("one"));
    QTRY_COMPARE(looked.count(), 1);
    CheckLook(look, note);

    // Only beside the file's own digest.
    QTest::keyClick(Find("E1"), Qt::Key_X);
    QVERIFY(!Find("Mark")->isVisible());
    // In text mode, the digest of the text "one.iso" is compared with the clipboard only, never
    // with a list. For example, with one.iso's contents' digest on the clipboard, the note names
    // that digest as different.
    SelectMode(kText);
    Digest(QStringLiteral("one.iso"));
    CheckLook(
        clipboard.isEmpty() ? kPlain : kMismatch,
        clipboard.isEmpty()
            ? QString()
            : QStringLiteral("Differs from the digest on the clipboard (%1).").arg(clipboard));
  }

  // Focused by a click or by Tab, the result box selects its digest, so that
  // Ctrl+C right after copies it.
  void focusingTheResultSelectsIt_data() {
    QTest::addColumn<bool>("byClick");
    QTest::newRow("click") << true;
    QTest::newRow("Tab") << false;
  }
  // After a digest, focus starts on E1. Reaching E2 by a click or by Tab must select the whole
  // digest, so Ctrl+C copies it. A second click clears the selection, and E2 stays read-only.
  void focusingTheResultSelectsIt() {
    QFETCH(bool, byClick);
    auto *result = Find<QLineEdit>("E2");
    Digest(QStringLiteral("abc"));
    QGuiApplication::clipboard()->clear();
    Find("E1")->setFocus();
    if (byClick) {
      QTest::mouseClick(result, Qt::LeftButton, {}, QPoint(40, result->height() / 2));
    } else {
      QTest::keyClick(Find("E1"), Qt::Key_Tab);
    }
    QTRY_COMPARE(FocusName(), QStringLiteral("E2"));
    QCOMPARE(result->selectedText(), kAbcDigest);
    QTest::keySequence(result, QKeySequence::Copy);
    QCOMPARE(QGuiApplication::clipboard()->text(), kAbcDigest);
    // Once focused, a click is a click: it places the cursor.
    QTest::mouseClick(result, Qt::LeftButton, {}, QPoint(40, result->height() / 2));
    QVERIFY(!result->hasSelectedText());
    QVERIFY(result->isReadOnly());
    QCOMPARE(Text("E2"), kAbcDigest);
  }

  // E2's context menu, opened as a right click opens it. Each case: the mode,
  // the text or the file's name (empty: nothing digested), and what each
  // entry copies: "" when it is greyed out, "-" when it is not there.
  void resultMenuCopies_data() {
    // An entry's copy of "-" means the entry is hidden and "" means it is greyed out. The md5sum
    // line exists only in file mode. A backslash in the name doubles it and puts a backslash
    // before the line; for example, "back\slash.iso" gives "\" + digest + "  back\\slash.iso".
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("copy");
    QTest::addColumn<QString>("lower");
    QTest::addColumn<QString>("line");
    const QString upper = kAbcDigest;
    const QString lower = kAbcDigest.toLower();
    QTest::newRow("text") << kText << "abc" << upper << lower << "-";
    QTest::newRow("file") << kFile << "my file.iso" << upper << lower << lower + "  my file.iso";
    QTest::newRow("file, escaped name")
        << kFile << "back\\slash.iso" << upper << lower << "\\" + lower + "  back\\\\slash.iso";
    QTest::newRow("text, nothing digested") << kText << ""
                                            << ""
                                            << ""
                                            << "-";
    QTest::newRow("file, nothing digested") << kFile << ""
                                            << ""
                                            << ""
                                            << "";
  }
  void resultMenuCopies() {
    QFETCH(int, mode);
    QFETCH(QString, input);
    QFETCH(QString, copy);
    QFETCH(QString, lower);
    QFETCH(QString, line);
    const TempDir dir;
    if (mode == kFile) {
      SelectMode(kFile);
      if (!input.isEmpty()) {
        // The file holds "abc", so both modes expect kAbcDigest in E2.
        Digest(Native(dir.Write(input.toStdString(), "abc")));
      }
    } else if (!input.isEmpty()) {
      Digest(input);
    }
    auto *result = Find<QLineEdit>("E2");
    QCOMPARE(result->text(), input.isEmpty() ? QString() : kAbcDigest);
    const QPoint at(40, result->height() / 2);
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, result->mapToGlobal(at));
    QApplication::sendEvent(result, &click);
    auto *menu = Find<QMenu>("ResultMenu");
    QTRY_VERIFY(menu->isVisible());

    const QList<std::pair<const char *, QString>> entries{
        {"Copy", copy}, {"CopyLowercase", lower}, {"CopyMd5sumLine", line}};
    // Each visible entry is checked to be enabled exactly when something was digested. Each
    // enabled entry is triggered on an empty clipboard, and the clipboard must then hold exactly
    // the expected text.
    for (const auto &[name, copied] : entries) {
      auto *action = menu->findChild<QAction *>(QString::fromLatin1(name));
      QVERIFY2(action != nullptr, name);
      QCOMPARE(action->isVisible(), copied != u"-");
      if (copied == u"-") {
        continue;
      }
      QVERIFY2(action->isEnabled() == !copied.isEmpty(), name);
      if (!copied.isEmpty()) {
        QGuiApplication::clipboard()->clear();
        action->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), copied);
      }
    }
    menu->close();
    QVERIFY(result->isReadOnly());
  }

  // Each case: what is typed, the files made ("$DIR" is the current folder
  // and the home folder as well), and the path then digested, if any.
  void pastedPathsAreReadAsMeant_data() {
    // In these rows quotes and a trailing newline are removed, a file URI is decoded, and "~"
    // expands through HOME. "x " is taken as typed even though "x" also exists. When both "'q'"
    // and "q" exist, or no reading exists, the message appears.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("digested"); // empty: the message
    const QStringList one{"my file.bin"};
    QTest::newRow("quotes and a newline") << "'$DIR/my file.bin'\n" << one << "$DIR/my file.bin";
    QTest::newRow("file URI") << "file://$DIR/my%20file.bin" << one << "$DIR/my file.bin";
    QTest::newRow("home") << "~/my file.bin" << one << "$DIR/my file.bin";
    QTest::newRow("taken as typed") << "$DIR/x " << QStringList{"x ", "x"} << "$DIR/x ";
    QTest::newRow("two readings") << "'q'\n" << QStringList{"'q'", "q"} << "";
    QTest::newRow("no reading") << "'$DIR/gone'\n" << one << "";
  }
  void pastedPathsAreReadAsMeant() {
    QFETCH(QString, typed);
    QFETCH(QStringList, files);
    QFETCH(QString, digested);
    const TempDir dir;
    const QString folder = Native(dir.path());
    for (const QString &name : files) {
      dir.Write(name.toStdString(), name.toStdString());
    }
    typed.replace(QStringLiteral("$DIR"), folder);
    digested.replace(QStringLiteral("$DIR"), folder);
    // HOME and the current folder point at the temporary folder only while Press runs. They are
    // restored before any assertion, so a failing QCOMPARE, which returns at once, cannot leave
    // them changed.
    const QString home = qEnvironmentVariable("HOME");
    const QString current = QDir::currentPath();
    qputenv("HOME", QFile::encodeName(folder));
    QDir::setCurrent(folder);

    SelectMode(kFile);
    Type("E1", typed);
    Type("E2", QStringLiteral("old digest"));
    Press("btnGen");

    qputenv("HOME", QFile::encodeName(home));
    QDir::setCurrent(current);
    if (digested.isEmpty()) {
      QCOMPARE(desktop_->boxes.size(), 1);
      QCOMPARE(desktop_->boxes[0].text, u'"' + typed + QStringLiteral("\" not find."));
      QCOMPARE(Text("E1"), typed);
      QCOMPARE(Text("E2"), QStringLiteral("old digest"));
    } else {
      QVERIFY(desktop_->boxes.isEmpty());
      QCOMPARE(Text("E1"), digested);
      // Each file holds its own name, so the expected digest is the digest of the digested path's
      // file name; for example, "x " digests the two bytes "x ".
      QCOMPARE(Text("E2"), ReferenceHex(ExtractFileName(digested).toUtf8()));
    }
  }

  void everyControlHasAnAccessibleName_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("inputName");
    QTest::newRow("text") << kText << "String:";
    QTest::newRow("file") << kFile << "File:";
  }
  // E1's accessible name follows its caption in each mode. Every visible widget that Tab can reach
  // must have a non-empty name. A failure prints its object name and class.
  void everyControlHasAnAccessibleName() {
    QFETCH(int, mode);
    QFETCH(QString, inputName);
    if (mode != kText) {
      SelectMode(mode);
    }
    QCOMPARE(AccessibleText(Find("E1"), QAccessible::Name), inputName);
    QCOMPARE(AccessibleText(Find("E2"), QAccessible::Name), QStringLiteral("MD5 digest"));
    QCOMPARE(AccessibleText(Find("btnFile"), QAccessible::Name), QStringLiteral("Choose a file"));
    QCOMPARE(AccessibleText(Find("Label4"), QAccessible::Name), Find<QLabel>("Label4")->text());
    QCOMPARE(AccessibleText(window_.get(), QAccessible::Name), window_->windowTitle());
    for (QWidget *control : window_->findChildren<QWidget *>()) {
      if (control->isVisible() && (control->focusPolicy() & Qt::TabFocus) != 0) {
        QVERIFY2(!AccessibleText(control, QAccessible::Name).isEmpty(),
                 qPrintable(control->objectName() + u' ' + control->metaObject()->className()));
      }
    }
  }

  // What AT-SPI shows: a frame for the window (a plain widget is a "filler"),
  // a focusable link for the home page.
  void accessibleRoles_data() {
    // The role is stored as an int and compared with the accessible role cast to int.
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("role");
    QTest::addColumn<bool>("focusable");
    QTest::newRow("window") << "frmMain" << int(QAccessible::Window) << false;
    QTest::newRow("home page") << "Label4" << int(QAccessible::Link) << true;
    QTest::newRow("its caption") << "Label3" << int(QAccessible::StaticText) << false;
    QTest::newRow("result") << "E2" << int(QAccessible::EditableText) << true;
  }
  void accessibleRoles() {
    QFETCH(QString, control);
    QFETCH(int, role);
    QFETCH(bool, focusable);
    // "frmMain" selects the window itself. Every other name is looked up among its children.
    QWidget *widget = control == u"frmMain" ? window_.get() : Find(control.toLatin1().constData());
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(accessible != nullptr);
    QCOMPARE(int(accessible->role()), role);
    QCOMPARE(bool(accessible->state().focusable), focusable);
  }

  // The window is painted in the button colour; the link must still be blue.
  void linkIsDrawnInBlue() {
    // Counts pixels in the link's area of the grabbed window. Strongly blue pixels have blue above
    // 160 with red and green below 90. Dark grey pixels have a value below 128 and saturation
    // below 40. At least 20 must be blue and none dark grey.
    const QImage link = window_->grab(Find("Label4")->geometry()).toImage();
    int blue = 0;
    int grey = 0;
    for (int y = 0; y < link.height(); ++y) {
      for (int x = 0; x < link.width(); ++x) {
        const QColor pixel = link.pixelColor(x, y);
        blue += pixel.blue() > 160 && pixel.red() < 90 && pixel.green() < 90 ? 1 : 0;
        grey += pixel.value() < 128 && pixel.saturation() < 40 ? 1 : 0;
      }
    }
    QVERIFY2(blue >= 20, qPrintable(QString::number(blue)));
    QCOMPARE(grey, 0);
  }
};

// QTEST_MAIN creates the application and runs each private slot as a test. The moc include
// supplies the Q_OBJECT code for a class defined in a .cpp file.
QTEST_MAIN(MainWindowTest)
#include "frm_main_test.moc"
