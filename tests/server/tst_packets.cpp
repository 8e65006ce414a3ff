/*
 * Checks the bridge's packet builders and its byte and text helpers against fixed expected values,
 * using Qt Test data-driven slots. Each *_data slot fills a table of named rows, and Qt Test runs
 * the matching slot once per row; that slot reads the columns with QFETCH and compares. The cloud
 * tests build a TVSCOM2NetUnit inside a TestSandbox. They then run the PC1 cipher over its 50-byte
 * CloudPacket to read back the plain layout: a two-digit number, a twenty-character id, an
 * eight-digit code and twenty zeros. No slot shares state with another; each one makes its own
 * sandbox and bridge.
 */
#include "PC1_128.h"
#include "Unit_Bytes.h"
#include "Unit_CloudKey.h"
#include "Unit_ProCore.h"
#include "VSCOM2Net.h"

#include "TestSandbox.h"
#include "Unit_Ini.h"

#include <QTest>

class tst_Packets : public QObject
{
    Q_OBJECT
private slots:
    void baudSync_data();
    void baudSync();
    void regId_data();
    void regId();
    void cloudPacketLayout();
    void cloudKeyIsASetting();
    void cloudPacketNeedsTwentyCharacters_data();
    void cloudPacketNeedsTwentyCharacters();
    void str2Buf_data();
    void str2Buf();
    void buf2Str();
    void bytes2Hex_data();
    void bytes2Hex();
    void padLeftZeros_data();
    void padLeftZeros();
    void paramText_data();
    void paramText();
    void addCount_data();
    void addCount();
};

void tst_Packets::baudSync_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("databits");
    QTest::addColumn<int>("stopbits");
    QTest::addColumn<int>("parity");
    QTest::addColumn<QByteArray>("packet");
    // The spaces inside the hex literals only group bytes for reading, because QByteArray::fromHex
    // skips any character that is not a hex digit. Every row expects exactly eight bytes.
    QTest::newRow("9600-8N1") << 9600 << 8 << 0 << 0 << QByteArray::fromHex("55AA55002580 03A8");
    QTest::newRow("115200-8E1") << 115200 << 8 << 0 << 2 << QByteArray::fromHex("55AA5501C2001BDE");
    QTest::newRow("300-5S1.5") << 300 << 5 << 1 << 4 << QByteArray::fromHex("55AA55 00012C3865");
    // Rows with -1 fields stand for line settings that were never reported, and the builder must
    // still give a full packet.
    QTest::newRow("9600-before-line-control") << 9600 << -1 << -1 << -1
                                              << QByteArray::fromHex("55AA55002580 00A5");
    QTest::newRow("nothing-reported") << -1 << -1 << -1 << -1 << QByteArray::fromHex("55AA550000FF00FF");
    QTest::newRow("7O2") << 1200 << 7 << 2 << 1 << QByteArray::fromHex("55AA550004B0 0EC2");
    QTest::newRow("6M1") << 2400 << 6 << 0 << 3 << QByteArray::fromHex("55AA55000960 2992");
    QTest::newRow("out-of-range-fields") << 250000 << 9 << 3 << 7 << QByteArray::fromHex("55AA5503D090 0063");
}

void tst_Packets::baudSync()
{
    QFETCH(int, baud);
    QFETCH(int, databits);
    QFETCH(int, stopbits);
    QFETCH(int, parity);
    QFETCH(QByteArray, packet);
    // Comparing hex text with ' ' separators, rather than raw bytes, makes a failing row print a
    // readable list of bytes.
    QCOMPARE(TVSCOM2NetUnit::MakeBaudSyncPacket(baud, databits, stopbits, parity).toHex(' '),
             packet.toHex(' '));
}

