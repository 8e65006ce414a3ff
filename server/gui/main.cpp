#include "Unit_Main.h"
#include "Unit_Single.h"

#include "LumportPaths.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    const QString name = LumportPaths::SingleInstanceName();
    // Another instance runs: ask it to show itself and end, without any window.
    if (TSingleInstance::NotifyRunning(name))
        return 0;

    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    TSingleInstance single;
    if (!single.Listen(name)) {
        // Started at the same moment as another instance, which won the name.
        TSingleInstance::NotifyRunning(name);
        return 0;
    }
    QObject::connect(&single, &TSingleInstance::ShowRequested, [] {
        if (frm_Main)
            frm_Main->OnShowRequest();
    });
    TQuitSignals quitSignals;
    QObject::connect(&quitSignals, &TQuitSignals::QuitRequested, [] {
        if (frm_Main)
            frm_Main->CloseWithoutAsking();
        else
            QCoreApplication::quit();
    });

    CreateAllForms();
    frm_Main->ShowAtStart();
    app.exec();
    DestroyAllForms();
    return 0;
}
