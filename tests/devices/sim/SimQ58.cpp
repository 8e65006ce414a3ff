// Simulated multi-port device: answers the search request, checks MAC, length, checksum and login
// of every command, keeps a temporary and a stored configuration, and acts on its stored port
// records (TCP server, TCP client or UDP), echoing what reaches its serial side. Its packet code
// is written from the wire formats, apart from the program's, so a format fault shows up.
//
// lumport_devsim q58 --mac 001A2B3C4D5E --ip 10.1.0.20 [--ports 2|3|4] [--name N] [--version V]
//     [--user U] [--password P] [--cipher HHHH] [--search-port 1901] [--broadcast]
//     [--read-delay-ms T] [--dhcp OLDSTATIC] [--mac-field HEX] [--silent-store] [--follow-address]
//     [--hold-search] [--baud B] [--tcp-style HEX]
// Texts are taken as UTF-8 bytes. --read-delay-ms answers a read of the configuration that late.
// --dhcp: the device takes its address by DHCP (address type 0); its static address field still
// holds OLDSTATIC, the address it had before.
// --mac-field puts another MAC into bytes 53-58 of the base record than the one it is found by;
// --silent-store stores without answering (a device that answers a write and its store once);
// --follow-address answers from the static address of its base record once a store changed it
// (the address must be on its interface).
// --hold-search answers the search request only on "announce" (a device that answers late);
// --baud and --tcp-style set every port's baud rate and its byte 58 (count and style).
// Input lines: "announce <hexmac>" sends a search reply for that MAC, from its own address, to
// where the last command came from (a test's fence: it arrives after every earlier answer).
// Events go to stdout, one per line: "ready", "search held", "cmd <n>", "bad-login <n>", "stored", "restart",
// "defaults", "sent <bytes>" for each answer as it leaves, "listen <port> <p>", "accepted <port>", "connected <port>", "udp <port> <p>", "serial <port> <hex>",
// and for every base or port record written "base same" ("port same") when it equals the stored
// one (what a read sends), else "base diff <offset>..." followed by "base <hex>" (and so "port").

#include "SimRegistry.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include <unistd.h>

namespace {

void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

QByteArray field(const QByteArray &text, int width)
{
    QByteArray f = text.left(width);
    f.append(QByteArray(width - f.size(), '\0'));
    return f;
}

void put16(QByteArray &d, int at, unsigned v)
{
    d[at] = char(v & 0xFF);
    d[at + 1] = char((v >> 8) & 0xFF);
}

unsigned get16(const QByteArray &d, int at)
{
    return uint8_t(d[at]) | (unsigned(uint8_t(d[at + 1])) << 8);
}

struct Options
{
    QByteArray mac = QByteArray::fromHex("001A2B3C4D5E");
    QHostAddress ip{QStringLiteral("127.0.0.1")};
    int ports = 2;
    QByteArray name = "Q58-sim";
    int version = 2002;
    QByteArray user = "pelvo", password = "pelvo";
    QByteArray cipher = QByteArray(2, '\0');
    quint16 searchPort = 1901;
    bool broadcast = false;
    int readDelayMs = 0;
    QHostAddress dhcpOldStatic;
    QByteArray macField;
    bool silentStore = false;
    bool followAddress = false;
    bool holdSearch = false;
    quint32 baud = 115200;
    uint8_t tcpStyle = 0x11;
};

// One serial port's network side, rebuilt from its stored record.
struct PortSide
{
    std::unique_ptr<QTcpServer> server;
    std::vector<QTcpSocket *> clients;
    std::unique_ptr<QTcpSocket> client;
    std::unique_ptr<QUdpSocket> udp;
    std::unique_ptr<QTimer> retry;
};

class Device : public QObject
{
public:
    explicit Device(const Options &o)
        : m_o(o)
    {
        m_stored = defaults();
        m_temp = m_stored;
        m_sock.bind(QHostAddress::AnyIPv4, m_o.searchPort, QAbstractSocket::ShareAddress);
        connect(&m_sock, &QUdpSocket::readyRead, this, &Device::read);
        connect(&m_input, &QSocketNotifier::activated, this, &Device::command);
        say(QStringLiteral("ready"));
        apply();
    }

private:
    QByteArray defaults() const
    {
        QByteArray c(67 + 63 * m_o.ports, '\0');
        c[3] = char(0x80);
        put16(c, 4, 1900);
        put16(c, 6, 80);
        const quint32 ip = m_o.ip.toIPv4Address();
        for (int i = 0; i < 4; ++i) {
            c[9 + i] = char((ip >> (8 * i)) & 0xFF); // low byte first
            c[13 + i] = char(((i == 0 ? (ip & ~0xFFu) | 1 : ip) >> (8 * i)) & 0xFF);
            c[17 + i] = char(i == 0 ? 0x00 : 0xFF);
        }
        if (!m_o.dhcpOldStatic.isNull()) {
            c[3] = 0;
            const quint32 old = m_o.dhcpOldStatic.toIPv4Address();
            for (int i = 0; i < 4; ++i)
                c[9 + i] = char((old >> (8 * i)) & 0xFF);
        }
        c.replace(21, 16, field(m_o.name, 16));
        c.replace(37, 6, field(m_o.user, 6));
        c.replace(43, 6, field(m_o.password, 6));
        c.replace(53, 6, m_o.macField.size() == 6 ? m_o.macField : m_o.mac);
        for (int p = 0; p < m_o.ports; ++p) {
            const int o = 67 + 63 * p;
            for (int i = 0; i < 4; ++i)
                c[o + i] = char((m_o.baud >> (8 * i)) & 0xFF);
            c[o + 4] = 8;
            c[o + 5] = 1;
            c[o + 6] = 1;
            c[o + 7] = 1;
            put16(c, o + 12, 4001 + p);
            c[o + 51] = 3; // TCP Server
            c[o + 52] = char(200);
            c[o + 56] = 10;
            c[o + 58] = char(m_o.tcpStyle);
        }
        return c;
    }

