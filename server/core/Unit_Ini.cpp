#include "Unit_Ini.h"

#include "LumportFiles.h"
#include "LumportPaths.h"
#include "Unit_Lang.h"
#include "Unit_lang_Pro.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSet>

#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <cstring>
#include <ctime>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// ---------------------------------------------------------------------------------------------
// The profile file

namespace {

struct IniSection
{
    QByteArray header;                 // the raw "[name]" line; empty for the lines before any section
    QList<QByteArray> lines;           // raw lines, without their LF
    QHash<QString, qsizetype> keys;    // folded key -> first line holding it
};

struct IniDoc
{
    QList<IniSection> sections{IniSection()}; // [0]: the lines before the first section
    QHash<QString, qsizetype> index;          // folded name -> first section of that name
    bool crlf = false;                        // new lines follow the file's line ends
};

QString decodeLine(const QByteArray &raw, bool first)
{
    QString s = QString::fromUtf8(raw);
    if (first && s.startsWith(QChar(0xFEFF)))
        s.remove(0, 1);
    return s;
}

QString keyOfLine(const QString &trimmed)
{
    if (trimmed.isEmpty() || trimmed.at(0) == u';')
        return QString();
    const qsizetype eq = trimmed.indexOf(u'=');
    if (eq <= 0)
        return QString();
    return trimmed.left(eq).trimmed();
}

QString valueOfLine(const QByteArray &raw)
{
    const QString s = QString::fromUtf8(raw);
    const qsizetype eq = s.indexOf(u'=');
    QString v = eq < 0 ? QString() : s.mid(eq + 1).trimmed();
    if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
        v = v.mid(1, v.size() - 2);
    if (v.size() > IniMaxValueLength)
        v.truncate(IniMaxValueLength);
    return v;
}

// Written so that valueOfLine gives the value back: the file format has no escapes, so a line
// break inside a value becomes a blank, and blanks at either end or enclosing quotes are protected
// by one more pair of quotes.
QString encodeValue(QString v)
{
    v.replace(u'\r', u' ').replace(u'\n', u' ');
    const bool edgeBlank = !v.isEmpty() && (v.front().isSpace() || v.back().isSpace());
    const bool quoted = v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front();
    if (edgeBlank || quoted)
        return u'"' + v + u'"';
    return v;
}

bool isBlankLine(const QByteArray &raw)
{
    return raw.trimmed().isEmpty();
}

IniDoc parseDoc(const QByteArray &raw)
{
    IniDoc doc;
    if (raw.isEmpty())
        return doc;
    QList<QByteArray> lines = raw.split('\n');
    if (raw.endsWith('\n'))
        lines.removeLast();
    doc.crlf = !lines.isEmpty() && lines.first().endsWith('\r');
    bool first = true;
    for (const QByteArray &line : std::as_const(lines)) {
        const QString t = decodeLine(line, first).trimmed();
        first = false;
        if (t.startsWith(u'[')) {
            QString name = t.mid(1);
            const qsizetype close = name.indexOf(u']');
            if (close >= 0)
                name.truncate(close);
            IniSection s;
            s.header = line;
            doc.sections.append(s);
            const QString folded = FoldedKey(name.trimmed());
            if (!doc.index.contains(folded))
                doc.index.insert(folded, doc.sections.size() - 1);
            continue;
        }
        IniSection &cur = doc.sections.last();
        cur.lines.append(line);
        if (doc.sections.size() == 1)
            continue; // keys before the first section belong to no section
        const QString key = keyOfLine(t);
        if (!key.isEmpty()) {
            const QString folded = FoldedKey(key);
            if (!cur.keys.contains(folded))
                cur.keys.insert(folded, cur.lines.size() - 1);
        }
    }
    return doc;
}

QByteArray serializeDoc(const IniDoc &doc)
{
    QByteArray out;
    for (qsizetype i = 0; i < doc.sections.size(); ++i) {
        const IniSection &s = doc.sections.at(i);
        if (i > 0)
            out += s.header + '\n';
        for (const QByteArray &line : s.lines)
            out += line + '\n';
    }
    return out;
}

QString sectionName(const IniSection &s)
{
    QString name = decodeLine(s.header, false).trimmed().mid(1);
    const qsizetype close = name.indexOf(u']');
    if (close >= 0)
        name.truncate(close);
    return name.trimmed();
}

// Removes every section of that name and rebuilds the index, which counts sections by position.
void dropSection(IniDoc &doc, const QString &section)
{
    const QString folded = FoldedKey(section);
    for (qsizetype i = doc.sections.size() - 1; i > 0; --i) {
        if (FoldedKey(sectionName(doc.sections.at(i))) == folded)
            doc.sections.removeAt(i);
    }
    doc.index.clear();
    for (qsizetype i = 1; i < doc.sections.size(); ++i) {
        const QString f = FoldedKey(sectionName(doc.sections.at(i)));
        if (!doc.index.contains(f))
            doc.index.insert(f, i);
    }
}

const IniSection *findSection(const IniDoc &doc, const QString &section)
{
    const qsizetype i = doc.index.value(FoldedKey(section), -1);
    return i < 0 ? nullptr : &doc.sections.at(i);
}

const QByteArray *findLine(const IniDoc &doc, const QString &section, const QString &key)
{
    const IniSection *s = findSection(doc, section);
    if (!s)
        return nullptr;
    const qsizetype li = s->keys.value(FoldedKey(key), -1);
    return li < 0 ? nullptr : &s->lines.at(li);
}

void setValue(IniDoc &doc, const QString &section, const QString &key, const QString &value)
{
    const QString foldedSection = FoldedKey(section);
    qsizetype si = doc.index.value(foldedSection, -1);
    const QByteArray eol = doc.crlf ? QByteArray("\r") : QByteArray();
    if (si < 0) {
        IniSection s;
        s.header = '[' + section.toUtf8() + ']' + eol;
        doc.sections.append(s);
        si = doc.sections.size() - 1;
        doc.index.insert(foldedSection, si);
    }
    IniSection &s = doc.sections[si];
    const QString foldedKey = FoldedKey(key);
    const QByteArray tail = '=' + encodeValue(value).toUtf8() + eol;
    const qsizetype li = s.keys.value(foldedKey, -1);
    if (li >= 0) {
        // Keep the key as the file spells it.
        const QString oldKey = keyOfLine(decodeLine(s.lines.at(li), false).trimmed());
        s.lines[li] = oldKey.toUtf8() + tail;
        return;
    }
    // A new key goes after the section's last non-blank line; only blank lines follow that
    // point, so the recorded line numbers of the other keys stay right.
    qsizetype pos = s.lines.size();
    while (pos > 0 && isBlankLine(s.lines.at(pos - 1)))
        --pos;
    s.lines.insert(pos, key.toUtf8() + tail);
    s.keys.insert(foldedKey, pos);
}

struct FileId
{
    bool valid = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    timespec ctime{};

