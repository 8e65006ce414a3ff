// How late a 1 ms packet time-out fires on an I/O thread: a precise single-shot QTimer is started
// again from its own tick COUNT times, on a thread with Qt's default loop (glib) and on one with
// the I/O threads' loop, and the overshoot beyond the interval is measured for each tick.
//
//     bench_timer [COUNT] [INTERVAL_MS]
//
// Prints one line per loop: "loop=glib p50us=... p99us=... maxus=..." (overshoot, µs).

#include "Unit_IODispatcher.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

std::vector<double> Overshoot(QAbstractEventDispatcher *Loop, int Count, int Interval)
{
    QThread thread;
    if (Loop)
        thread.setEventDispatcher(Loop);
    std::vector<double> us;
    us.reserve(size_t(Count));
    QObject host;
    host.moveToThread(&thread);
    thread.start();
    QMetaObject::invokeMethod(&host, [&] {
        auto *timer = new QTimer;
        timer->setTimerType(Qt::PreciseTimer);
        timer->setSingleShot(true);
        timer->setInterval(Interval);
        auto *clock = new QElapsedTimer;
        QObject::connect(timer, &QTimer::timeout, [&, timer, clock] {
            us.push_back(double(clock->nsecsElapsed()) / 1000.0 - Interval * 1000.0);
            if (int(us.size()) >= Count) {
                delete clock;
                timer->deleteLater();
                QThread::currentThread()->quit();
                return;
            }
            clock->start();
            timer->start();
        });
        clock->start();
        timer->start();
    }, Qt::QueuedConnection);
    thread.wait();
    std::sort(us.begin(), us.end());
    return us;
}

void Print(const char *Name, const std::vector<double> &us)
{
    if (us.empty())
        return;
    std::printf("loop=%s count=%zu p50us=%.1f p99us=%.1f maxus=%.1f\n", Name, us.size(),
                us[us.size() / 2], us[size_t(double(us.size()) * 0.99)], us.back());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(10, std::atoi(argv[1])) : 2000;
    const int interval = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
    Print("glib", Overshoot(nullptr, count, interval));
    Print("io", Overshoot(new TIODispatcher, count, interval));
    return 0;
}
