// Which datagrams the multi-port window takes as answers: each row is a short script of what the
// window did (devices listed, commands sent, the selection changed) and the datagrams that came,
// each with the verdict it must get.

#include "untQ58Replies.h"

#include <QTest>

namespace {

const char *const kIpA = "10.71.1.20";
// The two MACs listed by every row's listAB prefix; each is twelve hex digits, spaced by macText
// before it reaches the rule.
const char *const kMacA = "02000000000A";
const char *const kMacB = "02000000000B";

// Datagrams by name: "ack", "other-error", "login-error", "check-error", "junk4" (four bytes
// that are no answer), "search", "odd-17" (17 bytes), "configK:MAC" (K ports, MAC field).
TBytes datagram(const QString &name)
{
    if (name == QLatin1String("ack")) return QByteArray::fromHex("FF01044B");
    if (name == QLatin1String("other-error")) return QByteArray::fromHex("FF010445");
    if (name == QLatin1String("login-error")) return QByteArray::fromHex("FF010350");
    if (name == QLatin1String("check-error")) return QByteArray::fromHex("4501");
    if (name == QLatin1String("junk4")) return QByteArray::fromHex("00000000");
    // Seventeen bytes, a length that matches none of the fixed datagrams above, used to check how
    // an odd-length datagram is judged.
    if (name == QLatin1String("odd-17")) return TBytes(17, '\x11');
    if (name == QLatin1String("search")) {
        // Thirty-six bytes with only a three-byte header set; the rows expect it refused even
        // though it arrives while a read is owed.
        TBytes r(36, '\0');
        r[0] = char(0xFF);
        r[1] = 0x24;
        r[2] = 0x01;
        return r;
    }
    if (name.startsWith(QLatin1String("config"))) {
        // For "config2:02000000000A", mid(6,1) reads the digit 2 and mid(8) the hex after the
        // colon, so only one-digit port counts fit this name form.
        const int ports = name.mid(6, 1).toInt();
        // The size grows by 63 bytes per port: two ports give 67 + 126 = 193 bytes, three give
        // 256.
        TBytes c(67 + 63 * ports, '\0');
        // The six MAC bytes go at offset 53; the length is kept because six bytes are swapped for
        // six.
        c.replace(53, 6, QByteArray::fromHex(name.mid(8).toLatin1()));
        return c;
    }
    // qFatal aborts the run, so a misspelled datagram name in a row stops the test instead of
    // yielding empty bytes.
    qFatal("no datagram %s", qPrintable(name));
}

// A base record holding a static or DHCP address type and the static address IP (stored with
// its last byte first).
TBytes baseRecord(bool Static, const QString &IP)
{
    TBytes r(Q58BaseRecordSize, '\0');
    // Byte 3 carries the type: 0x80 for static, 0 otherwise.
    r[3] = char(Static ? 0x80 : 0x00);
    const QStringList parts = IP.split(QLatin1Char('.'));
    for (int i = 0; i < 4; ++i)
        r[12 - i] = char(parts.value(i).toInt());
    return r;
}

// Turns "02000000000A" into "02 00 00 00 00 0A", the spaced upper-case form in which the rule is
// given MACs.
QString macText(const QString &hex)
{
    QString s;
    for (int i = 0; i < hex.size(); i += 2)
        s += (i ? QStringLiteral(" ") : QString()) + hex.mid(i, 2).toUpper();
    return s;
}

} // namespace

