/*
 * Converts between the settings dialog's texts and the bytes of the single-port devices' 35-byte
 * reply and 40-byte settings packet. The writers (IPStr2Buf, Word2Buf, Baud2Buf, HexStr2Buf,
 * Chars2Buf) each check their span with fits before writing, and M17SettingsPacket chains them
 * over a local zero-filled array, so a failed conversion leaves the caller's Packet empty. The
 * readers turn one reply into the twelve texts of a list row. The two ID forms convert through
 * M17StrToInt and HexDigit, and the access code is read from program.ini.
 */
#include "untM17.h"

#include "Unit_Ini.h"
#include "untPublic.h"

#include <limits>

namespace {

// Offset and Width must both be non-negative; the sum is taken in qsizetype so a large Offset
// cannot overflow int before the comparison.
bool fits(const TBytes &Buffer, int Offset, int Width)
{
    return Offset >= 0 && Width >= 0 && qsizetype(Offset) + Width <= Buffer.size();
}

// Width is a minimum: a larger value gets more digits, as Dec2HexID relies on for IDs above 65535.
QString hex2(uint v, int width = 2)
{
    return QStringLiteral("%1").arg(v, width, 16, QLatin1Char('0')).toUpper();
}

} // namespace

QByteArray M17SearchProbe()
{
    return QByteArrayLiteral("0123456789012345678901234567890123456789");
}

// Value is written only on success. An empty text or a lone sign fails the size check below.
bool M17StrToInt(const QString &Text, int &Value)
{
    int i = 0;
    bool negative = false;
    if (i < Text.size() && (Text.at(i) == QLatin1Char('-') || Text.at(i) == QLatin1Char('+')))
        negative = Text.at(i++) == QLatin1Char('-');
    if (i >= Text.size())
        return false;
    qint64 v = 0;
    for (; i < Text.size(); ++i) {
        const QChar c = Text.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        v = v * 10 + (c.unicode() - '0');
        // The limit is INT_MAX + 1 so that "-2147483648" still parses while its positive form
        // fails the final check. Testing after each digit keeps v far from overflowing qint64.
        if (v > qint64(std::numeric_limits<int>::max()) + 1)
            return false;
    }
    if (negative)
        v = -v;
    if (v > std::numeric_limits<int>::max() || v < std::numeric_limits<int>::min())
        return false;
    Value = int(v);
    return true;
}

// The appended dot lets the last number be closed by the same branch as the others. Field starts
// as a copy of the current bytes, so bytes the text does not reach keep their old values, and the
// buffer is written only after every number converts. For example, "10.20" sets Offset + 3 to 10
// and Offset + 2 to 20, and leaves Offset + 1 and Offset untouched.
bool IPStr2Buf(TBytes &Buffer, const QString &Text, int Offset)
{
    if (!fits(Buffer, Offset, 4))
        return false;
    const QString s = DelSpace(Text) + QLatin1Char('.');
    uint8_t field[4];
    for (int k = 0; k < 4; ++k)
        field[k] = uint8_t(Buffer.at(Offset + k));
    QString number;
    int count = 0;
    for (int i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c != QLatin1Char('.')) {
            number += c;
            continue;
        }
        int v = 0;
        // A fifth number has no byte to go to: refused rather than cut.
        if (count >= 4 || number.isEmpty() || number.at(0) == QLatin1Char('-')
            || number.at(0) == QLatin1Char('+') || !M17StrToInt(number, v))
            return false;
        // Only the low byte is kept, so 300 is stored as 44.
        field[3 - count] = uint8_t(v & 0xFF);
        ++count;
        number.clear();
        // The next character is the appended dot, so the text itself ended in "."; breaking here
        // stops that dot from closing an empty number, which would fail.
        if (i == s.size() - 2)
            break; // the text already ended in "."
    }
    for (int k = 0; k < 4; ++k)
        Buffer[Offset + k] = char(field[k]);
    return true;
}

bool Word2Buf(TBytes &Buffer, quint32 Value, int Offset)
{
    if (!fits(Buffer, Offset, 2))
        return false;
    Buffer[Offset] = char(Value & 0xFF);
    Buffer[Offset + 1] = char((Value >> 8) & 0xFF);
    return true;
}

bool Baud2Buf(TBytes &Buffer, quint32 Value, int Offset)
{
    if (!fits(Buffer, Offset, 3))
        return false;
    Buffer[Offset] = char(Value & 0xFF);
    Buffer[Offset + 1] = char((Value >> 8) & 0xFF);
    Buffer[Offset + 2] = char((Value >> 16) & 0xFF);
    return true;
}

