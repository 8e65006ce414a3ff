#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>

#include <functional>

class QObject;

// The one inotify instance of the process: it collects the opens and closes of every port's
// slave device for that port. The kernel allows only 128 inotify instances per user, so ports
// share it, whichever threads they live on.
//
// A thread of the watcher's own waits for the queue and moves what it holds into the table,
// under the lock; pump() does the same at once on the caller's thread. Either way a port with
// new events gets one queued call of the wake it handed in, on the port object's thread, where it
// takes its events with take(). The port pointer is used only under the lock, and removeWatch()
// takes the entry out under it, so nothing reaches a port once its watch is gone.
class PtyWatcher
{
public:
    static PtyWatcher *instance();

    // Watches path for its port; returns the watch descriptor, or -1. Any thread. wake is
    // queued to port's thread and dropped with port.
    int addWatch(const QByteArray &path, QObject *port, std::function<void()> wake);
    void removeWatch(int wd);

    // Reads what the kernel has queued now. A port calls it before it trusts a line-settings
    // change, because an application's open is queued here before that application can change
    // anything; the port then takes its own share with take().
    void pump();

    // The opens ('O') and closes ('C') of watch wd since the last take, in order; true when
    // there is something to look at (events, or some were lost and the master must be looked
    // at again).
    bool take(int wd, QByteArray &seq);

private:
    PtyWatcher();
    void run();
    void readLocked();

    struct Watch
    {
        QObject *port = nullptr;
        std::function<void()> wake;
        QByteArray seq;
        bool recheck = false;
        bool woken = false;
    };

    int m_fd = -1;
    QMutex m_lock;
    QHash<int, Watch> m_watches;
};
