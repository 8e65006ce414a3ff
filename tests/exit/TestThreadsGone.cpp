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

// Hands fn the id of each thread of the process and what its file /proc/self/task/<id>/<file>
// holds (n < 0: it could not be read, the thread may have ended since the listing); fn returns
// false to end the scan.
template<typename Fn>
void scanThreads(const char *file, Fn fn)
{
    DIR *tasks = opendir("/proc/self/task");
    if (!tasks)
        return;
    while (const dirent *entry = readdir(tasks)) {
        if (entry->d_name[0] == '.')
            continue;
        char path[320];
        std::snprintf(path, sizeof path, "/proc/self/task/%s/%s", entry->d_name, file);
        char text[512] = {};
        ssize_t n = -1;
        const int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            n = read(fd, text, sizeof text - 1);
            close(fd);
        }
        if (!fn(std::strtol(entry->d_name, nullptr, 10), text, n))
            break;
    }
    closedir(tasks);
}

bool watchdogRunning()
{
    bool found = false;
    scanThreads("comm", [&found](long, char *name, ssize_t n) {
        if (n > 0 && name[n - 1] == '\n')
            name[n - 1] = '\0';
        found = std::strcmp(name, kWatchdogName) == 0;
        return !found;
    });
    return found;
}

// The other threads of the process, and whether any of them is running (or waiting to run).
std::set<long> otherThreads(bool &anyRunning)
{
    anyRunning = false;
    std::set<long> ids;
    const long self = long(syscall(SYS_gettid));
    scanThreads("stat", [&](long id, const char *stat, ssize_t n) {
        if (id == self)
            return true;
        ids.insert(id);
        // The state follows the name, which is in parentheses and may hold blanks.
        const char *end = n > 0 ? std::strrchr(stat, ')') : nullptr;
        if (end && end[1] == ' ' && (end[2] == 'R' || end[2] == 'D'))
            anyRunning = true;
        return true;
    });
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
