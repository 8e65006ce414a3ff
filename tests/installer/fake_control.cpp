// A stand-in for the control library: its registration exports write and remove the registration
// file as the real control does, but only inside a test sandbox, so tests never touch the machine.
// LUMPORT_FAKE_CONTROL_RESULT makes both exports fail with the given code.

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int forcedResult()
{
    const char *forced = std::getenv("LUMPORT_FAKE_CONTROL_RESULT");
    return forced && *forced ? std::atoi(forced) : 0;
}

std::string registrationDir()
{
    const char *sandbox = std::getenv("LUMPORT_SANDBOX");
    return sandbox && *sandbox ? std::string(sandbox) + "/registration" : std::string();
}

} // namespace

extern "C" __attribute__((visibility("default"))) int DllRegisterServer(void)
{
    if (const int forced = forcedResult())
        return forced;
    const std::string dir = registrationDir();
    Dl_info self;
    if (dir.empty() || !dladdr(reinterpret_cast<void *>(&DllRegisterServer), &self) || !self.dli_fname)
        return 1;
    mkdir(dir.c_str(), 0755);
    FILE *file = std::fopen((dir + "/vsport.reg").c_str(), "w");
    if (!file)
        return 1;
    std::fprintf(file, "%s\n", self.dli_fname);
    return std::fclose(file) == 0 ? 0 : 1;
}

extern "C" __attribute__((visibility("default"))) int DllUnregisterServer(void)
{
    if (const int forced = forcedResult())
        return forced;
    const std::string dir = registrationDir();
    if (dir.empty())
        return 1;
    const std::string file = dir + "/vsport.reg";
    return unlink(file.c_str()) == 0 || access(file.c_str(), F_OK) != 0 ? 0 : 1;
}
