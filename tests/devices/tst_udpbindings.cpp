// The device tools' UDP component and broadcast helper on the harness network: one socket per
// port on the wildcard address, the binding of each datagram, and sends through one binding.

#include "DeviceSim.h"
#include "NetHarness.h"

#include "untPublic.h"
#include "untUDPServer.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>

#include <sys/ioctl.h>
#include <sys/socket.h>

#include <linux/sockios.h>

namespace {

const QByteArray kProbe = "0123456789012345678901234567890123456789";

// Bytes of a socket's datagrams the kernel still holds (those waiting for an address
// resolution among them).
int unsentBytes(int fd)
{
    int n = -1;
    return ::ioctl(fd, SIOCOUTQ, &n) == 0 ? n : -1;
}

struct Received
{
    QByteArray data;
    int binding;
    QString peer;
};

} // namespace

class tst_UdpBindings : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { NETHARNESS_REQUIRE(); }

    void localAddressesInInterfaceOrder()
    {
        QStringList list{QStringLiteral("stale")};
        QCOMPARE(GetLocalIPList(list), 2);
        QCOMPARE(list, QStringList({NetHarness::pcAddress(0), NetHarness::pcAddress(1)}));
    }

    // The probe leaves once from each local address; each network hears only its own one, and
    // every answer (a unicast one and a foreign device's broadcast) comes back with the binding
    // of the network it came from. The PC's own broadcasts come back to it too.
    void broadcastOnEveryBindingAndAnswersByBinding()
    {
        NetHarness &net = NetHarness::shared();
        DeviceSim near0, near1, foreign;
        QVERIFY(near0.start(net.addDevice(0, 20), QStringLiteral("m17"), {QStringLiteral("--ip"), NetHarness::address(0, 20)}));
        QVERIFY(near1.start(net.addDevice(1, 21), QStringLiteral("m17"), {QStringLiteral("--ip"), NetHarness::address(1, 21)}));
        const NetHarness::Device far = net.addForeignDevice();
        QVERIFY(foreign.start(far, QStringLiteral("m17"), {QStringLiteral("--ip"), far.ip}));

        TUDPServer server;
        QStringList ips;
        GetLocalIPList(ips);
        server.DefaultPort = 1500;
        for (const QString &ip : ips)
            server.AddBinding(ip);
        QVERIFY2(server.Open(), qPrintable(server.ErrorString()));
        QList<Received> got;
        connect(&server, &TUDPServer::UDPRead, this, [&](const QByteArray &d, int b, const QHostAddress &peer, quint16) {
            got.append({d, b, peer.toString()});
        });
        BroadcastOnBindings(server, int(ips.size()), QStringLiteral("255.255.255.255"), 1500, kProbe);

        QCOMPARE(near0.waitLine(QStringLiteral("probe")), QStringLiteral("probe %1:1500").arg(NetHarness::pcAddress(0)));
        QCOMPARE(near1.waitLine(QStringLiteral("probe")), QStringLiteral("probe %1:1500").arg(NetHarness::pcAddress(1)));
        QCOMPARE(foreign.waitLine(QStringLiteral("reply")), QStringLiteral("reply 255.255.255.255"));
        auto answersFrom = [&](const QString &peer) {
            QList<int> b;
            for (const Received &r : std::as_const(got))
                if (r.data.size() == 35 && r.peer == peer)
                    b << r.binding;
            return b;
        };
        QTRY_COMPARE(answersFrom(NetHarness::address(0, 20)), QList<int>{0});
        QTRY_COMPARE(answersFrom(NetHarness::address(1, 21)), QList<int>{1});
        QTRY_COMPARE(answersFrom(far.ip), QList<int>{0});
        // Our own probes, one per network, each on its own binding.
        QList<int> own;
        for (const Received &r : std::as_const(got))
            if (r.data == kProbe)
                own << r.binding;
        std::sort(own.begin(), own.end());
        QCOMPARE(own, QList<int>({0, 1}));
        QTest::qWait(200);
        QCOMPARE(near0.count(QStringLiteral("probe")), 1);
        QCOMPARE(near1.count(QStringLiteral("probe")), 1);
        QCOMPARE(foreign.count(QStringLiteral("probe")), 1);
    }

    // A port that another program holds makes the opening fail and leaves nothing open.
    void takenPortFailsTheOpening()
    {
        QUdpSocket other;
        QVERIFY(other.bind(QHostAddress(NetHarness::pcAddress(1)), 0));
        TUDPServer server;
        server.AddBinding(NetHarness::pcAddress(0), other.localPort());
        server.AddBinding(NetHarness::pcAddress(1), other.localPort());
        QVERIFY(!server.Open());
        QVERIFY(!server.Active());
        QVERIFY(!server.ErrorString().isEmpty());
        QCOMPARE(server.CurrentHandle(), qintptr(-1));
        QVERIFY(!server.SendThrough(0, NetHarness::pcAddress(0), other.localPort(), "x"));
    }

    // Two ports on the same addresses make two sockets; each datagram keeps its port's binding.
    void bindingsOfTwoPorts()
    {
        TUDPServer server;
        const int a = server.AddBinding(NetHarness::pcAddress(0), 0);
        QVERIFY(server.Open());
        const quint16 portA = server.BoundPort(a);
        server.Close();
        server.ClearBindings();
        server.AddBinding(NetHarness::pcAddress(0), portA);
        server.AddBinding(NetHarness::pcAddress(1), portA);
        server.AddBinding(NetHarness::pcAddress(0), quint16(portA + 1));
        server.AddBinding(NetHarness::pcAddress(1), quint16(portA + 1));
        QVERIFY2(server.Open(), qPrintable(server.ErrorString()));
        QSignalSpy spy(&server, &TUDPServer::UDPRead);
        QUdpSocket peer;
        QVERIFY(peer.bind(QHostAddress(NetHarness::pcAddress(1)), 0));
        peer.writeDatagram("to-b", QHostAddress(NetHarness::pcAddress(1)), quint16(portA + 1));
        QVERIFY(spy.wait(3000));
        QCOMPARE(spy.at(0).at(1).toInt(), 3);
        peer.writeDatagram("to-a", QHostAddress(NetHarness::pcAddress(0)), portA);
        QVERIFY(spy.wait(3000));
        QCOMPARE(spy.at(1).at(1).toInt(), 0);
    }

    // Datagrams to hosts that never answer their address resolution hold the send queue for
    // seconds. A datagram that finds it full is kept and sent once there is room, or, when its
    // time runs out first, reported.
    void fullSendQueueIsWaitedForOrReported()
    {
        NetHarness &net = NetHarness::shared();
        DeviceSim peer;
        QVERIFY(peer.start(net.addDevice(0, 26), QStringLiteral("udp"), {"--port", "48899"}));
        TUDPServer server;
        server.AddBinding(NetHarness::pcAddress(0), 0);
        QVERIFY(server.Open());
        const int small = 4096;
        QVERIFY(::setsockopt(int(server.CurrentHandle()), SOL_SOCKET, SO_SNDBUF, &small, sizeof small) == 0);
        const QByteArray bulk(1400, 'x');
        // Fills the queue towards hosts nobody has; true until then, as each one is sent.
        auto fill = [&](int firstHost) {
            for (int h = firstHost; h < firstHost + 40 && server.PendingSends() == 0; ++h)
                if (!server.SendThrough(0, NetHarness::address(0, h), 9, bulk))
                    return false;
            return server.PendingSends() > 0;
        };
        server.RetryMs = 8000;
        QVERIFY(fill(160));
        QVERIFY(server.SendThrough(0, NetHarness::address(0, 26), 48899, "AT+NETP\r\n"));
        QCOMPARE(server.PendingSends(), 2);
        QVERIFY(!peer.waitLine(QStringLiteral("recv ") + NetHarness::pcAddress(0), 8000).isNull());
        QTRY_COMPARE(server.PendingSends(), 0);

        // The unresolved hosts are given up (after the kernel's three tries) and the socket's
        // queue drains.
        QTRY_COMPARE_WITH_TIMEOUT(unsentBytes(int(server.CurrentHandle())), 0, 10000);
        server.RetryMs = 200;
        QSignalSpy lost(&server, &TUDPServer::SendLost);
        QVERIFY(fill(120));
        QVERIFY(server.SendThrough(0, NetHarness::address(0, 26), 48899, "AT+Q\r\n"));
        QTRY_COMPARE(lost.size(), 2);
        QCOMPARE(lost.at(1).at(1).toString(), NetHarness::address(0, 26));
        QCOMPARE(lost.at(1).at(3).toByteArray(), QByteArray("AT+Q\r\n"));
        QCOMPARE(server.PendingSends(), 0);
    }
};

LUMPORT_NETNS_TEST_MAIN(tst_UdpBindings)
#include "tst_udpbindings.moc"