class tst_Q58Replies : public QObject
{
    Q_OBJECT
private slots:
    // Each row is one comma-separated script, and judge splits each step on spaces, so no step
    // word may contain a space or a comma.
    void judge_data()
    {
        // Steps: "list MAC", "cmd IP MAC N", "addr IP", "forget", "clear",
        // "wrote static|dhcp OLDIP NEWIP" (a base record written over one that held OLDIP),
        // "recv IP DATAGRAM VERDICT" (refused, answer, config, other).
        QTest::addColumn<QStringList>("script");
        // a has no command number, so each use appends one and a comma, as in a + "3,".
        const QString a = QStringLiteral("cmd %1 %2 ").arg(QLatin1String(kIpA), QLatin1String(kMacA));
        const QString fromA = QStringLiteral("recv %1 ").arg(QLatin1String(kIpA));
        const QString listAB = QStringLiteral("list %1,list %2,").arg(QLatin1String(kMacA), QLatin1String(kMacB));
        const auto script = [](const QString &s) { return s.split(QLatin1Char(',')); };

        QTest::newRow("config-mac-field-its-own")
            << script(listAB + a + "3," + fromA + "config2:02000000000A config");
        QTest::newRow("config-mac-field-set-by-user")
            << script(listAB + a + "3," + fromA + "config3:0A0B0C0D0E0F config");
        QTest::newRow("config-mac-field-unset")
            << script(listAB + a + "3," + fromA + "config2:FFFFFFFFFFFF config");
        QTest::newRow("config-mac-field-zero")
            << script(listAB + a + "3," + fromA + "config2:000000000000 config");
        QTest::newRow("config-naming-another-listed-device-then-its-own")
            << script(listAB + a + "3," + fromA + "config2:02000000000B other," + fromA
                      + "config2:02000000000A config");
        // All ones and all zeros name no device, even when a forged search reply listed them.
        QTest::newRow("phantom-rows-name-no-device")
            << script(listAB + "list FFFFFFFFFFFF,list 000000000000," + a + "3," + fromA
                      + "config2:FFFFFFFFFFFF config," + a + "3," + fromA + "config2:000000000000 config");
        QTest::newRow("temporary-config-read")
            << script(listAB + a + "10," + fromA + "config3:02000000000A config");
        // Command 4 alone leaves no config owed: the config is refused, but the ack that follows
        // is taken as an answer.
        QTest::newRow("config-not-asked-for")
            << script(listAB + a + "4," + fromA + "config2:02000000000A refused," + fromA + "ack answer");
        QTest::newRow("config-once-per-read")
            << script(listAB + a + "3," + fromA + "config2:02000000000A config," + fromA
                      + "config2:02000000000A refused");
        QTest::newRow("config-from-another-address")
            << script(listAB + a + "3,recv 10.71.2.20 config2:02000000000A refused");
        QTest::newRow("one-port-config-answers-like-another-length")
            << script(listAB + a + "3," + fromA + "config1:02000000000A answer");
        // Two commands are sent and one ack answers; no second datagram is checked here.
        QTest::newRow("write-and-store-answered-once")
            << script(listAB + a + "5," + a + "4," + fromA + "ack answer");
        // Commands 6 and 4 owe two answers, and an error reply counts as one of them, so the third
        // datagram is refused.
        QTest::newRow("write-and-store-answered-twice-third-refused")
            << script(listAB + a + "6," + a + "4," + fromA + "ack answer," + fromA + "other-error answer,"
                      + fromA + "ack refused");
        QTest::newRow("nothing-asked-ack-refused") << script(listAB + fromA + "ack refused");
        QTest::newRow("nothing-selected-after-forget")
            << script(listAB + a + "3,forget," + fromA + "config2:02000000000A refused");
        QTest::newRow("new-search-forgets")
            << script(listAB + a + "3,clear," + fromA + "config2:02000000000A refused");
        QTest::newRow("command-to-another-device-forgets-the-first")
            << script(listAB + a + "3,cmd 10.71.2.21 02000000000B 3," + fromA
                      + "config2:02000000000A refused,recv 10.71.2.21 config3:02000000000B config");
        QTest::newRow("read-refused-by-login-error")
            << script(listAB + a + "3," + fromA + "login-error answer," + fromA
                      + "config2:02000000000A refused");
        QTest::newRow("check-error-answers")
            << script(listAB + a + "2," + fromA + "check-error answer");
        QTest::newRow("check-error-answers-a-read")
            << script(listAB + a + "3," + fromA + "check-error answer," + fromA
                      + "config2:02000000000A refused");
        QTest::newRow("ack-leaves-a-read-owed")
            << script(listAB + a + "3," + fromA + "ack refused," + fromA + "config2:02000000000A config");
        // Command 4 then 3: the first ack answers, a second ack is refused, and the config still
        // counts, so acks and the read are owed separately.
        QTest::newRow("ack-answers-the-store-beside-a-read")
            << script(listAB + a + "4," + a + "3," + fromA + "ack answer," + fromA + "ack refused,"
                      + fromA + "config2:02000000000A config");
        QTest::newRow("odd-length-answers") << script(listAB + a + "2," + fromA + "odd-17 answer");
        QTest::newRow("malformed-short-is-no-answer")
            << script(listAB + a + "3," + fromA + "junk4 refused," + fromA + "search refused," + fromA
                      + "config2:02000000000A config");
        QTest::newRow("new-static-address-answers-store-and-read")
            << script(listAB + a + "5,addr 10.71.1.40," + a + "4," + fromA + "ack answer,"
                      + "recv 10.71.1.40 ack answer," + a + "3,recv 10.71.1.40 config2:02000000000A config");
        // Writing a static base record with a new address makes replies from that address count,
        // as addr does.
        QTest::newRow("base-written-with-new-static-address")
            << script(listAB + a + "5,wrote static 10.71.1.20 10.71.1.40," + a + "4," + fromA
                      + "ack answer,recv 10.71.1.40 ack answer");
        QTest::newRow("base-written-with-same-static-address")
            << script(listAB + a + "5,wrote static 10.71.1.20 10.71.1.20," + a + "4,"
                      + "recv 10.71.1.40 ack refused," + fromA + "ack answer");
        QTest::newRow("base-written-for-dhcp-keeps-the-address")
            << script(listAB + a + "5,wrote dhcp 10.71.1.20 10.71.1.40," + a + "4,"
                      + "recv 10.71.1.40 ack refused");
        QTest::newRow("empty-sender-is-no-answer")
            << script(listAB + a + "4,recv - ack refused," + fromA + "ack answer");
        QTest::newRow("unknown-address-stays-refused")
            << script(listAB + a + "5," + a + "4,recv 10.71.1.40 ack refused");
        // Sends MaxOwed + 4 commands but expects only MaxOwed acks to be taken, and the next ack
        // refused, so the number of owed answers is capped instead of growing with each command.
        QString many = listAB;
        for (int i = 0; i < TQ58ReplyRule::MaxOwed + 4; ++i)
            many += a + "4,";
        for (int i = 0; i < TQ58ReplyRule::MaxOwed; ++i)
            many += fromA + "ack answer,";
        QTest::newRow("answers-owed-are-bounded") << script(many + fromA + "ack refused");
    }

