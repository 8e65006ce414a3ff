/*
 * Builds the text commands sent to the WiFi module and reads the datagrams it sends back.
 * AirbayDatagramKind sorts a datagram, AirbayField cuts it at commas, and AirbayReadDiscovery and
 * AirbayReadSettings fill rows from the two answer kinds. For the automatic creation,
 * AirbayKeptNetp stores a netp reply behind a length byte. AirbayCreatePlan then splits that
 * reply's text with AirbaySplitItems and decides whether the module is kept or reconfigured, and
 * on which port. No function holds state.
 */
#include "untAirbay.h"

#include "Unit_lang_Pro.h"

QByteArray AirbayDiscovery()
{
    return QByteArrayLiteral("HF-A11ASSISTHREAD");
}

QByteArray AirbayAck()
{
    return QByteArrayLiteral("+ok");
}

QByteArray AirbayReadNetp()
{
    return QByteArrayLiteral("AT+NETP\r\n");
}

QByteArray AirbayQuit()
{
    return QByteArrayLiteral("AT+Q\r\n");
}

QByteArray AirbaySetNetp(bool Udp, quint16 Port, const QString &Address)
{
    QByteArray text = Udp ? QByteArrayLiteral("AT+NETP=UDP,Server,") : QByteArrayLiteral("AT+NETP=TCP,Client,");
    text += QByteArray::number(Port);
    text += ',';
    text += Address.toLatin1();
    text += "\r\n";
    return text;
}


QString AirbayWebPageUrl(const QString &DeviceIP)
{
    return IsDottedIPv4(DeviceIP) ? QStringLiteral("http://") + DeviceIP : QString();
}

QString AirbayText(const QByteArray &Bytes)
{
    return DeviceText(Bytes);
}

TAirbayKind AirbayDatagramKind(const QByteArray &Datagram)
{
    if (Datagram.isEmpty())
        return TAirbayKind::None;
    // The settings prefix is tested before the comma count, so "+ok=TCP,Server,8899,..." is never
    // taken as a discovery answer.
    if (Datagram.startsWith("+ok="))
        return TAirbayKind::SettingsAnswer;
    if (Datagram.count(',') < 2)
        return TAirbayKind::None;
    const QByteArray head = Datagram.left(Datagram.indexOf(','));
    if (head.count('.') > 4)
        return TAirbayKind::None;
    return TAirbayKind::DiscoveryAnswer;
}

QByteArray AirbayField(const QByteArray &Datagram, int N)
{
    if (N < 1)
        return QByteArray();
    qsizetype start = 0;
    // Each pass skips one comma. For "a,b,c", N 2 starts after the first comma and gives "b", and
    // N 4 runs out of commas and gives an empty field.
    for (int i = 1; i < N; ++i) {
        const qsizetype comma = Datagram.indexOf(',', start);
        if (comma < 0)
            return QByteArray();
        start = comma + 1;
    }
    const qsizetype end = Datagram.indexOf(',', start);
    return Datagram.mid(start, end < 0 ? -1 : end - start);
}

bool AirbayReadDiscovery(const QByteArray &Datagram, TAirbayFound &Found)
{
    if (AirbayDatagramKind(Datagram) != TAirbayKind::DiscoveryAnswer)
        return false;
    const QString ip = QString::fromLatin1(AirbayField(Datagram, 1));
    // This rejects a first field such as "a.b.c" that passed the kind's dot count.
    if (!IsDottedIPv4(ip))
        return false;
    Found.IP = ip;
    Found.MAC = AirbayText(AirbayField(Datagram, 2));
    QString name = AirbayText(AirbayField(Datagram, 3));
    // Trailing line ends are chopped before inner ones are replaced, so "Lamp\r\n" becomes "Lamp"
    // and "A\r\nB" becomes "A B".
    while (name.endsWith(QLatin1Char('\n')) || name.endsWith(QLatin1Char('\r')))
        name.chop(1);
    name.replace(QLatin1String("\r\n"), QLatin1String(" "));
    name.replace(QLatin1Char('\r'), QLatin1Char(' '));
    name.replace(QLatin1Char('\n'), QLatin1Char(' '));
    Found.Name = name;
    return true;
}

QString AirbayOtherHostText(const QString &Sender, const QString &Named)
{
    return ExtraText("lang_AirbayScan_OtherHost").arg(Sender, Named);
}

bool AirbayReadSettings(const QByteArray &Datagram, TAirbayNetp &Netp)
{
    if (AirbayDatagramKind(Datagram) != TAirbayKind::SettingsAnswer)
        return false;
    Netp.Protocol = AirbayText(AirbayField(Datagram, 1).mid(4));
    Netp.Mode = AirbayText(AirbayField(Datagram, 2));
    Netp.Port = AirbayText(AirbayField(Datagram, 3));
    Netp.Address = AirbayText(AirbayField(Datagram, 4));
    return true;
}

