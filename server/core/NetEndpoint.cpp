#include "NetEndpoint.h"

#include "StreamLink.h"
#include "VSCOM2Net.h"

#include <QHostInfo>
#include <QScopedValueRollback>
#include <QNetworkInterface>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <utility>

#include <cerrno>

#include <fcntl.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// How much a TCP connection takes from the kernel per read event. Unlimited, one read could hand
// the port the whole (auto-tuned, many MiB) receive window at once; bounded, the port's
// high-water mark is overshot by at most this. While the port is full the connections are not
// read: the bytes wait in the kernel and TCP slows the sender down.
constexpr qsizetype ReadChunk = 256 * 1024;
// A TCP server client whose send queue stays above SendHighWater this long is disconnected.
constexpr int SlowClientMs = 5000;
// After accept failed for lack of descriptors.
constexpr int AcceptRetryMs = 200;

// Closes a connection without a report; the object goes once its own events are over.
void dropLink(TStreamLink *Link, QObject *Owner)
{
    Link->disconnect(Owner);
    Link->Abort();
    Link->deleteLater();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Common part

TNetEndpoint *TNetEndpoint::Create(int Mode, IEndpointOwner &AOwner, QObject *Parent)
{
    switch (Mode) {
    case 1:
        return new TTCPClientEndpoint(AOwner, Parent);
    case 2:
        return new TTCPServerEndpoint(AOwner, Parent);
    case 3:
        return new TUDPEndpoint(AOwner, Parent);
    default:
        return nullptr;
    }
}

TNetEndpoint::TNetEndpoint(IEndpointOwner &AOwner, QObject *Parent)
    : QObject(Parent)
    , m_owner(AOwner)
{
}

qsizetype TNetEndpoint::ReadLink(TStreamLink *Link, bool ReportEmpty)
{
    QByteArray data = Owner().TakeReadBuffer(ReadChunk);
    const qsizetype got = Link->Read(data.data(), data.size());
    data.truncate(std::max<qsizetype>(got, 0));
    if (got > 0 || (got == 0 && ReportEmpty))
        Owner().NetRead(data);
    Owner().KeepReadBuffer(std::move(data));
    return got;
}

// ---------------------------------------------------------------------------------------------
// TCP client

TTCPClientEndpoint::TTCPClientEndpoint(IEndpointOwner &AOwner, QObject *Parent)
    : TNetEndpoint(AOwner, Parent)
{
    // The socket looks the host up and connects; the connection it makes is then read and
    // written on its descriptor by a link of its own.
    m_sock = new QTcpSocket(this);
    connect(m_sock, &QAbstractSocket::stateChanged, this, &TTCPClientEndpoint::StateChanged);
    connect(m_sock, &QAbstractSocket::connected, this, &TTCPClientEndpoint::Connected);
    connect(m_sock, &QAbstractSocket::errorOccurred, this, &TTCPClientEndpoint::Error);
}

void TTCPClientEndpoint::Close()
{
    m_sock->disconnect(this);
    m_sock->abort();
    DropLink();
    m_attempt = false;
}

void TTCPClientEndpoint::Send(const QByteArray &Data)
{
    // The packet goes to the kernel now rather than at the socket's next write notification, so
    // a round trip costs no extra turn of the event loop.
    if (m_connected && m_link)
        m_link->Write(Data);
}

bool TTCPClientEndpoint::SendSys(const QByteArray &Packet)
{
    if (!m_connected || !m_link)
        return false;
    m_link->Write(Packet);
    return true;
}

qint64 TTCPClientEndpoint::BytesToWrite() const
{
    return m_connected && m_link ? m_link->BytesToWrite() : 0;
}

int TTCPClientEndpoint::Descriptor() const
{
    return m_link ? m_link->Descriptor() : int(m_sock->socketDescriptor());
}

void TTCPClientEndpoint::SetReadPaused(bool Paused)
{
    if (m_link)
        m_link->SetReadEnabled(!Paused);
}

bool TTCPClientEndpoint::CloseConnection()
{
    const bool wasAttempt = m_attempt;
    // Whatever the application wrote last still goes to the kernel before the socket closes.
    if (m_link)
        m_link->Flush();
    DropLink();
    m_sock->abort();
    if (m_attempt) {
        // abort() of a socket that never left the lookup, or whose connection the link held,
        // raises no state change.
        StateChanged(QAbstractSocket::UnconnectedState);
    }
    return wasAttempt;
}

void TTCPClientEndpoint::Open()
{
    const IEndpointOwner::TSettings s = Settings();
    if (!s.RemoteIP.isEmpty() || s.RemotePort != 0)
        m_sock->connectToHost(s.RemoteIP, quint16(s.RemotePort));
}

void TTCPClientEndpoint::StateChanged(QAbstractSocket::SocketState State)
{
    if (m_handingOver)
        return;
    if ((State == QAbstractSocket::HostLookupState || State == QAbstractSocket::ConnectingState)
        && !m_attempt) {
        m_attempt = true;
        m_connecting = true;
        Owner().ClientTrying();
    } else if (State == QAbstractSocket::UnconnectedState && m_attempt) {
        m_attempt = false;
        Disconnected();
    }
}

void TTCPClientEndpoint::Connected()
{
    // The connection moves to a descriptor of the link's own; the socket lets go of its one
    // without a word and is ready for the next attempt. Without a descriptor to be had the
    // attempt fails like any other and is retried.
    const int fd = ::fcntl(int(m_sock->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
    {
        const QScopedValueRollback<bool> handing(m_handingOver, fd >= 0);
        m_sock->abort();
    }
    if (fd < 0)
        return;
    m_link = new TStreamLink(fd, this);
    TStreamLink *link = m_link;
    connect(link, &TStreamLink::ReadyRead, this, [this, link] {
        if (link == m_link && !ReadPaused())
            ReadLink(link, true);
    });
    connect(link, &TStreamLink::BytesWritten, this, [this] { Owner().NetBytesWritten(); });
    connect(link, &TStreamLink::Ended, this, [this, link] {
        if (link == m_link)
            LinkEnded();
    });
    if (ReadPaused())
        link->SetReadEnabled(false);

    m_connecting = false;
    m_connected = true;
    Owner().ClientUp();
    if (link != m_link)
        return; // closed from the event's handler
    const QByteArray hello = Owner().ConnectionPacket();
    if (!hello.isEmpty())
        link->Write(hello);
    if (link != m_link)
        return;
    TVSCOM2NetUnit::SetNoDelay(fd);
    TVSCOM2NetUnit::SetKeepAlive(Settings().ClntKeepAlive, fd);
    Owner().ConnectionReady();
}

void TTCPClientEndpoint::LinkEnded()
{
    DropLink();
    if (m_attempt) {
        m_attempt = false;
        Disconnected();
    }
}

void TTCPClientEndpoint::DropLink()
{
    if (!m_link)
        return;
    dropLink(std::exchange(m_link, nullptr), this);
}

void TTCPClientEndpoint::Disconnected()
{
    m_connecting = false;
    m_connected = false;
    Owner().ClientDown();
}

void TTCPClientEndpoint::Error()
{
    if (m_link)
        return; // the socket has let go of the connection; the link reports its end
    if (m_sock->state() != QAbstractSocket::UnconnectedState)
        m_sock->abort();
    else if (m_attempt)
        StateChanged(QAbstractSocket::UnconnectedState);
}

// ---------------------------------------------------------------------------------------------
// TCP server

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
        dropLink(conn, this);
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
    connect(Conn, &TStreamLink::ReadyRead, this, [this, Conn] {
        if (!ReadPaused())
            ReadLink(Conn, false);
    });
    connect(Conn, &TStreamLink::Ended, this, [this, Conn] { ClientDisconnect(Conn); });
    connect(Conn, &TStreamLink::BytesWritten, this, [this] { Owner().NetBytesWritten(); });

    Owner().SvrClientConnected(ClientCount());
    if (!m_conns.contains(Conn))
        return; // dropped from the event's handler
    // Small requests of a serial protocol must not wait for the peer's delayed ACK.
    TVSCOM2NetUnit::SetNoDelay(Conn->Descriptor());
    TVSCOM2NetUnit::SetKeepAlive(Settings().SvrKeepAlive, Conn->Descriptor());
    Owner().ConnectionReady();
}

void TTCPServerEndpoint::ClientDisconnect(TStreamLink *Conn)
{
    if (!m_conns.removeOne(Conn))
        return;
    dropLink(Conn, this);
    Owner().SvrClientDisconnected(ClientCount());
    Owner().NetBytesWritten();
}

// ---------------------------------------------------------------------------------------------
// UDP

TUDPEndpoint::TUDPEndpoint(IEndpointOwner &AOwner, QObject *Parent)
    : TNetEndpoint(AOwner, Parent)
{
}

TUDPEndpoint::~TUDPEndpoint() { CloseSocket(); }

void TUDPEndpoint::Close()
{
    m_closed = true;
    CloseSocket();
    if (m_lookupId >= 0) {
        QHostInfo::abortHostLookup(m_lookupId);
        m_lookupId = -1;
    }
}

void TUDPEndpoint::CloseSocket()
{
    // What still waits goes with the socket, as a TCP connection's queue goes with it.
    m_sendQueue.clear();
    m_queuedBytes = 0;
    if (m_sendRetry)
        m_sendRetry->stop();
    if (m_sendStall)
        m_sendStall->stop();
    if (m_writeN) {
        m_writeN->setEnabled(false);
        m_writeN->disconnect(this);
        m_writeN->deleteLater();
        m_writeN = nullptr;
    }
    if (m_readN) {
        // Possibly the notifier being delivered just now: off at once, gone later.
        m_readN->setEnabled(false);
        m_readN->disconnect(this);
        m_readN->deleteLater();
        m_readN = nullptr;
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

bool TUDPEndpoint::Bind()
{
    if (m_fd >= 0)
        return true;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // A broadcast target must be allowed to be sent to. No address sharing: a port another
    // socket holds must fail here, instead of silently splitting the datagrams between two
    // owners.
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    const int localPort = Settings().LocalPort;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(quint16(localPort));
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0) {
        ::close(fd);
        return false;
    }
    socklen_t len = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &len) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_localPort = ntohs(local.sin_port);
    m_readN = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
    connect(m_readN, &QSocketNotifier::activated, this, &TUDPEndpoint::Read);
    if (localPort == 0)
        Owner().LocalPortChosen(m_localPort);
    return true;
}

void TUDPEndpoint::ResolveTarget()
{
    m_target.clear();
    m_anySender = false;
    const QString host = Settings().RemoteIP.trimmed();
    if (host.isEmpty()) {
        m_anySender = true;
        return;
    }
    QHostAddress literal;
    if (literal.setAddress(host)) {
        SetTarget(literal);
        return;
    }
    if (m_lookupId < 0)
        m_lookupId = QHostInfo::lookupHost(host, this, &TUDPEndpoint::TargetResolved);
}

void TUDPEndpoint::TargetResolved(const QHostInfo &Info)
{
    if (Info.lookupId() != m_lookupId)
        return;
    m_lookupId = -1;
    for (const QHostAddress &a : Info.addresses()) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol) {
            SetTarget(a);
            return;
        }
    }
}

