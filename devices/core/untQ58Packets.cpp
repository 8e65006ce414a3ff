/*
 * Builds and reads the multi-port devices' packets: the search request, commands that carry MAC,
 * login and checksum, the sorting of replies by length and leading bytes, the search reply's
 * fields, and the base and port records of a kept configuration image. The Pack functions write
 * only the fields whose bits are set in Fields, so every other byte of the image stays as the
 * device sent it. Q58BaseChanged and Q58PortChanged make those bits by comparing the unpacked
 * texts with the edited ones, and the TooLong functions check text widths before packing. The
 * globals hold the search port, the login and the kept image, and ResetQ58Settings reloads the
 * first three from program.ini.
 */
#include "untQ58Packets.h"

#include "Unit_Ini.h"
#include "untPublic.h"

#include <QStringList>

#include <algorithm>

int SearchPort = Q58DefaultSearchPort;
QString LoginUser = QStringLiteral("pelvo");
QString LoginPassword = QStringLiteral("pelvo");
TQ58ConfigImage ConfigImage;

// The ini key supplies the login; when the key is absent the built-in text is used.
QString Q58DefaultLoginUser()
{
    return IniReadString(QStringLiteral("System"), QStringLiteral("Q58LoginUser"),
                         QStringLiteral("pelvo"));
}

QString Q58DefaultLoginPassword()
{
    return IniReadString(QStringLiteral("System"), QStringLiteral("Q58LoginPassword"),
                         QStringLiteral("pelvo"));
}

void ResetQ58Settings()
{
    SearchPort = Q58DefaultSearchPort;
    LoginUser = Q58DefaultLoginUser();
    LoginPassword = Q58DefaultLoginPassword();
}

TBytes Q58SearchRequest()
{
    return TBytes("\xFF\x01\x01\x02", 4);
}

// Layout: 0xFF, a length byte of n + 19, the command, the MAC at 3-8, the user at 9-14, the
// password at 15-20, Data from 21, and a checksum in the last byte. With empty Data the packet is
// 22 bytes with length byte 19. A MAC that does not convert leaves Packet untouched.
bool BuildQ58Command(const QString &MAC, uint8_t Command, const QString &User,
                     const QString &Password, const TBytes &Data, TBytes &Packet)
{
    uint8_t mac[6];
    if (!Str2Mac(MAC, mac))
        return false;
    const int n = int(Data.size());
    TBytes p(n + 22, '\0');
    p[0] = char(0xFF);
    p[1] = char(uint8_t(n + 19));
    p[2] = char(Command);
    std::copy(mac, mac + 6, p.begin() + 3);
    Str2Field(p, User, 9);
    Str2Field(p, Password, 15);
    std::copy(Data.cbegin(), Data.cend(), p.begin() + 21);
    // The checksum slot is still zero here, and GetCheckSum skips it anyway.
    p[21 + n] = char(GetCheckSum(p));
    Packet = p;
    return true;
}

// Replies are told apart by length first. Two bytes: a first byte of 0x45 marks a check error, and
// the second byte is kept as Code. Four bytes: FF 01 followed by a status in byte 3 (byte 2 is not
// looked at). Search-reply size: it must start FF 24 01. A length of the base record plus 1 to 4
// port records is a configuration. Every other length keeps TQ58Reply's defaults.
TQ58Reply ClassifyQ58Reply(const TBytes &d)
{
    TQ58Reply r;
    const auto at = [&d](int i) { return uint8_t(d.at(i)); };
    const qsizetype len = d.size();
    if (len == 2) {
        r.Kind = at(0) == 0x45 ? TQ58ReplyKind::CheckError : TQ58ReplyKind::Nothing;
        r.Code = at(1);
    } else if (len == 4) {
        r.Kind = TQ58ReplyKind::Nothing;
        if (at(0) == 0xFF && at(1) == 0x01) {
            switch (at(3)) {
            case 0x4B: r.Kind = TQ58ReplyKind::Ack; break;
            case 0x45: r.Kind = TQ58ReplyKind::OtherError; break;
            case 0x50: r.Kind = TQ58ReplyKind::LoginError; break;
            default: break;
            }
        }
    } else if (len == Q58SearchReplySize) {
        r.Kind = at(0) == 0xFF && at(1) == 0x24 && at(2) == 0x01 ? TQ58ReplyKind::SearchReply
                                                                 : TQ58ReplyKind::Nothing;
    } else if (len > Q58BaseRecordSize && (len - Q58BaseRecordSize) % Q58PortRecordSize == 0
               && (len - Q58BaseRecordSize) / Q58PortRecordSize <= 4) {
        r.Kind = TQ58ReplyKind::Config;
        r.Ports = int((len - Q58BaseRecordSize) / Q58PortRecordSize);
    }
    return r;
}

