/*
 * Builds and checks the byte layouts of the upgrade: the wake packet, the BOOTP request and answer
 * at their fixed BOOTP offsets, and the TFTP read request, DATA and ACK with big-endian 16-bit
 * block numbers. It also parses the typed MAC and IP text, reads the firmware key and computes
 * progress. The parsers write their output only on success, and the key falls back to the default
 * rather than returning partial bytes.
 */
#include "untUpgradePackets.h"

#include "Unit_Ini.h"

#include <QStringList>

#include <algorithm>
#include <cstring>

QByteArray Q58FirmwareKeyFromText(const QString &Text)
{
    // Decoded once; any text that is not exactly 32 hexadecimal digits gives this key.
    static const QByteArray fallback = QByteArray::fromHex(Q58DefaultFirmwareKey);
    if (Text.size() != 32)
        return fallback;
    for (const QChar c : Text)
        if (!c.isDigit() && !(c >= u'a' && c <= u'f') && !(c >= u'A' && c <= u'F'))
            return fallback;
    // 32 digits decode to 16 key bytes.
    return QByteArray::fromHex(Text.toLatin1());
}

QByteArray Q58FirmwareKey()
{
    // The default text is used when the ini holds no value.
    return Q58FirmwareKeyFromText(IniReadString(QStringLiteral("System"),
                                                QStringLiteral("Q58FirmwareKey"),
                                                QString::fromLatin1(Q58DefaultFirmwareKey)));
}

bool ParseUpgradeMac(const QString &Text, TMac &Mac)
{
    // Blanks are removed first, so "00 1A 2B 3C 4D 5E" becomes 12 digits.
    QString s = Text;
    s.remove(QLatin1Char(' '));
    if (s.size() != 12)
        return false;
    TMac out{};
    for (int k = 0; k < 6; ++k) {
        int v = 0;
        for (int j = 0; j < 2; ++j) {
            const QChar c = s.at(2 * k + j);
            int d;
            if (c >= u'0' && c <= u'9')
                d = c.unicode() - '0';
            else if (c >= u'a' && c <= u'f')
                d = c.unicode() - 'a' + 10;
            else if (c >= u'A' && c <= u'F')
                d = c.unicode() - 'A' + 10;
            else
                return false;
            // For "1A": 1, then 1 * 16 + 10 = 26.
            v = v * 16 + d;
        }
        out[size_t(k)] = uint8_t(v);
    }
    // Mac is written only after all six pairs have parsed.
    Mac = out;
    return true;
}

bool ParseUpgradeIP(const QString &Text, TIPv4 &Ip)
{
    QString s = Text;
    s.remove(QLatin1Char(' '));
    const QStringList parts = s.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    TIPv4 out{};
    for (int i = 0; i < 4; ++i) {
        const QString &p = parts.at(i);
        if (p.isEmpty() || p.size() > 3)
            return false;
        for (const QChar c : p)
            if (c < u'0' || c > u'9')
                return false;
        const int v = p.toInt();
        if (v > 255)
            return false;
        out[size_t(i)] = uint8_t(v);
    }
    Ip = out;
    return true;
}

TBytes BuildWakePacket(const TMac &Mac)
{
    // 6 + 4 * 6 = 30 bytes in all.
    TBytes p(6, char(0xAA));
    for (int i = 0; i < 4; ++i)
        p.append(reinterpret_cast<const char *>(Mac.data()), 6);
    return p;
}

bool IsBootpRequest(const TBytes &d, const TMac &Mac)
{
    if (d.size() != BootpSize)
        return false;
    const auto *b = reinterpret_cast<const uint8_t *>(d.constData());
    // BOOTP offsets: flags at 10–11, chaddr at 28, sname at 44.
    return b[0] == 1 && b[1] == 1 && b[2] == 6 && b[3] == 0 && b[10] == 0 && b[11] == 0
        && std::memcmp(b + 44, "stellaris", 9) == 0 && std::memcmp(b + 28, Mac.data(), 6) == 0;
}

TBytes BuildBootpAnswer(const TBytes &Request, const TIPv4 &DeviceIP, const TIPv4 &ServerIP)
{
    // The answer is always 300 bytes long and keeps the request's transaction id and chaddr, by
    // which the device recognises it.
    TBytes a = Request.left(BootpSize);
    a.resize(BootpSize);
    a[0] = 2;
    // yiaddr at 16 gets the device's address, and siaddr at 20 gets the PC's.
    std::copy(DeviceIP.cbegin(), DeviceIP.cend(), a.begin() + 16);
    std::copy(ServerIP.cbegin(), ServerIP.cend(), a.begin() + 20);
    // The name is copied without a terminator; the rest of the file field stays as in the request.
    std::memcpy(a.data() + 108, "firmware.bin", 12);
    return a;
}

bool IsFirmwareReadRequest(const TBytes &d)
{
    // Layout: opcode 0 1 (read request), 12 name bytes at 2, a separator at 14, "octet" at 15 and
    // one final byte: 21 bytes.
    return d.size() == 21 && d.at(0) == 0 && d.at(1) == 1
        && std::memcmp(d.constData() + 2, "firmware.bin", 12) == 0
        && std::memcmp(d.constData() + 15, "octet", 5) == 0;
}

bool ParseTftpAck(const TBytes &d, quint16 &Block)
{
    if (d.size() != 4 || d.at(0) != 0 || d.at(1) != 4)
        return false;
    // Big-endian, so the bytes 0x01 0x02 give 258.
    Block = quint16((uint8_t(d.at(2)) << 8) | uint8_t(d.at(3)));
    return true;
}

TBytes BuildTftpData(quint32 Block, const TBytes &Data)
{
    TBytes p(4, '\0');
    p[1] = 3;
    // Only the low 16 bits go out: block 258 gives 0x01 0x02.
    p[2] = char(uint8_t(Block >> 8));
    p[3] = char(uint8_t(Block));
    p.append(Data);
    return p;
}

int UpgradeProgress(quint32 Block, qint64 FileSize)
{
    // Only whole blocks count; a file under 512 bytes has none and shows 100.
    const qint64 full = FileSize / UpgradeBlockSize;
    if (full <= 0)
        return 100;
    // Half up in integers: (2 * 100 * n + full) / (2 * full).
    const qint64 p = (200 * qint64(Block) + full) / (2 * full);
    // For 1536 bytes (full = 3): block 1 gives 203 / 6 = 33 and block 2 gives 403 / 6 = 67.
    return int(std::min<qint64>(p, 100));
}
