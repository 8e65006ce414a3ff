/*
 * Works out each folder and file the program uses from three things read afresh on every call:
 * LUMPORT_SANDBOX, whether the effective user is root, and the XDG variables. A sandbox wins over
 * root, and root wins over the per-user places. The second half accepts a folder or file only when
 * the effective user owns it and neither group nor others can write it. The check runs on a path
 * without following links or on an open descriptor, and it puts the reason for a refusal in Why.
 */
#include "LumportPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/mount.h>

#include <sys/stat.h>
#include <unistd.h>

namespace LumportPaths {

namespace {

QString configHome()
{
    // An XDG_CONFIG_HOME that is unset or set empty falls back to ~/.config.
    const QByteArray xdg = qgetenv("XDG_CONFIG_HOME");
    if (!xdg.isEmpty())
        return QString::fromLocal8Bit(xdg);
    return QDir::homePath() + QStringLiteral("/.config");
}

QString inSandbox(const QString &sub)
{
    return SandboxDir() + QLatin1Char('/') + sub;
}

// A folder of run-time state, kept apart per user: Sub in a sandbox, RootDir as root, else Name in
// the user's runtime folder, or /tmp/Name-<uid> when the session has none.
QString runtimePlace(const QString &sub, const QString &rootDir, const QString &name)
{
    if (!SandboxDir().isEmpty())
        return inSandbox(sub);
    if (IsRoot())
        return rootDir;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        return QString::fromLocal8Bit(runtime) + QLatin1Char('/') + name;
    // For example, user 1000 with no XDG_RUNTIME_DIR and the name lumport gets /tmp/lumport-1000.
    return QStringLiteral("/tmp/%1-%2").arg(name).arg(getuid());
}

} // namespace

QString SandboxDir()
{
    const QByteArray dir = qgetenv("LUMPORT_SANDBOX");
    if (dir.isEmpty())
        return QString();
    // cleanPath drops trailing and doubled separators, so one folder always yields one
    // SingleInstanceName.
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
    return runtimePlace(QStringLiteral("ports"), QStringLiteral("/dev/lumport"), QStringLiteral("lumport"));
}

QString PrivatePtsDir()
{
    return PortDir() + QStringLiteral("/.pts");
}

void DetachPrivatePts(const char *portDir)
{
    char path[4096];
    // A path that would not fit the buffer is left alone rather than acted on in cut-short form.
    if (std::snprintf(path, sizeof path, "%s/.pts", portDir) >= int(sizeof path))
        return;
    struct stat st {};
    // lstat does not follow a link named .pts into another folder, and UMOUNT_NOFOLLOW does the
    // same for the unmount. The results of umount2 and rmdir are not checked, and rmdir leaves a
    // folder that still has entries.
    if (::lstat(path, &st) != 0 || !S_ISDIR(st.st_mode))
        return;
    ::umount2(path, MNT_DETACH | UMOUNT_NOFOLLOW);
    ::rmdir(path);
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
    return QStringLiteral("Corvel-Lumport-%1").arg(geteuid());
}

QString InstanceLockDir()
{
    return runtimePlace(QStringLiteral("run"), QStringLiteral("/run/lumport"), QStringLiteral("lumport-run"));
}

QString InstanceLockFile()
{
    return InstanceLockDir() + QStringLiteral("/instance.lock");
}

QString ProgramLockFile()
{
    return ProgramDir() + QStringLiteral("/.program.ini.lock");
}

namespace {

bool judge(const struct stat &st, const QString &path, bool wantDir, QString *why)
{
    auto refuse = [&](const QString &text) {
        if (why)
            *why = text;
        return false;
    };
    // When wantDir is false, a folder still passes the type test along with a regular file.
    if (wantDir && !S_ISDIR(st.st_mode))
        return refuse(QStringLiteral("%1 is not a folder").arg(path));
    if (!wantDir && !S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode))
        return refuse(QStringLiteral("%1 is not a regular file").arg(path));
    if (st.st_uid != geteuid())
        return refuse(QStringLiteral("%1 belongs to another user (uid %2)").arg(path).arg(st.st_uid));
    // The mode is shown as four octal digits; a group-writable folder shows 0775.
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return refuse(QStringLiteral("%1 is writable by other users (mode %2)")
                          .arg(path)
                          .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0')));
    return true;
}

} // namespace

bool EnsurePrivateDir(const QString &Dir, unsigned Mode, QString *Why)
{
    const QString clean = QDir::cleanPath(Dir);
    const QString parent = QFileInfo(clean).absolutePath();
    // The parent is made with default permissions and is never judged; only the last folder is
    // checked.
    if (!QFileInfo(parent).isDir() && !QDir().mkpath(parent)) {
        if (Why)
            *Why = QStringLiteral("%1 cannot be created").arg(parent);
        return false;
    }
    const QByteArray native = QFile::encodeName(clean);
    // An existing entry of any kind counts as made, and IsPrivatePath then refuses it if it is not
    // a private folder. Mode is reduced by the umask and is never applied to a folder that was
    // already there.
    if (::mkdir(native.constData(), mode_t(Mode)) != 0 && errno != EEXIST) {
        if (Why)
            *Why = QStringLiteral("%1 cannot be created: %2")
                       .arg(clean, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return IsPrivatePath(clean, Why);
}

bool IsPrivatePath(const QString &Path, QString *Why)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(Path).constData(), &st) != 0) {
        if (Why)
            *Why = QStringLiteral("%1: %2").arg(Path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // lstat reports the link itself, so a link is refused even when it points at a private folder.
    if (S_ISLNK(st.st_mode)) {
        if (Why)
            *Why = QStringLiteral("%1 is a symbolic link").arg(Path);
        return false;
    }
    return judge(st, Path, S_ISDIR(st.st_mode), Why);
}

bool IsPrivateFd(int Fd, const QString &Path, QString *Why)
{
    struct stat st {};
    if (::fstat(Fd, &st) != 0) {
        if (Why)
            *Why = QStringLiteral("%1: %2").arg(Path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // Since wantDir is false, a descriptor passes only for a folder or a regular file; a terminal,
    // for one, is refused.
    return judge(st, Path, false, Why);
}

} // namespace LumportPaths
