// The checksum lists looked for beside a digested file: which are read, in
// which order, which lines count, and what is never opened.
#include "names.h"
#include "sidecar_list.h"
#include "test_support.h"

#include <QtTest>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using morvane::test::TempDir;

namespace {

const std::string kAbc = "900150983cd24fb0d6963f7d28e17f72"; // the digest of "abc"
// A second well-formed digest that differs from kAbc. Rows use it for lines that must not match
// the digested file.
const std::string kOther = "d41d8cd98f00b204e9800998ecf8427e";

// What a row puts in the folder instead of a file's contents.
const QString kFifo = QStringLiteral("<fifo>");
const QString kFolder = QStringLiteral("<folder>");
// Stands for a symbolic link to /dev/zero, a device whose reading never ends. The lookup must not
// try to read it as a list.
const QString kZeroDevice = QStringLiteral("<link to /dev/zero>");

// Fills a row's text with real digests: $ABC gives kAbc in lowercase, $abc gives it in uppercase,
// and $OTHER gives kOther. The replacement is case sensitive, so $ABC and $abc stay apart.
// "$ABC$ABC" gives 64 hex digits and "$ABC01234567" gives 40, the lengths of SHA-256 and SHA-1
// digests.
std::string Expand(QString text) {
  return text.replace(QStringLiteral("$ABC"), QString::fromStdString(kAbc))
      .replace(QStringLiteral("$abc"), QString::fromStdString(kAbc).toUpper())
      .replace(QStringLiteral("$OTHER"), QString::fromStdString(kOther))
      .toStdString();
}

} // namespace

class SidecarListTest : public QObject {
  Q_OBJECT

private slots:
  // Each case: the digested file's name, the folder's other entries
  // ("name=contents"), the limits, and what the lookup finds (the list, and
  // the digest it gives, or nothing).
  void findsTheListNamingTheFile_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<int>("maxListBytes"); // 0: the default
    QTest::addColumn<int>("maxLists");     // 0: the default
    QTest::addColumn<QString>("list");     // empty: nothing found
    // Passed through Expand and then parsed. It is only read when `list` is not empty.
    QTest::addColumn<QString>("hex");
    // Whether the digest the list gives equals the digested file's digest, kAbc.
    QTest::addColumn<bool>("matches");
    // The name the digested file has in most rows. Its contents are always "abc", so kAbc is its
    // digest.
    const QString iso = QStringLiteral("a.iso");

    QTest::newRow("NAME.md5") << iso << QStringList{"a.iso.md5=$ABC  a.iso\n"} << 0 << 0
                              << "a.iso.md5"
                              << "$ABC" << true;
    QTest::newRow("NAME.md5sum, binary mode")
        << iso << QStringList{"a.iso.md5sum=$ABC *a.iso\n"} << 0 << 0 << "a.iso.md5sum"
        << "$ABC" << true;
    // The line for b.iso is skipped. The a.iso line gives $OTHER, so the list is found but does
    // not match.
    QTest::newRow("MD5SUMS, differs")
        << iso << QStringList{"MD5SUMS=$OTHER  b.iso\n$OTHER  a.iso\n"} << 0 << 0 << "MD5SUMS"
        << "$OTHER" << false;
    QTest::newRow("md5sum.txt, ./NAME, uppercase")
        << iso << QStringList{"md5sum.txt=$abc  ./a.iso\r\n"} << 0 << 0 << "md5sum.txt"
        << "$abc" << true;
    QTest::newRow("any *.md5, BSD and OpenSSL lines")
        << iso << QStringList{"release.md5=MD5 (b.iso) = $OTHER\nMD5(a.iso)= $ABC\n"} << 0 << 0
        << "release.md5"
        << "$ABC" << true;
    // An md5sum line that starts with a backslash escapes its name, so "\n" in the list stands for
    // the newline in the file's real name.
    QTest::newRow("an escaped name")
        << "new\nline" << QStringList{"MD5SUMS=\\$ABC  new\\nline\n"} << 0 << 0 << "MD5SUMS"
        << "$ABC" << true;
    // When the file is named twice with different digests, the lookup reports the differing digest
    // as a mismatch instead of choosing the matching line.
    QTest::newRow("named twice, one line differs")
        << iso << QStringList{"MD5SUMS=$ABC  a.iso\n$OTHER  a.iso\n"} << 0 << 0 << "MD5SUMS"
        << "$OTHER" << false;
    // NAME.md5 is chosen over MD5SUMS, even though MD5SUMS also names the file.
    QTest::newRow("NAME.md5 goes first")
        << iso << QStringList{"MD5SUMS=$OTHER  a.iso\n", "a.iso.md5=$ABC  a.iso\n"} << 0 << 0
        << "a.iso.md5"
        << "$ABC" << true;
    // b.md5 sorts before z.md5, so b.md5 is read first although it was written second.
    QTest::newRow("other *.md5 in name order")
        << iso << QStringList{"z.md5=$OTHER  a.iso\n", "b.md5=$ABC  a.iso\n"} << 0 << 0 << "b.md5"
        << "$ABC" << true;
    // MD5SUMS is read first but names only b.iso. The lookup goes on to z.md5.
    QTest::newRow("a list naming other files is passed over")
        << iso << QStringList{"MD5SUMS=$ABC  b.iso\n", "z.md5=$ABC  a.iso\n"} << 0 << 0 << "z.md5"
        << "$ABC" << true;

