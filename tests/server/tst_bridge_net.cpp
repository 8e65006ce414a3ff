#include "BridgeRecorder.h"
#include "NetEndpoint.h"
#include "PC1_128.h"
#include "StreamLink.h"
#include "TestSandbox.h"
#include "VSCOM2Net.h"

#include <QDir>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QRegularExpression>
#include <QUdpSocket>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sched.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <poll.h>
#include <unistd.h>

#include <vector>

#include <memory>
#include <vector>

// The network side of the bridge against real loopback sockets. No application holds the port
// here (no control is registered), so network data is counted and dropped.
class tst_BridgeNet : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void clientConnectsSendsRegIdAndCarriesData();
    void clientConnectionPacket_data();
    void clientConnectionPacket();
    void clientFailureReportsOneDisconnect_data();
    void clientFailureReportsOneDisconnect();
    void clientWithoutTargetTriesNothing();
    void clientDropsDataWhileNotConnected();
    void clientKeepAliveSwitchReopens();
    void switchingClientToServerIsSilent();
    void serverServesEveryClient();
    void keepAliveSwitchReportsAFailedListen();
    void packetReachesKernelInTheSameTurn_data();
    void packetReachesKernelInTheSameTurn();
    void serverOnTakenPortFailsUntilFreed();
    void serverSurvivesResetsAndManyCycles();
    void udpOnTakenPortBindsOnceFreed();
    void udpTakesDatagramsOnlyFromItsPeer();
    void udpDatagramsArriveWholeBothWays();
    void udpIPv6TargetIsNotReached();
    void udpFloodLeavesTheThreadBetweenTurns();
    void udpWaitsForAFullSocket();
    void udpBroadcastTargetTakesAnySender();
    void udpHostNameFiltersByItsAddress();
    void controlMissingRefusesPort();
    void portZeroShowsTheBoundPort();
    void serverBacklogTakesABurst();
    void acceptBacksOffWhenOutOfDescriptors();

private:
    std::unique_ptr<TestSandbox> m_sandbox;
    std::unique_ptr<TVSCOM2NetUnit> m_bridge;
    std::unique_ptr<BridgeRecorder> m_rec;

    TVSCOM2NetUnit *makeBridge(const QString &cloudId = QString(), const QString &cloudPw = QString())
    {
        m_bridge = std::make_unique<TVSCOM2NetUnit>(nullptr, true, true, true, false, 0, 10240, cloudId,
                                                    cloudPw);
        m_bridge->RowIndex = 7;
        m_rec = std::make_unique<BridgeRecorder>(m_bridge.get());
        return m_bridge.get();
    }
    static quint16 freePort()
    {
        QTcpServer s;
        s.listen(QHostAddress::LocalHost, 0);
        return s.serverPort();
    }
    static int openFds() { return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files).size()); }
};

void tst_BridgeNet::init() { m_sandbox = std::make_unique<TestSandbox>(false); }

void tst_BridgeNet::cleanup()
{
    m_rec.reset();
    m_bridge.reset();
    m_sandbox.reset();
}

void tst_BridgeNet::clientConnectsSendsRegIdAndCarriesData()
{
    QTcpServer peer;
    QVERIFY(peer.listen(QHostAddress::LocalHost, 0));
    TVSCOM2NetUnit *b = makeBridge();
    QVERIFY(b->StartTCPClient(QStringLiteral("127.0.0.1"), peer.serverPort(), 258));
    QCOMPARE(b->Mode, 1);
    QVERIFY(b->ClientSocket);
    QTRY_VERIFY(peer.hasPendingConnections());
    std::unique_ptr<QTcpSocket> conn(peer.nextPendingConnection());
    QTRY_VERIFY(b->ClientConnected());
    QVERIFY(!b->ClientConnecting());
    QCOMPARE(m_rec->events, (QStringList{"ClntConnecting 7", "ClntConnect 7"}));
    QTRY_COMPARE(conn->bytesAvailable(), 4);
    QCOMPARE(conn->readAll().toHex(' '), QByteArray("01 02 fe fd"));

    // Port data goes out; the port is closed, so no synchronisation packet was sent.
    b->SendPacket("hello");
    QCOMPARE_READ(conn.get(), QByteArray("hello"));
    QCOMPARE(m_rec->count("SysSend"), 0);
    QCOMPARE(m_rec->events.last(), QStringLiteral("COMReceive 7 0 5"));

    // Network data is counted and reported, and dropped while no application holds the port.
    conn->write("abc");
    QTRY_COMPARE(b->NetReceived, 3);
    QCOMPARE(m_rec->netData, QByteArray("abc"));
    QCOMPARE(m_rec->matching("NetReceive").last(), QStringLiteral("NetReceive 7 3 3"));

    // The option on the connection: no delay and keep-alive 30 s / 3 s.
    const int fd = b->ClientDescriptor();
    int v = 0;
    socklen_t len = sizeof v;
    QCOMPARE(getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &v, &len), 0);
    QVERIFY(v != 0);
    QCOMPARE(getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &v, &len), 0);
    QVERIFY(v != 0);
    QCOMPARE(getsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &v, &len), 0);
    QCOMPARE(v, 30);
    QCOMPARE(getsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &v, &len), 0);
    QCOMPARE(v, 3);

    conn->close();
    QTRY_COMPARE(m_rec->count("ClntDisconnect"), 1);
    QVERIFY(!b->ClientConnected());
    QVERIFY(!b->ClientConnecting());
    QTest::qWait(50);
    QCOMPARE(m_rec->count("ClntDisconnect"), 1);
}

