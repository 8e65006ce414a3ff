#pragma once

#include <QByteArray>
#include <QString>

// A port's name in the port folder: the link applications open, and the lock that tells a live
// link from one left by a process that died. Holding the lock makes the name ours; the link is
// made in one step once the terminal behind it is ready, and removed while the lock is still
// held, so nobody can have taken it over in between. Not thread-safe: its port guards it.
class PtyLink
{
public:
    PtyLink() = default;
    ~PtyLink();
    PtyLink(const PtyLink &) = delete;
    PtyLink &operator=(const PtyLink &) = delete;

    // Takes the name's lock. False when another process serves the port, the folder is not
    // ours, or a link is there and takeOver is not set (or it is no link).
    bool claim(const QString &Name, bool takeOver);
    // Points the link at slave, replacing a stale one in one step.
    bool publish(const QByteArray &slave);
    // Gives up the name: removes the link (once published) and the lock file.
    void release();

    bool held() const { return m_lockFd >= 0; }
    // The link's path, empty while nothing is published.
    QString path() const { return m_published ? m_link : QString(); }

private:
    QString m_name;
    QString m_link;
    QString m_lockPath;
    int m_lockFd = -1;
    bool m_published = false;
};

// Opens the master of a fresh pseudo-terminal for a port, non-blocking, and names its slave;
// -1 on failure. As root the terminal comes from the program's own devpts instance in the port
// folder, so that a link a killed program left can only lead into that instance.
int PtyOpenMaster(QByteArray &slave);
// Gives a port's terminal the access of a serial device (see the folder's README).
bool PtySetSlaveAccess(const char *slave);