TAirbayHandOver AirbayHandOver(const QString &Protocol, const QString &Mode)
{
    TAirbayHandOver h;
    const QString p = Protocol.toLower();
    const QString m = Mode.toLower();
    // UDP is tested before the mode, so a UDP module fills index 2 and both ports whatever its
    // mode. An unknown TCP mode leaves ProtocolIndex at -1 and sets no port.
    if (p == QLatin1String("udp")) {
        h.ProtocolIndex = 2;
        h.RemotePort = true;
        h.LocalPort = true;
    } else if (m == QLatin1String("server")) {
        h.ProtocolIndex = 0;
        h.RemotePort = true;
    } else if (m == QLatin1String("client")) {
        h.ProtocolIndex = 1;
        h.LocalPort = true;
    }
    return h;
}

QStringList AirbaySplitItems(const QByteArray &Text)
{
    // Bytes count as unsigned, so a byte above 0x7F is an ordinary character, never a blank.
    const qsizetype nul = Text.indexOf('\0');
    const QByteArray t = nul < 0 ? Text : Text.left(nul);
    const qsizetype n = t.size();
    // Reading past the end gives 0, which is neither a blank, a quote nor a comma, so every
    // look-ahead stops there.
    auto at = [&](qsizetype i) -> unsigned char { return i < n ? static_cast<unsigned char>(t.at(i)) : 0; };
    auto blank = [&](qsizetype i) { const unsigned char c = at(i); return c >= 1 && c <= ' '; };

    QStringList items;
    qsizetype p = 0;
    while (blank(p))
        ++p;
    while (p < n) {
        QByteArray item;
        // A quote that is never closed makes the rest of the text the item.
        if (at(p) == '"') {
            ++p;
            while (p < n) {
                if (at(p) == '"') {
                    // A doubled quote inside quotes adds one quote: "a""b" gives a"b.
                    if (at(p + 1) == '"') {
                        item += '"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                item += static_cast<char>(at(p));
                ++p;
            }
        } else {
            const qsizetype start = p;
            // A blank also ends an unquoted item, so "a b" gives two items without any comma.
            while (p < n && at(p) > ' ' && at(p) != ',')
                ++p;
            item = t.mid(start, p - start);
        }
        items << AirbayText(item);
        while (blank(p))
            ++p;
        if (at(p) == ',') {
            // Only a comma that is the text's last byte adds an empty final item, so "a," gives
            // "a" and an empty item.
            if (p + 1 >= n)
                items << QString();
            do {
                ++p;
            } while (blank(p));
        }
    }
    return items;
}

QByteArray AirbayKeptNetp(const QByteArray &Datagram)
{
    QByteArray kept;
    // For a 40-byte answer the kept bytes are 36 followed by the answer's bytes 4 to 39.
    kept += static_cast<char>(static_cast<quint8>((Datagram.size() - 4) & 0xFF));
    kept += Datagram.mid(4);
    return kept;
}

TAirbayPlan AirbayCreatePlan(const QByteArray &NetpText)
{
    TAirbayPlan plan;
    // The whole text is upper-cased first, so the protocol and mode tests ignore case, and every
    // item is read in upper case.
    const QStringList items = AirbaySplitItems(NetpText.toUpper());
    // With fewer or more than four items, Action stays Skip.
    if (items.size() != 4)
        return plan;
    const QString &protocol = items.at(0);
    const QString &mode = items.at(1);
    const bool tcp = protocol == QLatin1String("TCP");
    const bool udp = protocol == QLatin1String("UDP");
    if (udp) {
        plan.Action = TAirbayPlan::SetUdp;
        plan.PCSide = QStringLiteral("UDP");
    } else if (tcp && mode == QLatin1String("SERVER")) {
        plan.Action = TAirbayPlan::Keep;
        plan.PCSide = QStringLiteral("TCP Client");
    } else if (tcp && mode == QLatin1String("CLIENT")) {
        plan.Action = TAirbayPlan::SetTcpClient;
        plan.PCSide = QStringLiteral("TCP Server");
    } else {
        plan.Action = TAirbayPlan::Unsupported;
        return plan;
    }
    // Only a plain decimal port of 1-65535 is taken: a port cut to 16 bits or a zero would give
    // the new port a peer the module does not use.
    const QString &portText = items.at(2);
    // The port must be one to five plain digits, so "+80" and " 80" are refused before toUInt, and
    // "65536" then fails the range test.
    bool ok = !portText.isEmpty() && portText.size() <= 5;
    for (const QChar c : portText)
        ok = ok && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    const uint port = ok ? portText.toUInt(&ok) : 0;
    if (!ok || port == 0 || port > 65535) {
        plan.Action = TAirbayPlan::BadValue;
        plan.PCSide.clear();
        return plan;
    }
    plan.Port = static_cast<quint16>(port);
    return plan;
}
