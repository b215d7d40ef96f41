// Paths between Qt's text and the file system's bytes: every name goes back
// to its own bytes, a UTF-8 name reads as itself, and a byte that is not
// UTF-8 is shown as U+FFFD.
#include "native_path.h"

#include <QtTest>

#include <string>

class NativePathTest : public QObject {
  Q_OBJECT

private slots:
  void bytesComeBack_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("utf8");
    QTest::newRow("ASCII") << QByteArray("/data/photos/a b.jpg") << true;
    QTest::newRow("UTF-8") << QByteArray("/h\xc3\xa9llo/\xe2\x82\xac") << true;
    QTest::newRow("four bytes") << QByteArray("\xf0\x9f\x98\x80.png") << true;
    QTest::newRow("Latin-1") << QByteArray("/tmp/caf\xe9.txt") << false;
    QTest::newRow("stray bytes") << QByteArray("\xff\xfe\x80") << false;
    QTest::newRow("overlong slash") << QByteArray("a\xc0\xaf"
                                                  "b")
                                    << false;
    QTest::newRow("an encoded surrogate") << QByteArray("\xed\xa0\x80") << false;
    QTest::newRow("cut short") << QByteArray("x\xe2\x82") << false;
    QTest::newRow("beyond U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << false;
    QTest::newRow("empty") << QByteArray() << true;
  }
  void bytesComeBack() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, utf8);
    const std::string native = bytes.toStdString();
    const QString path = FromNativePath(native);
    QCOMPARE(NativePath(path), native);
    if (utf8) {
      QCOMPARE(path, QString::fromUtf8(bytes));
      QCOMPARE(ShownPath(path), path);
    } else {
      QVERIFY(ShownPath(path).contains(QChar(QChar::ReplacementCharacter)));
    }
  }
};

QTEST_APPLESS_MAIN(NativePathTest)
#include "native_path_test.moc"
