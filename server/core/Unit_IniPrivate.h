// What the pieces of the settings unit share and its callers do not see.
#pragma once

#include "Unit_IniFile.h"

#include <QMutex>
#include <QString>

#include <memory>

namespace IniShared {

// Guards the record of the last refused write (g_lastError, g_lastErrorNew) and the file object.
extern QMutex g_iniMutex;
extern QString g_lastError;
extern bool g_lastErrorNew;

// The file object of program.ini at the program folder's current path.
std::shared_ptr<TIniFile> currentIni();
// Counts a write that worked, or records why one was refused.
void noteResult(bool ok, TIniFile &ini);

} // namespace IniShared
