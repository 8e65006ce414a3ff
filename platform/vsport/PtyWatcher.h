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

private:
    PtyWatcher();
    void onReadable();

    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    QMutex m_lock;
    QHash<int, TPtyPort *> m_ports;
};
