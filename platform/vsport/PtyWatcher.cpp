#include "PtyWatcher.h"

#include <QMetaObject>
#include <QMutexLocker>
#include <QObject>

#include <cerrno>
#include <csignal>
#include <thread>
#include <utility>

#include <poll.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <unistd.h>

PtyWatcher *PtyWatcher::instance()
{
    // Never destroyed: ports may outlive any static order, and its thread runs to the process's
    // end.
    static PtyWatcher *watcher = new PtyWatcher;
    return watcher;
}

PtyWatcher::PtyWatcher()
{
    m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0)
        return;
    // Its own thread, so that no port's thread, however busy, holds up the others' opens.
    std::thread([this] { run(); }).detach();
}

void PtyWatcher::run()
{
    // The program's signals are for its other threads.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    pthread_setname_np(pthread_self(), "lumport-ptywatch");
    for (;;) {
        struct pollfd pfd { m_fd, POLLIN, 0 };
        const int n = poll(&pfd, 1, -1);
        if (n < 0 && errno != EINTR)
            return;
        if (n > 0) {
            QMutexLocker locker(&m_lock);
            readLocked();
        }
    }
}

int PtyWatcher::addWatch(const QByteArray &path, QObject *port, std::function<void()> wake)
{
    if (m_fd < 0)
        return -1;
    QMutexLocker locker(&m_lock);
    const int wd = inotify_add_watch(m_fd, path.constData(), IN_OPEN | IN_CLOSE);
    if (wd >= 0)
        m_watches.insert(wd, Watch{port, std::move(wake), QByteArray(), false, false});
    return wd;
}

void PtyWatcher::removeWatch(int wd)
{
    if (m_fd < 0 || wd < 0)
        return;
    QMutexLocker locker(&m_lock);
    m_watches.remove(wd);
    inotify_rm_watch(m_fd, wd);
}

void PtyWatcher::pump()
{
    if (m_fd < 0)
        return;
    QMutexLocker locker(&m_lock);
    readLocked();
}

bool PtyWatcher::take(int wd, QByteArray &seq)
{
    QMutexLocker locker(&m_lock);
    const auto it = m_watches.find(wd);
    if (it == m_watches.end())
        return false;
    Watch &w = it.value();
    const bool any = w.recheck || !w.seq.isEmpty();
    seq = std::exchange(w.seq, QByteArray());
    w.recheck = false;
    w.woken = false;
    return any;
}

void PtyWatcher::readLocked()
{
    // Each port's opens ('O') and closes ('C') are kept in their order: a close followed by an
    // open is one application leaving and the next arriving, which the state of the master
    // alone cannot show once the next one holds the port.
    alignas(struct inotify_event) char buf[16384];
    for (;;) {
        const ssize_t n = read(m_fd, buf, sizeof buf);
        if (n <= 0)
            break;
        for (ssize_t off = 0; off + ssize_t(sizeof(inotify_event)) <= n;) {
            const auto *ev = reinterpret_cast<const inotify_event *>(buf + off);
            off += sizeof(inotify_event) + ev->len;
            if (ev->mask & IN_Q_OVERFLOW) {
                // Events were lost: every port looks at its master again.
                for (Watch &w : m_watches)
                    w.recheck = true;
                continue;
            }
            const auto it = m_watches.find(ev->wd);
            if (it == m_watches.end())
                continue;
            if (ev->mask & IN_IGNORED) {
                m_watches.erase(it);
                continue;
            }
            if (ev->mask & IN_OPEN)
                it->seq += 'O';
            if (ev->mask & IN_CLOSE)
                it->seq += 'C';
        }
    }
    // One call per port until it has taken its events; a queued call is dropped with its port.
    for (Watch &w : m_watches) {
        if (w.woken || (w.seq.isEmpty() && !w.recheck))
            continue;
        w.woken = true;
        QMetaObject::invokeMethod(w.port, [wake = w.wake] { wake(); }, Qt::QueuedConnection);
    }
}
