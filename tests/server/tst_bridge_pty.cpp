#include "BridgeRecorder.h"
#include "LumportPaths.h"
#include "NetEndpoint.h"
#include "OtherUser.h"
#include "PtyApp.h"
#include "TestSandbox.h"
#include "TVSPortAx.h"
#include "StreamLink.h"
#include "VSCOM2Net.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <atomic>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

// The whole bridge: a real virtual port opened by the test as an application would, and real
// loopback peers on the network side.
class tst_BridgePty : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void lineSettingsRaiseParamsAndSyncPackets();
    void formatReadBackAndTold_data();
    void formatReadBackAndTold();
    void hangUpIsNoRate();
    void connectBeforeSettingsSendsUnknownRate();
    void noSyncWhilePortClosed();
    void dataBothWays_data();
    void dataBothWays();
    void networkDataDroppedWhileClosed();
    void bytesWaitForTheNetworkSide();
    void serverClientsEachGetSyncAndData();
    void counterRestartsBeforePassingMax();
    void strangerDatagramNotWrittenToPort();
    void udpSyncPacketsGoDirect();
    void deleteRefusedWhileOpen();
    void peerResetMidStreamKeepsServing();
    void largeTransferBothWays();
    void writeFailingInsideSendKeepsOrder();
    void writeToResetPeerWithNothingQueued();
    void heldBackPortHandsOutOneBudgetPerTurn();
    void newBridgeWithStrictOptionPacesAtOnce();
    void stalledServerClientIsDisconnected();
    void modeSwitchesKeepEveryModeWorking();

