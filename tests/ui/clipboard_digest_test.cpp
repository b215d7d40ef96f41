// Which copied texts hold a digest to compare with, and which do not; and
// which of them are claims rather than the window's own earlier results.
#include "clipboard_digest.h"
#include "names.h"

#include <QtTest>

#include <optional>

namespace {

// A 32-digit hexadecimal digest in lower case. The next two constants spell the same digits in
// upper and mixed case, so every case form must be read as the same bytes.
const QString kLower = QStringLiteral("d41d8cd98f00b204e9800998ecf8427e");
const QString kUpper = kLower.toUpper();
const QString kMixed = QStringLiteral("D41d8Cd98f00B204e9800998ECF8427e");

} // namespace

// Data-driven tests of two things. DigestInText picks the MD5 that a copied text claims for a
// file. ShownDigests and ClipboardVerdict together decide whether a digest on the clipboard is an
// outside claim or the window's own earlier output.
class ClipboardDigestTest : public QObject {
  Q_OBJECT

private slots:
  // `file` is the digested file's name; empty for a typed text.
  void findsTheDigest_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("file");
    // An empty optional means DigestInText must find nothing; a value is compared after lowering,
    // so its case here only mirrors the input.
    QTest::addColumn<std::optional<QString>>("digest");
    const std::optional<QString> none;
    const QString iso = QStringLiteral("ubuntu.iso");
    // Differs from kLower in its last digit only, so lines holding it are well formed but carry a
    // different digest.
    const QString other = QStringLiteral("d41d8cd98f00b204e9800998ecf8427f");
    QTest::newRow("bare, lower case") << kLower << "" << std::optional(kLower);
    QTest::newRow("bare, upper case") << kUpper << "" << std::optional(kUpper);
    QTest::newRow("bare, mixed case") << kMixed << "" << std::optional(kMixed);
    // Tabs, spaces and a CRLF around a bare digest are trimmed away before the digits are read.
    QTest::newRow("white space around") << "  \t" + kLower + "\r\n"
                                        << "" << std::optional(kLower);
    QTest::newRow("md5: digest") << "md5: " + kLower << "" << std::optional(kLower);
    // The tag's case and the space after its colon do not matter, and a bare claim is taken
    // whatever file name is given.
    QTest::newRow("MD5:digest") << "MD5:" + kUpper << iso << std::optional(kUpper);
    QTest::newRow("md5sum, text") << kLower + "  ubuntu.iso\n"
                                  << "" << std::optional(kLower);
    QTest::newRow("md5sum, binary") << kLower + " *ubuntu.iso"
                                    << "" << std::optional(kLower);
    // A leading backslash marks an md5sum line whose name holds escapes, such as the "\n" in this
    // name; the digest after it is still read.
    QTest::newRow("md5sum, escaped name") << "\\" + kLower + "  a\\nb"
                                          << "" << std::optional(kLower);
    QTest::newRow("md5sum, name with spaces") << kUpper + "  my file (1).iso"
                                              << "" << std::optional(kUpper);
    // One line is a claim about whatever file is digested, named or not.
    QTest::newRow("md5sum, another name") << kLower + "  other.iso" << iso << std::optional(kLower);
    QTest::newRow("BSD tag") << "MD5 (ubuntu.iso) = " + kLower << "" << std::optional(kLower);
    // The name itself contains ") = ", so the digest must come after the last such separator, not
    // the first.
    QTest::newRow("BSD tag, ') = ' in the name")
        << "MD5 (a) = b.iso) = " + kMixed << "" << std::optional(kMixed);
    QTest::newRow("OpenSSL") << "MD5(ubuntu.iso)= " + kLower << iso << std::optional(kLower);

