/*
 * Flushes the neighbour entry of a dotted IPv4 device address without waiting, then opens its
 * page; an empty page or other address does nothing.
 */
#include "Unit_DevWeb.h"

#include "untPublic.h"

#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

void OpenDeviceWebPage(const QString &DeviceIP, const QString &Url)
{
    if (Url.isEmpty() || !IsDottedIPv4(DeviceIP))
        return;
    QProcess::startDetached(QStringLiteral("ip"),
                            {QStringLiteral("neigh"), QStringLiteral("flush"), QStringLiteral("to"), DeviceIP});
    QDesktopServices::openUrl(QUrl(Url));
}
