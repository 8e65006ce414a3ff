#pragma once

#include <QHash>
#include <QMutex>
#include <QObject>

class QSocketNotifier;
class TPtyPort;

// The one inotify instance of the process: it reports opens and closes of every port's slave
// device to that port. The kernel allows only 128 inotify instances per user, so ports share it.
// It lives on the thread that first asks for it (the main thread in the program).
class PtyWatcher : public QObject
{
    Q_OBJECT
public:
    static PtyWatcher *instance();

    // Watches path for its port; returns the watch descriptor, or -1.
    int addWatch(const QByteArray &path, TPtyPort *port);
    void removeWatch(int wd);

    // Hands out what is queued now, when called on the watcher's own thread (elsewhere it does
    // nothing). A port calls it before it trusts a line-settings change, because an application's
    // open is queued here before that application can change anything.
    void pump();

private:
    PtyWatcher();
    void onReadable();

    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    QMutex m_lock;
    bool m_reading = false;
    QHash<int, TPtyPort *> m_ports;
};
