// Any datagram on port 1500 as a single-port reply: a row only for exactly 35 bytes, and never a
// read past what arrived.

#include "untM17.h"

#include <QByteArray>
#include <QStringList>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A copy of exactly the arrived bytes, so that a read past them is a read past the heap block.
    const QByteArray datagram(reinterpret_cast<const char *>(data), qsizetype(size));
    QStringList row;
    const bool taken = M17ReplyRow(datagram, row);
    if (taken != (size == 35) || (taken && row.size() != 12))
        std::abort();
    return 0;
}
