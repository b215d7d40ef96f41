// The real dialogs and boxes behind the seam, answered from a timer while
// they run modally.
#include "desktop.h"
#include "test_support.h"

#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QtTest>

#include <functional>

using morvane::test::TempDir;

namespace {

// Runs `answer` on the modal window `show` brings up, once it is up.
template <class Modal>
void WhileModal(const std::function<void(Modal *)> &answer, const std::function<void()> &show) {
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, [answer] {
    QTRY_VERIFY(qobject_cast<Modal *>(QApplication::activeModalWidget()) != nullptr);
    answer(qobject_cast<Modal *>(QApplication::activeModalWidget()));
  });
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
    const QString text = QStringLiteral(R"("<b>/tmp/x</b>" not find.)");
    QString caption;
    QString shown;
    QMessageBox::Icon icon = QMessageBox::Question;
    Qt::TextFormat format = Qt::AutoText;
    int buttons = 0;
    WhileModal<QMessageBox>(
        [&](QMessageBox *box) {
          caption = box->windowTitle();
          icon = box->icon();
          buttons = static_cast<int>(box->buttons().size());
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
    QCOMPARE(buttons, 1);
    // Plain text: the markup in a path stays visible as typed.
    QCOMPARE(format, Qt::PlainText);
    QCOMPARE(shown, text);
  }

  void fileDialogStartsWhereToldAndReturnsAnyName() {
    const TempDir dir;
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
            result = desktop.OpenFile(
                nullptr, {QStringLiteral("All File (*)"), folder, QStringLiteral("start.txt")});
          });
      return result;
    };

    QCOMPARE(chosen(QStringLiteral("not-there-yet.bin")),
             std::optional(folder + "not-there-yet.bin"));
    QCOMPARE(openedIn, folder);
    QCOMPARE(filters, QStringList{QStringLiteral("All File (*)")});
  }

  void fileDialogCancelReturnsNothing() {
    QtDesktop desktop;
    std::optional<QString> result = QStringLiteral("untouched");
    WhileModal<QFileDialog>(
        [](QFileDialog *dialog) { dialog->reject(); },
        [&] {
          result = desktop.OpenFile(nullptr, {QStringLiteral("All File (*)"), {}, {}});
        });
    QCOMPARE(result, std::nullopt);
  }
};

QTEST_MAIN(DesktopTest)
#include "desktop_test.moc"
