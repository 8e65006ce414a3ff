#include "Unit_StartChecks.h"

#include "LumportPaths.h"
#include "TVSPortAx.h"
#include "Unit_Ini.h"
#include "Unit_lang_Pro.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMessageBox>
#include <QSaveFile>
#include <QWidget>

#include <cerrno>
#include <cstdio>

#include <signal.h>
#include <unistd.h>

QStringList StartProblems()
{
    QStringList problems;
    {
        TVSPortAx probe;
        if (!probe.IsValid())
            problems << LangPick(QStringLiteral("No virtual port can be made: %1. Run LumportDriver7 to install it."),
                                 QStringLiteral("无法创建虚拟串口：%1。请运行 LumportDriver7 安装。"))
                            .arg(probe.ErrorText());
    }
    QString why;
    if (!LumportPaths::EnsurePrivateDir(LumportPaths::PortDir(), LumportPaths::IsRoot() ? 0755 : 0700, &why))
        problems << LangPick(QStringLiteral("No virtual port can be made: the port folder is refused, since %1."),
                             QStringLiteral("无法创建虚拟串口：端口文件夹被拒绝，原因：%1。"))
                        .arg(why);
    // Said here, once: otherwise every later change would fail without a word.
    const QString ini = IniAccessProblem();
    if (!ini.isEmpty())
        problems << ini;
    return problems;
}

void ReportStartProblems(QWidget *Parent)
{
    const QStringList problems = StartProblems();
    if (problems.isEmpty())
        return;
    for (const QString &p : problems)
        std::fprintf(stderr, "Corvel-Lumport: %s\n", p.toLocal8Bit().constData());
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Corvel-Lumport"), problems.join(u'\n'),
                                QMessageBox::Ok, Parent);
    box->setObjectName(QStringLiteral("StartProblems"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

namespace {

bool g_windowless = false;

QString WindowlessNotePath()
{
    return LumportPaths::PortDir() + QStringLiteral("/.windowless");
}

// The note's process, when it still runs and is this program (a pid is reused once it died).
long LiveNoteOwner()
{
    QFile note(WindowlessNotePath());
    if (!note.open(QIODevice::ReadOnly))
        return 0;
    bool ok = false;
    const long pid = note.read(32).trimmed().toLong(&ok);
    if (!ok || pid <= 0 || pid == long(::getpid()))
        return 0;
    if (::kill(pid_t(pid), 0) != 0 && errno != EPERM)
        return 0;
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "Corvel-Lumport")
        return 0;
    return pid;
}

} // namespace

void AnnounceWindowless()
{
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        return;
    g_windowless = true;
    const QString dir = QDir::toNativeSeparators(LumportPaths::PortDir());
    std::fprintf(stderr,
                 "Corvel-Lumport runs without windows (no display): its ports are %s/COM<n>, as "
                 "program.ini lists them.\nStop it with Ctrl+C here or \"kill %ld\".\n",
                 dir.toLocal8Bit().constData(), long(::getpid()));
    QSaveFile note(WindowlessNotePath());
    if (note.open(QIODevice::WriteOnly)) {
        note.write(QByteArray::number(qint64(::getpid())) + '\n');
        note.commit();
    }
}

void ForgetWindowless()
{
    if (g_windowless && !LiveNoteOwner())
        QFile::remove(WindowlessNotePath());
    g_windowless = false;
}

void ReportWindowlessInstance()
{
    const long pid = LiveNoteOwner();
    if (pid == 0)
        return;
    const QString dir = QDir::toNativeSeparators(LumportPaths::PortDir());
    std::fprintf(stderr,
                 "Corvel-Lumport already runs without windows (process %ld); its ports are %s/COM<n>.\n"
                 "Stop it with \"kill %ld\" before starting it on a display.\n",
                 pid, dir.toLocal8Bit().constData(), pid);
}
