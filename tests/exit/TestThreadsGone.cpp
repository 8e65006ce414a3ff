// Linked into every QtTest program: before the process ends, it waits until QtTest's own watchdog
// thread is gone. The test framework stops that thread at the end of the run, but the thread's
// last cleanup (which frees its per-thread data) runs after the framework has stopped waiting
// for it. On a busy machine the process can reach Qt Core's exit cleanup first; Qt then deletes
// the thread-data key, the cleanup never runs, and LeakSanitizer's check at exit reports the
// watchdog's thread data as lost, failing a test that passed.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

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

void waitForWatchdogEnd()
{
    // The thread has been told to stop and is only finishing its cleanup; a hung one must not
    // hold the process, so the wait has a bound (LeakSanitizer then names what it finds).
    const timespec step{0, 1000000};
    for (int i = 0; i < 10000 && watchdogRunning(); ++i)
        nanosleep(&step, nullptr);
}

// Registered while the program's own statics are made, after Qt Core's, so it runs before Qt
// Core's exit cleanup (and before the sanitizer's leak check, registered first of all).
const bool registered = std::atexit(waitForWatchdogEnd) == 0;

} // namespace
