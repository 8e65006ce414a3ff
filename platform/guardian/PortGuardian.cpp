#include "PortGuardian.h"

#include "LumportPaths.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>

#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace PortGuardian {

namespace {

bool isPortName(const char *name)
{
    const size_t len = std::strlen(name);
    if (len < 4 || len > 6 || std::strncmp(name, "COM", 3) != 0 || name[3] == '0')
        return false;
    for (size_t i = 3; i < len; ++i)
        if (name[i] < '0' || name[i] > '9')
            return false;
    return true;
}

// Removes the link Name when no live port holds it; true when it is gone.
bool removeDeadLink(int dirFd, const char *name)
{
    struct stat lst {};
    if (::fstatat(dirFd, name, &lst, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(lst.st_mode))
        return false;
    // ".COMnnn.lock": the name is a port name, at most six characters.
    char lockName[16];
    const size_t len = std::min<size_t>(std::strlen(name), 6);
    lockName[0] = '.';
    std::memcpy(lockName + 1, name, len);
    std::memcpy(lockName + 1 + len, ".lock", 6);
    const int fd = ::openat(dirFd, lockName, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // A live port makes its lock file before its link and removes it after: a link without
        // one has no owner.
        return errno == ENOENT && ::unlinkat(dirFd, name, 0) == 0;
    }
    bool removed = false;
    struct stat held {}, named {};
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0
        && ::fstatat(dirFd, lockName, &named, AT_SYMLINK_NOFOLLOW) == 0
        && held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
        // Held by us now, so no process can be taking the port over meanwhile.
        removed = ::unlinkat(dirFd, name, 0) == 0;
        ::unlinkat(dirFd, lockName, 0);
    }
    ::close(fd);
    return removed;
}

// Plain system calls and buffers on the stack only: this also runs in a guardian forked from
// the running program, which must not take memory (see spawn).
int sweep(const char *dir, long deadPid)
{
    const int dirFd = ::open(dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0)
        return 0;
    struct stat dst {};
    if (::fstat(dirFd, &dst) != 0 || dst.st_uid != geteuid() || (dst.st_mode & (S_IWGRP | S_IWOTH))) {
        ::close(dirFd);
        return 0;
    }
    char tmpTail[32] = "";
    if (deadPid > 0)
        std::snprintf(tmpTail, sizeof tmpTail, ".tmp.%ld", deadPid);
    const size_t tailLen = std::strlen(tmpTail);

    // The names first, then the removals, so the listing is never read while it changes. Port
    // names are at most six characters; a leftover name beyond the buffer waits for a later sweep.
    static constexpr int MaxLinks = 1000;
    static constexpr int MaxLeftovers = 32;
    char links[MaxLinks][8];
    char leftovers[MaxLeftovers][NAME_MAX + 1];
    int linkCount = 0, leftoverCount = 0;
    alignas(8) char buf[8192];
    for (;;) {
        const long n = ::syscall(SYS_getdents64, dirFd, buf, sizeof buf);
        if (n <= 0)
            break;
        for (long off = 0; off < n;) {
            // struct linux_dirent64: ino (8), off (8), reclen (2), type (1), name.
            unsigned short reclen;
            std::memcpy(&reclen, buf + off + 16, sizeof reclen);
            const char *name = buf + off + 19;
            off += reclen;
            const size_t len = std::strlen(name);
            if (isPortName(name)) {
                if (linkCount < MaxLinks)
                    std::memcpy(links[linkCount++], name, len + 1);
            } else if (tailLen > 0 && name[0] == '.' && len > tailLen && len <= NAME_MAX
                       && std::strcmp(name + len - tailLen, tmpTail) == 0
                       && leftoverCount < MaxLeftovers) {
                std::memcpy(leftovers[leftoverCount++], name, len + 1);
            }
        }
    }
    int removed = 0;
    for (int i = 0; i < linkCount; ++i)
        removed += removeDeadLink(dirFd, links[i]) ? 1 : 0;
    for (int i = 0; i < leftoverCount; ++i)
        ::unlinkat(dirFd, leftovers[i], 0);
    ::close(dirFd);
    // With no port left, the folder's own terminal instance goes too (terminals still open keep
    // it alive until they close).
    if (removed == linkCount)
        LumportPaths::DetachPrivatePts(dir);
    return removed;
}

// Closes every descriptor but the given ones: a guardian started later, from the running
// program, must hold none of its ports' locks or terminals.
void closeAllBut(int a, int b, int c)
{
    int keep[3] = {a, b, c};
    std::sort(keep, keep + 3);
    unsigned from = 0;
    for (const int k : keep) {
        if (k < 0 || unsigned(k) < from)
            continue;
        if (unsigned(k) > from)
            ::syscall(SYS_close_range, from, unsigned(k) - 1, 0);
        from = unsigned(k) + 1;
    }
    if (::syscall(SYS_close_range, from, ~0U, 0) == 0)
        return;
    // Kernels before close_range: as far as the limit says.
    struct rlimit lim {};
    const int top = ::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < (1u << 20) ? int(lim.rlim_cur) : (1 << 20);
    for (int fd = 0; fd < top; ++fd) {
        if (fd != a && fd != b && fd != c)
            ::close(fd);
    }
}

[[noreturn]] void guard(int readFd, int lifeFd, const std::string &dir, long programPid)
{
    ::prctl(PR_SET_NAME, "lumport-guard", 0, 0, 0);
    // Out of the terminal's reach: a Ctrl+C meant for the program must not take the guardian
    // first. The program's own end is what the guardian waits for.
    ::setsid();
    for (const int sig : {SIGINT, SIGQUIT, SIGHUP, SIGPIPE, SIGTERM})
        ::signal(sig, SIG_IGN);
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    closeAllBut(readFd, lifeFd, devNull);
    if (devNull >= 0) {
        for (int fd = 0; fd <= 2; ++fd) {
            if (fd != readFd && fd != lifeFd && fd != devNull)
                ::dup2(devNull, fd);
        }
    }
    char byte;
    for (;;) {
        const ssize_t n = ::read(readFd, &byte, 1);
        if (n == 0 || (n < 0 && errno != EINTR))
            break;
    }
    sweep(dir.c_str(), programPid);
    ::_exit(0);
}

// The running guardian. Its own end is seen by the program through lifeFd, whose other end
// only the guardian holds.
struct Guarded
{
    std::string dir;
    long programPid = 0;
    pid_t pid = -1;
    int writeFd = -1;
    int lifeFd = -1;
};

bool spawn(Guarded &g)
{
    int toGuard[2], life[2];
    if (::pipe2(toGuard, O_CLOEXEC) != 0)
        return false;
    if (::pipe2(life, O_CLOEXEC) != 0) {
        ::close(toGuard[0]);
        ::close(toGuard[1]);
        return false;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        // A restart forks from a program whose other threads may hold any lock, the allocator's
        // included: from here only system calls and memory on the stack, never the heap. glibc's
        // allocator would cope, a sanitizer's waits for a lock no thread will let go of.
        guard(toGuard[0], life[1], g.dir, g.programPid);
    }
    ::close(toGuard[0]);
    ::close(life[1]);
    if (pid < 0) {
        ::close(toGuard[1]);
        ::close(life[0]);
        return false;
    }
    g.pid = pid;
    g.writeFd = toGuard[1];
    g.lifeFd = life[0];
    return true;
}

// A guardian that is killed is replaced at once, so that the program's later end is still
// answered. The write end stays open, unused, until the process ends; it is close-on-exec, so no
// program started from here keeps a guardian waiting.
void keepGuarded(Guarded g)
{
    for (;;) {
        struct pollfd pfd { g.lifeFd, POLLIN, 0 };
        if (::poll(&pfd, 1, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        ::waitpid(g.pid, nullptr, 0);
        ::close(g.lifeFd);
        ::close(g.writeFd);
        while (!spawn(g))
            ::sleep(1);
    }
}

} // namespace

int SweepStalePorts(const QString &Dir, long DeadPid)
{
    return sweep(QFile::encodeName(Dir).constData(), DeadPid);
}

bool Start(const QString &Dir)
{
    Guarded g;
    g.dir = QFile::encodeName(Dir).toStdString();
    g.programPid = long(::getpid());
    if (!spawn(g))
        return false;
    std::thread(keepGuarded, g).detach();
    return true;
}

} // namespace PortGuardian
