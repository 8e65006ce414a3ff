/*
 * Shared helpers for the device tools: they list the PC's IPv4 addresses, send one datagram
 * through each of a TUDPServer's bindings, wait while still handling events, and convert MAC, IPv4
 * and short text fields between texts and bytes. The conversions into caller buffers work on a
 * local copy and write it back only once the whole text has converted. The device text functions
 * choose between UTF-8 and one byte per character by looking at the field's existing bytes, so a
 * text that is read and then written back keeps its form.
 */
#include "untPublic.h"

#include "untUDPServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkInterface>
#include <QStringDecoder>
#include <QTimer>

#include <algorithm>
#include <sys/socket.h>

// The stable sort orders interfaces by index while keeping the addresses of each interface in the
// order Qt lists them. List is cleared even when no interface qualifies, and the return is then 0.
int GetLocalIPList(QStringList &List)
{
    QList<QNetworkInterface> all = QNetworkInterface::allInterfaces();
    std::stable_sort(all.begin(), all.end(), [](const QNetworkInterface &a, const QNetworkInterface &b) {
        return a.index() < b.index();
    });
    List.clear();
    for (const QNetworkInterface &nic : all) {
        const auto flags = nic.flags();
        if (!(flags & QNetworkInterface::IsUp) || (flags & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &e : nic.addressEntries()) {
            const QHostAddress a = e.ip();
            if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
                List.append(a.toString());
        }
    }
    return int(List.size());
}

// On every pass the socket check looks at the server's current handle; only the binding index
// passed to SendThrough changes from pass to pass.
void BroadcastOnBindings(TUDPServer &Server, int Count, const QString &Host, quint16 Port,
                         const TBytes &Data)
{
    for (int i = 0; i < Count; ++i) {
        if (DisableUDPConnReset(Server.CurrentHandle(), false))
            Server.SendThrough(i, Host, Port, Data);
    }
}

// NewState is ignored. The result is true exactly when getsockopt can read SO_TYPE on the handle
// and the type is a datagram socket.
bool DisableUDPConnReset(qintptr Handle, bool NewState)
{
    Q_UNUSED(NewState);
    if (Handle < 0)
        return false;
    int type = 0;
    socklen_t len = sizeof(type);
    return ::getsockopt(int(Handle), SOL_SOCKET, SO_TYPE, &type, &len) == 0 && type == SOCK_DGRAM;
}

// Events are processed once even when Ms is zero or negative. Each pass starts a fresh event loop
// and a single-shot timer for the time still left, so a loop that ends early is simply entered
// again until the deadline has passed.
void DelayMs(int32_t Ms)
{
    QElapsedTimer clock;
    clock.start();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    while (Ms > 0 && clock.elapsed() < Ms) {
        // A timer at the deadline wakes the wait, so the loop sleeps instead of spinning.
        QEventLoop loop;
        QTimer::singleShot(int(Ms - clock.elapsed()), &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::AllEvents);
    }
}

namespace {

// What follows the first dot; the whole text when it has none.
QString afterFirstDot(const QString &S)
{
    const int p = int(S.indexOf(QLatin1Char('.')));
    return p < 0 ? S : S.mid(p + 1);
}

QString thirdPart(const QString &IP)
{
    const QString rest = afterFirstDot(afterFirstDot(IP));
    const int p = int(rest.indexOf(QLatin1Char('.')));
    return p < 0 ? QString() : rest.left(p);
}


bool hexPair(QChar hi, QChar lo, uint8_t &out)
{
    const int h = HexDigit(hi), l = HexDigit(lo);
    if (h < 0 || l < 0)
        return false;
    out = uint8_t(h * 16 + l);
    return true;
}

// A non-empty run of ASCII decimal digits, its value modulo 256.
bool decimalByte(const QString &Part, uint8_t &out)
{
    if (Part.isEmpty())
        return false;
    uint v = 0;
    for (QChar c : Part) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        // Masking after each digit keeps v below 256, so "300" becomes 44 without overflow on long
        // digit runs.
        v = (v * 10 + uint(c.unicode() - '0')) & 0xFFu;
    }
    out = uint8_t(v);
    return true;
}

} // namespace

// Two texts that both lack a third part compare equal, because both parts are empty.
bool IsSameNetwork(const QString &IP1, const QString &IP2)
{
    return thirdPart(IP1) == thirdPart(IP2);
}

QString DelSpace(const QString &Text)
{
    QString s = Text;
    s.remove(QLatin1Char(' '));
    return s;
}

QString Mac2Str(const QByteArray &Mac)
{
    QString s;
    for (int k = 0; k < 6; ++k) {
        const uint8_t b = k < Mac.size() ? uint8_t(Mac.at(k)) : 0;
        if (k)
            s += QLatin1Char(' ');
        s += QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
    }
    return s;
}

// Only the first twelve characters after the blanks are removed are read. The bytes are collected
// in out, so a bad pair leaves Dest untouched.
bool Str2Mac(const QString &Text, uint8_t *Dest)
{
    const QString s = DelSpace(Text);
    if (s.size() < 12)
        return false;
    uint8_t out[6];
    for (int k = 0; k < 6; ++k) {
        if (!hexPair(s.at(2 * k), s.at(2 * k + 1), out[k]))
            return false;
    }
    std::copy(out, out + 6, Dest);
    return true;
}