void tst_BridgeNet::clientConnectionPacket_data()
{
    QTest::addColumn<QString>("cloudId");
    QTest::addColumn<int>("regId");
    QTest::addColumn<QByteArray>("expected"); // empty: the cloud packet
    QTest::newRow("cloud-id-20") << QStringLiteral("ABCDEFGHIJ0123456789") << 258 << QByteArray();
    QTest::newRow("cloud-id-19-reg-id") << QStringLiteral("ABCDEFGHIJ012345678") << 258
                                        << QByteArray::fromHex("0102FEFD");
    QTest::newRow("cloud-id-21-reg-id") << QStringLiteral("ABCDEFGHIJ01234567890") << 1
                                        << QByteArray::fromHex("0001FFFE");
    QTest::newRow("nothing") << QString() << 0 << QByteArray("none");
}

void tst_BridgeNet::clientConnectionPacket()
{
    QFETCH(QString, cloudId);
    QFETCH(int, regId);
    QFETCH(QByteArray, expected);
    QTcpServer peer;
    QVERIFY(peer.listen(QHostAddress::LocalHost, 0));
    TVSCOM2NetUnit *b = makeBridge(cloudId, QStringLiteral("123"));
    b->StartTCPClient(QStringLiteral("127.0.0.1"), peer.serverPort(), regId);
    QTRY_VERIFY(peer.hasPendingConnections());
    std::unique_ptr<QTcpSocket> conn(peer.nextPendingConnection());
    QTRY_VERIFY(b->ClientConnected());
    // A marker after the connection packet shows where it ends.
    b->SendPacket("|");
    QTRY_VERIFY(conn->peek(conn->bytesAvailable()).endsWith('|'));
    QByteArray got = conn->readAll();
    got.chop(1);
    if (expected.isEmpty()) {
        QCOMPARE(got.size(), 50);
        TPC1State st;
        PC1SetKey(st, QByteArray("bavo jqebavo jqe"));
        PC1DecryptBuf(st, got.data(), int(got.size()));
        QVERIFY(got.left(2).toInt() >= 10);
        QCOMPARE(got.mid(2), QByteArray("ABCDEFGHIJ0123456789" "00000123" "00000000000000000000"));
    } else if (expected == "none") {
        QVERIFY(got.isEmpty());
    } else {
        QCOMPARE(got.toHex(), expected.toHex());
    }
}

void tst_BridgeNet::clientFailureReportsOneDisconnect_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::newRow("refused") << QStringLiteral("127.0.0.1") << int(freePort());
    QTest::newRow("host-does-not-resolve") << QStringLiteral("no-such-host.invalid") << 4000;
}

void tst_BridgeNet::clientFailureReportsOneDisconnect()
{
    QFETCH(QString, host);
    QFETCH(int, port);
    if (!QHostAddress(host).isNull()) {
        // an address: nothing to look up
    } else if (!qEnvironmentVariableIsSet("LUMPORT_PRIVATE_NET")) {
        // A name that does not resolve makes the resolver ask the machine's DNS server, every
        // retry: the row runs again in a network namespace of its own, which has only loopback.
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LUMPORT_PRIVATE_NET"), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QStringLiteral("unshare"),
                    {QStringLiteral("--net"), QStringLiteral("--"), QCoreApplication::applicationFilePath(),
                     QStringLiteral("clientFailureReportsOneDisconnect:") + QString::fromLatin1(QTest::currentDataTag())});
        const bool ran = child.waitForFinished(120000);
        const QByteArray out = child.readAll();
        if (!ran || !out.contains("Totals:")) {
            const QByteArray why = "no network namespace of its own could be made: " + out.trimmed();
            if (qgetenv("CI") == "true")
                QFAIL(why.constData());
            QSKIP(why.constData());
        }
        QVERIFY2(child.exitCode() == 0, out.constData());
        return;
    } else {
        // Only loopback here, so the lookup cannot leave the machine.
        for (const QNetworkInterface &i : QNetworkInterface::allInterfaces())
            QVERIFY2(i.flags().testFlag(QNetworkInterface::IsLoopBack), qPrintable(i.name()));
    }
    TVSCOM2NetUnit *b = makeBridge();
    b->StartTCPClient(host, port, 0);
    QTRY_COMPARE_WITH_TIMEOUT(m_rec->count("ClntDisconnect"), 1, 20000);
    QCOMPARE(m_rec->events.first(), QStringLiteral("ClntConnecting 7"));
    QVERIFY(!b->ClientConnected());
    QVERIFY(!b->ClientConnecting());
    QTest::qWait(50);
    QCOMPARE(m_rec->events, (QStringList{"ClntConnecting 7", "ClntDisconnect 7"}));

    // The reconnect timer's retry starts a fresh attempt that fails the same way.
    b->Reconnect();
    QTRY_COMPARE_WITH_TIMEOUT(m_rec->count("ClntDisconnect"), 2, 20000);
    QCOMPARE(m_rec->count("ClntConnecting"), 2);
}

