// How fast the main window answers a click while every port is busy: 254 TCP client ports whose
// target refuses (they reconnect every 5 s), and one UDP port flooded from loopback by a sender
// that is not its peer. The whole program's windows run in this process; the flood comes from a
// thread of its own.
//
// A click is a mouse press posted to the port list; its latency is the time from when it was due
// to the list receiving it, sampled every 10 ms from one second after the last port has its row.
//
// usage: bench_clicklatency SECONDS
// Prints one line: samples, p50, p99 and max latency in ms, datagrams sent per second.

#include "BenchSandbox.h"
#include "LumportPaths.h"
#include "Unit_Main.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int Ports = 255;

// A loopback port nobody listens on (TCP) or that is free to bind (UDP).
int freePort(int type)
{
    const int fd = ::socket(AF_INET, type, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

class ClickProbe : public QObject
{
public:
    QElapsedTimer clock;
    qint64 postedAt = -1;
    std::vector<double> ms;

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::MouseButtonPress && postedAt >= 0) {
            ms.push_back((clock.nsecsElapsed() - postedAt) / 1e6);
            if (ms.back() > 20 && qEnvironmentVariableIsSet("BENCH_VERBOSE"))
                std::fprintf(stderr, "slow click at %lld ms: %.1f ms\n", qint64(clock.elapsed()), ms.back());
            postedAt = -1;
        }
        return QObject::eventFilter(o, e);
    }
};

} // namespace

int main(int argc, char **argv)
{
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    QTemporaryDir dir;
    qputenv("LUMPORT_SANDBOX", dir.path().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const int refused = freePort(SOCK_STREAM);
    const int udpLocal = freePort(SOCK_DGRAM);
    QByteArray ini = "[System]\nAutoRun=0\nRFC2217=0\nLanguage=0\n[VSCount]\nCount=" + QByteArray::number(Ports) + "\n";
    for (int i = 0; i < Ports - 1; ++i)
        ini += "[" + QByteArray::number(i) + "]\nCOMName=COM" + QByteArray::number(i + 1)
               + "\nNetProtocol=TCP Client\nRemoteIP=127.0.0.1\nRemotePort=" + QByteArray::number(refused)
               + "\nLocalPort=--\nRegID=0\n";
    ini += "[" + QByteArray::number(Ports - 1) + "]\nCOMName=COM" + QByteArray::number(Ports)
           + "\nNetProtocol=UDP\nRemoteIP=127.0.0.1\nRemotePort=9\nLocalPort=" + QByteArray::number(udpLocal) + "\n";
    if (!PrepareBenchSandbox(dir.path(), argv[0], ini))
        return 1;

    CreateAllForms();
    QTreeWidget *list = frm_Main->findChild<QTreeWidget *>(QStringLiteral("lv1"));
    if (!list)
        return 1;
    frm_Main->show();

    // The stranger: another loopback address, as fast as the kernel takes it.
    std::atomic<bool> stop{false};
    std::atomic<long> sent{0};
    std::thread flood([&] {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = inet_addr("127.0.0.2");
        ::bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(quint16(udpLocal));
        const char payload[32] = "flood";
        while (!stop.load(std::memory_order_relaxed)) {
            if (::sendto(fd, payload, sizeof payload, 0, reinterpret_cast<sockaddr *>(&to), sizeof to) > 0)
                sent.fetch_add(1, std::memory_order_relaxed);
        }
        ::close(fd);
    });

    ClickProbe probe;
    probe.clock.start();
    list->viewport()->installEventFilter(&probe);
    QElapsedTimer ready;
    ready.start();
    qint64 measureFrom = -1;
    qint64 nextDue = -1; // in ns of probe.clock
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (measureFrom < 0) {
            // Every port started, or give up waiting after a minute.
            if (frm_Main->RowCount() < Ports && ready.elapsed() < 60000)
                return;
            std::fprintf(stderr, "%d rows after %lld ms\n", frm_Main->RowCount(), qint64(ready.elapsed()));
            // A second to settle: the first paint of 255 rows is not a click's wait.
            measureFrom = probe.clock.elapsed() + 1000;
        }
        if (probe.clock.elapsed() < measureFrom) {
            sent = 0;
            probe.ms.clear();
            probe.postedAt = -1;
            return;
        }
        if (probe.clock.elapsed() - measureFrom > seconds * 1000) {
            tick.stop();
            // Not quit(): that would close the windows, and the main window asks first.
            QCoreApplication::exit(0);
            return;
        }
        if (probe.postedAt >= 0)
            return; // the last click is not handled yet: its wait is still growing
        // The click counts from when it was due, so that a stall that also held this timer up
        // is part of its wait, as it would be for a user's click.
        const qint64 now = probe.clock.nsecsElapsed();
        if (nextDue < 0)
            nextDue = now;
        const QPoint at(5, 5);
        probe.postedAt = std::min(nextDue, now);
        nextDue = std::max(nextDue + 10'000'000, now);
        QCoreApplication::postEvent(list->viewport(),
                                    new QMouseEvent(QEvent::MouseButtonPress, at, list->viewport()->mapToGlobal(at),
                                                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    });
    tick.start(10);
    app.exec();
    stop = true;
    flood.join();

    std::vector<double> v = probe.ms;
    std::sort(v.begin(), v.end());
    auto at = [&](double q) { return v.empty() ? 0.0 : v[std::min(v.size() - 1, size_t(q * (v.size() - 1)))]; };
    std::printf("rows=%d samples=%zu p50=%.2f p99=%.2f max=%.2f datagrams_per_s=%.0f\n", frm_Main->RowCount(),
                v.size(), at(0.5), at(0.99), v.empty() ? 0.0 : v.back(), double(sent.load()) / seconds);
    std::fflush(stdout);
    // The windows' teardown with 255 ports is not what is measured. No guardian runs here to
    // take the ports' devpts instance away, so that and the sandbox go first.
    LumportPaths::DetachPrivatePts(LumportPaths::PortDir().toLocal8Bit().constData());
    dir.remove();
    _exit(0);
}