    void reply(const QNetworkDatagram &to, const QByteArray &data)
    {
        m_lastFrom = to;
        say(QStringLiteral("sent %1").arg(data.size()));
        if (m_moved.state() == QAbstractSocket::BoundState) {
            m_moved.writeDatagram(data, to.senderAddress(), quint16(to.senderPort()));
        } else if (m_o.broadcast) {
            // From a socket bound to its own address the broadcast needs no route, as a device
            // outside the PC's network has none.
            if (m_tx.state() != QAbstractSocket::BoundState)
                m_tx.bind(m_o.ip, m_o.searchPort, QAbstractSocket::ShareAddress);
            m_tx.writeDatagram(data, QHostAddress::Broadcast, quint16(to.senderPort()));
        } else {
            m_sock.writeDatagram(data, to.senderAddress(), quint16(to.senderPort()));
        }
    }

    QByteArray searchReply(const QByteArray &mac) const
    {
        QByteArray r(36, '\0');
        r[0] = char(0xFF);
        r[1] = 0x24;
        r[2] = 0x01;
        const quint32 ip = m_o.ip.toIPv4Address();
        for (int i = 0; i < 4; ++i)
            r[5 + i] = char((ip >> (24 - 8 * i)) & 0xFF); // network order
        r.replace(9, 6, mac);
        put16(r, 15, unsigned(m_o.version));
        r.replace(17, 2, m_o.cipher.left(2));
        r.replace(19, 16, field(m_stored.mid(21, 16), 16));
        return r;
    }

    void read()
    {
        while (m_sock.hasPendingDatagrams()) {
            const QNetworkDatagram d = m_sock.receiveDatagram(4096);
            handle(d);
        }
    }

