#include "Unit_lang_Pro.h"
#include "Unit_lang_Texts.h"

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

void AddBuiltinTexts()
{
    if (LangList)
        AddBuiltinTextsTo(*LangList);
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
