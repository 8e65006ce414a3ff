#pragma once

#include "IEndpointOwner.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>

#include <deque>

#include <netinet/in.h>

class QHostInfo;
class TStreamLink;
class QTcpServer;
class QTcpSocket;
class QSocketNotifier;
class QTimer;

// The network side of one bridge in one mode. An endpoint is a QObject child of its bridge and
// owns its sockets and their state; it reaches the bridge only through IEndpointOwner.
class TNetEndpoint : public QObject
{
    Q_OBJECT
public:
    // Above this much unsent network data the port is not read, so a slow peer slows the
    // application instead of growing the send queue without bound.
    static constexpr qint64 SendHighWater = 4 * 1024 * 1024;
    static constexpr qint64 SendLowWater = 1024 * 1024;

    // The endpoint of mode 1 (TCP client), 2 (TCP server) or 3 (UDP); none for any other mode.
    static TNetEndpoint *Create(int Mode, IEndpointOwner &AOwner, QObject *Parent);

    // Port data, handed to the kernel in this turn of the event loop.
    virtual void Send(const QByteArray &Data) = 0;
    // A packet of the bridge's own (baud-rate synchronisation), queued behind the data; false
    // when nobody was there to take it.
    virtual bool SendSys(const QByteArray &Packet) = 0;
    // The largest send queue of any connection.
    virtual qint64 BytesToWrite() const { return 0; }
    // While the port's write queue is full the sockets take little from the kernel; when it
    // drains they hand over what they kept meanwhile.
    virtual void SetReadPaused(bool) {}
    // The bridge stopped reading the port because of BytesToWrite(), or read it again.
    virtual void SendBlocked() {}
    virtual void SendUnblocked() {}
    // Ends every connection, listener and binding without reporting anything; the bridge then
    // drops the endpoint.
    virtual void Close() = 0;

    virtual QTcpSocket *ClientSocket() const { return nullptr; }
    virtual QTcpServer *ServerSocket() const { return nullptr; }

protected:
    TNetEndpoint(IEndpointOwner &AOwner, QObject *Parent);

    IEndpointOwner &Owner() const { return m_owner; }
    IEndpointOwner::TSettings Settings() const { return m_owner.EndpointSettings(); }
    bool ReadPaused() const { return m_owner.NetReadPaused(); }
    // Hands what one read of the connection brings to the owner; ReportEmpty reports a read
    // that found nothing too. Returns what Link->Read returned.
    qsizetype ReadLink(TStreamLink *Link, bool ReportEmpty);
    // Closes a connection without a report; the object goes once its own events are over.
    void DropQuietly(TStreamLink *Link);

private:
    IEndpointOwner &m_owner;
};

// Mode 1: one connection to the owner's remote address and port.
class TTCPClientEndpoint : public TNetEndpoint
{
    Q_OBJECT
public:
    TTCPClientEndpoint(IEndpointOwner &AOwner, QObject *Parent);

    void Send(const QByteArray &Data) override;
    bool SendSys(const QByteArray &Packet) override;
    qint64 BytesToWrite() const override;
    void SetReadPaused(bool Paused) override;
    void Close() override;
    QTcpSocket *ClientSocket() const override { return m_sock; }
    // The connection's descriptor; the connecting socket's while there is no connection.
    int Descriptor() const;
    bool IsConnected() const { return m_connected; }
    // Looking the host up or connecting to it.
    bool IsConnecting() const { return m_connecting; }

    // Closes the connection; true when that ended an attempt (and so raised the disconnect
    // event).
    bool CloseConnection();
    // Starts connecting, when there is a target at all.
    void Open();

private:
    void StateChanged(QAbstractSocket::SocketState State);
    void Connected();
    void Disconnected();
    void Error();
    void LinkEnded();
    void DropLink();

    QTcpSocket *m_sock = nullptr;  // looks up and connects
    TStreamLink *m_link = nullptr; // the connection, once made
    bool m_handingOver = false;    // the socket lets go of the connection it made
    bool m_attempt = false; // the client left the closed state and has not come back
    bool m_connected = false;
    bool m_connecting = false;
};

// Mode 2: listens on the owner's local port and serves any number of clients at once.
class TTCPServerEndpoint : public TNetEndpoint
{
    Q_OBJECT
public:
    TTCPServerEndpoint(IEndpointOwner &AOwner, QObject *Parent);