// Pairs is rounded down, so "0A1" gives one byte, 0x0A. An empty text gives zero pairs, writes
// nothing and returns 0, which callers count as success. Decoding into bytes first means a bad
// pair writes nothing.
int HexStr2Buf(TBytes &Buffer, const QString &Text, int Offset, int Width)
{
    const QString s = DelSpace(Text);
    const int pairs = int(s.size() / 2);
    if (pairs > Width || !fits(Buffer, Offset, pairs))
        return -1;
    QByteArray bytes(pairs, '\0');
    for (int k = 0; k < pairs; ++k) {
        const int hi = HexDigit(s.at(2 * k)), lo = HexDigit(s.at(2 * k + 1));
        if (hi < 0 || lo < 0)
            return -1;
        bytes[k] = char(hi * 16 + lo);
    }
    for (int k = 0; k < pairs; ++k)
        Buffer[Offset + k] = bytes.at(k);
    return pairs;
}

// Every character is checked before any is written. A text shorter than Width leaves the rest of
// the field as it was.
bool Chars2Buf(TBytes &Buffer, const QString &Text, int Offset, int Width)
{
    const QString s = DelSpace(Text);
    if (s.size() > Width || !fits(Buffer, Offset, int(s.size())))
        return false;
    for (QChar c : s)
        if (c.unicode() > 0x7F)
            return false;
    for (int k = 0; k < s.size(); ++k)
        Buffer[Offset + k] = char(s.at(k).unicode());
    return true;
}

// The bit layout is data index in bits 0-1, stop index in bit 2, a parity-on flag in bit 3 and the
// parity kind (parity index - 1) in bits 4-5. EVEN (2), 8 bits (3), 1 stop (0) gives 3 + 8 + 16 =
// 27. The double modulo maps negative parities into range, so -1 becomes 4.
uint8_t PDS2Byte(int Parity, int Data, int Stop)
{
    Parity = ((Parity % 5) + 5) % 5;
    Data &= 3;
    Stop &= 1;
    int b = Data + 4 * Stop;
    if (Parity != 0)
        b += 8 + 16 * (Parity - 1);
    return uint8_t(b);
}

QString Buf2IPStr(const QByteArray &Field)
{
    return IP2Str(Field);
}

QString PDSByte2Str(uint8_t Line)
{
    static const char *const kinds[] = {"ODD", "EVEN", "MARK", "SPACE"};
    // Byte 27 reads back as "EVEN/8/1": bit 3 is set, bits 4-5 hold 1, bits 0-1 hold 3 and bit 2
    // is clear.
    const QString parity = (Line & 0x08) ? QLatin1String(kinds[(Line >> 4) & 3]) : QStringLiteral("NONE");
    return QStringLiteral("%1/%2/%3").arg(parity).arg(5 + (Line & 3)).arg((Line & 4) ? 2 : 1);
}

QStringList M17WorkModeTexts()
{
    return {QStringLiteral("UDP"), QStringLiteral("TCP Client"), QStringLiteral("UDP Server"),
            QStringLiteral("TCP Server")};
}

QString M17WorkModeText(int Code)
{
    const QStringList t = M17WorkModeTexts();
    return Code >= 0 && Code < t.size() ? t.at(Code) : QString();
}

QString M17MacText(const QByteArray &Mac)
{
    QString s;
    for (char b : Mac)
        s += hex2(uint8_t(b)) + QLatin1Char(' ');
    return s;
}

QString M17VersionText(uint8_t Version)
{
    return QStringLiteral("%1.%2").arg(Version >> 4).arg(Version & 15);
}

// The lambda le assembles a little-endian value from its highest byte down. The row's column order
// is not the reply's byte order: the device IP comes first and the MAC second.
bool M17ReplyRow(const QByteArray &Datagram, QStringList &Row)
{
    if (Datagram.size() != M17ReplySize)
        return false;
    const auto u8 = [&](int i) { return uint8_t(Datagram.at(i)); };
    const auto le = [&](int i, int width) {
        quint32 v = 0;
        for (int k = width - 1; k >= 0; --k)
            v = (v << 8) | u8(i + k);
        return v;
    };
    Row = QStringList{
        Buf2IPStr(Datagram.mid(rpDeviceIP, 4)),
        M17MacText(Datagram.mid(rpMac, 6)),
        Buf2IPStr(Datagram.mid(rpDestIP, 4)),
        QString::number(le(rpDestPort, 2)),
        QString::number(le(rpDevicePort, 2)),
        Buf2IPStr(Datagram.mid(rpGateway, 4)),
        M17WorkModeText(u8(rpWorkMode)),
        QString::number(le(rpBaudRate, 3)),
        PDSByte2Str(u8(rpLine)),
        QStringLiteral("%1 %2 %3").arg(hex2(u8(rpID)), hex2(u8(rpID + 1)), hex2(u8(rpFlags))),
        Buf2IPStr(Datagram.mid(rpMask, 4)),
        M17VersionText(u8(rpVersion)),
    };
    return true;
}

