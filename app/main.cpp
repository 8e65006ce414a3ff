#include "Unit_Main.h"
#include "Unit_Single.h"
#include "Unit_StartChecks.h"

#include "LumportFiles.h"
#include "LumportPaths.h"
#include "PortGuardian.h"
#include "Unit_lang_Pro.h"

#include <QApplication>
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

// Qt's offscreen platform (the windowless start) says on the terminal, for every window shown,
// that it cannot do what a window system would ("This plugin does not support raise()"), and Qt
// says that root's session has no runtime folder, which the program does not use (its own
// places are chosen without Qt). Neither is news to the user and both would bury the program's
// own lines.
QtMessageHandler g_defaultHandler = nullptr;

void FilterPlatformNoise(QtMsgType Type, const QMessageLogContext &Context, const QString &Message)
{
    if (Type == QtWarningMsg
        && (Message.startsWith(QLatin1String("This plugin does not support"))
            || Message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))))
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
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    ReserveWorkerThreads();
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
