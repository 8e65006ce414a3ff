// The multi-port devices' packets and records as pure functions: command packets, the
// classification of replies of every length, the search reply, the records and the window's rules.

#include "TestHelpers.h"
#include "TestSandbox.h"

#include "untQ58Packets.h"

#include <QTest>

namespace {

// Hex text to bytes, for the expected packets and built replies.
TBytes hex(const char *h) { return QByteArray::fromHex(h); }

// A 36-byte search reply: 0xFF, 0x24 and 0x01 at the head, the four address bytes from offset 5,
// the six MAC bytes from 9, the version at 15 and 16 and the name from 19; every other byte is
// zero.
TBytes searchReply(const char *ip4hex, const char *machex, quint16 version, const QByteArray &name)
{
    TBytes r(36, '\0');
    r[0] = char(0xFF);
    r[1] = 0x24;
    r[2] = 0x01;
    const TBytes ip = hex(ip4hex), mac = hex(machex);
    std::copy(ip.cbegin(), ip.cend(), r.begin() + 5);
    std::copy(mac.cbegin(), mac.cend(), r.begin() + 9);
    r[15] = char(version & 0xFF);
    // Low byte first: 2002 = 0x07D2 puts D2 at 15 and 07 at 16.
    r[16] = char(version >> 8);
    std::copy(name.cbegin(), name.cend(), r.begin() + 19);
    return r;
}

} // namespace

class TstQ58Packets : public QObject
{
    Q_OBJECT
private slots:
    void searchRequest()
    {
        // The same four bytes classify as Nothing below, so the PC's own request heard back is
        // ignored.
        QCOMPARE(Q58SearchRequest(), hex("FF010102"));
    }

    void command_data()
    {
        // The heads show the layout: 0xFF, then 19 plus the data size (0x13 with no data, 0x52 =
        // 19 + 63, 0x56 = 19 + 67), the command byte, the six MAC bytes, then the user field and
        // the password field, six bytes each and zero-padded.
        QTest::addColumn<QString>("mac");
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("user");
        QTest::addColumn<int>("dataSize");
        QTest::addColumn<bool>("built");
        QTest::addColumn<QByteArray>("head"); // bytes 0-20

        QTest::newRow("read-config") << "00 1A 2B 3C 4D 5E" << 3 << "pelvo" << 0 << true
            << hex("FF1303001A2B3C4D5E" "70656C766F00" "70656C766F00");
        // The MAC text is accepted in lower case and without blanks.
        QTest::newRow("lower-case-no-blanks") << "001a2b3c4d5e" << 2 << "pelvo" << 0 << true
            << hex("FF1302001A2B3C4D5E" "70656C766F00" "70656C766F00");
        QTest::newRow("port-record-write") << "00 1A 2B 3C 4D 5E" << 6 << "pelvo" << 63 << true
            << hex("FF5206001A2B3C4D5E" "70656C766F00" "70656C766F00");
        QTest::newRow("base-record-write") << "00 1A 2B 3C 4D 5E" << 5 << "pelvo" << 67 << true
            << hex("FF5605001A2B3C4D5E" "70656C766F00" "70656C766F00");
        // The user text is cut to its first six bytes, and an empty one gives six zeros.
        QTest::newRow("user-cut-at-six") << "00 1A 2B 3C 4D 5E" << 4 << "abcdefgh" << 0 << true
            << hex("FF1304001A2B3C4D5E" "616263646566" "70656C766F00");
        QTest::newRow("empty-user-zero-field") << "00 1A 2B 3C 4D 5E" << 4 << "" << 0 << true
            << hex("FF1304001A2B3C4D5E" "000000000000" "70656C766F00");
        // A MAC of fewer than six bytes, a non-hex digit or an empty text makes the build return
        // false.
        QTest::newRow("mac-too-short") << "00 1A 2B" << 3 << "pelvo" << 0 << false << QByteArray();
        QTest::newRow("mac-not-hex") << "00 1A 2B 3C 4D ZZ" << 3 << "pelvo" << 0 << false
                                     << QByteArray();
        QTest::newRow("mac-empty") << "" << 11 << "pelvo" << 0 << false << QByteArray();
    }

