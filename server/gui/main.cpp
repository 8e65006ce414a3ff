#include "Unit_Main.h"
#include "Unit_Single.h"
#include "Unit_StartChecks.h"

#include "LumportPaths.h"
#include "PortGuardian.h"

#include <QApplication>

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

} // namespace

int main(int argc, char *argv[])
{
    RaiseFileLimit();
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

    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    TQuitSignals quitSignals;
    TSingleInstance single;
    if (claim == TSingleInstance::Claim::First)
        single.Adopt(listenFd);
    else
        qWarning("Corvel-Lumport: other users hold the single-instance names; a second start will not be noticed");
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
    AnnounceWindowless();
    TQuitSignals::StartupDone();
    app.exec();
    ForgetWindowless();
    DestroyAllForms();
    return 0;
}
