#include "Unit_Installer.h"

#include "LumportFiles.h"
#include "LumportPaths.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <exception>
#include <memory>
#include <ostream>
#include <sstream>
#include <typeinfo>

extern char **environ;

namespace {

volatile sig_atomic_t g_terminateRequested = 0;

void onTerminateSignal(int)
{
    g_terminateRequested = 1;
}

// Only there so that a child's end interrupts the wait at once.
void onChildSignal(int) {}

bool isRegularFile(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isExecutableFile(const std::string &path)
{
    return isRegularFile(path) && ::access(path.c_str(), X_OK) == 0;
}

// Restores the signal mask however the wait is left.
class SignalMaskGuard
{
public:
    explicit SignalMaskGuard(const sigset_t &block) { ::sigprocmask(SIG_BLOCK, &block, &m_old); }
    ~SignalMaskGuard() { ::sigprocmask(SIG_SETMASK, &m_old, nullptr); }
    const sigset_t &old() const { return m_old; }

private:
    sigset_t m_old;
};

std::string errorClassName(const std::exception &e)
{
    const char *raw = typeid(e).name();
    int status = 0;
    std::unique_ptr<char, void (*)(void *)> demangled(abi::__cxa_demangle(raw, nullptr, nullptr, &status),
                                                      std::free);
    return status == 0 && demangled ? std::string(demangled.get()) : std::string(raw);
}

bool runControlExport(const std::string &path, const std::string &arguments, const char *exportName)
{
    try {
        if (!isRegularFile(path))
            return false;
        const std::vector<std::string> parameters = Regsvr32Parameters(path, arguments);
        // A name without a slash would make dlopen search the system's library path.
        const std::string loadPath = path.find('/') == std::string::npos ? "./" + path : path;
        void *library = ::dlopen(loadPath.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return false;
        struct Release {
            void *handle;
            ~Release() { ::dlclose(handle); }
        } release{library};
        if (!::dlsym(library, exportName))
            return false;
        return RunHiddenAndWait(FindRegsvr32(), parameters);
    } catch (...) {
        return false;
    }
}

void writeLine(std::ostream &out, const char *text)
{
    // Flushed at once: the driver step can take long, and the user should see what runs.
    out << text << '\n' << std::flush;
}

} // namespace

bool RunHiddenAndWait(const std::string &Program, const std::vector<std::string> &Parameters)
{
    std::vector<char *> argv;
    argv.reserve(Parameters.size() + 2);
    argv.push_back(const_cast<char *>(Program.c_str()));
    for (const std::string &p : Parameters)
        argv.push_back(const_cast<char *>(p.c_str()));
    argv.push_back(nullptr);

    // Blocked from before the start until the wait sleeps, so that neither the child's end nor a
    // termination request can slip in between the checks and the sleep.
    sigset_t waitSignals;
    sigemptyset(&waitSignals);
    sigaddset(&waitSignals, SIGCHLD);
    sigaddset(&waitSignals, SIGINT);
    sigaddset(&waitSignals, SIGTERM);
    SignalMaskGuard mask(waitSignals);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    // Our own handlers end with the exec; only the SIGPIPE we ignore would be inherited.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    const int started = ::posix_spawn(&pid, Program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (started != 0)
        return false;

    for (;;) {
        int status = 0;
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        // A step succeeds only when its program says so; its exit code is how it says so.
        if (ended == pid)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (ended < 0 && errno != EINTR)
            return false;
        // Told to end: stop waiting and let the program run on, as a user who interrupts the
        // installer expects it to get on with its remaining lines rather than hang. The step
        // then counts as failed, since its outcome is unknown.
        if (g_terminateRequested)
            break;
        // The time-out is only a safety net; SIGCHLD or a termination signal ends the sleep.
        const struct timespec safety{1, 0};
        ::ppoll(nullptr, 0, &safety, &mask.old());
    }
    // Not waited for to the end: nothing says the step was done.
    return false;
}

bool RegisterControlDll(const std::string &Path, const std::string &Arguments)
{
    return runControlExport(Path, Arguments, "DllRegisterServer");
}

bool UnregisterControlDll(const std::string &Path, const std::string &Arguments)
{
    return runControlExport(Path, Arguments, "DllUnregisterServer");
}

std::string PathBesideExecutable(const std::string &FileName)
{
    const std::string dir = LumportPaths::ExecutableDir().toLocal8Bit().toStdString();
    if (!dir.empty() && dir.back() == '/')
        return dir + FileName;
    return dir + '/' + FileName;
}

std::vector<std::string> Regsvr32Parameters(const std::string &Path, const std::string &Arguments)
{
    std::vector<std::string> parameters{Path};
    std::istringstream switches(Arguments);
    std::string word;
    while (switches >> word)
        parameters.push_back(word);
    return parameters;
}

std::string FindRegsvr32()
{
    const char *pathVariable = ::getenv("PATH");
    if (pathVariable) {
        std::istringstream dirs{std::string(pathVariable)};
        std::string dir;
        // Empty and relative entries are skipped: the installer runs as root, and the current
        // folder is no place to pick a program from.
        while (std::getline(dirs, dir, ':')) {
            if (dir.empty() || dir.front() != '/')
                continue;
            const std::string candidate = dir + "/regsvr32";
            if (isExecutableFile(candidate))
                return candidate;
        }
    }
    return PathBesideExecutable("regsvr32");
}

void InstallTerminationHandlers()
{
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sigemptyset(&sa.sa_mask);
    // No SA_RESTART: a termination request has to interrupt the wait.
    sa.sa_handler = onTerminateSignal;
    for (const int signal : {SIGINT, SIGTERM}) {
        // A signal the caller chose to ignore (a background job's Ctrl+C) stays ignored.
        struct sigaction current;
        if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
            continue;
        ::sigaction(signal, &sa, nullptr);
    }
    sa.sa_handler = onChildSignal;
    sa.sa_flags = SA_NOCLDSTOP;
    ::sigaction(SIGCHLD, &sa, nullptr);
    // A closed output must not end the run before the steps are done.
    sa.sa_handler = SIG_IGN;
    sa.sa_flags = 0;
    ::sigaction(SIGPIPE, &sa, nullptr);
    // Nor a file-size limit: a write beyond it fails and the step says so.
    LumportFiles::IgnoreFileSizeSignal();
}

int RunInstaller(const std::vector<std::string> &Arguments, std::ostream &Out)
{
    try {
        writeLine(Out, "");
        if (Arguments.empty()) {
            writeLine(Out, "Driver installation: (may be long time)");
            writeLine(Out, RunHiddenAndWait(PathBesideExecutable("vspdxp_install"), {})
                               ? "Driver installation succeed"
                               : "Driver installation failure");
            writeLine(Out, "Control installation:");
            writeLine(Out, RegisterControlDll(PathBesideExecutable("vsport.so"), "/s")
                               ? "Control installation succeed"
                               : "Control installation failure");
        } else if (Arguments.size() == 1 && Arguments.front() == "u") {
            writeLine(Out, "Driver uninstallation:");
            writeLine(Out, RunHiddenAndWait(PathBesideExecutable("vspdxp_install"), {"/u"})
                               ? "Driver uninstallation succeed"
                               : "Driver uninstallation failure");
            writeLine(Out, "Control uninstallation:");
            writeLine(Out, UnregisterControlDll(PathBesideExecutable("vsport.so"), "/u /s")
                               ? "Control uninstallation succeed"
                               : "Control uninstallation failure");
        }
        writeLine(Out, "");
    } catch (const std::exception &e) {
        Out << errorClassName(e) << ": " << e.what() << '\n' << std::flush;
    } catch (...) {
        Out << "unknown exception: no message\n" << std::flush;
    }
    return 0;
}
