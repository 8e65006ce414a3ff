#include "PortGuardian.h"

#include "LumportPaths.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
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
    return removed;
}

[[noreturn]] void guard(int readFd, const std::string &dir, long programPid)
{
    ::prctl(PR_SET_NAME, "lumport-guard", 0, 0, 0);
    // Out of the terminal's reach: a Ctrl+C meant for the program must not take the guardian
    // first. The program's own end is what the guardian waits for.
    ::setsid();
    for (const int sig : {SIGINT, SIGQUIT, SIGHUP, SIGPIPE, SIGTERM})
        ::signal(sig, SIG_IGN);
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    struct rlimit lim {};
    const int top = ::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < 65536 ? int(lim.rlim_cur) : 65536;
    for (int fd = 0; fd < top; ++fd) {
        if (fd == readFd || fd == devNull)
            continue;
        if (fd <= 2 && devNull >= 0)
            ::dup2(devNull, fd);
        else
            ::close(fd);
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

} // namespace

int SweepStalePorts(const QString &Dir, long DeadPid)
{
    return sweep(QFile::encodeName(Dir).toStdString(), DeadPid);
}

bool Start(const QString &Dir)
{
    const std::string dir = QFile::encodeName(Dir).toStdString();
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    const long programPid = long(::getpid());
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (pid == 0) {
        ::close(fds[1]);
        guard(fds[0], dir, programPid);
    }
    ::close(fds[0]);
    // The write end stays open, unused, until the process ends; it is close-on-exec, so no
    // program started from here keeps the guardian waiting.
    return true;
}

} // namespace PortGuardian
