#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

// The program's windows in a bench process: a sandbox folder with the control registered from
// the bench's own build folder and the given program.ini. False when a file cannot be written.
inline bool PrepareBenchSandbox(const QString &Dir, const char *Argv0, const QByteArray &Ini)
{
    const QString bin = QFileInfo(QString::fromLocal8Bit(Argv0)).absolutePath();
    QDir().mkpath(Dir + QStringLiteral("/registration"));
    QFile reg(Dir + QStringLiteral("/registration/vsport.reg"));
    if (!reg.open(QIODevice::WriteOnly))
        return false;
    reg.write((bin + QStringLiteral("/vsport.so\n")).toLocal8Bit());
    reg.close();
    QFile ini(Dir + QStringLiteral("/program.ini"));
    return ini.open(QIODevice::WriteOnly) && ini.write(Ini) == Ini.size();
}
