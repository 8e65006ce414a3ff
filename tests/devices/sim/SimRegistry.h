#pragma once

#include <QStringList>

// One simulated device kind: its name on the command line of lumport_devsim and its main routine,
// which gets the arguments after the name and runs the event loop until it is told to stop.
using SimMain = int (*)(const QStringList &args);

bool RegisterSimMode(const char *name, SimMain run);

// Registers a mode from its own file, so a new device kind touches no shared file.
#define LUMPORT_SIM_MODE(name, fn) static const bool s_simModeRegistered_##fn = RegisterSimMode(name, fn)