namespace {

// A text field goes back in the form its bytes were read in.
void PutText(TBytes &d, int Offset, const QString &Text, int Width)
{
    // The encoding follows the field's current bytes. The function writes exactly Width bytes, so
    // d must already hold Offset + Width bytes; the packers resize the image first.
    const TBytes f = DeviceTextField(Text, Width, d.mid(Offset, Width));
    std::copy(f.cbegin(), f.cend(), d.begin() + Offset);
}

// Writes the lowest byte first and does not check bounds, so Value is kept modulo 256 to the power
// Count.
void PutLE(TBytes &d, int Offset, quint64 Value, int Count)
{
    for (int i = 0; i < Count; ++i)
        d[Offset + i] = char(uint8_t(Value >> (8 * i)));
}

// A whole decimal number as the packers take it: sign allowed, no blanks.
bool TextToInt(const QString &Text, qint64 &Value)
{
    bool ok = false;
    Value = Text.toLongLong(&ok, 10);
    // Leading or trailing whitespace is refused explicitly, whatever toLongLong allows. An empty
    // text fails.
    return ok && !Text.isEmpty() && !Text.at(0).isSpace() && !Text.back().isSpace();
}

} // namespace

// Unlike the configuration records, the address bytes 5-8 here run in dotted order. The version is
// a little-endian word at 15, and the name is a zero-padded field of 16 bytes at 19. Info is left
// untouched when the datagram is not a search reply.
bool ParseQ58SearchReply(const TBytes &d, TQ58SearchInfo &Info)
{
    if (ClassifyQ58Reply(d).Kind != TQ58ReplyKind::SearchReply)
        return false;
    const auto at = [&d](int i) { return uint8_t(d.at(i)); };
    Info.IP = QStringLiteral("%1.%2.%3.%4").arg(at(5)).arg(at(6)).arg(at(7)).arg(at(8));
    Info.MAC = Mac2Str(d.mid(9, 6));
    Info.Version = int(Bytes2Int(d, 15, 2));
    Info.Name = DeviceFieldText(d, 19, 16);
    Info.Status = at(3);
    return true;
}

bool Q58FirmwareDeciphered(const TBytes &SearchReply)
{
    // These two bytes are the ones just after the two-byte version field.
    return SearchReply.size() == Q58SearchReplySize && SearchReply.at(17) == 0
        && SearchReply.at(18) == 0;
}

// Reads little-endian, so the bytes 34 12 give 0x1234. Positions outside the array read as 0.
quint32 Bytes2Int(const TBytes &Bytes, int Offset, int Count)
{
    quint32 v = 0;
    for (int i = Count - 1; i >= 0; --i) {
        const int k = Offset + i;
        v = (v << 8) | (k >= 0 && k < Bytes.size() ? uint8_t(Bytes.at(k)) : 0u);
    }
    return v;
}

// Data grows to the full image size but never shrinks, so bytes beyond a shorter reply stay from
// before. Length records how many bytes came from this reply, and a longer reply is cut.
void KeepConfigBytes(TQ58ConfigImage &Image, int Kind, const TBytes &Reply)
{
    if (Image.Data.size() < Q58ConfigImageSize)
        Image.Data.resize(Q58ConfigImageSize);
    const int n = int(std::min<qsizetype>(Reply.size(), Q58ConfigImageSize));
    std::copy(Reply.cbegin(), Reply.cbegin() + n, Image.Data.begin());
    Image.DeviceKind = Kind;
    Image.Length = n;
}

