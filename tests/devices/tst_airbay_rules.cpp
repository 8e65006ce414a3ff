// The WiFi module's messages and the reading rules of its answers.

#include "untAirbay.h"

#include <QTest>

// Both types must be known to the meta-type system before QTest::addColumn and QFETCH can carry
// them in the data tables below.
Q_DECLARE_METATYPE(TAirbayKind)
Q_DECLARE_METATYPE(TAirbayPlan::TAction)

class tst_AirbayRules : public QObject
{
    Q_OBJECT

private slots:
    // The discovery message is 17 bytes with no line ending, while every AT command ends in CR LF.
    // The bool picks UDP,Server when true and TCP,Client when false, and the port is printed in
    // full up to 65535.
    void messagesAreExactBytes()
    {
        QCOMPARE(AirbayDiscovery(), QByteArray("HF-A11ASSISTHREAD"));
        QCOMPARE(AirbayDiscovery().size(), 17);
        QCOMPARE(AirbayAck(), QByteArray("+ok"));
        QCOMPARE(AirbayReadNetp(), QByteArray("AT+NETP\r\n"));
        QCOMPARE(AirbayQuit(), QByteArray("AT+Q\r\n"));
        QCOMPARE(AirbaySetNetp(true, 8899, QStringLiteral("192.168.1.10")),
                 QByteArray("AT+NETP=UDP,Server,8899,192.168.1.10\r\n"));
        QCOMPARE(AirbaySetNetp(false, 65535, QStringLiteral("10.0.0.1")),
                 QByteArray("AT+NETP=TCP,Client,65535,10.0.0.1\r\n"));
    }

