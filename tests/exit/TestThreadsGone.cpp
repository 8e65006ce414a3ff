// Linked into every QtTest program: before the process ends, it waits until the threads that were
// stopped just before the end are gone. A QThread's last cleanup (which frees its per-thread data)
// runs after whoever stopped it has stopped waiting for it: QtTest's own watchdog at the end of
// the run, a window's worker thread in the last test's clean-up. On a busy machine the process
// can reach its exit first, and LeakSanitizer's check at exit then reports that thread's data as
// lost, failing a test that passed.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <set>
#include <utility>

namespace {

// The watchdog names its thread so; the kernel keeps the first 15 bytes.
constexpr char kWatchdogName[] = "QtTest Watchdog";

bool watchdogRunning()
{
    DIR *tasks = opendir("/proc/self/task");
    if (!tasks)
        return false;
    bool found = false;
    while (const dirent *entry = readdir(tasks)) {
        if (entry->d_name[0] == '.')
            continue;
        char path[320];
        std::snprintf(path, sizeof path, "/proc/self/task/%s/comm", entry->d_name);
        const int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        char name[32] = {};
        const ssize_t n = read(fd, name, sizeof name - 1);
        close(fd);
        if (n > 0 && name[n - 1] == '\n')
            name[n - 1] = '\0';
        if (std::strcmp(name, kWatchdogName) == 0) {
            found = true;
            break;
        }
    }
    closedir(tasks);
    return found;
}

// The other threads of the process, and whether any of them is running (or waiting to run).
std::set<long> otherThreads(bool &anyRunning)
{
    anyRunning = false;
    std::set<long> ids;
    const long self = long(syscall(SYS_gettid));
    DIR *tasks = opendir("/proc/self/task");
    if (!tasks)
        return ids;
    while (const dirent *entry = readdir(tasks)) {
        if (entry->d_name[0] == '.')
            continue;
        const long id = std::strtol(entry->d_name, nullptr, 10);
        if (id == self)
            continue;
        ids.insert(id);
        char path[320];
        std::snprintf(path, sizeof path, "/proc/self/task/%s/stat", entry->d_name);
        const int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        char stat[512] = {};
        const ssize_t n = read(fd, stat, sizeof stat - 1);
        close(fd);
        // The state follows the name, which is in parentheses and may hold blanks.
        const char *end = n > 0 ? std::strrchr(stat, ')') : nullptr;
        if (end && end[1] == ' ' && (end[2] == 'R' || end[2] == 'D'))
            anyRunning = true;
    }
    closedir(tasks);
    return ids;
}

void waitForStoppedThreads()
{
    // Each wait has a bound: a hung thread must not hold the process (LeakSanitizer then names
    // what it finds).
    const timespec step{0, 1000000};
    // The watchdog has been told to stop and is only finishing its cleanup.
    for (int i = 0; i < 10000 && watchdogRunning(); ++i)
        nanosleep(&step, nullptr);
    // A stopped thread still running its cleanup is running, not waiting; threads that wait (an
    // idle pool, a watcher in poll()) are left alone. Done once none runs and the set of threads
    // has stayed the same for 10 ms.
    bool running = false;
    std::set<long> last = otherThreads(running);
    int quiet = 0;
    for (int i = 0; i < 2000 && quiet < 10; ++i) {
        nanosleep(&step, nullptr);
        std::set<long> now = otherThreads(running);
        quiet = (running || now != last) ? 0 : quiet + 1;
        last = std::move(now);
    }
}

// Registered while the program's own statics are made, after Qt Core's and the sanitizer's, so it
// runs before their exit work: the leak check and Qt Core's cleanup.
const bool registered = std::atexit(waitForStoppedThreads) == 0;

} // namespace
