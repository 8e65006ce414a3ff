// The main window's commands and options, the port list operations and the language switch,
// driven through the real windows, real ports and loopback peers.

#include "TestHelpers.h"
#include "FitCheck.h"
#include "LoopbackPorts.h"
#include "PtyApp.h"
#include "TestSandbox.h"

#include "Unit_About.h"
#include "Unit_Add.h"
#include "Unit_IOThreads.h"
#include "Unit_Ini.h"
#include "Unit_Main.h"
#include "Unit_PortList.h"
#include "Unit_Monitor.h"
#include "Unit_MsgBox.h"
#include "Unit_Pro.h"
#include "Unit_ProSys.h"
#include "Unit_ProText.h"
#include "Unit_Thread.h"
#include "Unit_lang_Pro.h"
#include "VSCOM2Net.h"
#include "uLumportBuffer.h"

#include "Unit_AirbayScann.h"
#include "Unit_Auto.h"
#include "Unit_Q58.h"
#include "untQ58Packets.h"
#include "Unit_Scann.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QScrollBar>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QNetworkDatagram>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QUdpSocket>
#include <QUrl>

#include <functional>
#include <memory>

namespace {

// Holds what the last answered message box showed; text, title and icon are overwritten by each
// box, while count keeps growing, so one record shared by several answers tells a test how many
// boxes came up in all.
struct BoxSeen
{
    QString text, title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // Rises by one per box answered with this record, so a lone question gives 1 and a question
    // followed by a warning gives 2.
    int count = 0;
};

// Answers the next message box with the given button and records what it said.
void answerMessageBox(QMessageBox::StandardButton button, BoxSeen *seen = nullptr)
{
    // The button and the record are captured by value, so the handler still works after this
    // function has returned; the record it points to must outlive the box.
    whenModal([button, seen](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        // A modal window that is not a message box is left open and nothing is recorded.
        if (!box)
            return;
        if (seen) {
            seen->text = box->text();
            seen->title = box->windowTitle();
            seen->icon = box->icon();
            seen->count++;
        }
        // The box must offer this button, since QMessageBox::button returns null for a button it
        // does not have.
        box->button(button)->click();
    });
}

// Polls with the event loop running; it returns false once the timeout passes, so a short timeout
// can also show that no connection came.
bool waitForPeer(QTcpServer &peer, int timeoutMs = 5000)
{
    return QTest::qWaitFor([&] { return peer.hasPendingConnections(); }, timeoutMs);
}

// Looks the action up by object name anywhere under the main window; a name that is not there
// gives null.
QAction *action(const char *name)
{
    return frm_Main->findChild<QAction *>(QString::fromLatin1(name));
}

// Same lookup as action(), for the tool bar's buttons.
QToolButton *button(const char *name)
{
    return frm_Main->findChild<QToolButton *>(QString::fromLatin1(name));
}

// The port list; the multi-port window, a child of the main window, has a list of that name too.
QTreeWidget *portList() { return component<QTreeWidget>(frm_Main->centralWidget(), "lv1"); }
// The same tray icon object the tray tests use, found under the main window by its name.
QSystemTrayIcon *trayIcon() { return component<QSystemTrayIcon>(frm_Main, "TrayIcon1"); }

// Linear scan of the list's COM name column; the first matching row wins, and -1 means no row
// carries that name.
int rowOf(const QString &comName)
{
    for (int r = 0; r < frm_Main->RowCount(); ++r)
        if (frm_Main->Cell(r, colCOMName) == comName)
            return r;
    return -1;
}

// Every row's bridge knows its row: the link the bridge events depend on.
bool rowLinksHold()
{
    // Each row's COM name gives the index into VSCOM2NetArr, and that bridge must exist and hold
    // this very row number, e.g. COM3 on row 1 needs VSCOM2NetArr[3]->RowIndex == 1.
    for (int r = 0; r < frm_Main->RowCount(); ++r) {
        const int n = GetCOMNo(frm_Main->Cell(r, colCOMName));
        if (!VSCOM2NetArr[n] || VSCOM2NetArr[n]->RowIndex != r)
            return false;
    }
    // A second pass counts every bridge that claims some row; with 2 rows and a third bridge still
    // holding a RowIndex the count is 3 and the check fails.
    int bridges = 0;
    for (TVSCOM2NetUnit *b : VSCOM2NetArr)
        bridges += b && b->RowIndex >= 0;
    return bridges == frm_Main->RowCount();
}

// Tool buttons that are cut or stand partly outside the window, or on top of each other.
QStringList misplacedToolButtons()
{
    // Collects object names, so a failing comparison prints which buttons are wrong.
    QStringList bad;
    QList<QRect> seen;
    // Only buttons whose object name starts with btn_ take part.
    for (QToolButton *b : frm_Main->findChildren<QToolButton *>(QRegularExpression(QStringLiteral("^btn_")))) {
        // The button's rectangle in the main window's own coordinates, so it can be tested against
        // the window's rect and against the others.
        const QRect r(b->mapTo(frm_Main, QPoint(0, 0)), b->size());
        bool overlaps = false;
        // Each button is tested against the ones seen before it, so of two overlapping buttons
        // only the later one is reported.
        for (const QRect &o : std::as_const(seen))
            overlaps = overlaps || o.intersects(r);
        seen << r;
        // Three faults count: not wholly inside the window, narrower than its size hint (a cut
        // caption), or overlapping an earlier button.
        if (!frm_Main->rect().contains(r) || b->width() < b->sizeHint().width() || overlaps)
            bad << b->objectName();
    }
    return bad;
}

// Builds one program.ini section for a UDP port; udpPort(0, "COM2", 5000, 6000) gives section [0]
// with COMName=COM2, RemotePort=5000 and LocalPort=6000, the remote always 127.0.0.1.
QString udpPort(int index, const QString &com, quint16 remote, quint16 local)
{
    return QStringLiteral("[%1]\nCOMName=%2\nNetProtocol=UDP\nRemoteIP=127.0.0.1\nRemotePort=%3\nLocalPort=%4\n")
        .arg(index).arg(com).arg(remote).arg(local);
}

// Like udpPort for a TCP client, with LocalPort written as "--".
QString clientPort(int index, const QString &com, quint16 remote)
{
    return QStringLiteral("[%1]\nCOMName=%2\nNetProtocol=TCP Client\nRemoteIP=127.0.0.1\nRemotePort=%3\nLocalPort=--\n")
        .arg(index).arg(com).arg(remote);
}

// Read on the bridge's own thread, where its fields and its buffer's timer belong.
int packetInterval(int COMNo)
{
    // The bridge is looked up by COM number, so a port with this number must exist.
    TVSCOM2NetUnit *b = VSCOM2NetArr[COMNo];
    // Bridges().Call runs the lambda on the bridge's thread and hands its return value back to
    // this thread.
    return frm_Main->Bridges().Call(b, [b] { return b->Buffer->Interval(); });
}

int packetBufferSize(int COMNo)
{
    TVSCOM2NetUnit *b = VSCOM2NetArr[COMNo];
    // The buffer's Size, read the same way as Interval above.
    return frm_Main->Bridges().Call(b, [b] { return b->Buffer->Size; });
}

// The option is a pointer to a bool member, e.g. &TVSCOM2NetUnit::RFC2217, read through b->* on
// the bridge's thread.
bool bridgeOption(int COMNo, bool TVSCOM2NetUnit::*option)
{
    TVSCOM2NetUnit *b = VSCOM2NetArr[COMNo];
    return frm_Main->Bridges().Call(b, [b, option] { return b->*option; });
}

} // namespace

// Each private slot is a test; cleanup runs after each one, destroys all forms and drops the
// sandbox, so every test starts from a fresh program.ini unless it builds the sandbox itself
// first.
class tst_Commands : public QObject
{
    Q_OBJECT

private:
    // Created on demand by start() and dropped by cleanup(); a test may make it before start() to
    // prepare files in it.
    std::unique_ptr<TestSandbox> sb;

    // expectRows is the number of restored ports the test waits for; the default 0 waits for an
    // empty list.
    void start(const QByteArray &ports = QByteArray(), const QByteArray &system = QByteArray(), int expectRows = 0)
    {
        // A sandbox the test already made is kept, together with any files it placed there.
        if (!sb)
            sb = std::make_unique<TestSandbox>();
        // The system lines follow Language=0 directly, so they land in the [System] section; ports
        // come last because they start their own sections.
        writeFile(sb->filePath(QStringLiteral("program.ini")), "[System]\nLanguage=0\n" + system + ports);
        CreateAllForms();
        QVERIFY(frm_Main && frm_Add);
        // QTRY because restored ports are made by threads and their rows appear later.
        QTRY_COMPARE(frm_Main->RowCount(), expectRows);
    }

    // A new main window in-process from the same sandbox and program.ini, as a second run of the
    // program would be.
    void restart(int expectRows)
    {
        // Destroying first means the new forms read program.ini and the sandbox's links afresh, as
        // a second start would.
        DestroyAllForms();
        CreateAllForms();
        // The restored ports come up asynchronously, as in start().
        QTRY_COMPARE(frm_Main->RowCount(), expectRows);
    }