void tst_BridgeNet::clientWithoutTargetTriesNothing()
{
    TVSCOM2NetUnit *b = makeBridge();
    QVERIFY(b->StartTCPClient(QString(), 0, 0));
    QVERIFY(b->ClientSocket);
    QTest::qWait(20);
    QVERIFY(m_rec->events.isEmpty());
    QCOMPARE(b->ClientSocket->state(), QAbstractSocket::UnconnectedState);
}

void tst_BridgeNet::clientDropsDataWhileNotConnected()
{
    TVSCOM2NetUnit *b = makeBridge();
    b->StartTCPClient(QString(), 0, 0);
    b->COMReceived = 42;
    b->SendPacket("lost");
    QCOMPARE(m_rec->events, (QStringList{"COMReceive 7 42 4"}));
    QCOMPARE(b->NetBytesToWrite(), 0);
}

void tst_BridgeNet::clientKeepAliveSwitchReopens()
{
    QTcpServer peer;
    QVERIFY(peer.listen(QHostAddress::LocalHost, 0));
    TVSCOM2NetUnit *b = makeBridge();
    b->StartTCPClient(QStringLiteral("127.0.0.1"), peer.serverPort(), 0);
    QTRY_VERIFY(b->ClientConnected());
    m_rec->events.clear();

    b->SetClntKeepAlive(false);
    QTRY_VERIFY(b->ClientConnected());
    QCOMPARE(m_rec->events, (QStringList{"ClntDisconnect 7", "ClntConnecting 7", "ClntConnect 7"}));
    int v = 1;
    socklen_t len = sizeof v;
    QCOMPARE(getsockopt(b->ClientDescriptor(), SOL_SOCKET, SO_KEEPALIVE, &v, &len), 0);
    QCOMPARE(v, 0);
    while (peer.hasPendingConnections())
        delete peer.nextPendingConnection();
}

void tst_BridgeNet::switchingClientToServerIsSilent()
{
    QTcpServer peer;
    QVERIFY(peer.listen(QHostAddress::LocalHost, 0));
    TVSCOM2NetUnit *b = makeBridge();
    b->StartTCPClient(QStringLiteral("127.0.0.1"), peer.serverPort(), 0);
    QTRY_VERIFY(peer.hasPendingConnections());
    std::unique_ptr<QTcpSocket> conn(peer.nextPendingConnection());
    QTRY_VERIFY(b->ClientConnected());
    m_rec->events.clear();

    QVERIFY(b->StartTCPServer(0));
    QCOMPARE(b->Mode, 2);
    QVERIFY(!b->ClientSocket);
    QVERIFY(b->ServerListening());
    // The old connection's state went with it.
    QVERIFY(!b->ClientConnected());
    QTRY_COMPARE(conn->state(), QAbstractSocket::UnconnectedState);
    QTest::qWait(20);
    QVERIFY(m_rec->events.isEmpty());
}

void tst_BridgeNet::serverServesEveryClient()
{
    TVSCOM2NetUnit *b = makeBridge();
    QVERIFY(b->StartTCPServer(0));
    const quint16 port = b->ServerSocket->serverPort();
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<QTcpSocket>());
        clients.back()->connectToHost(QHostAddress::LocalHost, port);
        QTRY_COMPARE(b->SvrClientCount(), i + 1);
    }
    QCOMPARE(m_rec->events, (QStringList{"SvrConnect 7 1", "SvrConnect 7 2", "SvrConnect 7 3"}));
    QCOMPARE(b->ServerConnections().size(), 3);

    b->SendPacket("to-all");
    for (auto &c : clients)
        QCOMPARE_READ(c.get(), QByteArray("to-all"));

    // Every client's data goes into the one port.
    clients[0]->write("aa");
    clients[2]->write("ccc");
    QTRY_COMPARE(b->NetReceived, 5);

    clients[1]->disconnectFromHost();
    QTRY_COMPARE(b->SvrClientCount(), 2);
    QCOMPARE(m_rec->events.last(), QStringLiteral("SvrDisconnect 7 2"));
    b->SendPacket("two");
    QCOMPARE_READ(clients[0].get(), QByteArray("two"));
    QCOMPARE_READ(clients[2].get(), QByteArray("two"));

    // The keep-alive switch drops the clients, reports 0 and listens again.
    m_rec->events.clear();
    QVERIFY(b->SetSvrKeepAlive(false));
    QCOMPARE(m_rec->events, (QStringList{"SvrDisconnect 7 0"}));
    QCOMPARE(b->SvrClientCount(), 0);
    QVERIFY(b->ServerListening());
    QTRY_COMPARE(clients[0]->state(), QAbstractSocket::UnconnectedState);
    b->SendPacket("nobody");
    QCOMPARE(m_rec->events.last(), QStringLiteral("COMReceive 7 0 6"));
}

