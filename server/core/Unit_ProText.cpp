#include "Unit_ProText.h"

#include "Unit_lang_Pro.h"

EConvertError::EConvertError(const QString &Text)
    : std::runtime_error(Text.toStdString())
{
}

int StrToInt(const QString &Text)
{
    bool ok = false;
    // Only plain decimal digits with an optional sign count; toInt alone would accept blanks.
    const QString t = Text;
    bool digits = !t.isEmpty();
    for (int i = 0; i < t.size() && digits; ++i) {
        const QChar c = t.at(i);
        if (!(c.isDigit() && c.unicode() < 128) && !(i == 0 && (c == QLatin1Char('-') || c == QLatin1Char('+')) && t.size() > 1))
            digits = false;
    }
    const int v = digits ? t.toInt(&ok, 10) : 0;
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(Text));
    return v;
}

int StrToPort(const QString &Text)
{
    // A port is plain decimal digits: a sign or a blank is a typing error, not a number.
    bool digits = !Text.isEmpty() && Text.size() <= 5;
    for (const QChar c : Text)
        digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    if (!digits)
        throw EConvertError(QStringLiteral("'%1' is not a valid port number").arg(Text));
    const int v = StrToInt(Text);
    if (v < 0 || v > 65535)
        throw EConvertError(QStringLiteral("'%1' is not a valid port number").arg(Text));
    return v;
}

QString PickStr(bool Flag, const QString &A, const QString &B)
{
    return Flag ? A : B;
}

int GetCOMNo(const QString &COMName)
{
    QString name = COMName;
    const QString mark = GetLangText(QStringLiteral("lang_Add_xLocal"));
    if (!mark.isEmpty())
        name.remove(mark);
    return StrToInt(name.mid(3));
}
