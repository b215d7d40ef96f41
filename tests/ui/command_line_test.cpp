// The program's arguments: the file to open, --help, --version and the
// errors, with Qt's own options let through.
#include "command_line.h"

#include <QtTest>

#include <optional>

class CommandLineTest : public QObject {
  Q_OBJECT

private slots:
  void readsTheArguments_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<std::optional<int>>("status");
    QTest::addColumn<QString>("output"); // the start of what is printed
    QTest::addColumn<std::optional<QString>>("file");
    const std::optional<int> runs;
    const std::optional<QString> noFile;
    const QString help = QStringLiteral("Usage: MorvaneMD5Tool [options] [file]\n");
    const QString version = QStringLiteral("MorvaneMD5Tool " MORVANE_VERSION "\n");

    QTest::newRow("nothing") << QStringList{} << runs << QString() << noFile;
    QTest::newRow("--help") << QStringList{"--help"} << std::optional(0) << help << noFile;
    QTest::newRow("-h") << QStringList{"-h"} << std::optional(0) << help << noFile;
    QTest::newRow("--version") << QStringList{"--version"} << std::optional(0) << version << noFile;
    QTest::newRow("-v, with a file")
        << QStringList{"-v", "a.iso"} << std::optional(0) << version << noFile;
    QTest::newRow("unknown option") << QStringList{"--bogus", "a.iso"} << std::optional(2)
                                    << "MorvaneMD5Tool: Unknown option 'bogus'.\n"
                                       "Try 'MorvaneMD5Tool --help' for more information.\n"
                                    << noFile;
    QTest::newRow("a value for --help")
        << QStringList{"--help=all"} << std::optional(2) << "MorvaneMD5Tool: " << noFile;
    QTest::newRow("two files") << QStringList{"a.iso", "b.iso"} << std::optional(2)
                               << "MorvaneMD5Tool: one file at most, 2 were given.\n"
                               << noFile;

    QTest::newRow("absolute") << QStringList{"/data/a.iso"} << runs << QString()
                              << std::optional<QString>("/data/a.iso");
    QTest::newRow("relative") << QStringList{"sub/a.iso"} << runs << QString()
                              << std::optional<QString>("/home/ann/sub/a.iso");
    QTest::newRow("./ dropped") << QStringList{"././a.iso"} << runs << QString()
                                << std::optional<QString>("/home/ann/a.iso");
    QTest::newRow(".. kept") << QStringList{"link/../a.iso"} << runs << QString()
                             << std::optional<QString>("/home/ann/link/../a.iso");
    QTest::newRow("after --") << QStringList{"--", "-v"} << runs << QString()
                              << std::optional<QString>("/home/ann/-v");
    QTest::newRow("Qt's options") << QStringList{"-platform", "xcb", "-style=fusion", "-reverse",
                                                 "--display", ":1",  "a.iso"}
                                  << runs << QString() << std::optional<QString>("/home/ann/a.iso");
  }
  void readsTheArguments() {
    QFETCH(QStringList, arguments);
    QFETCH(std::optional<int>, status);
    QFETCH(QString, output);
    QFETCH(std::optional<QString>, file);
    arguments.prepend(QStringLiteral("/usr/bin/MorvaneMD5Tool"));
    const CommandLine line = ParseCommandLine(arguments, QStringLiteral("/home/ann"));
    QCOMPARE(line.exitStatus, status);
    QVERIFY2(line.output.startsWith(output), qPrintable(line.output));
    QCOMPARE(line.output.isEmpty(), output.isEmpty());
    QCOMPARE(line.file, file);
  }

  void helpListsTheOptions() {
    const CommandLine line = ParseCommandLine({QStringLiteral("MorvaneMD5Tool"), "--help"}, "/");
    for (const char *option : {"-h, --help", "-v, --version", "file"}) {
      QVERIFY2(line.output.contains(QLatin1String(option)), option);
    }
  }
};

QTEST_APPLESS_MAIN(CommandLineTest)
#include "command_line_test.moc"