void TUDPEndpoint::SetTarget(const QHostAddress &Address)
{
    m_target = Address;
    bool anySender = Address.isMulticast() || Address == QHostAddress(QHostAddress::Broadcast)
                     || Address == QHostAddress(QHostAddress::AnyIPv4);
    if (!anySender) {
        const QList<QNetworkInterface> ifaces = QNetworkInterface::allInterfaces();
        for (const QNetworkInterface &iface : ifaces) {
            for (const QNetworkAddressEntry &e : iface.addressEntries()) {
                if (!e.broadcast().isNull() && e.broadcast() == Address)
                    anySender = true;
            }
        }
    }
    m_anySender = anySender;
}

void TUDPEndpoint::RetryTarget()
{
    // A name that did not resolve at the start would otherwise turn every datagram away until
    // the port happens to send.
    if (m_target.isNull() && !m_anySender)
        ResolveTarget();
}

bool TUDPEndpoint::Accepts(const QHostAddress &From) const
{
    if (m_anySender)
        return true;
    if (m_target.isNull())
        return false;
    return From.isEqual(m_target, QHostAddress::ConvertV4MappedToIPv4);
}

void TUDPEndpoint::Read()
{
    // Each datagram straight from the kernel into the port's buffer, its sender with it. A
    // handler down the line may change the bridge's mode, which closes this socket. A flood must
    // not hold the thread: the other ports on it, and every call waiting for it, come first; what
    // is left stays in the kernel, whose notifier fires again on the next turn.
    qint64 bytes = 0;
    for (int n = 0; n < MaxDatagramsPerTurn && bytes < MaxDatagramBytesPerTurn && !m_closed
                    && m_fd >= 0;
         ++n) {
        QByteArray data = Owner().TakeReadBuffer(MaxDatagramSize);
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        const ssize_t got = ::recvfrom(m_fd, data.data(), size_t(data.size()), 0,
                                       reinterpret_cast<sockaddr *>(&from), &fromLen);
        if (got < 0) {
            const int e = errno;
            Owner().KeepReadBuffer(std::move(data));
            if (e == EINTR)
                continue;
            break; // nothing more waits (or the socket reports an error, which ends no binding)
        }
        data.truncate(got);
        bytes += got;
        if (got > 0) {
            if (Accepts(QHostAddress(ntohl(from.sin_addr.s_addr))))
                Owner().NetDatagram(data);
            else
                Owner().NetRefused();
        }
        Owner().KeepReadBuffer(std::move(data));
    }
}

