// The program's arguments: the file to open, the many files, folder or
// checksum lists for the file list window, --help, --version and the errors,
// with Qt's own options let through.
#include "command_line.h"

#include <QtTest>

#include <optional>

// Data-driven tests of ParseCommandLine, which gets the arguments with the program path first and
// a working folder to resolve relative names against.
class CommandLineTest : public QObject {
  Q_OBJECT

private slots:
  void readsTheArguments_data() {
    QTest::addColumn<QStringList>("arguments");
    // Empty means the program goes on to run; a value is the exit status it stops with after
    // printing.
    QTest::addColumn<std::optional<int>>("status");
    QTest::addColumn<QString>("output"); // the start of what is printed
    QTest::addColumn<std::optional<QString>>("file");
    // Empty means no file list window; otherwise its kind (files to digest or checksum lists) and
    // the resolved paths.
    QTest::addColumn<std::optional<FileListSource>>("list");
    const std::optional<int> runs;
    const std::optional<QString> noFile;
    const std::optional<FileListSource> noList;
    // Builds the expected source for the file list window given files or folders to digest.
    const auto files = [](const QStringList &paths) {
      return std::optional(FileListSource{FileListSource::Kind::Files, paths});
    };
    // Builds the expected source for the file list window given checksum lists to check.
    const auto lists = [](const QStringList &paths) {
      return std::optional(FileListSource{FileListSource::Kind::Lists, paths});
    };
    // Only this first line of the help text is checked per row; helpListsTheOptions checks the
    // rest.
    const QString help = QStringLiteral("Usage: MorvaneMD5Tool [options] [file...]\n");
    const QString version = QStringLiteral("MorvaneMD5Tool " MORVANE_VERSION "\n");

    // No arguments: the program runs, prints nothing, opens no file and no list window.
    QTest::newRow("nothing") << QStringList{} << runs << QString() << noFile << noList;
    QTest::newRow("--help") << QStringList{"--help"} << std::optional(0) << help << noFile
                            << noList;
    QTest::newRow("-h") << QStringList{"-h"} << std::optional(0) << help << noFile << noList;
    QTest::newRow("--version") << QStringList{"--version"} << std::optional(0) << version << noFile
                               << noList;
    // -v wins over a file given with it: the version is printed and the file is not opened.
    QTest::newRow("-v, with a file")
        << QStringList{"-v", "a.iso"} << std::optional(0) << version << noFile << noList;
    // An unknown option stops with status 2, naming the option without its dashes and pointing to
    // --help.
    QTest::newRow("unknown option") << QStringList{"--bogus", "a.iso"} << std::optional(2)
                                    << "MorvaneMD5Tool: Unknown option 'bogus'.\n"
                                       "Try 'MorvaneMD5Tool --help' for more information.\n"
                                    << noFile << noList;
    // --help takes no value; only the start of the error is fixed.
    QTest::newRow("a value for --help")
        << QStringList{"--help=all"} << std::optional(2) << "MorvaneMD5Tool: " << noFile << noList;

    QTest::newRow("absolute") << QStringList{"/data/a.iso"} << runs << QString()
                              << std::optional<QString>("/data/a.iso") << noList;
    // A relative name is joined to the working folder passed to ParseCommandLine.
    QTest::newRow("relative") << QStringList{"sub/a.iso"} << runs << QString()
                              << std::optional<QString>("/home/ann/sub/a.iso") << noList;
    // "." components are dropped from the joined path.
    QTest::newRow("./ dropped") << QStringList{"././a.iso"} << runs << QString()
                                << std::optional<QString>("/home/ann/a.iso") << noList;
    // ".." is kept, so a path through a symbolic link is not shortened by text alone.
    QTest::newRow(".. kept") << QStringList{"link/../a.iso"} << runs << QString()
                             << std::optional<QString>("/home/ann/link/../a.iso") << noList;
    // After "--" a name that looks like an option is a file.
    QTest::newRow("after --") << QStringList{"--", "-v"} << runs << QString()
                              << std::optional<QString>("/home/ann/-v") << noList;
    // Qt's own options and their values, such as "-platform xcb" and "--display :1", are skipped:
    // neither files nor unknown options.
    QTest::newRow("Qt's options") << QStringList{"-platform", "xcb", "-style=fusion", "-reverse",
                                                 "--display", ":1",  "a.iso"}
                                  << runs << QString() << std::optional<QString>("/home/ann/a.iso")
                                  << noList;

    // Addresses, as launchers and scripts pass them: read as the box reads a
    // pasted one.
    QTest::newRow("file:// address")
        << QStringList{"file:///srv/iso/dir%20x/a%20b.iso"} << runs << QString()
        << std::optional<QString>("/srv/iso/dir x/a b.iso") << noList;
    // A localhost host counts as this machine and is dropped from the path.
    QTest::newRow("file://localhost/")
        << QStringList{"file://localhost/srv/a.iso"} << runs << QString()
        << std::optional<QString>("/srv/a.iso") << noList;
    // A file address with any other host stops with status 2.
    QTest::newRow("another machine's file")
        << QStringList{"file://server/srv/a.iso"} << std::optional(2)
        << "MorvaneMD5Tool: file://server/srv/a.iso: not the address of a file on this machine.\n"
        << noFile << noList;
    // An address with a query is refused.
    QTest::newRow("an address with a query")
        << QStringList{"file:///srv/a.iso?x=1"} << std::optional(2) << "MorvaneMD5Tool: " << noFile
        << noList;

    // The file list window alone.
    QTest::newRow("two files") << QStringList{"a.iso", "file:///b%20c.iso"} << runs << QString()
                               << noFile << files({"/home/ann/a.iso", "/b c.iso"});
    // A folder goes to the file list window rather than being opened as one file.
    QTest::newRow("a folder") << QStringList{"/"} << runs << QString() << noFile << files({"/"});
    // Names after --check are checksum lists, and file addresses among them are decoded as well.
    QTest::newRow("--check") << QStringList{"--check", "MD5SUMS", "file:///d/x%20y.md5"} << runs
                             << QString() << noFile << lists({"/home/ann/MD5SUMS", "/d/x y.md5"});
    QTest::newRow("-c, one list") << QStringList{"-c", "a.md5"} << runs << QString() << noFile
                                  << lists({"/home/ann/a.md5"});
    // --files alone opens an empty file list window.
    QTest::newRow("--files, nothing: an empty window")
        << QStringList{"--files"} << runs << QString() << noFile << files({});
    QTest::newRow("-f, one file") << QStringList{"-f", "a.iso"} << runs << QString() << noFile
                                  << files({"/home/ann/a.iso"});
    // --check without any list stops with status 2.
    QTest::newRow("--check, no list")
        << QStringList{"--check"} << std::optional(2)
        << "MorvaneMD5Tool: --check needs at least one checksum list.\n"
        << noFile << noList;
  }
  void readsTheArguments() {
    QFETCH(QStringList, arguments);
    QFETCH(std::optional<int>, status);
    QFETCH(QString, output);
    QFETCH(std::optional<QString>, file);
    QFETCH(std::optional<FileListSource>, list);
    // ParseCommandLine expects the program path first, as argv gives it.
    arguments.prepend(QStringLiteral("/usr/bin/MorvaneMD5Tool"));
    const CommandLine line = ParseCommandLine(arguments, QStringLiteral("/home/ann"));
    QCOMPARE(line.exitStatus, status);
    // Only the start of the output is fixed; the output is shown on failure.
    QVERIFY2(line.output.startsWith(output), qPrintable(line.output));
    // An empty expected prefix matches anything, so this also demands that nothing is printed
    // exactly when nothing is expected.
    QCOMPARE(line.output.isEmpty(), output.isEmpty());
    QCOMPARE(line.file, file);
    QCOMPARE(line.list, list);
  }

  void helpListsTheOptions() {
    // Every option and the file argument must appear somewhere in the help text; the working
    // folder plays no part.
    const CommandLine line = ParseCommandLine({QStringLiteral("MorvaneMD5Tool"), "--help"}, "/");
    for (const char *option :
         {"-c, --check", "-f, --files", "-h, --help", "-v, --version", "file"}) {
      QVERIFY2(line.output.contains(QLatin1String(option)), option);
    }
  }
};

QTEST_APPLESS_MAIN(CommandLineTest)
#include "command_line_test.moc"
