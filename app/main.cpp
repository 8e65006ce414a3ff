#include "Unit_Main.h"
#include "Unit_Single.h"
#include "Unit_StartChecks.h"
#include "frmUpgrade.h"

#include "LumportFiles.h"
#include "LumportPaths.h"
#include "PortGuardian.h"
#include "Unit_lang_Pro.h"

#include <QApplication>
#include <QGuiApplication>
#include <QSemaphore>
#include <QThreadPool>

#include <algorithm>
#include <memory>

#include <cstdio>

#include <sys/resource.h>

namespace {

// Every port, TCP client and server connection holds descriptors; the usual soft limit of 1024
// is far below what the hard limit allows.
void RaiseFileLimit()
{
    struct rlimit lim {};
    if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
        lim.rlim_cur = lim.rlim_max;
        setrlimit(RLIMIT_NOFILE, &lim);
    }
}

// Qt converts and scales larger images on the global thread pool, whose threads come and go
// on demand. A thread made while every descriptor is taken (a flooded TCP server) cannot create
// its event loop's wakeup and GLib aborts the program. So the pool's few threads are made now,
// at start, and are kept for good.
void ReserveWorkerThreads()
{
    QThreadPool *pool = QThreadPool::globalInstance();
    const int n = std::clamp(QThread::idealThreadCount(), 1, 4);
    pool->setMaxThreadCount(n);
    pool->setExpiryTimeout(-1);
    // Each task holds its thread until all are running, so the pool has to make n of them.
    struct Gate
    {
        QSemaphore started, go;
    };
    const auto gate = std::make_shared<Gate>();
    for (int i = 0; i < n; ++i)
        pool->start([gate] {
            gate->started.release();
            gate->go.acquire();
        });
    gate->started.acquire(n);
    gate->go.release(n);
}

// How the platform of the windows was chosen: left to Qt (also when QT_QPA_PLATFORM asks for
// one), or by this program because no display may be there.
enum class TPlatformChoice { LeftToQt, NoDisplay, DisplayOrNone };
TPlatformChoice g_platformChoice = TPlatformChoice::LeftToQt;

// Qt cannot start its window platform without a display and then ends the program (over ssh,
// in a container). Where no platform was asked for, the windowless start takes over: at once
// when no display is named, and after the X display named fails to answer.
void ChooseWindowPlatform()
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return;
    const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY");
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || qgetenv("XDG_SESSION_TYPE") == "wayland";
    if (!x11 && !wayland) {
        g_platformChoice = TPlatformChoice::NoDisplay;
        qputenv("QT_QPA_PLATFORM", "offscreen");
    } else if (!wayland) {
        // The X platform is what Qt would take here; it gives way when the display does not answer.
        g_platformChoice = TPlatformChoice::DisplayOrNone;
        qputenv("QT_QPA_PLATFORM", "xcb;offscreen");
    }
}

// Once the platform runs: the programs this one starts (a browser for a web page) choose their own.
void SayWindowPlatform(bool Chinese)
{
    if (g_platformChoice == TPlatformChoice::LeftToQt)
        return;
    qunsetenv("QT_QPA_PLATFORM");
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        return;
    const QString line = g_platformChoice == TPlatformChoice::NoDisplay
        ? ExtraText("lang_Start_NoDisplay", Chinese)
        : ExtraText("lang_Start_DisplayUnreachable", Chinese).arg(qEnvironmentVariable("DISPLAY"));
    std::fprintf(stderr, "Corvel-Lumport: %s\n", line.toLocal8Bit().constData());
}

// Qt's offscreen platform (the windowless start) says on the terminal, for every window shown,
// that it cannot do what a window system would ("This plugin does not support raise()"); Qt
// says what it thinks of the session's runtime folder (none, another user's, open to others),
// which the program does not use (its own places are chosen without Qt); and an X display that
// does not answer is said in the program's words. None of it is news to the user and all of it
// would bury the program's own lines.
QtMessageHandler g_defaultHandler = nullptr;

