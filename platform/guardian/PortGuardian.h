#pragma once

#include <QString>

// A killed program cannot remove its port links, and the pty numbers they point at are handed to
// the next terminal that opens. The guardian is a child process that holds the read end of a pipe
// whose write end only the program has: the kernel closes it however the program ends, and the
// guardian then removes every link in the port folder that no live process owns.
namespace PortGuardian {

// Removes the links (and their lock files) in Dir whose liveness lock nobody holds, and the
// temporary links left by the process DeadPid (0: none); with no port left, also the folder's
// own terminal instance. Does nothing in a folder that is not the user's own. Returns how many
// links went.
int SweepStalePorts(const QString &Dir, long DeadPid = 0);

// Forks the guardian for Dir, and a thread that starts a new one the moment a guardian dies (so
// that a guardian killed first still leaves one to answer the program's end). Call before any
// other thread is started. False when it could not be started; the program then runs without it.
bool Start(const QString &Dir);

} // namespace PortGuardian
