#pragma once

#include <QString>

// Process-wide settings and the one global lock. The settings file itself is read and written
// here as well (see the rest of this unit).

extern int ComPktTimeOut;    // packet time-out in ms, default 1
extern int ComPktBufferSize; // packet buffer size in bytes, default 10240

void InitLock();
void DoneLock();
void EnterLock();
void LeaveLock();

// Key-by-key access to program.ini in the program folder. Every read is made on the file and
// every write reaches it at once.
QString IniFilePath();
QString IniReadString(const QString &Section, const QString &Key, const QString &Default);
int IniReadInteger(const QString &Section, const QString &Key, int Default);
bool IniReadBool(const QString &Section, const QString &Key, bool Default);
bool IniWriteString(const QString &Section, const QString &Key, const QString &Value);
bool IniWriteInteger(const QString &Section, const QString &Key, int Value);
bool IniWriteBool(const QString &Section, const QString &Key, bool Value);
