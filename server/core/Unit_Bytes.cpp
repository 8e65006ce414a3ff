/*
 * Fits texts into fixed-length byte fields and back, and shows bytes as hexadecimal text; the
 * functions share no state.
 */
#include "Unit_Bytes.h"

#include <algorithm>
#include <cstring>

void Str2Buf(QByteArray &Buffer, const QString &Text, int Length)
{
    if (Length < 0)
        Length = 0;
    const QByteArray text = Text.toUtf8();
    Buffer.resize(Length);
    // A 2-byte text into Length 5 copies 2 bytes, then zeroes 3.
    const int n = std::min<int>(Length, int(text.size()));
    std::memcpy(Buffer.data(), text.constData(), size_t(n));
    std::memset(Buffer.data() + n, 0, size_t(Length - n));
}

QString Buf2Str(const QByteArray &Buffer, int Length)
{
    if (Length <= 0)
        return QString();
    // Latin-1 maps each byte to the character of the same code, zero bytes included.
    if (Length <= Buffer.size())
        return QString::fromLatin1(Buffer.constData(), Length);
    QByteArray padded = Buffer;
    padded.append(QByteArray(Length - Buffer.size(), '\0'));
    return QString::fromLatin1(padded);
}

QString Bytes2Hex(const QByteArray &Bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    // Three characters per byte, every one written by the loop below.
    QString out(Bytes.size() * 3, Qt::Uninitialized);
    QChar *p = out.data();
    for (const char ch : Bytes) {
        const auto b = uint8_t(ch);
        *p++ = QLatin1Char(digits[b >> 4]);
        *p++ = QLatin1Char(digits[b & 0x0F]);
        *p++ = QLatin1Char(' ');
    }
    return out;
}