    void judge()
    {
        QFETCH(QStringList, script);
        TQ58ReplyRule rule;
        // std::as_const keeps the range loop from detaching the shared list.
        for (const QString &step : std::as_const(script)) {
            const QStringList w = step.split(QLatin1Char(' '));
            const QString &op = w.at(0);
            if (op == QLatin1String("list")) {
                rule.DeviceListed(macText(w.at(1)));
            } else if (op == QLatin1String("cmd")) {
                // MACs reach the rule in spaced form; the IP and the command number pass as
                // written.
                rule.CommandSent(w.at(1), macText(w.at(2)), w.at(3).toInt());
            } else if (op == QLatin1String("addr")) {
                rule.AddressAdded(w.at(1));
            } else if (op == QLatin1String("forget")) {
                rule.Forget();
            } else if (op == QLatin1String("clear")) {
                rule.ClearDevices();
            } else if (op == QLatin1String("wrote")) {
                // The old record is always built with DHCP type holding OLDIP; only the new one
                // takes the static or dhcp word from the step.
                rule.BaseWritten(baseRecord(false, w.at(2)), baseRecord(w.at(1) == QLatin1String("static"), w.at(3)));
            } else if (op == QLatin1String("recv")) {
                // A "-" in the step becomes an empty sender string.
                const QString from = w.at(1) == QLatin1String("-") ? QString() : w.at(1);
                const TBytes d = datagram(w.at(2));
                const TQ58Verdict v = rule.Judge(from, ClassifyQ58Reply(d), d);
                // Indexed by int(v), so this order has to match TQ58Verdict's value order.
                const char *const names[] = {"refused", "answer", "config", "other"};
                QVERIFY2(QLatin1String(names[int(v)]) == w.at(3),
                         qPrintable(step + QStringLiteral(" got ") + QLatin1String(names[int(v)])));
            } else {
                // An unknown step word fails the row instead of being skipped.
                QFAIL(qPrintable(QStringLiteral("bad step ") + step));
            }
        }
    }

    // The PC's own broadcasts come back on each of its addresses and are dropped; an address
    // that is not IPv4 is nobody the rule knows.
    void sender_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("ip");
        QTest::addColumn<bool>("own");
        QTest::newRow("own-first-address") << "10.71.1.5" << "10.71.1.5" << true;
        QTest::newRow("own-second-address") << "192.168.9.5" << "192.168.9.5" << true;
        // An IPv4 address mapped into IPv6 is expected back in plain dotted form and still
        // recognised as own.
        QTest::newRow("own-address-mapped-into-ipv6") << "::ffff:192.168.9.5" << "192.168.9.5" << true;
        QTest::newRow("device-address") << "10.71.1.20" << "10.71.1.20" << false;
        // Non-IPv4 and empty addresses both map to an empty string, which FromOwn must not match.
        QTest::newRow("ipv6-address") << "fe80::1" << "" << false;
        QTest::newRow("no-address") << "" << "" << false;
    }

    void sender()
    {
        QFETCH(QString, address);
        QFETCH(QString, ip);
        QFETCH(bool, own);
        TQ58ReplyRule rule;
        // The two own addresses the rows compare against.
        rule.OwnAddresses({QStringLiteral("10.71.1.5"), QStringLiteral("192.168.9.5")});
        const QString from = TQ58ReplyRule::SenderIP(QHostAddress(address));
        QCOMPARE(from, ip);
        QCOMPARE(rule.FromOwn(from), own);
    }
};

// Runs the tests with a QCoreApplication, so no GUI is needed.
QTEST_GUILESS_MAIN(tst_Q58Replies)
#include "tst_q58replies.moc"