    void handle(const QNetworkDatagram &dg)
    {
        const QByteArray p = dg.data();
        if (p == QByteArray::fromHex("FF010102")) {
            if (m_o.holdSearch) {
                m_lastFrom = dg;
                say(QStringLiteral("search held"));
            } else {
                reply(dg, searchReply(m_o.mac));
            }
            return;
        }
        if (p.size() < 22 || uint8_t(p[0]) != 0xFF)
            return; // our own replies and anything else
        if (p.mid(3, 6) != m_o.mac)
            return;
        if (uint8_t(p[1]) != p.size() - 3) {
            reply(dg, QByteArray::fromHex("4502"));
            return;
        }
        uint8_t sum = 0;
        for (int i = 1; i < p.size() - 1; ++i)
            sum = uint8_t(sum + uint8_t(p[i]));
        if (sum != uint8_t(p.back())) {
            reply(dg, QByteArray::fromHex("4501"));
            return;
        }
        const int cmd = uint8_t(p[2]);
        QByteArray ok = QByteArray::fromHex("FF01004B");
        ok[2] = char(cmd);
        if (p.mid(9, 6) != m_stored.mid(37, 6) || p.mid(15, 6) != m_stored.mid(43, 6)) {
            say(QStringLiteral("bad-login %1").arg(cmd));
            ok[3] = 0x50;
            reply(dg, ok);
            return;
        }
        say(QStringLiteral("cmd %1").arg(cmd));
        const QByteArray data = p.mid(21, p.size() - 22);
        auto fail = [&] {
            ok[3] = 0x45;
            reply(dg, ok);
        };
        switch (cmd) {
        case 2:
            reply(dg, ok);
            m_temp = m_stored;
            say(QStringLiteral("restart"));
            apply();
            break;
        case 3:
            if (m_o.readDelayMs > 0) {
                const QByteArray late = m_stored;
                QTimer::singleShot(m_o.readDelayMs, this, [this, dg, late] { reply(dg, late); });
            } else {
                reply(dg, m_stored);
            }
            break;
        case 10: reply(dg, m_temp); break;
        case 4: {
            const bool moved = m_stored.mid(9, 4) != m_temp.mid(9, 4);
            m_stored = m_temp;
            if (moved && m_o.followAddress) {
                quint32 ip = 0;
                for (int i = 0; i < 4; ++i)
                    ip |= quint32(uint8_t(m_stored[9 + i])) << (8 * i);
                // Bound to the new address only, it gets no broadcast: commands still come in
                // through the first socket.
                m_moved.close();
                m_moved.bind(QHostAddress(ip), m_o.searchPort, QAbstractSocket::ShareAddress);
            }
            if (!m_o.silentStore)
                reply(dg, ok);
            say(QStringLiteral("stored"));
            apply();
            break;
        }
        case 5:
            if (data.size() != 67)
                return fail();
            report(QStringLiteral("base"), data, m_stored.left(67));
            m_temp.replace(0, 67, data);
            reply(dg, ok);
            break;
        case 6: case 7: case 8: case 15: {
            const int port = cmd == 15 ? 3 : cmd - 6;
            if (data.size() != 63 || port >= m_o.ports)
                return fail();
            report(QStringLiteral("port"), data, m_stored.mid(67 + 63 * port, 63));
            m_temp.replace(67 + 63 * port, 63, data);
            reply(dg, ok);
            break;
        }
        case 11:
            m_stored = m_temp = defaults();
            reply(dg, ok);
            say(QStringLiteral("defaults"));
            apply();
            break;
        default:
            fail();
            break;
        }
    }

    static void report(const QString &what, const QByteArray &data, const QByteArray &stored)
    {
        QStringList diff;
        for (int i = 0; i < data.size(); ++i)
            if (data.at(i) != stored.at(i))
                diff << QString::number(i);
        if (diff.isEmpty()) {
            say(what + QStringLiteral(" same"));
            return;
        }
        say(what + QStringLiteral(" diff ") + diff.join(QLatin1Char(' ')));
        say(what + QLatin1Char(' ') + QString::fromLatin1(data.toHex()));
    }

    void serial(int port, QIODevice *from, const std::function<void(const QByteArray &)> &back)
    {
        QByteArray bytes = from->readAll();
        // Baud-rate synchronisation packets set the serial side; they are not serial data.
        static const QByteArray sync = QByteArray::fromHex("55AA55");
        while (bytes.size() >= 8 && bytes.startsWith(sync)) {
            say(QStringLiteral("sync %1 %2").arg(port).arg(QString::fromLatin1(bytes.left(8).toHex())));
            bytes.remove(0, 8);
        }
        if (bytes.isEmpty())
            return;
        say(QStringLiteral("serial %1 %2").arg(port).arg(QString::fromLatin1(bytes.toHex())));
        back(bytes);
    }

    void apply()
    {
        m_sides.clear();
        m_sides.resize(size_t(m_o.ports));
        for (int p = 0; p < m_o.ports; ++p) {
            const int o = 67 + 63 * p;
            const quint16 local = quint16(get16(m_stored, o + 12));
            const quint16 remote = quint16(get16(m_stored, o + 14));
            QByteArray host = m_stored.mid(o + 16, 30);
            host.truncate(host.indexOf('\0') < 0 ? 30 : host.indexOf('\0'));
            const QHostAddress remoteAddr(QString::fromLatin1(host));
            PortSide &s = m_sides[size_t(p)];
            switch (uint8_t(m_stored[o + 51])) {
            case 3: {
                s.server = std::make_unique<QTcpServer>();
                if (!s.server->listen(QHostAddress::AnyIPv4, local))
                    break;
                QTcpServer *srv = s.server.get();
                connect(srv, &QTcpServer::newConnection, this, [this, srv, p] {
                    while (QTcpSocket *c = srv->nextPendingConnection()) {
                        c->setParent(srv);
                        say(QStringLiteral("accepted %1").arg(p));
                        connect(c, &QTcpSocket::readyRead, this, [this, c, p] {
                            serial(p, c, [c](const QByteArray &b) { c->write(b); });
                        });
                    }
                });
                say(QStringLiteral("listen %1 %2").arg(p).arg(local));
                break;
            }
            case 1: {
                s.client = std::make_unique<QTcpSocket>();
                s.retry = std::make_unique<QTimer>();
                QTcpSocket *c = s.client.get();
                QTimer *t = s.retry.get();
                t->setInterval(300);
                auto dial = [c, remoteAddr, remote] {
                    if (c->state() == QAbstractSocket::UnconnectedState)
                        c->connectToHost(remoteAddr, remote);
                };
                connect(t, &QTimer::timeout, c, dial);
                connect(c, &QTcpSocket::connected, this,
                        [p] { say(QStringLiteral("connected %1").arg(p)); });
                connect(c, &QTcpSocket::readyRead, this, [this, c, p] {
                    serial(p, c, [c](const QByteArray &b) { c->write(b); });
                });
                t->start();
                dial();
                break;
            }
            case 0:
            case 2: {
                s.udp = std::make_unique<QUdpSocket>();
                QUdpSocket *u = s.udp.get();
                if (!u->bind(QHostAddress::AnyIPv4, local))
                    break;
                const bool toRemote = uint8_t(m_stored[o + 51]) == 0;
                connect(u, &QUdpSocket::readyRead, this, [u, p, toRemote, remoteAddr, remote] {
                    while (u->hasPendingDatagrams()) {
                        const QNetworkDatagram d = u->receiveDatagram(4096);
                        say(QStringLiteral("serial %1 %2").arg(p).arg(QString::fromLatin1(d.data().toHex())));
                        if (toRemote)
                            u->writeDatagram(d.data(), remoteAddr, remote);
                        else
                            u->writeDatagram(d.data(), d.senderAddress(), quint16(d.senderPort()));
                    }
                });
                say(QStringLiteral("udp %1 %2").arg(p).arg(local));
                break;
            }
            default:
                break;
            }
        }
    }