    // Adds ports one after the other, so that the rows stand in this order.
    void addPorts(const QList<QStringList> &ports)
    {
        // Each port waits for its row before the next is made, so the rows stand in list order.
        for (const QStringList &p : ports) {
            // Row count taken before, so the wait below knows when this one port has its row.
            const int before = frm_Main->RowCount();
            QCOMPARE(int(PortList().MakePort({{QString(), p[0], p[1], QStringLiteral("127.0.0.1"), p[2], p[3], QStringLiteral("0"), QString(), QString()},
                    true, true, true, false, ComPktTimeOut})),
                     1);
            // The row appears later, once the port's thread has made it.
            QTRY_COMPARE(frm_Main->RowCount(), before + 1);
        }
    }

    // Reads the whole program.ini as the program last saved it, so tests can look for keys such as
    // Count=2.
    QString ini() const { return QString::fromUtf8(readFile(sb->filePath(QStringLiteral("program.ini")))); }

private slots:
    void cleanup()
    {
        // A modal left open by a failed check is closed first, so that destroying the forms does
        // not happen beneath it.
        if (QWidget *w = QApplication::activeModalWidget())
            w->close();
        DestroyAllForms();
        sb.reset();
        // The main window names the application after its title text, which the odd lang.txt
        // files make unusable for temporary folder names.
        QCoreApplication::setApplicationName(QStringLiteral("tst_commands"));
        // The handlers are dropped here as well, so a test that fails before unsetting them leaves
        // none behind.
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    }

    // Checks the tool bar, the menus, the popups and the status bar against fixed counts and
    // properties.
    void layoutOfBarsAndMenus()
    {
        start();
        // Each button's object name, its Tag property and its English caption as passed to
        // GetLangText.
        const struct {
            const char *name;
            int tag;
            const char *caption;
        } tools[] = {{"btn_Add", 1, "Add COM"}, {"btn_Del", 2, "Delete COM"}, {"btn_Connect", 5, "Reconnect"},
                     {"btn_ReCount", 7, "Reset Count"}, {"btn_Monitor", 1, "Monitor"}, {"btn_Scan", 2, "Search"},
                     {"btn_Auto", 3, "Smart Lumport"}, {"btn_Exit", 9, "Quit"}};
        // Every listed button must exist, carry its Tag, show a 48-pixel icon with the text under
        // it and have its translated caption.
        for (const auto &t : tools) {
            QToolButton *b = button(t.name);
            QVERIFY2(b, t.name);
            QCOMPARE(b->property("Tag").toInt(), t.tag);
            QCOMPARE(b->iconSize(), QSize(48, 48));
            QCOMPARE(b->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
            QVERIFY(!b->icon().pixmap(48, 48).isNull());
            // The caption comes through GetLangText, so this holds in whichever language the forms
            // start.
            QCOMPARE(b->text(), GetLangText(QString::fromLatin1(t.caption)));
        }
        // The Search button drops down the same pm_Scan menu that the Search popup uses.
        QCOMPARE(button("btn_Scan")->menu(), component<QMenu>(frm_Main, "pm_Scan"));

        // The three keyboard shortcuts the menu items carry.
        QCOMPARE(action("mni_AddCOM")->shortcut(), QKeySequence(QStringLiteral("Ctrl+A")));
        QCOMPARE(action("mni_Monitor")->shortcut(), QKeySequence(QStringLiteral("Ctrl+M")));
        QCOMPARE(action("mni_Auto")->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));

        // The list's popup repeats the Device menu, tags and captions included.
        const QList<QAction *> dev = frm_Main->findChild<QMenu *>(QStringLiteral("Device1"))->actions();
        const QList<QAction *> pop = component<QMenu>(frm_Main, "pm1")->actions();
        // Both menus hold 11 entries, separators included, which the loop below walks pairwise.
        QCOMPARE(pop.size(), 11);
        QCOMPARE(dev.size(), 11);
        // Entry i must match in being a separator, in Tag and in text.
        for (int i = 0; i < 11; ++i) {
            QCOMPARE(pop[i]->isSeparator(), dev[i]->isSeparator());
            QCOMPARE(pop[i]->property("Tag"), dev[i]->property("Tag"));
            QCOMPARE(pop[i]->text(), dev[i]->text());
        }
        // Fixed item counts: 7 in the tray menu and 3 in the Search drop-down.
        QCOMPARE(trayIcon()->contextMenu()->actions().size(), 7);
        QCOMPARE(component<QMenu>(frm_Main, "pm_Scan")->actions().size(), 3);
        const auto panels = frm_Main->statusBar()->findChildren<QLabel *>();
        // The status bar holds exactly one label panel, 50 pixels wide.
        QCOMPARE(panels.size(), 1);
        QCOMPARE(panels.first()->width(), 50);
        // In English the language item reads Chinese: it names the language a click switches to.
        QCOMPARE(action("English2")->text(), QStringLiteral("Chinese"));

        // Centred on the screen.
        const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
        // Only the horizontal centre is checked, within one pixel to allow for rounding.
        QVERIFY(qAbs(frm_Main->geometry().center().x() - avail.center().x()) <= 1);
    }

    // Each control works on one row; on an empty list every one of them must refuse.
    void oneRowCommandsOnEmptyList_data()
    {
        QTest::addColumn<QString>("control");
        QTest::newRow("delete") << "btn_Del";
        QTest::newRow("reconnect") << "btn_Connect";
        QTest::newRow("reset-count") << "btn_ReCount";
        QTest::newRow("monitor") << "btn_Monitor";
        QTest::newRow("popup-delete") << "pm1_DelCOM";
        QTest::newRow("popup-reset") << "pm1_ResetCount";
    }

    // With no rows, clicking or triggering the control must bring one plain box asking for a
    // selection.
    void oneRowCommandsOnEmptyList()
    {
        QFETCH(QString, control);
        start();
        BoxSeen seen;
        answerMessageBox(QMessageBox::Ok, &seen);
        // The name may belong to a tool button or to a menu action; findChild settles which.
        if (QToolButton *b = frm_Main->findChild<QToolButton *>(control))
            b->click();
        else
            frm_Main->findChild<QAction *>(control)->trigger();
        // Exactly one box: the refusal must not be followed by any other message.
        QCOMPARE(seen.count, 1);
        QCOMPARE(seen.text, QStringLiteral("Please select a virtual serial port!"));
        QCOMPARE(seen.title, QStringLiteral("Corvel-Lumport"));
        QCOMPARE(seen.icon, QMessageBox::NoIcon);
    }

    // Commands that need one row take row 0 when nothing is selected, except Monitor, which needs
    // a selection.
    void oneRowCommandsTakeTheFirstRow()
    {
        QTcpServer peer;
        QVERIFY(peer.listen(QHostAddress::LocalHost, 0));
        QUdpSocket udpPeer;
        QVERIFY(udpPeer.bind(QHostAddress::LocalHost, 0));
        // The UDP row's local port, the port the peer sends to.
        const quint16 udpLocal = FreeUdpPort();
        start();
        addPorts({{QStringLiteral("COM2"), QStringLiteral("TCP Client"), QString::number(peer.serverPort()), QStringLiteral("0")},
                  {QStringLiteral("COM3"), QStringLiteral("UDP"), QString::number(udpPeer.localPort()), QString::number(udpLocal)}});
        LoadingPortList = true;
        // The TCP client row connects out to the test's listening peer.
        QVERIFY(waitForPeer(peer));
        QTcpSocket *conn = peer.nextPendingConnection();
        // The client's state reaches row 0 once the connection stands.
        QTRY_COMPARE(frm_Main->Cell(0, colNetState), QStringLiteral("Connected"));

        // Both rows count bytes from the network.
        conn->write("abc");
        udpPeer.writeDatagram("xy", QHostAddress::LocalHost, udpLocal);
        QTRY_COMPARE(frm_Main->Cell(0, colNetReceived), QStringLiteral("3"));
        QTRY_COMPARE(frm_Main->Cell(1, colNetReceived), QStringLiteral("2"));

        // Monitor needs a row that the user selected.
        portList()->clearSelection();
        // Monitor without a selection refuses with the same box and does not pick row 0.
        BoxSeen seen;
        answerMessageBox(QMessageBox::Ok, &seen);
        button("btn_Monitor")->click();
        QCOMPARE(seen.text, QStringLiteral("Please select a virtual serial port!"));
        QCOMPARE(frm_Main->SelectedRow(), -1);

        // Reset Count without a selection takes row 0, which becomes selected.
        button("btn_ReCount")->click();
        QCOMPARE(frm_Main->SelectedRow(), 0);
        QCOMPARE(frm_Main->Cell(0, colNetReceived), QStringLiteral("0"));
        QCOMPARE(frm_Main->Cell(0, colCOMReceived), QStringLiteral("0"));
        // VSCOM2NetArr is indexed by COM number, so index 2 is COM2's bridge.
        QCOMPARE(VSCOM2NetArr[2]->NetReceived, 0);
        QCOMPARE(frm_Main->Cell(1, colNetReceived), QStringLiteral("2"));
        // Reset All reaches the second row too, both on screen and in COM3's bridge.
        action("mni_ResetAllCount")->trigger();
        QCOMPARE(frm_Main->Cell(1, colNetReceived), QStringLiteral("0"));
        QCOMPARE(VSCOM2NetArr[3]->NetReceived, 0);
        // Counting goes on from zero.
        conn->write("d");
        // One more byte shows 1, so the bridge's count was reset, not only the cell.
        QTRY_COMPARE(frm_Main->Cell(0, colNetReceived), QStringLiteral("1"));

        // Reconnect without a selection reconnects row 0's client.
        portList()->clearSelection();
        // Reconnect selects row 0 and makes the client dial again, which the peer sees as a new
        // connection.
        button("btn_Connect")->click();
        QCOMPARE(frm_Main->SelectedRow(), 0);
        QVERIFY(waitForPeer(peer));
        // Each accepted connection is taken off the queue, so the next waitForPeer only sees fresh
        // ones.
        delete peer.nextPendingConnection();
        // On the UDP row it changes nothing.
        frm_Main->SelectRow(1);
        const QString udpState = frm_Main->Cell(1, colNetState);
        button("btn_Connect")->click();
        // Reconnect on a UDP row leaves its state text as it was.
        QCOMPARE(frm_Main->Cell(1, colNetState), udpState);
        // A short wait that must fail: the UDP reconnect opened no TCP connection.
        QVERIFY(!waitForPeer(peer, 200));
        // Reconnect All reaches the client.
        action("mni_ReConnectAll")->trigger();
        QVERIFY(waitForPeer(peer));
        delete peer.nextPendingConnection();

        // Delete without a selection asks about row 0. No keeps it but still saves the list.
        LoadingPortList = true;
        portList()->clearSelection();
        // The record is reused; its count is 2 now, but only text, title and icon are checked.
        answerMessageBox(QMessageBox::No, &seen);
        button("btn_Del")->click();
        QCOMPARE(seen.text, QStringLiteral("Do you want to delete the virtual serial port?"));
        QCOMPARE(seen.title, QStringLiteral("Tips"));
        QCOMPARE(seen.icon, QMessageBox::Question);
        QCOMPARE(frm_Main->SelectedRow(), 0);
        QCOMPARE(frm_Main->RowCount(), 2);
        QCOMPARE(LoadingPortList, false);
        // The list is saved even after No: Count=2 in program.ini.
        QVERIFY(ini().contains(QStringLiteral("Count=2")));

        // Yes deletes it; the other row moves up and keeps receiving its events.
        answerMessageBox(QMessageBox::Yes);
        // The menu's Delete takes the still selected row 0.
        action("mni_DelCOM")->trigger();
        QCOMPARE(frm_Main->RowCount(), 1);
        // COM3 moved up to row 0.
        QCOMPARE(frm_Main->Cell(0, colCOMName), QStringLiteral("COM3"));
        QVERIFY(!VSCOM2NetArr[2]);
        // COM2's link in the sandbox is removed with its bridge.
        QVERIFY(!QFileInfo::exists(sb->linkPath(QStringLiteral("COM2"))));
        // After the shift COM3's bridge must hold row 0, or its events would land on the wrong
        // row.
        QVERIFY(rowLinksHold());
        QVERIFY(ini().contains(QStringLiteral("Count=1")));
        // Five bytes for COM3 now show on row 0.
        udpPeer.writeDatagram("12345", QHostAddress::LocalHost, udpLocal);
        QTRY_COMPARE(frm_Main->Cell(0, colNetReceived), QStringLiteral("5"));
    }

