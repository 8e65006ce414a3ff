#pragma once

#include <QString>
#include <QtGlobal>

// Key-by-key access to program.ini in the program folder, usable at any time and on any thread.
QString IniFilePath();
QString IniReadString(const QString &Section, const QString &Key, const QString &Default);
int IniReadInteger(const QString &Section, const QString &Key, int Default);
bool IniReadBool(const QString &Section, const QString &Key, bool Default);
bool IniWriteString(const QString &Section, const QString &Key, const QString &Value);
bool IniWriteInteger(const QString &Section, const QString &Key, int Value);
bool IniWriteBool(const QString &Section, const QString &Key, bool Value);
// The message of the last refused write of these functions or of the writers below.
QString IniLastError();
// False when that refusal was of a read-only file already reported in this run: said once.
bool IniLastErrorIsNew();
// How many writes of program.ini have worked in this run: a failure said once need not be said
// again until one has.
quint64 IniWritesDone();
