// The automatic creation's per-row packet changes and the local-port counter.

#include "untAnswerBounds.h"
#include "untAuto.h"

#include <QTest>

namespace {

// The PC's address as text. q58Port expects it written into the record's remote-address field with
// zero padding, and rowTexts requires AutoHostIPBytes to turn it into hostBytes().
const QString HostIP = QStringLiteral("192.168.1.10");

// The four-byte form of HostIP that rowTexts requires from AutoHostIPBytes. The packet builders
// take it as the host address, and the M17 UDP and TCP-client rows expect it in the destination
// field.
QByteArray hostBytes()
{
    return QByteArray::fromHex("0A01A8C0");
}

// A 35-byte single-port reply: MAC 00 11 22 33 44 55, version 4.13, destination 10.0.5.9:4001,
// device 192.168.5.20:8234, gateway 192.168.5.1, the given work mode, 115200 8N1, ID 01 02,
// flags 0x01, mask 255.255.255.0.
QByteArray m17Reply(quint8 mode)
{
    // The fixed head is 23 bytes: MAC 0-5, version 6, destination address 7-10 and port 11-12,
    // device address 13-16 and port 17-18, gateway 19-22. Port values are stored low byte first.
    QByteArray r = QByteArray::fromHex("001122334455" "4D" "0905000A" "A10F" "1405A8C0" "2A20" "0105A8C0");
    // The work mode lands at offset 23, the byte m17Packet expects to find copied to packet offset
    // 28.
    r += char(mode);
    r += QByteArray::fromHex("00C201" "03" "0102" "01" "00FFFFFF");
    return r;
}

// Little-endian 16-bit read. The quint8 casts keep bytes above 0x7F from sign-extending; bytes C4
// 1B give 0x1BC4 = 7108.
quint16 le16(const QByteArray &b, int at)
{
    return quint16(quint8(b.at(at)) | (quint8(b.at(at + 1)) << 8));
}

// A multi-port configuration with the given ports' work modes: static address 192.168.5.50,
// gateway 192.168.5.1; port n has local port 4001 + n, remote port 9000, remote address
// "remote.example.com" and flags 0x04.
QByteArray q58Config(quint8 addrType, const QList<quint8> &modes)
{
    // The 67-byte base section. Each port appends a 63-byte record, so two ports make 193 bytes
    // and four make 319, lengths IsQ58ConfigForAuto accepts.
    QByteArray c(67, '\0');
    // Address-type byte. The q58Port rows treat bit 7 set (0x80, 0x81) as a static address and bit
    // 7 clear (0x00, 0x01) as DHCP.
    c[3] = char(addrType);
    // Device address at 9, gateway at 13 and mask at 17, each four bytes in the same reversed
    // order as hostBytes().
    c.replace(9, 4, QByteArray::fromHex("3205A8C0"));
    c.replace(13, 4, QByteArray::fromHex("0105A8C0"));
    c.replace(17, 4, QByteArray::fromHex("00FFFFFF"));
    c.replace(21, 5, "Q58-A");
    c.replace(53, 6, QByteArray::fromHex("001A2B3C4D5E"));
    for (int n = 0; n < modes.size(); ++n) {
        QByteArray p(63, '\0');
        // The record's opening four bytes, which q58Port expects unchanged along with the rest of
        // bytes 0-13.
        p.replace(0, 4, QByteArray::fromHex("00C20100"));
        // Local port 4001 + n, low byte first at 12-13. For n = 1 that is 4002, bytes A2 0F, which
        // Q58AutoPort reports as the PC's remote port.
        p[12] = char((4001 + n) & 0xFF);
        p[13] = char((4001 + n) >> 8);
        // Remote port 9000 at 14-15. Only the static TCP-server row expects it kept; every other
        // row expects the port passed in.
        p[14] = char(9000 & 0xFF);
        p[15] = char(9000 >> 8);
        // Remote address text at 16. The field runs 30 bytes (16-45), so after HostIP is written
        // in, q58Port expects zeros in the rest.
        p.replace(16, 18, "remote.example.com");
        // Flags at 50; q58Port expects 0x0C after the change.
        p[50] = 0x04;
        // Work mode at 51, the byte q58Port reads back as newMode.
        p[51] = char(modes.at(n));
        // A per-port marker in the last byte. A record taken from a neighbouring port would
        // therefore fail the tail comparison in q58Port.
        p[62] = char(0x5A + n);
        c += p;
    }
    return c;
}

} // namespace

