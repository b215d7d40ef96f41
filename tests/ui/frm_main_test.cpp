// The main window, driven as a user drives it: clicks and keys on a fresh
// window per test, with a fake desktop in place of dialogs and boxes.
#include "application.h"
#include "fake_desktop.h"
#include "frm_Main.h"
#include "test_support.h"
#include "uMd5.h"

#include <QFile>
#include <QFontInfo>
#include <QRadioButton>
#include <QScreen>
#include <QStyleOption>
#include <QtTest>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using morvane::test::RandomBytes;
using morvane::test::ReferenceMd5;
using morvane::test::TempDir;

namespace {

constexpr int kText = 0;
constexpr int kFile = 1;

// Files a test makes before it types their path.
constexpr int kNothing = 0;
constexpr int kFifo = 1;
constexpr int kUnreadable = 2;
// The caption message boxes get, derived from this program's name.
const QString kTitle = QStringLiteral("ui_form_test");

QString ReferenceHex(const QByteArray &bytes) {
  return QString::fromStdString(Md5DigestToHex(ReferenceMd5(bytes.constData(), bytes.size())));
}

QString Native(const std::filesystem::path &path) {
  return QFile::decodeName(QByteArray::fromStdString(path.string()));
}

// The focused control's name; an item of the radio group counts as the group.
QString FocusName() {
  QWidget *focus = QApplication::focusWidget();
  if (focus == nullptr) {
    return QStringLiteral("(none)");
  }
  return qobject_cast<QRadioButton *>(focus) != nullptr ? focus->parentWidget()->objectName()
                                                        : focus->objectName();
}

} // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

private:
  std::unique_ptr<FakeDesktop> desktop_;
  std::unique_ptr<TfrmMain> window_;

  template <class T = QWidget> T *Find(const char *name) const {
    return window_->findChild<T *>(QString::fromLatin1(name));
  }
  QRadioButton *Item(int index) const {
    return Find<TRadioGroup>("rg")->findChildren<QRadioButton *>().at(index);
  }
  // Clicks the item where a user would: on its indicator or caption.
  void SelectMode(int mode) {
    QRadioButton *item = Item(mode);
    QStyleOptionButton option;
    option.initFrom(item);
    const QRect target =
        item->style()->subElementRect(QStyle::SE_RadioButtonClickRect, &option, item);
    QTest::mouseClick(item, Qt::LeftButton, {}, target.center());
  }
  void Type(const char *box, const QString &text) { Find<QLineEdit>(box)->setText(text); }
  QString Text(const char *box) const { return Find<QLineEdit>(box)->text(); }
  void Press(const char *button) { QTest::mouseClick(Find(button), Qt::LeftButton); }

