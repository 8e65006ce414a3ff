#pragma once

#include <QString>
#include <QtPlugin>

// The interface between the program and the virtual serial port control plugin (vsport.so).
// One IVSPortAx instance serves one port. It lives on the thread that owns the port's byte road
// (the main thread or an I/O thread), is created and destroyed there and raises its events
// there; the create, delete and property calls may come from any other thread.

// Receives the events of one port, always on the thread the instance lives on.
class IVSPortAxEvents
{
public:
    virtual ~IVSPortAxEvents() = default;
    // Bytes the application wrote are waiting; Count is what has arrived so far.
    virtual void OnRxChar(int Count) = 0;
    // An application opened (true) or closed (false) the port.
    virtual void OnOpenClose(bool Opened) = 0;
    // The application set its line settings: OnBaudRate then OnLineControl, codes as the properties.
    virtual void OnBaudRate(int Baudrate) = 0;
    virtual void OnLineControl(int StopBits, int Parity, int WordLength) = 0;
    // Modem lines; a pseudo-terminal has none, so these never fire here.
    virtual void OnDTR(bool State) = 0;
    virtual void OnRTS(bool State) = 0;
    // The write queue towards the application went above (true) or back below (false) its
    // high-water mark. Whoever feeds the port should stop while it is above.
    virtual void OnWriteQueueFull(bool Full) = 0;
};

class IVSPortAx
{
public:
    virtual ~IVSPortAx() = default;

    virtual bool CreatePortByName(const QString &Name) = 0;
    virtual bool DeleteCurrentPort() = 0;
    virtual int WriteBytes(const char *Data, int Count) = 0;
    virtual int ReadBytes(char *Buffer, int &Count) = 0;
    virtual bool CreatePortByNameEx(const QString &Name) = 0;
    virtual bool EmulateBaudrate(bool On) = 0;

    virtual bool PortOpened() const = 0;
    virtual int RxCount() const = 0;
    virtual bool PortExists() const = 0;
    virtual int Baudrate() const = 0;
    // Parity: 0 none, 1 odd, 2 even, 3 mark, 4 space. StopBits: 0 one, 1 one and a half, 2 two.
    virtual int Databits() const = 0;
    virtual int Parity() const = 0;
    virtual int StopBits() const = 0;

    // Bytes accepted by WriteBytes that the pseudo-terminal has not taken yet, and whether that
    // is above the high-water mark.
    virtual int WriteQueued() const = 0;
    virtual bool WriteQueueFull() const = 0;
    // The path of the port's link ("/dev/lumport/COM5"), empty while no port exists.
    virtual QString LinkPath() const = 0;

    virtual void SetEvents(IVSPortAxEvents *Events) = 0;
};

// The plugin's root object implements this factory.
class IVSPortAxFactory
{
public:
    virtual ~IVSPortAxFactory() = default;
    virtual IVSPortAx *CreateInstance() = 0;
};

#define IVSPortAxFactory_iid "org.lumport.IVSPortAxFactory/1.0"
Q_DECLARE_INTERFACE(IVSPortAxFactory, IVSPortAxFactory_iid)
