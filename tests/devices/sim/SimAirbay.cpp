// Simulated WiFi module: answers the discovery text with "IP,MAC,name", enters its command mode on
// "+ok", answers "AT+NETP" with its network settings, takes "AT+NETP=..." and applies it when the
// exchange ends with "AT+Q"; meanwhile it acts on its settings towards the network (TCP server,
// TCP client or UDP), echoing what reaches its serial side. Its text handling is written from the
// message formats, apart from the program's, so a format fault shows up.
//
// lumport_devsim wifi --ip 10.1.0.30 [--mac ACCF23000001] [--name Airbay-sim] [--protocol TCP]
//     [--mode Server] [--port 8899] [--address 10.10.100.100] [--crlf] [--broadcast]
//     [--answer-delay-ms T] [--answer-when-told]
// --answer-delay-ms answers the discovery that late, as a module busy with its network does;
// --answer-when-told holds the answers until the input line "answer" comes.
// Events go to stdout, one per line: "ready", "discovery", "ack", "netp-read", "netp-set <text>",
// "quit", "settings <protocol> <mode> <port> <address>", "listen <port>", "accepted <ip>",
// "connected <port>",
// "udp <port>", "serial <hex>".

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
#include <memory>

#include <unistd.h>

namespace {

void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

struct Settings
{
    QByteArray protocol = "TCP"; // TCP or UDP
    QByteArray mode = "Server";  // Server or Client
    quint16 port = 8899;
    QByteArray address = "10.10.100.100";
};

struct Options
{
    QByteArray ip = "127.0.0.1";
    QByteArray mac = "ACCF23000001";
    QByteArray name = "Airbay-sim";
    Settings settings;
    bool crlf = false;
    bool broadcast = false;
    int answerDelayMs = 0;
    bool answerWhenTold = false;
};

class Module : public QObject
{
public:
    explicit Module(const Options &o)
        : m_o(o)
        , m_now(o.settings)
    {
        // ShareAddress lets other sockets bind the same command port. The result of bind is not
        // looked at here.
        m_cmd.bind(QHostAddress::AnyIPv4, 48899, QAbstractSocket::ShareAddress);
        connect(&m_cmd, &QUdpSocket::readyRead, this, &Module::read);
        apply();
        if (m_o.answerWhenTold) {
            m_input = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
            connect(m_input.get(), &QSocketNotifier::activated, this, &Module::command);
        }
        say(QStringLiteral("ready"));
    }

private:
    // The answer always goes to the sender's port. With --broadcast it goes to the limited
    // broadcast address instead of the sender's address.
    void answer(const QNetworkDatagram &to, const QByteArray &text)
    {
        const QHostAddress target = m_o.broadcast ? QHostAddress(QHostAddress::Broadcast) : to.senderAddress();
        m_cmd.writeDatagram(text, target, quint16(to.senderPort()));
    }

    // A stdin read may split a line or join several, so bytes gather in m_told and only complete
    // lines are taken. Each "answer" line sends every held discovery answer in arrival order and
    // then empties the hold. All other lines are dropped. End of input or a read error disables
    // the notifier so it stops being signalled.
    void command()
    {
        char buf[256];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof(buf));
        if (n <= 0) {
            m_input->setEnabled(false);
            return;
        }
        m_told += QByteArray(buf, int(n));
        while (m_told.contains('\n')) {
            // trimmed also strips a trailing "\r", so "answer\r\n" counts as well.
            const QByteArray line = m_told.left(m_told.indexOf('\n')).trimmed();
            m_told.remove(0, m_told.indexOf('\n') + 1);
            if (line != "answer")
                continue;
            for (const auto &[to, text] : std::as_const(m_held))
                answer(to, text);
            m_held.clear();
        }
    }

    void read()
    {
        // One readyRead can stand for several datagrams, so all of them are drained here. Each
        // read is capped at 4096 bytes, and any longer datagram is cut there.
        while (m_cmd.hasPendingDatagrams())
            handle(m_cmd.receiveDatagram(4096));
    }

