// The main window's states (shown, minimised, in the notification area) and its close sequence.
#include "Unit_Main.h"
#include "ui_Unit_Main.h"

#include "Unit_MsgBox.h"
#include "Unit_Pro.h"
#include "Unit_ProSys.h"
#include "Unit_ProText.h"
#include "Unit_Thread.h"
#include "Unit_lang_Pro.h"
#include "VSCOM2Net.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTimer>

// --- the window's states ----------------------------------------------------------------------

void Tfrm_Main::ShowTrayBalloon()
{
    TrayIcon1->showMessage(Text("lang_Hint_TrayHint"), Text("lang_Hint_TrayInfo"), QSystemTrayIcon::Information, 10000);
}

bool Tfrm_Main::TrayAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

QString Tfrm_Main::NoTrayText()
{
    // Not a text of the table: it explains the desktop, not a command.
    return LangList && LangList->IsChinese
        ? QStringLiteral("此桌面没有通知区域：窗口改为最小化到任务栏。")
        : QStringLiteral("No notification area on this desktop: the window is minimised to the task bar instead.");
}

void Tfrm_Main::UpdateTrayHint()
{
    const bool tray = TrayAvailable();
    ui->N7->setToolTip(tray ? QString() : NoTrayText());
    if (!tray && ui->N7->isChecked())
        statusBar()->showMessage(NoTrayText());
    else if (m_trayHintShown)
        statusBar()->clearMessage();
    m_trayHintShown = !tray && ui->N7->isChecked();
}

void Tfrm_Main::HideToTray(bool Balloon)
{
    if (!TrayAvailable()) {
        // Hidden without an icon the window could only come back through a second start.
        UpdateTrayHint();
        m_quietMinimize = true;
        showMinimized();
        m_quietMinimize = false;
        return;
    }
    // Hidden straight away, without asking the window manager to iconify first: a window that
    // Qt believes minimised comes back minimised again when it is next shown.
    TrayIcon1->show();
    hide();
    if (Balloon) {
        ShowTrayBalloon();
        m_balloonCount++;
    }
}

void Tfrm_Main::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !isMinimized() || m_closing || m_quietMinimize)
        return;
    if (!TrayAvailable()) {
        UpdateTrayHint();
        return;
    }
    // The user minimised the window: into the notification area.
    TrayIcon1->show();
    ShowTrayBalloon();
    m_balloonCount++;
    QTimer::singleShot(0, this, [this] {
        if (isMinimized())
            hide();
    });
}

void Tfrm_Main::ShowAtStart()
{
    UpdateTrayHint();
    if (m_startMinimized) {
        // Straight into the notification area, without the balloon; the window is not shown
        // until the icon asks for it.
        HideToTray(false);
    } else {
        show();
    }
}

void Tfrm_Main::ShowFromTray()
{
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void Tfrm_Main::OnShowRequest()
{
    ShowFromTray();
    // Without a notification area (the offscreen platform among them) Qt's stand-in icon needs a
    // window system that is not there.
    if (TrayAvailable())
        TrayIcon1->show();
}

void Tfrm_Main::SetMinimized(bool Minimized)
{
    m_startMinimized = Minimized;
    if (isVisible()) {
        if (Minimized)
            HideToTray(false);
        else if (isMinimized())
            setWindowState(windowState() & ~Qt::WindowMinimized);
    }
}

// --- closing ----------------------------------------------------------------------------------

bool Tfrm_Main::FormCloseQuery()
{
    if (!frm_MsgBox)
        return true;
    ExecWindowModal(frm_MsgBox);
    return MsgBoxResult;
}

void Tfrm_Main::closeEvent(QCloseEvent *event)
{
    if (m_closed) {
        event->accept();
        return;
    }
    if (!m_closeWithoutAsking && !m_sessionEnding && !FormCloseQuery()) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
    QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
}

void Tfrm_Main::CloseWithoutAsking()
{
    if (m_closed)
        return;
    m_closeWithoutAsking = true;
    // A modal window may be open; its loop ends with the application's.
    FormClose();
    hide();
    QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
}

void Tfrm_Main::FormClose()
{
    if (m_closed || m_closing)
        return;
    m_closing = true;
    // A port that is still being created would get its bridge after its slot was passed; let
    // those threads finish first (they only wait for the control's create call and for us).
    // Each thread ends with an event for this thread (its row, its deletion), which wakes the wait.
    QElapsedTimer t;
    t.start();
    QTimer wake;
    wake.start(100);
    while (TAddCNThread::Running() > 0 && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();
    // A thread still stuck in the control keeps its bridge: its port is neither deleted nor its
    // bridge destroyed under it (here or in the destructor), and it no longer touches the window.
    // It may still read the text table and the settings when it comes back: those stay, too.
    m_abandoned = TAddCNThread::Abandon();
    const bool threadsLeft = TAddCNThread::Running() > 0;

    for (int i = 0; i < 256; ++i) {
        if (VSCOM2NetArr[i] && !m_abandoned.contains(VSCOM2NetArr[i])) {
            TDelCNThread del(VSCOM2NetArr[i]);
            del.wait();
        }
        QCoreApplication::processEvents();
    }
    LocalCOMList.clear();
    if (!threadsLeft) {
        FreeIni();
        FreeLangList();
        DoneLock();
    }
    m_closed = true;
}
