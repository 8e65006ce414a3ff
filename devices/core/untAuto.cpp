/*
 * Prepares the automatic creation of ports for M17 and Q58 devices from their kept replies.
 * M17AutoPacket builds a settings packet from an M17 reply, and Q58AutoPort edits one port record
 * inside a Q58 configuration. Both point the device at the host and fill a TAutoPort for the PC
 * side. Addresses are stored as four bytes, last dotted part first, and the host's third dotted
 * part is copied into the device's address. AutoBasePort picks the first local port not already
 * listed.
 */
#include "untAuto.h"

#include "untAirbay.h"

#include "Unit_Bytes.h"

#include <QSet>

namespace {

// A Q58 configuration is a 67-byte base followed by 63-byte port records.
constexpr int Q58BaseSize = 67;
constexpr int Q58PortSize = 63;

quint16 le16(const QByteArray &b, int at)
{
    // The value is little-endian: the bytes 0x50 0x22 read as 0x2250, which is 8784.
    return static_cast<quint16>(static_cast<quint8>(b.at(at)) | (static_cast<quint8>(b.at(at + 1)) << 8));
}

void putLe16(QByteArray &b, int at, quint16 v)
{
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>(v >> 8);
}

// Four bytes stored last dotted part first, as dotted text.
QString lowFirstIP(const QByteArray &b, int at)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(static_cast<quint8>(b.at(at + 3)))
        .arg(static_cast<quint8>(b.at(at + 2)))
        .arg(static_cast<quint8>(b.at(at + 1)))
        .arg(static_cast<quint8>(b.at(at)));
}

} // namespace

QString AutoRemark(const QString &Type, const QString &MAC)
{
    return Type + QStringLiteral(" [") + MAC + QStringLiteral("]");
}

QString AutoMacText(const QByteArray &Bytes, int Offset)
{
    if (Offset < 0 || Bytes.size() < Offset + 6)
        return QString();
    // The result is twelve upper-case hex digits with no separators, such as "ACCF23001122", or
    // empty when the six bytes are not there.
    return QString::fromLatin1(Bytes.mid(Offset, 6).toHex().toUpper());
}

QByteArray AutoHostIPBytes(const QString &HostIP)
{
    if (!IsDottedIPv4(HostIP))
        return QByteArray();
    const QStringList parts = HostIP.split(QLatin1Char('.'));
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[3 - i] = static_cast<char>(parts.at(i).toUInt());
    return b;
}

bool IsQ58SearchReplyForAuto(const QByteArray &Datagram)
{
    return Datagram.size() == 36 && Datagram.startsWith(QByteArray::fromHex("FF240100"));
}

bool IsQ58ConfigForAuto(const QByteArray &Datagram)
{
    const qsizetype n = Datagram.size();
    // These sizes are the base plus one to four port records: 67 + 63 = 130, up to 67 + 4 × 63 =
    // 319.
    return n == 130 || n == 193 || n == 256 || n == 319;
}

int Q58PortCount(const QByteArray &Config)
{
    const qsizetype extra = Config.size() - Q58BaseSize;
    // 193 bytes leave 126 extra bytes, which are two port records; 100 bytes gives -1.
    if (extra < 0 || extra % Q58PortSize != 0)
        return -1;
    return static_cast<int>(extra / Q58PortSize);
}

bool M17AutoPacket(const QByteArray &Reply, const QByteArray &AccessCode,
                   const QByteArray &HostIPBytes, quint16 V, QByteArray &Packet, TAutoPort &Port)
{
    if (Reply.size() != M17ReplySize || HostIPBytes.size() != 4)
        return false;
    Packet = QByteArray(M17SettingsSize, '\0');
    // The packet takes the reply's first six bytes, the access code cut or NUL-padded to six
    // bytes, and the reply's bytes 7 to 34 as packet bytes 12 to 39, so packet byte 28 is reply
    // byte 23.
    Packet.replace(0, 6, Reply.left(6));
    Packet.replace(6, 6, AccessCode.left(6).leftJustified(6, '\0'));
    Packet.replace(12, 28, Reply.mid(7, 28));

    const quint8 protocol = static_cast<quint8>(Packet.at(28));
    // Protocols 0 to 2 get the host address at 12 and V at 16, and protocols 0 and 2 also get V at
    // 22. Protocol 3 keeps the reply's bytes there.
    if (protocol < 3) {
        Packet.replace(12, 4, HostIPBytes);
        putLe16(Packet, 16, V);
        if (protocol == 0 || protocol == 2)
            putLe16(Packet, 22, V);
    }
    // Byte 19 is the third dotted part of the address read at 18; it and byte 25 both take the
    // host's third part.
    Packet[19] = HostIPBytes.at(1);
    Packet[25] = HostIPBytes.at(1);
    Packet[35] = static_cast<char>(static_cast<quint8>(Packet.at(35)) | 0x80);

    // Packet and Port are both written before the protocol is checked, so a protocol above 3
    // returns false with both already filled.
    Port = TAutoPort();
    Port.RemoteIP = lowFirstIP(Packet, 18);
    Port.LocalPort = V;
    switch (protocol) {
    case 0:
    // Protocols 0 and 2 both give UDP with V on both sides, while 1 and 3 take the remote port
    // from bytes 22 and 23.
    case 2:
        Port.PCSide = QStringLiteral("UDP");
        Port.RemotePort = V;
        return true;
    case 1:
        Port.PCSide = QStringLiteral("TCP Server");
        Port.RemotePort = le16(Packet, 22);
        return true;
    case 3:
        Port.PCSide = QStringLiteral("TCP Client");
        Port.RemotePort = le16(Packet, 22);
        return true;
    default:
        return false;
    }
}

