#include "Unit_lang_Pro.h"

#include "LumportPaths.h"

#include <QLocale>

TLangList *LangList = nullptr;

void LoadLangList()
{
    FreeLangList();
    LangList = new TLangList;
    // The built-in entries must be complete first: a missing lang.txt is written from them.
    AddBuiltinTexts();
    LangList->LoadLangFile(LumportPaths::ProgramDir() + QStringLiteral("/lang.txt"));
}

void FreeLangList()
{
    delete LangList;
    LangList = nullptr;
}

QString GetLangText(const QString &Key)
{
    return LangList ? LangList->LookupText(Key) : Key;
}

QString Text(const char *Key)
{
    return GetLangText(QString::fromLatin1(Key));
}

QString GetSystemLanguageName()
{
    // At most 49 characters: the stored language names are never longer.
    return QLocale::system().nativeLanguageName().left(49);
}

bool IsChineseSystem()
{
    return GetSystemLanguageName().contains(QStringLiteral("中文"));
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
