// The I/O threads' own event loop: timers, notifiers and posted calls as Qt's loops deliver them.

#include "TestPipe.h"
#include "Unit_IODispatcher.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QPointer>
#include <QSocketNotifier>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <unistd.h>

#include <atomic>
#include <memory>

namespace {

// A thread running the loop, with an object on it to run calls on.
struct LoopThread
{
    QThread thread;
    QObject host;
    LoopThread()
    {
        thread.setEventDispatcher(new TIODispatcher);
        host.moveToThread(&thread);
        thread.start();
    }
    ~LoopThread()
    {
        thread.quit();
        thread.wait();
    }
    template <class F>
    void run(F &&fn)
    {
        QMetaObject::invokeMethod(&host, std::forward<F>(fn), Qt::BlockingQueuedConnection);
    }
};


} // namespace

class tst_IODispatcher : public QObject
{
    Q_OBJECT
private slots:
    void timersFireInDeadlineOrderNeverEarly();
    void notifierDisabledInTheSameTurnIsNotTold();
    void zeroTimerLeavesRoomForNotifiers();
    void callsAndQuitFromAnotherThreadWakeTheLoop();
    void deleteLaterOutlivesNestedTurns();
    void turnSignalsReachWhoeverConnects();
};

void tst_IODispatcher::timersFireInDeadlineOrderNeverEarly()
{
    LoopThread loop;
    QMutex lock;
    QStringList fired;
    QList<qint64> firedNs;
    // Each timer's deadline lies between its start's two readings of the clock, plus its interval.
    QHash<QString, std::pair<qint64, qint64>> due;
    std::vector<std::unique_ptr<QTimer>> timers;
    QElapsedTimer clock;
    clock.start();
    loop.run([&] {
        // Started longest first; the 1 ms one kills the other 1 ms one, which is due in the same
        // turn and must not fire.
        const struct { const char *name; int ms; } table[] = {{"c", 3}, {"a", 1}, {"killed", 1}, {"b", 2}};
        qint64 last = 0;
        for (const auto &row : table) {
            auto *t = new QTimer;
            t->setTimerType(Qt::PreciseTimer);
            t->setSingleShot(true);
            t->setInterval(row.ms);
            const QString name = QString::fromLatin1(row.name);
            QObject::connect(t, &QTimer::timeout, [&, name] {
                QMutexLocker locker(&lock);
                fired << name;
                firedNs << clock.nsecsElapsed();
                if (name == QLatin1String("a"))
                    timers[2]->stop();
            });
            timers.emplace_back(t);
            const qint64 ns = qint64(row.ms) * 1000000;
            const qint64 before = clock.nsecsElapsed();
            t->start();
            due.insert(name, {before + ns, clock.nsecsElapsed() + ns});
            last = std::max(last, due.value(name).second);
        }
        // Held until all are due, so that one turn finds them all and only their deadlines can
        // order them, however slowly this thread got here.
        while (clock.nsecsElapsed() < last)
            QThread::usleep(100);
    });
    const auto count = [&] {
        QMutexLocker locker(&lock);
        return fired.size();
    };
    QTRY_COMPARE_WITH_TIMEOUT(count(), 3, 5000);
    // Behind the turn that fired them: the killed one had its turn too.
    loop.run([&] { timers.clear(); });
    QStringList names = fired;
    names.sort();
    QCOMPARE(names, (QStringList{"a", "b", "c"}));
    for (int i = 0; i < fired.size(); ++i) {
        QVERIFY2(firedNs.at(i) >= due.value(fired.at(i)).first, "a packet time-out must never end early");
        // A timer fired after another only if its deadline may be the later one.
        if (i > 0)
            QVERIFY2(due.value(fired.at(i)).second >= due.value(fired.at(i - 1)).first, qPrintable(fired.join(' ')));
    }
}

