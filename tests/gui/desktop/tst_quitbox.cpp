// The quit box on a real X display with a window manager (openbox), through on_desktop.sh: what
// the window manager offers on it, read back from the X server as a pager or task bar reads it.

#include "TestHelpers.h"
#include "TestSandbox.h"

#include "Unit_Main.h"
#include "Unit_MsgBox.h"

#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// One property of a window as xprop prints it, "" while the window manager has not set it.
QString xprop(QWidget *w, const char *property)
{
    QProcess p;
    p.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(w->winId()),
                                      QString::fromLatin1(property)});
    if (!p.waitForFinished(5000) || p.exitCode() != 0)
        return QString();
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    return out.contains(QLatin1String("not found")) ? QString() : out;
}

// Bounded, so that a stuck call fails the test instead of leaving the modal box up.
bool xdotool(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished();
        return false;
    }
    return p.exitCode() == 0;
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
        sb = std::make_unique<TestSandbox>();
        writeFile(sb->filePath(QStringLiteral("program.ini")), "[System]\nLanguage=0\nAutoRun=0\n");
        CreateAllForms();
        QVERIFY(frm_Main && frm_MsgBox);
        frm_Main->ShowAtStart();
        QVERIFY(QTest::qWaitForWindowExposed(frm_Main));
    }

    void cleanup()
    {
        DestroyAllForms();
        sb.reset();
    }

    void offersNoWindowButtonsAndAnswersFromTheKeyboard()
    {
        QSignalSpy minimize(frm_MsgBox, &Tfrm_MsgBox::MinimizeRequested);
        QString actions, extents, transientFor, title;
        bool exposed = false, active = false;
        QPoint moved;
        whenModal([&](QWidget *w) {
            if (w != frm_MsgBox) {
                w->close();
                return;
            }
            exposed = QTest::qWaitForWindowExposed(w);
            if (!QTest::qWaitFor([&] { return !(actions = xprop(w, "_NET_WM_ALLOWED_ACTIONS")).isEmpty(); }, 5000))
                actions.clear();
            extents = xprop(w, "_NET_FRAME_EXTENTS");
            transientFor = xprop(w, "WM_TRANSIENT_FOR");
            active = QTest::qWaitFor([w] { return w->isActiveWindow(); }, 5000);

            // The box's own title bar shows the title and moves the box when dragged.
            if (auto *bar = w->findChild<QLabel *>(QStringLiteral("pnl_Title"))) {
                title = bar->text();
                const QPoint from = w->pos();
                const QPoint grip = bar->mapToGlobal(QPoint(bar->width() / 2, bar->height() / 2));
                xdotool({QStringLiteral("mousemove"), QString::number(grip.x()), QString::number(grip.y()),
                         QStringLiteral("mousedown"), QStringLiteral("1")});
                for (int step = 1; step <= 8 && w->pos() == from; ++step) {
                    xdotool({QStringLiteral("mousemove"), QString::number(grip.x() + 10 * step),
                             QString::number(grip.y() + 5 * step)});
                    if (QTest::qWaitFor([&] { return w->pos() != from; }, 250))
                        break;
                }
                xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
                moved = w->pos() - from;
            }
            // Enter through the X server: the box has the keyboard, and Minimize the focus.
            xdotool({QStringLiteral("key"), QStringLiteral("Return")});
            if (!QTest::qWaitFor([w] { return !w->isVisible(); }, 5000))
                w->close();
        });
        frm_Main->close();

        QVERIFY(exposed);
        QVERIFY2(!actions.isEmpty(), "the window manager set no allowed actions on the quit box");
        for (const char *offered : {"_NET_WM_ACTION_CLOSE", "_NET_WM_ACTION_MINIMIZE",
                                    "_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT",
                                    "_NET_WM_ACTION_FULLSCREEN", "_NET_WM_ACTION_RESIZE"})
            QVERIFY2(!actions.contains(QLatin1String(offered)), qPrintable(actions));
        QVERIFY2(actions.contains(QLatin1String("_NET_WM_ACTION_MOVE")), qPrintable(actions));
        // No frame of the window manager's, so no title bar of its own with buttons on it.
        QVERIFY2(extents.endsWith(QLatin1String("= 0, 0, 0, 0")), qPrintable(extents));
        QVERIFY2(transientFor.contains(QLatin1String("window id")), qPrintable(transientFor));
        QVERIFY(active);
        QCOMPARE(title, QStringLiteral("Tips"));
        QVERIFY2(moved.x() > 0 && moved.y() > 0, qPrintable(QStringLiteral("%1,%2").arg(moved.x()).arg(moved.y())));

        QCOMPARE(minimize.count(), 1);
        QVERIFY(!MsgBoxResult);
        QVERIFY(!frm_Main->Closed());
    }
};

QTEST_MAIN(tst_QuitBox)
#include "tst_quitbox.moc"