namespace {

// Offset of the device address (low byte first) in a kept reply of this type; -1 for none.
int replyAddressOffset(const QString &Type, const QByteArray &Kept)
{
    // The type text chooses the layout: an M17 reply must be exactly M17ReplySize bytes and a Q58
    // reply at least the base size.
    if (Type.contains(QLatin1String("M17")))
        return Kept.size() == M17ReplySize ? 13 : -1;
    if (Type.contains(QLatin1String("Q58")))
        return Kept.size() >= Q58BaseSize ? 9 : -1;
    return -1;
}

} // namespace

QString AutoReplyAddress(const QString &Type, const QByteArray &Kept)
{
    const int at = replyAddressOffset(Type, Kept);
    return at < 0 ? QString() : lowFirstIP(Kept, at);
}

QString AutoPortAddress(const QString &Type, const QByteArray &Kept, const QByteArray &HostIPBytes)
{
    const int at = replyAddressOffset(Type, Kept);
    if (at < 0 || HostIPBytes.size() != 4)
        return QString();
    QByteArray moved = Kept.mid(at, 4);
    moved[1] = HostIPBytes.at(1);
    return lowFirstIP(moved, 0);
}

int Q58AutoWorkMode(const QByteArray &Config, int N)
{
    const int count = Q58PortCount(Config);
    if (count < 0 || N < 0 || N >= count)
        return -1;
    // This is byte 51 of record N, for example byte 118 for N 0.
    const quint8 mode = static_cast<quint8>(Config.at(Q58BaseSize + Q58PortSize * N + 51));
    // Bit 7 of the address type is what tells a static address from DHCP.
    const bool dhcp = (static_cast<quint8>(Config.at(3)) & 0x80) == 0;
    // A DHCP configuration or a mode above 3 gives 1, so for a valid N the result is always 0 to
    // 3.
    return dhcp || mode > 3 ? 1 : mode;
}

bool AutoPortUsesAddress(const QString &Type, const QByteArray &Kept)
{
    if (Type.contains(QLatin1String("M17"))) {
        if (Kept.size() != M17ReplySize)
            return false;
        // The work mode is settings byte 16 (packet byte 28); 1 is a TCP client towards the PC.
        const quint8 protocol = static_cast<quint8>(Kept.at(23));
        return protocol == 0 || protocol == 2 || protocol == 3;
    }
    if (Type.contains(QLatin1String("Q58"))) {
        // The port number is the type's ninth character read as a digit; a shorter type or a
        // non-digit gives -1, and so false.
        const int n = Type.size() > 8 ? Type.at(8).digitValue() : -1;
        const int mode = Q58AutoWorkMode(Kept, n);
        return mode == 0 || mode == 2 || mode == 3;
    }
    return false;
}

bool Q58AutoPort(QByteArray &Config, int N, const QString &HostIP, const QByteArray &HostIPBytes,
                 quint16 V, QByteArray &PortRecord, TAutoPort &Port)
{
    const int count = Q58PortCount(Config);
    if (count < 0 || N < 0 || N >= count || HostIPBytes.size() != 4)
        return false;
    const int at = Q58BaseSize + Q58PortSize * N;

    // Writing the mode back stores 1 in the record for a DHCP configuration or an out-of-range
    // mode.
    const quint8 mode = static_cast<quint8>(Q58AutoWorkMode(Config, N));
    Config[at + 51] = static_cast<char>(mode);
    // Byte 10 is the third dotted part of the address read at 9; it and byte 14 take the host's
    // third part.
    Config[10] = HostIPBytes.at(1);
    Config[14] = HostIPBytes.at(1);
    QByteArray remote;
    Str2Buf(remote, HostIP, 30);
    Config.replace(at + 16, 30, remote);
    Config[at + 50] = static_cast<char>(static_cast<quint8>(Config.at(at + 50)) | 0x08);
    // V is written at record offset 14 only for modes 0 to 2; mode 3 keeps the bytes it had.
    if (mode <= 2)
        putLe16(Config, at + 14, V);

    // The record is copied after all the edits, so PortRecord matches the record inside Config.
    PortRecord = Config.mid(at, Q58PortSize);
    Port = TAutoPort();
    Port.LocalPort = V;
    // Offset 12 is not written here, so the remote port is the one the configuration already had.
    Port.RemotePort = le16(Config, at + 12);
    Port.RemoteIP = lowFirstIP(Config, 9);
    Port.PCSide = mode == 1 ? QStringLiteral("TCP Server")
                 : mode == 3 ? QStringLiteral("TCP Client")
                             : QStringLiteral("UDP");
    return true;
}

quint16 AutoBasePort(quint16 NextPort, const QStringList &LocalPorts)
{
    QSet<quint16> used;
    // "--" rows are skipped, text that is not a number marks port 0 as used, and numbers outside
    // 0-65535 are ignored.
    for (const QString &text : LocalPorts) {
        if (text == QLatin1String("--"))
            continue;
        bool ok = false;
        const int v = text.toInt(&ok);
        if (!ok)
            used.insert(0);
        else if (v >= 0 && v <= 65535)
            used.insert(static_cast<quint16>(v));
    }
    // Each step leaves one used value behind, so at most used.size() steps are taken.
    quint16 port = NextPort;
    // NextPort 8000 with "8000", "8001" and "--" gives 8002; past 65535 the quint16 wraps to 0.
    while (used.contains(port))
        ++port;
    return port;
}
