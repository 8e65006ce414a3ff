// LumportDriver7: prepares the machine for Corvel-Lumport (no argument) or removes what it set up
// (the one argument "u"). The exit code is 0 in every case; the lines written tell what happened.

#include "Unit_Installer.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char *argv[])
{
    InstallTerminationHandlers();
    std::vector<std::string> arguments;
    try {
        arguments.assign(argv + 1, argv + argc);
    } catch (...) {
        return 0;
    }
    return RunInstaller(arguments, std::cout);
}
