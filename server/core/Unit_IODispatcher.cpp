#include "Unit_IODispatcher.h"

#include <QCoreApplication>
#include <QMetaMethod>
#include <QSocketNotifier>
#include <QTimerEvent>

#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>

namespace {
constexpr int64_t NsPerMs = 1000000;
// What the kernel may add to a wait of this thread: the default (50 µs) is a twentieth of the
// packet time-out a port runs with by default.
constexpr unsigned long TimerSlackNs = 1000;

// The readiness that tells each kind of notifier, as Qt's own Unix loop maps it.
constexpr short ReadyFlags[3] = {
    POLLIN | POLLHUP | POLLERR,  // Read
    POLLOUT | POLLHUP | POLLERR, // Write
    POLLPRI | POLLHUP | POLLERR, // Exception
};
} // namespace

short TIODispatcher::NotifierSet::events() const
{
    short e = 0;
    if (n[QSocketNotifier::Read])
        e |= POLLIN;
    if (n[QSocketNotifier::Write])
        e |= POLLOUT;
    if (n[QSocketNotifier::Exception])
        e |= POLLPRI;
    return e;
}

TIODispatcher::TIODispatcher(QObject *parent)
    : TIODispatcher(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
    if (m_wakeFd < 0)
        qFatal("TIODispatcher: eventfd failed: %s", strerror(errno));
    setParent(parent);
}

TIODispatcher::TIODispatcher(int wakeFd)
    : m_wakeFd(wakeFd)
{
}

TIODispatcher *TIODispatcher::TryCreate()
{
    const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return fd < 0 ? nullptr : new TIODispatcher(fd);
}

TIODispatcher::~TIODispatcher()
{
    close(m_wakeFd);
}

void TIODispatcher::startingUp()
{
    // Runs on the thread itself: the slack is a property of the waiting thread.
    prctl(PR_SET_TIMERSLACK, TimerSlackNs, 0, 0, 0);
}

int64_t TIODispatcher::Now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// --- the loop ------------------------------------------------------------------------------

bool TIODispatcher::processEvents(QEventLoop::ProcessEventsFlags flags)
{
    m_interrupt.storeRelaxed(0);
    ++m_depth;
    const bool watched = m_turnWatched.load(std::memory_order_relaxed);
    if (watched)
        emit awake();
    // Posted calls of this thread, once something has been posted: every post wakes the loop
    // (QCoreApplication::postEvent calls wakeUp() once the event is in the list), so without a
    // wake-up taken since the last look the list holds nothing new, and looking cost each turn
    // a hundred instructions. One posted meanwhile wakes the wait below at once.
    if (m_postedDue) {
        m_postedDue = false;
        QCoreApplication::sendPostedEvents();
    }
    const bool result = Turn(flags, watched);
    // A nested turn may have left deferred deletes of an outer level in the list, put back there
    // without a wake-up: the outer loop looks again.
    if (--m_depth > 0)
        m_postedDue = true;
    return result;
}

bool TIODispatcher::Turn(QEventLoop::ProcessEventsFlags flags, bool watched)
{
    const bool withTimers = !(flags & QEventLoop::X11ExcludeTimers);
    const bool withNotifiers = !(flags & QEventLoop::ExcludeSocketNotifiers);
    const bool canWait = (flags & QEventLoop::WaitForMoreEvents) && !m_interrupt.loadRelaxed();
    if (canWait && watched)
        emit aboutToBlock();
    if (m_interrupt.loadRelaxed())
        return false;

    timespec wait = {0, 0};
    timespec *timeout = &wait;
    if (canWait && !(withTimers && NextWait(wait)))
        timeout = nullptr;

    if (m_pollDirty)
        RebuildPollSet();
    // Without notifiers only the wake-up is watched; the set itself stays as it is. The kernel
    // writes every entry's revents, so nothing is cleared beforehand.
    const nfds_t count = withNotifiers ? nfds_t(m_pollfds.size()) : 1;
    const int polled = ppoll(m_pollfds.data(), count, timeout, nullptr);
    if (polled < 0 && errno != EINTR && errno != EAGAIN)
        qErrnoWarning("TIODispatcher: ppoll");

    int handled = 0;
    if (polled > 0) {
        if (m_pollfds[0].revents & POLLIN) {
            eventfd_t value;
            eventfd_read(m_wakeFd, &value);
            m_wakeUps.storeRelease(0);
            m_postedDue = true;
            ++handled;
        }
        if (withNotifiers)
            handled += ActivateNotifiers(int(count));
    }
    // Looked at here: a call that finds no timer still cost a port's turn twenty instructions.
    if (withTimers && !m_timers.empty())
        handled += ActivateTimers();
    return handled > 0;
}

