// Path splitting, the existence test, the application title and the error
// box's wording.
#include "sysutils.h"
#include "test_support.h"

#include <QFile>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using morvane::test::TempDir;

// Checks the pure path and text helpers, plus FileExists against real entries made in a temporary
// folder.
class SysUtilsTest : public QObject {
  Q_OBJECT

private slots:
  // The folder part keeps its trailing slash and the name is everything after the last slash, so
  // folder plus name gives back the path in every row.
  void splitsPathAtLastSlash_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::newRow("full path") << "/home/ann/notes.txt"
                               << "/home/ann/"
                               << "notes.txt";
    // A path ending in a slash has an empty name.
    QTest::newRow("ends in a slash") << "/home/ann/"
                                     << "/home/ann/"
                                     << "";
    // With no slash at all, the folder is empty and the name is the whole path.
    QTest::newRow("bare name") << "notes.txt"
                               << ""
                               << "notes.txt";
    // Dots are not treated as separators, so "v1.2" stays whole within the folder part.
    QTest::newRow("relative") << "docs/v1.2/notes"
                              << "docs/v1.2/"
                              << "notes";
    QTest::newRow("root") << "/"
                          << "/"
                          << "";
    QTest::newRow("empty") << ""
                           << ""
                           << "";
    // The split works on characters, so multibyte names are kept whole.
    QTest::newRow("non-ASCII") << QStringLiteral("/tmp/日本/straße.txt")
                               << QStringLiteral("/tmp/日本/") << QStringLiteral("straße.txt");
  }
  void splitsPathAtLastSlash() {
    QFETCH(QString, path);
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QCOMPARE(ExtractFilePath(path), folder);
    QCOMPARE(ExtractFileName(path), name);
  }

  // FileExists is true for any entry that resolves to something other than a folder.
  void fileExistsMeansAnEntryThatIsNoFolder() {
    const TempDir dir;
    const QString root = QString::fromStdString(dir.path().string());
    const QString file = QString::fromStdString(dir.Write("f.txt", "x").string());
    QVERIFY(QFile::link(file, root + "/to-file"));
    QVERIFY(QFile::link(root, root + "/to-folder"));
    // "gone" is never created, so this link dangles.
    QVERIFY(QFile::link(root + "/gone", root + "/dangling"));
    QCOMPARE(::mkfifo(QFile::encodeName(root + "/fifo").constData(), 0600), 0);

    const struct {
      QString path;
      bool exists;
    } cases[] = {
        {file, true},
        {root + "/to-file", true},
        {root + "/fifo", true}, // the digest refuses it, with its own message
        {root, false},
        {root + "/to-folder", false},
        {root + "/dangling", false},
        {root + "/missing", false},
        {file + "/", false},
        {QString(), false},
        {file + QChar(u'\0') + "tail", false}, // would reach the system as `file`
    };
    for (const auto &c : cases) {
      // The path is printed with any failure, which names the failing case.
      QVERIFY2(FileExists(c.path) == c.exists, qPrintable(c.path));
    }
  }

  // The title is the base name cut at its first dot, then lowercased except for the first
  // character, which is kept as given. For example, "MorvaneMD5Tool" gives "Morvanemd5tool".
  void titleComesFromProgramName_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::newRow("installed") << "/usr/bin/MorvaneMD5Tool"
                               << "Morvanemd5tool";
    // The cut happens at the first dot of the base name, not at the dot in the folder "x.y".
    QTest::newRow("cut at the first dot") << "/opt/x.y/My.Tool.bin"
                                          << "My";
    // The first character is not capitalised: the lowercase 'u' stays lowercase.
    QTest::newRow("first letter kept") << "ui_Form_Test"
                                       << "ui_form_test";
    QTest::newRow("empty") << ""
                           << "";
  }
  void titleComesFromProgramName() {
    QFETCH(QString, path);
    QFETCH(QString, title);
    QCOMPARE(TitleFromExecutable(path), title);
  }

  // A full stop is added only when the message lacks one. An empty message stays empty.
  void errorMessageEndsInFullStop_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("without") << R"("/p" is not a regular file)"
                             << R"("/p" is not a regular file.)";
    QTest::newRow("with") << "Out of memory."
                          << "Out of memory.";
    QTest::newRow("empty") << ""
                           << "";
  }
  void errorMessageEndsInFullStop() {
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(WithFullStop(message), shown);
  }
};

// Runs with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(SysUtilsTest)
#include "sysutils_test.moc"
