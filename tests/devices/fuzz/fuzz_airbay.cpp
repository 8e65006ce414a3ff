// Any datagram on port 48899 through the WiFi reading rules of the search window, the automatic
// search and the creation: no read past what arrived, a row only with a plain dotted address, and
// a port only of 1-65535.

#include "untAirbay.h"

#include <QByteArray>
#include <QStringList>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray datagram(reinterpret_cast<const char *>(data), qsizetype(size));
    const TAirbayKind kind = AirbayDatagramKind(datagram);
    if (size == 0 && kind != TAirbayKind::None)
        std::abort();
    TAirbayFound found;
    if (AirbayReadDiscovery(datagram, found) && (kind != TAirbayKind::DiscoveryAnswer || !IsDottedIPv4(found.IP)))
        std::abort();
    TAirbayNetp netp;
    if (AirbayReadSettings(datagram, netp) != (kind == TAirbayKind::SettingsAnswer))
        std::abort();
    for (int n = 0; n <= 5; ++n)
        if (AirbayField(datagram, n).size() > datagram.size())
            std::abort();
    AirbayHandOver(netp.Protocol, netp.Mode);

    const QStringList items = AirbaySplitItems(datagram);
    for (const QString &item : items)
        if (item.size() > datagram.size())
            std::abort();
    const QByteArray kept = AirbayKeptNetp(datagram);
    if (kept.size() != (size >= 4 ? qsizetype(size) - 3 : 1))
        std::abort();
    const TAirbayPlan plan = AirbayCreatePlan(kept.mid(1));
    const bool makesPort = plan.Action == TAirbayPlan::Keep || plan.Action == TAirbayPlan::SetUdp
        || plan.Action == TAirbayPlan::SetTcpClient;
    if (makesPort != (plan.Port != 0) || makesPort == plan.PCSide.isEmpty())
        std::abort();
    AirbayWebPageUrl(found.IP);
    return 0;
}
