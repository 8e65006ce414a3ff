#pragma once

#include <QChar>
#include <QHash>
#include <QString>
#include <QStringList>

// The bilingual text table: built-in entries plus the entries of lang.txt, which the user may
// edit and which are consulted first. A lookup takes a key, or an entry's Chinese or English
// text, and answers in the current language.
class TLangList
{
public:
    TLangList();
    ~TLangList();
    TLangList(const TLangList &) = delete;
    TLangList &operator=(const TLangList &) = delete;

    // Appends one built-in entry.
    void AddBuiltin(const QString &Key, const QString &Chinese, const QString &English);

    // The entry's text in the current language, or Key itself when nothing matches.
    QString LookupText(const QString &Key) const;

    // Writes FileName from the built-in entries when it does not exist, then appends its entries
    // to the file layer. Returns false when the file could not be written or read; the entries
    // gathered so far stay and the built-in entries answer everything else.
    bool LoadLangFile(const QString &FileName);

    // The entries of lang.txt in file order, and the built-in entries in the order added.
    // The three lists of a layer are parallel.
    QStringList FileKeys;
    QStringList FileChinese;
    QStringList FileEnglish;
    QStringList BuiltinKeys;
    QStringList BuiltinChinese;
    QStringList BuiltinEnglish;

    // true = Chinese. Written only on the main thread; a lookup on another thread during a
    // language switch may answer in either language.
    bool IsChinese = false;

private:
    // One first-occurrence index per list, keyed by the case-folded text, so that a lookup does
    // not scan a long lang.txt for every caption. It answers exactly what a scan from index 0
    // with a case-insensitive comparison answers.
    struct Index
    {
        QHash<QString, qsizetype> first;
        void add(const QString &text, qsizetype i);
        qsizetype find(const QString &text) const;
    };
    Index m_fileKeys, m_fileChinese, m_fileEnglish;
    Index m_builtinKeys, m_builtinChinese, m_builtinEnglish;

    void appendFileEntry(const QString &Key, const QString &Chinese, const QString &English);
    bool writeFromBuiltins(const QString &FileName) const;
    bool readFile(const QString &FileName);
};

// The key under which two texts compare equal exactly when QString::compare with
// Qt::CaseInsensitive finds them equal (code point by code point simple case folding).
QString FoldedKey(const QString &Text);

// Syntax of lang.txt.
constexpr QChar SeparatorChar = u'|';
constexpr QChar CommentChar = u';';
inline const QString LineBreakMark = QStringLiteral("///");

// The text routines of the lang.txt writer and reader.
QString EncodeLineBreaks(const QString &Text); // every CR LF becomes "///"
QString DecodeLineBreaks(const QString &Text); // every "///" becomes LF
QString GetKeyField(const QString &Line);      // before the first "|"; empty without "|"
QString GetChineseField(const QString &Line);  // between the first and second "|"; else empty
QString GetEnglishField(const QString &Line);  // after the last "|"; empty without "|"

// The first line of a written lang.txt.
QString LangFileCommentLine();
