#pragma once

#include <QString>

// Where the program keeps its files and machine-wide state. One environment variable,
// LUMPORT_SANDBOX, moves every machine-wide place into one folder so that tests run side by side
// without touching the machine.
namespace LumportPaths {

// The sandbox folder, or empty when none is set.
QString SandboxDir();

// The running executable's full path and folder (from /proc/self/exe; no QCoreApplication needed).
QString ExecutablePath();
QString ExecutableDir();

// program.ini, lang.txt, About.jpg and the user's guide: the executable's folder, or the sandbox.
QString ProgramDir();

// The folder that holds the COM links: /dev/lumport as root, else $XDG_RUNTIME_DIR/lumport
// (or /tmp/lumport-<uid>); D/ports in a sandbox.
QString PortDir();

// The folder inside the port directory where, as root, the ports' terminals come from a devpts
// instance of the program's own (mounted with newinstance): a terminal number freed by a killed
// program is then never another program's terminal, so a link it left leads nowhere.
QString PrivatePtsDir();
// Unmounts that instance (lazily: terminals still open keep it alive) and removes its folder.
// Plain system calls only, for the guardian; portDir is the port directory.
void DetachPrivatePts(const char *portDir);

// The XDG autostart folder: /etc/xdg/autostart as root, else $XDG_CONFIG_HOME/autostart.
QString AutostartDir();

// Where the control's registration file vsport.reg lives: /etc/lumport as root, else
// $XDG_CONFIG_HOME/lumport.
QString RegistrationDir();
QString RegistrationFile();

// /sys/class/tty, or D/sys/class/tty in a sandbox.
QString SysClassTtyDir();

// The name of the single-instance local socket: "Corvel-Lumport-" and the effective user id, or
// "Corvel-Lumport:" and the sandbox folder.
QString SingleInstanceName();

// The lock that lets one instance run per user: a file in the user's private runtime folder
// ($XDG_RUNTIME_DIR/lumport-run, or /tmp/lumport-run-<uid> without it; /run/lumport as root;
// D/run in a sandbox), which nobody else can reach.
QString InstanceLockDir();
QString InstanceLockFile();
// The lock that keeps a second instance, of any user, off one program.ini: beside it.
QString ProgramLockFile();

// A folder the program keeps state in that another user could plant or swap things in (the port
// folder, the registration folder): creates it with Mode when missing, then accepts it only when
// it is a real folder (no link) of the effective user and not writable by group or others. On
// refusal, Why says what is wrong.
bool EnsurePrivateDir(const QString &Dir, unsigned Mode, QString *Why = nullptr);
// The same test on a folder or file that must already be there.
bool IsPrivatePath(const QString &Path, QString *Why = nullptr);
// A file descriptor's file passes the same test.
bool IsPrivateFd(int Fd, const QString &Path, QString *Why = nullptr);

bool IsRoot();

} // namespace LumportPaths