    // A port an application holds open must not be deleted; the warning comes and the port keeps
    // working.
    void deleteRefusedWhileAnApplicationHoldsThePort()
    {
        QUdpSocket udpPeer;
        QVERIFY(udpPeer.bind(QHostAddress::LocalHost, 0));
        start(("[VSCount]\nCount=1\n" + udpPort(0, QStringLiteral("COM4"), udpPeer.localPort(), FreeUdpPort())).toUtf8(),
              QByteArray(), 1);
        // Opens COM4's link in the sandbox as an application would, which holds the port.
        PtyApp app(sb->linkPath(QStringLiteral("COM4")));
        QVERIFY(app.isOpen());
        // The held port shows Open once its row learns of it.
        QTRY_COMPARE(frm_Main->Cell(0, colCOMState), QStringLiteral("Open"));

        BoxSeen warning;
        // When the question shows, a second handler is armed for the warning before Yes is
        // clicked, because the warning opens during that click.
        whenModal([&](QWidget *) {
            answerMessageBox(QMessageBox::Ok, &warning);
            qobject_cast<QMessageBox *>(QApplication::activeModalWidget())->button(QMessageBox::Yes)->click();
        });
        button("btn_Del")->click();
        QCOMPARE(warning.text, QStringLiteral("Delete failed! COM is in use!"));
        QCOMPARE(warning.title, QStringLiteral("Tips"));
        QCOMPARE(warning.icon, QMessageBox::Warning);
        QCOMPARE(frm_Main->RowCount(), 1);
        // COM4's bridge is still there and still holds its row.
        QVERIFY(VSCOM2NetArr[4]);
        QVERIFY(rowLinksHold());

        // The port still works both ways.
        QVERIFY(app.writeAll("alive"));
        QByteArray got;
        QTRY_VERIFY((got += udpPeer.receiveDatagram().data()).contains("alive"));
        // The five bytes of "alive" count on the COM side.
        QTRY_COMPARE(frm_Main->Cell(0, colCOMReceived), QStringLiteral("5"));
    }

    // Delete All removes free ports and keeps held ones, and the kept rows still get their own
    // events.
    void deleteAllKeepsHeldPortsAndTheirLinks()
    {
        QUdpSocket udpPeer;
        QVERIFY(udpPeer.bind(QHostAddress::LocalHost, 0));
        QList<quint16> locals;
        start();
        // Ports COM2 to COM5, each with its own local port; locals[i] belongs to COM(i+2), so
        // locals[1] is COM3's.
        for (int i = 0; i < 4; ++i) {
            locals << FreeUdpPort();
            addPorts({{QStringLiteral("COM%1").arg(i + 2), QStringLiteral("UDP"), QString::number(udpPeer.localPort()),
                       QString::number(locals.last())}});
        }
        // COM3 and COM5 are held open; COM2 and COM4 are free.
        PtyApp app3(sb->linkPath(QStringLiteral("COM3")));
        PtyApp app5(sb->linkPath(QStringLiteral("COM5")));
        QVERIFY(app3.isOpen() && app5.isOpen());
        // Waits until COM5's row shows Open, so both holds are seen before the delete.
        QTRY_COMPARE(frm_Main->Cell(rowOf(QStringLiteral("COM5")), colCOMState), QStringLiteral("Open"));

        // No deletes nothing.
        BoxSeen seen;
        answerMessageBox(QMessageBox::No, &seen);
        // No to the question deletes nothing: all 4 rows stay.
        action("mni_DelAllCOM")->trigger();
        QCOMPARE(seen.text, QStringLiteral("Do you want to delete All the virtual serial port?"));
        QCOMPARE(frm_Main->RowCount(), 4);

        answerMessageBox(QMessageBox::Yes, &seen);
        action("pm1_DelAllCOM")->trigger();
        // Failures are silent: one question each time, no warning.
        QCOMPARE(seen.count, 2);
        // COM3 and COM5 remain, in their old order.
        QCOMPARE(frm_Main->RowCount(), 2);
        QCOMPARE(frm_Main->Cell(0, colCOMName), QStringLiteral("COM3"));
        QCOMPARE(frm_Main->Cell(1, colCOMName), QStringLiteral("COM5"));
        QVERIFY(rowLinksHold());
        // The deleted ports' links are gone from the sandbox.
        QVERIFY(!QFileInfo::exists(sb->linkPath(QStringLiteral("COM2"))));
        QVERIFY(!QFileInfo::exists(sb->linkPath(QStringLiteral("COM4"))));
        // Count=2 saved.
        QVERIFY(ini().contains(QStringLiteral("Count=2")));

        // Their events still reach their own rows.
        QVERIFY(app5.writeAll("five!"));
        QTRY_COMPARE(frm_Main->Cell(1, colCOMReceived), QStringLiteral("5"));
        QCOMPARE(frm_Main->Cell(0, colCOMReceived), QStringLiteral("0"));
        // Three bytes sent to COM3's local port show on row 0 and reach COM3's application.
        udpPeer.writeDatagram("333", QHostAddress::LocalHost, locals[1]);
        QTRY_COMPARE(frm_Main->Cell(0, colNetReceived), QStringLiteral("3"));
        QCOMPARE(app3.read(3), QByteArray("333"));
        // Closing COM3 turns only row 0 back to Not used.
        app3.close();
        QTRY_COMPARE(frm_Main->Cell(0, colCOMState), QStringLiteral("Not used"));
        QCOMPARE(frm_Main->Cell(1, colCOMState), QStringLiteral("Open"));
    }

