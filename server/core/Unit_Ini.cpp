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

// Placeholder profile layer until the real one lands: reads give defaults, writes fail.
#include "LumportPaths.h"
QString IniFilePath() { return LumportPaths::ProgramDir() + QStringLiteral("/program.ini"); }
QString IniReadString(const QString &, const QString &, const QString &Default) { return Default; }
int IniReadInteger(const QString &, const QString &, int Default) { return Default; }
bool IniReadBool(const QString &, const QString &, bool Default) { return Default; }
bool IniWriteString(const QString &, const QString &, const QString &) { return false; }
bool IniWriteInteger(const QString &, const QString &, int) { return false; }
bool IniWriteBool(const QString &, const QString &, bool) { return false; }
