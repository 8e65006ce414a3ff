#pragma once

#include <iosfwd>
#include <string>
#include <vector>

// The steps of LumportDriver7: start the driver installer and register or unregister the control
// through regsvr32. Programs are started hidden (no terminal, output discarded) and waited for.

// Starts Program with Parameters as its argument list and waits until it ends or until the
// installer is told to end (SIGINT, SIGTERM). True when the program was started and ended with
// exit code 0; false when it could not be started, failed, or was not waited for to the end.
bool RunHiddenAndWait(const std::string &Program, const std::vector<std::string> &Parameters);

// Checks that Path is a library exporting DllRegisterServer, then runs regsvr32 on it with
// Arguments (blank-separated switches, e.g. "/s"). The library stays loaded while regsvr32 runs.
bool RegisterControlDll(const std::string &Path, const std::string &Arguments);
// The same with DllUnregisterServer.
bool UnregisterControlDll(const std::string &Path, const std::string &Arguments);

// The executable's folder with its trailing separator, followed by FileName.
std::string PathBesideExecutable(const std::string &FileName);

// regsvr32's arguments: the control file as one entry, then each switch of Arguments.
std::vector<std::string> Regsvr32Parameters(const std::string &Path, const std::string &Arguments);

// The regsvr32 to start: the first one on PATH, else the one beside this executable.
std::string FindRegsvr32();

// Makes SIGINT and SIGTERM end the current and every later wait instead of the process; SIGPIPE
// and SIGXFSZ (a file-size limit) are ignored, so that they fail a step instead.
void InstallTerminationHandlers();

// The whole run for the given arguments (program name excluded); writes the progress lines to Out.
// Returns the exit code, which is always 0.
int RunInstaller(const std::vector<std::string> &Arguments, std::ostream &Out);
