// The settings file format: INI text parsed and written, its cache, and the atomic replacement.
#include "Unit_IniFile.h"

#include "LumportFiles.h"
#include "Unit_Lang.h"
#include "Unit_lang_Pro.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <cerrno>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
        lastError = ExtraText("lang_Ini_CannotWrite")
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
        lastError = ExtraText("lang_Ini_ReadOnlyFile")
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
        lastError = ExtraText("lang_Ini_CannotWrite")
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