// Exercises the creation's helpers on hand-built bytes only. No application object is created,
// because the test uses QTEST_APPLESS_MAIN.
class tst_AutoRules : public QObject
{
    Q_OBJECT

private slots:
    void rowTexts()
    {
        QCOMPARE(AutoRemark(AutoTypeQ58(2), QStringLiteral("001A2B3C4D5E")), QStringLiteral("Q58-Port2 [001A2B3C4D5E]"));
        // AutoMacText renders six bytes from the given offset as upper-case hex. Five zero bytes
        // are too few and give an empty string.
        QCOMPARE(AutoMacText(QByteArray::fromHex("ff001a2b3c4d5eff"), 1), QStringLiteral("001A2B3C4D5E"));
        QCOMPARE(AutoMacText(QByteArray(5, '\0'), 0), QString());
        QCOMPARE(AutoHostIPBytes(HostIP), hostBytes());
        // An address with only three octets yields no bytes.
        QCOMPARE(AutoHostIPBytes(QStringLiteral("192.168.1")), QByteArray());
    }

    void replyShapes_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<bool>("search");
        QTest::addColumn<bool>("config");
        // A 36-byte search reply whose status byte at offset 3 is 0. A nonzero status or a cut to
        // 35 bytes is not accepted.
        QByteArray search = QByteArray::fromHex("FF240100") + QByteArray(32, '\0');
        QByteArray failed = search;
        failed[3] = 1;
        QTest::newRow("search-reply") << search << true << false;
        QTest::newRow("search-status-not-0") << failed << false << false;
        QTest::newRow("search-35-bytes") << search.left(35) << false << false;
        // Lengths of 67 + 63k for k = 1..4 are configurations. The rows below reject k = 0 (67), k
        // = 5 (382) and one byte over (194).
        QTest::newRow("config-130") << QByteArray(130, '\0') << false << true;
        QTest::newRow("config-193") << QByteArray(193, '\0') << false << true;
        QTest::newRow("config-256") << QByteArray(256, '\0') << false << true;
        QTest::newRow("config-319") << QByteArray(319, '\0') << false << true;
        QTest::newRow("base-only-67") << QByteArray(67, '\0') << false << false;
        QTest::newRow("config-382") << QByteArray(382, '\0') << false << false;
        QTest::newRow("config-194") << QByteArray(194, '\0') << false << false;
    }
    // Each datagram goes through both tests; no row expects both to hold.
    void replyShapes()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(bool, search);
        QFETCH(bool, config);
        QCOMPARE(IsQ58SearchReplyForAuto(datagram), search);
        QCOMPARE(IsQ58ConfigForAuto(datagram), config);
    }

    // Protocol below 3 is pointed at the PC; every protocol moves into the PC's third octet and
    // follows the synchronisation packets.
    void m17Packet_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("side");
        QTest::addColumn<int>("remotePort");
        QTest::addColumn<int>("destPort");
        QTest::addColumn<QByteArray>("destIP");
        QTest::addColumn<int>("devicePort");
        // The destination already in m17Reply, expected to survive for mode 3 and for unknown
        // modes.
        const QByteArray oldDest = QByteArray::fromHex("0905000A");
        // Modes 0 and 2 point everything at the PC: device port, destination port and the PC's
        // remote port all become the 7108 passed in, and the PC side is UDP.
        QTest::newRow("udp") << 0 << true << "UDP" << 7108 << 7108 << hostBytes() << 7108;
        // Mode 1 dials the PC, which acts as TCP server, and the device keeps its own port 8234.
        QTest::newRow("tcp-client") << 1 << true << "TCP Server" << 8234 << 7108 << hostBytes() << 8234;
        QTest::newRow("udp-server") << 2 << true << "UDP" << 7108 << 7108 << hostBytes() << 7108;
        // Mode 3 serves: its destination is left alone, and the PC connects as TCP client to 8234.
        QTest::newRow("tcp-server-keeps-destination") << 3 << true << "TCP Client" << 8234 << 4001 << oldDest << 8234;
        // Unknown modes return false, yet still yield a full packet with the destination
        // untouched.
        QTest::newRow("mode-4-no-side") << 4 << false << "" << 0 << 4001 << oldDest << 8234;
        QTest::newRow("mode-255-no-side") << 255 << false << "" << 0 << 4001 << oldDest << 8234;
    }
    void m17Packet()
    {
        QFETCH(int, mode);
        QFETCH(bool, ok);
        QFETCH(QString, side);
        QFETCH(int, remotePort);
        QFETCH(int, destPort);
        QFETCH(QByteArray, destIP);
        QFETCH(int, devicePort);
        const QByteArray reply = m17Reply(quint8(mode));
        QByteArray packet;
        TAutoPort port;
        // The six-byte text argument is expected verbatim at packet offsets 6-11.
        QCOMPARE(M17AutoPacket(reply, "527306", hostBytes(), 7108, packet, port), ok);
        // The packet is 40 bytes whatever the mode, so the layout checks below also run for
        // refused modes.
        QCOMPARE(packet.size(), 40);
        QCOMPARE(packet.left(6), reply.left(6));
        QCOMPARE(packet.mid(6, 6), QByteArray("527306"));
        QCOMPARE(packet.mid(12, 4), destIP);
        QCOMPARE(int(le16(packet, 16)), destPort);
        // Device 192.168.5.20 and gateway 192.168.5.1 moved into the PC's third octet.
        QCOMPARE(packet.mid(18, 4), QByteArray::fromHex("1401A8C0"));
        QCOMPARE(int(le16(packet, 22)), devicePort);
        QCOMPARE(packet.mid(24, 4), QByteArray::fromHex("0101A8C0"));
        // The mode byte is copied unchanged in every row.
        QCOMPARE(quint8(packet.at(28)), quint8(mode));
        QCOMPARE(packet.mid(29, 6), reply.mid(24, 6)); // baud, line, ID untouched
        // Flags become 0x81 although the reply carried 0x01.
        QCOMPARE(quint8(packet.at(35)), quint8(0x81));
        QCOMPARE(packet.mid(36, 4), reply.mid(31, 4));
        // port is checked only for accepted modes.
        if (ok) {
            QCOMPARE(port.PCSide, side);
            QCOMPARE(port.RemoteIP, QStringLiteral("192.168.1.20"));
            QCOMPARE(int(port.RemotePort), remotePort);
            QCOMPARE(int(port.LocalPort), 7108);
        }
    }

    void m17PacketRefusesOtherSizes()
    {
        QByteArray packet;
        TAutoPort port;
        // A 34-byte reply, a 36-byte reply and an empty host address are each refused.
        QVERIFY(!M17AutoPacket(m17Reply(1).left(34), "527306", hostBytes(), 1, packet, port));
        QVERIFY(!M17AutoPacket(m17Reply(1) + 'x', "527306", hostBytes(), 1, packet, port));
        QVERIFY(!M17AutoPacket(m17Reply(1), "527306", QByteArray(), 1, packet, port));
    }

    void q58Port_data()
    {
        QTest::addColumn<int>("addrType");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("newMode");
        QTest::addColumn<QString>("side");
        QTest::addColumn<int>("remotePort");
        // Static rows keep modes 0-3 and turn any other mode into 1; every DHCP row becomes mode
        // 1. Only the static mode-3 row keeps remote port 9000.
        QTest::newRow("static-udp") << 0x80 << 0 << 0 << "UDP" << 7108;
        QTest::newRow("static-tcp-client") << 0x80 << 1 << 1 << "TCP Server" << 7108;
        QTest::newRow("static-udp-server") << 0x80 << 2 << 2 << "UDP" << 7108;
        QTest::newRow("static-tcp-server-keeps-remote-port") << 0x81 << 3 << 3 << "TCP Client" << 9000;
        QTest::newRow("static-httpd-becomes-tcp-client") << 0x80 << 4 << 1 << "TCP Server" << 7108;
        QTest::newRow("static-mode-255") << 0x80 << 255 << 1 << "TCP Server" << 7108;
        QTest::newRow("dhcp-tcp-server-becomes-tcp-client") << 0x00 << 3 << 1 << "TCP Server" << 7108;
        QTest::newRow("dhcp-udp-becomes-tcp-client") << 0x00 << 0 << 1 << "TCP Server" << 7108;
        QTest::newRow("dhcp-bit7-clear") << 0x01 << 2 << 1 << "TCP Server" << 7108;
    }
    void q58Port()
    {
        QFETCH(int, addrType);
        QFETCH(int, mode);
        QFETCH(int, newMode);
        QFETCH(QString, side);
        QFETCH(int, remotePort);
        // Port 1 of a three-port device: ports 0 and 2 must stay as they were.
        const QByteArray before = q58Config(quint8(addrType), {0, quint8(mode), 3});
        QByteArray config = before;
        QByteArray record;
        TAutoPort port;
        QVERIFY(Q58AutoPort(config, 1, HostIP, hostBytes(), 7108, record, port));
        // Port 1's record starts at 67 + 63 = 130.
        const int at = 67 + 63;
        // The returned record is exactly what was written into config.
        QCOMPARE(record, config.mid(at, 63));
        QCOMPARE(quint8(record.at(51)), quint8(newMode));
        QCOMPARE(int(le16(record, 14)), remotePort);
        QCOMPARE(record.mid(16, 30), QByteArray("192.168.1.10") + QByteArray(18, '\0'));
        QCOMPARE(quint8(record.at(50)), quint8(0x0C));
        // Bytes 0-13, local port 4002 included, are unchanged.
        QCOMPARE(record.left(14), before.mid(at, 14));
        QCOMPARE(record.mid(52), before.mid(at + 52, 11));
        // The base address and gateway move into the PC's third octet, as for M17, while the mask
        // and everything after it stay.
        QCOMPARE(config.mid(9, 4), QByteArray::fromHex("3201A8C0"));
        QCOMPARE(config.mid(13, 4), QByteArray::fromHex("0101A8C0"));
        QCOMPARE(config.mid(17, 50), before.mid(17, 50));
        // Port 0's record (67-129) and port 2's (193 onwards) are untouched.
        QCOMPARE(config.mid(67, 63), before.mid(67, 63));
        QCOMPARE(config.mid(193), before.mid(193));
        QCOMPARE(port.PCSide, side);
        QCOMPARE(port.RemoteIP, QStringLiteral("192.168.1.50"));
        // The PC's remote port is the record's local port, 4001 + 1.
        QCOMPARE(int(port.RemotePort), 4002);
        QCOMPARE(int(port.LocalPort), 7108);
    }

    // Only a port the PC reaches at an address (its TCP client or UDP side) uses the address the
    // device's reply carries; the PC's TCP server side (a device in TCP client mode, or one taking
    // its address by DHCP) uses none.
    void portUsesAddress_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QByteArray>("kept");
        QTest::addColumn<bool>("uses");
        QTest::newRow("m17-udp") << "M17" << m17Reply(0) << true;
        QTest::newRow("m17-tcp-client") << "M17" << m17Reply(1) << false;
        QTest::newRow("m17-udp-server") << "M17" << m17Reply(2) << true;
        QTest::newRow("m17-tcp-server") << "M17" << m17Reply(3) << true;
        QTest::newRow("m17-unknown-mode") << "M17" << m17Reply(4) << false;
        // A reply one byte short does not count, even in mode 3.
        QTest::newRow("m17-short") << "M17" << m17Reply(3).left(34) << false;
        QTest::newRow("q58-static-tcp-server") << "Q58-Port1" << q58Config(0x80, {1, 3}) << true;
        QTest::newRow("q58-static-udp") << "Q58-Port0" << q58Config(0x80, {0, 3}) << true;
        QTest::newRow("q58-static-tcp-client") << "Q58-Port0" << q58Config(0x80, {1, 3}) << false;
        QTest::newRow("q58-static-unknown-mode") << "Q58-Port0" << q58Config(0x80, {7}) << false;
        QTest::newRow("q58-dhcp-tcp-server") << "Q58-Port1" << q58Config(0x00, {3, 3}) << false;
        QTest::newRow("q58-dhcp-udp") << "Q58-Port0" << q58Config(0x00, {0}) << false;
        // Port 2 of a two-port configuration does not exist.
        QTest::newRow("q58-no-such-port") << "Q58-Port2" << q58Config(0x80, {3, 3}) << false;
        QTest::newRow("wifi") << "WIFI" << QByteArray("10.0.0.9,M,N") << false;
    }
    void portUsesAddress()
    {
        QFETCH(QString, type);
        QFETCH(QByteArray, kept);
        QFETCH(bool, uses);
        QCOMPARE(AutoPortUsesAddress(type, kept), uses);
    }

    // Each kind and each sender has its own share; repeats beyond a share are counted as dropped.
    void answerBounds()
    {
        // The calls below show 4 as the share per kind and 2 per sender within a kind. Kind 0
        // takes .1 twice, refuses a third, takes .2 and .3 to reach four, then refuses .4, while
        // kind 1 counts apart. The two refusals give Dropped() == 2.
        TAnswerBounds b(4, 2);
        QVERIFY(b.Take(0, "10.0.0.1") && b.Take(0, "10.0.0.1"));
        QVERIFY(!b.Take(0, "10.0.0.1"));
        QVERIFY(b.Take(1, "10.0.0.1")); // another kind from the same sender
        QVERIFY(b.Take(0, "10.0.0.2") && b.Take(0, "10.0.0.3"));
        QVERIFY(!b.Take(0, "10.0.0.4")); // the kind is full
        QVERIFY(b.Take(1, "10.0.0.4"));
        QCOMPARE(b.Taken(0), 4);
        QCOMPARE(b.Dropped(), 2);
        // Clear resets both the drop count and the shares, so .1 is taken again.
        b.Clear();
        QCOMPARE(b.Dropped(), 0);
        QVERIFY(b.Take(0, "10.0.0.1"));
    }

    void q58PortOfAFourPortDevice()
    {
        // Four ports make 67 + 4 × 63 = 319 bytes, and port 3 is a static UDP port.
        QByteArray config = q58Config(0x80, {1, 1, 1, 0});
        QCOMPARE(config.size(), 319);
        QByteArray record;
        TAutoPort port;
        // The passed 40000 goes into the remote-port field, and RemotePort is 4001 + 3.
        QVERIFY(Q58AutoPort(config, 3, HostIP, hostBytes(), 40000, record, port));
        QCOMPARE(record, config.mid(67 + 3 * 63, 63));
        QCOMPARE(int(le16(record, 14)), 40000);
        QCOMPARE(port.PCSide, QStringLiteral("UDP"));
        QCOMPARE(int(port.RemotePort), 4004);
    }

    // A kept configuration that was replaced by a shorter one, or of a bad length, writes nothing.
    void q58PortRefusesWhatIsNotThere_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<int>("n");
        // Index 2 of two ports, index -1, 192 bytes (one short of 193), a bare base and 20 bytes
        // all fail.
        QTest::newRow("port-2-of-two") << q58Config(0x80, {1, 1}) << 2;
        QTest::newRow("negative-port") << q58Config(0x80, {1, 1}) << -1;
        QTest::newRow("length-not-67-plus-63k") << q58Config(0x80, {1, 1}).left(192) << 0;
        QTest::newRow("base-only") << q58Config(0x80, {}) << 0;
        QTest::newRow("shorter-than-base") << QByteArray(20, '\0') << 0;
    }
    void q58PortRefusesWhatIsNotThere()
    {
        QFETCH(QByteArray, config);
        QFETCH(int, n);
        const QByteArray before = config;
        QByteArray record;
        TAutoPort port;
        QVERIFY(!Q58AutoPort(config, n, HostIP, hostBytes(), 7108, record, port));
        // A refusal leaves the configuration byte for byte as it was.
        QCOMPARE(config, before);
    }

    void basePort_data()
    {
        QTest::addColumn<int>("next");
        QTest::addColumn<QStringList>("localPorts");
        QTest::addColumn<int>("base");
        // Expected search: start at next, and whenever an entry equals the candidate, add one and
        // rescan from the top. From 7108 with {7109, 7108}, 7108 is taken, then 7109, so the
        // result is 7110.
        QTest::newRow("empty-list") << 7108 << QStringList() << 7108;
        QTest::newRow("taken-once") << 7108 << QStringList{"7108"} << 7109;
        QTest::newRow("scan-starts-again") << 7108 << QStringList{"7109", "7108"} << 7110;
        QTest::newRow("only-the-first-value-tested") << 7108 << QStringList{"7110"} << 7108;
        // "--" matches nothing, while "abc" counts as 0 and pushes 0 to 1.
        QTest::newRow("dashes-count-as-none") << 0 << QStringList{"--"} << 0;
        QTest::newRow("text-counts-as-0") << 0 << QStringList{"abc"} << 1;
        // 65535 is taken and wraps to 0, which is taken too, giving 1. 65536 is not folded onto 0.
        QTest::newRow("wraps-after-65535") << 65535 << QStringList{"65535", "0"} << 1;
        QTest::newRow("out-of-range-ignored") << 0 << QStringList{"65536"} << 0;
    }
    void basePort()
    {
        QFETCH(int, next);
        QFETCH(QStringList, localPorts);
        QFETCH(int, base);
        QCOMPARE(int(AutoBasePort(quint16(next), localPorts)), base);
    }
};

QTEST_APPLESS_MAIN(tst_AutoRules)
#include "tst_auto_rules.moc"