void TIODispatcher::connectNotify(const QMetaMethod &signal)
{
    if (signal == QMetaMethod::fromSignal(&QAbstractEventDispatcher::awake)
        || signal == QMetaMethod::fromSignal(&QAbstractEventDispatcher::aboutToBlock))
        m_turnWatched.store(true, std::memory_order_relaxed);
}

void TIODispatcher::wakeUp()
{
    // Called from any thread; one write stands for every wake-up until the loop takes it.
    if (m_wakeUps.testAndSetAcquire(0, 1))
        eventfd_write(m_wakeFd, 1);
}

void TIODispatcher::interrupt()
{
    m_interrupt.storeRelaxed(1);
    wakeUp();
}

// --- socket notifiers ----------------------------------------------------------------------

void TIODispatcher::RebuildPollSet()
{
    m_pollfds.clear();
    m_pollSets.clear();
    m_pollfds.reserve(size_t(m_notifiers.size()) + 1);
    m_pollSets.reserve(size_t(m_notifiers.size()) + 1);
    m_pollfds.push_back(pollfd{m_wakeFd, POLLIN, 0});
    m_pollSets.emplace_back();
    for (auto it = m_notifiers.cbegin(); it != m_notifiers.cend(); ++it) {
        m_pollfds.push_back(pollfd{it.key(), it.value().events(), 0});
        m_pollSets.push_back(it.value());
    }
    m_pollDirty = false;
}

void TIODispatcher::registerSocketNotifier(QSocketNotifier *notifier)
{
    const int fd = int(notifier->socket());
    const int type = int(notifier->type());
    NotifierSet &set = m_notifiers[fd];
    if (set.n[type] && set.n[type] != notifier)
        qWarning("TIODispatcher: more than one socket notifier for descriptor %d and type %d", fd,
                 type);
    set.n[type] = notifier;
    m_pollDirty = true;
}

void TIODispatcher::unregisterSocketNotifier(QSocketNotifier *notifier)
{
    for (ReadyList *list : m_pending)
        std::replace(list->begin(), list->end(), notifier, static_cast<QSocketNotifier *>(nullptr));
    const int fd = int(notifier->socket());
    auto it = m_notifiers.find(fd);
    if (it == m_notifiers.end())
        return;
    const int type = int(notifier->type());
    if (it->n[type] != notifier)
        return;
    it->n[type] = nullptr;
    if (!it->n[0] && !it->n[1] && !it->n[2])
        m_notifiers.erase(it);
    m_pollDirty = true;
}

int TIODispatcher::ActivateNotifiers(int polled)
{
    // All that was found ready is collected before any handler runs: a handler may close and
    // unregister another descriptor of the same turn, which then is not told. The poll set was
    // rebuilt before the poll if any notifier came or went since, so each entry's notifiers are
    // its descriptor's.
    ReadyList ready;
    for (int i = 1; i < polled; ++i) {
        const pollfd &p = m_pollfds[size_t(i)];
        if (!p.revents)
            continue;
        const NotifierSet &set = m_pollSets[size_t(i)];
        for (int type = 0; type < 3; ++type) {
            QSocketNotifier *n = set.n[type];
            if (!n)
                continue;
            if (p.revents & POLLNVAL) {
                // A descriptor closed under its notifier would be reported on every turn.
                qWarning("TIODispatcher: descriptor %d was closed under its notifier; disabling it",
                         p.fd);
                n->setEnabled(false);
                continue;
            }
            if (p.revents & ReadyFlags[type])
                ready.push_back(n);
        }
    }
    if (ready.empty())
        return 0;
    m_pending.push_back(&ready);
    int told = 0;
    for (qsizetype i = 0; i < ready.size(); ++i) {
        QSocketNotifier *n = ready[i];
        if (!n)
            continue;
        ready[i] = nullptr;
        // Straight to the notifier: the application's notify() and its filters are the
        // windows' (its filters see only the main thread's objects), and going through them cost
        // each ready descriptor as much as its handler.
        static_cast<QObject *>(n)->event(&m_sockAct);
        ++told;
    }
    // Nested turns have taken theirs off again: this turn's list is the last one.
    m_pending.pop_back();
    return told;
}