bool IsPlatformNoise(QtMsgType Type, const QString &Message)
{
    // Qt tells of the failed X platform at several levels before it takes the offscreen one.
    if (g_platformChoice == TPlatformChoice::DisplayOrNone
        && (Message.startsWith(QLatin1String("could not connect to display"))
            || Message.startsWith(QLatin1String("Could not load the Qt platform plugin \"xcb\""))))
        return true;
    return Type == QtWarningMsg
        && (Message.startsWith(QLatin1String("This plugin does not support"))
            || (Message.startsWith(QLatin1String("QStandardPaths: "))
                && (Message.contains(QLatin1String("runtime directory"))
                    || Message.contains(QLatin1String("XDG_RUNTIME_DIR")))));
}

void FilterPlatformNoise(QtMsgType Type, const QMessageLogContext &Context, const QString &Message)
{
    if (IsPlatformNoise(Type, Message))
        return;
    if (g_defaultHandler)
        g_defaultHandler(Type, Context, Message);
}

} // namespace

int main(int argc, char *argv[])
{
    LumportFiles::IgnoreFileSizeSignal();
    RaiseFileLimit();
    // The locks decide, not the socket, whose names anyone can squat.
    const bool chinese = IsChineseSystem();
    QString why;
    if (TInstanceLocks::Take(chinese, why) == TInstanceLocks::Result::Taken) {
        // It is asked to show itself; this start ends without any window, also when it cannot be.
        if (!TSingleInstance::NotifyRunning(LumportPaths::SingleInstanceName(), 1000)) {
            why += ExtraText("lang_Single_NotShown", chinese);
            std::fprintf(stderr, "Corvel-Lumport: %s\n", why.toLocal8Bit().constData());
        } else {
            ReportWindowlessInstance();
        }
        return 0;
    }
    if (!why.isEmpty())
        std::fprintf(stderr, "Corvel-Lumport: %s\n", why.toLocal8Bit().constData());
    int listenFd = -1;
    const TSingleInstance::Claim claim =
        TSingleInstance::ClaimOrNotify(LumportPaths::SingleInstanceName(), listenFd);
    // Another instance runs: it was asked to show itself; end without any window.
    if (claim == TSingleInstance::Claim::Notified) {
        ReportWindowlessInstance();
        return 0;
    }

    // Before any thread exists: links a killed earlier run left are removed, and those of this run
    // are removed however it ends.
    const QString portDir = LumportPaths::PortDir();
    PortGuardian::SweepStalePorts(portDir);
    PortGuardian::Start(portDir);

    g_defaultHandler = qInstallMessageHandler(FilterPlatformNoise);
    ChooseWindowPlatform();
    QApplication app(argc, argv);
    SayWindowPlatform(chinese);
    app.setQuitOnLastWindowClosed(false);
    ReserveWorkerThreads();
    Tfrm_Q58Upgrade::ReserveEngineThread();
    TQuitSignals quitSignals;
    TSingleInstance single;
    if (claim == TSingleInstance::Claim::First)
        single.Adopt(listenFd);
    else
        std::fprintf(stderr, "Corvel-Lumport: %s\n",
                     ExtraText("lang_Single_NamesHeld", chinese).toLocal8Bit()
                         .constData());
    QObject::connect(&single, &TSingleInstance::ShowRequested, [] {
        if (frm_Main)
            frm_Main->OnShowRequest();
    });
    QObject::connect(&quitSignals, &TQuitSignals::QuitRequested, [] {
        if (frm_Main)
            frm_Main->CloseWithoutAsking();
        else
            QCoreApplication::quit();
    });

    CreateAllForms();
    frm_Main->ShowAtStart();
    ReportStartProblems(frm_Main);
    TQuitSignals::StartupDone();
    // Said once a Ctrl+C or kill is answered by a normal quit.
    AnnounceWindowless();
    app.exec();
    ForgetWindowless();
    DestroyAllForms();
    return 0;
}
