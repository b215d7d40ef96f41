// The file list window with real files: a folder digested, lists saved and
// read back by the system's md5sum -c where they lie, rows copied as md5sum's
// bytes, two files compared, checksum lists verified with every kind of
// line, runs stopped and run again, a report written as rows come in, files
// added to a window, its keys, menu and settings; lists audited against their
// folders and brought up to date, folders walked with exclusions; and the
// main window handing a drop of many files, or a checksum list to verify, to
// a list window.
#include "application.h"
#include "disk_model_fs.h"
#include "fake_desktop.h"
#include "file_list_model.h"
#include "file_list_window.h"
#include "file_writes.h"
#include "frm_Main.h"
#include "names.h"
#include "test_support.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>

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

// An md5sum line of `contents` named `name`.
std::string Line(const std::string &contents, const std::string &name) {
  return Lower(contents).toStdString() + "  " + name + '\n';
}

// A folder and the list made of it before some of its files changed, went,
// moved or came: one of each.
struct AuditSample {
  AuditSample() {
    std::filesystem::create_directories(dir.path() / "photos/sub");
    dir.Write("photos/same", "same");
    dir.Write("photos/changed", "now");
    dir.Write("photos/sub/moved", "moved");
    dir.Write("photos/new", "new");
    list = Native(dir.Write("photos/MD5SUMS", text));
  }
  QString Folder() const { return Native(dir.path() / "photos"); }
  static QByteArray Read(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  TempDir dir;
  const std::string text =
      Line("same", "same") + Line("was", "changed") + Line("gone", "gone") + Line("moved", "moved");
  QString list;
};

// The system's writes, but for the rename that would put a new list in
// place of the old one.
class RefusingWrites final : public morvane::batch::FileWrites {
public:
  int Rename(const std::string &from, const std::string &to) override {
    return to.ends_with('~') ? FileWrites::Rename(from, to) : EIO;
  }
};

// A file of a terabyte that takes no room: it is still being read long after
// the small files before it are done (results come in the walk's order).
std::filesystem::path BigFile(const TempDir &dir) {
  std::filesystem::path big = dir.Write("zbig", "");
  std::filesystem::resize_file(big, std::uintmax_t{1} << 40);
  return big;
}

// The window a main window opened, once it is up.
FileListWindow *ShownListWindow() {
  for (QWidget *widget : QApplication::topLevelWidgets()) {
    if (auto *list = qobject_cast<FileListWindow *>(widget); list != nullptr && list->isVisible()) {
      return list;
    }
  }
  return nullptr;
}

// A drop of `paths` on `target`, as a file manager sends it. Whether it was
// taken.
bool Drop(QWidget *target, const QStringList &paths) {
  QList<QUrl> urls;
  for (const QString &path : paths) {
    urls.append(QUrl::fromLocalFile(path));
  }
  QMimeData data;
  data.setUrls(urls);
  const QPoint at = target->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  return enter.isAccepted();
}

} // namespace

class FileListTest : public QObject {
  Q_OBJECT

private:
  QTemporaryDir settings_; // the user's own settings are never touched
  std::unique_ptr<FakeDesktop> desktop_;
  std::unique_ptr<FileListWindow> window_;
  std::vector<std::unique_ptr<QAbstractItemModelTester>> testers_;