TUDPEndpoint::TSendResult TUDPEndpoint::SendDatagram(const QByteArray &Data)
{
    if (m_target.isNull()) {
        ResolveTarget();
        return TSendResult::Failed;
    }
    // The socket is IPv4: a target of another family is not one it can reach.
    bool isV4 = false;
    const quint32 v4 = m_target.toIPv4Address(&isV4);
    if (m_fd < 0 || !isV4)
        return TSendResult::Failed;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(v4);
    to.sin_port = htons(quint16(Settings().RemotePort));
    // Behind what waits already: the datagrams leave in the order the port wrote them.
    int error = m_sendQueue.empty() ? SendTo(Data, to) : EAGAIN;
    if (error == 0)
        return TSendResult::Sent;
    if (error != EAGAIN && error != EWOULDBLOCK && error != ENOBUFS)
        return TSendResult::Failed;
    // The socket's buffer is full (the interface is slower than the port): the datagram waits
    // for room, as bytes for a TCP peer do.
    if (m_queuedBytes + Data.size() > MaxQueuedBytes)
        return TSendResult::Dropped;
    m_sendQueue.push_back({Data, to});
    m_queuedBytes += Data.size();
    if (m_sendQueue.size() == 1) {
        WaitToSend(error);
        if (!m_sendStall) {
            m_sendStall = new QTimer(this);
            m_sendStall->setSingleShot(true);
            connect(m_sendStall, &QTimer::timeout, this, &TUDPEndpoint::DropQueued);
        }
        m_sendStall->start(MaxSendStallMs);
    }
    return TSendResult::Queued;
}