    void handle(const QNetworkDatagram &d)
    {
        const QByteArray t = d.data();
        // The match is exact, so a probe with a trailing newline or padding is not treated as a
        // discovery.
        if (t == "HF-A11ASSISTHREAD") {
            say(QStringLiteral("discovery"));
            QByteArray a = m_o.ip + ',' + m_o.mac + ',' + m_o.name;
            if (m_o.crlf)
                a += "\r\n";
            // Holding wins over a delay. The delayed lambda captures the datagram and text by
            // value, so the sender's address and port outlive this call.
            if (m_o.answerWhenTold)
                m_held.append({d, a});
            else if (m_o.answerDelayMs > 0)
                QTimer::singleShot(m_o.answerDelayMs, this, [this, d, a] { answer(d, a); });
            else
                answer(d, a);
            return;
        }
        // "+ok" enters command mode without any answer, and it is accepted at any time.
        if (t == "+ok") {
            say(QStringLiteral("ack"));
            m_commandMode = true;
            return;
        }
        if (!m_commandMode)
            return; // AT commands count only after "+ok"
        // Reads back the pending settings if an "AT+NETP=" was accepted but not yet applied. This
        // way a read after a set already sees the new values before "AT+Q".
        if (t == "AT+NETP\r\n") {
            say(QStringLiteral("netp-read"));
            const Settings &s = m_pending ? *m_pending : m_now;
            answer(d, "+ok=" + s.protocol + ',' + s.mode + ',' + QByteArray::number(s.port) + ','
                          + s.address + "\r\n\r\n");
            return;
        }
        if (t.startsWith("AT+NETP=") && t.endsWith("\r\n")) {
            say(QStringLiteral("netp-set %1").arg(QString::fromLatin1(t.mid(8, t.size() - 10))));
            const QList<QByteArray> f = t.mid(8, t.size() - 10).split(',');
            // The rules are: exactly four fields, mode server or client in any letter case, a
            // numeric port from 1 to 65535, protocol TCP or UDP after upper-casing, and an address
            // that parses as IP. A non-numeric port makes toUInt clear ok.
            bool ok = f.size() == 4;
            Settings s;
            if (ok) {
                s.protocol = f.at(0).toUpper();
                const QByteArray mode = f.at(1).toLower();
                s.mode = mode == "server" ? "Server" : "Client";
                const uint port = f.at(2).toUInt(&ok);
                ok = ok && (mode == "server" || mode == "client") && port > 0 && port < 65536 && (s.protocol == "TCP" || s.protocol == "UDP")
                     && !QHostAddress(QString::fromLatin1(f.at(3))).isNull();
                s.port = quint16(port);
                s.address = f.at(3);
            }
            // A refused set keeps any earlier pending settings. Only an accepted set replaces
            // them.
            if (ok)
                m_pending = std::make_unique<Settings>(s);
            answer(d, ok ? QByteArray("+ok\r\n\r\n") : QByteArray("+ERR=-4\r\n\r\n"));
            return;
        }
        // Leaves command mode. The network side is rebuilt only if a set is pending; otherwise the
        // running endpoint is left untouched.
        if (t == "AT+Q\r\n") {
            say(QStringLiteral("quit"));
            m_commandMode = false;
            if (m_pending) {
                m_now = *m_pending;
                m_pending.reset();
                apply();
            }
            return;
        }
    }

    // Reports the bytes in hex, then writes the same bytes back to the device they came from.
    void serial(QIODevice *from)
    {
        const QByteArray bytes = from->readAll();
        say(QStringLiteral("serial %1").arg(QString::fromLatin1(bytes.toHex())));
        from->write(bytes);
    }