// When v is 65536 or more, the first part has more than two digits, for example "100 00".
QString Dec2HexID(const QString &Text, bool *Ok)
{
    int v = 0;
    const bool ok = M17StrToInt(Text, v) && v >= 0;
    if (Ok)
        *Ok = ok;
    if (!ok)
        return QString();
    return hex2(uint(v) / 256) + QLatin1Char(' ') + hex2(uint(v) % 256);
}

// Only the first four digits after the blanks are removed are used; any further ones are ignored.
// A text shorter than that gives an empty result with Ok still true.
QString HexID2Dec(const QString &Text, bool *Ok)
{
    if (Ok)
        *Ok = true;
    const QString s = DelSpace(Text);
    if (s.size() < 4)
        return QString();
    int d[4];
    for (int k = 0; k < 4; ++k) {
        d[k] = HexDigit(s.at(k));
        if (d[k] < 0) {
            if (Ok)
                *Ok = false;
            return QString();
        }
    }
    return QString::number((d[0] * 16 + d[1]) * 256 + d[2] * 16 + d[3]);
}

// The chain of && stops at the first failure, and Packet was cleared first, so a failure returns
// it empty. Because p starts zero-filled, fields given in part (an address of fewer than four
// numbers, a short MAC) keep zeros in their other bytes. A decimal ID is range-checked and turned
// into hex text so that it goes through the same HexStr2Buf as a hex ID.
bool M17SettingsPacket(const TM17SettingsInput &In, TBytes &Packet)
{
    Packet.clear();
    TBytes p(M17SettingsSize, '\0');
    int destPort = 0, devicePort = 0, baud = 0;
    QString idHex = In.ID;
    if (!In.IdHex) {
        int id = 0;
        // The field holds two bytes: a value outside them is refused, not cut.
        if (!M17StrToInt(In.ID, id) || id < 0 || id > 0xFFFF)
            return false;
        idHex = Dec2HexID(In.ID);
    }
    const bool ok = HexStr2Buf(p, In.Mac, spMac, 6) >= 0
        && Chars2Buf(p, QString::fromLatin1(In.AccessCode), spAccessCode, 6)
        && IPStr2Buf(p, In.DestIP, spDestIP)
        && M17StrToInt(In.DestPort, destPort) && Word2Buf(p, quint32(destPort), spDestPort)
        && IPStr2Buf(p, In.DeviceIP, spDeviceIP)
        && M17StrToInt(In.DevicePort, devicePort) && Word2Buf(p, quint32(devicePort), spDevicePort)
        && IPStr2Buf(p, In.Gateway, spGateway)
        && In.WorkMode >= 0 && In.WorkMode <= 3
        && In.Parity >= 0 && In.Parity <= 4 && In.Data >= 0 && In.Data <= 3 && In.Stop >= 0 && In.Stop <= 1
        && M17StrToInt(In.BaudRate, baud) && Baud2Buf(p, quint32(baud), spBaudRate)
        && HexStr2Buf(p, idHex, spID, 2) >= 0
        && IPStr2Buf(p, In.Mask, spMask);
    if (!ok)
        return false;
    // These three are single bytes with no conversion to fail, so they are written only after
    // every check has passed.
    p[spWorkMode] = char(In.WorkMode);
    p[spLine] = char(PDS2Byte(In.Parity, In.Data, In.Stop));
    p[spFlags] = char(In.Flags);
    Packet = p;
    return true;
}

bool IsM17AccessCode(const QString &Code)
{
    if (Code.size() != 6)
        return false;
    for (QChar c : Code)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// An ini value that is not six digits falls back to the default, just as a missing key does.
QByteArray M17AccessCode()
{
    const QString v = IniReadString(QStringLiteral("System"), QStringLiteral("M17AccessCode"),
                                    QString::fromLatin1(M17DefaultAccessCode));
    return IsM17AccessCode(v) ? v.toLatin1() : QByteArray(M17DefaultAccessCode);
}