  void Open(FileListSource::Kind kind, const QStringList &paths) {
    testers_.clear();
    window_ = std::make_unique<FileListWindow>(*desktop_, FileListSource{kind, paths}, nullptr, 2);
    for (QAbstractItemModel *model :
         {static_cast<QAbstractItemModel *>(window_->Model()), Table()->model()}) {
      testers_.push_back(std::make_unique<QAbstractItemModelTester>(
          model, QAbstractItemModelTester::FailureReportingMode::QtTest));
    }
    window_->show();
    QVERIFY(QTest::qWaitForWindowActive(window_.get())); // for its keys
  }
  void Close() {
    testers_.clear();
    window_.reset();
  }
  void WaitUntilFinished() { QTRY_COMPARE_WITH_TIMEOUT(window_->IsRunning(), false, kLongWaitMs); }
  // As a tick in an earlier window leaves it.
  static void LookForNew() {
    QSettings(QStringLiteral("morvane"), QStringLiteral("MorvaneMD5"))
        .setValue(QStringLiteral("FileList/lookForNew"), true);
  }
  int RowOf(const QString &name) const {
    for (int row = 0; row < Rows(); ++row) {
      if (Cell(row, FileListModel::kName) == name) {
        return row;
      }
    }
    return -1;
  }
  QString ResultOf(const QString &name) const { return Cell(RowOf(name), FileListModel::kResult); }
  template <class T = QWidget> T *Find(const char *name) const {
    return window_->findChild<T *>(QString::fromLatin1(name));
  }
  QTableView *Table() const { return Find<QTableView>("files"); }
  QString Text(const char *label) const { return Find<QLabel>(label)->text(); }
  QString Cell(int row, int column, int role = Qt::DisplayRole) const {
    return Table()->model()->index(row, column).data(role).toString();
  }
  int Rows() const { return Table()->model()->rowCount(); }
  void Select(const QList<int> &rows) {
    Table()->clearSelection();
    for (const int row : rows) {
      Table()->selectionModel()->select(Table()->model()->index(row, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
  }
  QAction *RowAction(const char *name) const {
    return Table()->findChild<QAction *>(QString::fromLatin1(name));
  }
  void ClickHeader(int column) {
    QHeaderView *header = Table()->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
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
  void initTestCase() {
    QVERIFY(settings_.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_.path());
    InitializeApplication();
  }
  void init() {
    QSettings(QStringLiteral("morvane"), QStringLiteral("MorvaneMD5")).clear();
    desktop_ = std::make_unique<FakeDesktop>();
  }
  void cleanup() {
    Close();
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
      QCOMPARE(Cell(row, FileListModel::kSize, Qt::ToolTipRole),
               QStringLiteral("%1 bytes").arg(sample.contents.at(row).size()));
      QCOMPARE(Cell(row, FileListModel::kResult), QString());
    }
    QCOMPARE(Text("summary"), QStringLiteral("4 of 4 files digested."));
    QCOMPARE(Text("saveFolder"), sample.Folder());
    QVERIFY(Find<QPushButton>("btnSave")->isEnabled());
    QVERIFY(!Find<QPushButton>("btnStop")->isEnabled());
  }

  // A list verifies where it is saved. Each case: the folder it is saved in
  // (below the sample's temporary folder), the answer to the question about
  // "../" names (-1: none asked, -2: Esc), the first line, the folder md5sum
  // -c accepts it in, and the folder shown at the top afterwards.
  void savedListVerifiesWhereItLies_data() {
    QTest::addColumn<QString>("saveIn");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("firstLine");
    QTest::addColumn<QString>("checkIn");
    QTest::addColumn<QString>("shown");
    QTest::newRow("in the folder shown") << "photos" << -1 << "a.jpg"
                                         << "photos"
                                         << "photos";
    QTest::newRow("in a folder above") << "" << -1 << "photos/a.jpg"
                                       << ""
                                       << "";
    QTest::newRow("in a folder beside, ../ names") << "other" << 0 << "../photos/a.jpg"
                                                   << "other"
                                                   << "other";
    QTest::newRow("in a folder beside, relative to the folder shown") << "other" << 1 << "a.jpg"
                                                                      << "photos"
                                                                      << "photos";
    QTest::newRow("in a folder beside, Esc") << "other" << -2 << ""
                                             << ""
                                             << "photos";
  }
  void savedListVerifiesWhereItLies() {
    QFETCH(QString, saveIn);
    QFETCH(int, answer);
    QFETCH(QString, firstLine);
    QFETCH(QString, checkIn);
    QFETCH(QString, shown);
    const Sample sample;
    std::filesystem::create_directories(sample.dir.path() / "other");
    const auto folder = [&](const QString &below) {
      return Native(sample.dir.path()) + (below.isEmpty() ? QString() : u'/' + below);
    };
    Open(FileListSource::Kind::Files, {sample.Folder()});
    WaitUntilFinished();
    const QString list = folder(saveIn) + QStringLiteral("/saved.md5");
    desktop_->saveChoice = list;
    if (answer >= 0) {
      desktop_->answers = {answer};
    }
    QTest::keyClick(window_.get(), Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(desktop_->saveRequests.size(), 1);
    QCOMPARE(desktop_->saveRequests[0].path, sample.Folder() + QStringLiteral("/MD5SUMS"));
    QCOMPARE(desktop_->questions.size(), answer == -1 ? 0 : 1);
    if (answer != -1) {
      QVERIFY2(desktop_->questions[0].text.startsWith(
                   QStringLiteral("4 of the files lie outside %1").arg(folder(saveIn))),
               qPrintable(desktop_->questions[0].text));
      QCOMPARE(desktop_->questions[0].choices.size(), 2);
    }
    QCOMPARE(window_->SaveFolder(), folder(shown));
    QCOMPARE(Text("saveFolder"), folder(shown));
    if (firstLine.isEmpty()) {
      QVERIFY(!QFile::exists(list));
      return;
    }
    QFile saved(list);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray lines = saved.readAll();
    QVERIFY2(lines.startsWith((Lower("alpha") + "  " + firstLine + '\n').toUtf8()), lines);
    const auto [status, output] = Md5sumCheck(list, folder(checkIn));
    QVERIFY2(status == 0, qPrintable(output));
    QCOMPARE(output.count(QStringLiteral(": OK\n")), sample.names.size());
  }

  void saveFailureIsShown() {
    const Sample sample;
    Open(FileListSource::Kind::Files, {sample.Folder()});
    WaitUntilFinished();
    desktop_->saveChoice = sample.Folder() + QStringLiteral("/no/such/folder/list.md5");
    desktop_->answers = {0};
    window_->Save();
    QCOMPARE(desktop_->boxes.size(), 1);
    QVERIFY(desktop_->boxes[0].error);
    QVERIFY2(desktop_->boxes[0].text.startsWith(
                 QStringLiteral("Cannot save \"%1\": ").arg(*desktop_->saveChoice)),
             qPrintable(desktop_->boxes[0].text));
  }

  // A stopped run says how far it came and keeps its bar there; saving its
  // partial list asks first, saying how many files it lacks; Run again reads
  // everything again.
  void aStoppedRunIsNoFinishedOne() {
    const TempDir dir;
    const std::filesystem::path big = BigFile(dir);
    dir.Write("small", "s");
    Open(FileListSource::Kind::Files, {Native(dir.path())});
    QTRY_VERIFY_WITH_TIMEOUT(HeldOpen(big), kLongWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(window_->Model()->Count(morvane::files::Verdict::Digested), 1U,
                              kLongWaitMs);
    QTest::keyClick(window_.get(), Qt::Key_Escape);
    WaitUntilFinished();
    QVERIFY(window_->isVisible()); // Esc stopped; it closes only once nothing runs
    QCOMPARE(Text("progress"), QStringLiteral("Stopped: 1 of 2 files"));
    QCOMPARE(Find<QProgressBar>("bar")->value(), 500);

    desktop_->saveChoice = Native(dir.path() / "MD5SUMS");
    window_->Save(); // Esc at the question
    QCOMPARE(desktop_->questions.size(), 1);
    QCOMPARE(desktop_->questions[0].text,
             QStringLiteral("The run was stopped: 1 of the 2 files have no digest and will be "
                            "missing from the list."));
    QVERIFY(desktop_->saveRequests.isEmpty());
    desktop_->answers = {0};
    window_->Save();
    QFile saved(*desktop_->saveChoice);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), (Lower("s") + QStringLiteral("  small\n")).toUtf8());

    Find<QPushButton>("btnAgain")->click(); // finds the list just saved too
    QVERIFY(window_->IsRunning());
    QCOMPARE(Rows(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(window_->Model()->Count(morvane::files::Verdict::Digested), 2U,
                              kLongWaitMs);
    QCOMPARE(Rows(), 3);
    Find<QPushButton>("btnStop")->click();
    WaitUntilFinished();
    QTRY_VERIFY(!HeldOpen(big));
  }

  // Copies carry md5sum's bytes, also for a name that is not UTF-8, which
  // text would turn into U+FFFD; the status line says so for that copy.
  void copiesRowsAsMd5sumWritesThem() {
    const TempDir dir;
    dir.Write("caf\xe9.txt", "latin");
    dir.Write("plain.txt", "plain");
    Open(FileListSource::Kind::Files, {Native(dir.path())});
    WaitUntilFinished();
    QClipboard *clipboard = QGuiApplication::clipboard();
    Select({0, 1});
    Table()->setFocus();
    QTest::keyClick(Table(), Qt::Key_C, Qt::ControlModifier);
    const QByteArray both = (Lower("latin") + "  caf").toUtf8() + '\xe9' + ".txt\n" +
                            (Lower("plain") + "  plain.txt\n").toUtf8();
    QCOMPARE(clipboard->mimeData()->data(QStringLiteral("text/plain")), both);
    QCOMPARE(clipboard->mimeData()->data(QStringLiteral("application/octet-stream")), both);
    QVERIFY2(Text("status").contains(QStringLiteral("not valid UTF-8")),
             qPrintable(Text("status")));

    Select({1});
    QTest::keyClick(Table(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(clipboard->text(), Lower("plain") + QStringLiteral("  plain.txt\n"));
    QCOMPARE(Text("status"), QStringLiteral("Copied 1 md5sum line."));
    RowAction("copyDigest")->trigger();
    QCOMPARE(clipboard->text(), Lower("plain"));
    RowAction("copyDigestUpper")->trigger();
    QCOMPARE(clipboard->text(), Upper("plain"));
    RowAction("copyPath")->trigger();
    QCOMPARE(clipboard->text(), Native(dir.path() / "plain.txt"));
    RowAction("showInFolder")->trigger();
    QCOMPARE(desktop_->shownInFolder, QStringList{Native(dir.path() / "plain.txt")});
    Select({0, 1});
    QVERIFY(!RowAction("copyDigest")->isEnabled());
    QVERIFY(!RowAction("showInFolder")->isEnabled());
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
    QCOMPARE(Text("summary"), summary.replace(QStringLiteral("$SECOND"), path));
    QCOMPARE(Cell(0, FileListModel::kName), QStringLiteral("first.iso"));
    QCOMPARE(Cell(0, FileListModel::kResult), result);
    QCOMPARE(Cell(1, FileListModel::kResult),
             result.isEmpty() ? QStringLiteral("not a regular file") : result);
  }

  // The outcomes themselves are the run's (file_run_test.cpp); here, what the
  // window makes of them.
  void verifiesAList_data() {
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<bool>("green");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("problems");
    const QString a = Lower("alpha") + QStringLiteral("  a.jpg");
    const QString sub = Lower("delta") + QStringLiteral("  sub/z.png");
    QTest::newRow("all OK") << QStringList{a, sub} << "2 OK" << true << 2 << 0;
    QTest::newRow("problems") << QStringList{a,
                                             Lower("x") + "  sub/z.png",
                                             Lower("x") + "  gone",
                                             "junk",
                                             Lower("alpha") + "  ../photos/a.jpg",
                                             Lower("alpha") + "  ../elsewhere.jpg"}
                              << "3 OK, 1 FAILED, 1 missing\n"
                                 "1 line is improperly formatted\n"
                                 "1 computed checksum did NOT match\n"
                                 "1 listed file could not be read\n"
                                 "1 file lies outside its list's folder"
                              << false << 6 << 4;
    QTest::newRow("all OK, a line improperly formatted")
        << QStringList{a, "junk"} << "1 OK\n1 line is improperly formatted" << false << 2 << 1;
    QTest::newRow("no checksum lines")
        << QStringList{"junk", "more junk"} << "$LIST: no properly formatted checksum lines found"
        << false << 0 << 0;
    QTest::newRow("SHA-256 digests")
        << QStringList{QString(64, u'a') + "  a.jpg", "SHA256 (sub/z.png) = " + QString(64, u'b')}
        << "$LIST: This list holds SHA-256 digests; Morvane MD5 verifies MD5 lists" << false << 0
        << 0;
  }
  void verifiesAList() {
    QFETCH(QStringList, lines);
    QFETCH(QString, summary);
    QFETCH(bool, green);
    QFETCH(int, rows);
    QFETCH(int, problems);
    const Sample sample;
    sample.dir.Write("elsewhere.jpg", "alpha");
    const QString list =
        Native(sample.dir.Write("photos/MD5SUMS", (lines.join(u'\n') + u'\n').toStdString()));
    Open(FileListSource::Kind::Lists, {list});
    QCOMPARE(window_->windowTitle(), QStringLiteral("MD5SUMS \u2014 Morvane MD5"));
    WaitUntilFinished();
    auto *label = Find<QLabel>("summary");
    QCOMPARE(label->text(), summary.replace(QStringLiteral("$LIST"), list));
    const QColor shown = label->palette().color(QPalette::WindowText);
    QCOMPARE(shown.green() > shown.red(), green);
    QCOMPARE(Rows(), rows);
    if (Rows() > 0) {
      QCOMPARE(Cell(0, FileListModel::kName), QStringLiteral("a.jpg"));
      QCOMPARE(Cell(0, FileListModel::kResult), QStringLiteral("OK"));
    }
    Find<QCheckBox>("onlyProblems")->click();
    QCOMPARE(Rows(), problems);
    Find<QCheckBox>("onlyProblems")->click();
    QCOMPARE(Rows(), rows);
  }

  // What a row of a list shows: absolute names as written, inside or outside
  // by where the file is; other names folded, as the list spells them in the
  // tooltip; short verdicts that fit their column whole, the sentence behind
  // them in the tooltip and the status line; a line that is no checksum line.
  void rowsOfAListTellTheTruth() {
    const TempDir dir;
    std::filesystem::create_directories(dir.path() / "list/chk/sub");
    const QString a = Native(dir.Write("list/a.txt", "a"));
    dir.Write("list/chk/sub/deep.txt", "deep");
    dir.Write("list/outside.txt", "out");
    const std::string lines =
        (Lower("a") + "  " + a + "\n" + Lower("a") + "  a.txt\n" + Lower("deep") +
         "  chk/./sub/deep.txt\n" + Lower("out") + "  chk/../outside.txt\n" + Lower("") +
         "  /dev/zero\n" + QString(90, u'x') + "\n")
            .toStdString();
    Open(FileListSource::Kind::Lists, {Native(dir.Write("list/MD5SUMS", lines))});
    WaitUntilFinished();
    const struct {
      QString name, tip, result;
    } rows[] = {
        {a, a, "OK"},
        {"a.txt", "a.txt", "OK"},
        {"chk/sub/deep.txt", "chk/./sub/deep.txt", "OK"},
        {"outside.txt", "chk/../outside.txt", "OK"},
        {"/dev/zero", "/dev/zero", "not a regular file, outside"},
        {"MD5SUMS, line 6: " + QString(80, u'x'), Native(dir.path() / "list/MD5SUMS"),
         "improperly formatted"},
    };
    QCOMPARE(Rows(), int(std::size(rows)));
    for (int row = 0; row < Rows(); ++row) {
      QCOMPARE(Cell(row, FileListModel::kName), rows[row].name);
      QCOMPARE(Cell(row, FileListModel::kName, Qt::ToolTipRole), rows[row].tip);
      QCOMPARE(Cell(row, FileListModel::kResult), rows[row].result);
      const int room = Table()->horizontalHeader()->sectionSize(FileListModel::kResult);
      QVERIFY(Table()->fontMetrics().horizontalAdvance(rows[row].result) + 8 <= room);
    }
    const QString zero = QStringLiteral("Could not be read: not a regular file. It lies outside "
                                        "the list's folder: /dev/zero");
    QCOMPARE(Cell(4, FileListModel::kResult, Qt::ToolTipRole), zero);
    Table()->setCurrentIndex(Table()->model()->index(4, 0));
    QCOMPARE(Text("status"), zero);
    QCOMPARE(Text("summary"), QStringLiteral("4 OK, 1 unreadable\n"
                                             "1 line is improperly formatted\n"
                                             "1 listed file could not be read\n"
                                             "1 file lies outside its list's folder"));
  }

  // A header sorts by its column, results with problems first; rows keep
  // their places while they arrive in a sorted table.
  void headersSortTheRows() {
    const TempDir dir;
    for (int i = 0; i < 300; ++i) {
      dir.Write(QStringLiteral("f%1").arg(i, 3, 10, QLatin1Char('0')).toStdString(),
                std::to_string(i));
    }
    std::string list;
    for (int i = 0; i < 300; ++i) {
      const std::string name = QStringLiteral("f%1").arg(i, 3, 10, QLatin1Char('0')).toStdString();
      list += (i % 100 == 7 ? Lower("wrong") : Lower(std::to_string(i))).toStdString() + "  " +
              name + '\n';
    }
    Open(FileListSource::Kind::Lists, {Native(dir.Write("MD5SUMS", list))});
    ClickHeader(FileListModel::kName);
    ClickHeader(FileListModel::kName); // descending, while the rows come in
    WaitUntilFinished();
    QCOMPARE(Rows(), 300);
    for (int row = 0; row < Rows(); ++row) {
      QCOMPARE(Cell(row, FileListModel::kName),
               QStringLiteral("f%1").arg(299 - row, 3, 10, QLatin1Char('0')));
    }
    ClickHeader(FileListModel::kResult);
    const QStringList failed{"f007", "f107", "f207"};
    for (int row = 0; row < Rows(); ++row) {
      QCOMPARE(Cell(row, FileListModel::kResult),
               row < failed.size() ? QStringLiteral("FAILED") : QStringLiteral("OK"));
    }
    QCOMPARE(Cell(0, FileListModel::kName), failed.at(0));
    ClickHeader(FileListModel::kSize);
    QCOMPARE(Cell(0, FileListModel::kName), QStringLiteral("f000")); // "0", one byte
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
    const std::filesystem::path big = BigFile(dir);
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
      QVERIFY2(Text("summary").startsWith(QStringLiteral("Stopped.")), qPrintable(Text("summary")));
      QCOMPARE(Cell(1, FileListModel::kResult), QStringLiteral("stopped"));
    }
    QTRY_VERIFY(!HeldOpen(big));
    QVERIFY(clock.elapsed() < 10'000);
  }

  // Tab leaves the table for the controls below it; Esc and Close close a
  // window with nothing running; screen readers are told it is a frame.
  void keysAndScreenReaders_data() {
    QTest::addColumn<QString>("close"); // "Esc" or the Close button
    QTest::newRow("Esc") << "Esc";
    QTest::newRow("Close") << "Close";
  }
  void keysAndScreenReaders() {
    QFETCH(QString, close);
    const Sample sample;
    Open(FileListSource::Kind::Files, {sample.Folder()});
    WaitUntilFinished();
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(window_.get());
    QVERIFY(accessible != nullptr);
    QCOMPARE(accessible->role(), QAccessible::Window);

    Table()->setFocus();
    QStringList reached;
    for (int i = 0; i < 20 && !reached.contains(QStringLiteral("files")); ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      reached.append(QApplication::focusWidget()->objectName());
    }
    for (const char *control : {"onlyProblems", "btnAgain", "btnSave", "btnClose", "btnAddFiles"}) {
      QVERIFY2(reached.contains(QLatin1String(control)), qPrintable(reached.join(u' ')));
    }
    if (close == u"Esc") {
      QTest::keyClick(window_.get(), Qt::Key_Escape);
    } else {
      Find<QPushButton>("btnClose")->click();
    }
    QVERIFY(!window_->isVisible());
  }

  // Size, column widths, "Only problems" and the folders last used outlive
  // the window; the dialogs open in the last folder.
  void remembersItsSettings() {
    const Sample sample;
    Open(FileListSource::Kind::Files, {sample.Folder()});
    WaitUntilFinished();
    Find<QCheckBox>("onlyProblems")->click();
    window_->resize(700, 400);
    Table()->horizontalHeader()->resizeSection(FileListModel::kDigest, 333);
    desktop_->folderChoice = sample.Folder() + QStringLiteral("/sub");
    Find<QPushButton>("btnAddFolder")->click();
    WaitUntilFinished();
    window_->close();

    Open(FileListSource::Kind::Files, {});
    QVERIFY(Find<QCheckBox>("onlyProblems")->isChecked());
    QCOMPARE(window_->size(), QSize(700, 400));
    QCOMPARE(Table()->horizontalHeader()->sectionSize(FileListModel::kDigest), 333);
    Find<QPushButton>("btnAddFiles")->click();
    QCOMPARE(desktop_->filesRequests.size(), 1);
    QCOMPARE(desktop_->filesRequests[0].folder, *desktop_->folderChoice);
    QCOMPARE(desktop_->filesRequests[0].history.value(0), *desktop_->folderChoice);
  }

  // An empty window, as the applications menu opens it, takes a folder, a
  // checksum list and a drop; each runs after the one before.
  void takesFilesFoldersAndListsWhenEmpty() {
    const Sample sample;
    const QString list =
        Native(sample.dir.Write("photos/sums.md5", (Lower("alpha") + "  a.jpg\n").toStdString()));
    Open(FileListSource::Kind::Files, {});
    QCOMPARE(window_->windowTitle(), QStringLiteral("Files and checksum lists \u2014 Morvane MD5"));
    QVERIFY(Find<QLabel>("summary")->isVisible());
    QVERIFY(!window_->IsRunning());
    QVERIFY(!Find<QPushButton>("btnSave")->isEnabled());
    QVERIFY(!Find<QPushButton>("btnAgain")->isEnabled());

    desktop_->folderChoice = sample.Folder() + QStringLiteral("/sub");
    Find<QPushButton>("btnAddFolder")->click();
    desktop_->filesChoice = {list};
    Find<QPushButton>("btnAddLists")->click(); // waits for the folder's run
    WaitUntilFinished();
    QCOMPARE(window_->windowTitle(), QStringLiteral("sub and sums.md5 \u2014 Morvane MD5"));
    QCOMPARE(Rows(), 2);
    QCOMPARE(Cell(0, FileListModel::kName), QStringLiteral("sub/z.png")); // below photos now
    QCOMPARE(Cell(1, FileListModel::kResult), QStringLiteral("OK"));

    // A list dropped is verified, anything else digested.
    QVERIFY(Drop(window_.get(), {list, sample.Folder() + QStringLiteral("/a.jpg")}));
    WaitUntilFinished();
    QCOMPARE(Rows(), 4);
    QCOMPARE(Cell(2, FileListModel::kResult), QStringLiteral("OK"));
    QCOMPARE(Cell(3, FileListModel::kDigest), Upper("alpha"));
    QCOMPARE(Cell(3, FileListModel::kResult), QString());
    QVERIFY(!Drop(window_.get(), {sample.Folder() + QStringLiteral("/gone")}));
  }

  // The report is written as results come in: what was checked is on disk
  // while the run goes on.
  void reportIsWrittenAsRowsComeIn() {
    const TempDir dir;
    const TempDir elsewhere;
    BigFile(dir);
    dir.Write("small", "s");
    Open(FileListSource::Kind::Files, {Native(dir.path())});
    QTRY_COMPARE_WITH_TIMEOUT(window_->Model()->Count(morvane::files::Verdict::Digested), 1U,
                              kLongWaitMs);
    const QString report = Native(elsewhere.path() / "report.csv");
    desktop_->saveChoice = report;
    Find<QPushButton>("btnReport")->click();
    QVERIFY(window_->IsRunning());
    const auto written = [&] {
      QFile file(report);
      return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray small = "small,1,," + Lower("s").toLatin1() + ",\r\n";
    QCOMPARE(written(), "name,size,expected,computed,result\r\n" + small);
    Find<QPushButton>("btnStop")->click();
    WaitUntilFinished();
    QCOMPARE(written(), "name,size,expected,computed,result\r\n" + small + "zbig,,,,stopped\r\n");
    QCOMPARE(Text("status"), QStringLiteral("Report written to %1.").arg(report));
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
    QStringList paths;
    for (const QString &url : urls) {
      paths.append(QString(url).replace(QStringLiteral("$DIR"), sample.Folder()));
    }
    QWidget *target = onInputBox ? static_cast<QWidget *>(main.E1) : &main;
    QCOMPARE(Drop(target, paths), !title.isEmpty());
    if (title.isEmpty()) {
      QCoreApplication::processEvents();
      QVERIFY(ShownListWindow() == nullptr);
    } else {
      QTRY_VERIFY(ShownListWindow() != nullptr);
      FileListWindow *list = ShownListWindow();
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

  // One checksum list dropped on the main window is digested as ever, and a
  // link under the result box, reached by Tab, verifies it instead; it is
  // there only while the list is the input, and only for a list that names
  // files. Each case: the file dropped and what it holds.
  void checksumListDroppedOnTheMainWindow_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("contents");
    QTest::addColumn<QString>("link"); // its accessible name; empty: none
    const QString two = Lower("alpha") + "  a.jpg\n" + Lower("delta") + "  sub/z.png\n";
    QTest::newRow("MD5SUMS") << "MD5SUMS" << two << "Verify the 2 files MD5SUMS lists";
    QTest::newRow("*.md5, one file") << "x.md5" << Lower("alpha") + "  a.jpg\n"
                                     << "Verify the file x.md5 lists";
    QTest::newRow("not named as a list") << "sums.txt" << two << "";
    QTest::newRow("no checksum lines") << "junk.md5"
                                       << "junk\n"
                                       << "";
  }
  void checksumListDroppedOnTheMainWindow() {
    QFETCH(QString, name);
    QFETCH(QString, contents);
    QFETCH(QString, link);
    const Sample sample;
    const QString list =
        Native(sample.dir.Write("photos/" + name.toStdString(), contents.toStdString()));
    TfrmMain main(*desktop_);
    main.show();
    QVERIFY(QTest::qWaitForWindowActive(&main));
    QSignalSpy read(&main, &TfrmMain::droppedListRead);
    QVERIFY(Drop(&main, {list}));
    QTRY_COMPARE(main.E2->text(), Upper(contents.toStdString()));
    QCOMPARE(main.E1->text(), list);
    if (IsChecksumListName(name)) {
      QTRY_COMPARE(read.count(), 1);
    }
    const auto verify = [&] { return main.findChild<TLink *>(QStringLiteral("VerifyList")); };
    if (link.isEmpty()) {
      QVERIFY(verify() == nullptr);
      return;
    }
    QVERIFY(verify() != nullptr);
    QCOMPARE(verify()->accessibleName(), link);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(verify());
    QCOMPARE(accessible->role(), QAccessible::Link);
    // In the form's free room: inside it, over no other control, whole.
    QVERIFY(main.rect().contains(verify()->geometry()));
    for (QWidget *control : main.findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
      if (control != verify() && control != main.Bevel1 && control->isVisible()) {
        QVERIFY2(!control->geometry().intersects(verify()->geometry()),
                 qPrintable(control->objectName()));
      }
    }
    QVERIFY(verify()->fontMetrics().horizontalAdvance(verify()->text()) <= verify()->width());
    main.E2->setFocus();
    QTest::keyClick(main.E2, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), verify());
    QTest::keyClick(verify(), Qt::Key_Return);
    QTRY_VERIFY(ShownListWindow() != nullptr);
    FileListWindow *opened = ShownListWindow();
    QCOMPARE(opened->windowTitle(), QStringLiteral("%1 \u2014 Morvane MD5").arg(name));
    QTRY_VERIFY_WITH_TIMEOUT(!opened->IsRunning(), kLongWaitMs);
    QCOMPARE(opened->Model()->Count(morvane::files::Verdict::Ok),
             std::size_t(contents.count(u'\n')));
    opened->close();

    QTest::keyClick(main.E1, Qt::Key_X);
    QTRY_VERIFY(verify() == nullptr);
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

  // With "Also look for files not in the list" ticked, a list opened from
  // the window, and from then on one given on the command line, is audited:
  // its rows and summary tell what is new and what moved, and a list saved of
  // them verifies with each file where it is now. Without it (every test
  // above), lists are verified as ever.
  void auditsAListWhenAsked() {
    const AuditSample sample;
    sample.dir.Write("photos/x.tmp", "left out");
    Open(FileListSource::Kind::Files, {});
    QVERIFY(!Find<QCheckBox>("lookForNew")->isChecked());
    Find<QCheckBox>("lookForNew")->click();
    Find<QLineEdit>("exclusions")->setText(QStringLiteral("*.tmp"));
    desktop_->filesChoice = {sample.list};
    Find<QPushButton>("btnAddLists")->click();
    WaitUntilFinished();
    QCOMPARE(Text("summary"), QStringLiteral("1 OK, 1 changed, 1 missing, 1 moved, 1 new\n"
                                             "1 computed checksum did NOT match\n"
                                             "The exclusions left out 1 file."));
    QCOMPARE(Rows(), 5);
    QCOMPARE(ResultOf(QStringLiteral("same")), QStringLiteral("OK"));
    QCOMPARE(ResultOf(QStringLiteral("changed")), QStringLiteral("FAILED"));
    QCOMPARE(ResultOf(QStringLiteral("gone")), QStringLiteral("missing"));
    QCOMPARE(ResultOf(QStringLiteral("moved")), QStringLiteral("moved to sub/moved"));
    QCOMPARE(ResultOf(QStringLiteral("new")), QStringLiteral("new"));
    Find<QCheckBox>("onlyProblems")->click(); // the list says nothing of new and moved files
    QCOMPARE(Rows(), 4);
    const int moved = RowOf(QStringLiteral("moved"));
    QCOMPARE(Cell(moved, FileListModel::kDigest), Upper("moved"));
    QCOMPARE(Cell(moved, FileListModel::kResult, Qt::ToolTipRole),
             QStringLiteral("Moved: it is no longer here, and sub/moved, which the list does not "
                            "name, has its digest."));
    QVERIFY(Find<QPushButton>("btnUpdate")->isVisible());
    QVERIFY(Find<QPushButton>("btnUpdate")->isEnabled());

    const QString saved = sample.Folder() + QStringLiteral("/saved.md5");
    desktop_->saveChoice = saved;
    window_->Save();
    const auto [status, output] = Md5sumCheck(saved, sample.Folder());
    QVERIFY2(status == 0, qPrintable(output));
    QCOMPARE(output.count(QStringLiteral(": OK\n")), 4);
    QVERIFY2(output.contains(QStringLiteral("sub/moved: OK")), qPrintable(output));

    Close();
    const FileListSource source{FileListSource::Kind::Lists, {sample.list}};
    window_ = std::make_unique<FileListWindow>(*desktop_, source, FileListWindow::StartRun(source));
    QVERIFY(Find<QCheckBox>("lookForNew")->isChecked());
    QCOMPARE(Find<QLineEdit>("exclusions")->text(), QStringLiteral("*.tmp"));
    WaitUntilFinished();
    QCOMPARE(window_->Model()->Count(morvane::files::Verdict::Moved), 1U);
    QCOMPARE(window_->Model()->Count(morvane::files::Verdict::New), 1U); // saved.md5 is a list
  }

  // Update the list… says what will change, then writes the list as
  // morvane-md5sum --update does: changed files keep their lines unless
  // accepted, and the old list is kept as MD5SUMS~ unless that is unticked.
  void updatesTheListItAudited_data() {
    QTest::addColumn<bool>("accept");
    QTest::addColumn<bool>("keep");
    QTest::newRow("changed left as listed, old list kept") << false << true;
    QTest::newRow("changed accepted, no copy") << true << false;
  }
  void updatesTheListItAudited() {
    QFETCH(bool, accept);
    QFETCH(bool, keep);
    const AuditSample sample;
    LookForNew();
    Open(FileListSource::Kind::Lists, {sample.list});
    WaitUntilFinished();
    desktop_->answers = {0};
    desktop_->ticks = {{accept, keep}};
    QSignalSpy updated(window_.get(), &FileListWindow::updated);
    Find<QPushButton>("btnUpdate")->click();
    QCOMPARE(desktop_->questions.size(), 1);
    QCOMPARE(desktop_->questions[0].text,
             QStringLiteral("Bring MD5SUMS up to date with its folder?\n%1: 1 added, 1 renamed, "
                            "1 removed; 1 changed file keeps its old line unless changed files "
                            "are accepted.")
                 .arg(sample.list));
    QCOMPARE(desktop_->questions[0].choices, QStringList{QStringLiteral("Update")});
    QCOMPARE(desktop_->offeredToggles.size(), 1);
    const QList<Toggle> &offered = desktop_->offeredToggles[0];
    QCOMPARE(offered.size(), 2);
    QVERIFY(!offered[0].checked);
    QCOMPARE(offered[1].text, QStringLiteral("Keep a copy of the old list as MD5SUMS~"));
    QVERIFY(offered[1].checked);
    QTRY_COMPARE_WITH_TIMEOUT(updated.count(), 1, kLongWaitMs);

    QCOMPARE(AuditSample::Read(sample.list),
             QByteArray::fromStdString(Line("same", "same") +
                                       Line(accept ? "now" : "was", "changed") +
                                       Line("moved", "sub/moved") + Line("new", "new")));
    QCOMPARE(QFile::exists(sample.list + u'~'), keep);
    if (keep) {
      QCOMPARE(AuditSample::Read(sample.list + u'~'), QByteArray::fromStdString(sample.text));
    }
    const auto [status, output] = Md5sumCheck(sample.list, sample.Folder());
    QVERIFY2((status == 0) == accept, qPrintable(output));
    QVERIFY(desktop_->boxes.isEmpty());
    QCOMPARE(Text("status"),
             keep ? QStringLiteral("%1 updated: 1 added, 1 renamed, 1 removed; the old list is "
                                   "kept as MD5SUMS~.")
                        .arg(sample.list)
                  : QStringLiteral("%1 updated: 1 added, 1 renamed, 1 removed, 1 changed.")
                        .arg(sample.list));
    QVERIFY(!Find<QPushButton>("btnUpdate")->isEnabled()); // its audit no longer tells the list
  }

  // An update that cannot be written says why, and the list stays as it is,
  // with nothing of the attempt left beside it; it can be tried again.
  void aFailedUpdateLeavesTheListAsItIs_data() {
    QTest::addColumn<bool>("edited"); // else the new list cannot be put in place
    QTest::addColumn<QString>("reason");
    QTest::newRow("the disk refuses it") << false << "Input/output error";
    QTest::newRow("the list changed since its audit") << true << "it changed while it was audited";
  }
  void aFailedUpdateLeavesTheListAsItIs() {
    QFETCH(bool, edited);
    QFETCH(QString, reason);
    const AuditSample sample;
    LookForNew();
    Open(FileListSource::Kind::Lists, {sample.list});
    WaitUntilFinished();
    if (edited) {
      QFile list(sample.list);
      QVERIFY(list.open(QIODevice::Append));
      list.write("# edited\n");
    } else {
      window_->SetFileWrites(std::make_shared<RefusingWrites>());
    }
    const QByteArray before = AuditSample::Read(sample.list);
    desktop_->answers = {0, 0};
    desktop_->ticks = {{false, false}, {false, false}};
    QSignalSpy updated(window_.get(), &FileListWindow::updated);
    Find<QPushButton>("btnUpdate")->click();
    QTRY_COMPARE_WITH_TIMEOUT(updated.count(), 1, kLongWaitMs);
    QCOMPARE(desktop_->boxes.size(), 1);
    QVERIFY(desktop_->boxes[0].error);
    QCOMPARE(desktop_->boxes[0].text,
             QStringLiteral("%1: not updated: %2").arg(sample.list, reason));
    QCOMPARE(AuditSample::Read(sample.list), before);
    QCOMPARE(QDir(sample.Folder()).entryList(QDir::Files),
             (QStringList{"changed", "MD5SUMS", "new", "same"}));
    QVERIFY(Find<QPushButton>("btnUpdate")->isEnabled());
    Find<QPushButton>("btnUpdate")->click();
    QTRY_COMPARE_WITH_TIMEOUT(updated.count(), 2, kLongWaitMs);
    QCOMPARE(AuditSample::Read(sample.list), before);
  }

  // An audit stopped mid-file is no clean one: the summary says so, never in
  // green, and there is nothing to update from it.
  void aStoppedAuditSaysSo() {
    const TempDir dir;
    const std::filesystem::path big = BigFile(dir);
    dir.Write("small", "s");
    const QString list = Native(dir.Write("MD5SUMS", Line("s", "small")));
    LookForNew();
    Open(FileListSource::Kind::Lists, {list});
    QTRY_VERIFY_WITH_TIMEOUT(HeldOpen(big), kLongWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(window_->Model()->Count(morvane::files::Verdict::Ok), 1U,
                              kLongWaitMs);
    Find<QPushButton>("btnStop")->click();
    WaitUntilFinished();
    QCOMPARE(Text("summary"),
             QStringLiteral("Stopped before every file was seen: the counts are of those seen.\n"
                            "1 OK, 0 changed, 0 missing, 0 moved, 0 new"));
    const QColor shown = Find<QLabel>("summary")->palette().color(QPalette::WindowText);
    QVERIFY(shown.red() > shown.green());
    QVERIFY(Find<QPushButton>("btnUpdate")->isVisible());
    QVERIFY(!Find<QPushButton>("btnUpdate")->isEnabled());
    QTRY_VERIFY(!HeldOpen(big));
  }

  // A folder's walk leaves out what the field's patterns match, and the
  // summary counts it; with no list audited there is nothing to update.
  void exclusionsLeaveFilesOutOfFolders() {
    const Sample sample;
    std::filesystem::create_directories(sample.dir.path() / "photos/cache/deep");
    sample.dir.Write("photos/cache/deep/c", "c");
    sample.dir.Write("photos/a.tmp", "t");
    Open(FileListSource::Kind::Files, {});
    Find<QLineEdit>("exclusions")->setText(QStringLiteral("*.tmp  cache/"));
    window_->Add({FileListSource::Kind::Files, {sample.Folder()}});
    WaitUntilFinished();
    QCOMPARE(Rows(), sample.names.size());
    QCOMPARE(Text("summary"),
             QStringLiteral("4 of 4 files digested. The exclusions left out 1 file and 1 folder."));
    QVERIFY(!Find<QPushButton>("btnUpdate")->isVisible());
  }
};

QTEST_MAIN(FileListTest)
#include "file_list_test.moc"