// Base record layout: address type in bit 7 of byte 3 (the whole byte is set to 0x80 or 0), UPnP
// and HTTP ports at 4 and 6, static IP, gateway and mask at 9, 13 and 17 (low byte first), name at
// 21 (16 bytes), user at 37 (6), password at 43 (6), ID at 50 (word), ID type at 52, and MAC at
// 53. A failure returns at once; fields packed before it stay changed.
bool PackBaseRecord(TBytes &Image, const TQ58BaseTexts &t, unsigned Fields)
{
    if (Image.size() < Q58BaseRecordSize)
        Image.resize(Q58BaseRecordSize);
    const auto has = [Fields](TQ58BaseField f) { return (Fields & f) != 0; };
    if (has(Q58bfAddrType))
        Image[3] = char(t.AddrType != 0 ? 0x80 : 0x00);
    qint64 v = 0;
    const struct { TQ58BaseField f; const QString *text; int offset; } ports[] = {
        {Q58bfUPNPPort, &t.UPNPPort, 4}, {Q58bfHTTPPort, &t.HTTPPort, 6}};
    for (const auto &p : ports) {
        if (!has(p.f))
            continue;
        if (!TextToInt(*p.text, v))
            return false;
        PutLE(Image, p.offset, quint64(v), 2);
    }
    const struct { TQ58BaseField f; const QString *text; } ips[] = {
        {Q58bfStaticIP, &t.StaticIP}, {Q58bfGateway, &t.Gateway}, {Q58bfMask, &t.Mask}};
    // Str2IP writes straight into the image, so parts the text does not reach keep the device's
    // bytes.
    for (int i = 0; i < 3; ++i)
        if (has(ips[i].f)
            && !Str2IP(*ips[i].text, reinterpret_cast<uint8_t *>(Image.data()) + 9 + 4 * i))
            return false;
    if (has(Q58bfModName))
        PutText(Image, 21, t.ModName, 16);
    if (has(Q58bfUserName))
        PutText(Image, 37, t.UserName, 6);
    if (has(Q58bfPassword))
        PutText(Image, 43, t.Password, 6);
    if (has(Q58bfId)) {
        if (!TextToInt(t.Id, v))
            return false;
        PutLE(Image, 50, quint64(v), 2);
    }
    if (has(Q58bfIdType)) {
        if (!TextToInt(t.IdType, v))
            return false;
        Image[52] = char(uint8_t(v));
    }
    if (has(Q58bfMAC)) {
        uint8_t mac[6];
        if (!Str2Mac(t.MAC, mac))
            return false;
        std::copy(mac, mac + 6, Image.begin() + 53);
    }
    return true;
}

// A short input reads its missing bytes as zero, both through at and through the padded copy rec.
TQ58BaseTexts UnpackBaseRecord(const TBytes &d)
{
    TQ58BaseTexts t;
    const auto at = [&d](int i) { return i < d.size() ? uint8_t(d.at(i)) : uint8_t(0); };
    t.AddrType = (at(3) & 0x80) ? 1 : 0;
    t.UPNPPort = QString::number(Bytes2Int(d, 4, 2));
    t.HTTPPort = QString::number(Bytes2Int(d, 6, 2));
    t.Id = QString::number(Bytes2Int(d, 50, 2));
    t.IdType = QString::number(at(52));
    const TBytes rec = d.left(Q58BaseRecordSize).leftJustified(Q58BaseRecordSize, '\0');
    t.StaticIP = IP2Str(rec.mid(9, 4));
    t.Gateway = IP2Str(rec.mid(13, 4));
    t.Mask = IP2Str(rec.mid(17, 4));
    t.ModName = DeviceFieldText(d, 21, 16);
    t.UserName = DeviceFieldText(d, 37, 6);
    t.Password = DeviceFieldText(d, 43, 6);
    t.MAC = Mac2Str(rec.mid(53, 6));
    return t;
}