    void command()
    {
        QFETCH(QString, mac);
        QFETCH(int, command);
        QFETCH(QString, user);
        QFETCH(int, dataSize);
        QFETCH(bool, built);
        QFETCH(QByteArray, head);

        TBytes data(dataSize, '\0');
        // i * 7 + 1 gives neighbouring data bytes different values, so a shifted or dropped byte
        // shows in the comparison.
        for (int i = 0; i < dataSize; ++i)
            data[i] = char(i * 7 + 1);
        // p starts as a known text so that a failed build can be shown to leave it as it was.
        TBytes p = "untouched";
        QCOMPARE(BuildQ58Command(mac, uint8_t(command), user, QStringLiteral("pelvo"), data, p),
                 built);
        if (!built) {
            QCOMPARE(p, TBytes("untouched"));
            return;
        }
        // 21 header bytes, the data, then one checksum byte: 63 bytes of data give 85.
        QCOMPARE(p.size(), qsizetype(dataSize + 22));
        QCOMPARE(p.left(21), head);
        QCOMPARE(p.mid(21, dataSize), data);
        uint8_t sum = 0;
        // The checksum is the byte-wide sum of everything between the leading 0xFF and the
        // checksum itself, wrapping modulo 256.
        for (int i = 1; i < p.size() - 1; ++i)
            sum = uint8_t(sum + uint8_t(p[i]));
        QCOMPARE(uint8_t(p.back()), sum);
    }

    void classify_data()
    {
        // Length decides first: two bytes starting 0x45 are a check error whose code is the second
        // byte, other two-byte replies are Nothing with the same code; four-byte replies need the
        // FF 01 head and differ in their last two bytes; 36 bytes with a good head are a search
        // reply.
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("ports");

        using K = TQ58ReplyKind;
        QTest::newRow("check-error") << hex("4507") << int(K::CheckError) << 7 << 0;
        QTest::newRow("2-bytes-other") << hex("4607") << int(K::Nothing) << 7 << 0;
        QTest::newRow("ack") << hex("FF01034B") << int(K::Ack) << 0 << 0;
        QTest::newRow("other-error") << hex("FF010545") << int(K::OtherError) << 0 << 0;
        QTest::newRow("login-error") << hex("FF010350") << int(K::LoginError) << 0 << 0;
        QTest::newRow("4-bytes-own-search-request") << hex("FF010102") << int(K::Nothing) << 0 << 0;
        QTest::newRow("4-bytes-bad-head") << hex("FE01034B") << int(K::Nothing) << 0 << 0;
        QTest::newRow("search-reply") << searchReply("C0A80107", "001A2B3C4D5E", 2002, "x")
                                      << int(K::SearchReply) << 0 << 0;
        QTest::newRow("36-bytes-bad-head") << TBytes(36, '\xFF') << int(K::Nothing) << 0 << 0;
        // A configuration is a 67-byte base record plus 63 bytes per port, so 1 to 4 ports give
        // 130, 193, 256 and 319 bytes; 5 ports (382 bytes), other lengths such as 67, 194 or the
        // 22 of a command without data, and an empty datagram are Unknown.
        for (int k = 1; k <= 4; ++k)
            QTest::addRow("config-%d-ports", k) << TBytes(67 + 63 * k, '\0') << int(K::Config) << 0 << k;
        QTest::newRow("config-5-ports-is-unknown") << TBytes(67 + 63 * 5, '\0') << int(K::Unknown) << 0 << 0;
        QTest::newRow("empty") << TBytes() << int(K::Unknown) << 0 << 0;
        QTest::newRow("1-byte") << hex("45") << int(K::Unknown) << 0 << 0;
        QTest::newRow("3-bytes") << hex("FF0103") << int(K::Unknown) << 0 << 0;
        QTest::newRow("35-bytes") << TBytes(35, '\xFF') << int(K::Unknown) << 0 << 0;
        QTest::newRow("67-bytes-base-only") << TBytes(67, '\0') << int(K::Unknown) << 0 << 0;
        QTest::newRow("194-bytes") << TBytes(194, '\0') << int(K::Unknown) << 0 << 0;
        QTest::newRow("own-command-22") << TBytes(22, '\xFF') << int(K::Unknown) << 0 << 0;
    }

