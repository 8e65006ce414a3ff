/*
 * Converts network settings between text and byte forms: MAC and IPv4 addresses and fixed six-byte
 * text fields, and also computes a packet checksum. IPv4 bytes are kept last dotted part first, so
 * IP2Str reverses what Str2IP stores.
 */
#include "TmpNetHelpers.h"

#include <QStringList>

namespace tmpnet {

QString DelSpace(const QString &Text)
{
    QString s = Text;
    // Only the space character is removed; tabs and line ends stay.
    s.remove(QLatin1Char(' '));
    return s;
}

uint8_t GetCheckSum(const TBytes &Packet)
{
    uint8_t sum = 0;
    // Every byte except the first and the last is summed modulo 256, so a packet of two bytes or
    // fewer gives 0.
    for (qsizetype i = 1; i + 1 < Packet.size(); ++i)
        sum = uint8_t(sum + uint8_t(Packet.at(i)));
    return sum;
}

bool Str2Mac(const QString &Text, uint8_t *Mac)
{
    // Blanks go first, so "AC CF 23 00 11 22" and "ACCF23001122" read alike; characters after the
    // twelfth are ignored.
    const QString s = DelSpace(Text);
    if (s.size() < 12)
        return false;
    uint8_t out[6];
    for (int k = 0; k < 6; ++k) {
        bool ok = false;
        const uint v = s.mid(2 * k, 2).toUInt(&ok, 16);
        if (!ok)
            return false;
        out[k] = uint8_t(v);
    }
    // Mac is written only after all six pairs have parsed, so a failed read leaves it unchanged.
    std::copy(out, out + 6, Mac);
    return true;
}

QString Mac2Str(const uint8_t *Mac)
{
    QStringList parts;
    for (int i = 0; i < 6; ++i)
        parts << QStringLiteral("%1").arg(Mac[i], 2, 16, QLatin1Char('0')).toUpper();
    return parts.join(QLatin1Char(' '));
}

QString IP2Str(const uint8_t *Ip)
{
    return QStringLiteral("%1.%2.%3.%4").arg(Ip[3]).arg(Ip[2]).arg(Ip[1]).arg(Ip[0]);
}

bool Str2IP(const QString &Text, uint8_t *Ip)
{
    const QStringList parts = DelSpace(Text).split(QLatin1Char('.'));
    int idx = 3;
    for (const QString &p : parts) {
        if (idx < 0)
            break;
        bool ok = false;
        const int v = p.toInt(&ok);
        if (!ok)
            return false;
        // Ip[3] takes the first part; parts after the fourth are ignored, and fewer parts fill
        // fewer bytes.
        Ip[idx--] = uint8_t(v);
    }
    return true;
}

void Str2Field(TBytes &Buffer, const QString &Text, int Offset)
{
    // The text is cut to six bytes and padded with NUL, so "AB" becomes A, B and four zero bytes.
    QByteArray t = DelSpace(Text).toLatin1().left(6);
    t.append(QByteArray(6 - t.size(), '\0'));
    if (Buffer.size() < Offset + 6)
        Buffer.resize(Offset + 6);
    std::copy(t.cbegin(), t.cend(), Buffer.begin() + Offset);
}

bool IsSameNetwork(const QString &A, const QString &B)
{
    return A.section(QLatin1Char('.'), 2, 2) == B.section(QLatin1Char('.'), 2, 2);
}

} // namespace tmpnet
