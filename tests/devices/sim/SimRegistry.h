#pragma once

#include <QStringList>

// One simulated device kind: its name on the command line of lumport_devsim and its main routine,
// which gets the arguments after the name and runs the event loop until it is told to stop.
using SimMain = int (*)(const QStringList &args);

bool RegisterSimMode(const char *name, SimMain run);

// Registers a mode from its own file, so a new device kind touches no shared file. A test starts
// a mode in a device namespace with DeviceSim (tests/common), which waits for the mode's "ready"
// line and then for the lines it prints as it works; a mode ends at EOF or "quit" on its input.
#define LUMPORT_SIM_MODE(name, fn) static const bool s_simModeRegistered_##fn = RegisterSimMode(name, fn)
