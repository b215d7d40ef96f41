// The file list window with real files: a folder digested, lists saved and
// read back by the system's md5sum -c, rows copied, two files compared, a
// checksum list verified, a run stopped; and the main window handing a drop
// of many files to a list window of its own.
#include "application.h"
#include "disk_model_fs.h"
#include "fake_desktop.h"
#include "file_list_model.h"
#include "file_list_window.h"
#include "frm_Main.h"
#include "names.h"
#include "test_support.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

#include <filesystem>
#include <memory>

#include <sys/stat.h>

using morvane::test::HeldOpen;
using morvane::test::ReferenceMd5;
using morvane::test::TempDir;

namespace {

constexpr int kLongWaitMs = 60'000;

QString Native(const std::filesystem::path &path) {
  return QFile::decodeName(QByteArray::fromStdString(path.string()));
}

QString Upper(const std::string &contents) {
  return QString::fromStdString(morvane::batch::DigestHex(ReferenceMd5(contents), true));
}

QString Lower(const std::string &contents) {
  return Upper(contents).toLower();
}

// A folder of files with names that need md5sum's escaping, one in a
// subfolder.
struct Sample {
  Sample() {
    std::filesystem::create_directories(dir.path() / "photos/sub");
    dir.Write("photos/a.jpg", "alpha");
    dir.Write("photos/back\\slash", "beta");
    dir.Write("photos/new\nline", "gamma");
    dir.Write("photos/sub/z.png", "delta");
  }
  QString Folder() const { return Native(dir.path() / "photos"); }

  TempDir dir;
  // In the order the walk gives them.
  const QStringList names{"a.jpg", "back\\slash", "new\\nline", "sub/z.png"};
  const std::vector<std::string> contents{"alpha", "beta", "gamma", "delta"};
};

} // namespace

class FileListTest : public QObject {
  Q_OBJECT

private:
  std::unique_ptr<FakeDesktop> desktop_;
  std::unique_ptr<FileListWindow> window_;

