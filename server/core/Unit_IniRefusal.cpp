// The vetting of a file in program.ini's place before it is read, and the reason in words.
#include "Unit_Ini.h"

#include "Unit_lang_Pro.h"

#include <cstring>

#include <sys/stat.h>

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
    if (St.st_size > MaxIniFileBytes)
        return {TIniRefusal::TooLarge, qint64(St.st_size)};
    // Another user's file (a link to it, say) must not give that user's ports to this one.
    if (St.st_uid != User && St.st_uid != 0 && !(User == 0 && St.st_uid == FolderOwner))
        return {TIniRefusal::OtherUser, qint64(St.st_uid)};
    return {};
}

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
    auto say = [](const char16_t *zh, const char *en) {
        return LangPick(QString::fromLatin1(en), QString::fromUtf16(zh));
    };
    const QString errorText = QString::fromLocal8Bit(std::strerror(int(Refusal.Value)));
    switch (Refusal.Kind) {
    case TIniRefusal::None:
        return QString();
    case TIniRefusal::OpenFailed:
        return say(u"无法打开（%1）", "it cannot be opened (%1)").arg(errorText);
    case TIniRefusal::ReadFailed:
        return say(u"无法读取（%1）", "it cannot be read (%1)").arg(errorText);
    case TIniRefusal::Fifo:
        return say(u"它是命名管道（FIFO），不是文件", "it is a named pipe (FIFO), not a file");
    case TIniRefusal::Device:
        return say(u"它是设备，不是文件", "it is a device, not a file");
    case TIniRefusal::Folder:
        return say(u"它是文件夹，不是文件", "it is a folder, not a file");
    case TIniRefusal::OtherType:
        return say(u"它不是普通文件", "it is not a regular file");
    case TIniRefusal::TooLarge:
        return say(u"它有 %1 MiB，设置文件最多 %2 MiB", "it is %1 MiB, and a settings file is at most %2 MiB")
            .arg(Refusal.Value / (1024 * 1024))
            .arg(MaxIniFileBytes / (1024 * 1024));
    case TIniRefusal::OtherUser:
        return say(u"它属于另一个用户（uid %1）", "it belongs to another user (uid %1)").arg(Refusal.Value);
    case TIniRefusal::Binary:
        return say(u"它包含二进制数据，不是文本", "it holds binary data, not text");
    case TIniRefusal::NoSections:
        return say(u"它不含任何设置节（[...] 行）", "it holds no settings section (no [...] line)");
    }
    return QString();
}