    static FileId of(const struct stat &st)
    {
        FileId f;
        f.valid = true;
        f.dev = st.st_dev;
        f.ino = st.st_ino;
        f.size = st.st_size;
        f.mtime = st.st_mtim;
        f.ctime = st.st_ctim;
        return f;
    }
    bool operator==(const FileId &o) const
    {
        return valid && o.valid && dev == o.dev && ino == o.ino && size == o.size
               && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec
               && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
    }
    // File times advance in coarse ticks, so a file changed within the last moments may show the
    // same times after another change of the same size; such a file is read again.
    bool recent() const
    {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        const time_t newest = qMax(mtime.tv_sec, ctime.tv_sec);
        return now.tv_sec - newest < 3;
    }
};

} // namespace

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

struct TIniFile::Private
{
    QString fileName;
    QByteArray nativeName;
    QMutex mutex;
    bool cached = false;     // doc and raw describe the file as identified by id
    bool missing = false;    // the file did not exist at the last look
    bool writable = true;    // the whole existing file was read, so a rewrite loses nothing
    bool readOnlyRefused = false; // the last refusal was of a read-only file
    TIniRefusal refusal;          // why the file at the last look is not used
    FileId id;
    QByteArray raw;
    IniDoc doc;
    QString lastError;

    void refresh();
    bool write(const QList<TIniEntry> &entries);
};