// Port record layout from Offset: baud rate (4 bytes), data bits + 5, parity + 1, stop bits + 1,
// flow code, four bytes zeroed only when packing all fields, local port at 12, remote port at 14,
// remote address at 16 (30 bytes), flags at 50, work mode at 51, packet length at 52 (4), packet
// time at 56, and count and style at 58. Pointer r is taken after the resize, and the writes that
// follow never resize, so it stays valid.
void PackPortRecord(TBytes &Image, int Offset, const TQ58PortValues &v, unsigned Fields)
{
    if (Offset < 0)
        return;
    if (Image.size() < Offset + Q58PortRecordSize)
        Image.resize(Offset + Q58PortRecordSize);
    const auto has = [Fields](unsigned f) { return (Fields & f) != 0; };
    char *r = Image.data() + Offset;
    if (has(Q58pfBaudRate))
        PutLE(Image, Offset, quint64(v.BaudRate), 4);
    if (has(Q58pfDataBits))
        r[4] = char(uint8_t(v.DataBits + 5));
    if (has(Q58pfParity))
        r[5] = char(uint8_t(v.Parity + 1));
    if (has(Q58pfStopBits))
        r[6] = char(uint8_t(v.StopBits + 1));
    static const uint8_t flow[] = {1, 3, 5};
    // Flow indexes 0-2 become codes 1, 3 and 5; any other index leaves the byte unchanged.
    if (has(Q58pfFlowControl) && v.FlowControl >= 0 && v.FlowControl <= 2)
        r[7] = char(flow[v.FlowControl]);
    if (Fields == Q58pfAll)
        PutLE(Image, Offset + 8, 0, 4);
    if (has(Q58pfLocalPort))
        PutLE(Image, Offset + 12, quint64(v.LocalPort), 2);
    if (has(Q58pfRemotePort))
        PutLE(Image, Offset + 14, quint64(v.RemotePort), 2);
    if (has(Q58pfRemoteIP))
        PutText(Image, Offset + 16, v.RemoteIP, 30);
    uint8_t flags = uint8_t(r[50]);
    // Packing either ModbusTCP or WorkMode recomputes bit 2 from both of v's values. The bit stays
    // set only for work modes 1 and 3, so changing the work mode alone can clear it.
    if (has(Q58pfModbusTCP | Q58pfWorkMode)) {
        flags &= ~0x04;
        if (v.ModbusTCP != 0 && (v.WorkMode == 1 || v.WorkMode == 3))
            flags |= 0x04;
    }
    if (has(Q58pfSync))
        flags = v.Sync ? (flags | 0x08) : (flags & ~0x08);
    r[50] = char(flags);
    if (has(Q58pfWorkMode))
        r[51] = char(uint8_t(v.WorkMode));
    if (has(Q58pfPackLen))
        PutLE(Image, Offset + 52, quint64(v.PackLen), 4);
    if (has(Q58pfPackTime))
        r[56] = char(uint8_t(v.PackTime));
    // Count (high nibble) and style (low nibble) share byte 58, and the one not being packed is
    // kept from the old byte. With an old byte of 0x31, packing only a Style of 1 gives 3 * 16 + 2
    // = 0x32.
    if (has(Q58pfCount | Q58pfStyle)) {
        const int old = uint8_t(r[58]);
        const qint64 count = has(Q58pfCount) ? v.Count : old >> 4;
        const int style = has(Q58pfStyle) ? v.Style + 1 : old & 15;
        r[58] = char(uint8_t(count * 16 + style));
    }
}

// Choice indexes are the byte minus the offset the packer adds. A flow code other than 1, 3 or 5
// reads as -2. Bytes beyond the array read as 0.
TQ58PortShown UnpackPortRecord(const TBytes &d, int o)
{
    TQ58PortShown s;
    const auto at = [&d, o](int i) { return o + i < d.size() ? uint8_t(d.at(o + i)) : uint8_t(0); };
    s.BaudRate = QString::number(Bytes2Int(d, o, 4));
    s.DataBits = at(4) - 5;
    s.Parity = at(5) - 1;
    s.StopBits = QString::number(at(6));
    switch (at(7)) {
    case 1: s.FlowControl = 0; break;
    case 3: s.FlowControl = 1; break;
    case 5: s.FlowControl = 2; break;
    default: s.FlowControl = -2; break;
    }
    s.LocalPort = QString::number(Bytes2Int(d, o + 12, 2));
    s.RemotePort = QString::number(Bytes2Int(d, o + 14, 2));
    s.RemoteIP = DeviceFieldText(d, o + 16, 30);
    s.ModbusTCP = (at(50) & 0x04) ? 1 : 0;
    s.Sync = (at(50) & 0x08) != 0;
    s.WorkMode = at(51);
    s.PackLen = QString::number(Bytes2Int(d, o + 52, 4));
    s.PackTime = QString::number(at(56));
    s.Count = QString::number(at(58) >> 4);
    s.Style = (at(58) & 15) - 1;
    return s;
}

// Fields are compared as texts, so "080" and "80" count as a change.
unsigned Q58BaseChanged(const TQ58BaseTexts &r, const TQ58BaseTexts &n)
{
    unsigned f = r.AddrType != n.AddrType ? unsigned(Q58bfAddrType) : 0u;
    const struct { const QString TQ58BaseTexts::*text; TQ58BaseField field; } texts[] = {
        {&TQ58BaseTexts::UPNPPort, Q58bfUPNPPort}, {&TQ58BaseTexts::HTTPPort, Q58bfHTTPPort},
        {&TQ58BaseTexts::StaticIP, Q58bfStaticIP}, {&TQ58BaseTexts::Gateway, Q58bfGateway},
        {&TQ58BaseTexts::Mask, Q58bfMask}, {&TQ58BaseTexts::ModName, Q58bfModName},
        {&TQ58BaseTexts::UserName, Q58bfUserName}, {&TQ58BaseTexts::Password, Q58bfPassword},
        {&TQ58BaseTexts::Id, Q58bfId}, {&TQ58BaseTexts::IdType, Q58bfIdType},
        {&TQ58BaseTexts::MAC, Q58bfMAC}};
    for (const auto &t : texts)
        if (r.*t.text != n.*t.text)
            f |= t.field;
    return f;
}

