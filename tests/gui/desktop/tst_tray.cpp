// The main window and its notification-area icon on a real X display with a window manager,
// with a notification area (trayer) or, when LUMPORT_TEST_NO_TRAY=1, without one. Runs through
// on_desktop.sh; clicks reach the icon as a user's would, through the X server (xdotool).

#include "TestHelpers.h"
#include "TestSandbox.h"

#include "Unit_Main.h"
#include "Unit_Monitor.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTreeWidget>

#include <memory>

namespace {

bool xdotool(const QStringList &args)
{
    return QProcess::execute(QStringLiteral("xdotool"), args) == 0;
}

QSystemTrayIcon *trayIcon() { return component<QSystemTrayIcon>(frm_Main, "TrayIcon1"); }

bool clickIcon(int button)
{
    const QPoint c = trayIcon()->geometry().center();
    // No --sync: it waits for the pointer to move, and it may already stand there.
    return xdotool({QStringLiteral("mousemove"), QString::number(c.x()),
                    QString::number(c.y()), QStringLiteral("click"), QString::number(button)});
}

bool withTray()
{
    return !qEnvironmentVariableIsSet("LUMPORT_TEST_NO_TRAY");
}

// Long enough for a window manager's late answer (a stray minimise) to have arrived.
constexpr int kSettleMs = 1500;

} // namespace

class tst_Tray : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestSandbox> sb;

    void start(const QByteArray &system = QByteArray())
    {
        sb = std::make_unique<TestSandbox>();
        writeFile(sb->filePath(QStringLiteral("program.ini")), "[System]\nLanguage=0\nAutoRun=0\n" + system);
        CreateAllForms();
        QVERIFY(frm_Main);
        frm_Main->ShowAtStart();
    }

    void waitForIcon()
    {
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(trayIcon()->isVisible() && trayIcon()->geometry().width() > 0
                                     && trayIcon()->geometry().x() > 0, 10000);
    }

private slots:
    void init()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X display (run through on_desktop.sh)");
    }

    void cleanup()
    {
        DestroyAllForms();
        sb.reset();
    }

    void trayStartFirstClickShowsTheWindow()
    {
        if (!withTray())
            QSKIP("needs a notification area");
        // The fault showed in four starts of five, so a few starts in a row.
        for (int round = 0; round < 4; ++round) {
            start("FormMini=1\n");
            waitForIcon();
            QVERIFY(!frm_Main->isVisible());
            QVERIFY(clickIcon(1));
            QTRY_VERIFY(frm_Main->isVisible());
            QVERIFY(QTest::qWaitForWindowExposed(frm_Main));
            QTest::qWait(kSettleMs);
            QVERIFY2(frm_Main->isVisible() && !frm_Main->isMinimized(), qPrintable(QString::number(round)));
            QCOMPARE(frm_Main->BalloonCount(), 0);
            QVERIFY(trayIcon()->isVisible());
            cleanup();
        }
    }

    void minimisingHidesIntoTheTrayAndOneClickBringsItBack()
    {
        if (!withTray())
            QSKIP("needs a notification area");
        start();
        QVERIFY(QTest::qWaitForWindowExposed(frm_Main));
        QVERIFY(xdotool({QStringLiteral("windowminimize"), QString::number(frm_Main->winId())}));
        QTRY_VERIFY(!frm_Main->isVisible());
        waitForIcon();
        QCOMPARE(frm_Main->BalloonCount(), 1);
        for (int round = 0; round < 2; ++round) {
            QVERIFY(clickIcon(1));
            QTRY_VERIFY(frm_Main->isVisible());
            QVERIFY(QTest::qWaitForWindowExposed(frm_Main));
            QTest::qWait(kSettleMs);
            QVERIFY(frm_Main->isVisible() && !frm_Main->isMinimized());
            QCOMPARE(frm_Main->BalloonCount(), round + 1);
            // The tray option puts it back, with the balloon.
            frm_Main->findChild<QAction *>(QStringLiteral("N7"))->trigger();
            QTRY_VERIFY(!frm_Main->isVisible());
            QCOMPARE(frm_Main->BalloonCount(), round + 2);
            frm_Main->findChild<QAction *>(QStringLiteral("N7"))->trigger();
        }
        // The quit box's Minimize: into the tray without the balloon.
        QVERIFY(clickIcon(1));
        QTRY_VERIFY(frm_Main->isVisible());
        const int balloons = frm_Main->BalloonCount();
        whenModal([](QWidget *w) { w->findChild<QPushButton *>(QStringLiteral("btn_Min"))->click(); });
        frm_Main->close();
        QTRY_VERIFY(!frm_Main->isVisible());
        QVERIFY(trayIcon()->isVisible());
        QVERIFY(!frm_Main->Closed());
        QCOMPARE(frm_Main->BalloonCount(), balloons);
    }

    void trayMenuOpensWhileTheMonitorIsModal()
    {
        if (!withTray())
            QSKIP("needs a notification area");
        start();
        QVERIFY(QTest::qWaitForWindowExposed(frm_Main));
        trayIcon()->show();
        waitForIcon();
        frm_Main->AppendRow(QStringList(colCount, QStringLiteral("COM3")));
        frm_Main->SelectRow(0);
        bool opened = false;
        whenModal([&](QWidget *w) {
            QCOMPARE(w, static_cast<QWidget *>(frm_Monitor));
            QVERIFY(QTest::qWaitForWindowExposed(w));
            QVERIFY(clickIcon(3));
            opened = QTest::qWaitFor([] { return trayIcon()->contextMenu()->isVisible(); }, 5000);
            trayIcon()->contextMenu()->close();
            w->close();
        });
        frm_Main->ToolsCommand(1);
        QVERIFY(opened);
    }

    void withoutATrayMinimisingKeepsTheWindowOnTheTaskBar()
    {
        if (withTray())
            QSKIP("runs without a notification area");
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
        start("FormMini=1\n");
        // Started minimised on the task bar rather than hidden where nothing can bring it back.
        QTRY_VERIFY(frm_Main->isVisible() && frm_Main->isMinimized());
        QAction *n7 = frm_Main->findChild<QAction *>(QStringLiteral("N7"));
        QVERIFY(n7->isChecked());
        QVERIFY(!n7->toolTip().isEmpty() && n7->toolTip() != n7->text());
        QCOMPARE(frm_Main->statusBar()->currentMessage(), n7->toolTip());

        frm_Main->ShowFromTray();
        QVERIFY(QTest::qWaitForWindowExposed(frm_Main));
        QVERIFY(xdotool({QStringLiteral("windowminimize"), QString::number(frm_Main->winId())}));
        QTRY_VERIFY(frm_Main->isMinimized());
        QTest::qWait(kSettleMs);
        QVERIFY(frm_Main->isVisible());
        QVERIFY(!trayIcon()->isVisible());
        QCOMPARE(frm_Main->BalloonCount(), 0);
    }
};

QTEST_MAIN(tst_Tray)
#include "tst_tray.moc"