    // Deleting all while port threads are still making new ports; the held port must keep its row
    // and its data.
    void deletingWhilePortsAreMadeAndDataFlows()
    {
        QUdpSocket udpPeer;
        QVERIFY(udpPeer.bind(QHostAddress::LocalHost, 0));
        const quint16 busyLocal = FreeUdpPort();
        start(("[VSCount]\nCount=1\n" + udpPort(0, QStringLiteral("COM2"), udpPeer.localPort(), busyLocal)).toUtf8(),
              QByteArray(), 1);
        PtyApp app(sb->linkPath(QStringLiteral("COM2")));
        QVERIFY(app.isOpen());
        // A steady stream into the held port while the others come and go.
        QTimer stream;
        // A datagram of 10 bytes every 2 ms into the held port for the whole test.
        stream.setInterval(2);
        connect(&stream, &QTimer::timeout, [&] { udpPeer.writeDatagram("0123456789", QHostAddress::LocalHost, busyLocal); });
        stream.start();

        for (int round = 0; round < 3; ++round) {
            // Six ports COM10 to COM15 per round, made by threads, with local port 0.
            for (int n = 10; n < 16; ++n)
                QCOMPARE(int(PortList().MakePort({{QString(), QStringLiteral("COM%1").arg(n), QStringLiteral("UDP"), QStringLiteral("127.0.0.1"), QString::number(udpPeer.localPort()), QStringLiteral("0"), QString(), QString(), QString()},
                        true, true, true, false, 1})),
                         1);
            // Delete all at once, while the port threads are still making some of them.
            answerMessageBox(QMessageBox::Yes);
            // Called at once, while some of the six are probably still being made.
            DelAllCOM();
            // The rows must match their bridges even while threads are running.
            QVERIFY(rowLinksHold());
            // Waits until no port thread is left.
            QTRY_COMPARE(TAddCNThread::Running(), 0);
            QVERIFY(rowLinksHold());
            // What the threads finished after the deletion is deleted now; the held port stays.
            answerMessageBox(QMessageBox::Yes);
            // Ports that threads finished after the first delete are removed by a second one.
            DelAllCOM();
            // Only the held COM2 remains.
            QCOMPARE(frm_Main->RowCount(), 1);
            QVERIFY(rowLinksHold());
            // No bridge of the six is left.
            for (int n = 10; n < 16; ++n)
                QVERIFY(!VSCOM2NetArr[n]);
        }
        stream.stop();
        // The held port received all along, into its own row.
        QVERIFY(app.readFor(100).size() > 0);
        QTRY_VERIFY(frm_Main->Cell(0, colNetReceived).toInt() > 0);
        QVERIFY(app.writeAll("back"));
        // The four bytes of "back" reach the COM side.
        QTRY_COMPARE(frm_Main->Cell(0, colCOMReceived), QStringLiteral("4"));
    }