    void command()
    {
        char buf[4096];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof(buf));
        if (n <= 0) {
            m_input.setEnabled(false);
            return;
        }
        m_pending.append(buf, int(n));
        qsizetype nl;
        while ((nl = m_pending.indexOf('\n')) >= 0) {
            const QList<QByteArray> w = m_pending.left(nl).trimmed().split(' ');
            m_pending.remove(0, nl + 1);
            if (w.value(0) == "quit")
                QCoreApplication::quit();
            else if (w.value(0) == "announce" && w.size() == 2 && !m_lastFrom.senderAddress().isNull())
                reply(m_lastFrom, searchReply(QByteArray::fromHex(w.at(1))));
        }
    }

    Options m_o;
    QSocketNotifier m_input{STDIN_FILENO, QSocketNotifier::Read};
    QByteArray m_pending;
    QNetworkDatagram m_lastFrom;
    QUdpSocket m_moved; // answers leave from here once the device moved
    QUdpSocket m_sock;
    QUdpSocket m_tx;
    QByteArray m_stored, m_temp;
    std::vector<PortSide> m_sides;
};

int runQ58(const QStringList &args)
{
    Options o;
    for (int i = 0; i + 1 < args.size(); ++i) {
        const QString &a = args.at(i);
        const QString v = args.at(i + 1);
        if (a == QLatin1String("--mac")) o.mac = QByteArray::fromHex(v.toLatin1());
        else if (a == QLatin1String("--ip")) o.ip = QHostAddress(v);
        else if (a == QLatin1String("--ports")) o.ports = qBound(1, v.toInt(), 4);
        else if (a == QLatin1String("--name")) o.name = v.toUtf8();
        else if (a == QLatin1String("--version")) o.version = v.toInt();
        else if (a == QLatin1String("--user")) o.user = v.toUtf8();
        else if (a == QLatin1String("--password")) o.password = v.toUtf8();
        else if (a == QLatin1String("--read-delay-ms")) o.readDelayMs = v.toInt();
        else if (a == QLatin1String("--dhcp")) o.dhcpOldStatic = QHostAddress(v);
        else if (a == QLatin1String("--mac-field")) o.macField = QByteArray::fromHex(v.toLatin1());
        else if (a == QLatin1String("--cipher")) o.cipher = QByteArray::fromHex(v.toLatin1()).leftJustified(2, '\0');
        else if (a == QLatin1String("--search-port")) o.searchPort = quint16(v.toUInt());
        else if (a == QLatin1String("--baud")) o.baud = v.toUInt();
        else if (a == QLatin1String("--tcp-style")) o.tcpStyle = uint8_t(v.toUInt(nullptr, 16));
        else
            continue;
        ++i;
    }
    o.broadcast = args.contains(QStringLiteral("--broadcast"));
    o.silentStore = args.contains(QStringLiteral("--silent-store"));
    o.followAddress = args.contains(QStringLiteral("--follow-address"));
    o.holdSearch = args.contains(QStringLiteral("--hold-search"));
    Device d(o);
    return QCoreApplication::exec();
}

} // namespace

LUMPORT_SIM_MODE("q58", runQ58);
