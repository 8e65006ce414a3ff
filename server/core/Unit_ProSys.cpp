#include "Unit_ProSys.h"

#include "LumportFiles.h"
#include "LumportPaths.h"
#include "Unit_lang_Pro.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstring>
#include <stdexcept>

QStringList LocalCOMList;

namespace {

// A ttyS node is a real UART only when its driver reports a port type; the kernel creates ttyS0..31
// for every machine, most of them with nothing behind them.
bool IsRealUart(const QString &ttyDir)
{
    if (!QFileInfo::exists(ttyDir + QStringLiteral("/device")))
        return false;
    QFile type(ttyDir + QStringLiteral("/type"));
    if (!type.open(QIODevice::ReadOnly))
        return true; // no type file (as in a test sandbox): the device link is all we know
    return type.readAll().trimmed() != "0";
}

int naturalCompare(const QString &a, const QString &b)
{
    static const QRegularExpression re(QStringLiteral("^(\\D*)(\\d*)$"));
    const auto ma = re.match(a), mb = re.match(b);
    if (ma.hasMatch() && mb.hasMatch() && ma.captured(1) == mb.captured(1))
        return ma.captured(2).toInt() - mb.captured(2).toInt();
    return a.compare(b);
}

} // namespace

QList<TSerialCommValue> ReadSerialCommValues()
{
    QList<TSerialCommValue> values;
    const QDir dir(LumportPaths::SysClassTtyDir());
    if (!dir.exists())
        return values;
    QStringList uarts, others;
    const QStringList names = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
    for (const QString &n : names) {
        const QString path = dir.filePath(n);
        if (n.startsWith(QLatin1String("ttyS")) && n.size() > 4 && n.mid(4).toInt() >= 0) {
            bool ok = false;
            n.mid(4).toInt(&ok);
            if (ok && IsRealUart(path))
                uarts << n;
        } else if ((n.startsWith(QLatin1String("ttyUSB")) || n.startsWith(QLatin1String("ttyACM"))
                    || n.startsWith(QLatin1String("ttyAMA")))
                   && QFileInfo::exists(path + QStringLiteral("/device"))) {
            others << n;
        }
    }
    std::sort(uarts.begin(), uarts.end(), [](const QString &a, const QString &b) { return naturalCompare(a, b) < 0; });
    std::sort(others.begin(), others.end(), [](const QString &a, const QString &b) {
        const QString pa = a.left(a.indexOf(QRegularExpression(QStringLiteral("\\d")))),
                      pb = b.left(b.indexOf(QRegularExpression(QStringLiteral("\\d"))));
        if (pa != pb)
            return pa < pb;
        return naturalCompare(a, b) < 0;
    });
    QList<int> used;
    int k = 0;
    for (const QString &n : uarts) {
        const int com = n.mid(4).toInt() + 1;
        used << com;
        values.append({QStringLiteral("\\Device\\Serial%1").arg(k++), QStringLiteral("COM%1").arg(com)});
    }
    int next = 1;
    for (const QString &n : others) {
        Q_UNUSED(n);
        while (used.contains(next))
            ++next;
        used << next;
        values.append({QStringLiteral("\\Device\\Serial%1").arg(k++), QStringLiteral("COM%1").arg(next)});
    }
    return values;
}

void ReadLocalCOMList()
{
    LocalCOMList.clear();
    const QList<TSerialCommValue> values = ReadSerialCommValues();
    for (const TSerialCommValue &v : values) {
        if (v.Name.contains(QLatin1String("Serial")) && !v.Name.contains(QLatin1String("VSerial")))
            LocalCOMList.append(v.Data.toUpper());
        if (QCoreApplication::instance())
            QCoreApplication::processEvents();
    }
}

QString AutoRunFilePath()
{
    return LumportPaths::AutostartDir() + QStringLiteral("/ZEZiruZerovu.desktop");
}

QString DesktopExecValue(const QString &Program)
{
    // Characters the Desktop Entry standard reserves in an Exec argument.
    static const QRegularExpression reserved(QStringLiteral("[\\s\"'\\\\><~|&;$*?#()`]"));
    QString arg = Program;
    if (arg.contains(reserved)) {
        QString quoted;
        for (const QChar c : arg) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
                quoted += QLatin1Char('\\');
            quoted += c;
        }
        arg = QLatin1Char('"') + quoted + QLatin1Char('"');
    }
    // The string-value escapes apply before the quoting rules, so every backslash doubles again;
    // a "%" would start a field code.
    QString value;
    for (const QChar c : arg) {
        if (c == QLatin1Char('\\'))
            value += QLatin1String("\\\\");
        else if (c == QLatin1Char('%'))
            value += QLatin1String("%%");
        else if (c == QLatin1Char('\n'))
            value += QLatin1String("\\n");
        else
            value += c;
    }
    return value;
}

void SetAutoRun()
{
    const QString path = AutoRunFilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QString exec = DesktopExecValue(LumportPaths::ExecutablePath());
    const QByteArray text = "[Desktop Entry]\nType=Application\nName=Corvel-Lumport\nExec="
        + exec.toUtf8() + "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
    // Replaced as program.ini is: a full disk or a file-size limit leaves the old entry whole.
    // The session reads it as the user (or, in /etc/xdg/autostart, as every user).
    LumportFiles::ReplaceOptions options;
    options.Mode = 0644;
    const int err = LumportFiles::ReplaceFile(path, text, options);
    if (err != 0)
        throw std::runtime_error(ExtraText("lang_Sys_AutoRunNotWritten")
                                     .arg(path, QString::fromLocal8Bit(std::strerror(err)))
                                     .toStdString());
}

void DelAutoRun()
{
    QFile::remove(AutoRunFilePath());
}