    // The accepted range is 0 to 1000 inclusive; 1001, a negative number, text or an empty entry
    // are refused.
    void packetTimeOut_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("zero") << "0" << true;
        QTest::newRow("largest") << "1000" << true;
        // "007" is taken as 7, and the option's menu text shows "007" as it was typed.
        QTest::newRow("leading-zeros-shown-as-typed") << "007" << true;
        QTest::newRow("too-large") << "1001" << false;
        QTest::newRow("negative") << "-1" << false;
        QTest::newRow("text") << "ten" << false;
        QTest::newRow("empty") << "" << false;
    }

    // Each row types one value into the packet time-out box and checks value, menu text, bridges
    // and program.ini.
    void packetTimeOut()
    {
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        QUdpSocket udpPeer;
        QVERIFY(udpPeer.bind(QHostAddress::LocalHost, 0));
        start(("[VSCount]\nCount=2\n" + udpPort(0, QStringLiteral("COM2"), udpPeer.localPort(), FreeUdpPort())
               + udpPort(1, QStringLiteral("COM3"), udpPeer.localPort(), FreeUdpPort()))
                  .toUtf8(),
              "ComPacketTimeOut=10\n", 2);
        QAction *item = action("N_Options_ComPacketTimeOut");
        QCOMPARE(item->text(), QStringLiteral("Lumport Packet TimeOut(ms):10"));
        // COM2's bridge starts with the 10 ms from program.ini.
        QCOMPARE(packetInterval(2), 10);

        // Cancel changes nothing.
        whenModal([](QWidget *w) { qobject_cast<QInputDialog *>(w)->reject(); });
        item->trigger();
        QCOMPARE(ComPktTimeOut, 10);

        BoxSeen seen;
        QString title, prompt, initial;
        // For a refused value the warning's handler is armed before accept, because the warning
        // opens during accept.
        whenModal([&](QWidget *w) {
            auto *box = qobject_cast<QInputDialog *>(w);
            title = box->windowTitle();
            prompt = box->labelText();
            initial = box->textValue();
            if (!accepted)
                answerMessageBox(QMessageBox::Ok, &seen);
            box->setTextValue(typed);
            box->accept();
        });
        item->trigger();
        QCOMPARE(title, QStringLiteral("Lumport Wait for timeout before transmit(0~1000)"));
        QCOMPARE(prompt, QStringLiteral("Timeout Value(ms):"));
        QCOMPARE(initial, QStringLiteral("10"));
        if (accepted) {
            // toInt gives the value: "007" is 7 and "1000" is 1000.
            const int v = typed.toInt();
            QCOMPARE(ComPktTimeOut, v);
            QCOMPARE(item->text(), QStringLiteral("Lumport Packet TimeOut(ms):") + typed);
            // The new interval reaches both bridges, on their threads, so the wait uses QTRY.
            QTRY_COMPARE(packetInterval(2), v);
            QTRY_COMPARE(packetInterval(3), v);
            // Default -1 tells a missing key apart from a saved 0.
            QCOMPARE(IniReadInteger(QStringLiteral("System"), QStringLiteral("ComPacketTimeOut"), -1), v);
            QCOMPARE(seen.count, 0);
        } else {
            // A refusal shows this box and keeps the old 10 everywhere.
            QCOMPARE(seen.text, QStringLiteral("Enter 0-1000 integer please!"));
            QCOMPARE(ComPktTimeOut, 10);
            QCOMPARE(item->text(), QStringLiteral("Lumport Packet TimeOut(ms):10"));
            QCOMPARE(packetInterval(2), 10);
            QCOMPARE(IniReadInteger(QStringLiteral("System"), QStringLiteral("ComPacketTimeOut"), -1), 10);
        }
    }

    // The buffer size of program.ini reaches every bridge the saved list makes.
    void packetBufferSizeFromProgramIni()
    {
        // Two UDP ports restored from program.ini, with a buffer size of 512 under [System].
        QUdpSocket udpPeer;
        QVERIFY(udpPeer.bind(QHostAddress::LocalHost, 0));
        start(("[VSCount]\nCount=2\n" + udpPort(0, QStringLiteral("COM2"), udpPeer.localPort(), FreeUdpPort())
               + udpPort(1, QStringLiteral("COM3"), udpPeer.localPort(), FreeUdpPort()))
                  .toUtf8(),
              "ComPacketBufferSize=512\n", 2);
        // Both restored bridges carry 512.
        QCOMPARE(packetBufferSize(2), 512);
        QCOMPARE(packetBufferSize(3), 512);
    }

    // An option is handed to every port without waiting for any: a port whose thread is busy
    // takes it once it is free, the others at once, and the window goes on meanwhile.
    void optionsWaitForNoPort()
    {
        // Two TCP servers on free ports.
        const quint16 p2 = FreeTcpPort(), p3 = FreeTcpPort();
        start(QStringLiteral("[VSCount]\nCount=2\n[0]\nCOMName=COM2\nNetProtocol=TCP Server\nLocalPort=%1\n"
                             "[1]\nCOMName=COM3\nNetProtocol=TCP Server\nLocalPort=%2\n")
                  .arg(p2)
                  .arg(p3)
                  .toUtf8(),
              QByteArray(), 2);
        // The array is indexed by COM number: index 2 is COM2 and index 3 is COM3.
        TVSCOM2NetUnit *busy = VSCOM2NetArr[2];
        TVSCOM2NetUnit *other = VSCOM2NetArr[3];
        QSemaphore entered, gate;
        std::atomic<bool> busyDone{false};
        // Posts work onto busy's thread that signals entry and then blocks up to 10 s on gate, so
        // that thread cannot take the option until released.
        TBridgeTable::Post(busy, [&] {
            entered.release();
            gate.tryAcquire(1, 10000);
            busyDone = true;
        });
        // On any exit, a failed check included, the gate is opened and the blocked work allowed to
        // end, so no bridge thread stays stuck.
        const auto freeIt = qScopeGuard([&] {
            gate.release();
            (void)QTest::qWaitFor([&] { return busyDone.load(); }, 10000);
        });
        // The option may only be sent once busy's thread is blocked.
        QVERIFY(entered.tryAcquire(1, 5000));
        // The state cells are blanked, so a later Listen can only come from a server reopened
        // after the options.
        for (const char *com : {"COM2", "COM3"})
            frm_Main->SetCell(rowOf(QLatin1String(com)), colNetState, QString());

        // Both options start on, so these triggers turn baud-rate synchronisation and server
        // keep-alive off.
        action("RFC22171")->trigger();
        action("CPServer1")->trigger();
        // The triggers returned while busy's thread is still blocked: the window did not wait for
        // it.
        QVERIFY(!busyDone);
        const QString listening = QStringLiteral("Listen");
        // Only if the two bridges live on different threads; sharing a thread would put COM3
        // behind the blocked work too.
        if (other->thread() != busy->thread()) {
            QTRY_VERIFY(!RunOn(other, [&] { return other->RFC2217 || other->TCPSvrKeepAlive; }));
            QTRY_COMPARE(frm_Main->Cell(rowOf(QStringLiteral("COM3")), colNetState), listening);
        }
        // The blocked port's row is still blank.
        QCOMPARE(frm_Main->Cell(rowOf(QStringLiteral("COM2")), colNetState), QString());

        // Freed, the port takes the options and reopens its server.
        gate.release();
        QTRY_VERIFY(busyDone);
        QTRY_VERIFY(!RunOn(busy, [&] { return busy->RFC2217 || busy->TCPSvrKeepAlive; }));
        // The reopened server's state reaches its row; a client finds it listening.
        QTRY_COMPARE(frm_Main->Cell(rowOf(QStringLiteral("COM2")), colNetState), listening);
        QTcpSocket c;
        c.connectToHost(QHostAddress::LocalHost, p2);
        // One client connected shows as Connected(1).
        QTRY_COMPARE(frm_Main->Cell(rowOf(QStringLiteral("COM2")), colNetState), QStringLiteral("Connected(1)"));
    }

    // Each option changes every port, is saved, and holds after a restart.
    void optionsActOnEveryPortAndSurviveARestart()
    {
        QTcpServer peer;
        QVERIFY(peer.listen(QHostAddress::LocalHost, 0));
        // Both ports are clients of the same peer.
        start(("[VSCount]\nCount=2\n" + clientPort(0, QStringLiteral("COM2"), peer.serverPort())
               + clientPort(1, QStringLiteral("COM3"), peer.serverPort()))
                  .toUtf8(),
              QByteArray(), 2);
        QList<QTcpSocket *> conns;
        // Two connections, one per port.
        for (int i = 0; i < 2; ++i) {
            QVERIFY(waitForPeer(peer));
            conns << peer.nextPendingConnection();
        }
        QVERIFY(action("CPClient1")->isChecked());

        // Client keep-alive off: both clients reconnect at once.
        action("CPClient1")->trigger();
        for (int i = 0; i < 2; ++i) {
            QVERIFY(waitForPeer(peer));
            delete peer.nextPendingConnection();
        }
        for (int n : {2, 3})
            QTRY_VERIFY(!bridgeOption(n, &TVSCOM2NetUnit::TCPClntKeepAlive));
        QCOMPARE(IniReadInteger(QStringLiteral("System"), QStringLiteral("TCPClntKeepAlive"), -1), 0);

        // Server keep-alive off too, though these ports are clients.
        action("CPServer1")->trigger();
        for (int n : {2, 3})
            QTRY_VERIFY(!bridgeOption(n, &TVSCOM2NetUnit::TCPSvrKeepAlive));

        // Baud-rate synchronisation off for every port.
        action("RFC22171")->trigger();
        for (int n : {2, 3})
            QTRY_VERIFY(!bridgeOption(n, &TVSCOM2NetUnit::RFC2217));
        QCOMPARE(IniReadInteger(QStringLiteral("System"), QStringLiteral("RFC2217"), -1), 0);

        // Strict baud rate: the packet time-out follows the line rate (9600 bit/s: 5 ms), and
        // back to the set time-out when it is switched off again.
        PtyApp app(sb->linkPath(QStringLiteral("COM2")));
        QVERIFY(app.isOpen());
        QTRY_COMPARE(frm_Main->Cell(rowOf(QStringLiteral("COM2")), colParam), QStringLiteral("9600,N,8,1"));
        action("N_StrictBaudrate")->trigger();
        for (int n : {2, 3})
            QTRY_VERIFY(bridgeOption(n, &TVSCOM2NetUnit::StrictBaudrate));
        // Integer division gives 44000 / 9600 = 4, plus 1 is 5 ms.
        QTRY_COMPARE(packetInterval(2), 44000 / 9600 + 1);
        // A port no application has opened yet has no line rate to follow.
        QCOMPARE(packetInterval(3), ComPktTimeOut);
        QCOMPARE(IniReadInteger(QStringLiteral("System"), QStringLiteral("StrictBaudrate"), -1), 1);
        // Off brings COM2 back to the set time-out; the next trigger turns it on again, so the
        // restart below sees it checked.
        action("N_StrictBaudrate")->trigger();
        QTRY_COMPARE(packetInterval(2), ComPktTimeOut);
        action("N_StrictBaudrate")->trigger();
        app.close();

        // Start with the desktop: the autostart entry follows the check mark.
        const QString entry = sb->filePath(QStringLiteral("autostart/ZEZiruZerovu.desktop"));
        // Checked at start, and the entry exists.
        QVERIFY(action("N38")->isChecked());
        QVERIFY(QFileInfo::exists(entry));
        // Unchecking removes the entry and saves AutoRun=0.
        action("N38")->trigger();
        QVERIFY(!QFileInfo::exists(entry));
        QCOMPARE(IniReadInteger(QStringLiteral("System"), QStringLiteral("AutoRun"), -1), 0);
        // Checking again writes the entry, whose Exec line is this program's path quoted by
        // DesktopExecValue.
        action("N38")->trigger();
        QVERIFY(readFile(entry).contains("\nExec=" + DesktopExecValue(QCoreApplication::applicationFilePath()).toUtf8() + "\n"));
        // Left unchecked for the restart.
        action("N38")->trigger();

        // The same options after a restart, on the restored ports too.
        restart(2);
        QVERIFY(!action("CPClient1")->isChecked());
        QVERIFY(!action("CPServer1")->isChecked());
        QVERIFY(!action("RFC22171")->isChecked());
        QVERIFY(action("N_StrictBaudrate")->isChecked());
        QVERIFY(!action("N38")->isChecked());
        QVERIFY(!QFileInfo::exists(entry));
        // The restored bridges carry the same options as the check marks.
        for (int n : {2, 3}) {
            QVERIFY(!bridgeOption(n, &TVSCOM2NetUnit::TCPClntKeepAlive));
            QVERIFY(!bridgeOption(n, &TVSCOM2NetUnit::RFC2217));
            QVERIFY(bridgeOption(n, &TVSCOM2NetUnit::StrictBaudrate));
        }
        // The two first connections were never deleted above.
        qDeleteAll(conns);
    }

    // Under offscreen there is no notification area, so the tray option only saves and minimises.
    void trayOptionAndRunInBackground()
    {
        start();
        frm_Main->ShowAtStart();
        QVERIFY(QTest::qWaitForWindowExposed(frm_Main));
        // Offscreen has no notification area: the option is saved, the window only minimised,
        // and the option says why (the tray itself: gui/desktop_tray).
        action("N7")->trigger();
        QCOMPARE(IniReadInteger(QStringLiteral("System"), QStringLiteral("FormMini"), -1), 1);
        QTRY_VERIFY(frm_Main->isMinimized());
        QVERIFY(frm_Main->isVisible());
        QVERIFY(!trayIcon()->isVisible());
        // The option's tooltip says why there is no tray, and the status bar repeats it.
        QVERIFY(!action("N7")->toolTip().isEmpty());
        QCOMPARE(frm_Main->statusBar()->currentMessage(), action("N7")->toolTip());
        // Unchecking only saves: the window stays where it is.
        action("N7")->trigger();
        QCOMPARE(IniReadInteger(QStringLiteral("System"), QStringLiteral("FormMini"), -1), 0);
        QCOMPARE(frm_Main->statusBar()->currentMessage(), QString());
        // Gives a late event time to act; the window must still be minimised.
        QTest::qWait(20);
        QVERIFY(frm_Main->isMinimized());
        // The tray's show command restores the window.
        frm_Main->TrayCommand(1);
        QVERIFY(frm_Main->isVisible() && !frm_Main->isMinimized());

        // program.ini is kept to show that hiding saves nothing.
        const QByteArray before = readFile(sb->filePath(QStringLiteral("program.ini")));
        BoxSeen seen;
        answerMessageBox(QMessageBox::Ok, &seen);
        // Run-in-background explains with a hint, hides window and icon, and stays unchecked.
        action("N_hide")->trigger();
        QCOMPARE(seen.text, GetLangText(QStringLiteral("lang_Hint_HideForm")));
        QVERIFY(!action("N_hide")->isChecked());
        QVERIFY(!frm_Main->isVisible());
        QVERIFY(!trayIcon()->isVisible());
        QCOMPARE(readFile(sb->filePath(QStringLiteral("program.ini"))), before);
        // Still hidden a little later.
        QTest::qWait(20);
        QVERIFY(!frm_Main->isVisible());
        // Only a second start brings it back.
        frm_Main->OnShowRequest();
        QVERIFY(frm_Main->isVisible());
    }

    // Help opens the two web addresses and the guide file through QDesktopServices.
    void helpOpensAddressesAndGuide()
    {
        start();
        // The sink takes the URLs instead of a browser.
        UrlSink sink;
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &sink, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &sink, "open");
        action("mni_WebSite")->trigger();
        action("mni_Version")->trigger();
        // Both addresses come from the language texts, in this order.
        QCOMPARE(sink.urls, (QList<QUrl>{QUrl(GetLangText(QStringLiteral("lang_About_Website"))),
                                         QUrl(GetLangText(QStringLiteral("lang_About_LastVersion")))}));

        BoxSeen seen;
        answerMessageBox(QMessageBox::Ok, &seen);
        // Without the guide file a box says so.
        action("mni_UsersGuide")->trigger();
        QCOMPARE(seen.text, QStringLiteral("The Users guide not found, please search to the software installation directory."));
        const QString guide = sb->filePath(QStringLiteral("Corvel-Lumport - Users guide.pdf"));
        // A file with this name in the sandbox is enough for the guide to be found.
        writeFile(guide, "%PDF-1.4\n");
        action("mni_UsersGuide")->trigger();
        QCOMPARE(sink.urls.last(), QUrl::fromLocalFile(guide));
        // The count stays 1: the second try opened the file without a box.
        QCOMPARE(seen.count, 1);
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    }

    // Custom=1 hides the last three of the five Help items in both languages.
    void customHidesThreeHelpItems()
    {
        start(QByteArray(), "Custom=1\n");
        QMenu *menu = frm_Main->findChild<QMenu *>(QStringLiteral("Help1"));
        const QList<QAction *> help = menu->actions();
        QCOMPARE(help.size(), 5);
        for (int round = 0; round < 2; ++round) {
            // The first item and the separator stay visible.
            QVERIFY(help[0]->isVisible());
            QVERIFY(help[1]->isSeparator() && help[1]->isVisible());
            for (int i = 2; i < 5; ++i)
                QVERIFY(!help[i]->isVisible());
            // The separator is drawn, though nothing follows it.
            menu->popup(QPoint(10, 10));
            QVERIFY(QTest::qWaitForWindowExposed(menu));
            QVERIFY(menu->actionGeometry(help[1]).height() > 0);
            QVERIFY(menu->actionGeometry(help[1]).top() >= menu->actionGeometry(help[0]).bottom());
            menu->close();
            // A language switch, then the second round checks the same items again.
            action("English2")->trigger();
        }
    }

    // Switching language from the menu bar saves it, retranslates state texts and rebuilds the add
    // dialog's COM list; switching from the tray does not save.
    void languageSwitchFromTheMenuBar()
    {
        {
            sb = std::make_unique<TestSandbox>();
            // A ttyS0 device entry under the sandbox's sys/class/tty; with it the COM list marks
            // COM1 as a real port.
            QVERIFY(QDir().mkpath(sb->filePath(QStringLiteral("sys/class/tty/ttyS0/device"))));
        }
        const quint16 port = FreeTcpPort();
        start(QStringLiteral("[VSCount]\nCount=1\n[0]\nCOMName=COM2\nNetProtocol=TCP Server\nLocalPort=%1\n")
                  .arg(port).toUtf8(),
              "ComPacketTimeOut=10\n", 1);
        QTcpSocket a, b;
        a.connectToHost(QHostAddress::LocalHost, port);
        b.connectToHost(QHostAddress::LocalHost, port);
        // Two clients on the server show as Connected(2).
        QTRY_COMPARE(frm_Main->Cell(0, colNetState), QStringLiteral("Connected(2)"));
        auto *com = frm_Add->findChild<QComboBox *>(QStringLiteral("cbb_COM"));
        QCOMPARE(com->itemText(0), QStringLiteral("COM1*real"));
        // Index 4 is picked so that the return to 0 after the switch can be seen; the panel starts
        // hidden.
        com->setCurrentIndex(4);
        QWidget *panel = frm_Add->findChild<QWidget *>(QStringLiteral("pnl1"));
        QVERIFY(!panel->isVisibleTo(frm_Add));

        action("English2")->trigger();
        // The switch saves Language=1.
        QCOMPARE(IniReadInteger(QStringLiteral("System"), QStringLiteral("Language"), -1), 1);
        // The existing state text is translated and keeps its count of 2.
        QCOMPARE(frm_Main->Cell(0, colNetState), QStringLiteral("已连接(2)"));
        QCOMPARE(action("English2")->text(), QStringLiteral("English"));
        QVERIFY(frm_Main->windowTitle().startsWith(QStringLiteral("Corvel虚拟串口软件 V")));
        QCOMPARE(action("N_Options_ComPacketTimeOut")->text(), QStringLiteral("虚拟串口打包时间(毫秒)：10"));
        QCOMPARE(button("btn_Add")->text(), GetLangText(QStringLiteral("lang_Btn_AddCOM")));
        // The COM list is rebuilt with the new mark and back on COM1; the panel toggled.
        QCOMPARE(com->count(), 255);
        QCOMPARE(com->itemText(0), QStringLiteral("COM1*本机"));
        QCOMPARE(com->currentIndex(), 0);
        QVERIFY(panel->isVisibleTo(frm_Add));
        // The marked name still gives number 1 and counts as in the list.
        QCOMPARE(GetCOMNo(com->itemText(0)), 1);
        QVERIFY(IsCOMInList(com->itemText(0)));

        // New state texts come in Chinese; the tray's switch back is not saved.
        b.disconnectFromHost();
        QTRY_COMPARE(frm_Main->Cell(0, colNetState), QStringLiteral("已连接(1)"));
        // The tray's language item switches back at once, yet program.ini still says 1.
        trayIcon()->contextMenu()->findChild<QAction *>(QStringLiteral("pmTray_Lang"))->trigger();
        QCOMPARE(frm_Main->Cell(0, colNetState), QStringLiteral("Connected(1)"));
        QCOMPARE(com->itemText(0), QStringLiteral("COM1*real"));
        QCOMPARE(IniReadInteger(QStringLiteral("System"), QStringLiteral("Language"), -1), 1);
    }

    // Qt's standard buttons follow the program's language, both at start and after a switch.
    void qtsOwnTextsFollowTheLanguage()
    {
        start();
        // Chinese from program.ini: the standard buttons of a question and of the input box.
        writeFile(sb->filePath(QStringLiteral("program.ini")),
                  "[System]\nLanguage=1\n[VSCount]\nCount=1\n" + clientPort(0, QStringLiteral("COM2"), FreeTcpPort()).toUtf8());
        restart(1);
        // Visible buttons' texts, sorted, so their order on screen does not matter.
        auto buttons = [](QWidget *w) {
            QStringList texts;
            for (QAbstractButton *b : w->findChildren<QAbstractButton *>())
                if (b->isVisible())
                    texts << b->text();
            texts.sort();
            return texts;
        };
        QStringList question, input;
        // Delete on the only row asks a question; No keeps the port.
        whenModal([&](QWidget *w) {
            question = buttons(w);
            qobject_cast<QMessageBox *>(w)->button(QMessageBox::No)->click();
        });
        button("btn_Del")->click();
        // The packet time-out input box's buttons.
        whenModal([&](QWidget *w) {
            input = buttons(w);
            qobject_cast<QDialog *>(w)->reject();
        });
        action("N_Options_ComPacketTimeOut")->trigger();
        QCOMPARE(question, (QStringList{QStringLiteral("否(&N)"), QStringLiteral("是(&Y)")}));
        QCOMPARE(input, (QStringList{QStringLiteral("取消"), QStringLiteral("确定")}));

        // Back to English: Qt's own English again.
        action("English2")->trigger();
        whenModal([&](QWidget *w) {
            question = buttons(w);
            qobject_cast<QMessageBox *>(w)->button(QMessageBox::No)->click();
        });
        button("btn_Del")->click();
        QCOMPARE(question, (QStringList{QStringLiteral("&No"), QStringLiteral("&Yes")}));
        // Both No answers kept the row.
        QCOMPARE(frm_Main->RowCount(), 1);
    }

    void nothingIsCut_data()
    {
        QTest::addColumn<bool>("chinese");
        QTest::newRow("english") << false;
        QTest::newRow("chinese") << true;
    }

    // No text is cut in the main window, its list, the tool bar, the dialogs or the time-out box,
    // in English and in Chinese.
    void nothingIsCut()
    {
        QFETCH(bool, chinese);
        start(QByteArray(), chinese ? QByteArrayLiteral("[System]\nLanguage=1\n") : QByteArray());
        if (chinese)
            action("English2")->trigger();
        // The run ends in the language of its row.
        QCOMPARE(LangList->IsChinese, chinese);
        frm_Main->ShowAtStart();
        QVERIFY(QTest::qWaitForWindowExposed(frm_Main));

        // The port list: every title, and every state text its columns can hold.
        const char *const states[] = {"lang_Lv_CltConnecting", "lang_Lv_CltConnectionFailed", "lang_Lv_CltConnected",
                                      "lang_Lv_SvrListen", "lang_Hint_PortInUse", "lang_Lv_UDPNoTarget",
                                      "lang_Lv_UDPPSend", "lang_Lv_UDPCreate"};
        for (const char *key : states) {
            // Rows of "0" with a closed COM state, one network state text per row and a
            // full-length IPv4 address.
            QStringList row(colCount, QStringLiteral("0"));
            row[colCOMState] = GetLangText(QStringLiteral("lang_Lv_COMClose"));
            row[colNetState] = GetLangText(QString::fromLatin1(key));
            row[colRemoteIP] = QStringLiteral("192.168.100.200");
            frm_Main->AppendRow(row);
        }
        QHeaderView *header = portList()->header();
        // Every column before colCloudPw is at least as wide as its header and its widest cell.
        for (int c = 0; c < colCloudPw; ++c) {
            QVERIFY2(header->sectionSize(c) >= header->sectionSizeHint(c), qPrintable(QString::number(c)));
            QVERIFY2(portList()->columnWidth(c) >= static_cast<QAbstractItemView *>(portList())->sizeHintForColumn(c), qPrintable(QString::number(c)));
        }
        // All columns in sight where the screen is wide enough for them.
        if (QGuiApplication::primaryScreen()->availableGeometry().width() >= 1280)
            QVERIFY(!portList()->horizontalScrollBar()->isVisible());

        QCOMPARE(cutTexts(frm_Main), QStringList());
        QCOMPARE(misplacedToolButtons(), QStringList());
        // A narrow window wraps the tool bar instead of cutting captions.
        frm_Main->resize(420, frm_Main->height());
        QTRY_COMPARE(misplacedToolButtons(), QStringList());
        QCOMPARE(cutTexts(frm_Main), QStringList());
        // The test rows have no ports behind them and are removed.
        portList()->clear();

        // The server's dialogs, the add dialog with its panel shut and open.
        for (QDialog *d : {static_cast<QDialog *>(frm_Add), static_cast<QDialog *>(frm_Monitor),
                           static_cast<QDialog *>(frm_About), static_cast<QDialog *>(frm_MsgBox)}) {
            d->show();
            QVERIFY(QTest::qWaitForWindowExposed(d));
            QVERIFY2(cutTexts(d).isEmpty(), qPrintable(d->objectName() + QLatin1Char(' ') + cutTexts(d).join(QLatin1Char(' '))));
            if (d == frm_Add) {
                d->findChild<QPushButton *>(QStringLiteral("btn_Advanced"))->click();
                QVERIFY2(cutTexts(d).isEmpty(), qPrintable(cutTexts(d).join(QLatin1Char(' '))));
                d->findChild<QPushButton *>(QStringLiteral("btn_Advanced"))->click();
            }
            d->hide();
        }

        // The packet time-out box is wide enough for its title, which names the range.
        int boxWidth = 0, titleWidth = 0;
        whenModal([&](QWidget *w) {
            boxWidth = w->width();
            titleWidth = w->fontMetrics().horizontalAdvance(w->windowTitle());
            qobject_cast<QDialog *>(w)->reject();
        });
        action("N_Options_ComPacketTimeOut")->trigger();
        // At least 100 pixels wider than the title's text.
        QVERIFY2(boxWidth >= titleWidth + 100, qPrintable(QStringLiteral("%1 %2").arg(boxWidth).arg(titleWidth)));
    }

    // Restored ports keep the saved order, though threads make them, and keep it on save and
    // restart.
    void restoredPortsKeepTheSavedOrder()
    {
        // Dozens of ports, so that their threads really race; COM numbers out of order, as the
        // user arranged them (the low ones last).
        QList<int> coms;
        // COM20 to COM60 are 41 ports, then 2, 7, 5 and 1: 45 in all.
        for (int n = 20; n <= 60; ++n)
            coms << n;
        coms << 2 << 7 << 5 << 1;
        QString ports = QStringLiteral("[VSCount]\nCount=%1\n").arg(coms.size());
        // Remote port 9 and local port 0 for each.
        for (int i = 0; i < coms.size(); ++i)
            ports += udpPort(i, QStringLiteral("COM%1").arg(coms[i]), 9, 0);
        QStringList expected;
        for (int n : coms)
            expected << QStringLiteral("COM%1").arg(n);
        // Row names in list order.
        auto rows = [] {
            QStringList names;
            for (int r = 0; r < frm_Main->RowCount(); ++r)
                names << frm_Main->Cell(r, colCOMName);
            return names;
        };
        // Names as saved, read section by section up to Count.
        auto saved = [this] {
            QStringList names;
            for (int i = 0; i < IniReadInteger(QStringLiteral("VSCount"), QStringLiteral("Count"), 0); ++i)
                names << IniReadString(QString::number(i), QStringLiteral("COMName"), QString());
            return names;
        };

        start(ports.toUtf8(), QByteArray(), int(coms.size()));
        QCOMPARE(rows(), expected);
        QVERIFY(rowLinksHold());
        // A save that changes nothing (No to the delete question) keeps the order too.
        answerMessageBox(QMessageBox::No);
        frm_Main->SelectRow(3);
        button("btn_Del")->click();
        QCOMPARE(saved(), expected);

        // And so does the next start, with a port added by the user at the end.
        restart(int(coms.size()));
        QCOMPARE(rows(), expected);
        // The add dialog clears LoadingPortList on OK; done by hand here since the dialog is
        // bypassed.
        LoadingPortList = false; // as the add dialog's OK does
        addPorts({{QStringLiteral("COM3"), QStringLiteral("UDP"), QStringLiteral("9"), QStringLiteral("0")}});
        // The new port comes last, both in the list and in program.ini.
        QCOMPARE(rows(), expected + QStringList{QStringLiteral("COM3")});
        QCOMPARE(saved(), expected + QStringList{QStringLiteral("COM3")});
        QVERIFY(rowLinksHold());
    }

    // COM7 is the only port; a plain free name is not in the list, a marked one is, the case must
    // match, and a name without a number has none.
    void comNameHelpers_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("number");
        QTest::addColumn<bool>("inList");
        QTest::newRow("plain-in-list") << "COM7" << 7 << true;
        QTest::newRow("plain-free") << "COM8" << 8 << false;
        QTest::newRow("marked-free") << "COM12*real" << 12 << true;
        QTest::newRow("case-differs") << "com7" << 7 << false;
        QTest::newRow("not-a-number") << "COMx" << -1 << false;
    }

    void comNameHelpers()
    {
        QFETCH(QString, name);
        QFETCH(int, number);
        QFETCH(bool, inList);
        QUdpSocket udpPeer;
        QVERIFY(udpPeer.bind(QHostAddress::LocalHost, 0));
        start(("[VSCount]\nCount=1\n" + udpPort(0, QStringLiteral("COM7"), udpPeer.localPort(), FreeUdpPort())).toUtf8(),
              QByteArray(), 1);
        if (number < 0) {
            // A name without a number throws EConvertError.
            QVERIFY_THROWS_EXCEPTION(EConvertError, GetCOMNo(name));
        } else {
            QCOMPARE(GetCOMNo(name), number);
            // Only COM7 has a bridge.
            QCOMPARE(BridgeExists(name), number == 7);
        }
        QCOMPARE(IsCOMInList(name), inList);
        portList()->clearSelection();
        // GetRowCOMNo(-1) without a selection takes row 0, COM7, and selects it.
        QCOMPARE(GetRowCOMNo(-1), 7);
        QCOMPARE(frm_Main->SelectedRow(), 0);
    }

    // The add dialog offers the lowest name not yet in the list, or keeps the last choice when
    // every name is taken.
    void addDialogOffersTheFirstFreeName()
    {
        start();
        auto *com = frm_Add->findChild<QComboBox *>(QStringLiteral("cbb_COM"));
        // Rows added straight to the list, the name as their second cell, with no ports behind
        // them.
        for (int n = 1; n <= 3; ++n)
            frm_Main->AppendRow({QString(), QStringLiteral("COM%1").arg(n)});
        whenModal([&](QWidget *) {
            // COM1 to COM3 are taken, so COM4.
            QCOMPARE(com->currentText(), QStringLiteral("COM4"));
            QVERIFY(com->isEnabled());
            frm_Add->reject();
        });
        button("btn_Add")->click();
        // Every name taken: the previous choice stays.
        for (int n = 4; n <= 255; ++n)
            frm_Main->AppendRow({QString(), QStringLiteral("COM%1").arg(n)});
        com->setCurrentIndex(41);
        whenModal([&](QWidget *) {
            // The choice made before opening stays.
            QCOMPARE(com->currentIndex(), 41);
            frm_Add->reject();
        });
        ShowFrmAdd();
        // Removes the appended rows.
        portList()->clear();
    }

    // Each device tool opens only once; asking again while open brings no second window.
    void deviceToolsOpenOnceEach()
    {
        start();
        // Single-port search: modal, and brought to the front when asked again.
        int opened = 0;
        whenModal([&](QWidget *w) {
            opened++;
            QCOMPARE(w, static_cast<QWidget *>(frm_WirebayScan));
            // Asking again from the Search menu while open keeps the same modal window.
            frm_Main->findChild<QAction *>(QStringLiteral("pmScan_M17"))->trigger();
            QCOMPARE(QApplication::activeModalWidget(), w);
            w->close();
        });
        action("mniCorvelWirebayX1")->trigger();
        // The handler ran once: no second window.
        QCOMPARE(opened, 1);
        QVERIFY(!frm_WirebayScan->isVisible());

        // Multi-port window: modeless. Showing it searches by broadcast, which must not leave this
        // machine's namespace: its search port is one this test holds, so the window's socket
        // cannot open and nothing is sent.
        QUdpSocket holder;
        // Held without address sharing, so the window cannot bind the same port.
        QVERIFY(holder.bind(QHostAddress::AnyIPv4, 0, QAbstractSocket::DontShareAddress));
        SearchPort = holder.localPort();
        // Opened from the tray menu; it is not modal.
        trayIcon()->contextMenu()->findChild<QAction *>(QStringLiteral("pmTray_Q58"))->trigger();
        QVERIFY(frm_Q58Main->isVisible());
        QVERIFY(!frm_Q58Main->isModal());
        frm_Q58Main->close();

        // The WiFi search and the automatic search start searching the network the moment they
        // show, so their showing from the menu is tested inside the device test network
        // (tests/devices), never here.

        // The Search button drops its menu down below itself.
        QTimer::singleShot(50, [] {
            QVERIFY(component<QMenu>(frm_Main, "pm_Scan")->isVisible());
            component<QMenu>(frm_Main, "pm_Scan")->close();
        });
        frm_Main->ToolsCommand(2);
        QTRY_VERIFY(!component<QMenu>(frm_Main, "pm_Scan")->isVisible());
    }

    // The monitor watches the selected row and shows the network bytes of that port.
    void monitorWatchesTheSelectedRow()
    {
        QUdpSocket udpPeer;
        QVERIFY(udpPeer.bind(QHostAddress::LocalHost, 0));
        const quint16 watchedLocal = FreeUdpPort();
        start(("[VSCount]\nCount=2\n" + udpPort(0, QStringLiteral("COM2"), udpPeer.localPort(), FreeUdpPort())
               + udpPort(1, QStringLiteral("COM3"), udpPeer.localPort(), watchedLocal))
                  .toUtf8(),
              QByteArray(), 2);
        // Row 1 is COM3, whose local port gets the datagram below.
        frm_Main->SelectRow(1);
        QWidget *seen = nullptr;
        bool netRowShown = false;
        whenModal([&](QWidget *w) {
            seen = w;
            // The monitor starts watching as it shows; the bridge must hear of it, or the bytes
            // of the watched port never reach the list.
            udpPeer.writeDatagram("watched", QHostAddress::LocalHost, watchedLocal);
            // Waits for a monitor line whose third column reads NET.
            netRowShown = QTest::qWaitFor([] {
                for (int r = 0; r < frm_Monitor->RowCount(); ++r)
                    if (frm_Monitor->ItemText(r, 2) == QLatin1String("NET"))
                        return true;
                return false;
            }, 10000);
            w->close();
        });
        action("mni_Monitor")->trigger();
        QCOMPARE(seen, static_cast<QWidget *>(frm_Monitor));
        // The monitor took row 1.
        QCOMPARE(MonitorPort.Row, 1);
        QVERIFY(netRowShown);
    }

    // Editing a row fills the add dialog with all its saved fields and locks the COM name.
    void editingTakesTheRowIntoTheDialog()
    {
        QUdpSocket udpPeer;
        QVERIFY(udpPeer.bind(QHostAddress::LocalHost, 0));
        const quint16 local = FreeUdpPort();
        // Remarks and the cloud fields go into the same [0] section after the UDP keys.
        start(("[VSCount]\nCount=1\n" + udpPort(0, QStringLiteral("COM6"), udpPeer.localPort(), local)
               + "Remarks=bench\nCloudID=ABCDEFGHIJ\nCloudPw=1234\n")
                  .toUtf8(),
              QByteArray(), 1);
        portList()->clearSelection();
        // Without a selection nothing opens.
        frm_Main->lv1DblClick();
        QVERIFY(!frm_Add->isVisible());
        frm_Main->SelectRow(0);
        whenModal([&](QWidget *) {
            auto f = [](const char *n) { return frm_Add->findChild<QLineEdit *>(QString::fromLatin1(n))->text(); };
            QCOMPARE(frm_Add->findChild<QComboBox *>(QStringLiteral("cbb_COM"))->currentText(), QStringLiteral("COM6"));
            // The COM name cannot be changed when editing.
            QVERIFY(!frm_Add->findChild<QComboBox *>(QStringLiteral("cbb_COM"))->isEnabled());
            QCOMPARE(frm_Add->findChild<QComboBox *>(QStringLiteral("cbb_NetProtocol"))->currentText(), QStringLiteral("UDP"));
            QCOMPARE(f("edt_Remarks"), QStringLiteral("bench"));
            QCOMPARE(f("edt_ReIp"), QStringLiteral("127.0.0.1"));
            QCOMPARE(f("edt_RePort"), QString::number(udpPeer.localPort()));
            QCOMPARE(f("edt_LoPort"), QString::number(local));
            QCOMPARE(f("lbledtCloudId"), QStringLiteral("ABCDEFGHIJ"));
            QCOMPARE(f("lbledtCommunicationCode"), QStringLiteral("1234"));
            frm_Add->reject();
        });
        // Stands in for the user's double-click on row 0.
        emit portList()->itemDoubleClicked(portList()->topLevelItem(0), 0);
        QVERIFY(!frm_Add->isVisible());
    }

    // A very long word, a long text of words, and an empty text.
    void oddTextsKeepWindowsUsable_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("2000-characters") << QString(2000, QLatin1Char('W'));
        QTest::newRow("2000-characters-in-words") << QStringLiteral("word ").repeated(400);
        QTest::newRow("empty") << QString();
    }

    // With every language text odd, windows still fit the screen and the commands still work.
    void oddTextsKeepWindowsUsable()
    {
        QFETCH(QString, text);
        // A first start writes lang.txt; then every entry gets the odd text in both languages.
        start();
        DestroyAllForms();
        const QString langPath = sb->filePath(QStringLiteral("lang.txt"));
        const QStringList lines = QString::fromUtf8(readFile(langPath)).split(QLatin1Char('\n'));
        QString odd;
        for (const QString &line : lines) {
            const int bar = line.indexOf(QLatin1Char('|'));
            // Lines with a key before '|' that are not ';' comments become key|text|text, the same
            // text for both languages.
            if (bar > 0 && !line.startsWith(QLatin1Char(';')))
                odd += line.left(bar) + QLatin1Char('|') + text + QLatin1Char('|') + text + QLatin1Char('\n');
        }
        writeFile(langPath, odd.toUtf8());
        QUdpSocket udpPeer;
        QVERIFY(udpPeer.bind(QHostAddress::LocalHost, 0));
        writeFile(sb->filePath(QStringLiteral("program.ini")),
                  ("[System]\nLanguage=0\n[VSCount]\nCount=1\n" + udpPort(0, QStringLiteral("COM2"), udpPeer.localPort(), FreeUdpPort()))
                      .toUtf8());
        CreateAllForms();
        QTRY_COMPARE(frm_Main->RowCount(), 1);
        // The texts in use are the odd ones.
        QCOMPARE(GetLangText(QStringLiteral("lang_Btn_AddCOM")), text);

        const int screenWidth = QGuiApplication::primaryScreen()->availableGeometry().width();
        frm_Main->ShowAtStart();
        QVERIFY(QTest::qWaitForWindowExposed(frm_Main));
        QVERIFY2(frm_Main->width() <= screenWidth, qPrintable(QString::number(frm_Main->width())));
        QVERIFY(frm_Main->minimumSizeHint().width() <= screenWidth);
        for (QToolButton *b : frm_Main->findChildren<QToolButton *>(QRegularExpression(QStringLiteral("^btn_"))))
            QVERIFY2(b->sizeHint().width() <= 140, qPrintable(b->objectName()));
        for (QMenu *m : frm_Main->findChildren<QMenu *>())
            QVERIFY2(m->sizeHint().width() <= screenWidth, qPrintable(m->objectName()));

        // The commands still work: add a port through the dialog, with its panel open.
        whenModal([&](QWidget *) {
            QVERIFY(frm_Add->width() <= screenWidth);
            frm_Add->findChild<QPushButton *>(QStringLiteral("btn_Advanced"))->click();
            QVERIFY(frm_Add->width() <= screenWidth);
            for (QWidget *w : frm_Add->findChildren<QWidget *>())
                QVERIFY2(w->sizeHint().width() <= screenWidth, qPrintable(w->objectName()));
            auto *com = frm_Add->findChild<QComboBox *>(QStringLiteral("cbb_COM"));
            com->setCurrentIndex(4);
            frm_Add->findChild<QComboBox *>(QStringLiteral("cbb_NetProtocol"))->setCurrentIndex(2);
            // Called by hand after setting the protocol, as a change of that box would.
            frm_Add->cbb_NetProtocolChange();
            frm_Add->findChild<QLineEdit *>(QStringLiteral("edt_RePort"))->setText(QString::number(udpPeer.localPort()));
            frm_Add->findChild<QLineEdit *>(QStringLiteral("edt_LoPort"))->setText(QStringLiteral("0"));
            frm_Add->findChild<QPushButton *>(QStringLiteral("btn_OK"))->click();
        });
        button("btn_Add")->click();
        // The port is made and gets its row.
        QTRY_COMPARE(frm_Main->RowCount(), 2);

        // Message boxes stay on the screen, too.
        portList()->clearSelection();
        int boxWidth = 0;
        // Delete on row 0 without a selection asks; the box must fit the screen and No keeps the
        // rows.
        whenModal([&](QWidget *w) {
            boxWidth = w->width();
            qobject_cast<QMessageBox *>(w)->button(QMessageBox::No)->click();
        });
        button("btn_Del")->click();
        QVERIFY2(boxWidth <= screenWidth, qPrintable(QString::number(boxWidth)));
        QCOMPARE(frm_Main->RowCount(), 2);
        // The language switch re-applies the same texts without trouble.
        action("English2")->trigger();
        QVERIFY(frm_Main->minimumSizeHint().width() <= screenWidth);
    }

    // Spaces, ampersands, dollars, quotes and backslashes quote the path; inside the quotes $ and
    // a quote get two backslashes before them and one backslash becomes four; a percent sign is
    // doubled without quotes.
    void desktopEntryExecQuoting_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("exec");
        QTest::newRow("plain") << "/opt/lumport/Corvel-Lumport" << "/opt/lumport/Corvel-Lumport";
        QTest::newRow("blank") << "/opt/my tools/Corvel-Lumport" << "\"/opt/my tools/Corvel-Lumport\"";
        QTest::newRow("dollar-and-quote") << "/opt/a$b\"c/x" << "\"/opt/a\\\\$b\\\\\"c/x\"";
        QTest::newRow("backslash") << "/opt/a\\b/x" << "\"/opt/a\\\\\\\\b/x\"";
        QTest::newRow("ampersand") << "/opt/a&b/x" << "\"/opt/a&b/x\"";
        QTest::newRow("percent") << "/opt/100%/x" << "/opt/100%%/x";
    }

    // Compares DesktopExecValue directly with each expected Exec value.
    void desktopEntryExecQuoting()
    {
        QFETCH(QString, path);
        QFETCH(QString, exec);
        QCOMPARE(DesktopExecValue(path), exec);
    }
};

// Creates the application, runs every private slot of tst_Commands as a test with cleanup after
// each, and returns the number of failures.
QTEST_MAIN(tst_Commands)
#include "tst_commands.moc"