private:
    std::unique_ptr<TestSandbox> m_sandbox;
    std::unique_ptr<OtherUser> m_user;
    bool m_asUser = false;
    std::unique_ptr<TVSCOM2NetUnit> m_bridge;
    std::unique_ptr<BridgeRecorder> m_rec;
    QString m_link;

    // What arrives on a UDP socket until it holds n bytes or ten seconds pass.
    static QByteArray readDatagrams(QUdpSocket &udp, qsizetype n)
    {
        QByteArray got;
        (void)QTest::qWaitFor([&] {
            while (udp.hasPendingDatagrams())
                got += udp.receiveDatagram().data();
            return got.size() >= n;
        }, 10000);
        return got;
    }

    // Starts the bridge in one of its three modes with a peer on this side: the accepted or
    // connecting TCP socket, or a bound UDP socket.
    void startMode(int mode, QTcpServer &peerServer, std::unique_ptr<QTcpSocket> &tcp, QUdpSocket &udp)
    {
        if (mode == 1) {
            tcp = connectClient(peerServer);
            QVERIFY(tcp);
        } else if (mode == 2) {
            QVERIFY(m_bridge->StartTCPServer(0));
            tcp = std::make_unique<QTcpSocket>();
            tcp->connectToHost(QHostAddress::LocalHost, m_bridge->ServerSocket->serverPort());
            QTRY_COMPARE(m_bridge->SvrClientCount(), 1);
        } else {
            QVERIFY(udp.bind(QHostAddress::LocalHost, 0));
            QVERIFY(m_bridge->StartUDP(QStringLiteral("127.0.0.1"), udp.localPort(), 0));
        }
    }

    // A TCP client bridge connected to a peer server; the accepted connection is returned.
    std::unique_ptr<QTcpSocket> connectClient(QTcpServer &peer)
    {
        if (!peer.isListening())
            peer.listen(QHostAddress::LocalHost, 0);
        m_bridge->StartTCPClient(QStringLiteral("127.0.0.1"), peer.serverPort(), 0);
        if (!QTest::qWaitFor([&] { return peer.hasPendingConnections() && m_bridge->ClientConnected(); }, 10000))
            return nullptr;
        return std::unique_ptr<QTcpSocket>(peer.nextPendingConnection());
    }
    // As connectClient, with a peer that takes next to nothing and small kernel buffers, so that
    // the bridge's own queue fills after a few MiB.
    std::unique_ptr<QTcpSocket> connectSlowPeer(QTcpServer &peerServer)
    {
        auto peer = connectClient(peerServer);
        if (!peer)
            return nullptr;
        const int small = 64 * 1024;
        peer->setReadBufferSize(small);
        setsockopt(int(peer->socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        setsockopt(m_bridge->ClientDescriptor(), SOL_SOCKET, SO_SNDBUF, &small,
                   sizeof small);
        return peer;
    }
    bool waitOpened(bool opened)
    {
        return QTest::qWaitFor([&] { return m_bridge->COMOpened == opened; }, 10000);
    }
    static QByteArray sync(int baud, int bits, int stop, int parity)
    {
        return TVSCOM2NetUnit::MakeBaudSyncPacket(baud, bits, stop, parity);
    }
};

void tst_BridgePty::init()
{
    m_sandbox = std::make_unique<TestSandbox>();
    m_bridge = std::make_unique<TVSCOM2NetUnit>(nullptr, true, true, true, false, 0, 10240, QString(), QString());
    m_bridge->RowIndex = 7;
    m_bridge->COMNo = 5;
    if (!m_bridge->VSPort->IsValid())
        QFAIL(qPrintable(QStringLiteral("control not loaded: ") + m_bridge->VSPort->ErrorText()));
    QVERIFY(m_bridge->CreatePort(QStringLiteral("COM5")));
    QVERIFY(!m_bridge->RefreshOpened());
    m_rec = std::make_unique<BridgeRecorder>(m_bridge.get());
    m_link = m_sandbox->linkPath(QStringLiteral("COM5"));
}

void tst_BridgePty::cleanup()
{
    if (m_asUser) {
        QVERIFY(::seteuid(0) == 0 && ::setegid(0) == 0);
        m_asUser = false;
    }
    m_rec.reset();
    if (m_bridge)
        m_bridge->DeletePort();
    m_bridge.reset();
    m_sandbox.reset();
    m_user.reset();
}

void tst_BridgePty::lineSettingsRaiseParamsAndSyncPackets()
{
    QTcpServer peer;
    auto conn = connectClient(peer);
    QVERIFY(conn);
    m_rec->events.clear();

    PtyApp app;
    QVERIFY(app.open(m_link, false));
    QVERIFY(waitOpened(true));
    QVERIFY(app.setLine(9600, 8, 'N', 1));
    QTRY_COMPARE(m_rec->count("COMParam"), 2);
    QCOMPARE(m_rec->events, (QStringList{"OpenClose 7 1",
                                          "SysSend 7 55 AA 55 00 25 80 00 A5", "COMParam 7 9600 ",
                                          "SysSend 7 55 AA 55 00 25 80 03 A8", "COMParam 7 9600 N,8,1"}));
    QCOMPARE_READ(conn.get(), sync(9600, -1, -1, -1) + sync(9600, 8, 0, 0));
    QCOMPARE(m_bridge->GetParamText(), QStringLiteral("9600,N,8,1"));

    // The same settings again: reported, but nothing is sent.
    QVERIFY(app.setLine(9600, 8, 'N', 1));
    QTRY_COMPARE(m_rec->count("COMParam"), 4);
    QCOMPARE(m_rec->count("SysSend"), 2);

    // A new rate and parity: one packet for each report that changed something.
    QVERIFY(app.setLine(115200, 8, 'O', 2));
    QTRY_COMPARE(m_rec->count("COMParam"), 6);
    QCOMPARE(m_rec->events.last(), QStringLiteral("COMParam 7 115200 O,8,2"));
    QCOMPARE_READ(conn.get(), sync(115200, 8, 0, 0) + sync(115200, 8, 2, 1));

    // Closing forgets the settings, so the same ones after reopening count as changes.
    app.close();
    QVERIFY(waitOpened(false));
    QCOMPARE(m_bridge->Baudrate, -1);
    QVERIFY(app.open(m_link, false));
    QVERIFY(waitOpened(true));
    QVERIFY(app.setLine(115200, 8, 'O', 2));
    QTRY_COMPARE(m_rec->count("SysSend"), 6);
    QCOMPARE_READ(conn.get(), sync(115200, -1, -1, -1) + sync(115200, 8, 2, 1));
}

// What an application reads back of the format it set, and what the far end is told, on the
// ports a user opens: root's, whose terminals come from the program's own devpts instance, and
// a user's, on the system's terminals. A pty clears PARENB and forces 8 data bits; the program
// reads odd, mark and space from what is left and tells them on, and even parity as none.
void tst_BridgePty::formatReadBackAndTold_data()
{
    QTest::addColumn<bool>("userFolder");
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<char>("parity");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<int>("told");
    struct Row
    {
        const char *name;
        int dataBits;
        char parity;
        int stopBits;
        int told;
    };
    const Row rows[] = {{"8N1", 8, 'N', 1, 0x03}, {"8O1", 8, 'O', 1, 0x0b}, {"8E1", 8, 'E', 1, 0x03},
                        {"8M1", 8, 'M', 1, 0x2b}, {"8S1", 8, 'S', 1, 0x3b}, {"7E1", 7, 'E', 1, 0x03},
                        {"8N2", 8, 'N', 2, 0x07}};
    for (const bool user : {false, true})
        for (const Row &r : rows)
            QTest::addRow("%s-%s", user ? "user" : "root", r.name)
                << user << r.dataBits << r.parity << r.stopBits << r.told;
}

void tst_BridgePty::formatReadBackAndTold()
{
    QFETCH(bool, userFolder);
    QFETCH(int, dataBits);
    QFETCH(char, parity);
    QFETCH(int, stopBits);
    QFETCH(int, told);
    if (!userFolder && geteuid() != 0)
        QSKIP("root's port folder needs root");
    if (userFolder && geteuid() == 0) {
        // The port is made again by the control running as another user, in that user's folder.
        m_user = std::make_unique<OtherUser>();
        REQUIRE_OTHER_USER(*m_user);
        m_rec.reset();
        QVERIFY(m_bridge->DeletePort());
        m_bridge.reset();
        LumportPaths::DetachPrivatePts(QFile::encodeName(m_sandbox->portDir()).constData());
        QDirIterator all(m_sandbox->path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
        QStringList paths{m_sandbox->path()};
        while (all.hasNext())
            paths << all.next();
        for (const QString &path : std::as_const(paths))
            QVERIFY(::lchown(QFile::encodeName(path).constData(), m_user->uid(), m_user->gid()) == 0);
        QVERIFY(::setegid(m_user->gid()) == 0);
        QVERIFY(::seteuid(m_user->uid()) == 0);
        m_asUser = true;
        m_bridge = std::make_unique<TVSCOM2NetUnit>(nullptr, true, true, true, false, 0, 10240, QString(),
                                                    QString());
        m_bridge->RowIndex = 7;
        QVERIFY(m_bridge->CreatePort(QStringLiteral("COM5")));
        m_rec = std::make_unique<BridgeRecorder>(m_bridge.get());
    }
    QVERIFY(QFileInfo(QFileInfo(m_link).symLinkTarget()).path().endsWith(userFolder ? "/dev/pts" : "/ports/.pts"));

    QTcpServer peer;
    auto conn = connectClient(peer);
    QVERIFY(conn);
    const tcflag_t parityBits = (parity == 'O' || parity == 'M' ? PARODD : 0) | (parity == 'M' || parity == 'S' ? CMSPAR : 0);
    // One TCSETS2 call, then the C library's tcsetattr as stty and pyserial make it.
    for (const bool libc : {false, true}) {
        PtyApp app;
        QVERIFY(app.open(m_link, false));
        QVERIFY(waitOpened(true));
        if (!libc) {
            QVERIFY(app.setLine(9600, dataBits, parity, stopBits));
        } else {
            termios t {};
            QVERIFY(::tcgetattr(app.fd(), &t) == 0);
            ::cfmakeraw(&t);
            ::cfsetspeed(&t, B9600);
            t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
            t.c_cflag |= (dataBits == 7 ? CS7 : CS8) | (parity == 'N' ? 0 : PARENB) | parityBits
                | (stopBits == 2 ? CSTOPB : 0);
            QVERIFY(::tcsetattr(app.fd(), TCSANOW, &t) == 0);
        }
        termios back {};
        QVERIFY(::tcgetattr(app.fd(), &back) == 0);
        QCOMPARE(back.c_cflag & PARENB, tcflag_t(0));
        QCOMPARE(back.c_cflag & (PARODD | CMSPAR), parityBits);
        QCOMPARE(back.c_cflag & CSIZE, tcflag_t(CS8));
        QCOMPARE(back.c_cflag & CSTOPB, tcflag_t(stopBits == 2 ? CSTOPB : 0));

        // The first change after an open: the rate with no format, then rate and format.
        bool ok = false;
        const QByteArray got = readN(conn.get(), 16, &ok);
        QVERIFY2(ok, "timed out");
        QCOMPARE(got.left(8), sync(9600, -1, -1, -1));
        QCOMPARE(int(quint8(got.at(14))), told);
        app.close();
        QVERIFY(waitOpened(false));
    }
}

// B0, as minicom sets it when it leaves, hangs the line up: the far end is told no rate and
// the port keeps the one it had, until a real rate changes it.
void tst_BridgePty::hangUpIsNoRate()
{
    QTcpServer peer;
    auto conn = connectClient(peer);
    QVERIFY(conn);
    PtyApp app;
    QVERIFY(app.open(m_link, false));
    QVERIFY(waitOpened(true));
    QVERIFY(app.setLine(9600, 8, 'N', 1));
    QTRY_COMPARE(m_rec->count("COMParam"), 2);
    QCOMPARE_READ(conn.get(), sync(9600, -1, -1, -1) + sync(9600, 8, 0, 0));
    m_rec->events.clear();

    QVERIFY(app.hangUp());
    QTRY_VERIFY(m_rec->count("COMParam") >= 1);
    QVERIFY(app.setLine(19200, 8, 'N', 1));
    QTRY_COMPARE(m_rec->count("SysSend"), 1);
    QTRY_COMPARE(m_rec->events.last(), QStringLiteral("COMParam 7 19200 N,8,1"));
    // Only the line-control report of the hang-up, with the rate the port had.
    QCOMPARE(m_rec->events, (QStringList{"COMParam 7 9600 N,8,1", "SysSend 7 55 AA 55 00 4B 00 03 4E",
                                          "COMParam 7 19200 N,8,1", "COMParam 7 19200 N,8,1"}));
    QCOMPARE_READ(conn.get(), sync(19200, 8, 0, 0));

    // Read back between the two, too, the port says its last real rate.
    m_rec->events.clear();
    QVERIFY(app.hangUp());
    QTRY_COMPARE(m_rec->count("COMParam"), 1);
    QCOMPARE(m_bridge->Baudrate, 19200);
    QCOMPARE(m_bridge->GetParamText(), QStringLiteral("19200,N,8,1"));
    m_bridge->SendPacket("marker");
    QCOMPARE_READ(conn.get(), QByteArray("marker"));
    QCOMPARE(m_rec->count("SysSend"), 0);
}

void tst_BridgePty::connectBeforeSettingsSendsUnknownRate()
{
    PtyApp app;
    QVERIFY(app.open(m_link, false));
    QVERIFY(waitOpened(true));
    QTcpServer peer;
    auto conn = connectClient(peer);
    QVERIFY(conn);
    QCOMPARE_READ(conn.get(), QByteArray::fromHex("55AA550000FF00FF"));
}

void tst_BridgePty::noSyncWhilePortClosed()
{
    QTcpServer peer;
    auto conn = connectClient(peer);
    QVERIFY(conn);
    {
        PtyApp app(m_link);
        QVERIFY(app.isOpen());
        QTRY_COMPARE(m_rec->count("SysSend"), 2);
    }
    QVERIFY(waitOpened(false));
    QCOMPARE_READ(conn.get(), sync(9600, -1, -1, -1) + sync(9600, 8, 0, 0));
    // A new connection while nobody holds the port: no packet.
    m_bridge->Reconnect();
    QVERIFY(QTest::qWaitFor([&] { return peer.hasPendingConnections() && m_bridge->ClientConnected(); }, 10000));
    std::unique_ptr<QTcpSocket> conn2(peer.nextPendingConnection());
    m_bridge->SendPacket("marker");
    QCOMPARE_READ(conn2.get(), QByteArray("marker"));
    QCOMPARE(m_rec->count("SysSend"), 2);
}

void tst_BridgePty::dataBothWays_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("timeout");
    QTest::newRow("tcp-client") << 1 << 1;
    QTest::newRow("tcp-server") << 2 << 1;
    QTest::newRow("udp") << 3 << 1;
    QTest::newRow("tcp-client-timeout-0") << 1 << 0;
    QTest::newRow("udp-timeout-0") << 3 << 0;
}

void tst_BridgePty::dataBothWays()
{
    QFETCH(int, mode);
    QFETCH(int, timeout);
    m_bridge->RFC2217 = false;
    m_bridge->SetPacketTimeOut(timeout);

    QTcpServer peerServer;
    std::unique_ptr<QTcpSocket> tcp;
    QUdpSocket udp;
    startMode(mode, peerServer, tcp, udp);
    if (QTest::currentTestFailed())
        return;

    PtyApp app(m_link);
    QVERIFY(app.isOpen());
    QVERIFY(waitOpened(true));

    const QByteArray up("from the application \x00\xff\x11\x13 raw", 29);
    QVERIFY(app.writeAll(up));
    if (mode == 3) {
        QCOMPARE(readDatagrams(udp, up.size()), up);
        QVERIFY(m_rec->count("UDPSend") >= 1);
    } else {
        QCOMPARE_READ(tcp.get(), up);
    }
    QTRY_COMPARE(m_bridge->COMReceived, int(up.size()));
    QCOMPARE(m_rec->comData, up);

    const QByteArray down("to the application \x00\r\n\x1b end", 27);
    if (mode == 3)
        udp.writeDatagram(down, QHostAddress::LocalHost, quint16(m_bridge->UDPBoundPort()));
    else
        tcp->write(down);
    QCOMPARE(app.read(down.size()), down);
    QCOMPARE(m_bridge->NetReceived, int(down.size()));
    QCOMPARE(m_rec->netData, down);
}

void tst_BridgePty::networkDataDroppedWhileClosed()
{
    QTcpServer peer;
    auto conn = connectClient(peer);
    QVERIFY(conn);
    conn->write("dropped");
    QTRY_COMPARE(m_bridge->NetReceived, 7);
    QCOMPARE(m_rec->netData, QByteArray("dropped"));

    PtyApp app(m_link);
    QVERIFY(waitOpened(true));
    QVERIFY(app.readFor(100).isEmpty());
    conn->write("kept");
    QCOMPARE(app.read(4), QByteArray("kept"));
    QCOMPARE(m_bridge->NetReceived, 11);
}

void tst_BridgePty::bytesWaitForTheNetworkSide()
{
    // The link exists before the program starts the port's network side: what an application
    // writes at once must reach the peer when that side comes up.
    m_bridge->RFC2217 = false;
    PtyApp app(m_link);
    QVERIFY(app.isOpen());
    QVERIFY(waitOpened(true));
    QVERIFY(app.writeAll("early bytes"));
    QTest::qWait(100);
    QCOMPARE(m_bridge->COMReceived, 0);

    QUdpSocket udp;
    QVERIFY(udp.bind(QHostAddress::LocalHost, 0));
    QVERIFY(m_bridge->StartUDP(QStringLiteral("127.0.0.1"), udp.localPort(), 0));
    QCOMPARE(readDatagrams(udp, 11), QByteArray("early bytes"));
    QCOMPARE(m_bridge->COMReceived, 11);
}

void tst_BridgePty::serverClientsEachGetSyncAndData()
{
    QVERIFY(m_bridge->StartTCPServer(0));
    const quint16 port = m_bridge->ServerSocket->serverPort();
    PtyApp app(m_link); // 9600 8N1
    QVERIFY(waitOpened(true));
    QTRY_COMPARE(m_rec->count("COMParam"), 2);
    QCOMPARE(m_rec->count("SysSend"), 0); // nobody to send to yet

    const QByteArray packet = sync(9600, 8, 0, 0);
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    std::vector<QByteArray> got(3);
    for (int i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<QTcpSocket>());
        clients.back()->connectToHost(QHostAddress::LocalHost, port);
        QTRY_COMPARE(m_bridge->SvrClientCount(), i + 1);
    }
    // Each connect sends the packet to everyone connected then: 3, 2 and 1 packets.
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        got[i] = readN(clients[i].get(), packet.size() * (3 - i), &ok);
        QVERIFY(ok);
        QCOMPARE(got[i], packet.repeated(3 - i));
    }
    QCOMPARE(m_rec->count("SysSend"), 3);

    QVERIFY(app.writeAll("everyone"));
    for (auto &c : clients)
        QCOMPARE_READ(c.get(), QByteArray("everyone"));
}

