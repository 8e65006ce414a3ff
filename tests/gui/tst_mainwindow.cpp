// The main window, the add dialog and the port list driven through their real widgets.

#include "TestHelpers.h"
#include "LoopbackPorts.h"
#include "PtyApp.h"
#include "TestSandbox.h"

#include "LumportFiles.h"

#include "Unit_Add.h"
#include "Unit_BridgeRelay.h"
#include "Unit_Ini.h"
#include "Unit_IOThreads.h"
#include "Unit_Main.h"
#include "Unit_PortList.h"
#include "Unit_MsgBox.h"
#include "Unit_Pro.h"
#include "Unit_ProSys.h"
#include "Unit_RowCounters.h"
#include "Unit_Single.h"
#include "Unit_StartChecks.h"
#include "Unit_Thread.h"
#include "TVSPortAx.h"
#include "Unit_lang_Pro.h"
#include "VSCOM2Net.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QToolButton>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QSet>
#include <QScopeGuard>
#include <QSemaphore>
#include <QMessageBox>
#include <QNetworkDatagram>
#include <QPushButton>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QUdpSocket>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// The bridge lives on this thread, so wait with the event loop turning.
bool waitForPeer(QTcpServer &peer)
{
    QElapsedTimer t;
    t.start();
    while (!peer.hasPendingConnections() && t.elapsed() < 5000)
        QTest::qWait(10);
    return peer.hasPendingConnections();
}

// Answers the next message box with the given button.
void answerMessageBox(QMessageBox::StandardButton button, QString *text = nullptr)
{
    whenModal([button, text](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (!box)
            return;
        if (text)
            *text = box->text();
        box->button(button)->click();
    });
}

// The add dialog's widgets, found by their names as a user's tools would find them.
struct AddUi
{
    QComboBox *cbb_COM, *cbb_NetProtocol;
    QLineEdit *edt_Remarks, *edt_ReIp, *edt_RePort, *edt_LoPort, *edt_RegID, *lbledtCloudId,
        *lbledtCommunicationCode;
    QPushButton *btn_OK, *btn_Cancel, *btn_Advanced;
    QCheckBox *chkEnableD2D, *chkEnableCloud;
    QLabel *lbl_ReIP;
    QWidget *pnl1;
};

AddUi *addUi()
{
    static AddUi u;
    auto f = [](const char *name) { return QString::fromLatin1(name); };
    u.cbb_COM = frm_Add->findChild<QComboBox *>(f("cbb_COM"));
    u.cbb_NetProtocol = frm_Add->findChild<QComboBox *>(f("cbb_NetProtocol"));
    u.edt_Remarks = frm_Add->findChild<QLineEdit *>(f("edt_Remarks"));
    u.edt_ReIp = frm_Add->findChild<QLineEdit *>(f("edt_ReIp"));
    u.edt_RePort = frm_Add->findChild<QLineEdit *>(f("edt_RePort"));
    u.edt_LoPort = frm_Add->findChild<QLineEdit *>(f("edt_LoPort"));
    u.edt_RegID = frm_Add->findChild<QLineEdit *>(f("edt_RegID"));
    u.lbledtCloudId = frm_Add->findChild<QLineEdit *>(f("lbledtCloudId"));
    u.lbledtCommunicationCode = frm_Add->findChild<QLineEdit *>(f("lbledtCommunicationCode"));
    u.btn_OK = frm_Add->findChild<QPushButton *>(f("btn_OK"));
    u.btn_Cancel = frm_Add->findChild<QPushButton *>(f("btn_Cancel"));
    u.btn_Advanced = frm_Add->findChild<QPushButton *>(f("btn_Advanced"));
    u.chkEnableD2D = frm_Add->findChild<QCheckBox *>(f("chkEnableD2D"));
    u.chkEnableCloud = frm_Add->findChild<QCheckBox *>(f("chkEnableCloud"));
    u.lbl_ReIP = frm_Add->findChild<QLabel *>(f("lbl_ReIP"));
    u.pnl1 = frm_Add->findChild<QWidget *>(f("pnl1"));
    return &u;
}

int rowOf(const QString &comName)
{
    for (int r = 0; r < frm_Main->RowCount(); ++r)
        if (frm_Main->Cell(r, colCOMName) == comName)
            return r;
    return -1;
}

// The port list; the multi-port window, a child of the main window, has a list of that name too.
QTreeWidget *portList() { return component<QTreeWidget>(frm_Main->centralWidget(), "lv1"); }

} // namespace

class tst_MainWindow : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestSandbox> sb;

    void start(const QByteArray &ini = QByteArray(), const QByteArray &system = QByteArray())
    {
        sb = std::make_unique<TestSandbox>();
        // English texts and no autostart file in the tests' way unless a test asks.
        writeFile(sb->filePath(QStringLiteral("program.ini")), "[System]\nLanguage=0\n" + system + ini);
        CreateAllForms();
        QVERIFY(frm_Main && frm_Add);
    }

    // Fills the add dialog for a new port and presses OK.
    void addPort(const QString &com, int protocol, const QString &ip, quint16 remote, quint16 local)
    {
        whenModal([=](QWidget *w) {
            QCOMPARE(w, static_cast<QWidget *>(frm_Add));
            AddUi *a = addUi();
            a->cbb_COM->setCurrentIndex(a->cbb_COM->findText(com));
            a->cbb_NetProtocol->setCurrentIndex(protocol);
            frm_Add->cbb_NetProtocolChange();
            if (a->edt_ReIp->isEnabled())
                a->edt_ReIp->setText(ip);
            if (a->edt_RePort->isEnabled())
                a->edt_RePort->setText(QString::number(remote));
            if (a->edt_LoPort->isEnabled())
                a->edt_LoPort->setText(QString::number(local));
            QTest::mouseClick(a->btn_OK, Qt::LeftButton);
        });
        QTest::mouseClick(frm_Main->findChild<QToolButton *>(QStringLiteral("btn_Add")), Qt::LeftButton);
        QTRY_VERIFY(rowOf(com) >= 0);
    }

    // A saved TCP client row, COM9, connected to a loopback peer, with an application on its port.
    struct ClientRow
    {
        QTcpServer peer;
        std::unique_ptr<PtyApp> app;
    };
    void startClientRow(ClientRow &row, const QString &remarks = QString())
    {
        QVERIFY(row.peer.listen(QHostAddress::LocalHost, 0));
        QByteArray ini = "[VSCount]\nCount=1\n[0]\n";
        if (!remarks.isEmpty())
            ini += "Remarks=" + remarks.toUtf8() + "\n";
        ini += QStringLiteral("COMName=COM9\nNetProtocol=TCP Client\nRemoteIP=127.0.0.1\nRemotePort=%1\n"
                              "LocalPort=--\nRegID=0\n")
                   .arg(row.peer.serverPort())
                   .toUtf8();
        start(ini);
        QTRY_COMPARE(frm_Main->RowCount(), 1);
        QVERIFY(waitForPeer(row.peer));
        row.app = std::make_unique<PtyApp>(sb->linkPath(QStringLiteral("COM9")));
        QVERIFY(row.app->isOpen());
    }

    // Runs fn on the bridge's own thread, where its fields belong, and hands back its answer.
    template <class F>
    static auto onBridge(TVSCOM2NetUnit *b, F &&fn) -> decltype(fn())
    {
        return frm_Main->Bridges().Call(b, std::forward<F>(fn));
    }

