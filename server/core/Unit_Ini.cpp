#include "Unit_Ini.h"

#include <QMutex>

int ComPktTimeOut = 1;
int ComPktBufferSize = 10240;

namespace {
// Guards only the control's create calls. A QMutex needs no set-up, so InitLock and DoneLock have
// nothing left to do, but callers keep their order.
QMutex GlobalLock;
} // namespace

void InitLock() {}
void DoneLock() {}
void EnterLock() { GlobalLock.lock(); }
void LeaveLock() { GlobalLock.unlock(); }
