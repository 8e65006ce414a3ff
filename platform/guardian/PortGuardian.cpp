#include "PortGuardian.h"

#include "LumportPaths.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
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

bool isPortName(const std::string &name)
{
    if (name.size() < 4 || name.size() > 6 || name.compare(0, 3, "COM") != 0 || name[3] == '0')
        return false;
    for (size_t i = 3; i < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9')
            return false;
    return true;
}

// Plain system calls only: this also runs in the forked guardian.
int sweep(const std::string &dir, long deadPid)
{
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0)
        return 0;
    struct stat dst {};
    if (::fstat(dirFd, &dst) != 0 || dst.st_uid != geteuid() || (dst.st_mode & (S_IWGRP | S_IWOTH))) {
        ::close(dirFd);
        return 0;
    }
    std::vector<std::string> links;
    std::vector<std::string> leftovers;
    const std::string tmpTail = deadPid > 0 ? ".tmp." + std::to_string(deadPid) : std::string();
    if (const int listFd = ::dup(dirFd); listFd >= 0) {
        if (DIR *listing = ::fdopendir(listFd)) {
            while (const dirent *e = ::readdir(listing)) {
                const std::string name = e->d_name;
                if (isPortName(name))
                    links.push_back(name);
                else if (!tmpTail.empty() && name.size() > tmpTail.size() && name[0] == '.'
                         && name.compare(name.size() - tmpTail.size(), tmpTail.size(), tmpTail) == 0)
                    leftovers.push_back(name);
            }
            ::closedir(listing);
        } else {
            ::close(listFd);
        }
    }
    int removed = 0;
    for (const std::string &name : links) {
        struct stat lst {};
        if (::fstatat(dirFd, name.c_str(), &lst, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(lst.st_mode))
            continue;
        const std::string lockName = "." + name + ".lock";
        const int fd = ::openat(dirFd, lockName.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            // A live port makes its lock file before its link and removes it after: a link
            // without one has no owner.
            if (errno == ENOENT && ::unlinkat(dirFd, name.c_str(), 0) == 0)
                ++removed;
            continue;
        }
        struct stat held {}, named {};
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0
            && ::fstatat(dirFd, lockName.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0
            && held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            // Held by us now, so no process can be taking the port over meanwhile.
            if (::unlinkat(dirFd, name.c_str(), 0) == 0)
                ++removed;
            ::unlinkat(dirFd, lockName.c_str(), 0);
        }
        ::close(fd);
    }
    for (const std::string &name : leftovers)
        ::unlinkat(dirFd, name.c_str(), 0);
    ::close(dirFd);
    // With no port left, the folder's own terminal instance goes too (terminals still open keep
    // it alive until they close).
    if (removed == int(links.size()))
        LumportPaths::DetachPrivatePts(dir.c_str());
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
    sweep(dir, programPid);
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
        // A restart forks from a program whose other threads may hold any lock: from here only
        // system calls and the C library's allocator, which glibc keeps usable in a forked child.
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
    return sweep(QFile::encodeName(Dir).toStdString(), DeadPid);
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