void tst_Packets::regId_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QByteArray>("packet");
    // The expected bytes are the id in big-endian order followed by its bitwise complement: 258 is
    // 0x0102, so 01 02, then FE FD.
    QTest::newRow("258") << 258 << QByteArray::fromHex("0102FEFD");
    QTest::newRow("1") << 1 << QByteArray::fromHex("0001FFFE");
    QTest::newRow("65535") << 65535 << QByteArray::fromHex("FFFF0000");
}

void tst_Packets::regId()
{
    QFETCH(int, id);
    QFETCH(QByteArray, packet);
    QCOMPARE(TVSCOM2NetUnit::MakeRegIDPacket(uint16_t(id)).toHex(), packet.toHex());
}

namespace {
// Returns the plain text of a cloud packet enciphered with the default key.
QByteArray decipherCloud(const QByteArray &packet)
{
    TPC1State st;
    // This is the key that CloudKey() returns in a fresh sandbox (see cloudKeyIsASetting). Setting
    // the key also restarts the stream, so deciphering begins in step with the packet's first
    // byte.
    PC1SetKey(st, QByteArray("bavo jqebavo jqe"));
    QByteArray plain = packet;
    // The packet is deciphered in place on a copy, so the caller's packet stays unchanged.
    PC1DecryptBuf(st, plain.data(), int(plain.size()));
    return plain;
}
} // namespace

void tst_Packets::cloudPacketLayout()
{
    TestSandbox sandbox(false);
    TVSCOM2NetUnit bridge(nullptr, true, true, true, false, 1, 10240, QStringLiteral("ABCDEFGHIJ0123456789"),
                          QStringLiteral("123"));
    QVERIFY(bridge.BuildCloudPacket());
    // The 50 bytes are 2 for the number, 20 for the id, 8 for the code and 20 zero characters.
    QCOMPARE(bridge.CloudPacket.size(), 50);
    const QByteArray first = bridge.CloudPacket;
    const QByteArray plain = decipherCloud(first);
    // Any value from 10 to 99 keeps the number at two characters, so the fields after it stay at
    // fixed offsets.
    const int number = plain.left(2).toInt();
    QVERIFY2(number >= 10 && number <= 99, plain.constData());
    // The code "123" is zero-filled on the left to eight digits, matching the PadLeftZeros rows.
    QCOMPARE(plain.mid(2), QByteArray("ABCDEFGHIJ0123456789" "00000123" "00000000000000000000"));

    // A long code is cut; each build draws a new number, so the packets differ.
    bridge.CloudPw = QStringLiteral("1234567890");
    QSet<QByteArray> packets;
    for (int i = 0; i < 20; ++i) {
        QVERIFY(bridge.BuildCloudPacket());
        const QByteArray p = decipherCloud(bridge.CloudPacket);
        // Offset 22 is the 2 digits plus the 20-character id. A ten-digit code keeps only its
        // first eight characters.
        QCOMPARE(p.mid(22, 8), QByteArray("12345678"));
        packets.insert(bridge.CloudPacket);
    }
    // Twenty builds with a number drawn from 90 values should not all match. Because plain bytes
    // feed the cipher stream, a different number changes the whole packet.
    QVERIFY(packets.size() > 1);
}

void tst_Packets::cloudKeyIsASetting()
{
    TestSandbox sandbox(false);
    // The default key holds while no CloudKey setting exists.
    QCOMPARE(CloudKey(), QByteArray("bavo jqebavo jqe"));
    if (!IniWriteString(QStringLiteral("System"), QStringLiteral("CloudKey"),
                        QStringLiteral("0123456789abcdef")))
        QFAIL("the settings file cannot be written");
    // The next call returns the newly written setting.
    QCOMPARE(CloudKey(), QByteArray("0123456789abcdef"));

    TVSCOM2NetUnit bridge(nullptr, true, true, true, false, 1, 10240, QStringLiteral("ABCDEFGHIJ0123456789"),
                          QStringLiteral("7"));
    QVERIFY(bridge.BuildCloudPacket());
    TPC1State st;
    PC1SetKey(st, QByteArray("0123456789abcdef"));
    QByteArray plain = bridge.CloudPacket;
    PC1DecryptBuf(st, plain.data(), int(plain.size()));
    // The first two bytes are the drawn number, so only the id and the zero-filled code "00000007"
    // are compared.
    QCOMPARE(plain.mid(2, 28), QByteArray("ABCDEFGHIJ0123456789" "00000007"));
}