    // A pasted list: the line naming the file, by its name in any folder.
    const QString list = other + "  a.iso\n" + kLower + "  ./dl/ubuntu.iso\n" + other + " *b.iso\n";
    // Only the middle line names the file, under a folder prefix; it is matched by its last path
    // component and its digest alone is returned.
    QTest::newRow("list, names the file") << list << iso << std::optional(kLower);
    // A '#' comment line, CRLF endings and the binary '*' marker all occur in one list and must
    // not hide the matching line.
    QTest::newRow("list, CRLF and a comment")
        << "# MD5SUMS\r\n" + other + "  a.iso\r\n" + kUpper + " *ubuntu.iso\r\n"
        << iso << std::optional(kUpper);
    // md5sum, BSD and OpenSSL forms may be mixed in one list, and the naming line is found in
    // whichever form it takes.
    QTest::newRow("list, BSD and OpenSSL lines")
        << "MD5 (a.iso) = " + other + "\nMD5(ubuntu.iso)= " + kLower << iso
        << std::optional(kLower);
    // Lines that are no checksum line at all are passed over instead of spoiling the whole text.
    QTest::newRow("list, prose around")
        << "Checksums:\n\n" + kLower + "  ubuntu.iso\nVerify them." << iso << std::optional(kLower);
    // Two lines name the file with the same digest in different case; they agree, so that digest
    // is the answer.
    QTest::newRow("list, lines agree")
        << list + kUpper + "  ubuntu.iso" << iso << std::optional(kLower);
    // Two lines name the file with different digests, so neither is chosen.
    QTest::newRow("list, lines disagree") << list + other + "  ubuntu.iso" << iso << none;
    // The digested file's name must equal a listed name; no listed line names it here.
    QTest::newRow("list, names other files only") << list << "ubuntu2.iso" << none;
    // A name that is only the tail of a listed name does not match.
    QTest::newRow("list, name is only a suffix") << list << "buntu.iso" << none;
    // With no file name a multi-line list cannot point at any line.
    QTest::newRow("list, typed text") << list << "" << none;
    // More than one bare digest, even equal ones, is not taken as one claim.
    QTest::newRow("several bare digests") << kLower + "\n" + kLower << iso << none;

