#pragma once

#include <QtGlobal>

// A loopback port that nothing listens on right now: bound at port 0 and released again, so a
// program under test can take it. Good enough between a test and the program it starts.
quint16 FreeTcpPort();
quint16 FreeUdpPort();