void tst_Packets::cloudPacketNeedsTwentyCharacters_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("code");
    QTest::newRow("19") << QStringLiteral("ABCDEFGHIJ012345678") << QStringLiteral("1");
    QTest::newRow("21") << QStringLiteral("ABCDEFGHIJ01234567890") << QStringLiteral("1");
    QTest::newRow("empty") << QString() << QStringLiteral("1");
    // Twenty characters but more than twenty bytes: the fields after it would shift.
    QTest::newRow("20-non-ascii") << QString::fromUtf8("ABCDEFGHIJ012345678\u00e9") << QStringLiteral("1");
    // Five non-ASCII characters plus fifteen ASCII characters make twenty characters but more than
    // twenty bytes.
    QTest::newRow("20-chinese") << QString::fromUtf8("\u4e91\u4e91\u4e91\u4e91\u4e91ABCDEFGHIJ01234")
                                << QStringLiteral("1");
    // The code field must also encode one byte per character.
    QTest::newRow("code-non-ascii") << QStringLiteral("ABCDEFGHIJ0123456789") << QString::fromUtf8("12\u00e9");
}

void tst_Packets::cloudPacketNeedsTwentyCharacters()
{
    QFETCH(QString, id);
    QFETCH(QString, code);
    TestSandbox sandbox(false);
    TVSCOM2NetUnit bridge(nullptr, true, true, true, false, 1, 10240, id, code);
    // This sentinel shows that a failed build leaves the previous packet in place.
    bridge.CloudPacket = "unchanged";
    QVERIFY(!bridge.BuildCloudPacket());
    QCOMPARE(bridge.CloudPacket, QByteArray("unchanged"));
}

void tst_Packets::str2Buf_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("length");
    QTest::addColumn<QByteArray>("bytes");
    // Str2Buf fills the buffer to exactly length bytes: short text is padded with zero bytes and
    // long text is cut.
    QTest::newRow("padded") << QStringLiteral("AB") << 4 << QByteArray::fromHex("41420000");
    QTest::newRow("cut") << QStringLiteral("ABCDEF") << 4 << QByteArray::fromHex("41424344");
    QTest::newRow("exact") << QStringLiteral("ABCD") << 4 << QByteArray::fromHex("41424344");
    QTest::newRow("empty-text") << QString() << 3 << QByteArray::fromHex("000000");
    QTest::newRow("zero-length") << QStringLiteral("AB") << 0 << QByteArray();
}

void tst_Packets::str2Buf()
{
    QFETCH(QString, text);
    QFETCH(int, length);
    QFETCH(QByteArray, bytes);
    // The buffer starts filled, so every row proves that Str2Buf replaces the contents rather than
    // appending. With length 0 the result is empty.
    QByteArray buf("previous contents");
    Str2Buf(buf, text, length);
    QCOMPARE(buf.toHex(), bytes.toHex());
}

void tst_Packets::buf2Str()
{
    // Embedded zero bytes are kept, so 4 bytes give a 4-character string.
    const QByteArray bytes("AB\0\0", 4);
    const QString text = Buf2Str(bytes, 4);
    QCOMPARE(text.size(), 4);
    QCOMPARE(text, QString(QLatin1String("AB\0\0", 4)));
    QCOMPARE(Buf2Str(bytes, 2), QStringLiteral("AB"));
    // Byte 0xE4 becomes the character U+00E4, which is a Latin-1 mapping and not UTF-8 decoding.
    QCOMPARE(Buf2Str(QByteArray("\xE4", 1), 1).at(0).unicode(), ushort(0xE4));
    // A length past the end of the buffer still gives that many characters; their value is not
    // checked here.
    QCOMPARE(Buf2Str(QByteArray("A"), 3).size(), 3);
}

