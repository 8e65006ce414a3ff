#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <sys/stat.h>
#include <sys/types.h>

// Why a file in program.ini's place is not used.
struct TIniRefusal
{
    enum Reason {
        None,
        OpenFailed, // Value: errno
        ReadFailed, // Value: errno
        Fifo,
        Device,
        Folder,
        OtherType,  // a socket, say
        TooLarge,   // Value: its size in bytes
        OtherUser,  // Value: the owner's uid
        Binary,     // it holds NUL bytes
        NoSections  // text, but not one "[section]" line
    };
    Reason Kind = None;
    qint64 Value = 0;
};

// The largest program.ini that is read: the largest real one (255 ports, every value 2047
// characters, even in three-byte UTF-8) stays well below this.
constexpr qint64 MaxIniFileBytes = 16 * 1024 * 1024;

// What the file's status says: a regular file of at most MaxIniFileBytes that belongs to User or
// root, or, for root, to the owner of the folder holding it (who could change it anyway).
TIniRefusal IniFileRefusal(const struct stat &St, uid_t User, uid_t FolderOwner);
// What its bytes say: a settings file holds no NUL byte and, unless it holds only blank and
// comment lines, at least one section.
TIniRefusal IniContentRefusal(const QByteArray &Bytes);
// The reason as a clause for a message ("it is a folder, not a file"), in the current language.
QString IniRefusalText(const TIniRefusal &Refusal);
