// The quit box on a real X display with a window manager (openbox), through on_desktop.sh: what
// the window manager offers on it, read back from the X server as a pager or task bar reads it,
// and the keys the user presses, sent through the X server.
//
// The box runs modally inside the main window's close query. Everything the test does to it runs
// from a timer inside the box's own loop, every wait is bounded, and the box is closed on every
// path (a rescue timer closes it when a check got stuck), so a failure ends the test.

#include "TestHelpers.h"
#include "TestSandbox.h"

#include "Unit_Main.h"
#include "Unit_MsgBox.h"

#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <memory>

namespace {

// A desktop tool run to its end, killed after 5 s so that a stuck call fails a check.
bool runTool(const QString &program, const QStringList &args, QString *out = nullptr)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(1000);
        return false;
    }
    if (out)
        *out = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// One property of a window as xprop prints it, "" while the window manager has not set it.
QString xprop(QWidget *w, const char *property)
{
    QString out;
    if (!runTool(QStringLiteral("xprop"),
                 {QStringLiteral("-id"), QString::number(w->winId()), QString::fromLatin1(property)}, &out))
        return QString();
    return out.contains(QLatin1String("not found")) ? QString() : out;
}

bool xdotool(const QStringList &args)
{
    return runTool(QStringLiteral("xdotool"), args);
}

// What the test saw of the box while it was up.
struct Seen
{
    bool beforeItsLoop = false; // the box was modal while exec() had not started its loop yet
    bool exposed = false;
    bool active = false;
    bool centred = false;
    bool onScreen = false;
    QWidget *focus = nullptr;
    QString actions, extents, transientFor, title, geometry;
    QPoint moved;
    bool keyClosed = false;
    bool rescued = false;
};

void look(QWidget *w, Seen &seen)
{
    seen.exposed = QTest::qWaitForWindowExposed(w);
    if (!QTest::qWaitFor([&] { return !(seen.actions = xprop(w, "_NET_WM_ALLOWED_ACTIONS")).isEmpty(); }, 5000))
        seen.actions.clear();
    seen.extents = xprop(w, "_NET_FRAME_EXTENTS");
    seen.transientFor = xprop(w, "WM_TRANSIENT_FOR");
    seen.active = QTest::qWaitFor([w] { return w->isActiveWindow(); }, 5000);
    seen.focus = QApplication::focusWidget();

    // The box draws its own frame. What Qt reckons from the window manager's frame and from the
    // native window's place can lag behind under a reparenting window manager, so the box's
    // own geometry is the one to go by (it follows the X server's).
    const QRect screen = w->screen()->availableGeometry();
    const QRect frame = w->geometry();
    const QPoint off = frame.center() - screen.center();
    seen.centred = qAbs(off.x()) <= 1 && qAbs(off.y()) <= 1;
    seen.onScreen = screen.contains(frame);
    seen.geometry = QStringLiteral("box %1,%2 %3x%4 on %5x%6")
                        .arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())
                        .arg(screen.width()).arg(screen.height());

    // The box's own title bar shows the title and moves the box when dragged.
    auto *bar = w->findChild<QLabel *>(QStringLiteral("pnl_Title"));
    if (!bar)
        return;
    seen.title = bar->text();
    const QPoint from = w->geometry().topLeft();
    const QPoint grip = from + bar->geometry().center();
    xdotool({QStringLiteral("mousemove"), QString::number(grip.x()), QString::number(grip.y()),
             QStringLiteral("mousedown"), QStringLiteral("1")});
    for (int step = 1; step <= 8 && w->geometry().topLeft() == from; ++step) {
        xdotool({QStringLiteral("mousemove"), QString::number(grip.x() + 10 * step),
                 QString::number(grip.y() + 5 * step)});
        if (QTest::qWaitFor([&] { return w->geometry().topLeft() != from; }, 250))
            break;
    }
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    seen.moved = w->geometry().topLeft() - from;
}

} // namespace