int TUDPEndpoint::SendTo(const QByteArray &Data, const sockaddr_in &To)
{
    for (;;) {
        const ssize_t n = ::sendto(m_fd, Data.constData(), size_t(Data.size()),
                                   MSG_DONTWAIT | MSG_NOSIGNAL,
                                   reinterpret_cast<const sockaddr *>(&To), sizeof To);
        if (n >= 0)
            return 0;
        if (errno != EINTR)
            return errno;
    }
}

void TUDPEndpoint::WaitToSend(int Error)
{
    // A full send buffer says when it has room; a kernel without buffers does not, and is
    // asked again shortly instead of on every turn.
    if (Error == ENOBUFS) {
        if (m_writeN)
            m_writeN->setEnabled(false);
        if (!m_sendRetry) {
            m_sendRetry = new QTimer(this);
            m_sendRetry->setSingleShot(true);
            connect(m_sendRetry, &QTimer::timeout, this, &TUDPEndpoint::SendQueued);
        }
        m_sendRetry->start(5);
        return;
    }
    if (!m_writeN) {
        m_writeN = new QSocketNotifier(qintptr(m_fd), QSocketNotifier::Write, this);
        connect(m_writeN, &QSocketNotifier::activated, this, &TUDPEndpoint::SendQueued);
    }
    m_writeN->setEnabled(true);
}