QString IP2Str(const QByteArray &Bytes)
{
    auto at = [&](int i) { return i < Bytes.size() ? uint8_t(Bytes.at(i)) : 0; };
    return QStringLiteral("%1.%2.%3.%4").arg(at(3)).arg(at(2)).arg(at(1)).arg(at(0));
}

// An empty text splits into one empty part, which decimalByte refuses, so the result is false.
bool Str2IP(const QString &Text, uint8_t *Dest)
{
    const QString s = DelSpace(Text);
    const QStringList parts = s.split(QLatin1Char('.'));
    // A trailing dot leaves byte 0 as it was: its (empty) last part is not converted.
    int count = int(parts.size());
    const bool trailingDot = s.endsWith(QLatin1Char('.'));
    if (trailingDot)
        --count;
    if (count > 4)
        return false;
    uint8_t out[4];
    std::copy(Dest, Dest + 4, out);
    for (int i = 0; i < count; ++i) {
        // Dots fill bytes 3, 2, 1, 0 in turn; the part that ends the text goes to byte 0.
        const int byte = (i == count - 1 && !trailingDot) ? 0 : 3 - i;
        if (byte < 0 || !decimalByte(parts.at(i), out[byte]))
            return false;
    }
    std::copy(out, out + 4, Dest);
    return true;
}

// A negative Offset does nothing. Otherwise exactly six bytes are written: the text is cut to six
// and the remainder is filled with zeros.
void Str2Field(TBytes &Buffer, const QString &Text, int Offset)
{
    if (Offset < 0)
        return;
    const QByteArray t = DelSpace(Text).toLatin1().left(6);
    if (Buffer.size() < Offset + 6)
        Buffer.resize(Offset + 6, '\0');
    for (int k = 0; k < 6; ++k)
        Buffer[Offset + k] = k < t.size() ? t.at(k) : '\0';
}

// The first byte and the last byte, which is the checksum's own slot, are skipped. BuildQ58Command
// calls this before filling that slot.
uint8_t GetCheckSum(const TBytes &Packet)
{
    uint8_t sum = 0;
    for (qsizetype i = 1; i + 1 < Packet.size(); ++i)
        sum = uint8_t(sum + uint8_t(Packet.at(i)));
    return sum;
}

int HexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

bool IsDottedIPv4(const QString &Text)
{
    const QStringList parts = Text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString &part : parts) {
        if (part.isEmpty() || part.size() > 3)
            return false;
        if (part.size() > 1 && part.at(0) == QLatin1Char('0'))
            return false;
        int value = 0;
        for (const QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
            value = value * 10 + (c.unicode() - '0');
        }
        if (value > 255)
            return false;
    }
    return true;
}

namespace {

QByteArray beforeZero(const QByteArray &Bytes)
{
    const qsizetype z = Bytes.indexOf('\0');
    return z < 0 ? Bytes : Bytes.left(z);
}

// A stateless decode followed by a comparison of the re-encoded text with the input rejects
// invalid sequences, which come back as replacement characters. An empty array counts as UTF-8.
bool isUtf8(const QByteArray &Bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(Bytes);
    // A leading byte-order mark is dropped by the decoder: such a field would not come back whole.
    return !utf8.hasError() && text.toUtf8() == Bytes;
}

} // namespace

QString DeviceText(const QByteArray &Bytes)
{
    return isUtf8(Bytes) ? QString::fromUtf8(Bytes) : QString::fromLatin1(Bytes);
}

// Mid clips Width at the end of the record, so a short record gives the bytes it has.
QString DeviceFieldText(const QByteArray &Record, int Offset, int Width)
{
    if (Offset < 0 || Width <= 0 || Offset >= Record.size())
        return QString();
    return DeviceText(beforeZero(Record.mid(Offset, Width)));
}

// One byte per character is used only when Old, up to its first zero, is not valid UTF-8 and every
// character is at most 0xFF. An empty or pure-ASCII Old is valid UTF-8, so a new text in such a
// field is written as UTF-8.
QByteArray DeviceTextField(const QString &Text, int Width, const QByteArray &Old)
{
    QByteArray out;
    if (Width <= 0)
        return out;
    bool latin1 = !isUtf8(beforeZero(Old));
    for (const QChar c : Text)
        latin1 = latin1 && c.unicode() <= 0xFF;
    if (latin1) {
        out = Text.toLatin1().left(Width);
    } else {
        // Whole characters only: a cut sequence would read as another text.
        for (qsizetype i = 0; i < Text.size();) {
            // A surrogate pair is encoded as one character, so its four UTF-8 bytes are kept or
            // dropped together.
            const qsizetype n = Text.at(i).isHighSurrogate() && i + 1 < Text.size() ? 2 : 1;
            const QByteArray ch = Text.mid(i, n).toUtf8();
            if (out.size() + ch.size() > Width)
                break;
            out += ch;
            i += n;
        }
    }
    // Pads to Width with zeros; the true argument cuts anything longer, which only the one-byte
    // path can produce.
    return out.leftJustified(Width, '\0', true);
}

// Makes the same choice as DeviceTextField but returns the uncut length, so a caller can report a
// text that would be cut before writing it.
int DeviceTextSize(const QString &Text, const QByteArray &Old)
{
    bool latin1 = !isUtf8(beforeZero(Old));
    for (const QChar c : Text)
        latin1 = latin1 && c.unicode() <= 0xFF;
    return int(latin1 ? Text.size() : Text.toUtf8().size());
}
