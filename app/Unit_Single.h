#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <list>

class QSocketNotifier;
class QTimer;

// One instance per user (per sandbox in tests): the first instance listens on a local socket in
// the abstract namespace, so nothing is left behind when it dies; a later start sends "SHOW" to
// it and ends. Anyone on the machine can reach an abstract socket, so both sides check who is at
// the other end (peer credentials): a listener of another user is not our instance, and a
// connection of another user is closed at once, as is one that says nothing within a second.
class TSingleInstance : public QObject
{
    Q_OBJECT
public:
    enum class Claim {
        First,     // the name is ours: this is the first instance (ListenFd is set)
        Notified,  // our own instance runs and was asked to show itself
        Unguarded  // every name is held by other users: run without the guard
    };

    // Before any application object exists: binds Name (or, when another user squats it, one of
    // a few names derived from it) or notifies the instance that holds it.
    static Claim ClaimOrNotify(const QString &Name, int &ListenFd);

    explicit TSingleInstance(QObject *parent = nullptr);
    ~TSingleInstance() override;

    // Sends "SHOW" to a running instance of this user. True when one took the connection; an
    // instance that is still starting is given up to WaitMs to listen. Needs no application
    // object, so a second start creates none.
    static bool NotifyRunning(const QString &Name, int WaitMs = 0);

    // Starts listening; false when another instance holds the name.
    bool Listen(const QString &Name);
    // Serves a socket ClaimOrNotify bound and listens on.
    void Adopt(int ListenFd);

    // A connection that sends nothing within this is closed.
    static constexpr int IdleMs = 1000;

signals:
    void ShowRequested();

private:
    struct Conn;
    void acceptAll();
    void readConn(Conn *c);
    void closeConn(Conn *c);

    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_backoff = nullptr;
    std::list<Conn *> m_conns;
};

// Who may run as the program: the holder of two locks (flock), which the kernel drops when the
// process dies. One lies in the user's private runtime folder, which nobody else can reach: one
// instance per user. One lies beside program.ini: one instance per program folder, whoever runs
// it, root included, so that two instances never rewrite one saved list. The socket above only
// carries "SHOW"; anyone can squat its names, nobody can take these locks from us.
class TInstanceLocks
{
public:
    enum class Result {
        Ours,  // this process holds them (or a lock that cannot be made protects nothing)
        Taken  // another instance holds one of them, or might: this start must end
    };
    // Takes both and keeps them until the process ends. Why, in Chinese or English: on Taken, who
    // holds them; on Ours, empty or a warning about a lock that could not be used.
    static Result Take(bool Chinese, QString &Why);

    // Takes the lock on File: Held, Busy (someone holds it) or Unusable (Why says why). The
    // descriptor stays open, close-on-exec, for the life of the process.
    enum class Lock { Held, Busy, Unusable };
    static Lock LockFile(const QString &File, bool PrivateFolder, QString &Why);
};

// Turns SIGTERM and SIGINT into a signal on the main thread, so that `kill` closes the program
// through its normal close sequence.
class TQuitSignals : public QObject
{
    Q_OBJECT
public:
    explicit TQuitSignals(QObject *parent = nullptr);
    ~TQuitSignals() override;

    // Until this is called, SIGTERM and SIGINT end the process at once: a start-up that is stuck
    // (a file that never ends, a port that cannot be made) still answers them, and the port
    // guardian removes whatever links it had made.
    static void StartupDone();

signals:
    void QuitRequested(int Signal);

private:
    QSocketNotifier *m_notifier = nullptr;
};
