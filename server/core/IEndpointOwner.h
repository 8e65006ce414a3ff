#pragma once

#include <QByteArray>
#include <QString>

// What an endpoint needs from the bridge that owns it: the settings it connects, listens and
// sends with, and the calls through which it hands over what the network brings. The owner
// keeps the counters, the port and the events; the endpoint keeps the sockets and their state.
// Every call comes from the endpoint's (and so the owner's) thread.
class IEndpointOwner
{
public:
    struct TSettings
    {
        QString RemoteIP;  // TCP client's host, UDP's target; may be a name
        int RemotePort = 0;
        int LocalPort = 0; // TCP server's and UDP's; 0 lets the system choose
        bool ClntKeepAlive = true;
        bool SvrKeepAlive = true;
    };
    // Read when they are used, so a change applies from the next connection or datagram on.
    virtual TSettings EndpointSettings() const = 0;
    // The port's write queue is full: the sockets take little from the kernel meanwhile.
    virtual bool NetReadPaused() const = 0;

    // Bytes from the network. A read borrows the owner's buffer for the size it needs and gives
    // it back after handing the bytes over.
    virtual QByteArray TakeReadBuffer(qsizetype Size) = 0;
    virtual void KeepReadBuffer(QByteArray &&Data) = 0;
    // From a TCP connection; the client reports every read notification, even one without data.
    virtual void NetRead(const QByteArray &Data) = 0;
    virtual void NetDatagram(const QByteArray &Data) = 0;
    // A datagram turned away because of its sender.
    virtual void NetRefused() = 0;

    // Bytes to the network (TNetEndpoint::Send, SendSys), what became of them: a datagram of
    // port data went out, or could not.
    virtual void DatagramSent(bool Sent) = 0;
    // A datagram of the port's was dropped: the socket's queue was full, or it could not leave
    // for too long.
    virtual void DatagramDropped() = 0;
    // Data left a send queue, or a connection with a queue went away.
    virtual void NetBytesWritten() = 0;

    // Port 0 was asked for: the one the system chose, which the peers must be told.
    virtual void LocalPortChosen(int Port) = 0;
    // The TCP client's attempt began, succeeded, or ended (failed or closed).
    virtual void ClientTrying() = 0;
    virtual void ClientUp() = 0;
    virtual void ClientDown() = 0;
    // What the TCP client sends first on a new connection; empty for nothing.
    virtual QByteArray ConnectionPacket() = 0;
    // A client came to or left the TCP server; Count is how many it has now.
    virtual void SvrClientConnected(int Count) = 0;
    virtual void SvrClientDisconnected(int Count) = 0;
    // A new connection is set up (its event raised, its options set): the owner sends what
    // every new peer must hear.
    virtual void ConnectionReady() = 0;

protected:
    ~IEndpointOwner() = default;
};
