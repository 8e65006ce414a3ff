// regsvr32 [/u] [/s] library
//
// Loads the library and calls its DllRegisterServer (with /u: DllUnregisterServer), which returns
// 0 on success. /s keeps the program silent. Exit codes follow the familiar tool: 0 done,
// 1 bad command line, 3 the library does not load, 4 the entry point is missing, 5 the entry
// point reported a failure.

#include <dlfcn.h>
#include <signal.h>
#include <strings.h>

#include <cstdio>
#include <string>

namespace {

enum ExitCode { Done = 0, BadCommandLine = 1, LoadFailed = 3, EntryPointMissing = 4, EntryPointFailed = 5 };

using RegistrationEntry = int (*)();

bool isSwitch(const char *arg, const char *name)
{
    return (arg[0] == '/' || arg[0] == '-') && strcasecmp(arg + 1, name) == 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // A registration that meets a file-size limit (ulimit -f) must fail as any other failed write,
    // so that the library can remove what it began, rather than end the process.
    ::signal(SIGXFSZ, SIG_IGN);
    bool unregister = false;
    bool silent = false;
    const char *library = nullptr;
    bool extraName = false;
    for (int i = 1; i < argc; ++i) {
        if (isSwitch(argv[i], "u"))
            unregister = true;
        else if (isSwitch(argv[i], "s"))
            silent = true;
        else if (!library)
            library = argv[i];
        else
            extraName = true;
    }
    if (!library || extraName || !*library) {
        if (!silent)
            std::fprintf(stderr, "usage: regsvr32 [/u] [/s] library\n");
        return BadCommandLine;
    }

    // A bare name means a file in the current folder, never one from the system's library path.
    std::string path(library);
    if (path.find('/') == std::string::npos)
        path = "./" + path;

    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        if (!silent)
            std::fprintf(stderr, "regsvr32: cannot load %s: %s\n", library, dlerror());
        return LoadFailed;
    }

    const char *entryName = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    // POSIX guarantees that a data pointer from dlsym converts to a function pointer.
    auto entry = reinterpret_cast<RegistrationEntry>(dlsym(handle, entryName));
    if (!entry) {
        if (!silent)
            std::fprintf(stderr, "regsvr32: %s has no entry point %s\n", library, entryName);
        dlclose(handle);
        return EntryPointMissing;
    }

    const int result = entry();
    dlclose(handle);
    if (result != 0) {
        if (!silent)
            std::fprintf(stderr, "regsvr32: %s in %s failed with code 0x%08x\n", entryName, library,
                         static_cast<unsigned>(result));
        return EntryPointFailed;
    }
    if (!silent)
        std::printf("%s in %s succeeded.\n", entryName, library);
    return Done;
}