    // A null text yields nothing.
    QTest::newRow("empty") << QString() << "" << none;
    // Exactly 32 hex digits count; one too few fails here and one too many on the next row.
    QTest::newRow("31 digits") << kLower.left(31) << "" << none;
    QTest::newRow("33 digits") << kLower + "0"
                               << "" << none;
    // The first digit is replaced by 'g', leaving 32 characters that are not all hexadecimal.
    QTest::newRow("not hexadecimal") << "g" + kLower.mid(1) << "" << none;
    // The 32 digits split by a space are not read as one digest.
    QTest::newRow("digits split up") << kLower.left(16) + " " + kLower.mid(16) << "" << none;
    // A digest inside a sentence is not taken; only whole lines in a known form are.
    QTest::newRow("in a sentence") << "The MD5 is " + kLower + "."
                                   << "" << none;
    // An md5sum line needs two spaces or a space and '*' between digest and name; a single space
    // fails.
    QTest::newRow("md5sum, one space") << kLower + " ubuntu.iso" << iso << none;
    // A '*' marker with no name after it is not a checksum line.
    QTest::newRow("md5sum, no name") << kLower + " *"
                                     << "" << none;
    // 64 hex digits, the length of a SHA-256 line, are not an MD5.
    QTest::newRow("SHA-256 line") << kLower + kLower + "  a.iso"
                                  << "" << none;
    // Tags naming another algorithm are refused even though the digest after them has 32 digits.
    QTest::newRow("SHA1 tag") << "SHA1 (a.iso) = " + kLower << "" << none;
    QTest::newRow("sha1: digest") << "sha1: " + kLower << "" << none;
  }
  void findsTheDigest() {
    QFETCH(QString, text);
    QFETCH(QString, file);
    QFETCH(std::optional<QString>, digest);
    const std::optional<morvane::Md5Digest> found = DigestInText(text, file);
    // Presence must agree first; the value is compared only when one was found, so a missing
    // digest is never dereferenced.
    QCOMPARE(found.has_value(), digest.has_value());
    if (found) {
      // The found bytes are turned back into hex and compared with the expected text lowered, so
      // the input's case is allowed to differ.
      QCOMPARE(QString::fromStdString(morvane::batch::DigestHex(*found, false)), digest->toLower());
    }
  }

  // Each case: the digests the window showed ("digest:input"; "copy" for a
  // change of the clipboard's contents), the claim, and the verdict on kLower
  // shown last for "file:b"; "own" when the clipboard holds the window's own
  // copy, made while it showed "file:b".
  void ownDigestsAreNoClaim_data() {
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QString>("claim");
    QTest::addColumn<Verdict>("verdict");
    QTest::addColumn<bool>("own");
    // A digest unlike kLower, used where the clipboard holds something other than what file:b now
    // shows.
    const QString other = QStringLiteral("00000000000000000000000000000000");
    QTest::newRow("nothing on the clipboard")
        << QStringList{"copy"} << QString() << Verdict::None << false;
    QTest::newRow("a match") << QStringList{"copy"} << kUpper << Verdict::Match << false;
    // The window showed this digest for another input, yet it equals file:b's, so a copy of it is
    // still judged and matches.
    QTest::newRow("a match, copied from another input")
        << QStringList{kUpper + ":file:a", "copy"} << kLower << Verdict::Match << false;
    QTest::newRow("a stranger's digest")
        << QStringList{"copy"} << other << Verdict::Mismatch << false;
    // The window showed this digest for file:a before the copy, so the clipboard holds its own
    // result and gets no verdict.
    QTest::newRow("copied from another file")
        << QStringList{other.toLower() + ":file:a", "copy"} << other << Verdict::None << false;
    // The same holds for a digest shown for a typed text; its label contains colons of its own.
    QTest::newRow("copied from a text")
        << QStringList{other + ":text:file:b", "copy"} << other << Verdict::None << false;
    // Showing it again after the copy does not turn the earlier own result into a claim.
    QTest::newRow("copied from another file, shown again since")
        << QStringList{other + ":file:a", "copy", other + ":file:a"} << other << Verdict::None
        << false;
    // Copied while file:b showed this digest; file:b now shows kLower, so the old value is judged
    // and fails.
    QTest::newRow("copied from this file before it changed")
        << QStringList{other + ":file:b", "copy"} << other << Verdict::Mismatch << false;
    // The clipboard changed before the window showed this digest, so it came from outside and is
    // judged.
    QTest::newRow("on the clipboard before the window showed it")
        << QStringList{"copy", other + ":file:a"} << other << Verdict::Mismatch << false;
    // The window's own copy of the digest it now shows for file:b gives no verdict.
    QTest::newRow("its own copy of this input")
        << QStringList{"copy"} << kUpper << Verdict::None << true;
    // The own copy was made while file:b showed the other digest; file:b has changed since, so the
    // copy no longer matches.
    QTest::newRow("its own copy of this input, which changed since")
        << QStringList{other + ":file:b", "copy"} << other << Verdict::Mismatch << true;
  }
  void ownDigestsAreNoClaim() {
    QFETCH(QStringList, events);
    QFETCH(QString, claim);
    QFETCH(Verdict, verdict);
    QFETCH(bool, own);
    ShownDigests history;
    for (const QString &event : events) {
      if (event == u"copy") {
        history.ClipboardChanged();
      } else {
        // The first 32 characters are the digest and character 32 the colon; the rest is the
        // input's label, which may hold colons itself.
        history.Add(event.left(32), event.mid(33));
      }
    }
    // After the events, file:b always shows kLower last, so each case judges the clipboard against
    // kLower.
    history.Add(kLower, QStringLiteral("file:b"));
    const std::optional<morvane::Md5Digest> maybe =
        claim.isEmpty() ? std::nullopt : morvane::batch::ParseDigestHex(claim.toStdString());
    QCOMPARE(ClipboardVerdict(maybe, kLower, QStringLiteral("file:b"), history, own), verdict);
  }
};

// No QApplication is made, since only plain functions and ShownDigests are exercised.
QTEST_APPLESS_MAIN(ClipboardDigestTest)
#include "clipboard_digest_test.moc"
