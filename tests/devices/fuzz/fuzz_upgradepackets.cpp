// Any datagram on the upgrade's ports: the BOOTP check and answer, the read request and the ACK,
// each only at its exact size, and never a read past what arrived.

#include "untUpgradePackets.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray d(reinterpret_cast<const char *>(data), qsizetype(size));
    TMac mac{};
    if (size >= 34)
        std::copy(d.cbegin() + 28, d.cbegin() + 34, mac.begin());
    if (IsBootpRequest(d, mac)) {
        if (size != 300)
            std::abort();
        const QByteArray a = BuildBootpAnswer(d, TIPv4{10, 0, 0, 2}, TIPv4{10, 0, 0, 1});
        if (a.size() != 300 || a.at(0) != 2)
            std::abort();
    }
    if (IsFirmwareReadRequest(d) && size != 21)
        std::abort();
    quint16 block = 0;
    if (ParseTftpAck(d, block) && size != 4)
        std::abort();
    // Texts typed by the user are outside input too.
    const QString text = QString::fromLatin1(d.left(40));
    TIPv4 ip{};
    ParseUpgradeIP(text, ip);
    ParseUpgradeMac(text, mac);
    Q58FirmwareKeyFromText(text);
    return 0;
}
