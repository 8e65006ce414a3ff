// A flood of datagrams of mixed sizes (a third of them reply-sized) at one address and port:
//   lumport_devsim flood --to A --port P [--count N] [--ms T]
// Prints "done sent <n>" at the end.

#include "SimRegistry.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QThread>
#include <QUdpSocket>

#include <cstdio>

namespace {

int runFlood(const QStringList &args)
{
    QHostAddress to;
    quint16 port = 1500;
    int count = 10000, ms = 1000;
    for (int i = 0; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--to")) to.setAddress(args[i + 1]);
        else if (args[i] == QLatin1String("--port")) port = quint16(args[i + 1].toUInt());
        else if (args[i] == QLatin1String("--count")) count = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--ms")) ms = args[i + 1].toInt();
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
        for (int k = 0; k < 35 && k < data.size(); ++k)
            data[k] = char(i * 7 + k);
        if (s.writeDatagram(data.constData(), sizes[i % 10], to, port) >= 0)
            ++sent;
        // Spread evenly over the time given.
        const qint64 due = qint64(i + 1) * ms / count;
        if (clock.elapsed() < due)
            QThread::usleep(quint64(due - clock.elapsed()) * 1000);
    }
    std::printf("done sent %d\n", sent);
    std::fflush(stdout);
    return QCoreApplication::exec();
}

} // namespace

LUMPORT_SIM_MODE("flood", runFlood);
