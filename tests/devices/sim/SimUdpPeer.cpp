// A bare UDP peer for hostile-input tests: sends whatever datagrams the test asks for and reports
// every datagram it receives, so a test can play a device that answers wrongly, too often or
// from an address that has no row.
//
// lumport_devsim udp [--port 48899]
// Input lines: "send <ip> <port> <hex> [count]", "quit".
// Output lines: "ready", "sent <count>", "recv <ip> <port> <hex>".

#include "SimRegistry.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QSocketNotifier>
#include <QUdpSocket>

#include <cstdio>
#include <unistd.h>

namespace {

void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

int runUdpPeer(const QStringList &args)
{
    quint16 port = 48899;
    const int at = int(args.indexOf(QStringLiteral("--port")));
    if (at >= 0 && at + 1 < args.size())
        port = quint16(args.at(at + 1).toUInt());
    QUdpSocket sock;
    if (!sock.bind(QHostAddress::AnyIPv4, port, QAbstractSocket::ShareAddress)) {
        std::fprintf(stderr, "udp: cannot take port %u\n", port);
        return 1;
    }
    QObject::connect(&sock, &QUdpSocket::readyRead, [&sock] {
        while (sock.hasPendingDatagrams()) {
            const QNetworkDatagram d = sock.receiveDatagram(65536);
            say(QStringLiteral("recv %1 %2 %3")
                    .arg(QHostAddress(d.senderAddress().toIPv4Address()).toString())
                    .arg(d.senderPort())
                    .arg(QString::fromLatin1(d.data().toHex())));
        }
    });
    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buf[65536];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof(buf));
        if (n <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        pending.append(buf, int(n));
        qsizetype nl;
        while ((nl = pending.indexOf('\n')) >= 0) {
            const QList<QByteArray> w = pending.left(nl).trimmed().split(' ');
            pending.remove(0, nl + 1);
            if (w.value(0) == "quit") {
                QCoreApplication::quit();
                return;
            }
            if (w.value(0) != "send" || w.size() < 4)
                continue;
            const QHostAddress to(QString::fromLatin1(w.at(1)));
            const quint16 toPort = quint16(w.at(2).toUInt());
            const QByteArray data = QByteArray::fromHex(w.at(3));
            const int count = w.size() > 4 ? w.at(4).toInt() : 1;
            int sent = 0;
            for (int i = 0; i < count; ++i)
                sent += sock.writeDatagram(data, to, toPort) == data.size();
            say(QStringLiteral("sent %1").arg(sent));
        }
    });
    say(QStringLiteral("ready"));
    return QCoreApplication::exec();
}

} // namespace

LUMPORT_SIM_MODE("udp", runUdpPeer);
