// The firmware upgrade's packets as pure functions, the progress rule, the firmware key setting
// and the firmware content that DATA blocks carry.

#include "TestHelpers.h"
#include "TestSandbox.h"

#include "PC1_128.h"
#include "untUpgradeEngine.h"
#include "untUpgradePackets.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

// The hardware address that every packet in these tests is built for or checked against.
const TMac kMac{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};

// Builds a 300-byte request that the check accepts: op 1, hardware type 1, address length 6, two
// marked transaction-id bytes, kMac at 28 and a 12-byte server name at 44. Bytes 108 to 299 hold
// the low byte of their own index, so any copy into the answer can be checked byte for byte.
TBytes bootpRequest()
{
    TBytes r(300, '\0');
    r[0] = 1;
    r[1] = 1;
    r[2] = 6;
    r[4] = 0x12;
    r[7] = 0x34;
    std::copy(kMac.cbegin(), kMac.cend(), r.begin() + 28);
    std::memcpy(r.data() + 44, "stellaris-bl", 12);
    for (int i = 108; i < 300; ++i)
        r[i] = char(i);
    return r;
}

// Builds a read request: opcode 00 01, then the file name and the mode, each followed by a zero
// byte. For firmware.bin and octet that is 2 + 13 + 6 = 21 bytes.
TBytes rrq(const char *name, const char *mode)
{
    TBytes r("\x00\x01", 2);
    r += name;
    r += '\0';
    r += mode;
    r += '\0';
    return r;
}

} // namespace

class TstUpgradePackets : public QObject
{
    Q_OBJECT
private slots:
    void wakePacket()
    {
        // Six 0xAA bytes are followed by the address repeated four times, 30 bytes in all.
        const TBytes w = BuildWakePacket(kMac);
        QCOMPARE(w, QByteArray::fromHex("AAAAAAAAAAAA" "001A2B3C4D5E" "001A2B3C4D5E"
                                        "001A2B3C4D5E" "001A2B3C4D5E"));
    }

