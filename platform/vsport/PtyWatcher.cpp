#include "PtyWatcher.h"

#include "PtyPort.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QSocketNotifier>
#include <QThread>

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

PtyWatcher *PtyWatcher::instance()
{
    // Never destroyed: ports may outlive any static order, and the process closes the fd.
    static PtyWatcher *watcher = new PtyWatcher;
    return watcher;
}

PtyWatcher::PtyWatcher()
{
    m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd >= 0) {
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &PtyWatcher::onReadable);
    }
    // Ports live on the main thread in the program; should the first one not, the watcher still
    // belongs where the event loop runs for the whole process.
    if (QCoreApplication *app = QCoreApplication::instance())
        moveToThread(app->thread());
}

int PtyWatcher::addWatch(const QByteArray &path, TPtyPort *port)
{
    if (m_fd < 0)
        return -1;
    const int wd = inotify_add_watch(m_fd, path.constData(), IN_OPEN | IN_CLOSE);
    if (wd >= 0) {
        QMutexLocker locker(&m_lock);
        m_ports.insert(wd, port);
    }
    return wd;
}

void PtyWatcher::removeWatch(int wd)
{
    if (m_fd < 0 || wd < 0)
        return;
    {
        QMutexLocker locker(&m_lock);
        m_ports.remove(wd);
    }
    inotify_rm_watch(m_fd, wd);
}

void PtyWatcher::pump()
{
    if (QThread::currentThread() == thread() && !m_reading)
        onReadable();
}

void PtyWatcher::onReadable()
{
    // Gather the whole queue first, keeping each port's opens ('O') and closes ('C') in their
    // order: a close followed by an open is one application leaving and the next arriving, which
    // the state of the master alone cannot show once the next one holds the port.
    struct Hit { int wd; QByteArray seq; };
    std::vector<Hit> hits;
    auto hitFor = [&hits](int wd) -> Hit & {
        for (Hit &h : hits) {
            if (h.wd == wd)
                return h;
        }
        hits.push_back({wd, QByteArray()});
        return hits.back();
    };
    m_reading = true;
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
                QMutexLocker locker(&m_lock);
                for (auto it = m_ports.cbegin(); it != m_ports.cend(); ++it)
                    hitFor(it.key());
                continue;
            }
            if (ev->mask & IN_IGNORED) {
                QMutexLocker locker(&m_lock);
                m_ports.remove(ev->wd);
                continue;
            }
            Hit &h = hitFor(ev->wd);
            if (ev->mask & IN_OPEN)
                h.seq += 'O';
            if (ev->mask & IN_CLOSE)
                h.seq += 'C';
        }
    }
    m_reading = false;
    for (const Hit &h : hits) {
        TPtyPort *port = nullptr;
        {
            QMutexLocker locker(&m_lock);
            port = m_ports.value(h.wd, nullptr);
        }
        if (!port)
            continue;
        // Ports are destroyed on their own thread, so a port of this thread cannot vanish under
        // the call; for a port elsewhere, a queued call is dropped with the object.
        if (port->thread() == QThread::currentThread()) {
            port->slaveEvent(h.wd, h.seq);
        } else {
            const int wd = h.wd;
            const QByteArray seq = h.seq;
            QMetaObject::invokeMethod(port, [port, wd, seq] { port->slaveEvent(wd, seq); },
                                      Qt::QueuedConnection);
        }
    }
}