private slots:
    void cleanup()
    {
        DestroyAllForms();
        sb.reset();
    }

    void addsTheThreeKindsOfPort()
    {
        start();
        QTcpServer peer;
        QVERIFY(peer.listen(QHostAddress::LocalHost, 0));
        const quint16 svrPort = FreeTcpPort();
        QUdpSocket udpPeer;
        QVERIFY(udpPeer.bind(QHostAddress::LocalHost, 0));
        const quint16 udpLocal = FreeUdpPort();

        addPort(QStringLiteral("COM3"), 0, QStringLiteral("127.0.0.1"), peer.serverPort(), 0);
        addPort(QStringLiteral("COM4"), 1, QString(), 0, svrPort);
        addPort(QStringLiteral("COM5"), 2, QStringLiteral("127.0.0.1"), udpPeer.localPort(), udpLocal);
        QCOMPARE(frm_Main->RowCount(), 3);
        QVERIFY(!frm_Add->isVisible());

        const int c = rowOf(QStringLiteral("COM3")), s = rowOf(QStringLiteral("COM4")), u = rowOf(QStringLiteral("COM5"));
        QCOMPARE(frm_Main->Cell(c, colLocalPort), QStringLiteral("--"));
        QCOMPARE(frm_Main->Cell(c, colCOMState), QStringLiteral("Not used"));
        QCOMPARE(frm_Main->Cell(c, colParam), QString());
        QVERIFY(waitForPeer(peer));
        QTRY_COMPARE(frm_Main->Cell(c, colNetState), QStringLiteral("Connected"));

        QCOMPARE(frm_Main->Cell(s, colRemoteIP), QStringLiteral("--"));
        QCOMPARE(frm_Main->Cell(s, colRemotePort), QStringLiteral("--"));
        QCOMPARE(frm_Main->Cell(s, colNetState), QStringLiteral("Listen"));
        QTcpSocket clients[3];
        for (QTcpSocket &k : clients)
            k.connectToHost(QHostAddress::LocalHost, svrPort);
        QTRY_COMPARE(frm_Main->Cell(s, colNetState), QStringLiteral("Connected(3)"));
        for (QTcpSocket &k : clients)
            k.disconnectFromHost();
        QTRY_COMPARE(frm_Main->Cell(s, colNetState), QStringLiteral("Listen"));

        QCOMPARE(frm_Main->Cell(u, colNetState), QStringLiteral("UDP"));

        // Bytes move, the counters count, the list is saved in list order.
        PtyApp app(sb->linkPath(QStringLiteral("COM3")));
        QVERIFY(app.isOpen());
        QTRY_COMPARE(frm_Main->Cell(c, colCOMState), QStringLiteral("Open"));
        QTRY_COMPARE(frm_Main->Cell(c, colParam), QStringLiteral("9600,N,8,1"));
        QTcpSocket *conn = peer.nextPendingConnection();
        QVERIFY(conn);
        QVERIFY(app.writeAll("ping"));
        QByteArray got;
        QTRY_VERIFY((got += conn->readAll()).contains("ping"));
        QTRY_COMPARE(frm_Main->Cell(c, colCOMReceived), QStringLiteral("4"));
        conn->write("pong!");
        QCOMPARE(app.read(5), QByteArray("pong!"));
        QTRY_COMPARE(frm_Main->Cell(c, colNetReceived), QStringLiteral("5"));
        app.close();
        QTRY_COMPARE(frm_Main->Cell(c, colCOMState), QStringLiteral("Not used"));
        QCOMPARE(frm_Main->Cell(c, colParam), QString());

        QCOMPARE(IniReadInteger(QStringLiteral("VSCount"), QStringLiteral("Count"), 0), 3);
        QCOMPARE(IniReadString(QStringLiteral("0"), QStringLiteral("COMName"), QString()), QStringLiteral("COM3"));
        QCOMPARE(IniReadString(QStringLiteral("1"), QStringLiteral("NetProtocol"), QString()), QStringLiteral("TCP Server"));
        QCOMPARE(IniReadString(QStringLiteral("1"), QStringLiteral("RemoteIP"), QString()), QStringLiteral("--"));
        QCOMPARE(IniReadString(QStringLiteral("2"), QStringLiteral("LocalPort"), QString()), QString::number(udpLocal));

        // A new dialog offers the first free COM name.
        whenModal([](QWidget *) {
            QCOMPARE(addUi()->cbb_COM->currentText(), QStringLiteral("COM1"));
            QCOMPARE(addUi()->edt_RegID->text(), QStringLiteral("0"));
            addUi()->btn_Cancel->click();
        });
        ShowFrmAdd();
    }

    // A saved port the control cannot make now keeps its row and its entry; an entry that gets no
    // row (a name that names no port, a second entry for one port) is named at start as left
    // out, and the next save drops it: nothing in the file is kept out of the user's sight.
    void savedPortsThatCannotBeMadeNowAreKept()
    {
        // COM7 is held by another control, "com05" is COM5 written by hand, "COMx" names no port.
        sb = std::make_unique<TestSandbox>();
        TVSPortAx blocker;
        QVERIFY(blocker.CreatePortByName(QStringLiteral("COM7")));
        writeFile(sb->filePath(QStringLiteral("program.ini")),
                  "[System]\nLanguage=0\n[VSCount]\nCount=4\n"
                  "[0]\nCOMName=COM7\nNetProtocol=TCP Client\nRemoteIP=127.0.0.1\nRemotePort=9\n"
                  "[1]\nCOMName=com05\nNetProtocol=UDP\nRemoteIP=127.0.0.1\nRemotePort=9\nLocalPort=0\n"
                  "[2]\nCOMName=COMx\nRemarks=hand-made\n"
                  "[3]\nCOMName=COM5\nNetProtocol=UDP\nRemoteIP=127.0.0.1\nRemotePort=10\nLocalPort=0\n");
        CreateAllForms();
        QTRY_COMPARE(frm_Main->RowCount(), 2);
        const int failed = rowOf(QStringLiteral("COM7"));
        QVERIFY(failed >= 0);
        QCOMPARE(frm_Main->Cell(failed, colCOMState), QStringLiteral("Cannot be made"));
        const int five = rowOf(QStringLiteral("COM5"));
        QVERIFY(five >= 0);
        QCOMPARE(frm_Main->Cell(five, colCOMState), QStringLiteral("Not used"));
        QVERIFY(QFileInfo(sb->linkPath(QStringLiteral("COM5"))).isSymLink());
        const QString said = StartProblems().join(u'\n');
        QVERIFY2(said.contains(QStringLiteral("\"COMx\" (section [2]: not a port name COM1 to COM255)")), qPrintable(said));
        QVERIFY2(said.contains(QStringLiteral("\"COM5\" (section [3]: the same port as an earlier entry)")), qPrintable(said));
        QVERIFY2(said.contains(QStringLiteral("The next save of the port list drops them")), qPrintable(said));
        QVERIFY2(!said.contains(QStringLiteral("COM7")), qPrintable(said));

        // A save writes the rows, and only them.
        LoadingPortList = false;
        QVERIFY(SavePortList());
        QCOMPARE(IniReadInteger(QStringLiteral("VSCount"), QStringLiteral("Count"), 0), 2);
        QStringList names;
        for (int i = 0; i < 2; ++i)
            names << IniReadString(QString::number(i), QStringLiteral("COMName"), QString());
        names.sort();
        QCOMPARE(names, (QStringList{"COM5", "COM7"}));

        // Adding COM7 while it is still held says so; once it is free, the same row gets it.
        QCOMPARE(int(PortList().MakePort({{QString(), QStringLiteral("COM7"), QStringLiteral("TCP Client"), QStringLiteral("127.0.0.1"), QStringLiteral("9"), QStringLiteral("--"), QStringLiteral("0"), QString(), QString()},
                false, false, true, false, 1})),
                 0);
        QVERIFY(blocker.DeleteCurrentPort());
        QCOMPARE(int(PortList().MakePort({{QString(), QStringLiteral("COM7"), QStringLiteral("TCP Client"), QStringLiteral("127.0.0.1"), QStringLiteral("9"), QStringLiteral("--"), QStringLiteral("0"), QString(), QString()},
                false, false, true, false, 1})),
                 1);
        QCOMPARE(frm_Main->RowCount(), 2);
        QCOMPARE(frm_Main->Cell(failed, colCOMState), QStringLiteral("Not used"));
        PtyApp app(sb->linkPath(QStringLiteral("COM7")));
        QVERIFY(app.isOpen());
        QTRY_COMPARE(frm_Main->Cell(failed, colCOMState), QStringLiteral("Open"));
    }

    // An autostart folder that cannot be made (a plain file in its place) is said, and the rest
    // of the start goes on: options, texts and every saved port; the first change then writes
    // the whole list, not only the new row.
    void failingAutostartStepKeepsTheSavedPorts()
    {
        sb = std::make_unique<TestSandbox>();
        writeFile(sb->filePath(QStringLiteral("autostart")), "not a folder");
        QUdpSocket peer;
        QVERIFY(peer.bind(QHostAddress::LocalHost, 0));
        QByteArray ini = "[System]\nLanguage=0\nAutoRun=1\nStrictBaudrate=1\n[VSCount]\nCount=3\n";
        for (int i = 0; i < 3; ++i)
            ini += QStringLiteral("[%1]\nRemarks=saved %1\nCOMName=COM%2\nNetProtocol=UDP\nRemoteIP=127.0.0.1\n"
                                  "RemotePort=%3\nLocalPort=0\n")
                       .arg(i).arg(11 + i).arg(peer.localPort()).toUtf8();
        writeFile(sb->filePath(QStringLiteral("program.ini")), ini);
        // Said with the other start problems, in a box that does not hold the start up.
        CreateAllForms();
        QVERIFY(frm_Main && frm_Add);
        const QString said = StartProblems().join(u'\n');
        QVERIFY2(said.contains(QStringLiteral("Cannot write the start-at-login entry")), qPrintable(said));
        QVERIFY2(said.contains(QStringLiteral("autostart")), qPrintable(said));
        QTRY_COMPARE(frm_Main->RowCount(), 3);
        QCOMPARE(frm_Main->findChild<QMenu *>(QStringLiteral("Device1"))->title(), QStringLiteral("Device(&D)"));
        QCOMPARE(portList()->headerItem()->text(colRemarks), QStringLiteral("Remarks"));
        QVERIFY(frm_Main->OptionChecked(TIniOption::N_StrictBaudrate));
        QVERIFY(frm_Main->OptionChecked(TIniOption::N38));

        addPort(QStringLiteral("COM20"), 2, QStringLiteral("127.0.0.1"), peer.localPort(), 0);
        QTRY_COMPARE(IniReadInteger(QStringLiteral("VSCount"), QStringLiteral("Count"), 0), 4);
        QStringList names;
        for (int i = 0; i < 4; ++i)
            names << IniReadString(QString::number(i), QStringLiteral("COMName"), QString());
        QCOMPARE(names, (QStringList{"COM11", "COM12", "COM13", "COM20"}));
    }

    // In a port folder others may write in, a link of the port's name is not the port: the row
    // says that its port could not be made.
    void refusedPortFolderRowsSayNotMade()
    {
        sb = std::make_unique<TestSandbox>();
        QVERIFY(::chmod(QFile::encodeName(sb->portDir()).constData(), 0777) == 0);
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), sb->linkPath(QStringLiteral("COM5"))));
        writeFile(sb->filePath(QStringLiteral("program.ini")),
                  "[System]\nLanguage=0\n[VSCount]\nCount=1\n"
                  "[0]\nCOMName=COM5\nNetProtocol=UDP\nRemoteIP=127.0.0.1\nRemotePort=9\nLocalPort=0\n");
        CreateAllForms();
        QTRY_COMPARE(frm_Main->RowCount(), 1);
        QCOMPARE(frm_Main->Cell(0, colCOMState), QStringLiteral("Cannot be made"));
        QCOMPARE(QFileInfo(sb->linkPath(QStringLiteral("COM5"))).symLinkTarget(), QStringLiteral("/dev/null"));
    }

    // A port the control refused at start keeps its saved protocol and ports in the dialog, and
    // OK with nothing changed makes it as it was saved.
    void editOfAPortThatCouldNotBeMadeRetriesIt()
    {
        sb = std::make_unique<TestSandbox>();
        auto blocker = std::make_unique<TVSPortAx>();
        QVERIFY(blocker->CreatePortByName(QStringLiteral("COM7")));
        const quint16 svrPort = FreeTcpPort();
        writeFile(sb->filePath(QStringLiteral("program.ini")),
                  QStringLiteral("[System]\nLanguage=0\n[VSCount]\nCount=1\n[0]\nRemarks=server\nCOMName=COM7\n"
                                 "NetProtocol=TCP Server\nRemoteIP=--\nRemotePort=--\nLocalPort=%1\n")
                      .arg(svrPort).toUtf8());
        CreateAllForms();
        QTRY_COMPARE(frm_Main->RowCount(), 1);
        QCOMPARE(frm_Main->Cell(0, colCOMState), QStringLiteral("Cannot be made"));
        QVERIFY(blocker->DeleteCurrentPort());
        blocker.reset();

        frm_Main->SelectRow(0);
        QString protocol, localPort;
        whenModal([&](QWidget *) {
            AddUi *a = addUi();
            protocol = a->cbb_NetProtocol->currentText();
            localPort = a->edt_LoPort->text();
            QTest::keyClick(a->edt_Remarks, Qt::Key_Return);
        });
        frm_Main->lv1DblClick();
        QCOMPARE(protocol, QStringLiteral("TCP Server"));
        QCOMPARE(localPort, QString::number(svrPort));
        QVERIFY(!frm_Add->isVisible());
        QCOMPARE(frm_Main->Cell(0, colCOMState), QStringLiteral("Not used"));
        QTRY_COMPARE(frm_Main->Cell(0, colNetState), QStringLiteral("Listen"));
        QCOMPARE(IniReadString(QStringLiteral("0"), QStringLiteral("NetProtocol"), QString()), QStringLiteral("TCP Server"));
        QCOMPARE(IniReadString(QStringLiteral("0"), QStringLiteral("LocalPort"), QString()), QString::number(svrPort));
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, svrPort);
        QVERIFY(client.waitForConnected(5000));
    }

    // A port whose thread is still at work is left to it: done, nothing changed, no error.
    void addWhileThePortIsBeingMadeChangesNothing()
    {
        start();
        LoadingPortList = false;
        auto add = [] {
            return int(PortList().MakePort({{QString(), QStringLiteral("COM4"), QStringLiteral("UDP"), QStringLiteral("127.0.0.1"), QStringLiteral("9"), QStringLiteral("0"), QStringLiteral("0"), QString(), QString()},
                    false, false, true, false, 1}));
        };
        QCOMPARE(add(), 1);
        // No event has been handled: the port thread cannot have added its row yet.
        QCOMPARE(add(), 1);
        QTRY_COMPARE(frm_Main->RowCount(), 1);
        // The thread counts itself out just after it hands the row over.
        QTRY_COMPARE(TAddCNThread::Running(), 0);
    }

    // Reconfigured clients that connect at once show it: what the bridge says last stays.
    void editedClientRowsShowTheirConnection()
    {
        QTcpServer peer;
        QVERIFY(peer.listen(QHostAddress::LocalHost, 0));
        QList<QTcpSocket *> accepted;
        connect(&peer, &QTcpServer::newConnection, &peer, [&] {
            while (QTcpSocket *s = peer.nextPendingConnection())
                accepted << s;
        });
        constexpr int kRows = 8;
        QByteArray ini = "[VSCount]\nCount=" + QByteArray::number(kRows) + "\n";
        for (int i = 0; i < kRows; ++i)
            ini += QStringLiteral("[%1]\nCOMName=COM%2\nNetProtocol=TCP Client\nRemoteIP=127.0.0.1\nRemotePort=%3\n")
                       .arg(i).arg(30 + i).arg(peer.serverPort()).toUtf8();
        start(ini);
        QTRY_COMPARE(frm_Main->RowCount(), kRows);
        for (int r = 0; r < kRows; ++r)
            QTRY_COMPARE(frm_Main->Cell(r, colNetState), QStringLiteral("Connected"));
        LoadingPortList = false;
        for (int r = 0; r < kRows; ++r) {
            QCOMPARE(int(PortList().MakePort({{QString(), frm_Main->Cell(r, colCOMName), QStringLiteral("TCP Client"), QStringLiteral("127.0.0.1"), QString::number(peer.serverPort()), QStringLiteral("--"), QStringLiteral("0"), QString(), QString()},
                    true, true, false, false, 1})),
                     1);
        }
        QTRY_COMPARE(accepted.size(), 2 * kRows);
        // Well within the reconnect timer's period, which leaves connected clients alone anyway.
        for (int r = 0; r < kRows; ++r)
            QTRY_COMPARE_WITH_TIMEOUT(frm_Main->Cell(r, colNetState), QStringLiteral("Connected"), 3000);
        qDeleteAll(accepted);
    }

    // Datagrams from somebody other than the remote address are refused, and the row says how
    // many, in both languages.
    void refusedAndDroppedDatagramsAreCountedOnTheRow()
    {
        QUdpSocket peer;
        QVERIFY(peer.bind(QHostAddress::LocalHost, 0));
        start(QStringLiteral("[VSCount]\nCount=1\n[0]\nCOMName=COM3\nNetProtocol=UDP\nRemoteIP=127.0.0.1\n"
                             "RemotePort=%1\nLocalPort=0\n")
                  .arg(peer.localPort()).toUtf8());
        QTRY_COMPARE(frm_Main->RowCount(), 1);
        const quint16 local = quint16(frm_Main->Cell(0, colLocalPort).toUInt());
        QVERIFY(local != 0);
        QUdpSocket stranger;
        QVERIFY(stranger.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0));
        stranger.writeDatagram("who", QHostAddress::LocalHost, local);
        stranger.writeDatagram("me", QHostAddress::LocalHost, local);
        QTRY_COMPARE(frm_Main->Cell(0, colNetReceived), QStringLiteral("0 (2 refused)"));
        QVERIFY(portList()->topLevelItem(0)->toolTip(colNetReceived).contains(QStringLiteral("remote address")));
        // Nothing of the row is cut at the default size.
        QVERIFY(portList()->columnWidth(colNetReceived)
                >= portList()->fontMetrics().horizontalAdvance(frm_Main->Cell(0, colNetReceived)));
        peer.writeDatagram("ok", QHostAddress::LocalHost, local);
        QTRY_COMPARE(frm_Main->Cell(0, colNetReceived), QStringLiteral("2 (2 refused)"));
        LangList->IsChinese = true;
        QCOMPARE(UDPRefusedText(2, 2), QStringLiteral("2（拒收 2）"));
        LangList->IsChinese = false;

        // Datagrams of the port's that the socket could not take in time show beside its bytes.
        TVSCOM2NetUnit *b = VSCOM2NetArr[3];
        RunOn(b, [b] { b->UDPDropped = 3; });
        peer.writeDatagram("ok", QHostAddress::LocalHost, local);
        QTRY_COMPARE(frm_Main->Cell(0, colCOMReceived), QStringLiteral("0 (3 dropped)"));
        QVERIFY(portList()->topLevelItem(0)->toolTip(colCOMReceived).contains(QStringLiteral("dropped")));
        QVERIFY(portList()->columnWidth(colCOMReceived)
                >= portList()->fontMetrics().horizontalAdvance(frm_Main->Cell(0, colCOMReceived)));
        LangList->IsChinese = true;
        QCOMPARE(UDPDroppedText(0, 3), QStringLiteral("0（丢弃 3）"));
        LangList->IsChinese = false;
    }

    // Opened near the screen's lower edge, the dialog's advanced panel does not push it past it.
    void advancedPanelKeepsTheDialogOnScreen()
    {
        start();
        const QRect avail = frm_Add->screen()->availableGeometry();
        QRect frame;
        whenModal([&](QWidget *) {
            AddUi *a = addUi();
            if (a->pnl1->isVisible())
                a->btn_Advanced->click();
            frm_Add->move(frm_Add->x(), avail.bottom() - frm_Add->frameGeometry().height() + 1);
            a->btn_Advanced->click();
            QVERIFY(a->pnl1->isVisible());
            frame = frm_Add->frameGeometry();
            a->btn_Advanced->click();
            a->btn_Cancel->click();
        });
        ShowFrmAdd();
        QVERIFY2(avail.contains(frame), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(frame.x()).arg(frame.y())
                                                       .arg(frame.width()).arg(frame.height())));
    }

    // The search submenu shows the shortcut that starts it.
    void searchMenuShowsItsShortcut()
    {
        start();
        auto *scan = frm_Main->findChild<QMenu *>(QStringLiteral("mni_Scan"));
        QVERIFY(scan);
        QVERIFY2(scan->title().endsWith(QStringLiteral("\tCtrl+F")), qPrintable(scan->title()));
    }

    // A save of a new port that the system refuses is said, and the port stays: a folder where
    // program.ini should be (as on a full disk), or a file-size limit (ulimit -f), under which
    // the file stays as it was and no temporary file is left behind.
    void failedSaveOfANewPortIsReported_data()
    {
        QTest::addColumn<bool>("sizeLimit");
        QTest::newRow("folder-in-place") << false;
        QTest::newRow("file-size-limit") << true;
    }

    void failedSaveOfANewPortIsReported()
    {
        QFETCH(bool, sizeLimit);
        start();
        const QByteArray before = readFile(sb->filePath(QStringLiteral("program.ini")));
        struct rlimit old {};
        QVERIFY(::getrlimit(RLIMIT_FSIZE, &old) == 0);
        if (sizeLimit) {
            LumportFiles::IgnoreFileSizeSignal(); // as the program does first thing
            struct rlimit none = old;
            none.rlim_cur = 0;
            QVERIFY(::setrlimit(RLIMIT_FSIZE, &none) == 0);
        } else {
            QVERIFY(QFile::remove(sb->filePath(QStringLiteral("program.ini"))));
            QVERIFY(QDir().mkpath(sb->filePath(QStringLiteral("program.ini"))));
        }
        QString text;
        const quint16 local = FreeTcpPort();
        whenModal([&](QWidget *) {
            AddUi *a = addUi();
            a->cbb_COM->setCurrentIndex(a->cbb_COM->findText(QStringLiteral("COM3")));
            a->cbb_NetProtocol->setCurrentIndex(1);
            frm_Add->cbb_NetProtocolChange();
            a->edt_LoPort->setText(QString::number(local));
            answerMessageBox(QMessageBox::Ok, &text);
            QTest::mouseClick(a->btn_OK, Qt::LeftButton);
        });
        ShowFrmAdd();
        QTRY_VERIFY(rowOf(QStringLiteral("COM3")) >= 0);
        QTRY_VERIFY(!text.isEmpty());
        ::setrlimit(RLIMIT_FSIZE, &old);
        QVERIFY2(text.startsWith(QStringLiteral("Cannot write ")), qPrintable(text));
        if (sizeLimit) {
            QVERIFY2(text.contains(QString::fromLocal8Bit(std::strerror(EFBIG))), qPrintable(text));
            QCOMPARE(readFile(sb->filePath(QStringLiteral("program.ini"))), before);
            QCOMPARE(QDir(sb->path()).entryList({QStringLiteral(".program.ini.*")}, QDir::Files | QDir::Hidden),
                     QStringList());
        } else {
            QVERIFY(QDir().rmdir(sb->filePath(QStringLiteral("program.ini"))));
        }
        // The next write that works carries the port along.
        QVERIFY(SaveFormMini());
        QCOMPARE(IniReadString(QStringLiteral("0"), QStringLiteral("COMName"), QString()), QStringLiteral("COM3"));
    }

    // An edit whose save the system refuses (a file-size limit) still changes the port: the box
    // says so and why, naming the file, in the program's language, and the dialog closes.
    void failedSaveOfAnEditSaysSo_data()
    {
        QTest::addColumn<bool>("chinese");
        QTest::newRow("english") << false;
        QTest::newRow("chinese") << true;
    }

    void failedSaveOfAnEditSaysSo()
    {
        QFETCH(bool, chinese);
        QUdpSocket peer;
        QVERIFY(peer.bind(QHostAddress::LocalHost, 0));
        start(QStringLiteral("[VSCount]\nCount=1\n[0]\nCOMName=COM6\nNetProtocol=UDP\nRemoteIP=127.0.0.1\n"
                             "RemotePort=%1\nLocalPort=0\n").arg(peer.localPort()).toUtf8(),
              "RFC2217=0\n");
        QTRY_COMPARE(frm_Main->RowCount(), 1);
        LangList->IsChinese = chinese;
        const QByteArray before = readFile(sb->filePath(QStringLiteral("program.ini")));
        LumportFiles::IgnoreFileSizeSignal();
        struct rlimit old {};
        QVERIFY(::getrlimit(RLIMIT_FSIZE, &old) == 0);
        auto restore = qScopeGuard([&] { ::setrlimit(RLIMIT_FSIZE, &old); });
        struct rlimit none = old;
        none.rlim_cur = 0;
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &none) == 0);
        QString text;
        frm_Main->SelectRow(0);
        whenModal([&](QWidget *) {
            addUi()->edt_Remarks->setText(QStringLiteral("edited"));
            answerMessageBox(QMessageBox::Ok, &text);
            QTest::mouseClick(addUi()->btn_OK, Qt::LeftButton);
        });
        frm_Main->lv1DblClick();
        restore.dismiss();
        ::setrlimit(RLIMIT_FSIZE, &old);
        QVERIFY(!frm_Add->isVisible());
        const QString file = sb->filePath(QStringLiteral("program.ini"));
        QVERIFY2(text.contains(file), qPrintable(text));
        QVERIFY2(text.contains(QString::fromLocal8Bit(std::strerror(EFBIG))), qPrintable(text));
        QVERIFY2(text.contains(chinese ? QStringLiteral("无法保存") : QStringLiteral("could not be saved")), qPrintable(text));
        QVERIFY2(!text.contains(Text("lang_Hint_COMAddErr")), qPrintable(text));
        if (chinese)
            QVERIFY2(!text.contains(QStringLiteral("Cannot write")), qPrintable(text));
        QCOMPARE(frm_Main->Cell(0, colRemarks), QStringLiteral("edited"));
        QCOMPARE(readFile(file), before);
        // The port still serves.
        PtyApp app(sb->linkPath(QStringLiteral("COM6")));
        QVERIFY(app.isOpen());
        QVERIFY(app.writeAll("still"));
        QTRY_VERIFY(peer.hasPendingDatagrams());
        QCOMPARE(peer.receiveDatagram().data(), QByteArray("still"));
    }

    // Ports made together (as an automatic creation makes them) each save the list; a file that
    // refuses them all is said in one box, not one per port.
    void failedSavesOfManyNewPortsShowOneBox()
    {
        start();
        QVERIFY(QFile::remove(sb->filePath(QStringLiteral("program.ini"))));
        QVERIFY(QDir().mkpath(sb->filePath(QStringLiteral("program.ini"))));
        LoadingPortList = false;
        QStringList boxes;
        QTimer closer;
        connect(&closer, &QTimer::timeout, this, [&] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                auto *box = qobject_cast<QMessageBox *>(w);
                if (box && box->isVisible()) {
                    boxes << box->text();
                    box->button(QMessageBox::Ok)->click();
                }
            }
        });
        closer.start(20);
        const int n = 6;
        for (int i = 0; i < n; ++i)
            QCOMPARE(int(PortList().MakePort({{QString(), QStringLiteral("COM%1").arg(21 + i), QStringLiteral("UDP"), QStringLiteral("127.0.0.1"), QStringLiteral("9"), QStringLiteral("0"), QStringLiteral("0"), QString(), QString()},
                    false, false, false, false, 1})),
                     1);
        QTRY_COMPARE(frm_Main->RowCount(), n);
        QTRY_COMPARE(TAddCNThread::Running(), 0);
        QTest::qWait(100);
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes.first().contains(sb->filePath(QStringLiteral("program.ini"))), qPrintable(boxes.first()));
        closer.stop();
        QVERIFY(QDir().rmdir(sb->filePath(QStringLiteral("program.ini"))));
    }

    // Two saved entries for one port, whether named alike or one of them without its COMName
    // key (so COM1): the entry the start names as left out touches no port, and a save keeps the
    // entry that holds it.
    void secondEntryForOnePortTouchesNothing_data()
    {
        QTest::addColumn<QString>("com");
        QTest::addColumn<QString>("secondName");
        QTest::newRow("same-name") << "COM5" << "COMName=COM5";
        QTest::newRow("misspelt-key") << "COM1" << "COMNme=COM4";
    }

    void secondEntryForOnePortTouchesNothing()
    {
        QFETCH(QString, com);
        QFETCH(QString, secondName);
        QUdpSocket kept, other;
        QVERIFY(kept.bind(QHostAddress::LocalHost, 0));
        QVERIFY(other.bind(QHostAddress::LocalHost, 0));
        start(QStringLiteral("[VSCount]\nCount=3\n"
                             "[0]\nCOMName=%1\nNetProtocol=UDP\nRemoteIP=127.0.0.1\nRemotePort=%2\nLocalPort=0\n"
                             "[1]\nCOMName=COM6\nNetProtocol=UDP\nRemoteIP=127.0.0.1\nRemotePort=9\nLocalPort=0\n"
                             "[2]\n%3\nNetProtocol=UDP\nRemoteIP=127.0.0.1\nRemotePort=%4\nLocalPort=0\n")
                  .arg(com).arg(kept.localPort()).arg(secondName).arg(other.localPort())
                  .toUtf8(),
              "RFC2217=0\n");
        QTRY_COMPARE(frm_Main->RowCount(), 2);
        QTRY_COMPARE(TAddCNThread::Running(), 0);
        const int row = rowOf(com);
        QVERIFY(row >= 0);
        QCOMPARE(frm_Main->Cell(row, colRemotePort), QString::number(kept.localPort()));
        const QString said = StartProblems().join(u'\n');
        QVERIFY2(said.contains(QStringLiteral("\"%1\" (section [2]: the same port as an earlier entry").arg(com)),
                 qPrintable(said));

        PtyApp app(sb->linkPath(com));
        QVERIFY(app.isOpen());
        QVERIFY(app.writeAll("kept"));
        QTRY_VERIFY(kept.hasPendingDatagrams());
        QCOMPARE(kept.receiveDatagram().data(), QByteArray("kept"));
        QVERIFY(!other.hasPendingDatagrams());

        LoadingPortList = false;
        QVERIFY(SavePortList());
        QCOMPARE(IniReadString(QString::number(row), QStringLiteral("RemotePort"), QString()),
                 QString::number(kept.localPort()));
        QVERIFY(!readFile(sb->filePath(QStringLiteral("program.ini"))).contains(QByteArray::number(other.localPort())));
    }

    // Hand-written entries the port threads make otherwise than written are named at start, in
    // the program's language, with what became of each.
    void entriesMadeOtherwiseAreSaid()
    {
        start("[VSCount]\nCount=5\n"
              "[0]\nCOMName=COM2\nNetProtocol=TCP client\nRemoteIP=127.0.0.1\nRemotePort=9\n"
              "[1]\nCOMName=COM3\nNetProtocl=UDP\nRemoteIP=127.0.0.1\nRemotePort=9\n"
              "[2]\nCOMName=COM4\nNetProtocol=TCP Client\nRemoteIP=127.0.0.1\nRemotePort=70000\n"
              "[3]\nCOMName=COM5\nNetProtocol=UDP\nRemoteIP=127.0.0.1\nRemotePort=4101O\nLocalPort=0\n"
              "[4]\nCOMName=COM6\nNetProtocol=UDP\nRemoteIP=127.0.0.1\nRemotePort=9\nLocalPort=0\n");
        QTRY_COMPARE(frm_Main->RowCount(), 5);
        QTRY_COMPARE(TAddCNThread::Running(), 0);
        const QString said = StartProblems().join(u'\n');
        for (const QString &e : {QStringLiteral("\"COM2\" (section [0]: the protocol \"TCP client\" is not"),
                                 QStringLiteral("\"COM3\" (section [1]: no \"NetProtocol\" key, so TCP Client is taken)"),
                                 QStringLiteral("\"COM4\" (section [2]: RemotePort \"70000\" is not a port number 1 to 65535"),
                                 QStringLiteral("\"COM5\" (section [3]: RemotePort \"4101O\" is not a port number")})
            QVERIFY2(said.contains(e), qPrintable(said));
        QVERIFY2(!said.contains(QStringLiteral("COM6")), qPrintable(said));
        // Neither port number is taken as another: no socket, and the row says why.
        for (const char *c : {"COM4", "COM5"})
            QCOMPARE(frm_Main->Cell(rowOf(QString::fromLatin1(c)), colNetState), QStringLiteral("InputError!"));
        LangList->IsChinese = true;
        const QString chinese = StartProblems().join(u'\n');
        LangList->IsChinese = false;
        QVERIFY2(chinese.contains(QStringLiteral("没有完全按所写的方式创建")) && chinese.contains(QStringLiteral("协议")),
                 qPrintable(chinese));
    }

    // Option changes that the file refuses one after the other are said in one box until a
    // write of the file works again.
    void failedOptionSavesShowOneBox()
    {
        start();
        const QString ini = sb->filePath(QStringLiteral("program.ini"));
        QStringList boxes;
        QTimer closer;
        connect(&closer, &QTimer::timeout, this, [&] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                auto *box = qobject_cast<QMessageBox *>(w);
                if (box && box->isVisible() && box->objectName() != QStringLiteral("StartProblems")) {
                    boxes << box->text();
                    box->button(QMessageBox::Ok)->click();
                }
            }
        });
        closer.start(20);
        QAction *keepAlive = frm_Main->findChild<QAction *>(QStringLiteral("CPClient1"));
        QVERIFY(keepAlive);
        keepAlive->trigger(); // a write that works: whatever was said before is said again
        QCOMPARE(boxes.size(), 0);
        QVERIFY(QFile::remove(ini));
        QVERIFY(QDir().mkpath(ini));
        for (int i = 0; i < 5; ++i)
            keepAlive->trigger();
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes.first().contains(ini), qPrintable(boxes.first()));
        QVERIFY(QDir().rmdir(ini));
        keepAlive->trigger();
        QCOMPARE(boxes.size(), 1);
        QVERIFY(QFile::remove(ini));
        QVERIFY(QDir().mkpath(ini));
        keepAlive->trigger();
        QCOMPARE(boxes.size(), 2);
        closer.stop();
        QVERIFY(QDir().rmdir(ini));
    }

    // Delete All leaves no port in the file, also none of the entries the start left out.
    void deleteAllLeavesNoPortInTheFile()
    {
        start("[VSCount]\nCount=2\n[0]\nCOMName=COM3\nNetProtocol=UDP\nRemoteIP=127.0.0.1\nRemotePort=9\nLocalPort=0\n"
              "[1]\nCOMName=COM300\nNetProtocol=UDP\n");
        QTRY_COMPARE(frm_Main->RowCount(), 1);
        answerMessageBox(QMessageBox::Yes);
        DelAllCOM();
        QCOMPARE(frm_Main->RowCount(), 0);
        QCOMPARE(IniReadInteger(QStringLiteral("VSCount"), QStringLiteral("Count"), -1), 0);
        // No deleted port's entry stays behind in the file, read or not.
        QFile ini(IniFilePath());
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QByteArray text = ini.readAll();
        QVERIFY2(!text.contains("COMName") && !text.contains("[0]") && !text.contains("[1]"), text.constData());
        // The next start finds nothing to make and nothing to tell.
        DestroyAllForms();
        CreateAllForms();
        QCOMPARE(frm_Main->RowCount(), 0);
        QCOMPARE(LeftOutPortsProblem(), QString());
    }

    void cloudIdOutsideAsciiRefused()
    {
        start();
        QString text;
        whenModal([&](QWidget *) {
            AddUi *a = addUi();
            a->cbb_COM->setCurrentIndex(a->cbb_COM->findText(QStringLiteral("COM3")));
            a->chkEnableCloud->setChecked(true);
            a->lbledtCloudId->setText(QString::fromUtf8("ABCDEFGHIJ012345678\u00e9"));
            answerMessageBox(QMessageBox::Ok, &text);
            QTest::mouseClick(a->btn_OK, Qt::LeftButton);
            QTRY_VERIFY(!text.isEmpty());
            a->btn_Cancel->click();
        });
        ShowFrmAdd();
        QCOMPARE(text, QStringLiteral("InputError!"));
        QCOMPARE(frm_Main->RowCount(), 0);
    }

    void editByDoubleClickKeepsTheApplicationsPort()
    {
        ClientRow row;
        startClientRow(row, QStringLiteral("line 1"));
        if (QTest::currentTestFailed())
            return;
        PtyApp &app = *row.app;

        const quint16 svrPort = FreeTcpPort();
        frm_Main->SelectRow(0);
        whenModal([=](QWidget *) {
            AddUi *a = addUi();
            QCOMPARE(a->cbb_COM->currentText(), QStringLiteral("COM9"));
            QVERIFY(!a->cbb_COM->isEnabled());
            QCOMPARE(a->edt_Remarks->text(), QStringLiteral("line 1"));
            QCOMPARE(a->cbb_NetProtocol->currentIndex(), 0);
            // The client row's local port "--" was replaced when the dialog showed.
            QCOMPARE(a->edt_LoPort->text(), QStringLiteral("8233"));
            a->cbb_NetProtocol->setCurrentIndex(1);
            frm_Add->cbb_NetProtocolChange();
            QCOMPARE(a->lbl_ReIP->text(), QStringLiteral("Local IP:"));
            QCOMPARE(a->edt_ReIp->text(), Tfrm_Add::LocalIP());
            a->edt_LoPort->setText(QString::number(svrPort));
            a->edt_Remarks->setText(QStringLiteral("now a server"));
            QTest::keyClick(a->edt_Remarks, Qt::Key_Return);
        });
        frm_Main->lv1DblClick();
        QVERIFY(!frm_Add->isVisible());

        QCOMPARE(frm_Main->RowCount(), 1);
        QCOMPARE(frm_Main->Cell(0, colRemarks), QStringLiteral("now a server"));
        QCOMPARE(frm_Main->Cell(0, colNetProtocol), QStringLiteral("TCP Server"));
        QCOMPARE(frm_Main->Cell(0, colRemoteIP), QStringLiteral("--"));
        QCOMPARE(frm_Main->Cell(0, colRemotePort), QStringLiteral("--"));
        QCOMPARE(frm_Main->Cell(0, colNetState), QStringLiteral("Listen"));
        QCOMPARE(IniReadString(QStringLiteral("0"), QStringLiteral("NetProtocol"), QString()), QStringLiteral("TCP Server"));
        QCOMPARE(IniReadString(QStringLiteral("0"), QStringLiteral("Remarks"), QString()), QStringLiteral("now a server"));
        QCOMPARE(IniReadString(QStringLiteral("0"), QStringLiteral("LocalPort"), QString()), QString::number(svrPort));

        // The application's port stayed open through the change and now talks to the server.
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, svrPort);
        QVERIFY(client.waitForConnected(5000));
        QTRY_COMPARE(frm_Main->Cell(0, colNetState), QStringLiteral("Connected(1)"));
        QVERIFY(app.writeAll("still here"));
        QByteArray got;
        QTRY_VERIFY((got += client.readAll()).contains("still here"));
    }

    // Every chunk a bridge passes on only marks the counters; the cells are written from the
    // bridge's live counters at most once per 100 ms, and the last total shows within 100 ms.
    void counterCellsArePacedAndShowTheLiveTotals()
    {
        ClientRow row;
        startClientRow(row);
        if (QTest::currentTestFailed())
            return;
        PtyApp &app = *row.app;
        std::unique_ptr<QTcpSocket> conn(row.peer.nextPendingConnection());
        TVSCOM2NetUnit *b = VSCOM2NetArr[9];
        QVERIFY(b);
        QTRY_VERIFY(onBridge(b, [b] { return b->ClientConnected(); }));
        QTRY_COMPARE(frm_Main->Cell(0, colCOMState), QStringLiteral("Open"));

        TRowCounters *counters = frm_Main->RowCounters();
        QCOMPARE(TRowCounters::IntervalMs, 100);
        int cellWrites = 0;
        connect(portList()->model(), &QAbstractItemModel::dataChanged, this,
                [&](const QModelIndex &tl, const QModelIndex &br) {
                    if (tl.column() <= colNetReceived && br.column() >= colCOMReceived)
                        ++cellWrites;
                });
        int events = 0;
        connect(b, &TVSCOM2NetUnit::OnNetReceive, this, [&] { ++events; });
        const int refreshesBefore = counters->RefreshCount();
        QElapsedTimer t;
        t.start();
        const int pieces = 40;
        for (int i = 1; i <= pieces; ++i) {
            conn->write("x");
            conn->flush();
            QVERIFY(QTest::qWaitFor([&] { return b->NetReceived == i; }, 5000));
        }
        const qint64 elapsed = t.elapsed();
        // The last total is either shown already or due with the pending refresh, once the
        // port's thread has told this one.
        QTRY_VERIFY(counters->Pending() || frm_Main->Cell(0, colNetReceived) == QString::number(pieces));
        QCOMPARE(app.read(pieces), QByteArray(pieces, 'x'));
        QTRY_COMPARE(events, pieces);
        QTRY_COMPARE_WITH_TIMEOUT(frm_Main->Cell(0, colNetReceived), QString::number(pieces), 1000);
        const int refreshes = counters->RefreshCount() - refreshesBefore;
        QVERIFY2(refreshes <= elapsed / TRowCounters::IntervalMs + 2,
                 qPrintable(QStringLiteral("%1 refreshes in %2 ms").arg(refreshes).arg(elapsed)));
        QVERIFY2(cellWrites <= refreshes, qPrintable(QString::number(cellWrites)));
        // An idle list keeps no timer running.
        QVERIFY(!counters->Pending());

        // A reset shows at once and stays; the other direction counts the same way.
        ResetCount(9);
        QCOMPARE(frm_Main->Cell(0, colNetReceived), QStringLiteral("0"));
        QVERIFY(app.writeAll("ping"));
        QByteArray got;
        QTRY_VERIFY((got += conn->readAll()).size() >= 4);
        QTRY_COMPARE(frm_Main->Cell(0, colCOMReceived), QStringLiteral("4"));
        QCOMPARE(frm_Main->Cell(0, colNetReceived), QStringLiteral("0"));
    }

    void physicalPortNeedsConsent()
    {
        {
            // The sandbox must exist before the forms read the serial-port list.
            sb = std::make_unique<TestSandbox>();
            QVERIFY(QDir().mkpath(sb->filePath(QStringLiteral("sys/class/tty/ttyUSB0/device"))));
            writeFile(sb->filePath(QStringLiteral("program.ini")), "[System]\nLanguage=0\n");
            CreateAllForms();
        }
        QCOMPARE(LocalCOMList, QStringList{QStringLiteral("COM1")});
        QCOMPARE(addUi()->cbb_COM->itemText(0), QStringLiteral("COM1*real"));
        QCOMPARE(addUi()->cbb_COM->count(), 255);

        QString question;
        whenModal([&](QWidget *) {
            // The marked name counts as taken: the first free one is COM2.
            QCOMPARE(addUi()->cbb_COM->currentText(), QStringLiteral("COM2"));
            addUi()->cbb_COM->setCurrentIndex(0);
            answerMessageBox(QMessageBox::No, &question);
            addUi()->btn_OK->click();
            // No: nothing made, the dialog stays for another choice.
            QVERIFY(frm_Add->isVisible());
            QCOMPARE(question, QStringLiteral("COM1 is a real serial port, click on \"YES\" will cover it."));
            QVERIFY(!VSCOM2NetArr[1]);
            answerMessageBox(QMessageBox::Yes);
            addUi()->btn_OK->click();
        });
        ShowFrmAdd();
        QTRY_COMPARE(frm_Main->RowCount(), 1);
        QCOMPARE(frm_Main->Cell(0, colCOMName), QStringLiteral("COM1"));
        QVERIFY(QFileInfo::exists(sb->linkPath(QStringLiteral("COM1"))));
        QCOMPARE(IniReadString(QStringLiteral("0"), QStringLiteral("COMName"), QString()), QStringLiteral("COM1"));
    }

    void numberFields_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("after");
        QTest::newRow("digits") << "" << "8234" << "8234";
        QTest::newRow("letters-dropped") << "" << "8a2b" << "82";
        QTest::newRow("sixth-digit") << "" << "123456" << "65535";
        QTest::newRow("full-stop") << "80" << "." << "65535";
        QTest::newRow("too-large") << "" << "70000" << "65535";
        QTest::newRow("largest") << "" << "65535" << "65535";
    }

    void numberFields()
    {
        QFETCH(QString, before);
        QFETCH(QString, typed);
        QFETCH(QString, after);
        start();
        for (QLineEdit *e : {addUi()->edt_RePort, addUi()->edt_LoPort, addUi()->edt_RegID}) {
            e->setEnabled(true);
            e->setText(before);
            e->setCursorPosition(e->text().size());
            QTest::keyClicks(e, typed);
            // The registration ID takes five characters at most, so a sixth never arrives.
            if (e == addUi()->edt_RegID && typed.size() > 5)
                QCOMPARE(e->text(), typed.left(5));
            else
                QCOMPARE(e->text(), after);
        }
        // Emptying a field with backspace gives the largest port, too.
        QLineEdit *e = addUi()->edt_RePort;
        e->setText(QStringLiteral("7"));
        e->setCursorPosition(1);
        QTest::keyClick(e, Qt::Key_Backspace);
        QCOMPARE(e->text(), QStringLiteral("65535"));
    }

    void numberFieldsLetEditingCommandsThrough()
    {
        start();
        QClipboard *clip = QGuiApplication::clipboard();
        for (QLineEdit *e : {addUi()->edt_RePort, addUi()->edt_LoPort, addUi()->edt_RegID}) {
            e->setEnabled(true);
            e->setText(QStringLiteral("65535"));
            // Select all, then type: the typed value replaces the old one.
            QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(e, QStringLiteral("40001"));
            QCOMPARE(e->text(), QStringLiteral("40001"));
            QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(e, Qt::Key_C, Qt::ControlModifier);
            QCOMPARE(clip->text(), QStringLiteral("40001"));
            clip->setText(QStringLiteral("8234"));
            QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
            QCOMPARE(e->text(), QStringLiteral("8234"));
            QTest::keyClick(e, Qt::Key_Z, Qt::ControlModifier);
            QCOMPARE(e->text(), QStringLiteral("40001"));
            // What a paste brings in is checked as typing is: no number, the largest port.
            clip->setText(QStringLiteral("80a"));
            QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(e, Qt::Key_Insert, Qt::ShiftModifier);
            QCOMPARE(e->text(), QStringLiteral("65535"));
        }
    }

    void addFailureBreaksTheChineseTextInTwoLines()
    {
        // No control registered: no port can be made.
        sb = std::make_unique<TestSandbox>(false);
        writeFile(sb->filePath(QStringLiteral("program.ini")), "[System]\nLanguage=1\n");
        CreateAllForms();
        QString shown;
        whenModal([&](QWidget *) {
            whenModal([&](QWidget *w) {
                if (auto *label = w->findChild<QLabel *>(QStringLiteral("qt_msgbox_label")))
                    shown = label->text();
                qobject_cast<QMessageBox *>(w)->button(QMessageBox::Ok)->click();
            });
            addUi()->btn_OK->click();
            addUi()->btn_Cancel->click();
        });
        ShowFrmAdd();
        QCOMPARE(shown, QStringLiteral("添加串口失败！存在其他虚拟串口占用本串口或程序驱动丢失，\n请关闭其他虚拟串口软件和防火墙，重新安装程序！"));
    }

    void dialogStatesAndChoices()
    {
        start();
        AddUi *a = addUi();
        // Created with the advanced panel hidden and the TCP client fields enabled.
        QVERIFY(!a->pnl1->isVisibleTo(frm_Add));
        QVERIFY(!a->edt_LoPort->isEnabled());
        const int h = frm_Add->height();
        a->btn_Advanced->click();
        QCOMPARE(frm_Add->height(), h + a->pnl1->height());
        QCOMPARE(a->btn_Advanced->text(), QStringLiteral("Advanced -"));

        // The two registration choices exclude each other.
        a->chkEnableCloud->setChecked(true);
        QVERIFY(a->lbledtCloudId->isEnabled());
        a->lbledtCloudId->setText(QStringLiteral("ABCDEFGHIJKLMNOPQRST"));
        a->lbledtCommunicationCode->setText(QStringLiteral("1234"));
        a->chkEnableD2D->setChecked(true);
        QVERIFY(!a->chkEnableCloud->isChecked());
        QCOMPARE(a->lbledtCloudId->text(), QString());
        QCOMPARE(a->lbledtCommunicationCode->text(), QStringLiteral("1234"));
        QVERIFY(a->edt_RegID->isEnabled());
        a->edt_RegID->setText(QStringLiteral("77"));
        a->chkEnableD2D->setChecked(false);
        QCOMPARE(a->edt_RegID->text(), QStringLiteral("0"));
        QVERIFY(!a->edt_RegID->isEnabled());

        // Fields that a row shows as "--" are filled when the dialog shows; Escape cancels.
        a->cbb_NetProtocol->setCurrentIndex(2);
        a->edt_ReIp->setText(QStringLiteral("--"));
        a->edt_RePort->setText(QStringLiteral("--"));
        a->edt_LoPort->setText(QStringLiteral("--"));
        whenModal([a](QWidget *) {
            QCOMPARE(a->edt_ReIp->text(), Tfrm_Add::LocalIP());
            QCOMPARE(a->edt_RePort->text(), QStringLiteral("8234"));
            QCOMPARE(a->edt_LoPort->text(), QStringLiteral("8233"));
            QVERIFY(a->edt_LoPort->isEnabled());
            QTest::keyClick(a->edt_ReIp, Qt::Key_Escape);
        });
        frm_Add->exec();
        QVERIFY(!frm_Add->isVisible());
        QCOMPARE(frm_Main->RowCount(), 0);
    }

    void addRoutineRefusesBadNames_data()
    {
        QTest::addColumn<QString>("com");
        QTest::addColumn<int>("result");
        QTest::newRow("COM0") << "COM0" << 0;
        QTest::newRow("COM256") << "COM256" << 0;
        QTest::newRow("not-a-number") << "COMx" << 0;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("COM255") << "COM255" << 1;
    }

    void addRoutineRefusesBadNames()
    {
        QFETCH(QString, com);
        QFETCH(int, result);
        start();
        QCOMPARE(int(Tfrm_Add::Add_VSCOM2Net(true, true, true, false, QString(), com, QStringLiteral("UDP"),
                                             QStringLiteral("127.0.0.1"), QStringLiteral("1"), QStringLiteral("0"),
                                             QString(), 1, QString(), QString())),
                 result);
        if (result == 1)
            QTRY_COMPARE(frm_Main->RowCount(), 1);
    }

    // Port 0 lets the system choose; the row shows the port the peers must use, and a port text
    // with a sign or a blank is no port.
    void localPortTexts_data()
    {
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<QString>("local");
        QTest::addColumn<bool>("opens");
        QTest::newRow("server-port-0") << "TCP Server" << "0" << true;
        QTest::newRow("udp-port-0") << "UDP" << "0" << true;
        QTest::newRow("server-plus-sign") << "TCP Server" << "+19012" << false;
        QTest::newRow("server-leading-blank") << "TCP Server" << " 19011" << false;
        QTest::newRow("udp-trailing-blank") << "UDP" << "19011 " << false;
    }

    void localPortTexts()
    {
        QFETCH(QString, protocol);
        QFETCH(QString, local);
        QFETCH(bool, opens);
        start();
        QCOMPARE(int(PortList().MakePort({{QString(), QStringLiteral("COM9"), protocol, QStringLiteral("127.0.0.1"), QStringLiteral("9"), local, QString(), QString(), QString()},
                true, true, true, false, 1})),
                 1);
        QTRY_COMPARE(frm_Main->RowCount(), 1);
        TVSCOM2NetUnit *b = VSCOM2NetArr[9];
        QVERIFY(b);
        struct Seen
        {
            int localPort = 0, udpBound = 0;
            bool listening = false;
        };
        const Seen seen = onBridge(b, [b] { return Seen{b->LocalPort, b->UDPBoundPort(), b->ServerListening()}; });
        if (opens) {
            QVERIFY(seen.localPort > 0);
            QCOMPARE(frm_Main->Cell(0, colLocalPort), QString::number(seen.localPort));
            QVERIFY(protocol == QLatin1String("UDP") ? seen.udpBound == seen.localPort : seen.listening);
        } else {
            QCOMPARE(frm_Main->Cell(0, colNetState), GetLangText(QStringLiteral("lang_Hint_InputErr")));
            QVERIFY(!seen.listening);
            QCOMPARE(seen.udpBound, 0);
        }
    }

    void badSavedListStartsTheGoodPorts()
    {
        QTcpServer peer;
        QVERIFY(peer.listen(QHostAddress::LocalHost, 0));
        const QByteArray ini = QStringLiteral(
            "[VSCount]\nCount=8\n"
            "[0]\nCOMName=COM5\nNetProtocol=TCP Client\nRemoteIP=127.0.0.1\nRemotePort=%1\nLocalPort=--\n"
            "[1]\nCOMName=COM5\nNetProtocol=TCP Client\nRemoteIP=127.0.0.1\nRemotePort=%1\nLocalPort=--\n"
            "[2]\nCOMName=COM0\nNetProtocol=UDP\n"
            "[3]\nCOMName=COM256\nNetProtocol=UDP\n"
            "[4]\nCOMName=COMx\nNetProtocol=UDP\n"
            "[5]\nCOMName=COM6\nNetProtocol=\n"
            "[6]\nCOMName=COM7\nNetProtocol=TCP Server\nLocalPort=99999\nRemoteIP=--\nRemotePort=--\n"
            "[7]\nCOMName=COM8\nNetProtocol=TCP Client\nRemoteIP=127.0.0.1\nRemotePort=%1\nRegID=ten\n")
                                   .arg(peer.serverPort()).toUtf8();
        start(ini);
        const QByteArray before = readFile(sb->filePath(QStringLiteral("program.ini")));
        QTRY_COMPARE(frm_Main->RowCount(), 4);
        QTest::qWait(100);
        QCOMPARE(frm_Main->RowCount(), 4);
        QVERIFY(waitForPeer(peer));
        const int c5 = rowOf(QStringLiteral("COM5"));
        QTRY_COMPARE(frm_Main->Cell(c5, colNetState), QStringLiteral("Connected"));
        QCOMPARE(frm_Main->Cell(rowOf(QStringLiteral("COM6")), colNetState), QString());
        TVSCOM2NetUnit *com6 = VSCOM2NetArr[6], *com7 = VSCOM2NetArr[7];
        QCOMPARE(onBridge(com6, [com6] { return com6->Mode; }), 0);
        QCOMPARE(frm_Main->Cell(rowOf(QStringLiteral("COM7")), colNetState), QStringLiteral("InputError!"));
        QCOMPARE(onBridge(com7, [com7] { return com7->Mode; }), 0);
        QCOMPARE(frm_Main->Cell(rowOf(QStringLiteral("COM8")), colNetState), QStringLiteral("InputError!"));
        for (const char *gone : {"COM0", "COM256", "COMx"})
            QVERIFY(!QFileInfo::exists(sb->linkPath(QString::fromLatin1(gone))));
        // Nothing rewrites the file until the user changes the list.
        frm_Main->tmr_ReConnectTimer();
        QCOMPARE(readFile(sb->filePath(QStringLiteral("program.ini"))), before);
    }

    void reconnectTimerRetries()
    {
        QTcpServer blocker;
        QVERIFY(blocker.listen(QHostAddress::Any, 0));
        const quint16 taken = blocker.serverPort();
        const quint16 closed = FreeTcpPort();
        start(QStringLiteral("[VSCount]\nCount=2\n"
                             "[0]\nCOMName=COM2\nNetProtocol=TCP Server\nLocalPort=%1\nRemoteIP=--\nRemotePort=--\n"
                             "[1]\nCOMName=COM3\nNetProtocol=TCP Client\nRemoteIP=127.0.0.1\nRemotePort=%2\n")
                  .arg(taken).arg(closed).toUtf8());
        QTRY_COMPARE(frm_Main->RowCount(), 2);
        const int s = rowOf(QStringLiteral("COM2")), c = rowOf(QStringLiteral("COM3"));
        QCOMPARE(frm_Main->Cell(s, colNetState), QStringLiteral("Port is in Use!"));
        QTRY_COMPARE(frm_Main->Cell(c, colNetState), QStringLiteral("Connection Failed"));
        const QTimer *reconnect = component<QTimer>(frm_Main, "tmr_ReConnect");
        QCOMPARE(reconnect->interval(), 5000);
        QVERIFY(reconnect->isActive());

        frm_Main->tmr_ReConnectTimer();
        QCOMPARE(frm_Main->Cell(s, colNetState), QStringLiteral("Port is in Use!"));
        QTRY_COMPARE(frm_Main->Cell(c, colNetState), QStringLiteral("Connection Failed"));

        blocker.close();
        QTcpServer peer;
        QVERIFY(peer.listen(QHostAddress::LocalHost, closed));
        // A retry is posted to the port's thread, not waited for: with that thread held up, the
        // tick still returns at once, and the retry happens once the thread is free.
        // The hold is shared with the port's thread and let go however this test ends, so the
        // thread never waits for, or writes into, a test that has returned.
        struct Hold
        {
            QSemaphore entered, release, done;
            std::atomic<bool> heldTooLong{false};
        };
        const auto hold = std::make_shared<Hold>();
        const auto letGo = qScopeGuard([hold] { hold->release.release(); });
        TVSCOM2NetUnit *server = VSCOM2NetArr[2];
        QMetaObject::invokeMethod(server, [hold] {
            hold->entered.release();
            hold->heldTooLong = !hold->release.tryAcquire(1, 20000);
            hold->done.release();
        }, Qt::QueuedConnection);
        hold->entered.acquire();
        frm_Main->tmr_ReConnectTimer();
        QCOMPARE(frm_Main->Cell(s, colNetState), QStringLiteral("Port is in Use!"));
        hold->release.release();
        QVERIFY(hold->done.tryAcquire(1, 20000));
        QVERIFY(!hold->heldTooLong);
        QTRY_COMPARE(frm_Main->Cell(s, colNetState), QStringLiteral("Listen"));
        QVERIFY(waitForPeer(peer));
        QTRY_COMPARE(frm_Main->Cell(c, colNetState), QStringLiteral("Connected"));
    }

    void reconnectTimerLeavesPortsThatAreUpAsleep()
    {
        QTcpServer peer;
        QVERIFY(peer.listen(QHostAddress::LocalHost, 0));
        const quint16 svrPort = FreeTcpPort();
        start(QStringLiteral("[VSCount]\nCount=3\n"
                             "[0]\nCOMName=COM2\nNetProtocol=TCP Client\nRemoteIP=127.0.0.1\nRemotePort=%1\n"
                             "[1]\nCOMName=COM3\nNetProtocol=TCP Server\nLocalPort=%2\nRemoteIP=--\nRemotePort=--\n"
                             "[2]\nCOMName=COM4\nNetProtocol=UDP\nRemoteIP=127.0.0.1\nRemotePort=9\nLocalPort=0\n")
                  .arg(peer.serverPort()).arg(svrPort).toUtf8());
        QTRY_COMPARE(frm_Main->RowCount(), 3);
        const int c = rowOf(QStringLiteral("COM2"));
        QVERIFY(waitForPeer(peer));
        QTRY_COMPARE(frm_Main->Cell(c, colNetState), QStringLiteral("Connected"));
        QCOMPARE(frm_Main->Cell(rowOf(QStringLiteral("COM3")), colNetState), QStringLiteral("Listen"));

        // Every turn of a port thread's loop, counted where it happens; the counting ends with
        // the test, also one that fails half-way.
        std::atomic<int> wakes{0};
        struct Counting : QList<QMetaObject::Connection>
        {
            ~Counting()
            {
                for (const QMetaObject::Connection &k : *this)
                    QObject::disconnect(k);
            }
        } counting;
        QSet<QThread *> threads;
        for (int n : {2, 3, 4})
            threads.insert(VSCOM2NetArr[n]->thread());
        for (QThread *t : threads) {
            QAbstractEventDispatcher *d = QAbstractEventDispatcher::instance(t);
            QVERIFY(d);
            counting << connect(d, &QAbstractEventDispatcher::awake, d, [&wakes] { ++wakes; }, Qt::DirectConnection);
        }
        for (int n : {2, 3, 4})
            QMetaObject::invokeMethod(VSCOM2NetArr[n], [] {}, Qt::QueuedConnection);
        QTRY_VERIFY(wakes.load() > 0);
        // A call on each port's thread waits behind what was posted there: the turns those woke
        // are over before the count starts again.
        for (int n : {2, 3, 4})
            frm_Main->Bridges().Call(VSCOM2NetArr[n], [] {});
        // Ports that are up: a tick wakes none of their threads.
        wakes = 0;
        for (int i = 0; i < 3; ++i)
            frm_Main->tmr_ReConnectTimer();
        QTest::qWait(200);
        QCOMPARE(wakes.load(), 0);
        // A change from the windows that leaves the server not listening (it raises no event)
        // is retried at the next tick.
        QTcpServer blocker;
        QVERIFY(blocker.listen(QHostAddress::Any, 0));
        TVSCOM2NetUnit *server = VSCOM2NetArr[3];
        QVERIFY(!frm_Main->Bridges().Call(server, [&] { return server->StartTCPServer(blocker.serverPort()); }));
        blocker.close();
        frm_Main->tmr_ReConnectTimer();
        QTRY_VERIFY(frm_Main->Bridges().Call(server, [server] { return server->ServerListening(); }));

        // A dropped connection is retried at the next tick again.
        QTcpSocket *first = peer.nextPendingConnection();
        QVERIFY(first);
        first->abort();
        delete first;
        QTRY_VERIFY(frm_Main->Cell(c, colNetState) != QStringLiteral("Connected"));
        frm_Main->tmr_ReConnectTimer();
        QVERIFY(waitForPeer(peer));
        QTRY_COMPARE(frm_Main->Cell(c, colNetState), QStringLiteral("Connected"));
    }

    void quitBoxDecidesAndCloseDeletesPorts()
    {
        start(QByteArrayLiteral("[VSCount]\nCount=1\n[0]\nCOMName=COM4\nNetProtocol=UDP\nRemoteIP=127.0.0.1\n"
                                "RemotePort=9\nLocalPort=0\n"));
        QTRY_COMPARE(frm_Main->RowCount(), 1);
        const QByteArray before = readFile(sb->filePath(QStringLiteral("program.ini")));
        frm_Main->show();

        whenModal([](QWidget *w) { w->findChild<QPushButton *>(QStringLiteral("btn_No"))->click(); });
        frm_Main->close();
        QVERIFY(!frm_Main->Closed());
        QVERIFY(QFileInfo::exists(sb->linkPath(QStringLiteral("COM4"))));

        whenModal([](QWidget *w) { w->findChild<QPushButton *>(QStringLiteral("btn_Yes"))->click(); });
        frm_Main->close();
        QVERIFY(frm_Main->Closed());
        QVERIFY(!QFileInfo::exists(sb->linkPath(QStringLiteral("COM4"))));
        QCOMPARE(readFile(sb->filePath(QStringLiteral("program.ini"))), before);
    }

    // A port whose creation hangs in the control keeps its bridge through the close: once its
    // wait runs out, the close deletes the other ports and leaves that one, bridge and all, to
    // its thread, which from then on leaves the window alone. The hang is another create call
    // holding the program's lock, which every create call takes.
    void closeLeavesAPortStillBeingMadeToItsThread()
    {
        start(QByteArrayLiteral("[VSCount]\nCount=1\n[0]\nCOMName=COM4\nNetProtocol=UDP\nRemoteIP=127.0.0.1\n"
                                "RemotePort=9\nLocalPort=0\n"));
        QTRY_COMPARE(frm_Main->RowCount(), 1);
        QTRY_COMPARE(TAddCNThread::Running(), 0);
        LoadingPortList = false;

        EnterLock();
        const int added = int(PortList().MakePort({{QString(), QStringLiteral("COM5"), QStringLiteral("UDP"), QStringLiteral("127.0.0.1"), QStringLiteral("9"), QStringLiteral("0"), QStringLiteral("0"), QString(), QString()},
                false, false, true, false, 1}));
        const QPointer<TVSCOM2NetUnit> held = VSCOM2NetArr[5];
        const QPointer<TBridgeRelay> relay = frm_Main->Bridges().RelayOf(held.data());
        QVERIFY(relay);
        frm_Main->CloseWithoutAsking();
        const bool closed = frm_Main->Closed();
        const int running = TAddCNThread::Running();
        // Let go before any check can leave the test with the lock held.
        LeaveLock();
        QCOMPARE(added, 1);
        QVERIFY(held);
        QVERIFY(closed);
        QCOMPARE(running, 1);
        QVERIFY(!QFileInfo::exists(sb->linkPath(QStringLiteral("COM4"))));
        QCOMPARE(VSCOM2NetArr[5], held.data());

        // Set free, the thread makes its port on the bridge it kept and ends without a row.
        QTRY_COMPARE(TAddCNThread::Running(), 0);
        QVERIFY(QFileInfo::exists(sb->linkPath(QStringLiteral("COM5"))));
        QCOMPARE(frm_Main->RowCount(), 1);
        QCOMPARE(rowOf(QStringLiteral("COM5")), -1);

        // Nor does the window's end destroy it; the ending program would leave it to the system.
        // Its relay stays with it: until the I/O threads end, the bridge still reports into it,
        // here an application's open and close of the port it made, with nobody left to show it.
        delete frm_Main;
        QVERIFY(held);
        {
            PtyApp app(sb->linkPath(QStringLiteral("COM5")));
            QVERIFY(app.isOpen());
            QTRY_VERIFY(RunOn(held.data(), [&] { return held->COMOpened; }));
        }
        QTRY_VERIFY(!RunOn(held.data(), [&] { return held->COMOpened; }));
        QCoreApplication::processEvents();
        QVERIFY(relay);
        DestroyAllForms();
        QVERIFY(held);
        // It goes after its bridge.
        TIOThreads::Instance().Destroy(held.data());
        QTRY_VERIFY(!relay);
    }

    // Offscreen there is no notification area, as on a desktop without one: every way into the
    // tray leaves the window minimised where the user can reach it. (The tray itself is tested
    // on a real display, gui/desktop_tray.)
    void withoutANotificationAreaTheWindowStaysReachable()
    {
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
        start(QByteArray(), QByteArrayLiteral("FormMini=1\n"));
        frm_Main->ShowAtStart();
        QTRY_VERIFY(frm_Main->isVisible() && frm_Main->isMinimized());
        QVERIFY(!component<QSystemTrayIcon>(frm_Main, "TrayIcon1")->isVisible());
        QCOMPARE(frm_Main->BalloonCount(), 0);
        frm_Main->TrayIcon1Click();
        QVERIFY(frm_Main->isVisible() && !frm_Main->isMinimized());

        frm_Main->showMinimized();
        QTest::qWait(50);
        QVERIFY(frm_Main->isVisible() && frm_Main->isMinimized());
        frm_Main->OnShowRequest();
        QVERIFY(!frm_Main->isMinimized());

        // The quit box's Minimize does the same.
        whenModal([](QWidget *w) { w->findChild<QPushButton *>(QStringLiteral("btn_Min"))->click(); });
        frm_Main->close();
        QVERIFY(!frm_Main->Closed());
        QTRY_VERIFY(frm_Main->isVisible() && frm_Main->isMinimized());
        QCOMPARE(frm_Main->BalloonCount(), 0);
    }

    void languageSwitchRetranslatesRows()
    {
        const quint16 port = FreeTcpPort();
        start(QStringLiteral("[VSCount]\nCount=1\n[0]\nCOMName=COM2\nNetProtocol=TCP Server\nLocalPort=%1\n").arg(port).toUtf8());
        QTRY_COMPARE(frm_Main->RowCount(), 1);
        QTcpSocket a, b;
        a.connectToHost(QHostAddress::LocalHost, port);
        b.connectToHost(QHostAddress::LocalHost, port);
        QTRY_COMPARE(frm_Main->Cell(0, colNetState), QStringLiteral("Connected(2)"));
        frm_Main->LangClick();
        QCOMPARE(frm_Main->Cell(0, colNetState), QStringLiteral("已连接(2)"));
        QCOMPARE(frm_Main->Cell(0, colCOMState), QStringLiteral("未使用"));
        QCOMPARE(portList()->headerItem()->text(colCloudID), QStringLiteral("CloudID"));
        QCOMPARE(IniReadInteger(QStringLiteral("System"), QStringLiteral("Language"), -1), 1);
        // The tray menu's switch is not saved.
        frm_Main->TrayCommand(3);
        QCOMPARE(frm_Main->Cell(0, colNetState), QStringLiteral("Connected(2)"));
        QCOMPARE(IniReadInteger(QStringLiteral("System"), QStringLiteral("Language"), -1), 1);
    }

    void secondStartAsksTheFirstToShow()
    {
        TestSandbox box(false);
        TSingleInstance first;
        QVERIFY(first.Listen(QStringLiteral("lumport-test:") + box.path()));
        TSingleInstance second;
        QVERIFY(!second.Listen(QStringLiteral("lumport-test:") + box.path()));
        QSignalSpy shown(&first, &TSingleInstance::ShowRequested);
        QVERIFY(TSingleInstance::NotifyRunning(QStringLiteral("lumport-test:") + box.path()));
        QVERIFY(shown.wait(5000));
        QVERIFY(!TSingleInstance::NotifyRunning(QStringLiteral("lumport-test:none:") + box.path()));
    }
};

QTEST_MAIN(tst_MainWindow)
#include "tst_mainwindow.moc"
