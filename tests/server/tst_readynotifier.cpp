// The byte roads' notifier under both loops it runs on: the main thread's (glib) and the I/O
// threads' own.

#include "ReadyNotifier.h"
#include "TestPipe.h"
#include "Unit_IODispatcher.h"

#include <QThread>
#include <QtTest>

#include <unistd.h>

#include <memory>

class tst_ReadyNotifier : public QObject
{
    Q_OBJECT
private slots:
    void otherOfTheSameTurnGoneIsNotTold_data();
    void otherOfTheSameTurnGoneIsNotTold();
};

void tst_ReadyNotifier::otherOfTheSameTurnGoneIsNotTold_data()
{
    QTest::addColumn<bool>("ioLoop");
    QTest::addColumn<bool>("deleteIt");
    QTest::newRow("main-thread-disabled") << false << false;
    QTest::newRow("main-thread-deleted") << false << true;
    QTest::newRow("io-loop-disabled") << true << false;
    QTest::newRow("io-loop-deleted") << true << true;
}

// Two descriptors ready in one turn; whichever is told first closes the other's road, as a
// bridge drops a connection or a port from a handler. The other is not told, then or later.
void tst_ReadyNotifier::otherOfTheSameTurnGoneIsNotTold()
{
    QFETCH(bool, ioLoop);
    QFETCH(bool, deleteIt);
    QThread thread;
    QObject host;
    if (ioLoop) {
        thread.setEventDispatcher(new TIODispatcher);
        host.moveToThread(&thread);
        thread.start();
    }
    auto onLoop = [&](auto fn) {
        if (ioLoop)
            QMetaObject::invokeMethod(&host, fn, Qt::BlockingQueuedConnection);
        else
            fn();
    };

    Pipe p1, p2;
    // Both are readable before the loop first polls them: one turn finds both.
    p1.fill();
    p2.fill();
    QAtomicInt told, offThread;
    std::unique_ptr<TReadyNotifier> n[2];
    auto closeOther = [&](int self) {
        told.fetchAndAddOrdered(1);
        if (QThread::currentThread() != host.thread())
            offThread.fetchAndAddOrdered(1);
        n[self]->setEnabled(false);
        if (deleteIt)
            n[1 - self].reset();
        else
            n[1 - self]->setEnabled(false);
    };
    onLoop([&] {
        n[0].reset(new TReadyNotifier(p1.fd[0], QSocketNotifier::Read, nullptr,
                                      [&] { closeOther(0); }));
        n[1].reset(new TReadyNotifier(p2.fd[0], QSocketNotifier::Read, nullptr,
                                      [&] { closeOther(1); }));
    });
    QTRY_COMPARE_WITH_TIMEOUT(told.loadAcquire(), 1, 5000);
    // Posted calls go behind the turn that was under way, and behind the next one.
    for (int i = 0; i < 2; ++i) {
        QAtomicInt ran;
        QMetaObject::invokeMethod(&host, [&ran] { ran.storeRelease(1); }, Qt::QueuedConnection);
        QTRY_COMPARE_WITH_TIMEOUT(ran.loadAcquire(), 1, 5000);
    }
    QCOMPARE(told.loadAcquire(), 1);
    QCOMPARE(offThread.loadAcquire(), 0);
    onLoop([&] {
        n[0].reset();
        n[1].reset();
    });
    if (ioLoop) {
        thread.quit();
        thread.wait();
    }
}

QTEST_GUILESS_MAIN(tst_ReadyNotifier)
#include "tst_readynotifier.moc"
