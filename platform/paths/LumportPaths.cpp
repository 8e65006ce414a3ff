#include "LumportPaths.h"

#include <QDir>
#include <QFileInfo>

#include <unistd.h>

namespace LumportPaths {

namespace {

QString configHome()
{
    const QByteArray xdg = qgetenv("XDG_CONFIG_HOME");
    if (!xdg.isEmpty())
        return QString::fromLocal8Bit(xdg);
    return QDir::homePath() + QStringLiteral("/.config");
}

QString inSandbox(const QString &sub)
{
    return SandboxDir() + QLatin1Char('/') + sub;
}

} // namespace

QString SandboxDir()
{
    const QByteArray dir = qgetenv("LUMPORT_SANDBOX");
    if (dir.isEmpty())
        return QString();
    return QDir::cleanPath(QString::fromLocal8Bit(dir));
}

bool IsRoot()
{
    return geteuid() == 0;
}

QString ExecutablePath()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

QString ExecutableDir()
{
    return QFileInfo(ExecutablePath()).absolutePath();
}

QString ProgramDir()
{
    if (!SandboxDir().isEmpty())
        return SandboxDir();
    return ExecutableDir();
}

QString PortDir()
{
    if (!SandboxDir().isEmpty())
        return inSandbox(QStringLiteral("ports"));
    if (IsRoot())
        return QStringLiteral("/dev/lumport");
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        return QString::fromLocal8Bit(runtime) + QStringLiteral("/lumport");
    return QStringLiteral("/tmp/lumport-%1").arg(getuid());
}

QString AutostartDir()
{
    if (!SandboxDir().isEmpty())
        return inSandbox(QStringLiteral("autostart"));
    if (IsRoot())
        return QStringLiteral("/etc/xdg/autostart");
    return configHome() + QStringLiteral("/autostart");
}

QString RegistrationDir()
{
    if (!SandboxDir().isEmpty())
        return inSandbox(QStringLiteral("registration"));
    if (IsRoot())
        return QStringLiteral("/etc/lumport");
    return configHome() + QStringLiteral("/lumport");
}

QString RegistrationFile()
{
    return RegistrationDir() + QStringLiteral("/vsport.reg");
}

QString SysClassTtyDir()
{
    if (!SandboxDir().isEmpty())
        return inSandbox(QStringLiteral("sys/class/tty"));
    return QStringLiteral("/sys/class/tty");
}

QString SingleInstanceName()
{
    if (!SandboxDir().isEmpty())
        return QStringLiteral("Corvel-Lumport:") + SandboxDir();
    return QStringLiteral("Corvel-Lumport");
}

} // namespace LumportPaths
