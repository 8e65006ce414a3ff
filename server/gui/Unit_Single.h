#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QLocalServer;
class QSocketNotifier;

// One instance per machine (per sandbox in tests): the first instance listens on a local socket in
// the abstract namespace, so nothing is left behind when it dies; a later start sends "SHOW" to
// it and ends.
class TSingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit TSingleInstance(QObject *parent = nullptr);
    ~TSingleInstance() override;

    // Sends "SHOW" to a running instance. True when one answered the connection. Needs no
    // application object, so a second start creates none.
    static bool NotifyRunning(const QString &Name);

    // Starts listening; false when another instance holds the name.
    bool Listen(const QString &Name);

signals:
    void ShowRequested();

private:
    QLocalServer *m_server = nullptr;
};

// Turns SIGTERM and SIGINT into a signal on the main thread, so that `kill` closes the program
// through its normal close sequence.
class TQuitSignals : public QObject
{
    Q_OBJECT
public:
    explicit TQuitSignals(QObject *parent = nullptr);
    ~TQuitSignals() override;

signals:
    void QuitRequested(int Signal);

private:
    QSocketNotifier *m_notifier = nullptr;
};