class tst_QuitBox : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestSandbox> sb;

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

    void offersNoWindowButtonsAndAnswersFromTheKeyboard_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("minimizeSignals");
        QTest::newRow("english-enter-minimizes") << 0 << "Return" << "Tips" << 1;
        QTest::newRow("chinese-escape-keeps-the-answer") << 1 << "Escape" << "提示" << 0;
    }

    void offersNoWindowButtonsAndAnswersFromTheKeyboard()
    {
        QFETCH(int, language);
        QFETCH(QString, key);
        sb = std::make_unique<TestSandbox>();
        writeFile(sb->filePath(QStringLiteral("program.ini")),
                  QStringLiteral("[System]\nLanguage=%1\nAutoRun=0\n").arg(language).toUtf8());
        CreateAllForms();
        QVERIFY(frm_Main && frm_MsgBox);
        frm_Main->ShowAtStart();
        QVERIFY(QTest::qWaitForWindowExposed(frm_Main));
        MsgBoxResult = false;

        QSignalSpy minimize(frm_MsgBox, &Tfrm_MsgBox::MinimizeRequested);
        Seen seen;
        // exec() opens its loop only after show(); a close before that would be lost.
        const int outsideLevel = QThread::currentThread()->loopLevel();
        QTimer check;
        check.setInterval(0);
        connect(&check, &QTimer::timeout, this, [&] {
            QWidget *w = QApplication::activeModalWidget();
            if (!w)
                return;
            if (QThread::currentThread()->loopLevel() == outsideLevel) {
                seen.beforeItsLoop = true;
                return;
            }
            check.stop();
            look(w, seen);
            xdotool({QStringLiteral("key"), key});
            seen.keyClosed = QTest::qWaitFor([w] { return !w->isVisible(); }, 5000);
            if (w->isVisible())
                static_cast<QDialog *>(w)->reject();
        });
        QTimer rescue;
        rescue.setSingleShot(true);
        connect(&rescue, &QTimer::timeout, this, [&] {
            check.stop();
            seen.rescued = true;
            // A box hidden before its loop ran comes back so that closing it ends the loop.
            if (!frm_MsgBox->isVisible())
                frm_MsgBox->show();
            frm_MsgBox->reject();
        });
        check.start();
        rescue.start(120000);
        frm_Main->close();
        rescue.stop();

        QVERIFY2(!seen.rescued, "the quit box was still up after two minutes");
        QVERIFY2(!seen.beforeItsLoop, "the quit box handled events before its modal loop ran");
        QVERIFY(seen.exposed);
        QVERIFY2(!seen.actions.isEmpty(), "the window manager set no allowed actions on the quit box");
        for (const char *offered : {"_NET_WM_ACTION_CLOSE", "_NET_WM_ACTION_MINIMIZE",
                                    "_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT",
                                    "_NET_WM_ACTION_FULLSCREEN", "_NET_WM_ACTION_RESIZE"})
            QVERIFY2(!seen.actions.contains(QLatin1String(offered)), qPrintable(seen.actions));
        QVERIFY2(seen.actions.contains(QLatin1String("_NET_WM_ACTION_MOVE")), qPrintable(seen.actions));
        // No frame of the window manager's, so no title bar of its own with buttons on it.
        QVERIFY2(seen.extents.endsWith(QLatin1String("= 0, 0, 0, 0")), qPrintable(seen.extents));
        QVERIFY2(seen.transientFor.contains(QLatin1String("window id")), qPrintable(seen.transientFor));
        QVERIFY2(seen.centred && seen.onScreen, qPrintable(seen.geometry));
        QVERIFY(seen.active);
        QCOMPARE(seen.focus ? seen.focus->objectName() : QString(), QStringLiteral("btn_Min"));
        QTEST(seen.title, "title");
        QVERIFY2(seen.moved.x() > 0 && seen.moved.y() > 0,
                 qPrintable(QStringLiteral("%1,%2").arg(seen.moved.x()).arg(seen.moved.y())));

        // The key went through the X server: the box had the keyboard.
        QVERIFY2(seen.keyClosed, qPrintable(key));
        QTEST(int(minimize.count()), "minimizeSignals");
        QVERIFY(!MsgBoxResult);
        QVERIFY(!frm_Main->Closed());
    }
};

QTEST_MAIN(tst_QuitBox)
#include "tst_quitbox.moc"
