#pragma once

#include <QAbstractEventDispatcher>
#include <QEvent>
#include <QAtomicInt>
#include <QHash>
#include <QVarLengthArray>

#include <poll.h>

#include <atomic>
#include <cstdint>
#include <vector>

// The event loop of the I/O threads. Qt's default loop on Linux runs on glib, whose waits are in
// whole milliseconds: a packet time-out of 1 ms then waits until the next millisecond boundary
// after the one it was due in, plus the kernel's timer slack, and every turn goes through glib's
// prepare, check and dispatch of several sources. This loop waits in one ppoll() with the nearest
// timer's deadline to the nanosecond (and the thread's timer slack lowered to match), takes posted
// calls on an eventfd, and hands ready descriptors to their notifiers, as Qt's own Unix loop does.
// Everything placed on an I/O thread (notifiers, timers, Qt's sockets while they look up and
// connect, queued calls) runs on it unchanged.
class TIODispatcher final : public QAbstractEventDispatcher
{
    Q_OBJECT
public:
    // Ends the program when the thread's wake-up descriptor cannot be had.
    explicit TIODispatcher(QObject *parent = nullptr);
    // Null instead when no descriptor is left (a flood of connections can use them all).
    static TIODispatcher *TryCreate();
    ~TIODispatcher() override;

    bool processEvents(QEventLoop::ProcessEventsFlags flags) override;

    void registerSocketNotifier(QSocketNotifier *notifier) override;
    void unregisterSocketNotifier(QSocketNotifier *notifier) override;

    void registerTimer(int timerId, qint64 interval, Qt::TimerType timerType, QObject *object) override;
    bool unregisterTimer(int timerId) override;
    bool unregisterTimers(QObject *object) override;
    QList<TimerInfo> registeredTimers(QObject *object) const override;
    int remainingTime(int timerId) override;

    void wakeUp() override;
    void interrupt() override;
    void startingUp() override;

protected:
    void connectNotify(const QMetaMethod &signal) override;

private:
    explicit TIODispatcher(int wakeFd);

    struct Timer
    {
        int id;
        qint64 interval; // ms
        Qt::TimerType type;
        QObject *object;
        int64_t deadline; // CLOCK_MONOTONIC, ns
        uint64_t serial;  // tells a reused id from the timer that had it
        bool active;      // its event is being delivered; a nested turn neither fires nor waits on it
    };
    struct NotifierSet
    {
        QSocketNotifier *n[3] = {nullptr, nullptr, nullptr}; // Read, Write, Exception
        short events() const;
    };

    bool Turn(QEventLoop::ProcessEventsFlags flags, bool watched);
    static int64_t Now();
    int FindTimer(int timerId) const;
    bool NextWait(timespec &ts) const;
    int ActivateTimers();
    int ActivateNotifiers(int polled);
    void RebuildPollSet();

    // Someone has connected to awake() or aboutToBlock(): until then a turn does not emit them,
    // which cost a port's round trip as much as its packet buffer. Never cleared again.
    std::atomic<bool> m_turnWatched{false};

    int m_wakeFd = -1;
    QAtomicInt m_wakeUps;   // 1 while a wake-up is written and not yet taken
    QAtomicInt m_interrupt; // the loop is to return without waiting

    std::vector<Timer> m_timers;
    uint64_t m_timerSerial = 0;

    // Posted events may be waiting: a wake-up was taken, or a nested turn ended, since the last
    // look. The first turn looks too, for what was posted before the loop ran.
    bool m_postedDue = true;
    int m_depth = 0; // turns in progress

    QHash<int, NotifierSet> m_notifiers;
    std::vector<pollfd> m_pollfds;       // [0] is the wake-up eventfd
    std::vector<NotifierSet> m_pollSets; // the notifiers of each entry of m_pollfds
    bool m_pollDirty = true;
    // Notifiers found ready and not yet told, one list per turn in progress (turns can nest);
    // a notifier unregistered meanwhile is taken out of them.
    // The list lives on the stack of its turn; a port's turn finds one or two ready.
    using ReadyList = QVarLengthArray<QSocketNotifier *, 16>;
    std::vector<ReadyList *> m_pending;
    // The event every ready notifier is handed, nested turns too: a notifier only reads its type,
    // and one made per turn cost its constructor and destructor in Qt's library.
    QEvent m_sockAct{QEvent::SockAct};
};
