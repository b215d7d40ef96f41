// What a pasted path that names nothing may have meant.
#include "pasted_path.h"

#include <QtTest>

// Each row gives typed text and the exact, ordered list of readings expected from it; an empty
// list means nothing is offered.
class PastedPathTest : public QObject {
  Q_OBJECT

private slots:
  void readsPathsAsPasted_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("candidates");
    const QStringList none;
    // Only trailing whitespace goes, and the text as typed is never a candidate, so one stripping
    // step gives one entry.
    QTest::newRow("trailing newline") << "/tmp/a.iso\n" << QStringList{"/tmp/a.iso"};
    QTest::newRow("trailing spaces, CR LF") << "/tmp/a.iso \t\r\n" << QStringList{"/tmp/a.iso"};
    QTest::newRow("single quotes") << "'/tmp/my file.iso'" << QStringList{"/tmp/my file.iso"};
    // Steps stack: trimming yields the quoted text, then unquoting drops the quotes, and each
    // intermediate string is listed in order.
    QTest::newRow("double quotes, newline")
        << "\"/tmp/my file.iso\"\n"
        << QStringList{"\"/tmp/my file.iso\"", "/tmp/my file.iso"};
    // An encoded %23 decodes to '#', whereas a bare '#' (row "fragment" below) makes the URI
    // rejected.
    QTest::newRow("file URI") << "file:///tmp/my%20file%23.iso" << QStringList{"/tmp/my file#.iso"};
    QTest::newRow("file URI, localhost")
        << "file://localhost/tmp/a.iso" << QStringList{"/tmp/a.iso"};
    QTest::newRow("file URI, one slash") << "file:/tmp/a.iso" << QStringList{"/tmp/a.iso"};
    QTest::newRow("file URI, UTF-8")
        << "file:///tmp/stra%C3%9Fe.txt" << QStringList{QStringLiteral("/tmp/straße.txt")};
    QTest::newRow("file URI, quoted, newline")
        << "'file:///tmp/a%20b'\n"
        << QStringList{"'file:///tmp/a%20b'", "file:///tmp/a%20b", "/tmp/a b"};
    QTest::newRow("home") << "~/Downloads/a.iso" << QStringList{"/home/ann/Downloads/a.iso"};
    QTest::newRow("home, quoted, newline")
        << "'~/a.iso'\n"
        << QStringList{"'~/a.iso'", "~/a.iso", "/home/ann/a.iso"};

    // A file URI is accepted only with no host or "localhost", and only without query or fragment.
    QTest::newRow("another machine's file") << "file://server/tmp/a.iso" << none;
    QTest::newRow("file URI with a fragment") << "file:///tmp/a#b.iso" << none;
    QTest::newRow("file URI with a query") << "file:///tmp/a?b.iso" << none;
    QTest::newRow("web address") << "https://example.com/a.iso" << none;
    QTest::newRow("another user's home") << "~bob/a.iso" << none;
    QTest::newRow("quotes that do not match") << "'/tmp/a.iso\"" << none;
    QTest::newRow("only quotes") << "''" << none;
    // Leading space is not trimmed, so this row, like an already plain path, has no readings.
    QTest::newRow("leading space kept") << " /tmp/a.iso" << none;
    QTest::newRow("plain path") << "/tmp/a.iso" << none;
  }
  void readsPathsAsPasted() {
    QFETCH(QString, typed);
    QFETCH(QStringList, candidates);
    // The home directory is passed in, so "~" expansion does not depend on the test machine.
    QCOMPARE(PastedPathCandidates(typed, QStringLiteral("/home/ann")), candidates);
  }
};

QTEST_APPLESS_MAIN(PastedPathTest)
#include "pasted_path_test.moc"
