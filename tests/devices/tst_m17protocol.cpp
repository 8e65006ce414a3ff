// The single-port devices' conversions, reply texts, settings packet and access code.

#include "TestHelpers.h"
#include "TestSandbox.h"

#include "Unit_Ini.h"
#include "untM17.h"

#include <QTest>

// Checks the single-port device helpers without any network or window: byte fields written
// little-endian at an offset, the line-settings byte, the 35-byte search reply, the 40-byte
// settings packet and the access code read from the ini.
class tst_M17Protocol : public QObject
{
    Q_OBJECT
private slots:
    // The search probe is 40 bytes: "0123456789" four times. The reply test below relies on it not
    // being taken as a 35-byte reply.
    void probe() { QCOMPARE(M17SearchProbe(), QByteArray("0123456789").repeated(4)); }

    void ipStr2Buf_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QByteArray>("field"); // starts zeroed
        QTest::newRow("plain") << "192.168.0.7" << true << QByteArray::fromHex("0700a8c0");
        QTest::newRow("three-numbers") << "1.2.3" << true << QByteArray::fromHex("00030201");
        QTest::newRow("trailing-dot") << "10.0.0.1." << true << QByteArray::fromHex("0100000a");
        QTest::newRow("blanks") << " 10. 0.0 .1 " << true << QByteArray::fromHex("0100000a");
        // Each number is kept modulo 256: 300 = 256 + 44, and 44 is 0x2c.
        QTest::newRow("number-mod-256") << "1.2.3.300" << true << QByteArray::fromHex("2c030201");
        // On every refused text the four field bytes stay at their zeroed start.
        QTest::newRow("empty") << "" << false << QByteArray(4, '\0');
        QTest::newRow("two-dots") << "1..2.3" << false << QByteArray(4, '\0');
        QTest::newRow("leading-dot") << ".1.2.3" << false << QByteArray(4, '\0');
        QTest::newRow("not-decimal") << "1.2.a.4" << false << QByteArray(4, '\0');
        QTest::newRow("five-numbers") << "1.2.3.4.5" << false << QByteArray(4, '\0');
        QTest::newRow("two-trailing-dots") << "1.2.3.4.." << false << QByteArray(4, '\0');
        // Not caught by the modulo rule: a number past 32 bits refuses the whole text.
        QTest::newRow("beyond-32-bit") << "1.2.3.99999999999" << false << QByteArray(4, '\0');
    }
    void ipStr2Buf()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(QByteArray, field);
        // The field sits at offset 2, with 0x5a guard bytes on both sides that must survive every
        // call.
        TBytes b(8, '\0');
        b[0] = b[1] = b[6] = b[7] = '\x5a';
        QCOMPARE(IPStr2Buf(b, text, 2), ok);
        QCOMPARE(b.mid(2, 4), field);
        QCOMPARE(b.left(2) + b.right(2), QByteArray(4, '\x5a'));
        // An all-zero field is skipped; any other accepted field must print back as four dotted
        // numbers.
        if (ok && field != QByteArray(4, '\0'))
            QCOMPARE(Buf2IPStr(field).split(QLatin1Char('.')).size(), 4);
    }

    void fieldsOutsideTheBuffer()
    {
        TBytes b(4, '\0');
        // Each call asks for a field that ends past the 4-byte buffer, or starts at -1. All of
        // them are refused, and the buffer must stay all zero.
        QVERIFY(!IPStr2Buf(b, QStringLiteral("1.2.3.4"), 1));
        QVERIFY(!Word2Buf(b, 1, 3));
        QVERIFY(!Baud2Buf(b, 1, 2));
        QVERIFY(!Word2Buf(b, 1, -1));
        QCOMPARE(HexStr2Buf(b, QStringLiteral("0102"), 3, 2), -1);
        QVERIFY(!Chars2Buf(b, QStringLiteral("12"), 3, 6));
        QCOMPARE(b, TBytes(4, '\0'));
    }

    void numbers_data()
    {
        QTest::addColumn<quint32>("value");
        QTest::addColumn<QByteArray>("word");
        QTest::addColumn<QByteArray>("baud");
        // 8234 is 0x202a, so the word is 2a 20 and the 3-byte baud is 2a 20 00.
        QTest::newRow("port-8234") << 8234u << QByteArray::fromHex("2a20") << QByteArray::fromHex("2a2000");
        // 115200 is 0x1c200: the word keeps only the low 16 bits (00 c2), and the baud keeps 24
        // bits (00 c2 01).
        QTest::newRow("115200") << 115200u << QByteArray::fromHex("00c2") << QByteArray::fromHex("00c201");
        QTest::newRow("131071") << 131071u << QByteArray::fromHex("ffff") << QByteArray::fromHex("ffff01");
        QTest::newRow("70000-mod") << 70000u << QByteArray::fromHex("7011") << QByteArray::fromHex("701101");
        // 16777217 is 2^24 + 1, so even the 3-byte baud field wraps to 01 00 00.
        QTest::newRow("baud-mod-2^24") << 16777217u << QByteArray::fromHex("0100") << QByteArray::fromHex("010000");
    }
    void numbers()
    {
        QFETCH(quint32, value);
        QFETCH(QByteArray, word);
        QFETCH(QByteArray, baud);
        TBytes w(4, '\0'), b(4, '\0');
        QVERIFY(Word2Buf(w, value, 1));
        QVERIFY(Baud2Buf(b, value, 1));
        // Both writes go to offset 1, so w keeps its zero at byte 3 and only b fills bytes 1 to 3.
        QCOMPARE(w, '\0' + word + '\0');
        QCOMPARE(b, '\0' + baud);
    }

    void hexStr2Buf_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("written");
        QTest::addColumn<QByteArray>("field"); // the two ID bytes, zeroed before
        // The return value is the number of bytes written; blanks between pairs are allowed.
        QTest::newRow("two-pairs") << "01 02" << 2 << QByteArray::fromHex("0102");
        QTest::newRow("lower-case") << "ab0f" << 2 << QByteArray::fromHex("ab0f");
        // A trailing unpaired digit is dropped: "010" writes only 01, so it returns 1.
        QTest::newRow("single-char-ignored") << "010" << 1 << QByteArray::fromHex("0100");
        QTest::newRow("one-char") << "1" << 0 << QByteArray::fromHex("0000");
        // More pairs than the two-byte length, or any non-hex character, returns -1 and writes
        // nothing.
        QTest::newRow("three-pairs-refused") << "01 02 03" << -1 << QByteArray::fromHex("0000");
        QTest::newRow("not-hex") << "0x02" << -1 << QByteArray::fromHex("0000");
    }
    void hexStr2Buf()
    {
        QFETCH(QString, text);
        QFETCH(int, written);
        QFETCH(QByteArray, field);
        TBytes b(4, '\0');
        QCOMPARE(HexStr2Buf(b, text, 1, 2), written);
        QCOMPARE(b.mid(1, 2), field);
        // The byte just past the two-byte field must never be touched.
        QCOMPARE(b.at(3), '\0');
    }

    void chars2Buf()
    {
        TBytes b(8, '\0');
        // Blanks are dropped before counting, so "527 306" fills exactly six bytes.
        QVERIFY(Chars2Buf(b, QStringLiteral("527 306"), 1, 6));
        QCOMPARE(b, QByteArray("\0" "527306" "\0", 8));
        QVERIFY(!Chars2Buf(b, QStringLiteral("1234567"), 1, 6));
        // Six characters, but the é makes the call fail.
        QVERIFY(!Chars2Buf(b, QStringLiteral("12345\u00e9"), 1, 6));
    }

    void lineSettings_data()
    {
        QTest::addColumn<int>("parity");
        QTest::addColumn<int>("data");
        QTest::addColumn<int>("stop");
        QTest::addColumn<int>("byte");
        QTest::addColumn<QString>("text");
        // The byte packs data bits minus five into bits 1-0 and the stop-bit choice into bit 2.
        // Bit 3 marks parity on, and bits 5-4 then pick odd, even, mark or space. MARK/7/2 is 0x28
        // | 0x04 | 0x02 = 0x2E.
        QTest::newRow("NONE/8/1") << 0 << 3 << 0 << 0x03 << "NONE/8/1";
        QTest::newRow("ODD/8/1") << 1 << 3 << 0 << 0x0B << "ODD/8/1";
        QTest::newRow("EVEN/8/1") << 2 << 3 << 0 << 0x1B << "EVEN/8/1";
        QTest::newRow("EVEN/7/1") << 2 << 2 << 0 << 0x1A << "EVEN/7/1";
        QTest::newRow("MARK/7/2") << 3 << 2 << 1 << 0x2E << "MARK/7/2";
        QTest::newRow("SPACE/5/1") << 4 << 0 << 0 << 0x38 << "SPACE/5/1";
        QTest::newRow("SPACE/8/2") << 4 << 3 << 1 << 0x3F << "SPACE/8/2";
    }
    void lineSettings()
    {
        QFETCH(int, parity);
        QFETCH(int, data);
        QFETCH(int, stop);
        QFETCH(int, byte);
        QFETCH(QString, text);
        QCOMPARE(int(PDS2Byte(parity, data, stop)), byte);
        QCOMPARE(PDSByte2Str(uint8_t(byte)), text);
    }

    void lineTextOfForeignBytes()
    {
        // With bit 3 clear, bits 5-4 are ignored, so 0x33 reads as NONE, data 3 (8 bits) and stop
        // 0 (1 bit).
        QCOMPARE(PDSByte2Str(0x33), QStringLiteral("NONE/8/1")); // bits 5-4 without bit 3
        QCOMPARE(PDSByte2Str(0xC3), QStringLiteral("NONE/8/1")); // bits 7-6 not looked at
    }

    void reply_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<QStringList>("row");
        QByteArray r = QByteArray::fromHex("000ec6010203" "4d" "c900a8c0" "2920" "0700a8c0" "2a20" "0100a8c0"
                                           "03" "00c201" "1b" "0102" "81" "00ffffff");
        // The row puts device IP first, then MAC, and the version last. Version byte 0x4d prints
        // as its two nibbles, 4.13, and mode 3 reads as "TCP Server".
        QTest::newRow("full") << r
                              << QStringList{"192.168.0.7", "00 0E C6 01 02 03 ", "192.168.0.201", "8233", "8234",
                                             "192.168.0.1", "TCP Server", "115200", "EVEN/8/1", "01 02 81",
                                             "255.255.255.0", "4.13"};
        QByteArray unknownMode = r;
        // Mode 4 has no text, so that column is empty; version 0x4C gives 4.12.
        unknownMode[rpWorkMode] = 4;
        unknownMode[rpVersion] = char(0x4C);
        QStringList row2 = QStringList{"192.168.0.7", "00 0E C6 01 02 03 ", "192.168.0.201", "8233", "8234",
                                       "192.168.0.1", "", "115200", "EVEN/8/1", "01 02 81", "255.255.255.0", "4.12"};
        QTest::newRow("mode-4-empty-version-4.12") << unknownMode << row2;
        QTest::newRow("any-35-bytes") << QByteArray(35, '\xff')
                                      << QStringList{"255.255.255.255", "FF FF FF FF FF FF ", "255.255.255.255",
                                                     "65535", "65535", "255.255.255.255", "", "16777215",
                                                     "SPACE/8/2", "FF FF FF", "255.255.255.255", "15.15"};
        // Only exactly 35 bytes are taken; shorter, longer, the 40-byte probe and empty input are
        // all refused.
        QTest::newRow("34-bytes") << r.left(34) << QStringList();
        QTest::newRow("36-bytes") << r + '\0' << QStringList();
        QTest::newRow("own-probe") << M17SearchProbe() << QStringList();
        QTest::newRow("empty") << QByteArray() << QStringList();
    }
    void reply()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(QStringList, row);
        // On refusal the row must keep its earlier content, not be cleared.
        QStringList got{QStringLiteral("untouched")};
        QCOMPARE(M17ReplyRow(datagram, got), !row.isEmpty());
        QCOMPARE(got, row.isEmpty() ? QStringList{QStringLiteral("untouched")} : row);
    }

    void idForms_data()
    {
        QTest::addColumn<QString>("dec");
        QTest::addColumn<QString>("hex");
        // The decimal ID prints as two big-endian hex bytes: 258 = 0x0102, giving "01 02".
        QTest::newRow("258") << "258" << "01 02";
        QTest::newRow("0") << "0" << "00 00";
        QTest::newRow("65535") << "65535" << "FF FF";
    }
    void idForms()
    {
        QFETCH(QString, dec);
        QFETCH(QString, hex);
        QCOMPARE(Dec2HexID(dec), hex);
        QCOMPARE(HexID2Dec(hex), dec);
    }

    void idFormsOfBadText()
    {
        bool ok = true;
        // Too few digits returns empty without reporting an error.
        QCOMPARE(HexID2Dec(QStringLiteral("010"), &ok), QString()); // fewer than four digits
        QVERIFY(ok);
        // Only the first four hex digits count; the flag pair "81" is ignored.
        QCOMPARE(HexID2Dec(QStringLiteral("01 02 81")), QStringLiteral("258")); // further digits ignored
        QCOMPARE(HexID2Dec(QStringLiteral("01G2"), &ok), QString());
        QVERIFY(!ok);
        QCOMPARE(Dec2HexID(QStringLiteral("12a"), &ok), QString());
        QVERIFY(!ok);
        // There is no range check: 70000 = 0x11170 prints its high part 0x111 as "111" and its low
        // byte as "70".
        QCOMPARE(Dec2HexID(QStringLiteral("70000")), QStringLiteral("111 70"));
    }

    void settingsPacket_data()
    {
        // A change is written as "field=value" and changes one field of the good input below. Each
        // check is "offset:hex", and an empty expectation means the packet is refused.
        QTest::addColumn<QString>("change"); // field=value applied to a good input
        QTest::addColumn<QByteArray>("expect"); // "offset:hex" checks, or empty for refused
        // Packet layout: MAC 0-5, access code as six ASCII digits 6-11, then the reply's
        // configuration from dest IP at 12 to the mask at 36.
        QTest::newRow("unchanged") << "" << QByteArray("0:000ec6010203,6:353237333036,12:c900a8c0,16:2920,18:0700a8c0,22:2a20,24:0100a8c0,28:03,29:00c201,32:1b,33:010281,36:00ffffff");
        QTest::newRow("device-port-70000") << "DevicePort=70000" << QByteArray("22:7011");
        QTest::newRow("udp-server") << "WorkMode=2" << QByteArray("28:02");
        QTest::newRow("even-7-1") << "Line=2,2,0" << QByteArray("32:1a");
        QTest::newRow("id-decimal-258") << "IdDec=258" << QByteArray("33:0102");
        // One hex pair fills only the first ID byte; the second stays 00, and the flags byte 81
        // follows at 35.
        QTest::newRow("id-hex-one-pair") << "ID=05" << QByteArray("33:050081");
        QTest::newRow("flags-all") << "Flags=255" << QByteArray("35:ff");
        QTest::newRow("empty-baud") << "BaudRate=" << QByteArray();
        QTest::newRow("port-with-dot") << "DestPort=." << QByteArray();
        // Ports take no blanks, while IP texts do.
        QTest::newRow("port-with-blank") << "DestPort=82 33" << QByteArray();
        QTest::newRow("ip-five-numbers") << "DeviceIP=1.2.3.4.5" << QByteArray();
        QTest::newRow("mask-empty-number") << "Mask=255..255.0" << QByteArray();
        QTest::newRow("id-hex-three-pairs") << "ID=010203" << QByteArray();
        QTest::newRow("id-hex-bad") << "ID=0G02" << QByteArray();
        QTest::newRow("id-dec-not-number") << "IdDec=12x" << QByteArray();
        QTest::newRow("id-dec-above-65535") << "IdDec=65536" << QByteArray();
        QTest::newRow("id-dec-negative") << "IdDec=-1" << QByteArray();
        QTest::newRow("mac-bad") << "Mac=00 0E C6 01 02 0X" << QByteArray();
    }
    void settingsPacket()
    {
        QFETCH(QString, change);
        QFETCH(QByteArray, expect);
        TM17SettingsInput in;
        in.Mac = QStringLiteral("00 0E C6 01 02 03 ");
        in.AccessCode = "527306";
        in.DestIP = QStringLiteral("192.168.0.201");
        in.DestPort = QStringLiteral("8233");
        in.DeviceIP = QStringLiteral("192.168.0.7");
        in.DevicePort = QStringLiteral("8234");
        in.Gateway = QStringLiteral("192.168.0.1");
        in.WorkMode = 3;
        in.BaudRate = QStringLiteral("115200");
        in.Parity = 2;
        in.Data = 3;
        in.Stop = 0;
        in.ID = QStringLiteral("0102");
        in.IdHex = true;
        in.Flags = 0x81;
        in.Mask = QStringLiteral("255.255.255.0");
        if (!change.isEmpty()) {
            const QString key = change.section(QLatin1Char('='), 0, 0), v = change.section(QLatin1Char('='), 1);
            if (key == QLatin1String("DevicePort")) in.DevicePort = v;
            else if (key == QLatin1String("DestPort")) in.DestPort = v;
            else if (key == QLatin1String("WorkMode")) in.WorkMode = v.toInt();
            else if (key == QLatin1String("Line")) { in.Parity = v.section(',', 0, 0).toInt(); in.Data = v.section(',', 1, 1).toInt(); in.Stop = v.section(',', 2, 2).toInt(); }
            else if (key == QLatin1String("IdDec")) { in.ID = v; in.IdHex = false; }
            else if (key == QLatin1String("ID")) in.ID = v;
            else if (key == QLatin1String("Flags")) in.Flags = uint8_t(v.toInt());
            else if (key == QLatin1String("BaudRate")) in.BaudRate = v;
            else if (key == QLatin1String("DeviceIP")) in.DeviceIP = v;
            else if (key == QLatin1String("Mask")) in.Mask = v;
            else if (key == QLatin1String("Mac")) in.Mac = v;
            else QFAIL("unknown key");
        }
        // The packet starts non-empty, so a refusal is seen to clear it. A success always gives 40
        // bytes.
        TBytes p("stale");
        const bool ok = M17SettingsPacket(in, p);
        QCOMPARE(ok, !expect.isEmpty());
        if (!ok) {
            QVERIFY(p.isEmpty());
            return;
        }
        QCOMPARE(p.size(), 40);
        for (const QByteArray &check : expect.split(',')) {
            // Each check compares the packet bytes at that offset with the hex given after the
            // colon.
            const int at = check.split(':').at(0).toInt();
            const QByteArray bytes = QByteArray::fromHex(check.split(':').at(1));
            QCOMPARE(p.mid(at, bytes.size()).toHex(), bytes.toHex());
        }
    }

    // A reply's configuration goes back unchanged: packet bytes 12..39 are reply bytes 7..34.
    void replyConfigRoundTrip()
    {
        const QByteArray r = QByteArray::fromHex("000ec6010203" "4d" "c900a8c0" "2920" "0700a8c0" "2a20" "0100a8c0"
                                                 "03" "00c201" "1b" "0102" "81" "00ffffff");
        QStringList row;
        QVERIFY(M17ReplyRow(r, row));
        TM17SettingsInput in;
        in.Mac = row[1];
        in.AccessCode = "527306";
        in.DeviceIP = row[0];
        in.DestIP = row[2];
        in.DestPort = row[3];
        in.DevicePort = row[4];
        in.Gateway = row[5];
        // The mode is found as its position in the mode texts, so "TCP Server" maps back to 3.
        in.WorkMode = int(M17WorkModeTexts().indexOf(row[6]));
        in.BaudRate = row[7];
        const QStringList pds = row[8].split(QLatin1Char('/'));
        in.Parity = int(QStringList({"NONE", "ODD", "EVEN", "MARK", "SPACE"}).indexOf(pds[0]));
        // "EVEN/8/1" maps back to data 3 and stop 0, the same codes that PDS2Byte takes.
        in.Data = pds[1].toInt() - 5;
        in.Stop = pds[2].toInt() - 1;
        // "01 02 81" loses its blanks; the first four digits become the ID, and the last pair
        // becomes the flags, 0x81.
        const QString id = QString(row[9]).remove(QLatin1Char(' '));
        in.ID = id.left(4);
        in.Flags = uint8_t(id.mid(4, 2).toUInt(nullptr, 16));
        in.Mask = row[10];
        TBytes p;
        QVERIFY(M17SettingsPacket(in, p));
        QCOMPARE(p.mid(12).toHex(), r.mid(7).toHex());
        // Bytes 6-11 differ by design: the reply holds the version and dest IP there, the packet
        // the access code.
        QCOMPARE(p.left(6), r.left(6));
    }

    void accessCode_data()
    {
        QTest::addColumn<QString>("ini");
        QTest::addColumn<QByteArray>("code");
        // The ini value is used only when it is exactly six ASCII digits. Otherwise, or when it is
        // missing or empty, the code is 527306.
        QTest::newRow("missing") << "" << QByteArray("527306");
        QTest::newRow("own-code") << "[System]\nM17AccessCode=123456\n" << QByteArray("123456");
        QTest::newRow("five-digits") << "[System]\nM17AccessCode=12345\n" << QByteArray("527306");
        QTest::newRow("seven-digits") << "[System]\nM17AccessCode=1234567\n" << QByteArray("527306");
        QTest::newRow("letters") << "[System]\nM17AccessCode=12a456\n" << QByteArray("527306");
        // Arabic-Indic digits count as not digits here.
        QTest::newRow("non-ascii-digits") << "[System]\nM17AccessCode=\u0661\u0662\u0663\u0664\u0665\u0666\n" << QByteArray("527306");
        QTest::newRow("empty") << "[System]\nM17AccessCode=\n" << QByteArray("527306");
    }
    void accessCode()
    {
        QFETCH(QString, ini);
        QFETCH(QByteArray, code);
        TestSandbox sandbox(false);
        if (!ini.isEmpty())
            writeFile(IniFilePath(), ini.toUtf8());
        QCOMPARE(M17AccessCode(), code);
        // A second call must not write to the ini, not even to store the default code.
        const QByteArray before = readFile(IniFilePath());
        M17AccessCode();
        QCOMPARE(readFile(IniFilePath()), before); // read only
    }
};

// No widgets are created; everything here is pure byte and text conversion.
QTEST_GUILESS_MAIN(tst_M17Protocol)
#include "tst_m17protocol.moc"