void tst_BridgeNet::keepAliveSwitchReportsAFailedListen()
{
    TVSCOM2NetUnit *b = makeBridge();
    const quint16 port = freePort();
    QVERIFY(b->StartTCPServer(port));
    // Somebody takes the port in the moment the server is closed for the switch.
    b->ServerSocket->close();
    QTcpServer taker;
    QVERIFY(taker.listen(QHostAddress::AnyIPv4, port));
    QVERIFY(!b->SetSvrKeepAlive(true));
    QVERIFY(!b->ServerListening());
    taker.close();
    QVERIFY(b->SetSvrKeepAlive(false));
    QVERIFY(b->ServerListening());
}

void tst_BridgeNet::packetReachesKernelInTheSameTurn_data()
{
    QTest::addColumn<bool>("server");
    QTest::newRow("tcp-client") << false;
    QTest::newRow("tcp-server-two-clients") << true;
}

// A packet is in the kernel when SendPacket returns, not at the socket's next write notification,
// and every connection has Nagle off, so a request the application writes in pieces is not held
// back waiting for the peer's delayed ACK.
void tst_BridgeNet::packetReachesKernelInTheSameTurn()
{
    QFETCH(bool, server);
    TVSCOM2NetUnit *b = makeBridge();
    QTcpServer peer;
    std::vector<std::unique_ptr<QTcpSocket>> far;
    QList<int> near; // the bridge's connections
    if (server) {
        QVERIFY(b->StartTCPServer(0));
        for (int i = 0; i < 2; ++i) {
            far.push_back(std::make_unique<QTcpSocket>());
            far.back()->connectToHost(QHostAddress::LocalHost, b->ServerSocket->serverPort());
            QTRY_COMPARE(b->SvrClientCount(), i + 1);
        }
        for (const TStreamLink *conn : b->ServerConnections())
            near << conn->Descriptor();
    } else {
        QVERIFY(peer.listen(QHostAddress::LocalHost, 0));
        b->StartTCPClient(QStringLiteral("127.0.0.1"), peer.serverPort(), 0);
        QTRY_VERIFY(peer.hasPendingConnections() && b->ClientConnected());
        far.emplace_back(peer.nextPendingConnection());
        near << b->ClientDescriptor();
    }
    for (int fd : near) {
        int v = 0;
        socklen_t len = sizeof v;
        QCOMPARE(getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &v, &len), 0);
        QVERIFY(v != 0);
    }
    for (const QByteArray &piece : {QByteArray("A"), QByteArray("B")}) {
        b->SendPacket(piece);
        QCOMPARE(b->NetBytesToWrite(), 0);
    }
    for (auto &s : far)
        QCOMPARE_READ(s.get(), QByteArray("AB"));
}

void tst_BridgeNet::serverOnTakenPortFailsUntilFreed()
{
    auto blocker = std::make_unique<QTcpServer>();
    QVERIFY(blocker->listen(QHostAddress::AnyIPv4, 0));
    const quint16 port = blocker->serverPort();
    TVSCOM2NetUnit *b = makeBridge();
    QVERIFY(!b->StartTCPServer(port));
    QVERIFY(!b->ServerListening());
    QVERIFY(!b->OpenServer());
    blocker.reset();
    QVERIFY(b->OpenServer());
    QVERIFY(b->ServerListening());
    QCOMPARE(b->ServerSocket->serverPort(), port);
}

