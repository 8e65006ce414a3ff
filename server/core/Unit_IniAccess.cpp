// Key-by-key access to program.ini, and the record of the last write it refused.
#include "Unit_IniAccess.h"
#include "Unit_IniPrivate.h"

#include "LumportPaths.h"

#include <QMutexLocker>

#include <atomic>

namespace IniShared {

QMutex g_iniMutex;
std::shared_ptr<TIniFile> g_defaultIni;
QString g_lastError;
bool g_lastErrorNew = false;
bool g_readOnlyReported = false;

// The program folder can move (tests), so the file object follows the current path.
std::shared_ptr<TIniFile> currentIni()
{
    // The path is taken before g_iniMutex is locked. Callers hold their own shared_ptr, so when
    // the path changes and a new object replaces the old one, a call still using the old object
    // keeps it alive until it ends.
    const QString path = IniFilePath();
    QMutexLocker lock(&g_iniMutex);
    if (!g_defaultIni || g_defaultIni->FileName() != path)
        g_defaultIni = std::make_shared<TIniFile>(path);
    return g_defaultIni;
}

std::atomic<quint64> g_writesDone{0};

void noteResult(bool ok, TIniFile &ini)
{
    if (ok) {
        // Counted atomically, without g_iniMutex, so a successful write never waits on the error
        // record.
        ++g_writesDone;
        return;
    }
    // Read before g_iniMutex is taken, so the file's own mutex and g_iniMutex are never held at
    // once here.
    const bool readOnly = ini.LastErrorIsReadOnly();
    QMutexLocker lock(&g_iniMutex);
    g_lastError = ini.LastError();
    // A read-only file is said once; every later change would only repeat it.
    g_lastErrorNew = !(readOnly && g_readOnlyReported);
    if (readOnly)
        g_readOnlyReported = true;
}

} // namespace IniShared

using namespace IniShared;

QString IniFilePath() { return LumportPaths::ProgramDir() + QStringLiteral("/program.ini"); }

QString IniReadString(const QString &Section, const QString &Key, const QString &Default)
{
    return currentIni()->ReadString(Section, Key, Default);
}

int IniReadInteger(const QString &Section, const QString &Key, int Default)
{
    return currentIni()->ReadInteger(Section, Key, Default);
}

bool IniReadBool(const QString &Section, const QString &Key, bool Default)
{
    return currentIni()->ReadBool(Section, Key, Default);
}

bool IniWriteString(const QString &Section, const QString &Key, const QString &Value)
{
    auto ini = currentIni();
    const bool ok = ini->WriteString(Section, Key, Value);
    noteResult(ok, *ini);
    return ok;
}

bool IniWriteInteger(const QString &Section, const QString &Key, int Value)
{
    // Integers and booleans go through IniWriteString, so their refusals are recorded in the same
    // way.
    return IniWriteString(Section, Key, QString::number(Value));
}

bool IniWriteBool(const QString &Section, const QString &Key, bool Value)
{
    return IniWriteString(Section, Key, Value ? QStringLiteral("1") : QStringLiteral("0"));
}

QString IniLastError()
{
    QMutexLocker lock(&g_iniMutex);
    return g_lastError;
}

quint64 IniWritesDone() { return g_writesDone.load(); }

bool IniLastErrorIsNew()
{
    QMutexLocker lock(&g_iniMutex);
    return g_lastErrorNew;
}
