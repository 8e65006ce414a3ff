#pragma once

#include "Unit_IniRefusal.h"

#include <QList>
#include <QString>
#include <QStringList>

// The profile file.
//
// A Windows-style INI file in UTF-8: section and key names compare without regard to case (the
// first matching section and key count), values are trimmed when read and a value written with
// blanks at either end or wrapped in double quotes is written quoted so that it reads back as it
// was. Booleans are written "1"/"0" and read as integers that are true when not 0; integers are
// written in decimal and read as decimal or, when longer than two characters and starting "0x" or
// "0X", as hexadecimal; a value that is no integer gives the default. Texts read at most 2047
// characters; an empty value reads as empty, the default applies only to a missing key. Lines,
// sections and keys the program does not know are kept byte for byte.
//
// Every write replaces the whole file atomically (a temporary file in the same folder, flushed,
// then renamed over it) with mode 0600, since the file holds the ports' communication codes in
// plain text. A symbolic link is written through: its target is replaced, beside it. A file
// without write permission for its owner is never replaced. Every read sees the file as it is on
// disk: the parsed content is cached and checked against the file's identity, size and times, and
// read again whenever they could hide a change. A file that is not a settings file of this user
// (see TIniRefusal) is neither read nor replaced: it reads as empty, and every write fails.
struct TIniEntry
{
    QString Section;
    QString Key;
    QString Value;
    bool Drop = false; // the whole section goes, with every line of it; Key and Value unused
};

class TIniFile
{
public:
    explicit TIniFile(const QString &FileName);
    ~TIniFile();
    TIniFile(const TIniFile &) = delete;
    TIniFile &operator=(const TIniFile &) = delete;

    QString FileName() const;

    bool SectionExists(const QString &Section);
    // The names of the file's sections, as written, in file order.
    QStringList SectionNames();
    bool ValueExists(const QString &Section, const QString &Key);
    QString ReadString(const QString &Section, const QString &Key, const QString &Default);
    int ReadInteger(const QString &Section, const QString &Key, int Default);
    bool ReadBool(const QString &Section, const QString &Key, bool Default);

    // Each returns false when the system refused the write; LastError() then names the file.
    bool WriteString(const QString &Section, const QString &Key, const QString &Value);
    bool WriteInteger(const QString &Section, const QString &Key, int Value);
    bool WriteBool(const QString &Section, const QString &Key, bool Value);
    // Several keys in one replacement of the file: all of them reach it, or none.
    bool WriteStrings(const QList<TIniEntry> &Entries);

    // Why the file, as it is now, is not used; Kind None when it is (or is missing).
    TIniRefusal Refusal();

    QString LastError() const;
    // The last refused write met a file the user made read-only.
    bool LastErrorIsReadOnly() const;

private:
    struct Private;
    Private *d;
};

// The longest text a read returns.
constexpr int IniMaxValueLength = 2047;

// The integer rule above, on a value already read; false when the text is no integer.
bool IniStrToInt(const QString &Text, int &Value);