unsigned Q58PortChanged(const TQ58PortShown &r, const TQ58PortShown &n)
{
    unsigned f = 0;
    const struct { const QString TQ58PortShown::*text; TQ58PortField field; } texts[] = {
        {&TQ58PortShown::BaudRate, Q58pfBaudRate}, {&TQ58PortShown::StopBits, Q58pfStopBits},
        {&TQ58PortShown::LocalPort, Q58pfLocalPort}, {&TQ58PortShown::RemotePort, Q58pfRemotePort},
        {&TQ58PortShown::RemoteIP, Q58pfRemoteIP}, {&TQ58PortShown::PackLen, Q58pfPackLen},
        {&TQ58PortShown::PackTime, Q58pfPackTime}, {&TQ58PortShown::Count, Q58pfCount}};
    for (const auto &t : texts)
        if (r.*t.text != n.*t.text)
            f |= t.field;
    const struct { int TQ58PortShown::*index; TQ58PortField field; } choices[] = {
        {&TQ58PortShown::DataBits, Q58pfDataBits}, {&TQ58PortShown::Parity, Q58pfParity},
        {&TQ58PortShown::FlowControl, Q58pfFlowControl}, {&TQ58PortShown::ModbusTCP, Q58pfModbusTCP},
        {&TQ58PortShown::WorkMode, Q58pfWorkMode}, {&TQ58PortShown::Style, Q58pfStyle}};
    for (const auto &c : choices)
        if (r.*c.index != n.*c.index)
            f |= c.field;
    if (r.Sync != n.Sync)
        f |= Q58pfSync;
    return f;
}

// Reports the first field that is too long, in the order name, user, password; every field that
// fits gives the default result. Sizes are measured against the image's current field bytes, the
// same bytes PutText uses to choose the form, so the measure matches what would be written.
TQ58TooLong Q58BaseTooLong(const TBytes &Image, const TQ58BaseTexts &t, unsigned Fields)
{
    const struct { TQ58BaseField field; const QString *text; int offset, width; } texts[] = {
        {Q58bfModName, &t.ModName, 21, 16}, {Q58bfUserName, &t.UserName, 37, 6},
        {Q58bfPassword, &t.Password, 43, 6}};
    for (const auto &x : texts) {
        if (!(Fields & x.field))
            continue;
        const int size = DeviceTextSize(*x.text, Image.mid(x.offset, x.width));
        if (size > x.width)
            return {x.field, size, x.width};
    }
    return {};
}

TQ58TooLong Q58PortTooLong(const TBytes &Image, int Offset, const TQ58PortValues &v, unsigned Fields)
{
    // Without the remote-address bit no text is packed, so there is nothing to measure.
    if (!(Fields & Q58pfRemoteIP))
        return {};
    const int size = DeviceTextSize(v.RemoteIP, Image.mid(Offset + 16, 30));
    return size > 30 ? TQ58TooLong{Q58pfRemoteIP, size, 30} : TQ58TooLong{};
}

int Q58HandOverProtocol(int WorkMode)
{
    // Work modes 0 and 2 share a result; any mode outside 0-3 gives -1.
    switch (WorkMode) {
    case 0:
    case 2: return 2;
    case 1: return 1;
    case 3: return 0;
    default: return -1;
    }
}

QString Q58WebPageUrl(const QString &DeviceIP, const QString &HTTPPortText)
{
    if (!IsDottedIPv4(DeviceIP))
        return QString();
    int port = 80;
    if (!HTTPPortText.isEmpty()) {
        if (HTTPPortText.size() > 5)
            return QString();
        for (const QChar c : HTTPPortText)
            if (c < u'0' || c > u'9')
                return QString();
        port = HTTPPortText.toInt();
        if (port < 1 || port > 65535)
            return QString();
    }
    return QStringLiteral("http://%1:%2").arg(DeviceIP).arg(port);
}
