// Any datagram on the multi-port search port: classified by its length and leading bytes, a
// search reply parsed and a configuration unpacked, never a read past what arrived.

#include "untQ58Packets.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray d(reinterpret_cast<const char *>(data), qsizetype(size));
    const TQ58Reply r = ClassifyQ58Reply(d);
    TQ58SearchInfo info;
    const bool search = ParseQ58SearchReply(d, info);
    if (search != (r.Kind == TQ58ReplyKind::SearchReply) || (search && size != 36))
        std::abort();
    if (r.Kind == TQ58ReplyKind::Config) {
        if (size != size_t(67 + 63 * r.Ports) || r.Ports < 1 || r.Ports > 4)
            std::abort();
        TQ58ConfigImage img;
        KeepConfigBytes(img, r.Ports == 2 ? 400 : 500, d);
        if (img.Data.size() != 256)
            std::abort();
        UnpackBaseRecord(d);
        for (int p = 0; p < r.Ports; ++p)
            UnpackPortRecord(d, Q58PortOffset(p));
    }
    // The unpackers read zeros past the end of what they were given, whatever its length.
    UnpackBaseRecord(d);
    UnpackPortRecord(d, 67);
    Q58FirmwareDeciphered(d);
    return 0;
}