void TIniFile::Private::refresh()
{
    // Non-blocking, so that a FIFO put in the file's place cannot hold the program up; only a
    // regular file is read, as the opened file itself says.
    const int fd = ::open(nativeName.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const bool gone = errno == ENOENT || errno == ENOTDIR;
        refusal = gone ? TIniRefusal{} : TIniRefusal{TIniRefusal::OpenFailed, errno};
        if (!(cached && missing && gone)) {
            doc = IniDoc();
            raw.clear();
        }
        cached = gone;
        missing = gone;
        writable = gone;
        id = FileId();
        return;
    }
    // A file that is not ours is not used at all: nothing of it is read, and nothing of ours
    // replaces it.
    auto refuse = [&](const TIniRefusal &why) {
        refusal = why;
        doc = IniDoc();
        raw.clear();
        cached = missing = writable = false;
        id = FileId();
    };
    struct stat st{};
    if (::fstat(fd, &st) != 0) {
        refuse({TIniRefusal::ReadFailed, errno});
        ::close(fd);
        return;
    }
    struct stat folder{};
    const bool folderKnown = ::stat(QFile::encodeName(QFileInfo(fileName).absolutePath()).constData(), &folder) == 0;
    const TIniRefusal notOurs = IniFileRefusal(st, ::geteuid(), folderKnown ? folder.st_uid : ::geteuid());
    if (notOurs.Kind != TIniRefusal::None) {
        refuse(notOurs);
        ::close(fd);
        return;
    }
    const FileId now = FileId::of(st);
    if (cached && !missing && now == id && !now.recent()) {
        ::close(fd);
        return;
    }
    QByteArray bytes;
    TIniRefusal why;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            why = {TIniRefusal::ReadFailed, errno};
            break;
        }
        if (n == 0)
            break;
        // The file grew past the limit while it was read.
        if (bytes.size() + n > MaxIniFileBytes) {
            why = {TIniRefusal::TooLarge, bytes.size() + n};
            break;
        }
        bytes.append(buf, n);
    }
    ::close(fd);
    if (why.Kind == TIniRefusal::None)
        why = IniContentRefusal(bytes);
    if (why.Kind != TIniRefusal::None)
        return refuse(why);
    refusal = TIniRefusal{};
    if (!(cached && !missing && bytes == raw))
        doc = parseDoc(bytes);
    raw = bytes;
    id = now;
    cached = true;
    missing = false;
    writable = true;
}

bool TIniFile::Private::write(const QList<TIniEntry> &entries)
{
    refresh();
    readOnlyRefused = false;
    if (!writable) {
        lastError = LangPick(QStringLiteral("Cannot write %1: %2"), QStringLiteral("无法写入 %1：%2"))
                        .arg(fileName, IniRefusalText(refusal));
        return false;
    }
    // A link is written through: the new file replaces its target, beside it, and the link stays.
    QString target = fileName;
    for (int depth = 0; depth < 40 && QFileInfo(target).isSymLink(); ++depth)
        target = QFileInfo(target).symLinkTarget();
    const QByteArray nativeTarget = QFile::encodeName(target);
    struct stat old{};
    const bool hadOld = ::stat(nativeTarget.constData(), &old) == 0;
    if (hadOld && !(old.st_mode & S_IWUSR)) {
        // The user made the file read-only: the settings stay as they are.
        lastError = LangPick(QStringLiteral("%1 is read-only: the settings are not saved"),
                             QStringLiteral("%1 是只读的：设置没有保存"))
                        .arg(fileName);
        readOnlyRefused = true;
        return false;
    }
    IniDoc next = doc;
    for (const TIniEntry &e : entries) {
        if (e.Drop)
            dropSection(next, e.Section);
        else
            setValue(next, e.Section, e.Key, e.Value);
    }
    const QByteArray out = serializeDoc(next);

    LumportFiles::ReplaceOptions options; // mode 0600
    // The replacement keeps the owner and group of the file it replaces: a write by root (the
    // program once started with sudo) must not take the user's settings away from the user.
    if (hadOld && S_ISREG(old.st_mode)) {
        options.KeepOwner = true;
        options.Uid = old.st_uid;
        options.Gid = old.st_gid;
    }
    struct stat st{};
    const int err = LumportFiles::ReplaceFile(target, out, options, &st);
    if (err != 0) {
        lastError = LangPick(QStringLiteral("Cannot write %1: %2"), QStringLiteral("无法写入 %1：%2"))
                        .arg(fileName, QString::fromLocal8Bit(std::strerror(err)));
        return false;
    }
    doc = parseDoc(out);
    raw = out;
    id = FileId::of(st); // the rename may still change the times; the next read then checks the bytes
    cached = true;
    missing = false;
    writable = true;
    lastError.clear();
    readOnlyRefused = false;
    return true;
}

TIniFile::TIniFile(const QString &FileName)
    : d(new Private)
{
    d->fileName = FileName;
    d->nativeName = QFile::encodeName(FileName);
}

