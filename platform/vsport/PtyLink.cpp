#include "PtyLink.h"

#include "LumportPaths.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <stdlib.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace {

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

// Takes the liveness lock of a port. The path is checked again after locking, because a port
// being deleted unlinks its lock file: a lock on an unlinked file would protect nothing.
int acquirePortLock(const QByteArray &path)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return -1;
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return -1;
        }
        // A lock file of another owner, or one others may open for writing, is not trusted: the
        // folder is ours, so it is replaced by a fresh one (nobody holds it, we have its lock).
        if (!LumportPaths::IsPrivateFd(fd, QFile::decodeName(path))) {
            const bool replaced = ::unlink(path.constData()) == 0;
            ::close(fd);
            if (!replaced)
                return -1;
            continue;
        }
        struct stat held {}, named {};
        if (fstat(fd, &held) == 0 && lstat(path.constData(), &named) == 0
            && held.st_dev == named.st_dev && held.st_ino == named.st_ino)
            return fd;
        ::close(fd);
    }
    return -1;
}

// The links of this process's live ports, removed when the process exits normally even if an
// owner never deleted its port. The table itself is never freed, so a port destroyed late in the
// process's teardown still finds it.
struct LiveLinks
{
    std::mutex lock;
    std::map<const void *, std::pair<std::string, std::string>> links;
    pid_t pid = getpid();
};

LiveLinks &liveLinks()
{
    static LiveLinks *table = new LiveLinks;
    return *table;
}

struct LiveLinksCleaner
{
    ~LiveLinksCleaner()
    {
        LiveLinks &table = liveLinks();
        std::unique_lock<std::mutex> locker(table.lock, std::try_to_lock);
        // A forked child that exits must not take its parent's ports with it.
        if (!locker.owns_lock() || table.pid != getpid())
            return;
        for (const auto &entry : table.links) {
            unlink(entry.second.first.c_str());
            unlink(entry.second.second.c_str());
        }
        table.links.clear();
    }
};

void rememberLink(const void *port, const QByteArray &link, const QByteArray &lock)
{
    static LiveLinksCleaner cleaner;
    LiveLinks &table = liveLinks();
    std::lock_guard<std::mutex> locker(table.lock);
    table.pid = getpid();
    table.links[port] = {link.toStdString(), lock.toStdString()};
}

void forgetLink(const void *port)
{
    LiveLinks &table = liveLinks();
    std::lock_guard<std::mutex> locker(table.lock);
    table.links.erase(port);
}

// Serial devices are opened by the members of "dialout"; a machine-wide port follows that rule,
// as udev does for real ones. A user's own port stays the user's alone.
} // namespace

bool PtySetSlaveAccess(const char *slave)
{
    if (!LumportPaths::IsRoot())
        return ::chmod(slave, 0600) == 0;
    struct group grp {};
    struct group *found = nullptr;
    std::vector<char> buf(16384);
    if (getgrnam_r("dialout", &grp, buf.data(), buf.size(), &found) != 0 || !found)
        return ::chmod(slave, 0600) == 0;
    return ::chown(slave, 0, found->gr_gid) == 0 && ::chmod(slave, 0660) == 0;
}

// Nobody but the program makes terminals in its own devpts instance, so the number a stale link
// points at is never another program's terminal. Where the instance cannot be had (a user's
// ports, or no right to mount), the system's terminals.
int PtyOpenMaster(QByteArray &slave)
{
    if (LumportPaths::IsRoot()) {
        static std::mutex mountLock;
        std::lock_guard<std::mutex> locker(mountLock);
        const QByteArray dir = encoded(LumportPaths::PrivatePtsDir());
        const auto mounted = [&dir] {
            struct statfs fs {};
            return ::statfs(dir.constData(), &fs) == 0 && fs.f_type == DEVPTS_SUPER_MAGIC
                && LumportPaths::IsPrivatePath(QFile::decodeName(dir));
        };
        bool ready = mounted();
        if (!ready && (::mkdir(dir.constData(), 0755) == 0 || errno == EEXIST)
            && LumportPaths::IsPrivatePath(QFile::decodeName(dir)))
            ready = ::mount("devpts", dir.constData(), "devpts", MS_NOSUID | MS_NOEXEC,
                            "newinstance,ptmxmode=0600,mode=0600") == 0 && mounted();
        if (ready) {
            const int master = ::open((dir + "/ptmx").constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            unsigned number = 0;
            int unlock = 0;
            if (master >= 0 && ioctl(master, TIOCGPTN, &number) == 0 && ioctl(master, TIOCSPTLCK, &unlock) == 0) {
                slave = dir + '/' + QByteArray::number(number);
                return master;
            }
            if (master >= 0)
                ::close(master);
        }
    }
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    char name[128];
    if (master < 0)
        return -1;
    if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
        ::close(master);
        return -1;
    }
    slave = QByteArray(name);
    return master;
}

PtyLink::~PtyLink()
{
    release();
}

bool PtyLink::claim(const QString &Name, bool takeOver)
{
    if (held())
        return false;
    // Only a folder of our own: whoever can write in it can swap a link for one to their terminal.
    const QString dir = LumportPaths::PortDir();
    if (!LumportPaths::EnsurePrivateDir(dir, LumportPaths::IsRoot() ? 0755 : 0700))
        return false;
    const QString link = dir + QLatin1Char('/') + Name;
    const QString lockPath = dir + QStringLiteral("/.") + Name + QStringLiteral(".lock");
    const int lockFd = acquirePortLock(encoded(lockPath));
    if (lockFd < 0)
        return false; // another process serves this port

    // We hold the lock, so a link still there was left by an owner that died.
    struct stat st {};
    if (lstat(encoded(link).constData(), &st) == 0 && (!takeOver || !S_ISLNK(st.st_mode))) {
        ::close(lockFd);
        return false;
    }
    m_name = Name;
    m_link = link;
    m_lockPath = lockPath;
    m_lockFd = lockFd;
    m_published = false;
    return true;
}

bool PtyLink::publish(const QByteArray &slave)
{
    if (!held())
        return false;
    // Replace the link in one step, so an application never finds a half-made one.
    const QByteArray linkC = encoded(m_link);
    const QByteArray tmp = encoded(QFileInfo(m_link).path() + QStringLiteral("/.") + m_name
                                   + QStringLiteral(".tmp.%1").arg(getpid()));
    unlink(tmp.constData());
    if (symlink(slave.constData(), tmp.constData()) != 0)
        return false;
    if (rename(tmp.constData(), linkC.constData()) != 0) {
        unlink(tmp.constData());
        return false;
    }
    rememberLink(this, linkC, encoded(m_lockPath));
    m_published = true;
    return true;
}

void PtyLink::release()
{
    if (!held())
        return;
    const QByteArray linkC = encoded(m_link);
    const QByteArray lockC = encoded(m_lockPath);
    if (m_published) {
        forgetLink(this);
        // Still holding the lock: nobody can have taken the link over, so it is ours to remove.
        unlink(linkC.constData());
        unlink(lockC.constData());
    } else {
        // A stale link that could not be replaced keeps its lock file beside it.
        struct stat st {};
        if (lstat(linkC.constData(), &st) != 0)
            unlink(lockC.constData());
    }
    ::close(m_lockFd);
    m_lockFd = -1;
    m_published = false;
    m_name.clear();
    m_link.clear();
    m_lockPath.clear();
}