    void dottedAddress_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << "192.168.1.5" << true;
        QTest::newRow("zeros") << "0.0.0.0" << true;
        QTest::newRow("all-255") << "255.255.255.255" << true;
        QTest::newRow("part-256") << "192.168.1.256" << false;
        QTest::newRow("three-parts") << "192.168.1" << false;
        QTest::newRow("five-parts") << "192.168.1.5.6" << false;
        QTest::newRow("trailing-dot") << "192.168.1.5." << false;
        QTest::newRow("empty-part") << "192..1.5" << false;
        // "01" is rejected even though its value, 1, is in range.
        QTest::newRow("leading-zero") << "192.168.01.5" << false;
        QTest::newRow("blank-before") << " 192.168.1.5" << false;
        QTest::newRow("sign") << "192.168.1.+5" << false;
        QTest::newRow("four-digits") << "192.168.1.0005" << false;
        QTest::newRow("host-name") << "device.local" << false;
        // These are Unicode decimal digits, yet only ASCII 0-9 count.
        QTest::newRow("other-digits") << QString::fromUtf8("١.٢.٣.٤") << false;
        QTest::newRow("empty") << "" << false;
    }
    void dottedAddress()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(IsDottedIPv4(text), valid);
    }

    // The search window's rules: which datagram is which answer, and what row a discovery
    // answer makes (none where the address is not a plain dotted address).
    void discoveryAnswer_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<TAirbayKind>("kind");
        QTest::addColumn<bool>("row");
        QTest::addColumn<QString>("mac");
        QTest::addColumn<QString>("name");
        const auto D = TAirbayKind::DiscoveryAnswer;
        const auto N = TAirbayKind::None;
        // Kind and row are checked apart: a datagram can be classed as a discovery answer and
        // still give no row when its first field is not a dotted address.
        QTest::newRow("ip-mac-name") << QByteArray("192.168.1.5,ACCF23000001,Dev1") << D << true
                                     << "ACCF23000001" << "Dev1";
        QTest::newRow("crlf-leaves-name") << QByteArray("192.168.1.5,ACCF23000001,Dev1\r\n") << D << true
                                          << "ACCF23000001" << "Dev1";
        // Each line break inside the name becomes one blank, and trailing breaks are dropped, so
        // "a\r\nb\nc\r\n\r\n" reads as "a b c".
        QTest::newRow("line-breaks-inside-name-become-blanks")
            << QByteArray("192.168.1.5,M,a\r\nb\nc\r\n\r\n") << D << true << "M" << "a b c";
        // Fewer than three fields is no discovery answer at all, not just an answer without a row.
        QTest::newRow("one-comma") << QByteArray("192.168.1.5,ACCF23000001") << N << false << "" << "";
        QTest::newRow("no-comma") << QByteArray("+ok") << N << false << "" << "";
        QTest::newRow("ok-crlf") << QByteArray("+ok\r\n\r\n") << N << false << "" << "";
        // Only the text before the first comma is checked for dots. Five dots there give kind
        // None, while four dots, in the row below, still give a discovery answer without a row.
        QTest::newRow("five-dots-before-comma") << QByteArray("192.168.1.5.6.,M,N") << N << false << "" << "";
        QTest::newRow("dots-after-comma-not-counted")
            << QByteArray("192.168.1.5,A.B.C.D.E,na.me.x.y.z") << D << true << "A.B.C.D.E" << "na.me.x.y.z";
        QTest::newRow("four-dots-not-an-address") << QByteArray("1.2.3.4.,M,N") << D << false << "" << "";
        QTest::newRow("address-blank") << QByteArray(" 192.168.1.5,M,N") << D << false << "" << "";
        QTest::newRow("address-300") << QByteArray("192.168.1.300,M,N") << D << false << "" << "";
        QTest::newRow("address-empty") << QByteArray(",M,N") << D << false << "" << "";
        QTest::newRow("host-name") << QByteArray("evil.example,M,N") << D << false << "" << "";
        // Fields past the third are ignored rather than joined into the name.
        QTest::newRow("four-fields") << QByteArray("10.0.0.9,M,Dev,extra") << D << true << "M" << "Dev";
        QTest::newRow("empty-name") << QByteArray("10.0.0.9,M,") << D << true << "M" << "";
        QTest::newRow("blank-in-name") << QByteArray("10.0.0.9,M,My Dev") << D << true << "M" << "My Dev";
        QTest::newRow("utf8-name") << QByteArray("10.0.0.9,M,\xe5\x90\x8d\xe7\xa7\xb0") << D << true << "M"
                                   << QString::fromUtf8("名称");
        // The bytes are not valid UTF-8, so the name is read as Latin-1, one character per byte:
        // FF FE C3 give U+00FF U+00FE U+00C3.
        QTest::newRow("invalid-utf8-name") << QByteArray("10.0.0.9,M,\xff\xfe\xc3") << D << true << "M"
                                           << QString::fromLatin1("\xff\xfe\xc3");
        QTest::newRow("nul-in-name") << QByteArray("10.0.0.9,M,a\0b", 14) << D << true << "M"
                                     << QString::fromLatin1("a\0b", 3);
        // The name has no length limit; all 2000 bytes reach the row.
        QTest::newRow("name-2000-bytes") << QByteArray("10.0.0.9,M,") + QByteArray(2000, 'n') << D << true
                                         << "M" << QString(2000, QLatin1Char('n'));
        QTest::newRow("empty") << QByteArray() << N << false << "" << "";
        // A "+ok=" head marks a settings answer, which never makes a discovery row.
        QTest::newRow("settings-answer") << QByteArray("+ok=UDP,Server,8899,10.0.0.2\r\n")
                                         << TAirbayKind::SettingsAnswer << false << "" << "";
        // The head is case-sensitive. "+OK=UDP,Server,8899" has two commas and is classed as
        // discovery, but gives no row because "+OK=UDP" is not an address.
        QTest::newRow("upper-case-OK-is-no-settings") << QByteArray("+OK=UDP,Server,8899") << D << false << ""
                                                      << "";
    }
    void discoveryAnswer()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(TAirbayKind, kind);
        QFETCH(bool, row);
        QFETCH(QString, mac);
        QFETCH(QString, name);
        QCOMPARE(AirbayDatagramKind(datagram), kind);
        TAirbayFound found;
        QCOMPARE(AirbayReadDiscovery(datagram, found), row);
        if (row) {
            // IP is compared with the first field as Latin-1 text, so the address is kept exactly
            // as the datagram wrote it.
            QCOMPARE(found.IP, QString::fromLatin1(AirbayField(datagram, 1)));
            QCOMPARE(found.MAC, mac);
            QCOMPARE(found.Name, name);
        }
    }

    // After "+ok=" the text splits on commas into at most four fields. Missing fields are empty,
    // extra fields are dropped, and the line ending stays on the last field, unlike the discovery
    // name. "+ok" without "=" is not a settings answer.
    void settingsAnswer_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QStringList>("fields");
        QTest::newRow("four-fields") << QByteArray("+ok=UDP,Server,8899,192.168.1.2\r\n") << true
                                     << QStringList{"UDP", "Server", "8899", "192.168.1.2\r\n"};
        QTest::newRow("lower-case") << QByteArray("+ok=tcp,client,20108,10.0.0.1") << true
                                    << QStringList{"tcp", "client", "20108", "10.0.0.1"};
        QTest::newRow("only-head") << QByteArray("+ok=") << true << QStringList{"", "", "", ""};
        QTest::newRow("two-fields") << QByteArray("+ok=TCP,Client") << true
                                    << QStringList{"TCP", "Client", "", ""};
        QTest::newRow("extra-fields") << QByteArray("+ok=A,B,C,D,E") << true << QStringList{"A", "B", "C", "D"};
        QTest::newRow("head-without-equals") << QByteArray("+ok") << false << QStringList();
        QTest::newRow("discovery") << QByteArray("10.0.0.9,M,Dev") << false << QStringList();
    }
    void settingsAnswer()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(bool, valid);
        QFETCH(QStringList, fields);
        TAirbayNetp netp;
        QCOMPARE(AirbayReadSettings(datagram, netp), valid);
        if (valid)
            QCOMPARE((QStringList{netp.Protocol, netp.Mode, netp.Port, netp.Address}), fields);
    }

    // Fields are numbered from 1. Index 0, an index past the last field, and empty input all give
    // an empty field, and a line ending stays in the field it ends.
    void fieldsBeyondTheLastAreEmpty()
    {
        const QByteArray d("a,b,c\r\n");
        QCOMPARE(AirbayField(d, 1), QByteArray("a"));
        QCOMPARE(AirbayField(d, 3), QByteArray("c\r\n"));
        QCOMPARE(AirbayField(d, 4), QByteArray());
        QCOMPARE(AirbayField(d, 0), QByteArray());
        QCOMPARE(AirbayField(QByteArray(), 1), QByteArray());
    }

    // Protocol and mode are matched in any case. UDP gives index 2 with both ports in any mode,
    // TCP Server gives index 0 with only the remote port, and TCP Client gives index 1 with only
    // the local port. Any other TCP mode, or no answer at all, gives -1 with neither port.
    void handOver_data()
    {
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("remotePort");
        QTest::addColumn<bool>("localPort");
        QTest::newRow("udp-server") << "UDP" << "Server" << 2 << true << true;
        QTest::newRow("udp-any-case-any-mode") << "uDp" << "client" << 2 << true << true;
        QTest::newRow("udp-no-mode") << "udp" << "" << 2 << true << true;
        QTest::newRow("tcp-server") << "TCP" << "Server" << 0 << true << false;
        QTest::newRow("tcp-SERVER") << "TCP" << "SERVER" << 0 << true << false;
        QTest::newRow("tcp-client") << "tcp" << "Client" << 1 << false << true;
        QTest::newRow("tcp-CLIENT") << "TCP" << "CLIENT" << 1 << false << true;
        QTest::newRow("tcp-other-mode") << "TCP" << "Both" << -1 << false << false;
        QTest::newRow("never-answered") << "" << "" << -1 << false << false;
    }
    void handOver()
    {
        QFETCH(QString, protocol);
        QFETCH(QString, mode);
        QFETCH(int, index);
        QFETCH(bool, remotePort);
        QFETCH(bool, localPort);
        const TAirbayHandOver h = AirbayHandOver(protocol, mode);
        QCOMPARE(h.ProtocolIndex, index);
        QCOMPARE(h.RemotePort, remotePort);
        QCOMPARE(h.LocalPort, localPort);
    }

    // The automatic search's item rule.
    void splitItems_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("items");
        // Items split on commas and also on blanks outside quotes. A CR LF or blanks around an
        // item never make an item of their own, but an empty text between two commas does.
        QTest::newRow("three-items") << QByteArray("10.0.0.9,ACCF23,Dev1") << QStringList{"10.0.0.9", "ACCF23", "Dev1"};
        QTest::newRow("crlf-makes-no-item") << QByteArray("10.0.0.9,ACCF23,Dev1\r\n")
                                            << QStringList{"10.0.0.9", "ACCF23", "Dev1"};
        QTest::newRow("blank-in-name-gives-one-more") << QByteArray("10.0.0.9,M,My Dev")
                                                      << QStringList{"10.0.0.9", "M", "My", "Dev"};
        QTest::newRow("two-items") << QByteArray("10.0.0.9,M") << QStringList{"10.0.0.9", "M"};
        QTest::newRow("trailing-comma") << QByteArray("a,b,c,") << QStringList{"a", "b", "c", ""};
        QTest::newRow("empty-between") << QByteArray("a,,b") << QStringList{"a", "", "b"};
        // Leading and trailing blanks and tabs are trimmed, so "  a ,\tb " gives two items. "a,,b"
        // and "," still keep their empty items.
        QTest::newRow("blanks-around") << QByteArray("  a ,\tb ") << QStringList{"a", "b"};
        // Quotes group blanks into one item, a doubled quote stands for one quote, and an
        // unterminated quote runs to the end of the text.
        QTest::newRow("quoted-blank") << QByteArray("\"My Dev\",x") << QStringList{"My Dev", "x"};
        QTest::newRow("doubled-quote") << QByteArray("\"a\"\"b\",c") << QStringList{"a\"b", "c"};
        QTest::newRow("unterminated-quote") << QByteArray("x,\"abc") << QStringList{"x", "abc"};
        // The explicit length 8 keeps ",c,d" after the NUL, which shows that the NUL ends the
        // text.
        QTest::newRow("nul-ends-text") << QByteArray("a,b\0,c,d", 8) << QStringList{"a", "b"};
        // A valid UTF-8 pair becomes é, while the lone FF byte stays the single character U+00FF.
        QTest::newRow("high-bytes-are-characters") << QByteArray("\xc3\xa9,\xff")
                                                   << QStringList{QString::fromUtf8("é"), QString::fromLatin1("\xff")};
        QTest::newRow("only-blanks") << QByteArray("\r\n ") << QStringList();
        QTest::newRow("empty") << QByteArray() << QStringList();
        QTest::newRow("comma-only") << QByteArray(",") << QStringList{"", ""};
    }
    void splitItems()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, items);
        QCOMPARE(AirbaySplitItems(text), items);
    }

    // The kept form is one length byte, the answer size minus the 4-byte "+ok=" head, followed by
    // the text after the head. For this 30-byte answer the length byte is 26.
    void keptNetp()
    {
        const QByteArray answer("+ok=UDP,Server,8899,10.0.0.2\r\n");
        const QByteArray kept = AirbayKeptNetp(answer);
        QCOMPARE(quint8(kept.at(0)), quint8(answer.size() - 4));
        QCOMPARE(kept.mid(1), answer.mid(4));
        // A head with nothing after it keeps just a single zero byte.
        QCOMPARE(AirbayKeptNetp("+ok="), QByteArray(1, '\0'));
        // The length byte wraps; the text is kept whole.
        const QByteArray longAnswer = "+ok=" + QByteArray(296, 'x');
        // 296 text bytes wrap to 296 - 256 = 40 in the length byte, while the size stays 1 + 296 =
        // 297.
        QCOMPARE(quint8(AirbayKeptNetp(longAnswer).at(0)), quint8(40));
        QCOMPARE(AirbayKeptNetp(longAnswer).size(), 297);
    }

    // What the creation pass does with a module's answer text.
    void createPlan_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<TAirbayPlan::TAction>("action");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("side");
        // Exactly four items are needed. UDP in any mode gives SetUdp. TCP Server is kept and TCP
        // Client is set, and the PC side named is the opposite of the module's own mode.
        QTest::newRow("udp-server") << QByteArray("UDP,Server,8899,10.0.0.2\r\n") << TAirbayPlan::SetUdp << 8899 << "UDP";
        QTest::newRow("udp-lower-any-mode") << QByteArray("udp,client,48,x") << TAirbayPlan::SetUdp << 48 << "UDP";
        QTest::newRow("tcp-server-kept") << QByteArray("TCP,Server,8899,0.0.0.0") << TAirbayPlan::Keep << 8899
                                         << "TCP Client";
        QTest::newRow("tcp-client") << QByteArray("TCP,Client,20108,10.10.100.100\r\n") << TAirbayPlan::SetTcpClient
                                    << 20108 << "TCP Server";
        QTest::newRow("tcp-client-lower") << QByteArray("tcp,client,1,x") << TAirbayPlan::SetTcpClient << 1
                                          << "TCP Server";
        QTest::newRow("port-65535") << QByteArray("TCP,Server,65535,x") << TAirbayPlan::Keep << 65535 << "TCP Client";
        QTest::newRow("three-items") << QByteArray("TCP,Server,8899") << TAirbayPlan::Skip << 0 << "";
        QTest::newRow("five-items") << QByteArray("TCP,Server,8899,a,b") << TAirbayPlan::Skip << 0 << "";
        // The blank splits the address, giving the same outcome as five items.
        QTest::newRow("blank-in-address") << QByteArray("TCP,Server,8899,a b") << TAirbayPlan::Skip << 0 << "";
        QTest::newRow("never-answered") << QByteArray("10.0.0.9,M,Dev") << TAirbayPlan::Skip << 0 << "";
        QTest::newRow("empty") << QByteArray() << TAirbayPlan::Skip << 0 << "";
        // A protocol or TCP mode that is recognised as four items but not handled is Unsupported,
        // which is kept apart from Skip.
        QTest::newRow("other-protocol") << QByteArray("HTTP,Server,80,x") << TAirbayPlan::Unsupported << 0 << "";
        QTest::newRow("other-tcp-mode") << QByteArray("TCP,Both,80,x") << TAirbayPlan::Unsupported << 0 << "";
        // The port must be a plain decimal from 1 to 65535. Letters, 70000, 0, a sign or an empty
        // port each give BadValue with port 0 and no side, just as every Skip row does.
        QTest::newRow("port-not-a-number") << QByteArray("TCP,Server,abc,x") << TAirbayPlan::BadValue << 0 << "";
        QTest::newRow("port-too-big") << QByteArray("UDP,Server,70000,x") << TAirbayPlan::BadValue << 0 << "";
        QTest::newRow("port-zero") << QByteArray("TCP,Client,0,x") << TAirbayPlan::BadValue << 0 << "";
        QTest::newRow("port-signed") << QByteArray("TCP,Client,+80,x") << TAirbayPlan::BadValue << 0 << "";
        QTest::newRow("port-empty") << QByteArray("TCP,Client,,x") << TAirbayPlan::BadValue << 0 << "";
    }
    void createPlan()
    {
        QFETCH(QByteArray, text);
        QFETCH(TAirbayPlan::TAction, action);
        QFETCH(int, port);
        QFETCH(QString, side);
        const TAirbayPlan plan = AirbayCreatePlan(text);
        QCOMPARE(plan.Action, action);
        QCOMPARE(int(plan.Port), port);
        QCOMPARE(plan.PCSide, side);
    }
};

// Builds a main without an application object, since each test here calls plain functions and
// needs no event loop.
QTEST_APPLESS_MAIN(tst_AirbayRules)
#include "tst_airbay_rules.moc"