TIniFile::~TIniFile() { delete d; }

QString TIniFile::FileName() const { return d->fileName; }

bool TIniFile::SectionExists(const QString &Section)
{
    QMutexLocker lock(&d->mutex);
    d->refresh();
    return findSection(d->doc, Section) != nullptr;
}

QStringList TIniFile::SectionNames()
{
    QMutexLocker lock(&d->mutex);
    d->refresh();
    QStringList names;
    for (qsizetype i = 1; i < d->doc.sections.size(); ++i)
        names << sectionName(d->doc.sections.at(i));
    return names;
}

bool TIniFile::ValueExists(const QString &Section, const QString &Key)
{
    QMutexLocker lock(&d->mutex);
    d->refresh();
    return findLine(d->doc, Section, Key) != nullptr;
}

QString TIniFile::ReadString(const QString &Section, const QString &Key, const QString &Default)
{
    QMutexLocker lock(&d->mutex);
    d->refresh();
    const QByteArray *line = findLine(d->doc, Section, Key);
    return line ? valueOfLine(*line) : Default;
}

bool IniStrToInt(const QString &Text, int &Value)
{
    bool ok = false;
    if (Text.size() > 2 && (Text.startsWith(QLatin1String("0x")) || Text.startsWith(QLatin1String("0X")))) {
        const QString digits = Text.mid(2);
        // Hexadecimal covers the full 32 bits, so "0xFFFFFFFF" is -1 as files written for this
        // program expect.
        if (digits.size() <= 8 && !digits.startsWith(u'+') && !digits.startsWith(u'-')) {
            const uint v = digits.toUInt(&ok, 16);
            if (ok)
                Value = int(v);
        }
        return ok;
    }
    const int v = Text.toInt(&ok, 10);
    if (ok)
        Value = v;
    return ok;
}

int TIniFile::ReadInteger(const QString &Section, const QString &Key, int Default)
{
    int v = Default;
    if (!IniStrToInt(ReadString(Section, Key, QString()), v))
        return Default;
    return v;
}

bool TIniFile::ReadBool(const QString &Section, const QString &Key, bool Default)
{
    return ReadInteger(Section, Key, Default ? 1 : 0) != 0;
}

bool TIniFile::WriteStrings(const QList<TIniEntry> &Entries)
{
    QMutexLocker lock(&d->mutex);
    return d->write(Entries);
}

bool TIniFile::WriteString(const QString &Section, const QString &Key, const QString &Value)
{
    return WriteStrings({TIniEntry{Section, Key, Value}});
}

bool TIniFile::WriteInteger(const QString &Section, const QString &Key, int Value)
{
    return WriteString(Section, Key, QString::number(Value));
}

bool TIniFile::WriteBool(const QString &Section, const QString &Key, bool Value)
{
    return WriteString(Section, Key, Value ? QStringLiteral("1") : QStringLiteral("0"));
}

TIniRefusal TIniFile::Refusal()
{
    QMutexLocker lock(&d->mutex);
    d->refresh();
    return d->refusal;
}

QString TIniFile::LastError() const
{
    QMutexLocker lock(&d->mutex);
    return d->lastError;
}

bool TIniFile::LastErrorIsReadOnly() const
{
    QMutexLocker lock(&d->mutex);
    return d->readOnlyRefused;
}

// ---------------------------------------------------------------------------------------------
// Plain key-by-key access

namespace {

QMutex g_iniMutex;
std::shared_ptr<TIniFile> g_defaultIni;
QString g_lastError;
bool g_lastErrorNew = false;
bool g_readOnlyReported = false;

// The program folder can move (tests), so the file object follows the current path.
std::shared_ptr<TIniFile> currentIni()
{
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
        ++g_writesDone;
        return;
    }
    const bool readOnly = ini.LastErrorIsReadOnly();
    QMutexLocker lock(&g_iniMutex);
    g_lastError = ini.LastError();
    // A read-only file is said once; every later change would only repeat it.
    g_lastErrorNew = !(readOnly && g_readOnlyReported);
    if (readOnly)
        g_readOnlyReported = true;
}

} // namespace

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

// ---------------------------------------------------------------------------------------------
// Options and the saved port list

TIniFile *ProgramIni = nullptr;
bool IsCustom = false;
bool LoadingPortList = false;
QList<TRcd_CN> PortRecList;
QList<TRcd_CN> LeftOutPortRecs;

