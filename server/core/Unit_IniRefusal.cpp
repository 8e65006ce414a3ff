// The vetting of a file in program.ini's place before it is read, and the reason in words.
#include "Unit_IniRefusal.h"

#include "Unit_lang_Pro.h"

#include <cstring>

#include <sys/stat.h>

// Checks run from file type to size to owner, and the first that fails is returned, so a FIFO or
// device never reaches the size test. For User 1000, a file of uid 1000 or 0 passes and one of uid
// 1001 gives OtherUser with Value 1001.
TIniRefusal IniFileRefusal(const struct stat &St, uid_t User, uid_t FolderOwner)
{
    if (S_ISFIFO(St.st_mode))
        return {TIniRefusal::Fifo, 0};
    if (S_ISCHR(St.st_mode) || S_ISBLK(St.st_mode))
        return {TIniRefusal::Device, 0};
    if (S_ISDIR(St.st_mode))
        return {TIniRefusal::Folder, 0};
    if (!S_ISREG(St.st_mode))
        return {TIniRefusal::OtherType, 0};
    // A file of exactly MaxIniFileBytes is still accepted.
    if (St.st_size > MaxIniFileBytes)
        return {TIniRefusal::TooLarge, qint64(St.st_size)};
    // Another user's file (a link to it, say) must not give that user's ports to this one.
    if (St.st_uid != User && St.st_uid != 0 && !(User == 0 && St.st_uid == FolderOwner))
        return {TIniRefusal::OtherUser, qint64(St.st_uid)};
    return {};
}

// Returns at the first trimmed line that starts with '[', so keys before the first section are
// allowed; a NUL anywhere refuses the file regardless.
TIniRefusal IniContentRefusal(const QByteArray &Bytes)
{
    if (Bytes.contains('\0'))
        return {TIniRefusal::Binary, 0};
    bool content = false;
    qsizetype from = 0;
    while (from < Bytes.size()) {
        qsizetype end = Bytes.indexOf('\n', from);
        if (end < 0)
            end = Bytes.size();
        QByteArrayView line = QByteArrayView(Bytes).sliced(from, end - from).trimmed();
        // A UTF-8 byte-order mark is skipped only on the first line.
        if (from == 0 && line.startsWith("\xEF\xBB\xBF"))
            line = line.sliced(3).trimmed();
        from = end + 1;
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#'))
            continue;
        if (line.startsWith('['))
            return {};
        content = true;
    }
    return content ? TIniRefusal{TIniRefusal::NoSections, 0} : TIniRefusal{};
}

QString IniRefusalText(const TIniRefusal &Refusal)
{
    // Computed for every kind, but used only by the two whose Value is an errno.
    const QString errorText = QString::fromLocal8Bit(std::strerror(int(Refusal.Value)));
    switch (Refusal.Kind) {
    case TIniRefusal::None:
        return QString();
    case TIniRefusal::OpenFailed:
        return ExtraText("lang_Ini_OpenFailed").arg(errorText);
    case TIniRefusal::ReadFailed:
        return ExtraText("lang_Ini_ReadFailed").arg(errorText);
    case TIniRefusal::Fifo:
        return ExtraText("lang_Ini_Fifo");
    case TIniRefusal::Device:
        return ExtraText("lang_Ini_Device");
    case TIniRefusal::Folder:
        return ExtraText("lang_Ini_Folder");
    case TIniRefusal::OtherType:
        return ExtraText("lang_Ini_OtherType");
    case TIniRefusal::TooLarge:
        // Whole MiB by integer division: a file of 17.5 MiB shows as 17, and the limit shows as
        // 16.
        return ExtraText("lang_Ini_TooLarge")
            .arg(Refusal.Value / (1024 * 1024))
            .arg(MaxIniFileBytes / (1024 * 1024));
    case TIniRefusal::OtherUser:
        return ExtraText("lang_Ini_OtherUser").arg(Refusal.Value);
    case TIniRefusal::Binary:
        return ExtraText("lang_Ini_Binary");
    case TIniRefusal::NoSections:
        return ExtraText("lang_Ini_NoSections");
    }
    return QString();
}
