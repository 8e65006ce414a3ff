// The device tools' address and packet helpers.

#include "untPublic.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

class tst_UntPublic : public QObject
{
    Q_OBJECT
private slots:
    // The rows fit a sum of every byte except the first and the last, kept mod 256. For ff 01 01
    // 02, only the two middle 01s count, giving 2. For ff ff ff 02 ee, the middle ff+ff+02 is
    // 0x200, which wraps to 0. A packet of two bytes or none has no middle and sums to 0.
    void checkSum_data()
    {
        QTest::addColumn<QByteArray>("packet");
        QTest::addColumn<int>("sum");
        QTest::newRow("search-request") << QByteArray::fromHex("ff010102") << 2;
        QTest::newRow("two-bytes") << QByteArray::fromHex("ff01") << 0;
        QTest::newRow("empty") << QByteArray() << 0;
        QTest::newRow("head-and-last-skipped") << (QByteArray::fromHex("ff13") + QByteArray(19, '\0') + '\x77') << 0x13;
        QTest::newRow("wraps-mod-256") << QByteArray::fromHex("ffffff02ee") << 0x00;
    }
    void checkSum()
    {
        QFETCH(QByteArray, packet);
        QFETCH(int, sum);
        QCOMPARE(int(GetCheckSum(packet)), sum);
    }

    void mac()
    {
        // Bytes print as upper-case hex pairs split by one blank. A two-byte array still yields
        // six pairs, with the missing four shown as 00.
        QCOMPARE(Mac2Str(QByteArray::fromHex("001a2b3c4d5e")), QStringLiteral("00 1A 2B 3C 4D 5E"));
        QCOMPARE(Mac2Str(QByteArray::fromHex("001a")), QStringLiteral("00 1A 00 00 00 00"));
    }

