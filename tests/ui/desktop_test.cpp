// The real dialogs and boxes behind the seam, answered from a timer while
// they run modally.
#include "desktop.h"
#include "progress_dialog.h"
#include "test_support.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

#include <cstdint>
#include <functional>

using morvane::test::TempDir;

namespace {

// One mebibyte, the unit the progress tests count in.
constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// How a user cancels the progress dialog.
constexpr int kCancelButton = 0;
// Values of the "how" column; progressDialogShowsProgressAndCancels switches on them.
constexpr int kEsc = 1;
constexpr int kCloseBox = 2;

// Runs `answer` on the modal window `show` brings up, once it is up.
template <class Modal>
void WhileModal(const std::function<void(Modal *)> &answer, const std::function<void()> &show) {
  // show() blocks in the modal window's own event loop, so the answer can only come from a timer
  // firing inside that loop.
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, [answer] {
    // The timer may fire before the modal window is active, so it waits until the active modal
    // widget has the expected type.
    QTRY_VERIFY(qobject_cast<Modal *>(QApplication::activeModalWidget()) != nullptr);
    answer(qobject_cast<Modal *>(QApplication::activeModalWidget()));
  });
  // Started before show(), which returns only once the modal window closes; a zero interval fires
  // at the first turn of that loop.
  timer.start(0);
  show();
}

} // namespace