void TUDPEndpoint::SendQueued()
{
    bool sent = false;
    int error = 0;
    while (!m_sendQueue.empty() && m_fd >= 0) {
        TQueued &q = m_sendQueue.front();
        error = SendTo(q.data, q.to);
        if (error == EAGAIN || error == EWOULDBLOCK || error == ENOBUFS)
            break;
        m_queuedBytes -= q.data.size();
        m_sendQueue.pop_front();
        if (error != 0) {
            // Not a full buffer: the target cannot be reached now, as for a datagram sent at once.
            Owner().DatagramSent(false);
            error = 0;
            continue;
        }
        sent = true;
    }
    // A handler of the report above may have closed the endpoint (a new mode).
    if (m_closed)
        return;
    if (m_sendQueue.empty()) {
        if (m_writeN)
            m_writeN->setEnabled(false);
        if (m_sendStall)
            m_sendStall->stop();
    } else {
        WaitToSend(error);
        if (sent)
            m_sendStall->start(MaxSendStallMs);
    }
    if (sent)
        Owner().DatagramSent(true);
    // The port may be read again (the bridge looks at BytesToWrite).
    Owner().NetBytesWritten();
}

void TUDPEndpoint::DropQueued()
{
    // The socket took nothing for a long time (an interface that went away): what waits is
    // dropped, counted, and the port is read again rather than held forever.
    const size_t n = m_sendQueue.size();
    m_sendQueue.clear();
    m_queuedBytes = 0;
    if (m_writeN)
        m_writeN->setEnabled(false);
    if (m_sendRetry)
        m_sendRetry->stop();
    for (size_t i = 0; i < n; ++i)
        Owner().DatagramDropped();
    Owner().NetBytesWritten();
}

void TUDPEndpoint::Send(const QByteArray &Data)
{
    // A socket whose start failed tries its binding again; the packet is lost while the port
    // stays taken. A datagram that waits for the socket is reported when it leaves.
    if (!Bind() || !TVSCOM2NetUnit::DisableConnReset(m_fd)) {
        Owner().DatagramSent(false);
        return;
    }
    switch (SendDatagram(Data)) {
    case TSendResult::Sent:
        Owner().DatagramSent(true);
        break;
    case TSendResult::Queued:
        break;
    case TSendResult::Dropped:
        Owner().DatagramDropped();
        break;
    case TSendResult::Failed:
        Owner().DatagramSent(false);
        break;
    }
}

bool TUDPEndpoint::SendSys(const QByteArray &Packet)
{
    if (!Bind())
        return false;
    switch (SendDatagram(Packet)) {
    case TSendResult::Sent:
    case TSendResult::Queued:
        return true;
    case TSendResult::Dropped:
        Owner().DatagramDropped();
        return false;
    case TSendResult::Failed:
        break;
    }
    return false;
}
