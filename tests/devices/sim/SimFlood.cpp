// A flood of datagrams of mixed sizes (a third of them reply-sized) at one address and port, or of
// well-formed forged answers of one kind, each naming a device of its own:
//   lumport_devsim flood --to A --port P [--count N] [--ms T] [--kind junk|wifi|q58] [--ip I]
//       [--fence TEXT]
// wifi: discovery answers "I,02CFxxxxxxxx,Forged" (I: the address they name); q58: multi-port
// search replies of status 0 with the MAC 02ABxxxxxxxx. --fence sends TEXT after the flood, and
// again every 50 ms, since a receiver that cannot keep up loses datagrams: once it has one, it
// has had every datagram of the flood that its socket kept. Prints "done sent <n>" at the end.

#include "SimRegistry.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>

#include <cstdio>

namespace {

int runFlood(const QStringList &args)
{
    QHostAddress to;
    quint16 port = 1500;
    int count = 10000, ms = 1000;
    QString kind = QStringLiteral("junk");
    QByteArray named = "10.0.0.1";
    QByteArray fence;
    for (int i = 0; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--to")) to.setAddress(args[i + 1]);
        else if (args[i] == QLatin1String("--port")) port = quint16(args[i + 1].toUInt());
        else if (args[i] == QLatin1String("--count")) count = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--ms")) ms = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--kind")) kind = args[i + 1];
        else if (args[i] == QLatin1String("--ip")) named = args[i + 1].toLatin1();
        else if (args[i] == QLatin1String("--fence")) fence = args[i + 1].toLatin1();
    }
    QUdpSocket s;
    if (to.isNull() || !s.bind(QHostAddress::AnyIPv4, 0))
        return 2;
    std::puts("ready");
    std::fflush(stdout);
    const int sizes[] = {35, 40, 1, 35, 600, 0, 35, 34, 36, 1472};
    QByteArray data(1472, '\0');
    QElapsedTimer clock;
    clock.start();
    int sent = 0;
    for (int i = 0; i < count; ++i) {
        const QByteArray id = QByteArray::number(uint(i), 16).rightJustified(8, '0').toUpper();
        qint64 n = -1;
        if (kind == QLatin1String("wifi")) {
            n = s.writeDatagram(named + ",02CF" + id + ",Forged", to, port);
        } else if (kind == QLatin1String("q58")) {
            QByteArray r(36, '\0');
            r[0] = char(0xFF);
            r[1] = 0x24;
            r[2] = 0x01;
            r.replace(9, 6, QByteArray::fromHex("02AB" + id));
            n = s.writeDatagram(r, to, port);
        } else {
            for (int k = 0; k < 35 && k < data.size(); ++k)
                data[k] = char(i * 7 + k);
            n = s.writeDatagram(data.constData(), sizes[i % 10], to, port);
        }
        if (n >= 0)
            ++sent;
        // Spread evenly over the time given.
        const qint64 due = qint64(i + 1) * ms / count;
        if (clock.elapsed() < due)
            QThread::usleep(quint64(due - clock.elapsed()) * 1000);
    }
    std::printf("done sent %d\n", sent);
    std::fflush(stdout);
    QTimer again;
    if (!fence.isEmpty()) {
        QObject::connect(&again, &QTimer::timeout, [&] { s.writeDatagram(fence, to, port); });
        s.writeDatagram(fence, to, port);
        again.start(50);
    }
    return QCoreApplication::exec();
}

} // namespace

LUMPORT_SIM_MODE("flood", runFlood);
