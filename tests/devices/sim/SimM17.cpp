// The single-port device: answers the 40-byte search probe with its 35-byte reply, applies a
// 40-byte settings packet whose MAC and access code are its own, and acts on its settings as a
// TCP server, TCP client or UDP endpoint whose serial side echoes (or only records) what arrives.
//
// Its packet code is written here from the formats, apart from the program's, so that a fault of
// either shows as a difference.
//
//   lumport_devsim m17 --ip A [--mask M] [--gw G] [--mac "00 11 22 33 44 55"] [--code 527306]
//       [--mode 0..3] [--port P] [--dest-ip D] [--dest-port Q] [--baud B] [--line HH]
//       [--id HHHH] [--flags HH] [--version HH] [--if eth0] [--reply auto|unicast|broadcast]
//       [--serial echo|record]
//
// Output lines: "ready", "probe <ip>:<port>", "reply <ip>", "rx <length> <ip>",
// "set applied", "set refused mac", "set refused code", "tcp listening <port>",
// "tcp connected <ip>:<port>", "tcp closed", "udp listening <port>", "serial <hex>".
// Input line "quit" ends it.

#include "SimRegistry.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QProcess>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>

#include <cstdio>
#include <functional>
#include <memory>
#include <unistd.h>

namespace {

// The same port carries search probes, replies and settings packets. Both rx and tx bind it.
constexpr quint16 kPort = 1500;
// Only these exact 40 bytes count as a probe. Any other 40-byte datagram is treated as a settings
// packet.
const QByteArray kProbe = "0123456789012345678901234567890123456789";

// Each event line is flushed at once, so a test reading the pipe sees it without delay.
void say(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

// The device's settings, in its own terms.
struct Settings
{
    quint8 mac[6] = {0x00, 0x0E, 0xC6, 0x01, 0x02, 0x03};
    quint8 version = 0x4D;
    quint32 destIp = 0;
    quint16 destPort = 8233;
    quint32 ip = 0;
    quint16 port = 8234;
    quint32 gateway = 0;
    quint8 mode = 3;
    // Sent in 3 bytes, so any value above 0xFFFFFF loses its top byte.
    quint32 baud = 115200;
    quint8 line = 0x03;
    quint16 id = 0;
    quint8 flags = 0;
    // With this default, prefixOf gives 24.
    quint32 mask = 0xFFFFFF00;
};

// Addresses travel least significant byte first: a.b.c.d as d, c, b, a.
void putAddr(QByteArray &b, int at, quint32 v)
{
    for (int k = 0; k < 4; ++k)
        b[at + k] = char((v >> (8 * k)) & 0xFF);
}
quint32 getAddr(const QByteArray &b, int at)
{
    // Reads the bytes from the highest back to the lowest, so getAddr returns exactly what putAddr
    // wrote.
    quint32 v = 0;
    for (int k = 3; k >= 0; --k)
        v = (v << 8) | quint8(b[at + k]);
    return v;
}
void putLE(QByteArray &b, int at, quint32 v, int width)
{
    // With width 3 the default baud 115200 (0x01C200) goes out as 00 C2 01.
    for (int k = 0; k < width; ++k)
        b[at + k] = char((v >> (8 * k)) & 0xFF);
}
quint32 getLE(const QByteArray &b, int at, int width)
{
    quint32 v = 0;
    for (int k = width - 1; k >= 0; --k)
        v = (v << 8) | quint8(b[at + k]);
    return v;
}

// The 28 bytes both the reply (from 7) and the settings packet (from 12) carry.
void putConfig(QByteArray &b, int at, const Settings &s)
{
    putAddr(b, at + 0, s.destIp);
    putLE(b, at + 4, s.destPort, 2);
    putAddr(b, at + 6, s.ip);
    putLE(b, at + 10, s.port, 2);
    putAddr(b, at + 12, s.gateway);
    b[at + 16] = char(s.mode);
    putLE(b, at + 17, s.baud, 3);
    b[at + 20] = char(s.line);
    b[at + 21] = char(s.id >> 8); // the ID alone is in display order
    b[at + 22] = char(s.id & 0xFF);
    b[at + 23] = char(s.flags);
    putAddr(b, at + 24, s.mask);
}
void getConfig(const QByteArray &b, int at, Settings &s)
{
    // This mirrors putConfig. MAC, version and code lie outside these 28 bytes, so a settings
    // packet cannot change them.
    s.destIp = getAddr(b, at + 0);
    s.destPort = quint16(getLE(b, at + 4, 2));
    s.ip = getAddr(b, at + 6);
    s.port = quint16(getLE(b, at + 10, 2));
    s.gateway = getAddr(b, at + 12);
    s.mode = quint8(b[at + 16]);
    s.baud = getLE(b, at + 17, 3);
    s.line = quint8(b[at + 20]);
    s.id = quint16((quint8(b[at + 21]) << 8) | quint8(b[at + 22]));
    s.flags = quint8(b[at + 23]);
    s.mask = getAddr(b, at + 24);
}

QByteArray reply(const Settings &s)
{
    // Layout: MAC at 0–5, version at 6, and the 28 configuration bytes at 7–34, for 35 bytes in
    // all.
    QByteArray b(35, '\0');
    for (int k = 0; k < 6; ++k)
        b[k] = char(s.mac[k]);
    b[6] = char(s.version);
    putConfig(b, 7, s);
    return b;
}

int prefixOf(quint32 mask)
{
    int n = 0;
    while (n < 32 && (mask & (0x80000000u >> n)))
        ++n;
    return n;
}

class Device : public QObject
{
public:
    // These public fields are set from the options before begin().
    Settings s;
    QByteArray code = "527306";
    QString ifname;
    QString replyHow = QStringLiteral("auto");
    bool echo = true;

    // Binds rx on every address, then tx on the device's own address, both on kPort with
    // ShareAddress. Either failure returns false before any role starts. The role is applied only
    // after both sockets stand.
    bool begin()
    {
        rx.reset(new QUdpSocket);
        if (!rx->bind(QHostAddress::AnyIPv4, kPort, QAbstractSocket::ShareAddress))
            return false;
        connect(rx.get(), &QUdpSocket::readyRead, this, [this] { drain(rx.get()); });
        if (!bindTx())
            return false;
        applyRole();
        return true;
    }

private:
    // rx listens on every address and tx only on the device's own. data is the UDP endpoint of
    // modes 0 and 2.
    std::unique_ptr<QUdpSocket> rx, tx, data;
    std::unique_ptr<QTcpServer> server;
    std::unique_ptr<QTcpSocket> client;
    // TCP connections accepted in server mode, kept so that applyRole can delete them.
    QList<QTcpSocket *> peers;
    QTimer retry;

    // Bound to the device's own address, so that a limited broadcast leaves from it without any
    // route, as a device that is not in the PC's network has none.
    bool bindTx()
    {
        // Replacing tx deletes the old socket before the new bind. If the bind fails, tx stays
        // unbound and replies sent through it come out as "reply failed".
        tx.reset(new QUdpSocket);
        if (!tx->bind(QHostAddress(s.ip), kPort, QAbstractSocket::ShareAddress))
            return false;
        connect(tx.get(), &QUdpSocket::readyRead, this, [this] { drain(tx.get()); });
        return true;
    }

    void drain(QUdpSocket *sock)
    {
        while (sock->hasPendingDatagrams()) {
            const QNetworkDatagram dg = sock->receiveDatagram();
            const quint32 from = dg.senderAddress().toIPv4Address();
            // tx shares the port, so a broadcast the device itself sends arrives here too and is
            // dropped by this check.
            if (from == s.ip)
                continue; // our own broadcast
            say(QStringLiteral("rx %1 %2").arg(dg.data().size()).arg(dg.senderAddress().toString()));
            handle(dg);
        }
    }

    // A probe is answered whoever sent it. Any datagram that is neither a probe nor 40 bytes is
    // ignored without a word. A 40-byte packet must match the MAC first, then the code at bytes
    // 6–11, and each refusal is reported.
    void handle(const QNetworkDatagram &dg)
    {
        const QByteArray d = dg.data();
        if (d == kProbe) {
            say(QStringLiteral("probe %1:%2").arg(dg.senderAddress().toString()).arg(dg.senderPort()));
            answer(dg.senderAddress());
            return;
        }
        if (d.size() != 40)
            return;
        for (int k = 0; k < 6; ++k) {
            if (quint8(d[k]) != s.mac[k]) {
                say(QStringLiteral("set refused mac"));
                return;
            }
        }
        // d.mid(6, 6) is always 6 bytes, so a --code of any other length never matches.
        if (d.mid(6, 6) != code) {
            say(QStringLiteral("set refused code"));
            return;
        }
        // The old address and mask are kept so the interface can be moved off them. This happens
        // only with --if, and only when either of them changed.
        const quint32 oldIp = s.ip, oldMask = s.mask;
        getConfig(d, 12, s);
        if ((s.ip != oldIp || s.mask != oldMask) && !ifname.isEmpty())
            readdress(oldIp, oldMask);
        // Runs after every accepted packet, even one that changes nothing, so existing connections
        // are dropped and rebuilt.
        applyRole();
        say(QStringLiteral("set applied"));
    }

    // QProcess::execute waits for each command to finish. The old address is therefore removed
    // before the new one is added, and tx rebinds only once the new address exists; the exit codes
    // are not looked at.
    void readdress(quint32 oldIp, quint32 oldMask)
    {
        const QString ip = QStringLiteral("ip");
        QProcess::execute(ip, {QStringLiteral("addr"), QStringLiteral("del"),
                               QStringLiteral("%1/%2").arg(QHostAddress(oldIp).toString()).arg(prefixOf(oldMask)),
                               QStringLiteral("dev"), ifname});
        QProcess::execute(ip, {QStringLiteral("addr"), QStringLiteral("add"),
                               QStringLiteral("%1/%2").arg(QHostAddress(s.ip).toString()).arg(prefixOf(s.mask)),
                               QStringLiteral("dev"), ifname});
        bindTx();
    }

    void answer(const QHostAddress &to)
    {
        const bool onLink = (to.toIPv4Address() & s.mask) == (s.ip & s.mask);
        const bool broadcast = replyHow == QLatin1String("broadcast") || (replyHow == QLatin1String("auto") && !onLink);
        const QHostAddress dest = broadcast ? QHostAddress::Broadcast : to;
        // The reply leaves from tx, so its source is the device's own address. It always goes to
        // kPort, not to the sender's port.
        if (tx->writeDatagram(reply(s), dest, kPort) == 35)
            say(QStringLiteral("reply %1").arg(dest.toString()));
        else
            say(QStringLiteral("reply failed %1").arg(tx->errorString()));
    }

    // back is the reply path of the connection or socket the bytes arrived on. With --serial
    // record the bytes are only reported.
    void serial(const QByteArray &bytes, const std::function<void(const QByteArray &)> &back)
    {
        say(QStringLiteral("serial %1").arg(QString::fromLatin1(bytes.toHex())));
        if (echo)
            back(bytes);
    }

    void applyRole()
    {
        // The timer's connections are cut so that an earlier client role's dial can no longer
        // fire. Mode 3 is a TCP server, 1 a TCP client, 0 and 2 UDP, and any other mode builds no
        // data endpoint.
        retry.stop();
        retry.disconnect();
        for (QTcpSocket *p : std::as_const(peers))
            p->deleteLater();
        peers.clear();
        server.reset();
        client.reset();
        data.reset();
        switch (s.mode) {
        case 3: { // TCP server on the device port
            server.reset(new QTcpServer);
            if (!server->listen(QHostAddress::AnyIPv4, s.port)) {
                say(QStringLiteral("tcp listen failed %1").arg(server->errorString()));
                return;
            }
            connect(server.get(), &QTcpServer::newConnection, this, [this] {
                while (QTcpSocket *c = server->nextPendingConnection()) {
                    peers << c;
                    say(QStringLiteral("tcp connected %1:%2").arg(c->peerAddress().toString()).arg(c->peerPort()));
                    connect(c, &QTcpSocket::readyRead, this, [this, c] {
                        serial(c->readAll(), [c](const QByteArray &b) { c->write(b); });
                    });
                    connect(c, &QTcpSocket::disconnected, this, [this, c] {
                        peers.removeOne(c);
                        c->deleteLater();
                        say(QStringLiteral("tcp closed"));
                    });
                }
            });
            say(QStringLiteral("tcp listening %1").arg(s.port));
            break;
        }
        case 1: { // TCP client towards the destination, again every second until it stands
            connect(&retry, &QTimer::timeout, this, [this] { dial(); });
            retry.start(1000);
            dial();
            break;
        }
        case 0:
        case 2: { // UDP on the device port; answers go back to the sender
            data.reset(new QUdpSocket);
            if (!data->bind(QHostAddress::AnyIPv4, s.port, QAbstractSocket::ShareAddress)) {
                say(QStringLiteral("udp bind failed"));
                return;
            }
            connect(data.get(), &QUdpSocket::readyRead, this, [this] {
                while (data->hasPendingDatagrams()) {
                    const QNetworkDatagram dg = data->receiveDatagram();
                    const QHostAddress from = dg.senderAddress();
                    const quint16 port = quint16(dg.senderPort());
                    serial(dg.data(), [this, from, port](const QByteArray &b) { data->writeDatagram(b, from, port); });
                }
            });
            say(QStringLiteral("udp listening %1").arg(s.port));
            break;
        }
        // Here no data endpoint exists, but probes and settings packets are still handled.
        default:
            break;
        }
    }

    void dial()
    {
        // Does nothing while the current client is connecting or connected. Otherwise it replaces
        // the client, which deletes the old socket.
        if (client && client->state() != QAbstractSocket::UnconnectedState)
            return;
        client.reset(new QTcpSocket);
        QTcpSocket *c = client.get();
        connect(c, &QTcpSocket::connected, this, [this, c] {
            say(QStringLiteral("tcp connected %1:%2").arg(c->peerAddress().toString()).arg(c->peerPort()));
        });
        connect(c, &QTcpSocket::readyRead, this, [this, c] {
            serial(c->readAll(), [c](const QByteArray &b) { c->write(b); });
        });
        c->connectToHost(QHostAddress(s.destIp), s.destPort);
    }
};

bool hexBytes(const QString &text, quint8 *out, int n)
{
    // fromHex skips invalid characters such as spaces, so "00 11 22 33 44 55" and "001122334455"
    // both give six bytes.
    const QByteArray raw = QByteArray::fromHex(text.toLatin1());
    if (raw.size() != n)
        return false;
    for (int k = 0; k < n; ++k)
        out[k] = quint8(raw[k]);
    return true;
}

int runM17(const QStringList &args)
{
    Device dev;
    dev.s.ip = QHostAddress(QStringLiteral("10.71.1.10")).toIPv4Address();
    // Options come in strict key and value pairs. An unknown key or a bad value exits with code 2,
    // while a trailing key with no value is ignored.
    for (int i = 0; i + 1 < args.size(); i += 2) {
        const QString &k = args.at(i);
        const QString &v = args.at(i + 1);
        bool ok = true;
        // ok follows setAddress. A bad address stores 0 before the exit.
        auto addr = [&](quint32 &out) { QHostAddress a; ok = a.setAddress(v); out = a.toIPv4Address(); };
        if (k == QLatin1String("--ip")) addr(dev.s.ip);
        else if (k == QLatin1String("--mask")) addr(dev.s.mask);
        else if (k == QLatin1String("--gw")) addr(dev.s.gateway);
        else if (k == QLatin1String("--dest-ip")) addr(dev.s.destIp);
        else if (k == QLatin1String("--mac")) ok = hexBytes(v, dev.s.mac, 6);
        else if (k == QLatin1String("--code")) dev.code = v.toLatin1();
        else if (k == QLatin1String("--mode")) dev.s.mode = quint8(v.toUInt(&ok));
        else if (k == QLatin1String("--port")) dev.s.port = quint16(v.toUInt(&ok));
        else if (k == QLatin1String("--dest-port")) dev.s.destPort = quint16(v.toUInt(&ok));
        else if (k == QLatin1String("--baud")) dev.s.baud = v.toUInt(&ok);
        else if (k == QLatin1String("--line")) dev.s.line = quint8(v.toUInt(&ok, 16));
        else if (k == QLatin1String("--id")) dev.s.id = quint16(v.toUInt(&ok, 16));
        else if (k == QLatin1String("--flags")) dev.s.flags = quint8(v.toUInt(&ok, 16));
        else if (k == QLatin1String("--version")) dev.s.version = quint8(v.toUInt(&ok, 16));
        else if (k == QLatin1String("--if")) dev.ifname = v;
        else if (k == QLatin1String("--reply")) dev.replyHow = v;
        else if (k == QLatin1String("--serial")) dev.echo = v != QLatin1String("record");
        else ok = false;
        if (!ok) {
            std::fprintf(stderr, "m17: bad option %s %s\n", qPrintable(k), qPrintable(v));
            return 2;
        }
    }
    if (!dev.begin()) {
        // Either bind in begin() can be the cause. tx binds the device's address, so that address
        // has to exist on this host.
        std::fprintf(stderr, "m17: cannot take port %u\n", kPort);
        return 1;
    }
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&input] {
        char buf[256];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof(buf));
        // Checks each chunk as read. End of input or a read error also ends the loop.
        if (n <= 0 || QByteArray(buf, int(n)).contains("quit")) {
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });
    // Printed only after both sockets are bound and the role applied, and it names the address the
    // device answers from.
    say(QStringLiteral("ready %1").arg(QHostAddress(dev.s.ip).toString()));
    return QCoreApplication::exec();
}

} // namespace

LUMPORT_SIM_MODE("m17", runM17);
