#include "Unit_Version.h"

#include <QStringList>

namespace {

// The build's dotted version packed into two 32-bit words, 16 bits a part. Missing or unreadable
// parts count as 0; a part above 65535 is cut to 16 bits.
bool BuildFileVersion(quint32 &MS, quint32 &LS)
{
#ifdef LUMPORT_VERSION_TEXT
    const QStringList parts = QStringLiteral(LUMPORT_VERSION_TEXT).split(QLatin1Char('.'));
    if (parts.isEmpty() || parts.first().isEmpty())
        return false;
    quint16 n[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4 && i < parts.size(); ++i)
        n[i] = quint16(parts.at(i).toUInt());
    MS = (quint32(n[0]) << 16) | n[1];
    LS = (quint32(n[2]) << 16) | n[3];
    return true;
#else
    Q_UNUSED(MS);
    Q_UNUSED(LS);
    return false;
#endif
}

} // namespace

QString VersionTextFromFileVersion(quint32 FileVersionMS, quint32 FileVersionLS)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(FileVersionMS >> 16)
        .arg(FileVersionMS & 0xFFFF)
        .arg(FileVersionLS >> 16)
        .arg(FileVersionLS & 0xFFFF);
}

void GetVersionText(QString &Text)
{
    quint32 ms = 0;
    quint32 ls = 0;
    if (!BuildFileVersion(ms, ls))
        return;
    Text = VersionTextFromFileVersion(ms, ls);
}

QString GetVersionText()
{
    QString text;
    GetVersionText(text);
    return text;
}
