// Any kept reply through the automatic creation's packet changes: the single-port packet is 40
// bytes or nothing, the multi-port record is changed in place without growing or shrinking the
// kept configuration, and nothing is read or written outside it.

#include "untAuto.h"

#include <QByteArray>
#include <QStringList>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    // The first two bytes choose the port and the counter; the rest is the reply.
    const int n = int(data[0] % 6) - 1;
    const quint16 v = quint16(data[1] * 257);
    QByteArray reply(reinterpret_cast<const char *>(data + 2), qsizetype(size - 2));
    const QByteArray host = AutoHostIPBytes(QStringLiteral("10.71.1.1"));

    QByteArray packet;
    TAutoPort port;
    const bool known = M17AutoPacket(reply, "527306", host, v, packet, port);
    if (reply.size() == M17ReplySize ? packet.size() != M17SettingsSize : (known || !packet.isEmpty()))
        std::abort();

    const QByteArray before = reply;
    QByteArray record;
    if (Q58AutoPort(reply, n, QStringLiteral("10.71.1.1"), host, v, record, port)) {
        if (record.size() != 63 || reply.size() != before.size() || port.PCSide.isEmpty())
            std::abort();
    } else if (reply != before) {
        std::abort();
    }
    IsQ58SearchReplyForAuto(reply);
    IsQ58ConfigForAuto(reply);
    AutoMacText(reply, int(data[0]));
    AutoBasePort(v, QStringList{QString::fromLatin1(reply.left(8)), QStringLiteral("--")});
    return 0;
}