void tst_BridgePty::counterRestartsBeforePassingMax()
{
    m_bridge->RFC2217 = false;
    QTcpServer peer;
    auto conn = connectClient(peer);
    QVERIFY(conn);
    PtyApp app(m_link);
    QVERIFY(waitOpened(true));

    m_bridge->NetReceived = 2147483647 - 100;
    conn->write(QByteArray(150, 'n'));
    QCOMPARE(app.read(150).size(), 150);
    QCOMPARE(m_bridge->NetReceived, 150);

    m_bridge->COMReceived = 2147483647 - 2;
    QVERIFY(app.writeAll("ab"));
    QCOMPARE_READ(conn.get(), QByteArray("ab"));
    QCOMPARE(m_bridge->COMReceived, 2147483647);
    QVERIFY(app.writeAll("c"));
    QCOMPARE_READ(conn.get(), QByteArray("c"));
    QCOMPARE(m_bridge->COMReceived, 1);
}

void tst_BridgePty::strangerDatagramNotWrittenToPort()
{
    QUdpSocket peer;
    QVERIFY(peer.bind(QHostAddress::LocalHost, 0));
    QVERIFY(m_bridge->StartUDP(QStringLiteral("127.0.0.1"), peer.localPort(), 0));
    const quint16 local = quint16(m_bridge->UDPBoundPort());
    PtyApp app(m_link);
    QVERIFY(waitOpened(true));

    QUdpSocket stranger;
    QVERIFY(stranger.bind(QHostAddress(QStringLiteral("127.0.0.9")), 0));
    stranger.writeDatagram("EVIL", QHostAddress::LocalHost, local);
    peer.writeDatagram("good", QHostAddress::LocalHost, local);
    QCOMPARE(app.read(4), QByteArray("good"));
    QVERIFY(app.readFor(50).isEmpty());
    QCOMPARE(m_bridge->NetReceived, 4);
}

