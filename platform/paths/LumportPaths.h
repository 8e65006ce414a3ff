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

// The XDG autostart folder: /etc/xdg/autostart as root, else $XDG_CONFIG_HOME/autostart.
QString AutostartDir();

// Where the control's registration file vsport.reg lives: /etc/lumport as root, else
// $XDG_CONFIG_HOME/lumport.
QString RegistrationDir();
QString RegistrationFile();

// /sys/class/tty, or D/sys/class/tty in a sandbox.
QString SysClassTtyDir();

// The name of the single-instance local socket.
QString SingleInstanceName();

bool IsRoot();

} // namespace LumportPaths