  void Open(FileListSource::Kind kind, const QStringList &paths) {
    window_ = std::make_unique<FileListWindow>(*desktop_, FileListSource{kind, paths}, nullptr, 2);
    window_->show();
    QVERIFY(QTest::qWaitForWindowActive(window_.get())); // for its keys
  }
  void WaitUntilFinished() { QTRY_COMPARE_WITH_TIMEOUT(window_->IsRunning(), false, kLongWaitMs); }
  template <class T = QWidget> T *Find(const char *name) const {
    return window_->findChild<T *>(QString::fromLatin1(name));
  }
  QTableView *Table() const { return Find<QTableView>("files"); }
  QString Cell(int row, int column) const {
    return Table()->model()->index(row, column).data().toString();
  }
  int Rows() const { return Table()->model()->rowCount(); }
  void Select(const QList<int> &rows) {
    Table()->clearSelection();
    for (const int row : rows) {
      Table()->selectionModel()->select(Table()->model()->index(row, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
  }
  // Runs md5sum -c on `list` in `folder`: its exit status, and its output.
  static std::pair<int, QString> Md5sumCheck(const QString &list, const QString &folder) {
    QProcess md5sum;
    md5sum.setWorkingDirectory(folder);
    md5sum.setProcessChannelMode(QProcess::MergedChannels);
    md5sum.start(QStringLiteral("md5sum"), {QStringLiteral("-c"), list});
    if (!md5sum.waitForFinished(kLongWaitMs)) {
      return {-1, QStringLiteral("md5sum did not run")};
    }
    return {md5sum.exitCode(), QString::fromLocal8Bit(md5sum.readAll())};
  }

private slots:
  void initTestCase() { InitializeApplication(); }
  void init() { desktop_ = std::make_unique<FakeDesktop>(); }
  void cleanup() {
    window_.reset();
    desktop_.reset();
  }

  void digestsAFolderAsTheWalkGivesIt() {
    const Sample sample;
    Open(FileListSource::Kind::Files, {sample.Folder()});
    QCOMPARE(window_->windowTitle(), QStringLiteral("photos \u2014 Morvane MD5"));
    WaitUntilFinished();
    QCOMPARE(Rows(), sample.names.size());
    for (int row = 0; row < Rows(); ++row) {
      QCOMPARE(Cell(row, FileListModel::kName), sample.names.at(row));
      QCOMPARE(Cell(row, FileListModel::kDigest), Upper(sample.contents.at(row)));
      QCOMPARE(Table()->model()->index(row, FileListModel::kSize).data(Qt::ToolTipRole).toString(),
               QStringLiteral("%1 bytes").arg(sample.contents.at(row).size()));
      QCOMPARE(Cell(row, FileListModel::kResult), QString());
    }
    QCOMPARE(Find<QLabel>("summary")->text(), QStringLiteral("4 of 4 files digested."));
    QCOMPARE(Find<QLabel>("saveFolder")->text(), sample.Folder());
    QVERIFY(Find<QPushButton>("btnSave")->isEnabled());
    QVERIFY(!Find<QPushButton>("btnStop")->isEnabled());
  }

  // Where the names are relative to: the folder the files came from, one
  // above it, one beside it. md5sum -c run there accepts every line.
  void savedListPassesMd5sumCheck_data() {
    QTest::addColumn<QString>("folder"); // below the sample's temporary folder
    QTest::addColumn<QString>("firstLine");
    QTest::newRow("the folder itself") << "photos"
                                       << "a.jpg";
    QTest::newRow("a folder above") << ""
                                    << "photos/a.jpg";
    QTest::newRow("a folder beside") << "other"
                                     << "../photos/a.jpg";
  }
  void savedListPassesMd5sumCheck() {
    QFETCH(QString, folder);
    QFETCH(QString, firstLine);
    const Sample sample;
    std::filesystem::create_directories(sample.dir.path() / "other");
    const QString base = Native(sample.dir.path()) + (folder.isEmpty() ? "" : u'/' + folder);
    Open(FileListSource::Kind::Files, {sample.Folder()});
    WaitUntilFinished();
    if (base != sample.Folder()) {
      desktop_->folderChoice = base + u'/'; // a trailing slash, as dialogs may give
      Find<QPushButton>("btnFolder")->click();
      QCOMPARE(window_->SaveFolder(), base);
      QCOMPARE(Find<QLabel>("saveFolder")->text(), base);
    }
    const QString list = Native(sample.dir.path() / "saved.md5");
    desktop_->saveChoice = list;
    QTest::keyClick(window_.get(), Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(desktop_->saveRequests.size(), 1);
    QCOMPARE(desktop_->saveRequests[0].path, base + QStringLiteral("/MD5SUMS"));

    QFile saved(list);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray lines = saved.readAll();
    QVERIFY2(lines.startsWith((Lower("alpha") + "  " + firstLine + '\n').toUtf8()), lines);
    const auto [status, output] = Md5sumCheck(list, base);
    QVERIFY2(status == 0, qPrintable(output));
    QCOMPARE(output.count(QStringLiteral(": OK\n")), sample.names.size());
  }

  void saveFailureIsShown() {
    const Sample sample;
    Open(FileListSource::Kind::Files, {sample.Folder()});
    WaitUntilFinished();
    desktop_->saveChoice = Native(sample.dir.path() / "no/such/folder/list.md5");
    window_->Save();
    QCOMPARE(desktop_->boxes.size(), 1);
    QVERIFY(desktop_->boxes[0].error);
    QVERIFY2(desktop_->boxes[0].text.startsWith(
                 QStringLiteral("Cannot save \"%1\": ").arg(*desktop_->saveChoice)),
             qPrintable(desktop_->boxes[0].text));
  }

  void copiesRowsAsLinesAndOneDigest() {
    const Sample sample;
    Open(FileListSource::Kind::Files, {sample.Folder()});
    WaitUntilFinished();
    auto *copyDigest = Table()->findChild<QAction *>(QStringLiteral("copyDigest"));
    auto *copyUpper = Table()->findChild<QAction *>(QStringLiteral("copyDigestUpper"));
    QClipboard *clipboard = QGuiApplication::clipboard();

    Select({0, 2});
    QVERIFY(!copyDigest->isEnabled());
    Table()->setFocus();
    QTest::keyClick(Table(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(clipboard->text(), Lower("alpha") + "  a.jpg\n\\" + Lower("gamma") + "  new\\nline\n");

    Select({3});
    QVERIFY(copyDigest->isEnabled());
    copyDigest->trigger();
    QCOMPARE(clipboard->text(), Lower("delta"));
    copyUpper->trigger();
    QCOMPARE(clipboard->text(), Upper("delta"));
  }

  void comparesTwoFiles_data() {
    QTest::addColumn<QString>("second"); // what the second file holds, "FIFO" for one
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("result");
    QTest::newRow("identical") << "same"
                               << "The two files are identical."
                               << "identical";
    QTest::newRow("different") << "other"
                               << "The two files are different."
                               << "different";
    QTest::newRow("unreadable") << "FIFO"
                                << "No verdict: $SECOND could not be read (not a regular file)."
                                << "";
  }
  void comparesTwoFiles() {
    QFETCH(QString, second);
    QFETCH(QString, summary);
    QFETCH(QString, result);
    const TempDir dir;
    const QString first = Native(dir.Write("first.iso", "same"));
    const QString path = Native(dir.path() / "second.iso");
    if (second == u"FIFO") {
      QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else {
      dir.Write("second.iso", second.toStdString());
    }
    Open(FileListSource::Kind::Files, {first, path});
    QCOMPARE(window_->windowTitle(), QStringLiteral("first.iso and second.iso \u2014 Morvane MD5"));
    WaitUntilFinished();
    QCOMPARE(Find<QLabel>("summary")->text(), summary.replace(QStringLiteral("$SECOND"), path));
    QCOMPARE(Cell(0, FileListModel::kName), QStringLiteral("first.iso"));
    QCOMPARE(Cell(0, FileListModel::kResult), result);
    QCOMPARE(Cell(1, FileListModel::kResult),
             result.isEmpty() ? QStringLiteral("not a regular file") : result);
  }

  // The outcomes themselves are batch's (file_run_test.cpp); here, what the
  // window makes of them.
  void verifiesAList_data() {
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<bool>("green");
    QTest::addColumn<int>("problems");
    const QString a = Lower("alpha") + QStringLiteral("  a.jpg");
    const QString sub = Lower("delta") + QStringLiteral("  sub/z.png");
    QTest::newRow("all OK") << QStringList{a, sub} << "2 OK" << true << 0;
    QTest::newRow("problems") << QStringList{a, Lower("x") + "  sub/z.png", Lower("x") + "  gone",
                                             "junk", Lower("alpha") + "  ../photos/a.jpg"}
                              << "2 OK, 1 FAILED, 1 missing\n"
                                 "1 line is improperly formatted\n"
                                 "1 computed checksum did NOT match\n"
                                 "1 listed file could not be read\n"
                                 "1 name leads outside its list's folder"
                              << false << 3;
    QTest::newRow("all OK, a line improperly formatted")
        << QStringList{a, "junk"} << "1 OK\n1 line is improperly formatted" << false << 0;
    QTest::newRow("no checksum lines") << QStringList{"junk"}
                                       << "0 OK\n$LIST: no properly formatted MD5 checksum lines "
                                          "found\n1 line is improperly formatted"
                                       << false << 0;
  }
  void verifiesAList() {
    QFETCH(QStringList, lines);
    QFETCH(QString, summary);
    QFETCH(bool, green);
    QFETCH(int, problems);
    const Sample sample;
    const QString list =
        Native(sample.dir.Write("photos/MD5SUMS", (lines.join(u'\n') + u'\n').toStdString()));
    Open(FileListSource::Kind::Lists, {list});
    QCOMPARE(window_->windowTitle(), QStringLiteral("MD5SUMS \u2014 Morvane MD5"));
    WaitUntilFinished();
    auto *label = Find<QLabel>("summary");
    QCOMPARE(label->text(), summary.replace(QStringLiteral("$LIST"), list));
    const QColor shown = label->palette().color(QPalette::WindowText);
    QCOMPARE(shown.green() > shown.red(), green);
    if (Rows() > 0) {
      QCOMPARE(Cell(0, FileListModel::kName), QStringLiteral("a.jpg"));
      QCOMPARE(Cell(0, FileListModel::kResult), QStringLiteral("OK"));
    }

    const int all = Rows();
    Find<QCheckBox>("onlyProblems")->click();
    QCOMPARE(Rows(), problems);
    Find<QCheckBox>("onlyProblems")->click();
    QCOMPARE(Rows(), all);
  }

  // However a run is stopped, it ends soon and holds no file open after.
  void stopsWhenAsked_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Stop button") << "button";
    QTest::newRow("Esc") << "Esc";
    QTest::newRow("closing the window") << "close";
  }
  void stopsWhenAsked() {
    QFETCH(QString, how);
    const TempDir dir;
    const std::filesystem::path big = dir.Write("big", "");
    std::filesystem::resize_file(big, std::uintmax_t{1} << 40); // sparse: read at memory speed
    dir.Write("small", "s");
    Open(FileListSource::Kind::Files, {Native(dir.path())});
    QTRY_VERIFY_WITH_TIMEOUT(HeldOpen(big), kLongWaitMs);
    QElapsedTimer clock;
    clock.start();
    if (how == u"close") {
      window_->close();
      QVERIFY(!window_->IsRunning()); // ends in the background, never waited for
    } else {
      if (how == u"button") {
        Find<QPushButton>("btnStop")->click();
      } else {
        QTest::keyClick(window_.get(), Qt::Key_Escape);
      }
      WaitUntilFinished();
      QVERIFY2(Find<QLabel>("summary")->text().startsWith(QStringLiteral("Stopped.")),
               qPrintable(Find<QLabel>("summary")->text()));
      QCOMPARE(Cell(0, FileListModel::kResult), QStringLiteral("stopped"));
    }
    QTRY_VERIFY(!HeldOpen(big));
    QVERIFY(clock.elapsed() < 10'000);
  }

  // A drop of several entries or of a folder opens a list window; the main
  // window stays as it was. One file is still the main window's own.
  void dropOnTheMainWindow_data() {
    QTest::addColumn<QStringList>("urls");
    QTest::addColumn<bool>("onInputBox");
    QTest::addColumn<QString>("title"); // empty: no list window
    QTest::newRow("two files") << QStringList{"$DIR/a.jpg", "$DIR/sub/z.png"} << false
                               << "a.jpg and z.png \u2014 Morvane MD5";
    QTest::newRow("two files, on the input box") << QStringList{"$DIR/a.jpg", "$DIR/sub/z.png"}
                                                 << true << "a.jpg and z.png \u2014 Morvane MD5";
    QTest::newRow("a folder") << QStringList{"$DIR"} << false << "photos \u2014 Morvane MD5";
    QTest::newRow("a folder and a file")
        << QStringList{"$DIR/sub", "$DIR/a.jpg"} << false << "sub and a.jpg \u2014 Morvane MD5";
    QTest::newRow("one of two gone") << QStringList{"$DIR/a.jpg", "$DIR/gone"} << false << "";
  }
  void dropOnTheMainWindow() {
    QFETCH(QStringList, urls);
    QFETCH(bool, onInputBox);
    QFETCH(QString, title);
    const Sample sample;
    TfrmMain main(*desktop_);
    main.show();
    QList<QUrl> dragged;
    for (const QString &url : urls) {
      dragged.append(
          QUrl::fromLocalFile(QString(url).replace(QStringLiteral("$DIR"), sample.Folder())));
    }
    QMimeData data;
    data.setUrls(dragged);
    QWidget *target = onInputBox ? static_cast<QWidget *>(main.E1) : &main;
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QCOMPARE(enter.isAccepted(), !title.isEmpty());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);

    const auto listWindow = [] {
      for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *list = qobject_cast<FileListWindow *>(widget);
            list != nullptr && list->isVisible()) {
          return list;
        }
      }
      return static_cast<FileListWindow *>(nullptr);
    };
    if (title.isEmpty()) {
      QCoreApplication::processEvents();
      QVERIFY(listWindow() == nullptr);
    } else {
      QTRY_VERIFY(listWindow() != nullptr);
      FileListWindow *list = listWindow();
      QCOMPARE(list->windowTitle(), title);
      QVERIFY(list->testAttribute(Qt::WA_DeleteOnClose));
      QTRY_VERIFY_WITH_TIMEOUT(!list->IsRunning(), kLongWaitMs);
      const QPointer<FileListWindow> closing(list);
      list->close();
      QTRY_VERIFY(closing.isNull());
    }
    QCOMPARE(main.E1->text(), QString());
    QCOMPARE(main.rg->ItemIndex(), 0);
    QVERIFY(desktop_->boxes.isEmpty());
  }

  // Storage that stops answering mid-run (a pulled USB disk, a hung share):
  // closing the window hides it at once, and the program goes on answering;
  // the reads end in the background once the storage lets them go.
  void closingWhileStorageHangsTakesNoTime() {
    const TempDir dir;
    for (int i = 0; i < 300; ++i) {
      dir.Write(std::to_string(1000 + i), std::string(std::size_t{100} << 10, 'x'));
    }
    // At a disk's pace, so that reads are under way when it stops.
    morvane::test::DiskModelFs disk(dir.path(), morvane::test::Disk{.sleep = true});
    if (!disk.mounted()) {
      QSKIP(qPrintable(QString::fromStdString("no FUSE here: " + disk.why_not())));
    }
    Open(FileListSource::Kind::Files, {Native(disk.root())});
    QTRY_VERIFY_WITH_TIMEOUT(window_->Model()->rowCount() > 0, kLongWaitMs);
    disk.Freeze(true);
    QElapsedTimer clock;
    clock.start();
    window_->close();
    QVERIFY(!window_->isVisible());
    QVERIFY(!window_->IsRunning());
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    bool answered = false;
    QTimer::singleShot(0, this, [&answered] { answered = true; });
    QTRY_VERIFY(answered);
    disk.Freeze(false);
  }
};

QTEST_MAIN(FileListTest)
#include "file_list_test.moc"