void tst_BridgePty::udpSyncPacketsGoDirect()
{
    QUdpSocket peer;
    QVERIFY(peer.bind(QHostAddress::LocalHost, 0));
    QVERIFY(m_bridge->StartUDP(QStringLiteral("127.0.0.1"), peer.localPort(), 0));
    QVERIFY(!peer.hasPendingDatagrams()); // a UDP start sends none
    PtyApp app(m_link); // 9600 8N1
    QVERIFY(waitOpened(true));
    QList<QByteArray> got;
    QVERIFY(QTest::qWaitFor([&] {
        while (peer.hasPendingDatagrams())
            got << peer.receiveDatagram().data();
        return got.size() >= 2;
    }, 10000));
    QCOMPARE(got, (QList<QByteArray>{sync(9600, -1, -1, -1), sync(9600, 8, 0, 0)}));
    QCOMPARE(m_rec->count("SysSend"), 2);
    QCOMPARE(m_rec->count("UDPSend"), 0);
}

void tst_BridgePty::deleteRefusedWhileOpen()
{
    PtyApp app(m_link);
    QVERIFY(waitOpened(true));
    QVERIFY(!m_bridge->DeletePort());
    QVERIFY(m_bridge->VSPort->PortExists());
    app.close();
    QVERIFY(waitOpened(false));
    QVERIFY(m_bridge->DeletePort());
    QVERIFY(!m_bridge->VSPort->PortExists());
    QVERIFY(m_bridge->DeletePort()); // nothing left to delete
}

