#pragma once

#include "IVSPortAx.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

// The program's side of the control: finds vsport.so through its registration file, loads it and
// forwards to one IVSPortAx instance. Without a valid registration, IsValid() is false and every
// operation fails (false / 0), which callers treat as "the control's class is missing".
class TVSPortAx : public QObject
{
    Q_OBJECT
public:
    explicit TVSPortAx(QObject *parent = nullptr);
    ~TVSPortAx() override;

    bool IsValid() const;
    // Why the control could not be created; empty when it was.
    QString ErrorText() const;

    bool CreatePortByName(const QString &Name);
    bool DeleteCurrentPort();
    int WriteBytes(const char *Data, int Count);
    int ReadBytes(char *Buffer, int &Count);
    bool CreatePortByNameEx(const QString &Name);
    bool EmulateBaudrate(bool On);

    bool PortOpened() const;
    int RxCount() const;
    bool PortExists() const;
    int Baudrate() const;
    int Databits() const;
    int Parity() const;
    int StopBits() const;
    int WriteQueued() const;
    bool WriteQueueFull() const;
    QString LinkPath() const;

    // Whoever acts on the port's events (the bridge) takes them by a call, each before the signal
    // below reaches whoever else listens: the data event of every round trip then costs no signal
    // hand-on. Set on the control's thread while no event can come (before the port is made, and
    // null before the handler goes); the handler must not delete the control from its calls.
    void SetHandler(IVSPortAxEvents *Handler) { m_handler = Handler; }

signals:
    void OnRxChar(QObject *ASender, int Count);
    void OnOpenClose(QObject *ASender, bool Opened);
    void OnBaudRate(QObject *ASender, int Baudrate);
    void OnLineControl(QObject *ASender, int StopBits, int Parity, int WordLength);
    void OnDTR(QObject *ASender, bool State);
    void OnRTS(QObject *ASender, bool State);
    void OnWriteQueueFull(QObject *ASender, bool Full);

protected:
    void connectNotify(const QMetaMethod &signal) override;

private:
    // Turns the plugin's callbacks into the signals above.
    class Sink;
    std::unique_ptr<Sink> m_sink;
    std::unique_ptr<IVSPortAx> m_impl;
    IVSPortAxEvents *m_handler = nullptr;
    // Someone has connected to OnRxChar: until then the event of every read is not emitted (the
    // handler is told by a call); Qt's look for receivers costs about a hundred instructions even
    // when there are none. Never cleared again.
    std::atomic<bool> m_rxCharHeard{false};
    QString m_error;
};