void tst_Packets::bytes2Hex_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    // Each byte becomes two uppercase hex digits followed by a space, the last byte included. An
    // empty input gives an empty string.
    QTest::newRow("two") << QByteArray("\x0A\xFF", 2) << QStringLiteral("0A FF ");
    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("zero-and-lowercase-hex") << QByteArray("\x00\xab", 2) << QStringLiteral("00 AB ");
}

void tst_Packets::bytes2Hex()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(Bytes2Hex(bytes), text);
}

void tst_Packets::padLeftZeros_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("result");
    // Text shorter than width gets zeros on the left, and longer text keeps its leftmost width
    // characters.
    QTest::newRow("short") << QStringLiteral("123") << 8 << QStringLiteral("00000123");
    QTest::newRow("long-is-cut") << QStringLiteral("1234567890") << 8 << QStringLiteral("12345678");
    QTest::newRow("exact") << QStringLiteral("12345678") << 8 << QStringLiteral("12345678");
    QTest::newRow("empty") << QString() << 8 << QStringLiteral("00000000");
}

void tst_Packets::padLeftZeros()
{
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(QString, result);
    QCOMPARE(PadLeftZeros(text, width), result);
}

void tst_Packets::paramText_data()
{
    QTest::addColumn<int>("stop");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("bits");
    QTest::addColumn<QString>("text");
    // The arguments are given as stop, parity, bits, but the text reads parity,bits,stop. Parity 0
    // to 4 gives N, O, E, M, S, and stop 0 shows as 1.
    QTest::newRow("N81") << 0 << 0 << 8 << QStringLiteral("N,8,1");
    QTest::newRow("O72") << 2 << 1 << 7 << QStringLiteral("O,7,2");
    QTest::newRow("E-one-and-half-shows-2") << 1 << 2 << 8 << QStringLiteral("E,8,2");
    QTest::newRow("M") << 0 << 3 << 5 << QStringLiteral("M,5,1");
    QTest::newRow("S") << 0 << 4 << 6 << QStringLiteral("S,6,1");
    // A parity value outside 0 to 4 leaves the letter empty, but the commas stay.
    QTest::newRow("parity-out-of-range") << 0 << 5 << 8 << QStringLiteral(",8,1");
    // With nothing reported, bits print as -1 and stop shows as 2.
    QTest::newRow("nothing-reported") << -1 << -1 << -1 << QStringLiteral(",-1,2");
}

void tst_Packets::paramText()
{
    QFETCH(int, stop);
    QFETCH(int, parity);
    QFETCH(int, bits);
    QFETCH(QString, text);
    QCOMPARE(TVSCOM2NetUnit::MakeParamText(stop, parity, bits), text);
}

void tst_Packets::addCount_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("result");
    QTest::newRow("plain") << 10 << 5 << 15;
    // 2147483547 + 150 would pass INT32_MAX, so the counter starts again from n and becomes 150
    // instead of overflowing.
    QTest::newRow("restart-before-passing") << 2147483647 - 100 << 150 << 150;
    // A sum of exactly INT32_MAX is kept, not restarted.
    QTest::newRow("reaching-max-is-fine") << 2147483647 - 100 << 100 << 2147483647;
    QTest::newRow("at-max") << 2147483647 << 1 << 1;
}

void tst_Packets::addCount()
{
    QFETCH(int, start);
    QFETCH(int, n);
    QFETCH(int, result);
    // AddCount changes an int32_t through a reference, so the fetched int is copied into one
    // first.
    int32_t counter = start;
    TVSCOM2NetUnit::AddCount(counter, n);
    QCOMPARE(counter, result);
}

// The moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(tst_Packets)
#include "tst_packets.moc"
