#include "Unit_DevWeb.h"

#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

void OpenDeviceWebPage(const QString &Url)
{
    if (Url.isEmpty())
        return;
    QProcess::startDetached(QStringLiteral("ip"), {QStringLiteral("neigh"), QStringLiteral("flush"), QStringLiteral("all")});
    QDesktopServices::openUrl(QUrl(Url));
}