    void Send(const QByteArray &Data) override;
    bool SendSys(const QByteArray &Packet) override;
    qint64 BytesToWrite() const override;
    void SetReadPaused(bool Paused) override;
    void SendBlocked() override;
    void SendUnblocked() override;
    void Close() override;
    QTcpServer *ServerSocket() const override { return m_server; }

    bool Listen();
    bool IsListening() const;
    // Drops every client and stops listening.
    void Stop();
    // In the server's order.
    const QList<TStreamLink *> &Connections() const { return m_conns; }
    int ClientCount() const { return int(m_conns.size()); }

private:
    void Accept();
    void AddClient(TStreamLink *Conn);
    void AcceptLater();
    void StopAccepting();
    void DropClients();
    void CheckSlowClients();
    void ClientDisconnect(TStreamLink *Conn);

    QTcpServer *m_server = nullptr;
    QList<TStreamLink *> m_conns;
    QSocketNotifier *m_acceptN = nullptr; // the listening socket has a connection to take
    QTimer *m_acceptRetry = nullptr;     // resumes accepting after running out of descriptors
    static constexpr int MaxAcceptsPerTurn = 64;
    QTimer *m_slowClientTimer = nullptr; // runs while a client holds the port up
};

// Mode 3: a socket bound to the owner's local port that sends to its remote address and port.
class TUDPEndpoint : public TNetEndpoint
{
    Q_OBJECT
public:
    TUDPEndpoint(IEndpointOwner &AOwner, QObject *Parent);

    void Send(const QByteArray &Data) override;
    bool SendSys(const QByteArray &Packet) override;
    // What waits for the socket: the bridge stops reading the port above SendHighWater, as for
    // a slow TCP peer.
    qint64 BytesToWrite() const override { return m_queuedBytes; }
    ~TUDPEndpoint() override;
    void Close() override;

    // A datagram that the socket cannot take at once (its send buffer is full) waits for it, in
    // order behind the others, up to this much; beyond it, or when the socket takes nothing
    // for MaxSendStallMs, datagrams are dropped and counted. The port is no longer read well
    // before the limit, so only a sender that ignores that (the packet buffer's last packets
    // and the bridge's own) can reach it.
    static constexpr qint64 MaxQueuedBytes = 2 * SendHighWater;
    static constexpr int MaxSendStallMs = 10000;

    bool Bind();
    bool IsBound() const { return m_fd >= 0; }
    int Descriptor() const { return m_fd; }
    // The port it is bound to; 0 before.
    int BoundPort() const { return m_localPort; }
    // Takes the remote address from the owner's RemoteIP, looking a name up.
    void ResolveTarget();
    // Looks the remote name up again while it is unresolved.
    void RetryTarget();
    // The remote name is unresolved (a lookup may be under way).
    bool TargetPending() const { return m_target.isNull() && !m_anySender; }

private:
    void Read();
    void TargetResolved(const QHostInfo &Info);
    void SetTarget(const QHostAddress &Address);
    bool Accepts(const QHostAddress &From) const;
    enum class TSendResult { Sent, Queued, Dropped, Failed };
    TSendResult SendDatagram(const QByteArray &Data);
    // 0 when the kernel took it, else the error.
    int SendTo(const QByteArray &Data, const sockaddr_in &To);
    void SendQueued();
    void WaitToSend(int Error);
    void DropQueued();
    void CloseSocket();

    // The largest datagram IPv4 carries, and a little more.
    static constexpr qsizetype MaxDatagramSize = 64 * 1024;
    // A read event takes at most this much; the rest stays in the kernel, whose buffer the socket
    // notifier keeps reporting, and is read on the next turn after the thread's other ports.
    static constexpr int MaxDatagramsPerTurn = 64;
    static constexpr qint64 MaxDatagramBytesPerTurn = 256 * 1024;

    int m_fd = -1;
    int m_localPort = 0;
    QSocketNotifier *m_readN = nullptr;
    struct TQueued
    {
        QByteArray data;
        sockaddr_in to;
    };
    std::deque<TQueued> m_sendQueue;
    qint64 m_queuedBytes = 0;
    QSocketNotifier *m_writeN = nullptr; // on while the queue waits for room in the socket
    QTimer *m_sendRetry = nullptr;       // the kernel had no buffers (ENOBUFS): tried again soon
    QTimer *m_sendStall = nullptr;       // the queue has not moved for MaxSendStallMs
    QHostAddress m_target;   // resolved RemoteIP; null while unknown
    bool m_anySender = true; // broadcast, multicast or no remote: take every sender
    int m_lookupId = -1;
    bool m_closed = false;
};
