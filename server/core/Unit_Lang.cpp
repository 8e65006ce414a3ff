#include "Unit_Lang.h"

#include "LumportFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QtDebug>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A line longer than this holds no caption anyone can read (the longest real one is some 300
// bytes): it is skipped whole, since a cut line would give its key a text it never had.
constexpr qsizetype MaxLangLineBytes = 64 * 1024;
// The file the program writes is some 30 KiB; one a hundred times that is still read in full.
// Beyond this the rest is not read: what came before stays.
constexpr qint64 MaxLangFileBytes = 4 * 1024 * 1024;

} // namespace

QString FoldedKey(const QString &Text)
{
    QString out;
    out.reserve(Text.size());
    const qsizetype n = Text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = Text.at(i);
        if (c.isHighSurrogate() && i + 1 < n && Text.at(i + 1).isLowSurrogate()) {
            const char32_t folded = QChar::toCaseFolded(QChar::surrogateToUcs4(c, Text.at(i + 1)));
            if (QChar::requiresSurrogates(folded)) {
                out.append(QChar(QChar::highSurrogate(folded)));
                out.append(QChar(QChar::lowSurrogate(folded)));
            } else {
                out.append(QChar(char16_t(folded)));
            }
            ++i;
        } else {
            out.append(c.toCaseFolded());
        }
    }
    return out;
}

QString EncodeLineBreaks(const QString &Text)
{
    // A lone CR is a line break, too (the Chinese text of "lang_Hint_COMAddErr" holds one):
    // written as it stands, it would be dropped on reading and the two sentences would run on.
    QString s = Text;
    return s.replace(QStringLiteral("\r\n"), LineBreakMark).replace(QLatin1Char('\r'), LineBreakMark);
}

QString DecodeLineBreaks(const QString &Text)
{
    QString s = Text;
    return s.replace(LineBreakMark, QStringLiteral("\n"));
}

QString GetKeyField(const QString &Line)
{
    const qsizetype first = Line.indexOf(SeparatorChar);
    return first < 0 ? QString() : Line.left(first);
}

QString GetChineseField(const QString &Line)
{
    const qsizetype first = Line.indexOf(SeparatorChar);
    if (first < 0)
        return QString();
    const qsizetype second = Line.indexOf(SeparatorChar, first + 1);
    if (second < 0)
        return QString();
    return Line.mid(first + 1, second - first - 1);
}

QString GetEnglishField(const QString &Line)
{
    const qsizetype last = Line.lastIndexOf(SeparatorChar);
    return last < 0 ? QString() : Line.mid(last + 1);
}

QString LangFileCommentLine()
{
    return QStringLiteral(";语言文件格式为: 名称|中文|英文，竖线分割，逗号与分号为注释，///为换行 空行自动忽略");
}

void TLangList::Index::add(const QString &text, qsizetype i)
{
    first.insert(FoldedKey(text), i); // only the first occurrence counts
}

qsizetype TLangList::Index::find(const QString &text) const
{
    return first.value(FoldedKey(text), -1);
}

TLangList::TLangList() = default;
TLangList::~TLangList() = default;

void TLangList::AddBuiltin(const QString &Key, const QString &Chinese, const QString &English)
{
    const qsizetype i = BuiltinKeys.size();
    BuiltinKeys.append(Key);
    BuiltinChinese.append(Chinese);
    BuiltinEnglish.append(English);
    if (!m_builtinKeys.first.contains(FoldedKey(Key)))
        m_builtinKeys.add(Key, i);
    if (!m_builtinChinese.first.contains(FoldedKey(Chinese)))
        m_builtinChinese.add(Chinese, i);
    if (!m_builtinEnglish.first.contains(FoldedKey(English)))
        m_builtinEnglish.add(English, i);
}

void TLangList::appendFileEntry(const QString &Key, const QString &Chinese, const QString &English)
{
    const qsizetype i = FileKeys.size();
    FileKeys.append(Key);
    FileChinese.append(Chinese);
    FileEnglish.append(English);
    if (!m_fileKeys.first.contains(FoldedKey(Key)))
        m_fileKeys.add(Key, i);
    if (!m_fileChinese.first.contains(FoldedKey(Chinese)))
        m_fileChinese.add(Chinese, i);
    if (!m_fileEnglish.first.contains(FoldedKey(English)))
        m_fileEnglish.add(English, i);
}