    void classify()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(int, kind);
        QFETCH(int, code);
        QFETCH(int, ports);
        const TQ58Reply r = ClassifyQ58Reply(datagram);
        QCOMPARE(int(r.Kind), kind);
        // The code is compared only for two-byte replies; Ports is compared for every row and is 0
        // unless the kind is Config.
        if (r.Kind == TQ58ReplyKind::CheckError || r.Kind == TQ58ReplyKind::Nothing)
            if (datagram.size() == 2)
                QCOMPARE(int(r.Code), code);
        QCOMPARE(r.Ports, ports);
    }

    void searchReplyFields()
    {
        TBytes r = searchReply("C0A80107", "001A2B3C4D5E", 2002, QByteArray("Dev<b>1</b>\0zz", 14));
        r[3] = 0;
        TQ58SearchInfo info;
        QVERIFY(ParseQ58SearchReply(r, info));
        // The four address bytes are read in order as dotted decimal, and the MAC as spaced
        // upper-case pairs with no trailing blank.
        QCOMPARE(info.IP, QStringLiteral("192.168.1.7"));
        QCOMPARE(info.MAC, QStringLiteral("00 1A 2B 3C 4D 5E"));
        QCOMPARE(info.Version, 2002);
        QCOMPARE(info.Name, QStringLiteral("Dev<b>1</b>")); // up to the first zero byte
        // A name that fills all 16 bytes stops at the field's end, not at byte 35.
        TBytes full = searchReply("0A000105", "AABBCCDDEEFF", 0xFFFF, TBytes(16, 'N'));
        // The name field is the 16 bytes from 19 to 34, so the 'X' in byte 35 is not part of it.
        full[35] = 'X';
        QVERIFY(ParseQ58SearchReply(full, info));
        QCOMPARE(info.Name, QString(16, QLatin1Char('N')));
        // The version is read unsigned: FF FF is 65535, not -1.
        QCOMPARE(info.Version, 65535);
        // Only exactly 36 bytes parse; one short or one long is refused.
        QVERIFY(!ParseQ58SearchReply(r.left(35), info));
        QVERIFY(!ParseQ58SearchReply(r + 'x', info));
    }

    void decipherDecision_data()
    {
        // Firmware counts as deciphered only when the kept reply reaches byte 18 and bytes 17 and
        // 18 are both zero; a bit set in either, no reply, or an 18-byte reply give false.
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("deciphered");
        TBytes zero = searchReply("C0A80107", "001A2B3C4D5E", 2002, "x");
        TBytes b17 = zero, b18 = zero;
        b17[17] = 1;
        b18[18] = char(0x80);
        QTest::newRow("both-zero") << zero << true;
        QTest::newRow("byte-17-set") << b17 << false;
        QTest::newRow("byte-18-set") << b18 << false;
        QTest::newRow("no-reply-kept") << TBytes() << false;
        QTest::newRow("short-reply") << zero.left(18) << false;
    }

    void decipherDecision()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, deciphered);
        QCOMPARE(Q58FirmwareDeciphered(reply), deciphered);
    }

    void keepConfig()
    {
        TQ58ConfigImage img;
        // 256 bytes is the base record and three ports (67 + 3 * 63); the later 193-byte keep
        // writes only its own length, so bytes 193 to 255 remain while Length reports 193 and the
        // buffer keeps 256 bytes.
        KeepConfigBytes(img, 500, TBytes(256, '\x33'));
        QCOMPARE(img.DeviceKind, 500);
        QCOMPARE(img.Length, 256);
        KeepConfigBytes(img, 400, TBytes(193, '\x11'));
        QCOMPARE(img.DeviceKind, 400);
        QCOMPARE(img.Length, 193);
        QCOMPARE(img.Data.left(193), TBytes(193, '\x11'));
        QCOMPARE(img.Data.mid(193), TBytes(63, '\x33')); // the third port's record stays
        QCOMPARE(img.Data.size(), qsizetype(256));
    }

    void baseRecordRoundTrip()
    {
        TBytes img(256, '\x5A'); // the bytes the program does not interpret must survive
        TQ58BaseTexts t;
        t.AddrType = 1;
        t.UPNPPort = QStringLiteral("1900");
        // 65616 - 65536 = 80, so 0x0050 is written and "80" read back.
        t.HTTPPort = QStringLiteral("65616"); // wider than 16 bits: low bytes kept (80)
        t.StaticIP = QStringLiteral("192.168.0.7");
        t.Gateway = QStringLiteral(" 192.168.0.1 ");
        t.Mask = QStringLiteral("255.255.255.0");
        t.ModName = QStringLiteral("Name-that-is-longer-than-16");
        t.UserName = QStringLiteral("admin");
        t.Password = QStringLiteral("secret7");
        t.Id = QStringLiteral("513");
        t.IdType = QStringLiteral("3");
        t.MAC = QStringLiteral("00 1a 2b 3c 4d 5e");
        QVERIFY(PackBaseRecord(img, t));
        // Byte 3 is 0x80 for the static type, bytes 4-5 hold 1900 = 0x076C low byte first, 6-7 the
        // 80, and bytes 0-2 and 8 keep 0x5A.
        QCOMPARE(img.mid(0, 9), hex("5A5A5A806C0750005A"));
        // Each address is stored last part first; the gateway's surrounding blanks are trimmed
        // before conversion.
        QCOMPARE(img.mid(9, 12), hex("0700A8C0" "0100A8C0" "00FFFFFF"));
        // Name, user and password are cut to 16, 6 and 6 bytes, and a shorter text is zero-padded.
        QCOMPARE(img.mid(21, 16), TBytes("Name-that-is-lon"));
        QCOMPARE(img.mid(37, 6), TBytes("admin\0", 6));
        QCOMPARE(img.mid(43, 6), TBytes("secret"));
        // Byte 49 is kept; 513 = 0x0201 goes low byte first into 50-51, the ID type into 52, and
        // the MAC follows at 53.
        QCOMPARE(img.mid(49, 4), hex("5A010203"));
        QCOMPARE(img.mid(53, 6), hex("001A2B3C4D5E"));
        QCOMPARE(img.mid(59), TBytes(256 - 59, '\x5A'));

        const TQ58BaseTexts back = UnpackBaseRecord(img);
        QCOMPARE(back.AddrType, 1);
        QCOMPARE(back.UPNPPort, QStringLiteral("1900"));
        QCOMPARE(back.HTTPPort, QStringLiteral("80"));
        QCOMPARE(back.StaticIP, QStringLiteral("192.168.0.7"));
        QCOMPARE(back.Gateway, QStringLiteral("192.168.0.1"));
        QCOMPARE(back.ModName, QStringLiteral("Name-that-is-lon"));
        QCOMPARE(back.UserName, QStringLiteral("admin"));
        QCOMPARE(back.Id, QStringLiteral("513"));
        QCOMPARE(back.IdType, QStringLiteral("3"));
        QCOMPARE(back.MAC, QStringLiteral("00 1A 2B 3C 4D 5E"));

        // Read 0x81 shows static; written back static it is 0x80; DHCP 0x00.
        img[3] = char(0x81);
        // 0x81 and 0x01 differ only in the top bit and read as static and DHCP.
        QCOMPARE(UnpackBaseRecord(img).AddrType, 1);
        img[3] = 0x01;
        QCOMPARE(UnpackBaseRecord(img).AddrType, 0);
    }

    // A record as a device sends it: a UTF-8 name with bytes after its zero, a full six-byte
    // login, an address type of 0x81. Packed with no field changed it goes back byte for byte;
    // a changed text writes its own field only, in the form the field was read in.
    void unchangedFieldsGoBackWhole()
    {
        TBytes rec(67, '\0');
        // i * 37 + 11 fills the record with mixed values; with byte 3 at 0x81, packing with no
        // field changed must keep it, though a written static type is 0x80.
        for (int i = 0; i < 67; ++i)
            rec[i] = char(i * 37 + 11);
        rec[3] = char(0x81);
        const TBytes name = QStringLiteral("设备A1").toUtf8();
        rec.replace(21, 16, (name + TBytes(1, '\0') + "junk").leftJustified(16, '\0'));
        rec.replace(37, 6, "admin6");
        rec.replace(43, 6, "secre7");
        const TQ58BaseTexts shown = UnpackBaseRecord(rec);
        QCOMPARE(shown.ModName, QStringLiteral("设备A1"));
        QCOMPARE(shown.UserName, QStringLiteral("admin6"));
        TBytes img = rec;
        QVERIFY(PackBaseRecord(img, shown, 0));
        QCOMPARE(img, rec);

        TQ58BaseTexts edited = shown;
        edited.ModName = QStringLiteral("设备B");
        QVERIFY(PackBaseRecord(img, edited, Q58bfModName));
        QCOMPARE(img.mid(21, 16), (QStringLiteral("设备B").toUtf8()).leftJustified(16, '\0'));
        // Only bytes 21 to 36 differ from the record as sent.
        QCOMPARE(img.left(21) + img.mid(37), rec.left(21) + rec.mid(37));

        // One byte per character when that is how the field came; UTF-8 cut at a whole character.
        img = rec;
        // C4 D6 are not valid UTF-8, so the field reads one byte per character and the added
        // character is written as the single byte E9.
        img.replace(21, 16, TBytes("\xC4\xD6rt").leftJustified(16, '\0'));
        edited = UnpackBaseRecord(img);
        QCOMPARE(edited.ModName, QString::fromLatin1("\xC4\xD6rt"));
        edited.ModName += QString::fromLatin1("\xE9");
        QVERIFY(PackBaseRecord(img, edited, Q58bfModName));
        QCOMPARE(img.mid(21, 16), TBytes("\xC4\xD6rt\xE9").leftJustified(16, '\0'));
        // A port record likewise; a changed count keeps the style beside it.
        TBytes ports = rec + rec.left(63);
        // The image is the record followed by a first port record at 67, copied from rec's first
        // 63 bytes.
        ports[67 + 58] = char(0x23);
        const TBytes sent = ports;
        PackPortRecord(ports, 67, TQ58PortValues(), 0);
        QCOMPARE(ports, sent);
        TQ58PortValues count;
        count.Count = 5;
        PackPortRecord(ports, 67, count, Q58pfCount);
        // Byte 58 holds the count in its high four bits and the style in its low four: 0x23 with
        // count 5 becomes 0x53, the 3 kept.
        QCOMPARE(uint8_t(ports[67 + 58]), uint8_t(0x53));
        QCOMPARE(ports.left(67 + 58) + ports.mid(67 + 59), sent.left(67 + 58) + sent.mid(67 + 59));

        edited.ModName = QStringLiteral("设备设备设备");
        QVERIFY(PackBaseRecord(img, edited, Q58bfModName));
        // Six characters of three UTF-8 bytes make 18; five whole characters, 15 bytes, fit in 16,
        // and the last byte is zero rather than part of a character.
        QCOMPARE(img.mid(21, 16), QStringLiteral("设备设备设").toUtf8() + TBytes(1, '\0'));
    }

    void baseRecordStopsAtBadText_data()
    {
        QTest::addColumn<QString>("field");
        // Packing stops at the first text that does not convert; fields before it are written and
        // bytes from that field on keep 0x77: an empty UPnP port leaves byte 4, "80a" leaves 6, a
        // bad gateway part leaves 13, a blank ID leaves 50 and a three-byte MAC leaves 53.
        QTest::addColumn<int>("firstUntouched"); // bytes from here keep their values
        QTest::newRow("upnp-empty") << "UPNPPort" << 4;
        QTest::newRow("http-not-number") << "HTTPPort" << 6;
        QTest::newRow("gateway-bad-part") << "Gateway" << 13;
        QTest::newRow("id-blank") << "Id" << 50;
        QTest::newRow("mac-short") << "MAC" << 53;
    }

    void baseRecordStopsAtBadText()
    {
        QFETCH(QString, field);
        QFETCH(int, firstUntouched);
        TQ58BaseTexts t;
        t.AddrType = 0;
        t.UPNPPort = QStringLiteral("1");
        t.HTTPPort = QStringLiteral("2");
        t.StaticIP = t.Gateway = t.Mask = QStringLiteral("1.2.3.4");
        t.Id = QStringLiteral("5");
        t.IdType = QStringLiteral("1");
        t.MAC = QStringLiteral("00 1A 2B 3C 4D 5E");
        // The last branch, "80a", is the HTTP port's bad text.
        const QString bad = field == QLatin1String("UPNPPort") ? QString()
                          : field == QLatin1String("Gateway")  ? QStringLiteral("1.2.x.4")
                          : field == QLatin1String("Id")       ? QStringLiteral(" ")
                          : field == QLatin1String("MAC")      ? QStringLiteral("00 1A 2B")
                                                               : QStringLiteral("80a");
        if (field == QLatin1String("UPNPPort")) t.UPNPPort = bad;
        if (field == QLatin1String("HTTPPort")) t.HTTPPort = bad;
        if (field == QLatin1String("Gateway")) t.Gateway = bad;
        if (field == QLatin1String("Id")) t.Id = bad;
        if (field == QLatin1String("MAC")) t.MAC = bad;
        TBytes img(256, '\x77');
        QVERIFY(!PackBaseRecord(img, t));
        // AddrType 0 writes 0x00 to byte 3 before any text is converted.
        QCOMPARE(uint8_t(img[3]), uint8_t(0x00)); // the first step is always written
        QCOMPARE(img.at(firstUntouched), '\x77');
        QCOMPARE(img.size(), qsizetype(256));
    }

    void portRecord_data()
    {
        // Byte 50 starts at 0xFF; bit 2 (0x04) stays set only with ModbusTCP in a TCP mode and bit
        // 3 (0x08) only with Sync: 0xF7, 0xFB, 0xFF, and 0xF3 when neither applies, Modbus in UDP
        // mode 0 included. Byte 58 is count * 16 + style + 1 modulo 256: 8 and 2 give 0x83, 16 and
        // 1 give 258 → 0x02.
        QTest::addColumn<int>("workMode");
        QTest::addColumn<int>("modbus");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("style");
        QTest::addColumn<bool>("sync");
        QTest::addColumn<int>("flags"); // byte 50, starting from 0xFF
        QTest::addColumn<int>("byte58");
        QTest::newRow("udp-modbus-ignored") << 0 << 1 << 1 << 0 << false << 0xF3 << 0x11;
        QTest::newRow("tcp-client-modbus") << 1 << 1 << 1 << 0 << false << 0xF7 << 0x11;
        QTest::newRow("tcp-server-modbus-sync") << 3 << 1 << 8 << 2 << true << 0xFF << 0x83;
        QTest::newRow("udp-server-sync") << 2 << 0 << 0 << 0 << true << 0xFB << 0x01;
        QTest::newRow("count-wraps-mod-256") << 3 << 0 << 16 << 1 << false << 0xF3 << 0x02;
    }

    void portRecord()
    {
        QFETCH(int, workMode);
        QFETCH(int, modbus);
        QFETCH(int, count);
        QFETCH(int, style);
        QFETCH(bool, sync);
        QFETCH(int, flags);
        QFETCH(int, byte58);
        TBytes img(256, '\0');
        img[130 + 50] = char(0xFF); // bits 2 and 3 set: cleared unless chosen, the others kept
        img[130 + 57] = char(0x99);
        TQ58PortValues v;
        v.BaudRate = 115200;
        v.DataBits = 3;
        v.Parity = 2;
        v.StopBits = 1;
        v.FlowControl = 2;
        // Only 4001 = 0x0FA1 is kept, stored as A1 0F in bytes 12-13; the remote port 8234 =
        // 0x202A follows as 2A 20.
        v.LocalPort = 0x10000 + 4001; // low 16 bits
        v.RemotePort = 8234;
        v.RemoteIP = QStringLiteral("host.example.invalid");
        v.ModbusTCP = modbus;
        v.WorkMode = workMode;
        v.PackLen = 200;
        // 266 - 256 = 10.
        v.PackTime = 266; // low 8 bits: 10
        v.Count = count;
        v.Style = style;
        v.Sync = sync;
        // Q58PortOffset(1) is 130, the record after the 67-byte base and the first port.
        PackPortRecord(img, Q58PortOffset(1), v);
        const TBytes r = img.mid(130, 63);
        // 115200 = 0x01C200, low byte first in bytes 0-3.
        QCOMPARE(r.left(16), hex("00C20100" "08" "03" "02" "05" "00000000" "A10F" "2A20"));
        // The remote address is stored as text in a 30-byte zero-padded field.
        QCOMPARE(r.mid(16, 30), TBytes("host.example.invalid") + TBytes(10, '\0'));
        QCOMPARE(int(uint8_t(r[50])), flags);
        QCOMPARE(int(uint8_t(r[51])), workMode);
        // PackLen 200 = 0xC8 goes in byte 52 and PackTime's low byte 10 in byte 56, with zeros
        // between.
        QCOMPARE(r.mid(52, 5), hex("C80000000A"));
        QCOMPARE(uint8_t(r[57]), uint8_t(0x99));
        QCOMPARE(int(uint8_t(r[58])), byte58);
        // Nothing before the record is touched.
        QCOMPARE(img.left(130), TBytes(130, '\0'));

        const TQ58PortShown s = UnpackPortRecord(img, Q58PortOffset(1));
        QCOMPARE(s.BaudRate, QStringLiteral("115200"));
        QCOMPARE(s.DataBits, 3);
        QCOMPARE(s.Parity, 2);
        QCOMPARE(s.StopBits, QStringLiteral("2"));
        QCOMPARE(s.FlowControl, 2);
        QCOMPARE(s.LocalPort, QStringLiteral("4001"));
        QCOMPARE(s.RemoteIP, QStringLiteral("host.example.invalid"));
        QCOMPARE(s.WorkMode, workMode);
        QCOMPARE(s.PackTime, QStringLiteral("10"));
        // Count and Style are read back from byte 58 as its high nibble and its low nibble minus
        // one.
        QCOMPARE(s.Count, QString::number((byte58 >> 4)));
        QCOMPARE(s.Style, (byte58 & 15) - 1);
        QCOMPARE(s.Sync, sync);
    }

    void portRecordOddValues()
    {
        // Flow-control index outside the three leaves byte 7; odd bytes read as no selection.
        TBytes img(256, '\0');
        // Byte 7 holds a value that no index writes, so the flow-control choice read back is no
        // selection.
        img[67 + 7] = 9;
        TQ58PortValues v;
        v.FlowControl = 5;
        PackPortRecord(img, 67, v);
        QCOMPARE(int(img[67 + 7]), 9);
        const TQ58PortShown s = UnpackPortRecord(img, 67);
        QCOMPARE(s.FlowControl, -2);
        img[67 + 58] = 0x10;
        img[67 + 4] = 0;
        QCOMPARE(UnpackPortRecord(img, 67).Style, -1);
        // A low nibble of 0 gives style -1; DataBits reads as byte 4 minus 5, so 8 gave 3 above
        // and 0 gives -5.
        QCOMPARE(UnpackPortRecord(img, 67).DataBits, -5);
        // A record read past the end of what arrived reads zeros instead of memory.
        const TQ58PortShown past = UnpackPortRecord(TBytes(70, '\x01'), 67);
        // Only three bytes of this record arrived, so LocalPort at offsets 12-13 reads as 0, not
        // 0x0101.
        QCOMPARE(past.LocalPort, QStringLiteral("0"));
    }

    // What the form counts as changed: a text that differs from the one shown for the bytes
    // read, and nothing else; the byte count of a text is that of the form it is written in.
    void changedAndTooLong()
    {
        TQ58BaseTexts read;
        read.ModName = QStringLiteral("Dev");
        read.StaticIP = QStringLiteral("10.0.0.1");
        TQ58BaseTexts now = read;
        // Identical texts give an empty mask.
        QCOMPARE(Q58BaseChanged(read, now), 0u);
        now.StaticIP = QStringLiteral("10.0.0.2");
        now.AddrType = 0;
        // The result has one bit per changed field, here both.
        QCOMPARE(Q58BaseChanged(read, now), unsigned(Q58bfStaticIP | Q58bfAddrType));
        TQ58PortShown p, q;
        q.FlowControl = 1;
        q.RemoteIP = QStringLiteral("x");
        QCOMPARE(Q58PortChanged(p, q), unsigned(Q58pfFlowControl | Q58pfRemoteIP));

        TBytes image(256, '\0');
        // The name field is 16 bytes wide; the first changed field that is too long is reported
        // with its byte Size and the field Width.
        now.ModName = QStringLiteral("ABCDEFGHIJKLM") + QChar(0x8BBE); // 13 letters, 16 bytes
        QCOMPARE(Q58BaseTooLong(image, now, Q58bfModName).Field, 0u);
        now.ModName = QStringLiteral("ABCDEFGHIJKLMN") + QChar(0x8BBE); // 14 letters, 17 bytes
        const TQ58TooLong t = Q58BaseTooLong(image, now, Q58bfModName | Q58bfUserName);
        QCOMPARE(t.Field, unsigned(Q58bfModName));
        QCOMPARE(t.Size, 17);
        QCOMPARE(t.Width, 16);
        QCOMPARE(Q58BaseTooLong(image, now, Q58bfUserName).Field, 0u); // not changed: not judged
        // A field read as 8-bit text takes one byte per character.
        image[21] = char(0xE9);
        // With an 8-bit byte at the start of the name the field is judged as 8-bit text, so 16 of
        // U+00E9 take 16 bytes, not the 32 they take in UTF-8.
        now.ModName = QString(16, QChar(0xE9));
        QCOMPARE(Q58BaseTooLong(image, now, Q58bfModName).Field, 0u);
        TQ58PortValues v;
        v.RemoteIP = QString(31, QLatin1Char('h'));
        // Size reports 31 bytes against the 30-byte remote address field.
        QCOMPARE(Q58PortTooLong(image, Q58PortOffset(1), v, Q58pfRemoteIP).Size, 31);
    }

    void handOver_data()
    {
        // Work modes 0 and 2 map to protocol 2, 1 to 1 and 3 to 0; modes 4 to 6 and no selection
        // give -1.
        QTest::addColumn<int>("workMode");
        QTest::addColumn<int>("protocol");
        QTest::newRow("udp") << 0 << 2;
        QTest::newRow("tcp-client") << 1 << 1;
        QTest::newRow("udp-server") << 2 << 2;
        QTest::newRow("tcp-server") << 3 << 0;
        QTest::newRow("httpd-client") << 4 << -1;
        QTest::newRow("web-to-serial") << 5 << -1;
        QTest::newRow("tcp-auto") << 6 << -1;
        QTest::newRow("none-selected") << -1 << -1;
    }

    void handOver()
    {
        QFETCH(int, workMode);
        QFETCH(int, protocol);
        QCOMPARE(Q58HandOverProtocol(workMode), protocol);
    }

    void webPage_data()
    {
        // An empty port means 80; otherwise the port must be plain digits from 1 to 65535 and the
        // address exactly four decimal parts of at most 255, with nothing before or after, or the
        // result is an empty string.
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("url");
        QTest::newRow("empty-port-is-80") << "192.168.1.20" << "" << "http://192.168.1.20:80";
        QTest::newRow("given-port") << "10.0.0.1" << "8080" << "http://10.0.0.1:8080";
        QTest::newRow("port-65535") << "10.0.0.1" << "65535" << "http://10.0.0.1:65535";
        QTest::newRow("port-0") << "10.0.0.1" << "0" << "";
        QTest::newRow("port-65536") << "10.0.0.1" << "65536" << "";
        QTest::newRow("port-with-path") << "10.0.0.1" << "80/evil" << "";
        QTest::newRow("port-negative") << "10.0.0.1" << "-1" << "";
        QTest::newRow("address-part-256") << "10.0.0.256" << "80" << "";
        QTest::newRow("address-three-parts") << "10.0.1" << "80" << "";
        QTest::newRow("address-with-user") << "a@10.0.0.1" << "80" << "";
        QTest::newRow("address-empty") << "" << "80" << "";
        QTest::newRow("address-blank") << "10.0.0.1 " << "80" << "";
    }

    void webPage()
    {
        QFETCH(QString, ip);
        QFETCH(QString, port);
        QFETCH(QString, url);
        QCOMPARE(Q58WebPageUrl(ip, port), url);
    }

    void loginSettings()
    {
        TestSandbox sandbox(false);
        // Before any file is read, user and password default to the same text, also the password
        // passed to BuildQ58Command above.
        QCOMPARE(Q58DefaultLoginUser(), QStringLiteral("pelvo"));
        QCOMPARE(Q58DefaultLoginPassword(), QStringLiteral("pelvo"));
        writeFile(sandbox.filePath(QStringLiteral("program.ini")),
                  "[System]\nQ58LoginUser=admin\nQ58LoginPassword=s3cr\n");
        // After ResetQ58Settings the globals carry the file's user and password; SearchPort is
        // 1901 though the file has no line for it.
        ResetQ58Settings();
        QCOMPARE(LoginUser, QStringLiteral("admin"));
        QCOMPARE(LoginPassword, QStringLiteral("s3cr"));
        QCOMPARE(SearchPort, 1901);
    }
};

// Runs without a GUI application, since these tests call functions only.
QTEST_GUILESS_MAIN(TstQ58Packets)
#include "tst_q58packets.moc"