    void str2Mac_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QByteArray>("bytes");
        // The six bytes every accepted row must produce.
        const QByteArray m = QByteArray::fromHex("001a2b3c4d5e");
        QTest::newRow("lower-no-blanks") << "001a2b3c4d5e" << true << m;
        QTest::newRow("upper-blanks") << "00 1A 2B 3C 4D 5E" << true << m;
        // Blanks are dropped wherever they stand before the digits are read in pairs, so " 0 01A2B
        // 3C4D5E " reads as the same six bytes.
        QTest::newRow("blanks-anywhere") << " 0 01A2B 3C4D5E " << true << m;
        // Only the first twelve digits are used; anything after them does not make the text fail.
        QTest::newRow("extra-digits-ignored") << "001a2b3c4d5eff" << true << m;
        // On refusal the rows expect the six bytes to keep their 0x11 fill, so a failed parse
        // writes nothing.
        QTest::newRow("too-short") << "00 1A 2B" << false << QByteArray(6, '\x11');
        QTest::newRow("not-hex") << "00 1A 2B 3C 4D 5G" << false << QByteArray(6, '\x11');
        QTest::newRow("sign-is-no-digit") << "+0 1A 2B 3C 4D 5E" << false << QByteArray(6, '\x11');
    }
    void str2Mac()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(QByteArray, bytes);
        QByteArray dest(8, '\x11'); // a guard byte on each side of the six
        // The pointer starts one past the first guard, so a write outside the six bytes would show
        // in the first or last byte of dest.
        QCOMPARE(Str2Mac(text, reinterpret_cast<uint8_t *>(dest.data()) + 1), ok);
        QCOMPARE(dest.mid(1, 6), bytes);
        QCOMPARE(dest.at(0), '\x11');
        QCOMPARE(dest.at(7), '\x11');
    }

    void ip2Str()
    {
        // The four bytes are stored lowest part first: 07 00 a8 c0 reads back as 192.168.0.7.
        QCOMPARE(IP2Str(QByteArray::fromHex("0700a8c0")), QStringLiteral("192.168.0.7"));
        QCOMPARE(IP2Str(QByteArray::fromHex("ffffffff")), QStringLiteral("255.255.255.255"));
    }

    void str2IP_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QByteArray>("bytes"); // the four bytes after the call; they start as 11 22 33 44
        QTest::newRow("plain") << "192.168.0.7" << true << QByteArray::fromHex("0700a8c0");
        QTest::newRow("blanks-around") << "  192.168. 0.7 " << true << QByteArray::fromHex("0700a8c0");
        // Each part is kept mod 256: 300 becomes 0x2c and the text is still accepted.
        QTest::newRow("part-mod-256") << "192.168.0.300" << true << QByteArray::fromHex("2c00a8c0");
        // With three parts the rows expect bytes 3, 2 and 0 to get 1, 2 and 3 while byte 1 keeps
        // 0x22. With a trailing dot after three parts, bytes 3, 2 and 1 get 1, 2 and 3 while byte
        // 0 keeps 0x11.
        QTest::newRow("three-parts-keep-byte-1") << "1.2.3" << true << QByteArray::fromHex("03220201");
        QTest::newRow("trailing-dot-keeps-byte-0") << "1.2.3." << true << QByteArray::fromHex("11030201");
        QTest::newRow("four-and-trailing-dot") << "10.0.0.1." << true << QByteArray::fromHex("0100000a");
        // Every refused row leaves 11 22 33 44 in place, so nothing is written unless the whole
        // text parses.
        QTest::newRow("five-parts-refused") << "1.2.3.4.5" << false << QByteArray::fromHex("11223344");
        QTest::newRow("empty") << "" << false << QByteArray::fromHex("11223344");
        QTest::newRow("double-dot") << "1..2.3" << false << QByteArray::fromHex("11223344");
        QTest::newRow("letter") << "1.2.x.4" << false << QByteArray::fromHex("11223344");
        QTest::newRow("minus") << "1.2.-3.4" << false << QByteArray::fromHex("11223344");
    }
    void str2IP()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(QByteArray, bytes);
        // The aa bytes on each side catch a write past either end of the four.
        QByteArray dest = QByteArray::fromHex("aa11223344aa");
        QCOMPARE(Str2IP(text, reinterpret_cast<uint8_t *>(dest.data()) + 1), ok);
        QCOMPARE(dest.mid(1, 4), bytes);
        QCOMPARE(dest.left(1) + dest.right(1), QByteArray("\xaa\xaa"));
    }

    void str2Field_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("field");
        // Blanks are removed before the text is laid into a six-byte field. Short text is padded
        // with zero bytes and long text is cut after six.
        QTest::newRow("blanks-removed-padded") << "a b c" << QByteArray::fromHex("616263000000");
        QTest::newRow("cut-after-six") << "abcdefgh" << QByteArray("abcdef");
        QTest::newRow("empty") << "" << QByteArray(6, '\0');
    }
    void str2Field()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, field);
        // The 0x55 bytes around the field at offset 2 show that only bytes 2 to 7 change and the
        // size stays 10.
        TBytes b(10, '\x55');
        Str2Field(b, text, 2);
        QCOMPARE(b.size(), 10);
        QCOMPARE(b.mid(2, 6), field);
        QCOMPARE(b.left(2) + b.right(2), QByteArray(4, '\x55'));
        TBytes shortArray(3, '\x55');
        Str2Field(shortArray, text, 1); // grows to hold the field, writes nothing before it
        QCOMPARE(shortArray, QByteArray(1, '\x55') + field);
    }

    void sameNetwork_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        // Only the third dotted part decides, compared as text. 1 and 1 match whatever the other
        // parts hold, 01 and 1 do not, and two strings without dots count as the same.
        QTest::newRow("third-part-only") << "192.168.1.5" << "10.0.1.9" << true;
        QTest::newRow("third-differs") << "192.168.1.5" << "192.168.2.5" << false;
        QTest::newRow("compared-as-text") << "10.0.01.5" << "10.0.1.5" << false;
        QTest::newRow("no-dots-both") << "abc" << "xyz" << true;
    }
    void sameNetwork()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, same);
        QCOMPARE(IsSameNetwork(a, b), same);
    }

    // Blanks are removed but the tab stays.
    void delSpace() { QCOMPARE(DelSpace(QStringLiteral(" a\tb c ")), QStringLiteral("a\tbc")); }

    // One pass of the event loop even for no time; a positive time lets timers run meanwhile.
    void delayMs()
    {
        // Even 0 and -5 ms must let an already due zero-delay timer fire, so the call processes
        // pending events before returning.
        for (int ms : {0, -5}) {
            bool ran = false;
            QTimer::singleShot(0, this, [&] { ran = true; });
            DelayMs(ms);
            QVERIFY(ran);
        }
        int ticks = 0;
        QTimer t;
        connect(&t, &QTimer::timeout, this, [&] { ++ticks; });
        t.start(10);
        QElapsedTimer clock;
        clock.start();
        // A 10 ms timer ticking at least three times during a 120 ms wait shows that timers keep
        // being served throughout. The elapsed check shows the wait is no shorter than asked.
        DelayMs(120);
        QVERIFY(clock.elapsed() >= 120);
        QVERIFY(ticks >= 3);
    }

    // A socket handle of -1 is expected to make the call report failure.
    void connResetSwitchOff() { QVERIFY(!DisableUDPConnReset(-1, false)); }
};

QTEST_GUILESS_MAIN(tst_UntPublic)
#include "tst_untPublic.moc"
