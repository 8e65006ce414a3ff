#include "untQ58Replies.h"

#include <algorithm>

void TQ58ReplyRule::DeviceListed(const QString &MAC)
{
    if (!NamesNoDevice(MAC))
        m_listed.insert(MAC);
}

bool TQ58ReplyRule::NamesNoDevice(const QString &MAC)
{
    return MAC == QLatin1String("FF FF FF FF FF FF") || MAC == QLatin1String("00 00 00 00 00 00");
}

void TQ58ReplyRule::ClearDevices()
{
    m_listed.clear();
    Forget();
}

void TQ58ReplyRule::Forget()
{
    m_peerMAC.clear();
    m_peerIPs.clear();
    m_answers = 0;
    m_configs = 0;
}

void TQ58ReplyRule::CommandSent(const QString &IP, const QString &MAC, int Command)
{
    if (MAC != m_peerMAC || !m_peerIPs.contains(IP)) {
        Forget();
        m_peerMAC = MAC;
        m_peerIPs = {IP};
    }
    if (Command == Q58CmdReadConfig || Command == Q58CmdReadTemp)
        m_configs = std::min(m_configs + 1, MaxOwed);
    else
        m_answers = std::min(m_answers + 1, MaxOwed);
}

void TQ58ReplyRule::AddressAdded(const QString &IP)
{
    if (!m_peerMAC.isEmpty() && !IP.isEmpty() && !m_peerIPs.contains(IP))
        m_peerIPs.append(IP);
}

QString TQ58ReplyRule::BaseWritten(const TBytes &Before, const TBytes &After)
{
    if (After.size() < Q58BaseRecordSize)
        return QString();
    const TQ58BaseTexts now = UnpackBaseRecord(After);
    if (now.AddrType == 0 || now.StaticIP == UnpackBaseRecord(Before).StaticIP)
        return QString();
    AddressAdded(now.StaticIP);
    return now.StaticIP;
}

void TQ58ReplyRule::OwnAddresses(const QStringList &IPs)
{
    m_own = IPs;
}

bool TQ58ReplyRule::FromOwn(const QString &Sender) const
{
    return !Sender.isEmpty() && m_own.contains(Sender);
}

QString TQ58ReplyRule::SenderIP(const QHostAddress &Sender)
{
    bool ok = false;
    const QHostAddress from(Sender.toIPv4Address(&ok));
    return ok ? from.toString() : QString();
}

TQ58Verdict TQ58ReplyRule::Judge(const QString &Sender, const TQ58Reply &r, const TBytes &Datagram)
{
    if (Sender.isEmpty() || m_peerMAC.isEmpty() || !m_peerIPs.contains(Sender) || m_answers + m_configs == 0)
        return TQ58Verdict::Refused;
    switch (r.Kind) {
    case TQ58ReplyKind::Nothing:
    case TQ58ReplyKind::SearchReply:
        return TQ58Verdict::Refused;
    case TQ58ReplyKind::Ack:
        // A read is answered by its configuration or by an error; an ACK there would take its
        // place and leave the configuration refused.
        if (m_answers == 0)
            return TQ58Verdict::Refused;
        --m_answers;
        return TQ58Verdict::Answer;
    case TQ58ReplyKind::Config:
        if (r.Ports == 2 || r.Ports == 3) {
            if (m_configs == 0)
                return TQ58Verdict::Refused;
            // The MAC field is the user's to set, so any value is the device's own, except the
            // MAC of another device in the list: that is the answer of a device that shares
            // the address on another network.
            const QString field = UnpackBaseRecord(Datagram).MAC;
            if (field != m_peerMAC && m_listed.contains(field))
                return TQ58Verdict::OtherDevice;
            --m_configs;
            return TQ58Verdict::Config;
        }
        break; // a configuration the window does not show answers like any other length
    default:
        break;
    }
    // A short answer also answers a read the device refused (a wrong login, a check error).
    if (m_answers > 0)
        --m_answers;
    else
        --m_configs;
    return TQ58Verdict::Answer;
}