void tst_BridgeNet::serverSurvivesResetsAndManyCycles()
{
    TVSCOM2NetUnit *b = makeBridge();
    QVERIFY(b->StartTCPServer(0));
    const quint16 port = b->ServerSocket->serverPort();

    // Warm up once, so lazily opened descriptors (resolver, event notifiers) are counted alike.
    {
        QTcpSocket c;
        c.connectToHost(QHostAddress::LocalHost, port);
        QTRY_COMPARE(b->SvrClientCount(), 1);
        c.abort();
        QTRY_COMPARE(b->SvrClientCount(), 0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    const int fdsBefore = openFds();

    // A peer that resets the connection in the middle of a stream.
    {
        QTcpSocket c;
        c.connectToHost(QHostAddress::LocalHost, port);
        QTRY_COMPARE(b->SvrClientCount(), 1);
        c.write(QByteArray(100000, 'r'));
        QTRY_VERIFY(b->NetReceived > 0);
        b->SendPacket(QByteArray(1 << 20, 's'));
        linger lg{1, 0};
        setsockopt(int(c.socketDescriptor()), SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
        c.abort();
        QTRY_COMPARE(b->SvrClientCount(), 0);
    }

    // 1000 connect/close cycles, fifty at a time.
    for (int round = 0; round < 20; ++round) {
        std::vector<std::unique_ptr<QTcpSocket>> batch;
        for (int i = 0; i < 50; ++i) {
            batch.push_back(std::make_unique<QTcpSocket>());
            batch.back()->connectToHost(QHostAddress::LocalHost, port);
        }
        for (auto &c : batch)
            QTRY_COMPARE(c->state(), QAbstractSocket::ConnectedState);
        QTRY_COMPARE(b->SvrClientCount(), 50);
        for (auto &c : batch)
            c->disconnectFromHost();
        QTRY_COMPARE(b->SvrClientCount(), 0);
    }
    QTRY_VERIFY(b->ServerConnections().isEmpty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTRY_COMPARE(openFds(), fdsBefore);

    // Still serving.
    QTcpSocket last;
    last.connectToHost(QHostAddress::LocalHost, port);
    QTRY_COMPARE(b->SvrClientCount(), 1);
    b->SendPacket("alive");
    QCOMPARE_READ(&last, QByteArray("alive"));
    QCOMPARE(m_rec->count("SvrConnect"), 1 + 1 + 1000 + 1);
    QCOMPARE(m_rec->count("SvrDisconnect"), 1 + 1 + 1000);
}

void tst_BridgeNet::udpOnTakenPortBindsOnceFreed()
{
    QUdpSocket peer;
    QVERIFY(peer.bind(QHostAddress::LocalHost, 0));
    auto blocker = std::make_unique<QUdpSocket>();
    QVERIFY(blocker->bind(QHostAddress::AnyIPv4, 0, QAbstractSocket::DontShareAddress));
    const quint16 local = blocker->localPort();

    TVSCOM2NetUnit *b = makeBridge();
    QVERIFY(!b->StartUDP(QStringLiteral("127.0.0.1"), peer.localPort(), local));
    QCOMPARE(b->Mode, 3);
    b->SendPacket("lost");
    QCOMPARE(m_rec->events, (QStringList{"UDPNoTarget 7", "COMReceive 7 0 4"}));

    blocker.reset();
    b->SendPacket("sent");
    QCOMPARE(m_rec->events.mid(2), (QStringList{"UDPSend 7", "COMReceive 7 0 4"}));
    QTRY_VERIFY(peer.hasPendingDatagrams());
    const QNetworkDatagram d = peer.receiveDatagram();
    QCOMPARE(d.data(), QByteArray("sent"));
    QCOMPARE(d.senderPort(), int(local));
    QVERIFY(!peer.hasPendingDatagrams());

    peer.writeDatagram("back", QHostAddress::LocalHost, local);
    QTRY_COMPARE(b->NetReceived, 4);
    QCOMPARE(m_rec->netData, QByteArray("back"));
}

void tst_BridgeNet::udpTakesDatagramsOnlyFromItsPeer()
{
    QUdpSocket peer;
    QVERIFY(peer.bind(QHostAddress::LocalHost, 0));
    TVSCOM2NetUnit *b = makeBridge();
    QVERIFY(b->StartUDP(QStringLiteral("127.0.0.1"), peer.localPort(), 0));
    const quint16 local = quint16(b->UDPBoundPort());

    QUdpSocket stranger;
    QVERIFY(stranger.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0));
    stranger.writeDatagram("stranger", QHostAddress::LocalHost, local);
    // Another port of the peer's address is still the peer.
    QUdpSocket samePeerOtherPort;
    QVERIFY(samePeerOtherPort.bind(QHostAddress::LocalHost, 0));
    samePeerOtherPort.writeDatagram("friend", QHostAddress::LocalHost, local);
    QTRY_COMPARE(b->NetReceived, 6);
    QTest::qWait(20);
    QCOMPARE(b->NetReceived, 6);
    QCOMPARE(m_rec->netData, QByteArray("friend"));
    // The stranger's datagram is not invisible: it is counted, and an event without bytes tells
    // the row to show the count.
    QCOMPARE(b->UDPRefused, 1);
    const QStringList received = m_rec->matching(QStringLiteral("NetReceive"));
    QCOMPARE(received.filter(QRegularExpression(QStringLiteral(" [1-9][0-9]*$"))).size(), 1);
    QCOMPARE(received.filter(QRegularExpression(QStringLiteral(" 0$"))).size(), 1);
}

// Datagrams from the smallest to the largest IPv4 carries, text and binary, each one whole and
// in order on the way in; the largest goes out whole too.
void tst_BridgeNet::udpDatagramsArriveWholeBothWays()
{
    QUdpSocket peer;
    QVERIFY(peer.bind(QHostAddress::LocalHost, 0));
    TVSCOM2NetUnit *b = makeBridge();
    QVERIFY(b->StartUDP(QStringLiteral("127.0.0.1"), peer.localPort(), 0));
    const quint16 local = quint16(b->UDPBoundPort());
    QVERIFY(local != 0);

    QList<QByteArray> sent;
    sent << QByteArray("\x00", 1) << QStringLiteral("设备A1 — Ω").toUtf8();
    for (const int size : {1472, 9000, 65507}) {
        QByteArray d(size, Qt::Uninitialized);
        for (int i = 0; i < size; ++i)
            d[i] = char((i * 7 + size) & 0xff);
        sent << d;
    }
    QByteArray all;
    for (const QByteArray &d : std::as_const(sent)) {
        QCOMPARE(peer.writeDatagram(d, QHostAddress::LocalHost, local), qint64(d.size()));
        all += d;
    }
    QTRY_COMPARE(b->NetReceived, int(all.size()));
    QCOMPARE(m_rec->netData, all);
    QCOMPARE(m_rec->matching(QStringLiteral("NetReceive")).size(), sent.size());

    b->SendPacket(sent.last());
    QTRY_VERIFY(peer.hasPendingDatagrams());
    QCOMPARE(peer.pendingDatagramSize(), qint64(65507));
    QByteArray back(65507, Qt::Uninitialized);
    QCOMPARE(peer.readDatagram(back.data(), back.size()), qint64(65507));
    QCOMPARE(back, sent.last());
}

// The UDP socket is IPv4. An IPv6 target is reported as not reached, and nothing leaves for an
// address of the wrong family (0.0.0.0 would be this machine).
void tst_BridgeNet::udpIPv6TargetIsNotReached()
{
    QUdpSocket here;
    QVERIFY(here.bind(QHostAddress::AnyIPv4, 0));
    TVSCOM2NetUnit *b = makeBridge();
    QVERIFY(b->StartUDP(QStringLiteral("::1"), here.localPort(), 0));
    b->SendPacket("v6");
    QCOMPARE(m_rec->events, (QStringList{"UDPNoTarget 7", "COMReceive 7 0 2"}));
    QTest::qWait(50);
    QVERIFY(!here.hasPendingDatagrams());
}

void tst_BridgeNet::udpFloodLeavesTheThreadBetweenTurns()
{
    QUdpSocket peer;
    QVERIFY(peer.bind(QHostAddress::LocalHost, 0));
    TVSCOM2NetUnit *b = makeBridge();
    QVERIFY(b->StartUDP(QStringLiteral("127.0.0.1"), peer.localPort(), 0));
    const quint16 local = quint16(b->UDPBoundPort());
    // A backlog of several read turns waits in the kernel before this thread looks.
    constexpr int Count = 150;
    QByteArray sent;
    for (int i = 0; i < Count; ++i) {
        const QByteArray d = QByteArray::number(i).rightJustified(4, '0');
        QCOMPARE(peer.writeDatagram(d, QHostAddress::LocalHost, local), qint64(d.size()));
        sent += d;
    }
    // A call queued when the first datagram is read runs after that turn, not after the flood.
    int seenWhenQueuedCallRan = -1;
    int seen = 0;
    connect(b, &TVSCOM2NetUnit::OnNetReceive, this, [&](int, int, const QByteArray &d) {
        if (!d.isEmpty() && seen++ == 0)
            QMetaObject::invokeMethod(this, [&] { seenWhenQueuedCallRan = seen; }, Qt::QueuedConnection);
    });
    QTRY_COMPARE(b->NetReceived, Count * 4);
    QTRY_VERIFY(seenWhenQueuedCallRan > 0);
    QVERIFY2(seenWhenQueuedCallRan < Count, qPrintable(QString::number(seenWhenQueuedCallRan)));
    // Stopping a turn early loses nothing and keeps the order.
    QCOMPARE(m_rec->netData, sent);
}

namespace {
// This thread in a network of its own whose loopback sends slowly (a token bucket on lo), so
// that a socket's small send buffer fills up as on a slow interface. Back in the machine's
// network at the end; the own one goes with its last socket.
class SlowLoopback
{
public:
    SlowLoopback()
    {
        m_home = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        if (m_home < 0 || ::unshare(CLONE_NEWNET) != 0) {
            m_reason = QStringLiteral("cannot make a network namespace: %1").arg(QString::fromLocal8Bit(strerror(errno)));
            return;
        }
        m_inside = true;
        for (const QStringList &cmd : {QStringList{"link", "set", "lo", "up"}}) {
            if (QProcess::execute(QStringLiteral("ip"), cmd) != 0)
                m_reason = QStringLiteral("ip ") + cmd.join(' ') + QStringLiteral(" failed");
        }
        const QStringList tbf{"qdisc", "add", "dev", "lo", "root", "tbf", "rate", "200mbit", "burst", "64k", "limit", "4m"};
        if (m_reason.isEmpty() && QProcess::execute(QStringLiteral("tc"), tbf) != 0)
            m_reason = QStringLiteral("tc qdisc add failed");
    }
    ~SlowLoopback()
    {
        if (m_inside)
            ::setns(m_home, CLONE_NEWNET);
        if (m_home >= 0)
            ::close(m_home);
    }
    bool ready() const { return m_inside && m_reason.isEmpty(); }
    QString reason() const { return m_reason; }

private:
    int m_home = -1;
    bool m_inside = false;
    QString m_reason;
};
} // namespace

// A datagram that finds the socket's send buffer full waits for room instead of being reported
// as unreachable; one that finds the queue full is dropped and counted as dropped.
void tst_BridgeNet::udpWaitsForAFullSocket()
{
    SlowLoopback net;
    if (!net.ready()) {
        if (qEnvironmentVariable("CI") == QLatin1String("true") && ::geteuid() == 0)
            QFAIL(qPrintable(net.reason()));
        QSKIP(qPrintable(net.reason()));
    }
    QUdpSocket peer;
    QVERIFY(peer.bind(QHostAddress::LocalHost, 0));
    const int big = 64 * 1024 * 1024;
    setsockopt(int(peer.socketDescriptor()), SOL_SOCKET, SO_RCVBUFFORCE, &big, sizeof big);
    TVSCOM2NetUnit *b = makeBridge();
    QVERIFY(b->StartUDP(QStringLiteral("127.0.0.1"), peer.localPort(), 0));
    const int tiny = 1;
    QVERIFY(setsockopt(b->UDPDescriptor(), SOL_SOCKET, SO_SNDBUF, &tiny, sizeof tiny) == 0);

    QList<QByteArray> got;
    auto receive = [&] {
        while (peer.hasPendingDatagrams())
            got << peer.receiveDatagram().data();
    };
    auto numbered = [](int i, int size) { return QByteArray::number(i).rightJustified(8, '0').leftJustified(size, 'x'); };

    // A burst the socket cannot take at once: all of it arrives, in order, and the row says sent.
    // Each datagram takes the bucket over 2 ms to pass, however slowly this thread runs.
    constexpr int Burst = 50;
    const int size = 60000;
    for (int i = 0; i < Burst; ++i)
        b->SendPacket(numbered(i, size));
    // Waiting, not unreachable.
    QCOMPARE(m_rec->count("UDPNoTarget"), 0);
    QVERIFY(b->NetBytesToWrite() > 0);
    QVERIFY(QTest::qWaitFor([&] { receive(); return got.size() >= Burst; }, 20000));
    for (int i = 0; i < Burst; ++i)
        QCOMPARE(got[i], numbered(i, size));
    QCOMPARE(b->NetBytesToWrite(), 0);
    QCOMPARE(m_rec->count("UDPNoTarget"), 0);
    QCOMPARE(m_rec->matching(QStringLiteral("UDP")).last(), QStringLiteral("UDPSend 7"));
    QCOMPARE(b->UDPDropped, 0);

    // More than may wait: the newest are dropped and counted, the others still arrive in order.
    got.clear();
    m_rec->events.clear();
    const int many = int(TUDPEndpoint::MaxQueuedBytes / size) + 20;
    for (int i = 0; i < many; ++i)
        b->SendPacket(numbered(i, size));
    const int dropped = b->UDPDropped;
    QVERIFY2(dropped > 0 && dropped < many, qPrintable(QString::number(dropped)));
    QVERIFY(QTest::qWaitFor([&] { receive(); return got.size() >= many - dropped; }, 30000));
    for (int i = 0; i < got.size(); ++i)
        QCOMPARE(got[i], numbered(i, size));
    QCOMPARE(m_rec->count("UDPNoTarget"), 0);
}

void tst_BridgeNet::udpBroadcastTargetTakesAnySender()
{
    // Nothing is sent here: the target only decides which senders are taken.
    TVSCOM2NetUnit *b = makeBridge();
    QVERIFY(b->StartUDP(QStringLiteral("255.255.255.255"), 9, 0));
    const quint16 local = quint16(b->UDPBoundPort());
    QUdpSocket a, c;
    QVERIFY(a.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0));
    QVERIFY(c.bind(QHostAddress(QStringLiteral("127.0.0.3")), 0));
    a.writeDatagram("one", QHostAddress::LocalHost, local);
    c.writeDatagram("two", QHostAddress::LocalHost, local);
    QTRY_COMPARE(b->NetReceived, 6);
}

void tst_BridgeNet::udpHostNameFiltersByItsAddress()
{
    QUdpSocket peer;
    QVERIFY(peer.bind(QHostAddress::LocalHost, 0));
    TVSCOM2NetUnit *b = makeBridge();
    QVERIFY(b->StartUDP(QStringLiteral("localhost"), peer.localPort(), 0));
    const quint16 local = quint16(b->UDPBoundPort());
    // Once the name has resolved, packets go to it.
    QTRY_VERIFY_WITH_TIMEOUT([&] {
        b->SendPacket("p");
        return peer.hasPendingDatagrams();
    }(), 10000);
    QCOMPARE(peer.receiveDatagram().data(), QByteArray("p"));
    QUdpSocket stranger;
    QVERIFY(stranger.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0));
    stranger.writeDatagram("no", QHostAddress::LocalHost, local);
    peer.writeDatagram("yes", QHostAddress::LocalHost, local);
    QTRY_COMPARE(b->NetReceived, 3);
    QTest::qWait(20);
    QCOMPARE(m_rec->netData, QByteArray("yes"));
}

void tst_BridgeNet::controlMissingRefusesPort()
{
    TVSCOM2NetUnit *b = makeBridge();
    QVERIFY(!b->CreatePort(QStringLiteral("COM5")));
    QVERIFY(b->DeletePort());
    QVERIFY(!b->RefreshOpened());
}

void tst_BridgeNet::portZeroShowsTheBoundPort()
{
    TVSCOM2NetUnit *b = makeBridge();
    QVERIFY(b->StartTCPServer(0));
    QVERIFY(b->LocalPort != 0);
    QCOMPARE(b->LocalPort, int(b->ServerSocket->serverPort()));
    QVERIFY(b->StartUDP(QStringLiteral("127.0.0.1"), 9, 0));
    QVERIFY(b->LocalPort != 0);
    QCOMPARE(b->LocalPort, b->UDPBoundPort());
}

namespace {

// A non-blocking connect to 127.0.0.1:port; the descriptor, or -1.
int startConnect(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    return fd;
}

struct Fds
{
    std::vector<int> fds;
    ~Fds() { closeAll(); }
    void closeAll()
    {
        for (int fd : fds)
            ::close(fd);
        fds.clear();
    }
};

} // namespace

void tst_BridgeNet::serverBacklogTakesABurst()
{
    TVSCOM2NetUnit *b = makeBridge();
    QVERIFY(b->StartTCPServer(0));
    // The event loop does not turn, so nothing is accepted: every connection must fit the backlog.
    constexpr int Burst = 300;
    Fds clients;
    for (int i = 0; i < Burst; ++i) {
        const int fd = startConnect(quint16(b->LocalPort));
        QVERIFY(fd >= 0);
        clients.fds.push_back(fd);
    }
    std::vector<pollfd> polls;
    for (int fd : clients.fds)
        polls.push_back({fd, POLLOUT, 0});
    int connected = 0;
    QElapsedTimer t;
    t.start();
    // A connection that did not fit waits a second for its SYN to be sent again.
    while (connected < Burst && t.elapsed() < 500) {
        ::poll(polls.data(), polls.size(), 50);
        connected = 0;
        for (const pollfd &p : polls)
            connected += (p.revents & POLLOUT) ? 1 : 0;
    }
    QCOMPARE(connected, Burst);
    QTRY_COMPARE(b->SvrClientCount(), Burst);
}

void tst_BridgeNet::acceptBacksOffWhenOutOfDescriptors()
{
    TVSCOM2NetUnit *b = makeBridge();
    QVERIFY(b->StartTCPServer(0));
    struct rlimit saved {};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct RestoreLimit {
        rlimit lim;
        ~RestoreLimit() { ::setrlimit(RLIMIT_NOFILE, &lim); }
    } restore{saved};
    struct rlimit low = saved;
    low.rlim_cur = rlim_t(openFds() + 60);
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &low), 0);

    // Clients until no descriptor is left, so that every accept fails.
    Fds clients;
    for (;;) {
        const int fd = startConnect(quint16(b->LocalPort));
        if (fd < 0)
            break;
        clients.fds.push_back(fd);
    }
    QVERIFY(clients.fds.size() > 20);
    QTest::qWait(100);
    struct rusage before {}, after {};
    ::getrusage(RUSAGE_SELF, &before);
    QTest::qWait(1000);
    ::getrusage(RUSAGE_SELF, &after);
    auto ms = [](const rusage &r) {
        return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000.0 + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1000.0;
    };
    // Failed accepts must not spin.
    QVERIFY2(ms(after) - ms(before) < 300, qPrintable(QString::number(ms(after) - ms(before))));

    // Descriptors free again: the waiting connections are taken.
    const int accepted = b->SvrClientCount();
    for (int i = 0; i < 30; ++i) {
        ::close(clients.fds.back());
        clients.fds.pop_back();
    }
    QTRY_VERIFY_WITH_TIMEOUT(b->SvrClientCount() > accepted, 5000);
}

QTEST_GUILESS_MAIN(tst_BridgeNet)
#include "tst_bridge_net.moc"