    void macAndAddress_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isMac");
        QTest::addColumn<bool>("ok");
        QTest::newRow("mac-blanks") << "00 1A 2B 3C 4D 5E" << true << true;
        QTest::newRow("mac-lower-no-blanks") << "001a2b3c4d5e" << true << true;
        // Only blanks may separate the pairs; colons are refused, and exactly six pairs are
        // needed.
        QTest::newRow("mac-colons") << "00:1A:2B:3C:4D:5E" << true << false;
        QTest::newRow("mac-short") << "00 1A 2B" << true << false;
        QTest::newRow("mac-long") << "00 1A 2B 3C 4D 5E 6F" << true << false;
        QTest::newRow("mac-sign") << "+0 1A 2B 3C 4D 5E" << true << false;
        QTest::newRow("ip-plain") << "192.168.1.20" << false << true;
        QTest::newRow("ip-blanks") << " 192.168.1.20 " << false << true;
        QTest::newRow("ip-three-parts") << "192.168.1" << false << false;
        QTest::newRow("ip-five-parts") << "1.2.3.4.5" << false << false;
        // Here a part over 255 is refused rather than taken mod 256. Exactly four decimal parts
        // are needed, and none may be empty or hex.
        QTest::newRow("ip-part-300") << "192.168.1.300" << false << false;
        QTest::newRow("ip-empty-part") << "192..1.2" << false << false;
        QTest::newRow("ip-hex") << "0x1.2.3.4" << false << false;
    }

    void macAndAddress()
    {
        QFETCH(QString, text);
        QFETCH(bool, isMac);
        QFETCH(bool, ok);
        if (isMac) {
            TMac m{};
            QCOMPARE(ParseUpgradeMac(text, m), ok);
            if (ok)
                QCOMPARE(m, kMac);
        } else {
            TIPv4 ip{};
            QCOMPARE(ParseUpgradeIP(text, ip), ok);
            if (ok)
                QCOMPARE(ip, (TIPv4{192, 168, 1, 20}));
        }
    }

    void bootpRequestCheck_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<bool>("accepted");
        const TBytes good = bootpRequest();
        // Each row changes one byte of the good request, so each refusal points at a single field
        // check.
        auto with = [&good](int offset, char value) {
            TBytes r = good;
            r[offset] = value;
            return r;
        };
        QTest::newRow("good") << good << true;
        // The length must be exactly 300 bytes.
        QTest::newRow("301-bytes") << (good + '\0') << false;
        QTest::newRow("299-bytes") << good.left(299) << false;
        QTest::newRow("op-reply") << with(0, 2) << false;
        QTest::newRow("htype-2") << with(1, 2) << false;
        QTest::newRow("hlen-8") << with(2, 8) << false;
        QTest::newRow("hops-1") << with(3, 1) << false;
        // Both flag bytes must be zero.
        QTest::newRow("flags-broadcast") << with(10, char(0x80)) << false;
        QTest::newRow("flags-low-byte") << with(11, 1) << false;
        // The server name is compared case-sensitively, byte for byte.
        QTest::newRow("sname-capital-S") << with(44, 'S') << false;
        QTest::newRow("sname-short") << with(52, 'X') << false;
        // Byte 33 is the last of the six address bytes at 28, so a single differing byte of the
        // address is enough to refuse the request.
        QTest::newRow("other-mac-in-chaddr") << with(33, 0x5F) << false;
        QTest::newRow("empty") << TBytes() << false;
    }

    void bootpRequestCheck()
    {
        QFETCH(QByteArray, request);
        QFETCH(bool, accepted);
        QCOMPARE(IsBootpRequest(request, kMac), accepted);
    }

    void bootpAnswer()
    {
        const TBytes req = bootpRequest();
        // The answer keeps the request's 300 bytes with op set to 2. The client address goes at 16
        // and the server's at 20, in the order written. firmware.bin replaces the 12 bytes at 108,
        // and everything else is copied from the request.
        const TBytes a = BuildBootpAnswer(req, TIPv4{192, 168, 1, 20}, TIPv4{192, 168, 1, 2});
        QCOMPARE(a.size(), qsizetype(300));
        QCOMPARE(uint8_t(a[0]), uint8_t(2));
        QCOMPARE(a.mid(1, 15), req.mid(1, 15));
        QCOMPARE(a.mid(16, 8), QByteArray::fromHex("C0A80114" "C0A80102"));
        QCOMPARE(a.mid(24, 84), req.mid(24, 84));
        QCOMPARE(a.mid(108, 12), TBytes("firmware.bin"));
        QCOMPARE(a.mid(120), req.mid(120));
    }

    void readRequest_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("good") << rrq("firmware.bin", "octet") << true;
        TBytes other = rrq("firmware.bin", "octet");
        // Offsets 14 and 20 are the zero bytes after the name and after the mode. Overwriting them
        // still passes, so only the 21-byte length and the text between them are compared.
        other[14] = 'x';
        other[20] = 'y';
        QTest::newRow("terminators-not-looked-at") << other << true;
        // Name and mode are compared case-sensitively, and only octet mode is accepted.
        QTest::newRow("name-case") << rrq("Firmware.bin", "octet") << false;
        QTest::newRow("mode-case") << rrq("firmware.bin", "OCTET") << false;
        QTest::newRow("mode-netascii") << rrq("firmware.bin", "netascii") << false;
        QTest::newRow("other-file") << rrq("firmware.bim", "octet") << false;
        // A write request (opcode 00 02) with the same body is refused.
        QTest::newRow("write-request") << (TBytes("\x00\x02", 2) + rrq("firmware.bin", "octet").mid(2)) << false;
        // One byte more or less than 21 is refused.
        QTest::newRow("22-bytes") << (rrq("firmware.bin", "octet") + 'x') << false;
        QTest::newRow("20-bytes") << rrq("firmware.bin", "octet").left(20) << false;
        QTest::newRow("empty") << TBytes() << false;
    }

    void readRequest()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(bool, accepted);
        QCOMPARE(IsFirmwareReadRequest(datagram), accepted);
    }

    void ack_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("block");
        // Opcode 00 04 is followed by the block number, high byte first. The datagram must be
        // exactly four bytes, and both opcode bytes are checked.
        QTest::newRow("block-3") << QByteArray::fromHex("00040003") << true << 3;
        QTest::newRow("block-0x1234") << QByteArray::fromHex("00041234") << true << 0x1234;
        QTest::newRow("block-ffff") << QByteArray::fromHex("0004FFFF") << true << 0xFFFF;
        QTest::newRow("data-opcode") << QByteArray::fromHex("00030001") << false << 0;
        QTest::newRow("error-opcode") << QByteArray::fromHex("00050001") << false << 0;
        QTest::newRow("high-opcode-byte") << QByteArray::fromHex("01040001") << false << 0;
        QTest::newRow("5-bytes") << QByteArray::fromHex("0004000100") << false << 0;
        QTest::newRow("3-bytes") << QByteArray::fromHex("000400") << false << 0;
    }

    void ack()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(bool, accepted);
        QFETCH(int, block);
        // n is compared only when the datagram is accepted; refused rows make no claim about it.
        quint16 n = 0;
        QCOMPARE(ParseTftpAck(datagram, n), accepted);
        if (accepted)
            QCOMPARE(int(n), block);
    }

    void dataPacket()
    {
        // Opcode 00 03 comes first, then the block number high byte first, then the data. Empty
        // data yields a bare four-byte header.
        QCOMPARE(BuildTftpData(1, "ab"), QByteArray::fromHex("000300016162"));
        QCOMPARE(BuildTftpData(0x1234, TBytes()), QByteArray::fromHex("00031234"));
        QCOMPARE(BuildTftpData(0x10002, "x"), QByteArray::fromHex("0003000278")); // low 16 bits
    }

    // The rows fit a total of size/512 whole blocks (integer division) with the percentage rounded
    // half up. With 3*512+5 bytes there are 3 blocks, so block 1 is 33. With 8 blocks, block 1 is
    // 12.5, rounded to 13. With 1000 bytes there is 1 block, so block 1 is 100. With 100 bytes
    // there is no whole block, and block 1 also reads 100.
    void progress_data()
    {
        QTest::addColumn<int>("block");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<int>("percent");
        QTest::newRow("1024-block-1") << 1 << qint64(1024) << 50;
        QTest::newRow("1024-block-2") << 2 << qint64(1024) << 100;
        QTest::newRow("1000-block-1") << 1 << qint64(1000) << 100;
        QTest::newRow("8-blocks-half-up") << 1 << qint64(8 * 512) << 13;
        QTest::newRow("3-blocks-third") << 1 << qint64(3 * 512 + 5) << 33;
        QTest::newRow("3-blocks-two-thirds") << 2 << qint64(3 * 512) << 67;
        QTest::newRow("small-file") << 1 << qint64(100) << 100;
    }

    void progress()
    {
        QFETCH(int, block);
        QFETCH(qint64, size);
        QFETCH(int, percent);
        QCOMPARE(UpgradeProgress(quint32(block), size), percent);
    }

    void firmwareKey_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("key");
        // The key expected whenever the text does not give a usable one.
        const QByteArray def = QByteArray::fromHex("5e07b2c9d41f8a63e0927bd45c18fa26");
        QTest::newRow("own-key") << "00112233445566778899AABBCCDDEEFF"
                                 << QByteArray::fromHex("00112233445566778899aabbccddeeff");
        // Only exactly 32 hex digits are taken. 31 or 33 digits, a non-hex digit or empty text all
        // fall back to the default key.
        QTest::newRow("31-digits") << "0011223344556677889AABBCCDDEEFF" << def;
        QTest::newRow("33-digits") << "00112233445566778899AABBCCDDEEFF0" << def;
        QTest::newRow("not-hex") << "0011223344556677889XAABBCCDDEEFF" << def;
        QTest::newRow("empty") << "" << def;
    }

    void firmwareKey()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, key);
        QCOMPARE(Q58FirmwareKeyFromText(text), key);
    }

    void firmwareKeySetting()
    {
        // With no setting the default key applies. Once the sandbox's program.ini sets [System]
        // Q58FirmwareKey, the next call returns that key, so the first call does not fix the
        // value.
        TestSandbox sandbox(false);
        QCOMPARE(Q58FirmwareKey(), QByteArray::fromHex("5e07b2c9d41f8a63e0927bd45c18fa26"));
        writeFile(sandbox.filePath(QStringLiteral("program.ini")),
                  "[System]\nQ58FirmwareKey=ffeeddccbbaa99887766554433221100\n");
        QCOMPARE(Q58FirmwareKey(), QByteArray::fromHex("ffeeddccbbaa99887766554433221100"));
    }

    // The blocks of the content: plain and deciphered as one stream, blocks fetched again carry
    // the same bytes, a block past the end and a file that changed size are refused.
    void firmwareSource()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("fw.bin"));
        // With 1300 bytes, the blocks are 512, 512 and 276 bytes long.
        QByteArray file(1300, '\0');
        for (int i = 0; i < file.size(); ++i)
            file[i] = char(i * 31 + 7);
        writeFile(path, file);
        // Empty text gives the default key.
        const QByteArray key = Q58FirmwareKeyFromText(QString());

        for (const bool decipher : {false, true}) {
            QByteArray expect = file;
            // The expectation deciphers the whole file in one pass. Since the blocks must join to
            // the same bytes, deciphering carries its state from one block to the next.
            if (decipher) {
                TPC1State st;
                PC1SetKey(st, key);
                PC1DecryptBuf(st, expect.data(), int(expect.size()));
            }
            TFirmwareSource src;
            QVERIFY(src.Open(path, decipher, key));
            TBytes b1, b2, b3, again;
            QVERIFY(src.Block(1, b1));
            QVERIFY(src.Block(2, b2));
            // A block asked for again, even after a later one, must give the same bytes as the
            // first time.
            QVERIFY(src.Block(1, again));
            QCOMPARE(again, b1);
            QVERIFY(src.Block(3, b3));
            QCOMPARE(b1 + b2 + b3, expect);
            QCOMPARE(b3.size(), qsizetype(1300 - 1024));
            QVERIFY(!src.IsOpen()); // closed once everything was read
            QVERIFY(src.Block(3, again)); // still there for a resend
            QCOMPARE(again, b3);
            QVERIFY(!src.Block(4, again)); // starts past the end
            // Block numbers start at 1, so block 0 is refused.
            QVERIFY(!src.Block(0, again));
        }

        // A multiple of 512 ends with an empty block.
        writeFile(path, QByteArray(1024, 'a'));
        // 1024 bytes make two full blocks, so block 3 is the empty block that ends the transfer.
        TFirmwareSource even;
        QVERIFY(even.Open(path, false, key));
        TBytes b;
        QVERIFY(even.Block(3, b));
        QVERIFY(b.isEmpty());

        // The file grows while it is served.
        writeFile(path, QByteArray(2000, 'a'));
        TFirmwareSource grow;
        QVERIFY(grow.Open(path, false, key));
        QVERIFY(grow.Block(1, b));
        QFile f(path);
        QVERIFY(f.open(QIODevice::Append));
        f.write("more");
        f.close();
        // The file grew by 4 bytes after Open, so the next block is refused.
        QVERIFY(!grow.Block(2, b));

        TFirmwareSource none;
        // Open refuses a missing file, an empty file and a folder.
        QVERIFY(!none.Open(dir.filePath(QStringLiteral("missing.bin")), false, key));
        writeFile(path, QByteArray());
        QVERIFY(!none.Open(path, false, key));
        QVERIFY(!none.Open(dir.path(), false, key)); // a folder is not a file
    }
};

QTEST_GUILESS_MAIN(TstUpgradePackets)
#include "tst_upgradepackets.moc"