    // Every endpoint is torn down before the one the settings call for is built, so at most one of
    // server, client or UDP socket exists. Dropping the retry timer stops the old client's
    // redials. Any protocol other than "TCP" falls to the UDP branch, and any TCP mode other than
    // "Server" acts as a client.
    void apply()
    {
        m_server.reset();
        m_client.reset();
        m_udp.reset();
        m_retry.reset();
        say(QStringLiteral("settings %1 %2 %3 %4")
                .arg(QString::fromLatin1(m_now.protocol), QString::fromLatin1(m_now.mode))
                .arg(m_now.port)
                .arg(QString::fromLatin1(m_now.address)));
        // The address is used only as the peer in client mode. Server and UDP endpoints bind every
        // IPv4 address on the port.
        const QHostAddress peer(QString::fromLatin1(m_now.address));
        const quint16 port = m_now.port;
        if (m_now.protocol == "TCP" && m_now.mode == "Server") {
            m_server = std::make_unique<QTcpServer>();
            // On a listen failure the "listen" event is never printed, and that absence is the
            // only sign of the failure.
            if (!m_server->listen(QHostAddress::AnyIPv4, port))
                return;
            QTcpServer *srv = m_server.get();
            connect(srv, &QTcpServer::newConnection, this, [this, srv] {
                while (QTcpSocket *c = srv->nextPendingConnection()) {
                    // Each accepted socket is parented to the server, so resetting m_server in a
                    // later apply() deletes these connections with it.
                    c->setParent(srv);
                    say(QStringLiteral("accepted %1").arg(QHostAddress(c->peerAddress().toIPv4Address()).toString()));
                    connect(c, &QTcpSocket::readyRead, this, [this, c] { serial(c); });
                }
            });
            say(QStringLiteral("listen %1").arg(port));
        } else if (m_now.protocol == "TCP") {
            m_client = std::make_unique<QTcpSocket>();
            m_retry = std::make_unique<QTimer>();
            QTcpSocket *c = m_client.get();
            // Dials only when the socket is idle. The 300 ms timer therefore redials after a
            // refusal or a drop, but never interrupts an attempt in progress or a standing
            // connection.
            auto dial = [c, peer, port] {
                if (c->state() == QAbstractSocket::UnconnectedState)
                    c->connectToHost(peer, port);
            };
            // The socket is the context object of this connection, so once the socket is deleted
            // the timer can no longer dial on it.
            connect(m_retry.get(), &QTimer::timeout, c, dial);
            connect(c, &QTcpSocket::connected, this, [port] { say(QStringLiteral("connected %1").arg(port)); });
            connect(c, &QTcpSocket::readyRead, this, [this, c] { serial(c); });
            m_retry->start(300);
            // The first attempt goes out at once; the timer's first retry comes 300 ms later.
            dial();
        } else {
            m_udp = std::make_unique<QUdpSocket>();
            QUdpSocket *u = m_udp.get();
            if (!u->bind(QHostAddress::AnyIPv4, port))
                return;
            connect(u, &QUdpSocket::readyRead, this, [u] {
                while (u->hasPendingDatagrams()) {
                    const QNetworkDatagram d = u->receiveDatagram(4096);
                    say(QStringLiteral("serial %1").arg(QString::fromLatin1(d.data().toHex())));
                    // A UDP server answers whoever sent last.
                    u->writeDatagram(d.data(), d.senderAddress(), quint16(d.senderPort()));
                }
            });
            say(QStringLiteral("udp %1").arg(port));
        }
    }

    Options m_o;
    QUdpSocket m_cmd;
    // True between "+ok" and "AT+Q". AT commands are ignored while it is false.
    bool m_commandMode = false;
    // Settings currently in effect on the network side.
    Settings m_now;
    // Settings accepted by "AT+NETP=" and held until "AT+Q". Null when nothing is pending.
    std::unique_ptr<Settings> m_pending;
    std::unique_ptr<QTcpServer> m_server;
    std::unique_ptr<QTcpSocket> m_client;
    std::unique_ptr<QUdpSocket> m_udp;
    std::unique_ptr<QTimer> m_retry;
    std::unique_ptr<QSocketNotifier> m_input;
    // Bytes of a stdin line that has not ended yet.
    QByteArray m_told;
    // Discovery answers held under --answer-when-told, each paired with the datagram whose sender
    // it goes back to.
    QList<std::pair<QNetworkDatagram, QByteArray>> m_held;
};

// Value flags consume the next word. Any unrecognised word is stepped over alone, so boolean flags
// may stand anywhere. A value flag in last place, with nothing after it, is ignored.
int runAirbay(const QStringList &args)
{
    Options o;
    for (int i = 0; i + 1 < args.size(); ++i) {
        const QString &a = args.at(i);
        const QByteArray v = args.at(i + 1).toLatin1();
        if (a == QLatin1String("--ip")) o.ip = v;
        else if (a == QLatin1String("--mac")) o.mac = v;
        else if (a == QLatin1String("--name")) o.name = v;
        else if (a == QLatin1String("--protocol")) o.settings.protocol = v.toUpper();
        else if (a == QLatin1String("--mode")) o.settings.mode = v.toLower() == "client" ? "Client" : "Server";
        else if (a == QLatin1String("--port")) o.settings.port = quint16(v.toUInt());
        else if (a == QLatin1String("--address")) o.settings.address = v;
        else if (a == QLatin1String("--answer-delay-ms")) o.answerDelayMs = v.toInt();
        else
            continue;
        ++i;
    }
    // contains matches the word anywhere, including where it is given as another flag's value, as
    // in "--name --crlf".
    o.crlf = args.contains(QStringLiteral("--crlf"));
    o.broadcast = args.contains(QStringLiteral("--broadcast"));
    o.answerWhenTold = args.contains(QStringLiteral("--answer-when-told"));
    // The module lives in this stack frame for the whole event loop.
    Module m(o);
    return QCoreApplication::exec();
}

} // namespace

LUMPORT_SIM_MODE("wifi", runAirbay);
