// vspdxp_install [/u]
//
// Installs the port driver: checks that this machine can create pseudo-terminals, which carry the
// virtual ports, and creates the port directory that holds their links. With /u it removes the
// port directory again, but only while no port in it is live. A port COMn is live while some
// process holds an flock on the lock file ".COMn.lock" beside its link; links and lock files that
// nobody holds are left-overs of processes that died and are removed with the directory.
//
// Exit codes: 0 done, 1 failed (the reason goes to stderr), 2 bad command line.

#include "LumportPaths.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

enum ExitCode { Done = 0, Failed = 1, BadCommandLine = 2 };

const char *const kProgram = "vspdxp_install";

int fail(const std::string &what, int error = 0)
{
    if (error)
        std::fprintf(stderr, "%s: %s: %s\n", kProgram, what.c_str(), std::strerror(error));
    else
        std::fprintf(stderr, "%s: %s\n", kProgram, what.c_str());
    return Failed;
}

bool endsWith(const std::string &s, const std::string &tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

int checkPseudoTerminals()
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0)
        return fail("pseudo-terminals cannot be created (/dev/ptmx)", errno);
    int error = 0;
    if (grantpt(master) != 0 || unlockpt(master) != 0 || !ptsname(master))
        error = errno ? errno : EIO;
    close(master);
    if (error)
        return fail("pseudo-terminals cannot be set up (/dev/ptmx)", error);
    return Done;
}

// Creates every missing folder of path; the last one with finalMode.
bool makePath(const std::string &path, mode_t finalMode, int &error)
{
    for (std::string::size_type pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/')
            continue;
        const std::string part = path.substr(0, pos);
        const bool last = pos == path.size();
        if (mkdir(part.c_str(), last ? finalMode : 0755) != 0 && errno != EEXIST) {
            error = errno;
            return false;
        }
    }
    return true;
}

int install()
{
    if (const int rc = checkPseudoTerminals())
        return rc;

    const std::string dir = LumportPaths::PortDir().toLocal8Bit().toStdString();
    // Machine-wide ports are opened by every user's programs; a user's own ports only by that user.
    const mode_t mode = LumportPaths::IsRoot() ? 0755 : 0700;
    int error = 0;
    if (!makePath(dir, mode, error))
        return fail("cannot create the port directory " + dir, error);

    // The folder may have been there before us (in /tmp, say): ports are only made in a real
    // directory of our own, never through a link somebody else planted.
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0)
        return fail("cannot create the port directory " + dir, errno);
    if (!S_ISDIR(st.st_mode))
        return fail("the port directory " + dir + " exists but is not a directory");
    if (st.st_uid != geteuid())
        return fail("the port directory " + dir + " belongs to another user");
    // Whoever may write in it could swap a port's link for one to a terminal of their own.
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return fail("the port directory " + dir + " is writable by other users");
    return Done;
}

struct HeldLock {
    std::string name;
    int fd;
};

int uninstall()
{
    const std::string dir = LumportPaths::PortDir().toLocal8Bit().toStdString();
    const int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0) {
        if (errno == ENOENT)
            return Done;
        return fail("cannot open the port directory " + dir, errno);
    }

    std::vector<std::string> links;
    std::vector<std::string> lockNames;
    {
        const int listFd = dup(dirFd);
        DIR *listing = listFd >= 0 ? fdopendir(listFd) : nullptr;
        if (!listing) {
            const int error = errno;
            if (listFd >= 0)
                close(listFd);
            close(dirFd);
            return fail("cannot read the port directory " + dir, error);
        }
        while (const dirent *entry = readdir(listing)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            struct stat st;
            if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            if (S_ISLNK(st.st_mode))
                links.push_back(name);
            else if (S_ISREG(st.st_mode) && name.size() > 6 && name[0] == '.' && endsWith(name, ".lock"))
                lockNames.push_back(name);
        }
        closedir(listing);
    }

    // Every lock we can take is a port nobody owns any more; holding them until the end keeps a
    // starting program from taking over a port while its files are removed.
    std::vector<HeldLock> held;
    std::vector<std::string> live;
    for (const std::string &name : lockNames) {
        const int fd = openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            held.push_back({name, fd});
        } else {
            live.push_back(name.substr(1, name.size() - 6));
            close(fd);
        }
    }

    int rc = Done;
    if (!live.empty()) {
        std::string names;
        for (const std::string &port : live)
            names += (names.empty() ? "" : ", ") + port;
        rc = fail("ports in use (" + names + "); the port directory " + dir + " stays");
    } else {
        for (const std::string &name : links)
            unlinkat(dirFd, name.c_str(), 0);
        for (const HeldLock &lock : held)
            unlinkat(dirFd, lock.name.c_str(), 0);
        LumportPaths::DetachPrivatePts(dir.c_str());
        if (rmdir(dir.c_str()) != 0 && errno != ENOENT) {
            if (errno == ENOTEMPTY || errno == EEXIST)
                rc = fail("the port directory " + dir + " holds other files; it stays");
            else
                rc = fail("cannot remove the port directory " + dir, errno);
        }
    }
    for (const HeldLock &lock : held)
        close(lock.fd);
    close(dirFd);
    return rc;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 1)
        return install();
    if (argc == 2 && std::strcmp(argv[1], "/u") == 0)
        return uninstall();
    std::fprintf(stderr, "usage: %s [/u]\n", kProgram);
    return BadCommandLine;
}