private slots:
  void initTestCase() { InitializeApplication(); }

  void init() {
    desktop_ = std::make_unique<FakeDesktop>();
    window_ = std::make_unique<TfrmMain>(*desktop_);
    window_->show();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
  }

  void cleanup() {
    window_.reset();
    desktop_.reset();
  }

  void startsCentredInTextModeWithFocusInInput() {
    QCOMPARE(window_->size(), QSize(348, 230));
    QCOMPARE(window_->minimumSize(), window_->maximumSize());
    const Qt::WindowFlags flags = window_->windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QCOMPARE(window_->windowTitle(), QStringLiteral("Morvane MD5 ActiveX/DLL"));
    QVERIFY(!QApplication::windowIcon().pixmap(32).isNull());
    const QRect screen = window_->screen()->geometry();
    QVERIFY(qAbs(window_->frameGeometry().center().x() - screen.center().x()) <= 1);
    QVERIFY(qAbs(window_->frameGeometry().center().y() - screen.center().y()) <= 1);

    QCOMPARE(Find<TRadioGroup>("rg")->ItemIndex(), kText);
    QCOMPARE(Find<QLabel>("L1")->text(), QStringLiteral("String:"));
    QVERIFY(Find("btnFile")->isHidden());
    QCOMPARE(Find("E1")->width(), Find("E2")->width());
    QCOMPARE(Text("E1"), QString());
    QCOMPARE(Text("E2"), QString());
    QVERIFY(Find<QLineEdit>("E2")->isReadOnly());
    QTRY_COMPARE(FocusName(), QStringLiteral("E1"));
  }

  void tabVisitsControlsInOrder_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("order");
    QTest::newRow("text") << kText << QStringList{"E2", "btnGen", "Button3", "rg", "E1"};
    QTest::newRow("file") << kFile << QStringList{"btnFile", "E2", "btnGen", "Button3", "rg", "E1"};
  }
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
    const int to = 1 - from;
    QSignalSpy changes(Find<TRadioGroup>("rg"), &TRadioGroup::selectionChanged);

    if (byKeyboard) {
      Item(from)->setFocus();
      QTest::keyClick(Item(from), to > from ? Qt::Key_Right : Qt::Key_Left);
    } else {
      SelectMode(to);
    }

    QCOMPARE(changes.count(), 1);
    QCOMPARE(Find<TRadioGroup>("rg")->ItemIndex(), to);
    QCOMPARE(Find<QLabel>("L1")->text(), caption);
    QCOMPARE(Find("btnFile")->isVisible(), to == kFile);
    QCOMPARE(Find("E1")->width(), inputWidth);
    QCOMPARE(Text("E1"), QString());
    QCOMPARE(Text("E2"), QString());
    QTRY_COMPARE(FocusName(), focus);
  }

  void reselectingTheModeChangesNothing() {
    Type("E1", QStringLiteral("typed"));
    Type("E2", QStringLiteral("old digest"));
    QSignalSpy changes(Find<TRadioGroup>("rg"), &TRadioGroup::selectionChanged);
    SelectMode(kText);
    QCOMPARE(changes.count(), 0);
    QCOMPARE(Text("E1"), QStringLiteral("typed"));
    QCOMPARE(Text("E2"), QStringLiteral("old digest"));
  }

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
    QVERIFY(QGuiApplication::overrideCursor() == nullptr);
  }

  // Each case: the path typed ("$DIR" is a fresh folder), the box it brings
  // up, and the file to make there first.
  void fileModeReportsUnusablePaths_data() {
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
    path.replace(QStringLiteral("$DIR"), folder);
    message.replace(QStringLiteral("$DIR"), folder);
    const QByteArray name = QFile::encodeName(path);
    if (make == kFifo) {
      QCOMPARE(::mkfifo(name.constData(), 0600), 0);
    } else if (make == kUnreadable) {
      if (::geteuid() == 0) {
        QSKIP("root reads every file");
      }
      QVERIFY(QFile(path).open(QIODevice::WriteOnly));
      QCOMPARE(::chmod(name.constData(), 0), 0);
    }

    SelectMode(kFile);
    Type("E1", path);
    Type("E2", QStringLiteral("old digest"));
    Press("btnGen");

    QCOMPARE(desktop_->boxes.size(), 1);
    QCOMPARE(desktop_->boxes[0].text, message);
    QCOMPARE(desktop_->boxes[0].caption, kTitle);
    QCOMPARE(desktop_->boxes[0].error, error);
    QCOMPARE(Text("E2"), QStringLiteral("old digest"));
    QVERIFY(QGuiApplication::overrideCursor() == nullptr);
  }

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
    if (confirm) {
      desktop_->choice = QStringLiteral("/srv/chosen file");
    }
    Press("btnFile");

    QCOMPARE(desktop_->requests.size(), 1);
    QCOMPARE(desktop_->requests[0].initialDir, folder);
    QCOMPARE(desktop_->requests[0].fileName, name);
    QCOMPARE(desktop_->requests[0].filter, QStringLiteral("All File (*)"));
    QCOMPARE(Text("E1"), confirm ? QStringLiteral("/srv/chosen file") : typed);
    QCOMPARE(Text("E2"), QStringLiteral("old digest"));
    QTRY_COMPARE(FocusName(), QStringLiteral("btnGen"));
  }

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

  void linkHandsAddressToDesktop() {
    QCOMPARE(Find("Label4")->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(Find("Label4"), Qt::LeftButton);
    QCOMPARE(desktop_->urls, QList<QUrl>{QUrl(Find<QLabel>("Label4")->text())});
    QCOMPARE(desktop_->urls[0].scheme(), QStringLiteral("http"));
  }

  void exitClosesTheWindow() {
    Press("Button3");
    QVERIFY(!window_->isVisible());
  }

  // Every caption, and the widest digest, fits its control in the font the
  // window really uses.
  void noCaptionIsClipped() {
    if (QFile::exists(QStringLiteral("/usr/share/wine/fonts/tahoma.ttf"))) {
      QCOMPARE(QFontInfo(window_->font()).family(), QStringLiteral("Tahoma"));
    }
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
    QVERIFY(fits(Find("L1"), QStringLiteral("File:"), Find("L1")->width()));
    for (QPushButton *button : window_->findChildren<QPushButton *>()) {
      QStyleOptionButton option;
      option.initFrom(button);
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
};

QTEST_MAIN(MainWindowTest)
#include "frm_main_test.moc"