void tst_BridgePty::peerResetMidStreamKeepsServing()
{
    m_bridge->RFC2217 = false;
    QVERIFY(m_bridge->StartTCPServer(0));
    const quint16 port = m_bridge->ServerSocket->serverPort();
    PtyApp app(m_link);
    QVERIFY(waitOpened(true));
    {
        QTcpSocket c;
        c.connectToHost(QHostAddress::LocalHost, port);
        QTRY_COMPARE(m_bridge->SvrClientCount(), 1);
        c.write(QByteArray(200000, 'x'));
        QVERIFY(app.writeAll(QByteArray(200000, 'y')));
        QTRY_VERIFY(m_bridge->NetReceived > 0);
        linger lg{1, 0};
        setsockopt(int(c.socketDescriptor()), SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
        c.abort();
        QTRY_COMPARE(m_bridge->SvrClientCount(), 0);
    }
    QTcpSocket next;
    next.connectToHost(QHostAddress::LocalHost, port);
    QTRY_COMPARE(m_bridge->SvrClientCount(), 1);
    QVERIFY(app.writeAll("after"));
    QCOMPARE_READ(&next, QByteArray("after"));
    next.write("back");
    // What the first client sent before its reset may still be on its way to the application.
    QByteArray got;
    QTRY_VERIFY_WITH_TIMEOUT((got += app.readFor(20), got.endsWith("back")), 10000);
    got.chop(4);
    QCOMPARE(got.count('x'), got.size());
}

namespace {

// Byte i of the test stream; position-dependent, so a lost or repeated block shows at once.
inline char streamByte(qint64 i, int seed) { return char((i * 131 + (i >> 12) + seed) & 0xff); }

void fillStream(char *dst, qint64 offset, qint64 n, int seed)
{
    for (qint64 i = 0; i < n; ++i)
        dst[i] = streamByte(offset + i, seed);
}

qint64 firstMismatch(const char *src, qint64 offset, qint64 n, int seed)
{
    for (qint64 i = 0; i < n; ++i)
        if (src[i] != streamByte(offset + i, seed))
            return offset + i;
    return -1;
}

} // namespace

void tst_BridgePty::largeTransferBothWays()
{
#if defined(__SANITIZE_ADDRESS__)
    const qint64 total = 16 << 20;
#else
    const qint64 total = 100 << 20;
#endif
    m_bridge->RFC2217 = false;
    m_bridge->SetPacketTimeOut(1);
    QTcpServer peerServer;
    auto peer = connectClient(peerServer);
    QVERIFY(peer);
    PtyApp app(m_link);
    QVERIFY(app.setLine(921600));
    QVERIFY(waitOpened(true));

    // The application runs on a thread of its own and reads slowly (small reads, a pause after
    // each), so the port's write queue fills and the bridge has to hold the network back.
    std::atomic<qint64> appRead{0}, appWritten{0}, appBad{-1};
    std::atomic<bool> stop{false};
    const int fd = app.fd();
    std::thread appThread([&] {
        std::vector<char> out(65536), in(16384);
        qint64 w = 0, r = 0;
        while (!stop && (w < total || r < total)) {
            pollfd p{fd, short((w < total ? POLLOUT : 0) | POLLIN), 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            if ((p.revents & POLLOUT) && w < total) {
                const qint64 n = std::min<qint64>(qint64(out.size()), total - w);
                fillStream(out.data(), w, n, 1);
                const ssize_t k = ::write(fd, out.data(), size_t(n));
                if (k > 0)
                    appWritten = (w += k);
            }
            if (p.revents & POLLIN) {
                const ssize_t k = ::read(fd, in.data(), in.size());
                if (k > 0) {
                    const qint64 bad = firstMismatch(in.data(), r, k, 2);
                    if (bad >= 0 && appBad < 0)
                        appBad = bad;
                    appRead = (r += k);
                    if ((r >> 14) % 8 == 0)
                        std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
            }
        }
    });

    // The far end writes as fast as its socket takes data and reads in small bites on a timer.
    qint64 peerWritten = 0, peerRead = 0, peerBad = -1;
    // The far end's own buffer stays small too, so TCP really pushes back on the bridge.
    peer->setReadBufferSize(1024 * 1024);
    QByteArray chunk(256 * 1024, Qt::Uninitialized);
    auto feed = [&] {
        while (peerWritten < total && peer->bytesToWrite() < 1024 * 1024) {
            const qint64 n = std::min<qint64>(chunk.size(), total - peerWritten);
            fillStream(chunk.data(), peerWritten, n, 2);
            peer->write(chunk.constData(), n);
            peerWritten += n;
        }
    };
    connect(peer.get(), &QTcpSocket::bytesWritten, this, feed);
    QByteArray bite(512 * 1024, Qt::Uninitialized);
    QTimer slowReader;
    slowReader.setInterval(1);
    connect(&slowReader, &QTimer::timeout, this, [&] {
        const qint64 n = peer->read(bite.data(), bite.size());
        if (n <= 0)
            return;
        const qint64 bad = firstMismatch(bite.constData(), peerRead, n, 1);
        if (bad >= 0 && peerBad < 0)
            peerBad = bad;
        peerRead += n;
    });
    slowReader.start();
    feed();

    QElapsedTimer t;
    t.start();
    // A real event loop: QTest's waits sleep between rounds of events, which would set the pace.
    QEventLoop loop;
    bool done = false;
    QTimer check;
    qint64 maxToNet = 0, maxToPort = 0;
    connect(&check, &QTimer::timeout, &loop, [&] {
        if (m_bridge->ClientSocket)
            maxToNet = std::max(maxToNet, m_bridge->NetBytesToWrite());
        maxToPort = std::max<qint64>(maxToPort, m_bridge->VSPort->WriteQueued());
        done = peerRead >= total && appRead >= total;
        if (done || t.elapsed() > 120000)
            loop.quit();
    });
    check.start(5);
    loop.exec();
    stop = true;
    appThread.join();
    qInfo("%lld MiB each way in %lld ms; queues at most %lld to the network, %lld to the port",
          total >> 20, t.elapsed(), maxToNet, maxToPort);
    QVERIFY2(done, qPrintable(QStringLiteral("app read %1 written %2, peer read %3 written %4")
                                  .arg(appRead).arg(appWritten).arg(peerRead).arg(peerWritten)));
    QCOMPARE(appBad.load(), qint64(-1));
    QCOMPARE(peerBad, qint64(-1));
    QCOMPARE(peerRead, total);
    QCOMPARE(appRead.load(), total);
    QCOMPARE(qint64(m_bridge->COMReceived), total);
    QCOMPARE(qint64(m_bridge->NetReceived), total);
    // Neither queue grew with the amount moved: both slow readers held their senders back.
    QVERIFY2(maxToNet < 16 << 20, qPrintable(QString::number(maxToNet)));
    QVERIFY2(maxToPort < 16 << 20, qPrintable(QString::number(maxToPort)));
}

// A packet written while the port is held back (the network queue was full) can end its
// connection from inside the write. The bridge must not read the port again from there: newer
// bytes would be reported, and sent to the other clients, ahead of the packet still being handed
// out. They are read on the next turn instead, and none is lost.
void tst_BridgePty::writeFailingInsideSendKeepsOrder()
{
    m_bridge->RFC2217 = false;
    QTcpServer peerServer;
    auto peer = connectSlowPeer(peerServer);
    QVERIFY(peer);
    PtyApp app(m_link);
    QVERIFY(waitOpened(true));

    // The application writes until the bridge has stopped reading the port: the network queue is
    // above its high-water mark and the port holds bytes the bridge left there.
    const QByteArray chunk(64 * 1024, 'u');
    qint64 written = 0;
    int lastCount = -1;
    const bool held = QTest::qWaitFor([&] {
        for (int i = 0; i < 16; ++i) {
            const ssize_t n = ::write(app.fd(), chunk.constData(), size_t(chunk.size()));
            if (n <= 0)
                break;
            written += n;
        }
        const bool still = m_bridge->COMReceived == lastCount;
        lastCount = m_bridge->COMReceived;
        return still && m_bridge->NetBytesToWrite() > (4 << 20)
               && m_bridge->VSPort->RxCount() > 0;
    }, 30000);
    QVERIFY2(held, qPrintable(QStringLiteral("written %3, read %4, queued %1, port holds %2")
                                  .arg(m_bridge->NetBytesToWrite())
                                  .arg(m_bridge->VSPort->RxCount()).arg(written).arg(m_bridge->COMReceived)));

    // The peer resets the connection (it leaves unread data behind); before the bridge's loop
    // notices, the packet buffer hands out one more packet, whose write fails.
    peer->abort();
    const qsizetype before = m_rec->events.size();
    m_bridge->SendPacket("X");
    const QStringList during = m_rec->events.mid(before);
    QCOMPARE(during.filter(QStringLiteral("COMReceive")),
             (QStringList{QStringLiteral("COMReceive 7 %1 1").arg(m_bridge->COMReceived)}));
    QVERIFY(during.contains(QStringLiteral("ClntDisconnect 7")));
    QVERIFY(!m_bridge->ClientConnected());

    // The held bytes are read on the following turns (and dropped, as nobody is connected).
    QTRY_COMPARE_WITH_TIMEOUT(qint64(m_bridge->COMReceived), written, 20000);
}


// With nothing queued a packet goes from the bridge straight to the kernel. A peer that has reset
// the connection fails that write: the connection ends from inside it, as a queued write's
// failure does, the packet is reported once, and the next connection carries data again.
void tst_BridgePty::writeToResetPeerWithNothingQueued()
{
    m_bridge->RFC2217 = false;
    QTcpServer peerServer;
    auto peer = connectClient(peerServer);
    QVERIFY(peer);
    linger lg{1, 0};
    setsockopt(int(peer->socketDescriptor()), SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    peer->abort();
    // The reset has reached the bridge's socket; its event loop has not seen it yet.
    pollfd p{m_bridge->ClientDescriptor(), POLLIN, 0};
    QCOMPARE(poll(&p, 1, 10000), 1);
    QCOMPARE(m_bridge->NetBytesToWrite(), qint64(0));

    const qsizetype before = m_rec->events.size();
    m_bridge->SendPacket("X");
    const QStringList during = m_rec->events.mid(before);
    QCOMPARE(during.filter(QStringLiteral("COMReceive")).size(), 1);
    QVERIFY(during.contains(QStringLiteral("ClntDisconnect 7")));
    QVERIFY(!m_bridge->ClientConnected());

    m_bridge->Reconnect();
    QTRY_VERIFY(peerServer.hasPendingConnections() && m_bridge->ClientConnected());
    std::unique_ptr<QTcpSocket> next(peerServer.nextPendingConnection());
    PtyApp app(m_link);
    QVERIFY(waitOpened(true));
    QVERIFY(app.writeAll("again"));
    QCOMPARE_READ(next.get(), QByteArray("again"));
}

// A port held back by a full network queue gathers up to the control's limit meanwhile. Once the
// peer reads again, each turn hands out at most one read budget of it (with time-out 0 a packet
// is what one turn read), so the thread's other ports are not kept waiting behind megabytes; and
// nothing is lost or reordered on the way.
void tst_BridgePty::heldBackPortHandsOutOneBudgetPerTurn()
{
    m_bridge->RFC2217 = false;
    QTcpServer peerServer;
    auto peer = connectSlowPeer(peerServer);
    QVERIFY(peer);
    PtyApp app(m_link);
    QVERIFY(waitOpened(true));

    QByteArray chunk(64 * 1024, Qt::Uninitialized);
    qint64 written = 0;
    const bool held = QTest::qWaitFor([&] {
        for (int i = 0; i < 16; ++i) {
            fillStream(chunk.data(), written, chunk.size(), 3);
            const ssize_t n = ::write(app.fd(), chunk.constData(), size_t(chunk.size()));
            if (n <= 0)
                break;
            written += n;
        }
        return m_bridge->NetBytesToWrite() > (4 << 20)
               && m_bridge->VSPort->RxCount() > (1 << 20);
    }, 30000);
    QVERIFY2(held, qPrintable(QStringLiteral("queued %1, port holds %2")
                                  .arg(m_bridge->NetBytesToWrite())
                                  .arg(m_bridge->VSPort->RxCount())));

    qsizetype largest = 0;
    connect(m_bridge.get(), &TVSCOM2NetUnit::OnCOMReceive, this,
            [&](int, int, const QByteArray &d) { largest = std::max(largest, d.size()); });
    qint64 got = 0, bad = -1;
    QByteArray in(1 << 20, Qt::Uninitialized);
    const auto drain = [&] {
        qint64 n;
        while ((n = peer->read(in.data(), in.size())) > 0) {
            const qint64 at = firstMismatch(in.constData(), got, n, 3);
            if (at >= 0 && bad < 0)
                bad = at;
            got += n;
        }
    };
    peer->setReadBufferSize(0);
    connect(peer.get(), &QIODevice::readyRead, this, drain);
    drain();
    QTRY_COMPARE_WITH_TIMEOUT(got, written, 30000);
    QCOMPARE(bad, qint64(-1));
    QCOMPARE(qint64(m_bridge->COMReceived), written);
    QVERIFY2(largest <= 256 * 1024, qPrintable(QString::number(largest)));
}

void tst_BridgePty::newBridgeWithStrictOptionPacesAtOnce()
{
    // A second bridge, created with the strict option on, as a restored port is.
    TVSCOM2NetUnit strict(nullptr, true, true, false, true, 1, 10240, QString(), QString());
    QVERIFY(strict.CreatePort(QStringLiteral("COM6")));
    QTcpServer peer;
    QVERIFY(peer.listen(QHostAddress::LocalHost, 0));
    strict.StartTCPClient(QStringLiteral("127.0.0.1"), peer.serverPort(), 0);
    QTRY_VERIFY(peer.hasPendingConnections() && strict.ClientConnected());
    std::unique_ptr<QTcpSocket> conn(peer.nextPendingConnection());

    PtyApp app(m_sandbox->linkPath(QStringLiteral("COM6")));
    QVERIFY(app.setLine(9600));
    QTRY_COMPARE(strict.Baudrate, 9600);
    // 9600 8N1 moves 960 characters a second: 480 take at least half a second (with some slack
    // for the pacing window), where an unpaced pty takes microseconds.
    QElapsedTimer t;
    t.start();
    QVERIFY(app.writeAll(QByteArray(480, 'x'), 10000));
    QByteArray got;
    QVERIFY(QTest::qWaitFor([&] { got += conn->readAll(); return got.size() >= 480; }, 10000));
    QVERIFY2(t.elapsed() >= 350, qPrintable(QString::number(t.elapsed())));
    strict.DeletePort();
}

void tst_BridgePty::stalledServerClientIsDisconnected()
{
    QVERIFY(m_bridge->StartTCPServer(0));
    PtyApp app(m_link);
    QVERIFY(waitOpened(true));
    QTcpSocket good;
    good.connectToHost(QHostAddress::LocalHost, quint16(m_bridge->LocalPort));
    QTRY_COMPARE(m_bridge->SvrClientCount(), 1);
    // A client that reads nothing, with the smallest receive window the kernel allows.
    const int stalled = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(stalled >= 0);
    struct CloseFd {
        int fd;
        ~CloseFd() { ::close(fd); }
    } closeStalled{stalled};
    int small = 4096;
    ::setsockopt(stalled, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(quint16(m_bridge->LocalPort));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(::connect(stalled, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    QTRY_COMPARE(m_bridge->SvrClientCount(), 2);

    qint64 goodGot = 0;
    connect(&good, &QIODevice::readyRead, &good, [&] { goodGot += good.readAll().size(); });
    const QByteArray chunk(64 * 1024, 'x');
    QElapsedTimer t;
    t.start();
    while (m_bridge->SvrClientCount() == 2 && t.elapsed() < 30000)
        app.writeAll(chunk, 100);
    QCOMPARE(m_bridge->SvrClientCount(), 1);
    QVERIFY(goodGot > 4 * 1024 * 1024);
    // The port and the other client go on.
    const qint64 before = goodGot;
    QVERIFY(app.writeAll(QByteArray(1000, 'y'), 5000));
    QTRY_VERIFY_WITH_TIMEOUT(goodGot >= before + 1000, 10000);
}

// Each mode change replaces the whole network side: every mode must work after any other, and
// nothing of the old ones may stay behind.
void tst_BridgePty::modeSwitchesKeepEveryModeWorking()
{
    m_bridge->RFC2217 = false;
    PtyApp app(m_link);
    QVERIFY(waitOpened(true));
    qsizetype comTotal = 0;
    qsizetype netTotal = 0;
    qsizetype settled[3] = {};

    for (int round = 0; round < 4; ++round) {
        for (int mode = 1; mode <= 3; ++mode) {
            const QByteArray tag = QStringLiteral("r%1m%2").arg(round).arg(mode).toLatin1();
            const QByteArray up = "up " + tag;
            const QByteArray down = "down " + tag;
            QTcpServer peerServer;
            std::unique_ptr<QTcpSocket> tcp;
            QUdpSocket udp;
            startMode(mode, peerServer, tcp, udp);
            if (QTest::currentTestFailed())
                return;
            QCOMPARE(m_bridge->Mode, mode);
            QCOMPARE(m_bridge->ClientSocket != nullptr, mode == 1);
            QCOMPARE(m_bridge->ServerSocket != nullptr, mode == 2);
            QCOMPARE(m_bridge->UDPBoundPort() != 0, mode == 3);
            QCOMPARE(m_bridge->ServerConnections().size(), mode == 2 ? 1 : 0);

            QVERIFY(app.writeAll(up));
            if (mode == 3) {
                QCOMPARE(readDatagrams(udp, up.size()), up);
                udp.writeDatagram(down, QHostAddress::LocalHost, quint16(m_bridge->UDPBoundPort()));
            } else {
                QCOMPARE_READ(tcp.get(), up);
                tcp->write(down);
            }
            QCOMPARE(app.read(down.size()), down);
            comTotal += up.size();
            netTotal += down.size();
            QTRY_COMPARE(m_bridge->COMReceived, int(comTotal));
            QCOMPARE(m_bridge->NetReceived, int(netTotal));

            // The sockets of the modes left behind are gone once their deletion has run.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            const QList<TNetEndpoint *> endpoints = m_bridge->findChildren<TNetEndpoint *>();
            QCOMPARE(endpoints.size(), 1);
            QCOMPARE(endpoints.first()->ClientSocket(), m_bridge->ClientSocket);
            QCOMPARE(endpoints.first()->ServerSocket(), m_bridge->ServerSocket);
            // The client's connecting socket; a TCP connection in each TCP mode.
            QCOMPARE(m_bridge->findChildren<QAbstractSocket *>().size(), mode == 1 ? 1 : 0);
            QCOMPARE(m_bridge->findChildren<TStreamLink *>().size(), mode == 3 ? 0 : 1);
            const qsizetype objects = m_bridge->findChildren<QObject *>().size();
            if (round > 0)
                QCOMPARE(objects, settled[mode - 1]);
            settled[mode - 1] = objects;
        }
    }
    QCOMPARE(m_rec->comData.size(), comTotal);
    QCOMPARE(m_rec->netData.size(), netTotal);
}

QTEST_GUILESS_MAIN(tst_BridgePty)
#include "tst_bridge_pty.moc"
