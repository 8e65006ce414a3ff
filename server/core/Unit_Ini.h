#pragma once

// Process-wide settings and the one global lock. The settings file itself is read and written
// here as well (see the rest of this unit).

extern int ComPktTimeOut;    // packet time-out in ms, default 1
extern int ComPktBufferSize; // packet buffer size in bytes, default 10240

void InitLock();
void DoneLock();
void EnterLock();
void LeaveLock();