// --- timers --------------------------------------------------------------------------------

int TIODispatcher::FindTimer(int timerId) const
{
    for (size_t i = 0; i < m_timers.size(); ++i) {
        if (m_timers[i].id == timerId)
            return int(i);
    }
    return -1;
}

void TIODispatcher::registerTimer(int timerId, qint64 interval, Qt::TimerType timerType,
                                  QObject *object)
{
    // Every kind of timer is kept to its deadline: a coarse timer is allowed to be late, not
    // required to be, and the few timers of these threads gain nothing from being gathered.
    const int64_t deadline = Now() + int64_t(interval) * NsPerMs;
    m_timers.push_back(Timer{timerId, interval, timerType, object, deadline, ++m_timerSerial, false});
}

bool TIODispatcher::unregisterTimer(int timerId)
{
    const int i = FindTimer(timerId);
    if (i < 0)
        return false;
    m_timers.erase(m_timers.begin() + i);
    return true;
}

bool TIODispatcher::unregisterTimers(QObject *object)
{
    const auto end = std::remove_if(m_timers.begin(), m_timers.end(),
                                    [object](const Timer &t) { return t.object == object; });
    const bool any = end != m_timers.end();
    m_timers.erase(end, m_timers.end());
    return any;
}

QList<QAbstractEventDispatcher::TimerInfo> TIODispatcher::registeredTimers(QObject *object) const
{
    QList<TimerInfo> list;
    for (const Timer &t : m_timers) {
        if (t.object == object)
            list.append(TimerInfo(t.id, int(t.interval), t.type));
    }
    return list;
}

int TIODispatcher::remainingTime(int timerId)
{
    const int i = FindTimer(timerId);
    if (i < 0)
        return -1;
    const int64_t left = m_timers[size_t(i)].deadline - Now();
    return left <= 0 ? 0 : int((left + NsPerMs - 1) / NsPerMs);
}

bool TIODispatcher::NextWait(timespec &ts) const
{
    int64_t nearest = INT64_MAX;
    for (const Timer &t : m_timers) {
        if (!t.active)
            nearest = std::min(nearest, t.deadline);
    }
    if (nearest == INT64_MAX)
        return false;
    const int64_t left = std::max<int64_t>(0, nearest - Now());
    ts.tv_sec = time_t(left / 1000000000);
    ts.tv_nsec = long(left % 1000000000);
    return true;
}

int TIODispatcher::ActivateTimers()
{
    if (m_timers.empty())
        return 0;
    const int64_t now = Now();
    // Due timers in the order of their deadlines; each fires at most once per turn, so a timer
    // of interval 0 cannot hold the loop.
    std::vector<std::pair<int64_t, uint64_t>> due;
    for (const Timer &t : m_timers) {
        if (!t.active && t.deadline <= now)
            due.emplace_back(t.deadline, t.serial);
    }
    std::sort(due.begin(), due.end());
    int fired = 0;
    for (const auto &d : due) {
        auto it = std::find_if(m_timers.begin(), m_timers.end(),
                               [&](const Timer &t) { return t.serial == d.second; });
        if (it == m_timers.end() || it->active)
            continue;
        // The next deadline follows the last one, not the late wake-up, unless a whole period
        // was missed.
        it->deadline += int64_t(it->interval) * NsPerMs;
        if (it->deadline <= now)
            it->deadline = now + int64_t(it->interval) * NsPerMs;
        it->active = true;
        const int id = it->id;
        QObject *object = it->object;
        const uint64_t serial = it->serial;
        QTimerEvent event(id);
        QCoreApplication::sendEvent(object, &event);
        ++fired;
        // The handler may have killed the timer, or others: look it up again.
        auto again = std::find_if(m_timers.begin(), m_timers.end(),
                                  [&](const Timer &t) { return t.serial == serial; });
        if (again != m_timers.end())
            again->active = false;
    }
    return fired;
}
