// Creates the program's windows in-process on a real display (Xvfb) and saves pictures of them:
// the main window in English and in Chinese (and narrow), the add dialog with its advanced panel,
// About and the quit box in both languages, and the
// data monitor watching a busy port. LUMPORT_SANDBOX must name a prepared sandbox whose
// program.ini holds the ports; the first port is the busy one.

#include "ShotHelpers.h"
#include "TestHelpers.h"
#include "PtyApp.h"

#include "Unit_About.h"
#include "Unit_Add.h"
#include "Unit_Main.h"
#include "Unit_Monitor.h"
#include "Unit_MsgBox.h"
#include "Unit_Pro.h"

#include "LumportPaths.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>
#include <functional>

namespace {

// The About window and the quit box, shown modelessly for the picture.
void saveDialogs(const char *lang)
{
    for (QDialog *d : {static_cast<QDialog *>(frm_About), static_cast<QDialog *>(frm_MsgBox)}) {
        d->show();
        pause(300);
        save(d, (QStringLiteral("%1-%2.png").arg(d == frm_About ? QStringLiteral("about") : QStringLiteral("quit"),
                                                          QString::fromLatin1(lang))));
        d->hide();
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: lumport_shots <output folder>\n");
        return 2;
    }
    g_out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(g_out);

    CreateAllForms();
    frm_Main->ShowAtStart();
    waitFor([] { return frm_Main->RowCount() == 3; }, 10000);
    if (frm_Main->RowCount() != 3) {
        std::fprintf(stderr, "the ports did not come up\n");
        return 1;
    }

    // An application on the first port writes a line every few milliseconds; the peer echoes it.
    PtyApp busy(LumportPaths::PortDir() + QStringLiteral("/") + frm_Main->Cell(0, colCOMName));
    int lineNo = 0;
    QTimer traffic;
    traffic.setInterval(40);
    QObject::connect(&traffic, &QTimer::timeout, [&] {
        busy.writeAll(QStringLiteral("$GPRMC,%1,A,4807.038,N,01131.000,E*6A\r\n").arg(lineNo++, 6, 10, QLatin1Char('0')).toLatin1());
        busy.readFor(0);
    });
    traffic.start();
    pause(1500);
    frm_Main->SelectRow(0);
    save(frm_Main, QStringLiteral("main-en.png"));

    whenModal([](QWidget *w) {
        w->findChild<QPushButton *>(QStringLiteral("btn_Advanced"))->click();
        pause(300);
        save(w, QStringLiteral("add-advanced-en.png"));
        w->findChild<QPushButton *>(QStringLiteral("btn_Advanced"))->click();
        qobject_cast<QDialog *>(w)->reject();
    });
    ShowFrmAdd();

    whenModal([](QWidget *w) {
        if (auto *start = w->findChild<QAbstractButton *>(QStringLiteral("btn_Start")); start && start->isEnabled())
            start->click();
        pause(2000);
        save(w, QStringLiteral("monitor-busy-port.png"));
        w->close();
    });
    frm_Main->SelectRow(0);
    frm_Main->ToolsCommand(1);

    // A narrow window wraps its tool bar.
    const QSize full = frm_Main->size();
    frm_Main->resize(560, full.height());
    pause(300);
    save(frm_Main, QStringLiteral("main-narrow-en.png"));
    frm_Main->resize(full);
    saveDialogs("en");

    frm_Main->LangClick();
    pause(500);
    save(frm_Main, QStringLiteral("main-zh.png"));
    saveDialogs("zh");
    whenModal([](QWidget *w) {
        pause(300);
        save(w, QStringLiteral("add-advanced-zh.png"));
        qobject_cast<QDialog *>(w)->reject();
    });
    // The language switch toggled the advanced panel open.
    ShowFrmAdd();
    // Back to English, so the sandbox's program.ini ends as it began.
    frm_Main->LangClick();

    traffic.stop();
    busy.close();
    frm_Main->CloseWithoutAsking();
    DestroyAllForms();
    return g_failures ? 1 : 0;
}