QString TLangList::LookupText(const QString &Key) const
{
    // The file layer always wins, even when it matches only by a text and the built-in layer by
    // key; within a layer a key match beats a Chinese match, which beats an English match.
    qsizetype i = m_fileKeys.find(Key);
    if (i < 0)
        i = m_fileChinese.find(Key);
    if (i < 0)
        i = m_fileEnglish.find(Key);
    if (i >= 0)
        return IsChinese ? FileChinese.at(i) : FileEnglish.at(i);

    i = m_builtinKeys.find(Key);
    if (i < 0)
        i = m_builtinChinese.find(Key);
    if (i < 0)
        i = m_builtinEnglish.find(Key);
    if (i >= 0)
        return IsChinese ? BuiltinChinese.at(i) : BuiltinEnglish.at(i);
    return Key;
}

bool TLangList::LoadLangFile(const QString &FileName)
{
    if (FileName.isEmpty())
        return true;
    bool ok = true;
    if (!QFileInfo::exists(FileName))
        ok = writeFromBuiltins(FileName);
    // A file that could not be written may still not exist; reading then simply finds nothing.
    if (QFileInfo::exists(FileName))
        ok = readFile(FileName) && ok;
    return ok;
}

bool TLangList::writeFromBuiltins(const QString &FileName) const
{
    QByteArray out = LangFileCommentLine().toUtf8() + "\r\n";
    for (qsizetype i = 0; i < BuiltinKeys.size(); ++i) {
        out += BuiltinKeys.at(i).toUtf8();
        out += '|';
        out += EncodeLineBreaks(BuiltinChinese.at(i)).toUtf8();
        out += '|';
        out += EncodeLineBreaks(BuiltinEnglish.at(i)).toUtf8();
        out += "\r\n";
    }
    // Replaced in one step, so that a crash or a full disk never leaves half a file, which would
    // then never be rewritten. The user edits it, so it is an ordinary file of the user's.
    LumportFiles::ReplaceOptions options;
    options.Mode = 0644;
    const int err = LumportFiles::ReplaceFile(FileName, out, options);
    if (err != 0) {
        qWarning().noquote() << "Cannot write" << FileName << ":" << QString::fromLocal8Bit(std::strerror(err));
        return false;
    }
    return true;
}

bool TLangList::readFile(const QString &FileName)
{
    // Non-blocking and checked on the opened file: a FIFO or a device (a link to /dev/zero) in
    // the file's place would hold the start up for ever.
    const int fd = ::open(QFile::encodeName(FileName).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        qWarning().noquote() << "Cannot read" << FileName << ":" << QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        qWarning().noquote() << "Cannot read" << FileName << ": not a regular file";
        return false;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        qWarning().noquote() << "Cannot read" << FileName << ":" << file.errorString();
        return false;
    }
    qint64 total = 0;

    bool firstLine = true;
    auto takeLine = [&](const QByteArray &bytes) {
        QString line = QString::fromUtf8(bytes);
        // A line ends at LF or CR LF; a CR anywhere else breaks the text there (files written
        // before lone CRs were encoded hold one) and the line goes on.
        if (line.endsWith(QChar(u'\r')))
            line.chop(1);
        line.replace(QChar(u'\r'), QChar(u'\n'));
        if (firstLine) {
            // Editors here often add a byte-order mark; it would turn the comment line into an entry.
            if (line.startsWith(QChar(0xFEFF)))
                line.remove(0, 1);
            firstLine = false;
        }
        if (line.isEmpty() || line.at(0) == CommentChar)
            return;
        appendFileEntry(GetKeyField(line), DecodeLineBreaks(GetChineseField(line)),
                        DecodeLineBreaks(GetEnglishField(line)));
    };

    QByteArray line;
    bool overlong = false;
    bool ok = true;
    for (;;) {
        if (total >= MaxLangFileBytes) {
            qWarning().noquote() << "Cannot read" << FileName << "beyond" << MaxLangFileBytes << "bytes";
            ok = false;
            break;
        }
        const QByteArray chunk = file.read(std::min<qint64>(64 * 1024, MaxLangFileBytes - total));
        total += chunk.size();
        if (chunk.isEmpty()) {
            if (file.error() != QFileDevice::NoError) {
                qWarning().noquote() << "Cannot read" << FileName << ":" << file.errorString();
                ok = false;
            }
            break;
        }
        qsizetype pos = 0;
        while (pos < chunk.size()) {
            const qsizetype lf = chunk.indexOf('\n', pos);
            const qsizetype end = lf < 0 ? chunk.size() : lf;
            if (!overlong) {
                if (line.size() + (end - pos) > MaxLangLineBytes) {
                    overlong = true;
                    line.clear();
                } else {
                    line.append(chunk.constData() + pos, end - pos);
                }
            }
            if (lf < 0)
                break;
            if (!overlong)
                takeLine(line);
            line.clear();
            overlong = false;
            pos = lf + 1;
        }
    }
    if (!line.isEmpty() && !overlong)
        takeLine(line);
    return ok;
}
