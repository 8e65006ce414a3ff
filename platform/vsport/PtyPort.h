#pragma once

#include "IVSPortAx.h"
#include "PtyLink.h"
#include "PtyPace.h"
#include "PtyTermios2.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVarLengthArray>

#include <deque>
#include <vector>

class QSocketNotifier;
class QTimer;

// One virtual serial port on a pseudo-terminal: the master stays with us, applications open the
// slave through a link named as the COM port. Lives on the thread that created it and raises its
// events there; the create, delete and property calls may come from any thread.
class TPtyPort : public QObject, public IVSPortAx
{
    Q_OBJECT
public:
    TPtyPort();
    ~TPtyPort() override;

    bool CreatePortByName(const QString &Name) override;
    bool DeleteCurrentPort() override;
    int WriteBytes(const char *Data, int Count) override;
    int ReadBytes(char *Buffer, int &Count) override;
    bool CreatePortByNameEx(const QString &Name) override;
    bool EmulateBaudrate(bool On) override;

    bool PortOpened() const override;
    int RxCount() const override;
    bool PortExists() const override;
    int Baudrate() const override;
    int Databits() const override;
    int Parity() const override;
    int StopBits() const override;
    int WriteQueued() const override;
    bool WriteQueueFull() const override;
    QString LinkPath() const override;

    void SetEvents(IVSPortAxEvents *Events) override;

    // Called by the shared inotify watcher, queued to this object's thread, when the slave's
    // opens and closes have come: takes them from the watcher and acts on them.
    void slaveEvent();

    // "COM" and a number 1..255, nothing else.
    static bool IsValidPortName(const QString &Name);

    static constexpr qsizetype HighWater = 1024 * 1024;
    static constexpr qsizetype LowWater = 256 * 1024;
    // Beyond this much unread data the master is no longer read: the application's writes then
    // wait in the pty, as on a UART with flow control, rather than growing memory without end.
    static constexpr qsizetype RxLimit = 4 * 1024 * 1024;

private:
    // The events one step will raise, in order, once the lock is left.
    struct Event
    {
        enum Kind { Rx, OpenClose, Line, QueueFull } kind;
        bool flag = false;
        PtyLineSettings settings;
    };
    // Kept on the stack: a step raises one or two events, and a list on the heap cost each read
    // of the master an allocation.
    using Pending = QVarLengthArray<Event, 4>;

    bool createPort(const QString &Name, bool takeOver);
    void setupOnOwner(quint64 gen);
    void closeResourcesLocked();
    void reapRetired();

    void checkStateLocked(const QByteArray &seq, Pending &p, bool recheck = false);
    void onRecheck();
    void handleOpenedLocked();
    void handleClosedLocked(Pending &p);
    void reportOpenedLocked(Pending &p);
    bool strayDataLocked() const;
    void flushSlaveInputLocked();
    bool masterHungUpLocked() const;

    void onReadable();
    void onWritable();
    void onPaceTimer();
    void readMasterLocked(Pending &p, bool draining);
    void reserveRxLocked(qsizetype need);
    void resetRxLocked();
    void lineChangedLocked(Pending &p);
    void flushQueueLocked(Pending &p);
    void clearQueueLocked(Pending &p);
    void updateNotifiersLocked();
    void requestNotifierUpdate();
    void refillLocked();
    void resetPaceLocked();
    double byteRateLocked() const;
    // Arms the timer for the paced directions' next wake.
    void schedulePaceLocked();
    void raise(Pending p);
    void raiseOne(const Event &e);
    void startPaceTimer(int ms);
    qsizetype rxWaitingLocked() const { return m_rx.size() - m_rxHead; }
    // The settings the pty holds now, which a change not yet read from the master is already in;
    // the last ones known once the port is gone.
    PtyLineSettings currentLineSettings() const;
    // Whether the caller runs on the thread the port lives on; the calls of other threads are
    // handed over to it or left alone.
    bool onOwnerThread() const;

    mutable QMutex m_lock;
    IVSPortAxEvents *m_events = nullptr;

    // The port; m_gen tells a queued set-up whether it still belongs to the current port.
    int m_master = -1;
    quint64 m_gen = 0;
    PtyLink m_portLink;
    QByteArray m_slavePath;
    int m_wd = -1;
    QSocketNotifier *m_readN = nullptr;
    QSocketNotifier *m_writeN = nullptr;
    bool m_opened = false;
    bool m_setupDone = false;
    // The master reported EIO (its slave went away): leave it out of the poll set until the
    // next state check.
    bool m_masterEof = false;

    // Masters and notifiers of ports deleted from another thread, closed on this thread.
    struct Retired
    {
        int fd = -1;
        QSocketNotifier *readN = nullptr;
        QSocketNotifier *writeN = nullptr;
    };
    std::vector<Retired> m_retired;

    QByteArray m_rx;
    qsizetype m_rxHead = 0;
    std::deque<QByteArray> m_tx;
    qsizetype m_txHead = 0;
    qsizetype m_txBytes = 0;
    bool m_txFull = false;

    PtyLineSettings m_settings;
    PtyLineSettings m_reported;
    bool m_expectOwnSet = false;
    // While set, a line-settings change read from the master is only noted in m_lineSeen: it may
    // belong to the application that has just left or to the next one, and is reported once
    // that is known.
    bool m_deferLine = false;
    bool m_lineSeen = false;
    // Applications holding the slave, as counted from the watcher's opens and closes, and opens
    // already acted on (found from the master's state) whose event is still to come.
    int m_holders = 0;
    int m_openAhead = 0;
    bool m_fallPending = false;
    int m_rechecks = 0;
    static constexpr int MaxRechecks = 30;
    QTimer *m_recheckTimer = nullptr;

    // Baud-rate emulation: one token bucket per direction, in bytes.
    bool m_emulate = false;
    QTimer *m_paceTimer = nullptr;
    QElapsedTimer m_paceClock;
    PtyPaceBucket m_rxPace;
    PtyPaceBucket m_txPace;
    bool m_rxPaced = false;
    bool m_txPaced = false;
};