class DesktopTest : public QObject {
  Q_OBJECT

private slots:
  void boxesCloseOnEnterAndEsc_data() {
    QTest::addColumn<bool>("error");
    QTest::addColumn<int>("key");
    QTest::newRow("message, Enter") << false << int(Qt::Key_Return);
    QTest::newRow("message, Esc") << false << int(Qt::Key_Escape);
    QTest::newRow("error, Enter") << true << int(Qt::Key_Return);
    QTest::newRow("error, Esc") << true << int(Qt::Key_Escape);
  }
  void boxesCloseOnEnterAndEsc() {
    QFETCH(bool, error);
    QFETCH(int, key);
    QtDesktop desktop;
    // Holds markup and quotes so the test can see that the box shows it as typed.
    const QString text = QStringLiteral(R"("<b>/tmp/x</b>" not find.)");
    QString caption;
    QString shown;
    // Each value starts at one the box must not report, so a check fails if the answer never ran.
    QMessageBox::Icon icon = QMessageBox::Question;
    Qt::TextFormat format = Qt::AutoText;
    int buttons = 0;
    WhileModal<QMessageBox>(
        [&](QMessageBox *box) {
          caption = box->windowTitle();
          icon = box->icon();
          buttons = static_cast<int>(box->buttons().size());
          // The box's text is read from its internal label, found by Qt's own object name for it.
          shown = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))->text();
          format = box->textFormat();
          QTest::keyClick(box, static_cast<Qt::Key>(key));
        },
        [&] {
          if (error) {
            desktop.ShowError(nullptr, QStringLiteral("Title"), text);
          } else {
            desktop.ShowMessage(nullptr, QStringLiteral("Title"), text);
          }
        });
    QCOMPARE(caption, QStringLiteral("Title"));
    QCOMPARE(icon, error ? QMessageBox::Critical : QMessageBox::NoIcon);
    // Both boxes carry exactly one button, which Enter and Esc both close.
    QCOMPARE(buttons, 1);
    // Plain text: the markup in a path stays visible as typed.
    QCOMPARE(format, Qt::PlainText);
    QCOMPARE(shown, text);
  }

  void fileDialogStartsWhereToldAndReturnsAnyName() {
    const TempDir dir;
    // A trailing slash makes the folder comparable with the dialog's directory, to which one is
    // added too.
    const QString folder = QString::fromStdString(dir.path().string()) + u'/';
    QtDesktop desktop;
    QString openedIn;
    QStringList filters;
    const auto chosen = [&](const QString &typed) {
      std::optional<QString> result;
      WhileModal<QFileDialog>(
          [&](QFileDialog *dialog) {
            openedIn = dialog->directory().absolutePath() + u'/';
            filters = dialog->nameFilters();
            dialog->selectFile(typed);
            QTest::keyClick(dialog, Qt::Key_Return);
          },
          [&] {
            // Asks with one filter, a start folder and a start name; the dialog's choice is
            // returned.
            result = desktop.OpenFile(
                nullptr, {QStringLiteral("All File (*)"), folder, QStringLiteral("start.txt")});
          });
      return result;
    };

    // A name that does not exist yet is returned joined to the folder, so the dialog accepts any
    // name.
    QCOMPARE(chosen(QStringLiteral("not-there-yet.bin")),
             std::optional(folder + "not-there-yet.bin"));
    QCOMPARE(openedIn, folder);
    QCOMPARE(filters, QStringList{QStringLiteral("All File (*)")});
  }

  void fileDialogCancelReturnsNothing() {
    QtDesktop desktop;
    // Preset to a value the dialog cannot give, so a returned nullopt is seen.
    std::optional<QString> result = QStringLiteral("untouched");
    WhileModal<QFileDialog>(
        [](QFileDialog *dialog) { dialog->reject(); },
        [&] {
          // No folder and no start name are given.
          result = desktop.OpenFile(nullptr, {QStringLiteral("All File (*)"), {}, {}});
        });
    QCOMPARE(result, std::nullopt);
  }

  // The question box: the button pressed, the first by Enter; Esc answers
  // nothing. Its text is never markup.
  void questionTellsTheButtonPressed_data() {
    QTest::addColumn<int>("press"); // a button's index, or -1 for Esc
    QTest::addColumn<std::optional<int>>("answer");
    // -2 stands for Enter, which answers the first button, index 0.
    QTest::newRow("Enter") << -2 << std::optional(0);
    QTest::newRow("the second") << 1 << std::optional(1);
    QTest::newRow("Esc") << -1 << std::optional<int>();
  }
  void questionTellsTheButtonPressed() {
    QFETCH(int, press);
    QFETCH(std::optional<int>, answer);
    QtDesktop desktop;
    // Preset to an index no answer can have.
    std::optional<int> result = 7;
    Qt::TextFormat format = Qt::RichText;
    WhileModal<QMessageBox>(
        [&](QMessageBox *box) {
          format = box->textFormat();
          if (press == -2) {
            QTest::keyClick(box, Qt::Key_Return);
          } else if (press == -1) {
            QTest::keyClick(box, Qt::Key_Escape);
          } else {
            for (QAbstractButton *button : box->buttons()) {
              // Clicking "Second" must answer index 1.
              if (button->text() == QStringLiteral("Second")) {
                button->click();
              }
            }
          }
        },
        [&] {
          result = desktop.Ask(nullptr, QStringLiteral("t"), QStringLiteral("<b>x</b>?"),
                               {QStringLiteral("First"), QStringLiteral("Second")});
        });
    QCOMPARE(result, answer);
    QCOMPARE(format, Qt::PlainText);
  }

  // The question with check boxes: once a button (or Enter, the first) is
  // pressed, the boxes as the user left them; Esc answers nothing and leaves
  // them as they were. Its text is never markup.
  void questionWithTogglesTellsTheBoxes_data() {
    QTest::addColumn<QString>("press"); // "button", "Enter" or "Esc"
    QTest::newRow("button") << "button";
    QTest::newRow("Enter") << "Enter";
    QTest::newRow("Esc") << "Esc";
  }
  void questionWithTogglesTellsTheBoxes() {
    QFETCH(QString, press);
    QtDesktop desktop;
    // The first box starts unchecked and the second checked; the answer flips both before
    // pressing.
    QList<Toggle> toggles{{QStringLiteral("a"), false}, {QStringLiteral("b"), true}};
    std::optional<int> result = 7;
    Qt::TextFormat format = Qt::RichText;
    WhileModal<QDialog>(
        [&](QDialog *dialog) {
          // The dialog's label and boxes are found by the object names "text", "toggle0" and
          // "toggle1".
          format = dialog->findChild<QLabel *>(QStringLiteral("text"))->textFormat();
          auto *first = dialog->findChild<QCheckBox *>(QStringLiteral("toggle0"));
          auto *second = dialog->findChild<QCheckBox *>(QStringLiteral("toggle1"));
          QVERIFY(!first->isChecked() && second->isChecked());
          first->click();
          second->click();
          if (press == u"Esc") {
            QTest::keyClick(dialog, Qt::Key_Escape);
          } else if (press == u"Enter") {
            QTest::keyClick(dialog, Qt::Key_Return);
          } else {
            for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
              if (button->text() == u"Second") {
                button->click();
              }
            }
          }
        },
        [&] {
          result =
              desktop.AskWithToggles(nullptr, QStringLiteral("t"), QStringLiteral("<b>x</b>?"),
                                     {QStringLiteral("First"), QStringLiteral("Second")}, toggles);
        });
    // An answer keeps both flips (first checked, second unchecked); Esc must restore the states
    // they started with.
    const bool answered = press != u"Esc";
    QCOMPARE(result, answered ? std::optional(press == u"Enter" ? 0 : 1) : std::nullopt);
    QCOMPARE(toggles[0].checked, answered);
    QCOMPARE(toggles[1].checked, !answered);
    QCOMPARE(format, Qt::PlainText);
  }

  // Several existing files at once, from the folder asked for.
  void filesDialogTakesSeveral() {
    const TempDir dir;
    const QString folder = QString::fromStdString(dir.path().string());
    dir.Write("a.iso", "a");
    dir.Write("b.iso", "b");
    QtDesktop desktop;
    QStringList chosen;
    WhileModal<QFileDialog>(
        [&](QFileDialog *dialog) {
          // The dialog must allow several existing files and open in the folder given.
          QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFiles);
          QCOMPARE(dialog->directory().absolutePath(), folder);
          // Quoted names separated by a space select both files at once.
          dialog->selectFile(QStringLiteral("\"a.iso\" \"b.iso\""));
          QTest::keyClick(dialog, Qt::Key_Return);
        },
        [&] {
          chosen = desktop.OpenFiles(
              nullptr, {QStringLiteral("Add"), QStringLiteral("All (*)"), folder, {}});
        });
    // Sorted because the order of the returned names is not fixed.
    chosen.sort();
    QCOMPARE(chosen, (QStringList{folder + "/a.iso", folder + "/b.iso"}));
  }

  void progressDialogShowsProgressAndCancels_data() {
    QTest::addColumn<int>("how");
    QTest::newRow("Cancel button") << kCancelButton;
    QTest::newRow("Esc") << kEsc;
    QTest::newRow("close box") << kCloseBox;
  }
  void progressDialogShowsProgressAndCancels() {
    QFETCH(int, how);
    QtDesktop desktop;
    // A visible owner window for the progress dialog to block.
    QWidget owner;
    owner.show();
    int cancels = 0;
    // ShowProgress returns at once with the dialog up, unlike the other dialogs, so no timer is
    // needed.
    std::unique_ptr<ProgressView> view = desktop.ShowProgress(
        &owner, QStringLiteral("Title"), QStringLiteral("big.iso"), [&] { ++cancels; });
    auto *dialog = qobject_cast<ProgressDialog *>(QApplication::activeModalWidget());
    QVERIFY(dialog != nullptr);
    QVERIFY(dialog->isVisible());
    // The window behind it takes no input while it is up.
    QCOMPARE(dialog->windowModality(), Qt::ApplicationModal);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Title"));
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("name"))->text(),
             QStringLiteral("big.iso"));

    auto *bar = dialog->findChild<QProgressBar *>(QStringLiteral("bar"));
    // 100 of 400 MiB is 25%; 400 of 400 is 100%, and updating progress must not count as
    // cancelling.
    view->SetProgress(0, 400 * kMiB);
    view->SetProgress(100 * kMiB, 400 * kMiB);
    QCOMPARE(bar->text(), QStringLiteral("25%"));
    view->SetProgress(400 * kMiB, 400 * kMiB);
    QCOMPARE(bar->text(), QStringLiteral("100%"));
    QCOMPARE(cancels, 0);

    switch (how) {
    case kCancelButton:
      QTest::mouseClick(dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel),
                        Qt::LeftButton);
      break;
    case kEsc:
      QTest::keyClick(dialog, Qt::Key_Escape);
      break;
    default:
      dialog->close();
      break;
    }
    // Each of the three ways calls the cancel callback exactly once and hides the dialog.
    QCOMPARE(cancels, 1);
    QVERIFY(!dialog->isVisible());
    view.reset(); // what the window does next
  }

  void progressTellsSpeedAndTimeLeft_data() {
    QTest::addColumn<std::uint64_t>("done");
    QTest::addColumn<std::uint64_t>("total");
    QTest::addColumn<double>("speed");
    QTest::addColumn<QString>("text");
    const double mib = kMiB;
    // A speed of 0 means it is not known yet, so no text is shown.
    QTest::newRow("speed not known yet") << std::uint64_t{0} << 100 * kMiB << 0.0 << "";
    // 50 MiB left at 10 MiB/s is 5 s.
    QTest::newRow("seconds") << 50 * kMiB << 100 * kMiB << 10 * mib << "10 MiB/s, 5 s left";
    QTest::newRow("part of a second rounds up")
        << std::uint64_t{0} << 16384 * kMiB << 812.4 * mib << "812 MiB/s, 21 s left";
    QTest::newRow("minutes, slow disk")
        << std::uint64_t{0} << 1024 * kMiB << 3.5 * mib << "3.5 MiB/s, 4 min 53 s left";
    QTest::newRow("hours") << std::uint64_t{0} << 102400 * kMiB << 10 * mib
                           << "10 MiB/s, 2 h 50 min left";
    // Nothing left shows 0 s, still with the speed.
    QTest::newRow("done") << 100 * kMiB << 100 * kMiB << 200 * mib << "200 MiB/s, 0 s left";
  }
  void progressTellsSpeedAndTimeLeft() {
    QFETCH(std::uint64_t, done);
    QFETCH(std::uint64_t, total);
    QFETCH(double, speed);
    QFETCH(QString, text);
    QCOMPARE(ProgressDetails(done, total, speed), text);
  }
};

// A full QApplication is made, since these tests open real widgets.
QTEST_MAIN(DesktopTest)
#include "desktop_test.moc"