namespace {

TIniHost *g_host = nullptr;

const QString SysSection = QStringLiteral("System");

// Readers and writers work through ProgramIni while it is open and directly on the file
// otherwise.
std::shared_ptr<TIniFile> settingsIni()
{
    if (ProgramIni)
        return std::shared_ptr<TIniFile>(std::shared_ptr<TIniFile>(), ProgramIni); // not owned
    return currentIni();
}

// Set while the rows the user sees are not all in the file (a save of the list failed): the next
// write of any kind carries the whole list along.
bool g_portListUnsaved = false;

QList<TIniEntry> portListEntries();

bool writeKeys(const QList<TIniEntry> &entries)
{
    const auto ini = settingsIni();
    QList<TIniEntry> all = entries;
    const bool withList = g_portListUnsaved && g_host && !LoadingPortList;
    if (withList)
        all += portListEntries();
    const bool ok = ini->WriteStrings(all);
    noteResult(ok, *ini);
    if (ok && withList)
        g_portListUnsaved = false;
    return ok;
}

QString boolText(bool v) { return v ? QStringLiteral("1") : QStringLiteral("0"); }

bool checked(TIniOption option) { return g_host && g_host->OptionChecked(option); }

bool writeOption(const QString &key, TIniOption option)
{
    return writeKeys({TIniEntry{SysSection, key, boolText(checked(option))}});
}

} // namespace

namespace {

// A writer killed between creating its temporary file and renaming it leaves the file behind,
// with the communication codes in it. At start no write of this program is under way, so old
// ones are removed; young ones may belong to a write that is still running.
void removeStaleTempFiles(const QString &iniPath)
{
    const QFileInfo info(iniPath);
    const QDir dir = info.absoluteDir();
    const QString prefix = QStringLiteral(".") + info.fileName() + QStringLiteral(".");
    const QDateTime limit = QDateTime::currentDateTime().addSecs(-60);
    const QFileInfoList files = dir.entryInfoList({prefix + QStringLiteral("??????")},
                                                  QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo &f : files)
        if (f.lastModified() < limit)
            QFile::remove(f.absoluteFilePath());
}

} // namespace

