// Which copied texts hold a digest to compare with, and which do not.
#include "clipboard_digest.h"

#include <QtTest>

#include <optional>

namespace {

const QString kLower = QStringLiteral("d41d8cd98f00b204e9800998ecf8427e");
const QString kUpper = kLower.toUpper();
const QString kMixed = QStringLiteral("D41d8Cd98f00B204e9800998ECF8427e");

} // namespace

class ClipboardDigestTest : public QObject {
  Q_OBJECT

private slots:
  void findsTheDigest_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<QString>>("digest");
    const std::optional<QString> none;
    QTest::newRow("bare, lower case") << kLower << std::optional(kLower);
    QTest::newRow("bare, upper case") << kUpper << std::optional(kUpper);
    QTest::newRow("bare, mixed case") << kMixed << std::optional(kMixed);
    QTest::newRow("white space around") << "  \t" + kLower + "\r\n" << std::optional(kLower);
    QTest::newRow("md5sum, text") << kLower + "  ubuntu.iso\n" << std::optional(kLower);
    QTest::newRow("md5sum, binary") << kLower + " *ubuntu.iso" << std::optional(kLower);
    QTest::newRow("md5sum, escaped name") << "\\" + kLower + "  a\\nb" << std::optional(kLower);
    QTest::newRow("md5sum, name with spaces")
        << kUpper + "  my file (1).iso" << std::optional(kUpper);
    QTest::newRow("BSD tag") << "MD5 (ubuntu.iso) = " + kLower << std::optional(kLower);
    QTest::newRow("BSD tag, ') = ' in the name")
        << "MD5 (a) = b.iso) = " + kMixed << std::optional(kMixed);

    QTest::newRow("empty") << QString() << none;
    QTest::newRow("31 digits") << kLower.left(31) << none;
    QTest::newRow("33 digits") << kLower + "0" << none;
    QTest::newRow("not hexadecimal") << "g" + kLower.mid(1) << none;
    QTest::newRow("digits split up") << kLower.left(16) + " " + kLower.mid(16) << none;
    QTest::newRow("in a sentence") << "The MD5 is " + kLower + "." << none;
    QTest::newRow("md5sum, one space") << kLower + " ubuntu.iso" << none;
    QTest::newRow("md5sum, no name") << kLower + " *" << none;
    QTest::newRow("several lines") << kLower + "  a.iso\n" + kLower + "  b.iso" << none;
    QTest::newRow("SHA-256 line") << kLower + kLower + "  a.iso" << none;
    QTest::newRow("SHA1 tag") << "SHA1 (a.iso) = " + kLower << none;
    QTest::newRow("BSD tag, no space") << "MD5(a.iso)= " + kLower << none;
  }
  void findsTheDigest() {
    QFETCH(QString, text);
    QFETCH(std::optional<QString>, digest);
    QCOMPARE(DigestInText(text), digest);
  }
};

QTEST_APPLESS_MAIN(ClipboardDigestTest)
#include "clipboard_digest_test.moc"
