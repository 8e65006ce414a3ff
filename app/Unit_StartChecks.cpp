#include "Unit_StartChecks.h"

#include "LumportPaths.h"
#include "Unit_BridgeTable.h"
#include "Unit_PortList.h"
#include "Unit_Thread.h"
#include "TVSPortAx.h"
#include "Unit_Ini.h"
#include "Unit_lang_Pro.h"
#include "VSCOM2Net.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMessageBox>
#include <QSaveFile>
#include <QTimer>
#include <QWidget>

#include <cerrno>
#include <cstdio>

#include <signal.h>
#include <unistd.h>

namespace {

QStringList g_startFailures;
// Set by StartProblems when no port can be made at all; the terminal line then says so.
QString g_noPortReason;

} // namespace

void NoteStartFailure(const QString &Text)
{
    g_startFailures << Text;
}

void ForgetStartFailures()
{
    g_startFailures.clear();
}

QStringList StartProblems()
{
    QStringList problems = g_startFailures;
    g_noPortReason.clear();
    {
        TVSPortAx probe;
        if (!probe.IsValid())
            problems << ExtraText("lang_Start_NoDriver").arg(probe.ErrorText());
        if (!probe.IsValid())
            g_noPortReason = problems.last();
    }
    QString why;
    if (!LumportPaths::EnsurePrivateDir(LumportPaths::PortDir(), LumportPaths::IsRoot() ? 0755 : 0700, &why))
        problems << ExtraText("lang_Start_PortDirRefused").arg(why);
    if (g_noPortReason.isEmpty() && !why.isEmpty())
        g_noPortReason = problems.last();
    // Said here, once: otherwise every later change would fail without a word.
    const QString ini = IniAccessProblem();
    if (!ini.isEmpty())
        problems << ini;
    const QString leftOut = LeftOutPortsProblem();
    if (!leftOut.isEmpty())
        problems << leftOut;
    return problems;
}

void ReportStartProblems(QWidget *Parent)
{
    const QStringList problems = StartProblems();
    if (problems.isEmpty())
        return;
    for (const QString &p : problems)
        std::fprintf(stderr, "Corvel-Lumport: %s\n", p.toLocal8Bit().constData());
    auto *box = new QMessageBox(QMessageBox::Warning, GetLangText(QStringLiteral("lang_Main_AppTitle")), problems.join(u'\n'),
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
    // In a folder that is not ours anyone may have left the note.
    if (!LumportPaths::IsPrivatePath(LumportPaths::PortDir()))
        return 0;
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

namespace {

// The ports whose link this program made in a folder of its own: a link of the same name that
// somebody else put there (in a folder others may write in) leads into their terminal, not ours.
QStringList madePorts(const QString &Dir)
{
    QStringList made;
    TPortRows *rows = PortList().Rows();
    if (!rows || !LumportPaths::IsPrivatePath(Dir))
        return made;
    const QList<TRcd_CN> records = rows->PortRows();
    for (int r = 0; r < records.size(); ++r) {
        const QString &name = records.at(r).COMName;
        TVSCOM2NetUnit *bridge = rows->Bridges().BridgeOfRow(r);
        if (bridge && bridge->VSPort && bridge->VSPort->LinkPath() == Dir + QLatin1Char('/') + name)
            made << name;
    }
    return made;
}

void announceNow()
{
    const QString dir = QDir::toNativeSeparators(LumportPaths::PortDir());
    const QStringList made = madePorts(LumportPaths::PortDir());
    QString line;
    if (!made.isEmpty()) {
        line = ExtraText("lang_Start_WindowlessPorts").arg(made.join(QStringLiteral(", ")), dir, made.first());
    } else {
        QString why;
        if (!g_noPortReason.isEmpty())
            // The start problems, printed just before, say it once already.
            why = ExtraText("lang_Start_SeeAbove");
        else if (PortRecList.isEmpty())
            why = ExtraText("lang_Start_IniListsNone").arg(IniFilePath());
        else
            why = ExtraText("lang_Start_NoneMade")
                      .arg(PortRecList.size())
                      .arg(IniFilePath());
        line = ExtraText("lang_Start_WindowlessNoPort").arg(dir, why);
    }
    line += u'\n' + ExtraText("lang_Start_HowToStop").arg(long(::getpid()));
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    // A refused folder is another user's or open to everyone: nothing of ours goes into it.
    if (!LumportPaths::EnsurePrivateDir(LumportPaths::PortDir(), LumportPaths::IsRoot() ? 0755 : 0700, nullptr))
        return;
    QSaveFile note(WindowlessNotePath());
    if (note.open(QIODevice::WriteOnly)) {
        note.write(QByteArray::number(qint64(::getpid())) + '\n');
        note.commit();
    }
}

// The line names the ports made, so it waits for the ports the start is still making (bounded:
// a port thread stuck in the control must not keep the line back for good).
void announceWhenPortsAreMade(int triesLeft)
{
    if (!g_windowless)
        return;
    if (TAddCNThread::Running() == 0 || triesLeft <= 0) {
        announceNow();
        return;
    }
    QTimer::singleShot(20, [triesLeft] { announceWhenPortsAreMade(triesLeft - 1); });
}

} // namespace

void AnnounceWindowless()
{
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        return;
    g_windowless = true;
    announceWhenPortsAreMade(500);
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