namespace {

// Set once LoadPortList has handed every saved record over (or found none): until then the rows
// are not the whole list, and a save would drop the rest from the file for good.
bool g_portListLoaded = false;

// What failed while loading; the load goes on after each failure and reports them all at its end.
QStringList g_loadErrors;

enum class TLeftOut { None, NoPortName, SamePort, NotMade };
struct TLeftOutEntry
{
    int Section;
    QString COMName;
    TLeftOut Why;
};
QList<TLeftOutEntry> g_leftOut;

// The COM number a saved name stands for as the add routine reads it ("com05" is 5); 0 for a
// name that names no port.
int savedCOMNumber(const QString &Name)
{
    static const QRegularExpression comName(QStringLiteral("^COM0*([1-9][0-9]{0,2})$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = comName.match(Name);
    const int n = m.hasMatch() ? m.captured(1).toInt() : 0;
    return n >= 1 && n <= 255 ? n : 0;
}

template <class F>
void loadStep(F &&fn)
{
    try {
        fn();
    } catch (const std::exception &e) {
        g_loadErrors << QString::fromLocal8Bit(e.what());
    } catch (...) {
        g_loadErrors << LangPick(QStringLiteral("Unknown error"), QStringLiteral("未知错误"));
    }
}

} // namespace

void LoadIni(TIniHost *Host)
{
    g_host = Host;
    g_portListLoaded = false;
    g_loadErrors.clear();
    removeStaleTempFiles(IniFilePath());
    delete ProgramIni;
    ProgramIni = new TIniFile(IniFilePath());
    TIniFile &ini = *ProgramIni;

    IsCustom = ini.ReadBool(SysSection, QStringLiteral("Custom"), false);

    const bool autoRun = ini.ReadBool(SysSection, QStringLiteral("AutoRun"), true);
    const bool formMini = ini.ReadBool(SysSection, QStringLiteral("FormMini"), false);
    if (Host) {
        Host->SetOptionChecked(TIniOption::N38, autoRun);
        // Every start writes or removes the start-at-login entry. A folder that refuses it must
        // not cost the other options, the texts and the saved ports.
        loadStep([&] {
            if (autoRun)
                Host->SetAutoRun();
            else
                Host->DelAutoRun();
        });
        Host->SetOptionChecked(TIniOption::N7, formMini);
        Host->SetMinimized(formMini);
        Host->SetOptionChecked(TIniOption::CPClient1, ini.ReadBool(SysSection, QStringLiteral("TCPClntKeepAlive"), true));
        Host->SetOptionChecked(TIniOption::CPServer1, ini.ReadBool(SysSection, QStringLiteral("TCPSvrKeepAlive"), true));
        Host->SetOptionChecked(TIniOption::RFC22171, ini.ReadBool(SysSection, QStringLiteral("RFC2217"), true));
        Host->SetOptionChecked(TIniOption::N_StrictBaudrate, ini.ReadBool(SysSection, QStringLiteral("StrictBaudrate"), false));
    }

    ComPktTimeOut = ini.ReadInteger(SysSection, QStringLiteral("ComPacketTimeOut"), 1);
    // The option's dialog takes 0 to 1000 ms; a damaged value must not stall or spin every port.
    if (ComPktTimeOut < 0 || ComPktTimeOut > MaxComPktTimeOut)
        ComPktTimeOut = 1;
    if (Host)
        Host->SetComPacketTimeOutCaption(GetLangText(QStringLiteral("lang_Menu_ComPacketTimeOut"))
                                         + QString::number(ComPktTimeOut));
    ComPktBufferSize = ini.ReadInteger(SysSection, QStringLiteral("ComPacketBufferSize"), 10240);
    // A damaged value must not make every port allocate gigabytes.
    if (ComPktBufferSize < 1 || ComPktBufferSize > MaxComPktBufferSize)
        ComPktBufferSize = 10240;

    const bool chinese = ini.ReadBool(SysSection, QStringLiteral("Language"), IsChineseSystem());
    if (LangList)
        LangList->IsChinese = chinese;
    if (Host)
        loadStep([Host] { Host->SetLang_frm_Main(); });

    loadStep([] { LoadPortList(); });

    if (!g_loadErrors.isEmpty()) {
        const QString all = g_loadErrors.join(u'\n');
        g_loadErrors.clear();
        throw std::runtime_error(all.toLocal8Bit().toStdString());
    }
}

void LoadPortList()
{
    const auto iniRef = settingsIni();
    TIniFile &ini = *iniRef;
    PortRecList.clear();
    LeftOutPortRecs.clear();
    g_leftOut.clear();
    const int count = ini.ReadInteger(QStringLiteral("VSCount"), QStringLiteral("Count"), 0);
    if (count <= 0) {
        g_portListLoaded = true;
        return;
    }
    // A damaged Count (say 2000000000) must not make the start read sections for ever or invent
    // ports out of nothing: no list holds more ports than there are COM names, and an absent
    // section is skipped, so that one lost section does not take the ports after it along.
    const int limit = qMin(count, MaxSavedPorts);
    QList<int> sections; // the section each record came from
    for (int i = 0; i < limit; ++i) {
        const QString s = QString::number(i);
        if (!ini.SectionExists(s))
            continue;
        TRcd_CN r;
        r.Remarks = ini.ReadString(s, QStringLiteral("Remarks"), QString());
        r.COMName = ini.ReadString(s, QStringLiteral("COMName"), QStringLiteral("COM1"));
        r.NetProtocol = ini.ReadString(s, QStringLiteral("NetProtocol"), QStringLiteral("TCP Client"));
        r.RemoteIP = ini.ReadString(s, QStringLiteral("RemoteIP"), QStringLiteral("192.168.0.103"));
        r.RemotePort = ini.ReadString(s, QStringLiteral("RemotePort"), QStringLiteral("8234"));
        r.LocalPort = ini.ReadString(s, QStringLiteral("LocalPort"), QStringLiteral("8234"));
        r.RegID = ini.ReadString(s, QStringLiteral("RegID"), QStringLiteral("0"));
        r.CloudId = ini.ReadString(s, QStringLiteral("CloudId"), QString());
        r.CloudPw = ini.ReadString(s, QStringLiteral("CloudPw"), QString());
        PortRecList.append(r);
        sections.append(i);
    }
    if (PortRecList.isEmpty()) {
        g_portListLoaded = true;
        return;
    }

    LoadingPortList = true;
    if (!g_host)
        return;
    QSet<int> taken; // COM numbers an earlier entry already holds
    for (qsizetype k = 0; k < PortRecList.size(); ++k) {
        const TRcd_CN &r = PortRecList.at(k);
        const int comNo = savedCOMNumber(r.COMName);
        int added = 0;
        // A port that throws is kept as saved, as one the window turns down is.
        loadStep([&] {
            added = g_host->Add_VSCOM2Net(checked(TIniOption::CPClient1), checked(TIniOption::CPServer1),
                                          checked(TIniOption::RFC22171), checked(TIniOption::N_StrictBaudrate),
                                          r.Remarks, r.COMName, r.NetProtocol, r.RemoteIP, r.RemotePort,
                                          r.LocalPort, r.RegID, ComPktTimeOut, r.CloudId, r.CloudPw);
        });
        TLeftOut why = TLeftOut::None;
        if (comNo == 0)
            why = TLeftOut::NoPortName;
        else if (taken.contains(comNo))
            why = TLeftOut::SamePort;
        else if (added == 0)
            why = TLeftOut::NotMade;
        if (why != TLeftOut::None) {
            LeftOutPortRecs.append(r);
            g_leftOut.append({sections.at(k), r.COMName, why});
        } else {
            taken.insert(comNo);
        }
        loadStep([] { g_host->ProcessEvents(); });
    }
    g_portListLoaded = true;
}

bool SavePortList()
{
    if (LoadingPortList)
        return true;
    // Without the main window there are no rows to save; writing an empty list would lose the
    // saved one.
    if (!g_host || !g_portListLoaded) {
        QMutexLocker lock(&g_iniMutex);
        g_lastError = LangPick(QStringLiteral("Cannot write %1: the port list is not loaded"),
                               QStringLiteral("无法写入 %1：端口列表未载入")).arg(IniFilePath());
        g_lastErrorNew = true;
        return false;
    }
    g_portListUnsaved = true;
    return writeKeys({});
}

namespace {

QList<TIniEntry> portListEntries()
{
    const QList<TRcd_CN> rows = g_host->PortRows();
    // The whole list goes into one replacement of the file, so that a crash never leaves a
    // "Count" that disagrees with the sections. Keys of a port section that the program does not
    // write are kept as they are. Sections of ports beyond the new count go: they would never be
    // read again, yet keep a deleted port's addresses and codes in the file.
    QList<TIniEntry> e;
    for (const QString &name : settingsIni()->SectionNames()) {
        bool isNumber = false;
        const uint k = name.toUInt(&isNumber);
        if (isNumber && k >= uint(rows.size()) && name == QString::number(k))
            e.append({name, QString(), QString(), true});
    }
    e.reserve(1 + rows.size() * 9);
    e.append({QStringLiteral("VSCount"), QStringLiteral("Count"), QString::number(rows.size())});
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QString s = QString::number(i);
        const TRcd_CN &r = rows.at(i);
        e.append({s, QStringLiteral("Remarks"), r.Remarks});
        e.append({s, QStringLiteral("COMName"), r.COMName});
        e.append({s, QStringLiteral("NetProtocol"), r.NetProtocol});
        e.append({s, QStringLiteral("RemoteIP"), r.RemoteIP});
        e.append({s, QStringLiteral("RemotePort"), r.RemotePort});
        e.append({s, QStringLiteral("LocalPort"), r.LocalPort});
        e.append({s, QStringLiteral("RegID"), r.RegID});
        e.append({s, QStringLiteral("CloudId"), r.CloudId});
        e.append({s, QStringLiteral("CloudPw"), r.CloudPw});
    }
    return e;
}

} // namespace

namespace {

// Why a readable program.ini cannot take a change; empty when it can.
QString unwritableReason()
{
    const QByteArray path = QFile::encodeName(IniFilePath());
    struct stat st{};
    if (::stat(path.constData(), &st) != 0)
        return QString();
    if (!(st.st_mode & S_IWUSR))
        return LangPick(QStringLiteral("it is read-only"), QStringLiteral("它是只读的"));
    if (::access(path.constData(), W_OK) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    // The new file is made beside the one it replaces, the target of a link.
    const QString folder = QFileInfo(QFileInfo(IniFilePath()).canonicalFilePath()).absolutePath();
    if (::access(QFile::encodeName(folder).constData(), W_OK) != 0)
        return LangPick(QStringLiteral("its folder cannot be written (%1)"), QStringLiteral("无法在其文件夹中写入（%1）"))
            .arg(QString::fromLocal8Bit(std::strerror(errno)));
    return QString();
}

} // namespace

QString LeftOutPortsProblem()
{
    if (g_leftOut.isEmpty())
        return QString();
    QStringList items;
    for (const TLeftOutEntry &e : std::as_const(g_leftOut)) {
        QString why;
        switch (e.Why) {
        case TLeftOut::NoPortName:
            why = LangPick(QStringLiteral("not a port name COM1 to COM255"), QStringLiteral("不是 COM1 到 COM255 的端口名"));
            break;
        case TLeftOut::SamePort:
            why = LangPick(QStringLiteral("the same port as an earlier entry"), QStringLiteral("与前面的条目是同一个端口"));
            break;
        default:
            why = LangPick(QStringLiteral("the port could not be made"), QStringLiteral("无法创建该端口"));
            break;
        }
        // The name is shown as saved, but cut: it comes from a file anyone may have edited.
        const QString name = e.COMName.isEmpty() ? QStringLiteral("\"\"") : e.COMName.left(40);
        items << LangPick(QStringLiteral("\"%1\" (section [%2]: %3)"), QStringLiteral("“%1”（节 [%2]：%3）"))
                     .arg(name)
                     .arg(e.Section)
                     .arg(why);
    }
    return LangPick(QStringLiteral("%1 holds saved ports that get no row and are left out: %2. The next save of the "
                                   "port list drops them."),
                    QStringLiteral("%1 中保存的以下端口没有列出，已被略去：%2。下次保存端口列表时会删除它们。"))
        .arg(IniFilePath(), items.join(LangPick(QStringLiteral(", "), QStringLiteral("，"))));
}

QString IniAccessProblem()
{
    const TIniRefusal refusal = settingsIni()->Refusal();
    if (refusal.Kind != TIniRefusal::None)
        return LangPick(QStringLiteral("The saved settings and ports in %1 cannot be read: %2. The program starts "
                                       "without them and leaves the file as it is."),
                        QStringLiteral("无法读取 %1 中保存的设置和端口：%2。程序不带这些设置和端口启动，该文件保持原样。"))
            .arg(IniFilePath(), IniRefusalText(refusal));
    const QString why = unwritableReason();
    if (why.isEmpty())
        return QString();
    return LangPick(QStringLiteral("%1 cannot be changed (%2): the saved settings and ports are used, but no "
                                   "change is saved."),
                    QStringLiteral("%1 无法修改（%2）：已使用其中保存的设置和端口，但更改不会被保存。"))
        .arg(IniFilePath(), why);
}

bool SaveAutoRun()
{
    const bool ok = writeOption(QStringLiteral("AutoRun"), TIniOption::N38);
    if (g_host) {
        if (checked(TIniOption::N38))
            g_host->SetAutoRun();
        else
            g_host->DelAutoRun();
    }
    return ok;
}

bool SaveKeepAlive()
{
    return writeKeys({TIniEntry{SysSection, QStringLiteral("TCPClntKeepAlive"), boolText(checked(TIniOption::CPClient1))},
                      TIniEntry{SysSection, QStringLiteral("TCPSvrKeepAlive"), boolText(checked(TIniOption::CPServer1))}});
}

bool SaveFormMini() { return writeOption(QStringLiteral("FormMini"), TIniOption::N7); }
bool SaveRFC2217() { return writeOption(QStringLiteral("RFC2217"), TIniOption::RFC22171); }
bool SaveStrictBaudrate() { return writeOption(QStringLiteral("StrictBaudrate"), TIniOption::N_StrictBaudrate); }

bool SaveComPacketTimeOut()
{
    return writeKeys({TIniEntry{SysSection, QStringLiteral("ComPacketTimeOut"), QString::number(ComPktTimeOut)}});
}

bool SaveLanguage()
{
    return writeKeys({TIniEntry{SysSection, QStringLiteral("Language"), boolText(LangList && LangList->IsChinese)}});
}

quint16 ReadSmartLumportPort()
{
    const int v = settingsIni()->ReadInteger(SysSection, QStringLiteral("SmartLumportPort"), 7108);
    const quint16 p = quint16(uint(v) & 0xFFFFu);
    return p == 65535 ? quint16(7108) : p;
}

bool WriteSmartLumportPort(quint16 Port)
{
    return writeKeys({TIniEntry{SysSection, QStringLiteral("SmartLumportPort"), QString::number(Port)}});
}

void FreeIni()
{
    delete ProgramIni;
    ProgramIni = nullptr;
    PortRecList.clear();
    LeftOutPortRecs.clear();
    g_leftOut.clear();
    g_portListUnsaved = false;
    g_portListLoaded = false;
    g_host = nullptr;
}