    // Only the exact base name counts. A name under a subfolder or with an extra suffix does not
    // match.
    QTest::newRow("names other files only")
        << iso << QStringList{"MD5SUMS=$ABC  b.iso\n$ABC  sub/a.iso\n$ABC  a.iso.part\n"} << 0 << 0
        << ""
        << "" << false;
    QTest::newRow("no list") << iso << QStringList{"notes.txt=$ABC  a.iso\n"} << 0 << 0 << ""
                             << "" << false;
    // The control byte makes this text something other than a checksum list, even though it
    // mentions a.iso.
    QTest::newRow("not a list") << iso << QStringList{"MD5SUMS=binary\x01junk a.iso"} << 0 << 0
                                << ""
                                << "" << false;
    // The 64- and 40-digit lines are not MD5 lines, so MD5SUMS gives nothing here.
    QTest::newRow("SHA-256 and SHA-1 lines in MD5SUMS")
        << iso << QStringList{"MD5SUMS=$ABC$ABC  a.iso\nSHA1 (a.iso) = $ABC01234567\n"} << 0 << 0
        << ""
        << "" << false;
    // x.md5 would be a candidate as "any *.md5" and names itself, yet it is skipped because it is
    // the digested file.
    QTest::newRow("the file is never its own list")
        << "x.md5" << QStringList{"x.md5=$ABC  x.md5\n"} << 0 << 0 << ""
        << "" << false;
    // Opening a FIFO for reading blocks until something writes to it. The lookup must pass it
    // over, not hang.
    QTest::newRow("a FIFO named MD5SUMS") << iso << QStringList{"MD5SUMS=" + kFifo} << 0 << 0 << ""
                                          << "" << false;
    // A FIFO in the first place tried does not stop the search from reaching md5sum.txt.
    QTest::newRow("a FIFO first, a list after")
        << iso << QStringList{"a.iso.md5=" + kFifo, "md5sum.txt=$ABC  a.iso\n"} << 0 << 0
        << "md5sum.txt"
        << "$ABC" << true;
    QTest::newRow("a link to a device")
        << iso << QStringList{"MD5SUMS=" + kZeroDevice} << 0 << 0 << ""
        << "" << false;
    // Folders with list names are skipped instead of being read.
    QTest::newRow("a folder named like a list")
        << iso << QStringList{"MD5SUMS=" + kFolder, "x.md5=" + kFolder} << 0 << 0 << ""
        << "" << false;
    // The list's one line is 40 bytes (32 digits, 2 blanks, "a.iso", a newline). The 100 padding
    // bytes bring it to 140, over the limit of 64.
    QTest::newRow("a list over the size limit")
        << iso << QStringList{"MD5SUMS=$ABC  a.iso\n" + QString(100, u'#')} << 64 << 0 << ""
        << "" << false;
    // The same 40-byte line with no padding fits within 64 bytes.
    QTest::newRow("a list within the size limit")
        << iso << QStringList{"MD5SUMS=$ABC  a.iso\n"} << 64 << 0 << "MD5SUMS"
        << "$ABC" << true;
    // With at most 4 candidates allowed, nothing is found, even though b.md5 names the file.
    QTest::newRow("more candidates than the limit")
        << iso << QStringList{"b.md5=$ABC  a.iso\n"} << 0 << 4 << ""
        << "" << false;
  }
  void findsTheListNamingTheFile() {
    QFETCH(QString, file);
    QFETCH(QStringList, entries);
    QFETCH(int, maxListBytes);
    QFETCH(int, maxLists);
    QFETCH(QString, list);
    QFETCH(QString, hex);
    QFETCH(bool, matches);
    // The temporary folder holds the digested file and every row entry.
    const TempDir dir;
    const std::filesystem::path path = dir.Write(file.toStdString(), "abc");
    // Kept so that a lookup stuck on a FIFO can be released before the test fails.
    std::vector<std::filesystem::path> fifos;
    for (const QString &entry : entries) {
      // The name is the text before the first '='.
      const std::string name = entry.section(u'=', 0, 0).toStdString();
      // Everything after the first '=' is the contents, so contents such as "MD5 (b.iso) = …" keep
      // their own '='.
      const QString contents = entry.section(u'=', 1);
      const std::filesystem::path where = dir.path() / name;
      if (contents == kFifo) {
        QCOMPARE(::mkfifo(where.c_str(), 0600), 0);
        fifos.push_back(where);
      } else if (contents == kFolder) {
        std::filesystem::create_directory(where);
      } else if (contents == kZeroDevice) {
        // A dangling or device link is made by name only. Nothing is read here.
        std::filesystem::create_symlink("/dev/zero", where);
      } else {
        dir.Write(name, Expand(contents));
      }
    }
    // Starts from the default limits. A row's 0 leaves the matching default in place.
    SidecarLimits limits;
    if (maxListBytes > 0) {
      limits.maxListBytes = static_cast<std::uintmax_t>(maxListBytes);
    }
    if (maxLists > 0) {
      limits.maxLists = static_cast<std::size_t>(maxLists);
    }

    // Runs in its own thread so that a lookup blocked in open() or read() cannot hang the test run
    // itself.
    std::future<std::optional<ListedDigest>> lookup =
        std::async(std::launch::async, [&] { return FindListedDigest(path, kAbc, limits); });
    // Twenty seconds is far beyond what a folder of a few small files needs, so a timeout means a
    // blocked read.
    if (lookup.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      // Opening a FIFO's write end, without blocking, lets a reader stuck opening it go on.
      for (const std::filesystem::path &fifo : fifos) {
        ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK)); // lets a stuck reader go
      }
      QFAIL("the lookup hangs");
    }
    const std::optional<ListedDigest> found = lookup.get();
    // An empty expected list means nothing may be found. On failure, the message names the list
    // that was wrongly found.
    if (list.isEmpty()) {
      QVERIFY2(!found, found ? found->list.c_str() : "");
      return;
    }
    QVERIFY(found);
    QCOMPARE(QString::fromStdString(found->list), list);
    // The expected hex is parsed the same way, so parsed digests are compared, not text.
    // `.value()` assumes each row's hex parses.
    QCOMPARE(found->digest, morvane::batch::ParseDigestHex(Expand(hex)).value());
    QCOMPARE(found->matches, matches);
  }
};

// Runs the slots with no QApplication object.
QTEST_APPLESS_MAIN(SidecarListTest)
#include "sidecar_list_test.moc"
