// Mode 2, the TCP server endpoint: listens on the local port and serves its clients at once.
#include "NetEndpoint.h"

#include "SocketOptions.h"
#include "StreamLink.h"

#include <QSocketNotifier>
#include <QTcpServer>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <utility>

#include <cerrno>

#include <sys/socket.h>

namespace {

// A TCP server client whose send queue stays above SendHighWater this long is disconnected.
constexpr int SlowClientMs = 5000;
// After accept failed for lack of descriptors.
constexpr int AcceptRetryMs = 200;

} // namespace

TTCPServerEndpoint::TTCPServerEndpoint(IEndpointOwner &AOwner, QObject *Parent)
    : TNetEndpoint(AOwner, Parent)
{
    m_server = new QTcpServer(this);
}

void TTCPServerEndpoint::Close()
{
    DropClients();
    StopAccepting();
    m_server->disconnect(this);
    m_server->close();
    if (m_acceptRetry)
        m_acceptRetry->stop();
    if (m_slowClientTimer)
        m_slowClientTimer->stop();
}

void TTCPServerEndpoint::Send(const QByteArray &Data)
{
    // The packet goes to the kernel now rather than at the socket's next write notification, so
    // a round trip costs no extra turn of the event loop. A write that fails closes its
    // connection at once; the list is therefore walked on a copy.
    const QList<TStreamLink *> conns = m_conns;
    for (TStreamLink *conn : conns) {
        if (m_conns.contains(conn))
            conn->Write(Data);
    }
}

bool TTCPServerEndpoint::SendSys(const QByteArray &Packet)
{
    const bool any = !m_conns.isEmpty();
    const QList<TStreamLink *> conns = m_conns;
    for (TStreamLink *conn : conns) {
        if (m_conns.contains(conn))
            conn->Write(Packet);
    }
    return any;
}

qint64 TTCPServerEndpoint::BytesToWrite() const
{
    qint64 most = 0;
    for (TStreamLink *conn : m_conns)
        most = std::max(most, conn->BytesToWrite());
    return most;
}

void TTCPServerEndpoint::SetReadPaused(bool Paused)
{
    for (TStreamLink *conn : std::as_const(m_conns))
        conn->SetReadEnabled(!Paused);
}

void TTCPServerEndpoint::SendBlocked()
{
    // A client that takes nothing for too long would hold up the port and every other client:
    // it is disconnected then.
    if (!m_slowClientTimer) {
        m_slowClientTimer = new QTimer(this);
        m_slowClientTimer->setSingleShot(true);
        connect(m_slowClientTimer, &QTimer::timeout, this, &TTCPServerEndpoint::CheckSlowClients);
    }
    if (!m_slowClientTimer->isActive())
        m_slowClientTimer->start(SlowClientMs);
}

void TTCPServerEndpoint::SendUnblocked()
{
    if (m_slowClientTimer)
        m_slowClientTimer->stop();
}

void TTCPServerEndpoint::CheckSlowClients()
{
    const QList<TStreamLink *> conns = m_conns;
    for (TStreamLink *conn : conns) {
        if (m_conns.contains(conn) && conn->BytesToWrite() > SendHighWater)
            ClientDisconnect(conn);
    }
    Owner().NetBytesWritten();
}

bool TTCPServerEndpoint::Listen()
{
    // The kernel caps the backlog at its own maximum; Qt's default of 50 makes a burst of
    // connections wait for SYN retries.
    m_server->setListenBacklogSize(INT_MAX);
    StopAccepting();
    const int localPort = Settings().LocalPort;
    if (!m_server->listen(QHostAddress::AnyIPv4, quint16(localPort)))
        return false;
    // The connections are taken here rather than by the server: with no descriptor left, its
    // own accept can go on failing on every turn of the loop, a core spinning until a client
    // leaves. Here a failure waits a moment before the next try.
    m_server->pauseAccepting();
    m_acceptN = new QSocketNotifier(m_server->socketDescriptor(), QSocketNotifier::Read, this);
    connect(m_acceptN, &QSocketNotifier::activated, this, &TTCPServerEndpoint::Accept);
    // Port 0 lets the system choose: the port is the one the peers must be told.
    if (localPort == 0)
        Owner().LocalPortChosen(m_server->serverPort());
    return true;
}

bool TTCPServerEndpoint::IsListening() const { return m_server->isListening(); }

void TTCPServerEndpoint::Stop()
{
    DropClients();
    StopAccepting();
    m_server->close();
}

void TTCPServerEndpoint::StopAccepting()
{
    if (m_acceptRetry)
        m_acceptRetry->stop();
    delete m_acceptN;
    m_acceptN = nullptr;
}

void TTCPServerEndpoint::AcceptLater()
{
    // Out of descriptors: the pending connections wait in the backlog; try again in a moment
    // rather than never, and rather than spinning on accept.
    m_acceptN->setEnabled(false);
    if (!m_acceptRetry) {
        m_acceptRetry = new QTimer(this);
        m_acceptRetry->setSingleShot(true);
        connect(m_acceptRetry, &QTimer::timeout, this, [this] {
            if (m_acceptN)
                m_acceptN->setEnabled(true);
        });
    }
    m_acceptRetry->start(AcceptRetryMs);
}

void TTCPServerEndpoint::DropClients()
{
    const QList<TStreamLink *> conns = std::exchange(m_conns, {});
    for (TStreamLink *conn : conns)
        DropQuietly(conn);
}

void TTCPServerEndpoint::Accept()
{
    // The server may have been closed from outside since the notifier was made.
    const qintptr fd = m_server->socketDescriptor();
    if (!m_acceptN || !m_server->isListening() || fd != m_acceptN->socket()) {
        StopAccepting();
        return;
    }
    // A bounded batch per turn, so the other ports of this thread get theirs; the notifier
    // fires again while more wait.
    for (int i = 0; i < MaxAcceptsPerTurn; ++i) {
        const int c = ::accept4(int(fd), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (c < 0) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                AcceptLater();
            return;
        }
        AddClient(new TStreamLink(c, this));
        // A handler of the new client's events may have closed the server or changed the mode.
        if (!m_acceptN)
            return;
    }
}

void TTCPServerEndpoint::AddClient(TStreamLink *Conn)
{
    m_conns.append(Conn);
    if (ReadPaused())
        Conn->SetReadEnabled(false);
    Conn->SetOnReadyRead([this, Conn] {
        if (!ReadPaused())
            ReadLink(Conn, false);
    });
    connect(Conn, &TStreamLink::Ended, this, [this, Conn] { ClientDisconnect(Conn); });
    connect(Conn, &TStreamLink::BytesWritten, this, [this] { Owner().NetBytesWritten(); });

    Owner().SvrClientConnected(ClientCount());
    if (!m_conns.contains(Conn))
        return; // dropped from the event's handler
    // Small requests of a serial protocol must not wait for the peer's delayed ACK.
    SocketOptions::SetNoDelay(Conn->Descriptor());
    SocketOptions::SetKeepAlive(Settings().SvrKeepAlive, Conn->Descriptor());
    Owner().ConnectionReady();
}

void TTCPServerEndpoint::ClientDisconnect(TStreamLink *Conn)
{
    if (!m_conns.removeOne(Conn))
        return;
    DropQuietly(Conn);
    Owner().SvrClientDisconnected(ClientCount());
    Owner().NetBytesWritten();
}