void tst_IODispatcher::notifierDisabledInTheSameTurnIsNotTold()
{
    LoopThread loop;
    Pipe p1, p2;
    // Both are readable before the loop first polls them: one turn finds both.
    p1.fill();
    p2.fill();
    QAtomicInt told;
    std::unique_ptr<QSocketNotifier> n1, n2;
    loop.run([&] {
        n1.reset(new QSocketNotifier(p1.fd[0], QSocketNotifier::Read));
        n2.reset(new QSocketNotifier(p2.fd[0], QSocketNotifier::Read));
        // Whichever is told first closes the other's road, as a bridge drops a connection.
        QObject::connect(n1.get(), &QSocketNotifier::activated, [&] {
            told.fetchAndAddOrdered(1);
            n1->setEnabled(false);
            n2->setEnabled(false);
        });
        QObject::connect(n2.get(), &QSocketNotifier::activated, [&] {
            told.fetchAndAddOrdered(1);
            n1->setEnabled(false);
            n2->setEnabled(false);
        });
    });
    QTRY_COMPARE_WITH_TIMEOUT(told.loadAcquire(), 1, 5000);
    // A posted call goes behind every turn that was under way: the other one is not told later.
    loop.run([] {});
    loop.run([] {});
    QCOMPARE(told.loadAcquire(), 1);
    loop.run([&] {
        n1.reset();
        n2.reset();
    });
}

void tst_IODispatcher::zeroTimerLeavesRoomForNotifiers()
{
    LoopThread loop;
    Pipe p;
    QAtomicInt ticks, reads;
    std::unique_ptr<QTimer> spin;
    std::unique_ptr<QSocketNotifier> n;
    loop.run([&] {
        spin.reset(new QTimer);
        spin->setInterval(0);
        QObject::connect(spin.get(), &QTimer::timeout, [&] { ticks.fetchAndAddOrdered(1); });
        spin->start();
        n.reset(new QSocketNotifier(p.fd[0], QSocketNotifier::Read));
        QObject::connect(n.get(), &QSocketNotifier::activated, [&] {
            char c;
            (void)!::read(p.fd[0], &c, 1);
            reads.fetchAndAddOrdered(1);
        });
    });
    p.fill();
    QTRY_COMPARE_WITH_TIMEOUT(reads.loadAcquire(), 1, 5000);
    QVERIFY(ticks.loadAcquire() > 0);
    loop.run([&] {
        spin.reset();
        n.reset();
    });
}

void tst_IODispatcher::callsAndQuitFromAnotherThreadWakeTheLoop()
{
    auto loop = std::make_unique<LoopThread>();
    // Nothing to wait for on the thread: only the wake-up can bring these calls in.
    for (int i = 0; i < 100; ++i) {
        int seen = -1;
        loop->run([&seen, i] { seen = i; });
        QCOMPARE(seen, i);
    }
    int remaining = -2;
    loop->run([&] {
        QTimer t;
        t.start(60000);
        remaining = t.remainingTime();
    });
    QVERIFY(remaining > 59000 && remaining <= 60000);
    loop->thread.quit();
    QVERIFY(loop->thread.wait(5000));
    loop.reset();
}

// A deferred delete asked for by a timer's handler that then turns the loop itself waits for
// that handler's level: the nested turns put it back into the list without a wake-up (the first
// takes the delete's own), and the outer loop must still look once they are over. Nothing else
// is posted meanwhile, so only that look can delete the object.
void tst_IODispatcher::deleteLaterOutlivesNestedTurns()
{
    LoopThread loop;
    QPointer<QObject> doomed;
    std::unique_ptr<QTimer> timer;
    std::atomic<bool> nestedDone{false};
    loop.run([&] {
        doomed = new QObject;
        timer.reset(new QTimer);
        timer->setSingleShot(true);
        QObject::connect(timer.get(), &QTimer::timeout, [&] {
            doomed->deleteLater();
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            nestedDone = true;
        });
        timer->start(0);
    });
    QTRY_VERIFY_WITH_TIMEOUT(nestedDone.load(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(doomed.isNull(), 5000);
    loop.run([&] { timer.reset(); });
}

// A loop nobody watches does not announce its turns; once someone connects, every turn says
// that it woke and, before it waits, that it is about to block.
void tst_IODispatcher::turnSignalsReachWhoeverConnects()
{
    LoopThread loop;
    QAbstractEventDispatcher *dispatcher = loop.thread.eventDispatcher();
    QVERIFY(dispatcher);
    std::atomic<int> awake{0}, blocking{0};
    loop.run([&] {
        QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, dispatcher, [&] { ++awake; },
                         Qt::DirectConnection);
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, [&] { ++blocking; },
                         Qt::DirectConnection);
    });
    // Each blocking call is taken in a turn that began after the last one's.
    for (int i = 0; i < 3; ++i)
        loop.run([] {});
    QVERIFY(awake.load() >= 3);
    QVERIFY(blocking.load() >= 2);
    loop.run([&] { dispatcher->disconnect(); });
}

QTEST_GUILESS_MAIN(tst_IODispatcher)
#include "tst_iodispatcher.moc"
