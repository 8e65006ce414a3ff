// The texts a user or a reply row puts into the settings packet: each converter writes inside
// its field or nothing, whatever the text.

#include "untM17.h"
#include "untPublic.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Every byte outside [at, at + width) must still be the guard.
void checkGuards(const TBytes &b, int at, int width)
{
    for (int i = 0; i < b.size(); ++i)
        if ((i < at || i >= at + width) && b.at(i) != '\x5a')
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromLatin1(reinterpret_cast<const char *>(data), qsizetype(size));
    const int at = size ? data[0] % 8 : 0;
    TBytes b(16, '\x5a');
    IPStr2Buf(b, text, at);
    checkGuards(b, at, 4);
    b.fill('\x5a');
    HexStr2Buf(b, text, at, 2);
    checkGuards(b, at, 2);
    b.fill('\x5a');
    Chars2Buf(b, text, at, 6);
    checkGuards(b, at, 6);
    uint8_t ip[6];
    std::memset(ip, 0x5a, sizeof(ip));
    Str2IP(text, ip + 1);
    if (ip[0] != 0x5a || ip[5] != 0x5a)
        std::abort();
    uint8_t mac[8];
    std::memset(mac, 0x5a, sizeof(mac));
    Str2Mac(text, mac + 1);
    if (mac[0] != 0x5a || mac[7] != 0x5a)
        std::abort();
    bool ok = false;
    HexID2Dec(text, &ok);
    Dec2HexID(text, &ok);
    TM17SettingsInput in;
    in.Mac = text;
    in.AccessCode = "527306";
    in.DestIP = in.DeviceIP = in.Gateway = in.Mask = text;
    in.DestPort = in.DevicePort = in.BaudRate = in.ID = text;
    in.IdHex = size % 2;
    TBytes packet;
    if (M17SettingsPacket(in, packet) && packet.size() != 40)
        std::abort();
    return 0;
}
