// Sends hostile datagrams to one address and port: every length from 0 to --max bytes, each with
// random content and then with the leading bytes of each real reply kind, and says "done".
// --fence HEX then sends HEX from the same socket, and again every 50 ms, since a receiver that
// cannot keep up loses datagrams: once it has the fence, it has handled all the junk it kept.
//
// lumport_devsim junk --to 10.71.1.1 --port 1901 [--max 400] [--fence HEX]

#include "SimRegistry.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>

#include <cstdio>

namespace {

int runJunk(const QStringList &args)
{
    QHostAddress to;
    quint16 port = 0;
    int max = 400;
    QByteArray fence;
    for (int i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--to"))
            to = QHostAddress(args[i + 1]);
        else if (args[i] == QLatin1String("--port"))
            port = quint16(args[i + 1].toUInt());
        else if (args[i] == QLatin1String("--max"))
            max = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--fence"))
            fence = QByteArray::fromHex(args[i + 1].toLatin1());
    }
    QUdpSocket s;
    s.bind(QHostAddress::AnyIPv4, 0);
    std::printf("ready\n");
    std::fflush(stdout);
    const QByteArray heads[] = {QByteArray::fromHex("45"), QByteArray::fromHex("FF01"),
                                QByteArray::fromHex("FF2401"), QByteArray()};
    auto *rng = QRandomGenerator::global();
    for (int len = 0; len <= max; ++len) {
        for (const QByteArray &head : heads) {
            QByteArray d(len, '\0');
            for (char &c : d)
                c = char(rng->generate());
            d.replace(0, qMin<int>(head.size(), len), head.left(len));
            s.writeDatagram(d, to, port);
        }
        if (len % 50 == 0)
            QThread::msleep(5); // keep the receiver's buffer from dropping the rest
    }
    std::printf("done\n");
    std::fflush(stdout);
    if (fence.isEmpty())
        return 0;
    QTimer again;
    QObject::connect(&again, &QTimer::timeout, [&] { s.writeDatagram(fence, to, port); });
    s.writeDatagram(fence, to, port);
    again.start(50);
    return QCoreApplication::exec();
}

} // namespace

LUMPORT_SIM_MODE("junk", runJunk);
