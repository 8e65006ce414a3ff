#include "NetEndpoint.h"

#include "VSCOM2Net.h"

#include <QHostInfo>
#include <QNetworkInterface>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>
#include <climits>
#include <utility>

#include <cerrno>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// How much a TCP socket takes from the kernel per read event. Unlimited, one read could hand the
// port the whole (auto-tuned, many MiB) receive window at once; bounded, the port's high-water
// mark is overshot by at most this. While the port is full the sockets keep only a little, the
// rest waits in the kernel and TCP slows the sender down.
constexpr qint64 ReadBufferSize = 256 * 1024;
constexpr qint64 PausedReadBufferSize = 4096;
// A TCP server client whose send queue stays above SendHighWater this long is disconnected.
constexpr int SlowClientMs = 5000;
// After accept failed for lack of descriptors.
constexpr int AcceptRetryMs = 200;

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

qint64 TNetEndpoint::ReadLimit() const
{
    return ReadPaused() ? PausedReadBufferSize : ReadBufferSize;
}

// ---------------------------------------------------------------------------------------------
// TCP client

TTCPClientEndpoint::TTCPClientEndpoint(IEndpointOwner &AOwner, QObject *Parent)
    : TNetEndpoint(AOwner, Parent)
{
    m_sock = new QTcpSocket(this);
    m_sock->setReadBufferSize(ReadLimit());
    connect(m_sock, &QAbstractSocket::stateChanged, this, &TTCPClientEndpoint::StateChanged);
    connect(m_sock, &QAbstractSocket::connected, this, &TTCPClientEndpoint::Connected);
    connect(m_sock, &QAbstractSocket::errorOccurred, this, &TTCPClientEndpoint::Error);
    connect(m_sock, &QIODevice::readyRead, this, [this] {
        if (!ReadPaused())
            Read();
    });
    connect(m_sock, &QIODevice::bytesWritten, this, [this] { Owner().NetBytesWritten(); });
}

void TTCPClientEndpoint::Close()
{
    m_sock->disconnect(this);
    m_sock->abort();
    m_attempt = false;
}

void TTCPClientEndpoint::Send(const QByteArray &Data)
{
    // The packet goes to the kernel now rather than at the socket's next write notification, so
    // a round trip costs no extra turn of the event loop.
    if (m_connected) {
        m_sock->write(Data);
        m_sock->flush();
    }
}

bool TTCPClientEndpoint::SendSys(const QByteArray &Packet)
{
    if (!m_connected)
        return false;
    m_sock->write(Packet);
    return true;
}

qint64 TTCPClientEndpoint::BytesToWrite() const
{
    return m_connected ? m_sock->bytesToWrite() : 0;
}

void TTCPClientEndpoint::SetReadPaused(bool Paused)
{
    m_sock->setReadBufferSize(ReadLimit());
    // What the socket kept meanwhile raises no new read event; hand it over now.
    if (!Paused && m_sock->bytesAvailable() > 0)
        Read();
}

bool TTCPClientEndpoint::CloseConnection()
{
    const bool wasAttempt = m_attempt;
    // Whatever the application wrote last still goes to the kernel before the socket closes.
    if (m_sock->state() == QAbstractSocket::ConnectedState)
        m_sock->flush();
    m_sock->abort();
    if (m_attempt) {
        // abort() of a socket that never left the lookup raises no state change.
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
    m_connecting = false;
    m_connected = true;
    Owner().ClientUp();
    const QByteArray hello = Owner().ConnectionPacket();
    if (!hello.isEmpty())
        m_sock->write(hello);
    const qintptr fd = m_sock->socketDescriptor();
    TVSCOM2NetUnit::SetNoDelay(fd);
    TVSCOM2NetUnit::SetKeepAlive(Settings().ClntKeepAlive, fd);
    Owner().ConnectionReady();
}

void TTCPClientEndpoint::Disconnected()
{
    if (Settings().ClntKeepAlive && m_sock->socketDescriptor() != -1)
        TVSCOM2NetUnit::SetKeepAlive(false, m_sock->socketDescriptor());
    m_connecting = false;
    m_connected = false;
    Owner().ClientDown();
}

void TTCPClientEndpoint::Error()
{
    // Bytes that came in just before the error still belong to the port.
    if (m_sock->bytesAvailable() > 0)
        Read();
    if (m_sock->state() != QAbstractSocket::UnconnectedState)
        m_sock->abort();
    else if (m_attempt)
        StateChanged(QAbstractSocket::UnconnectedState);
}

void TTCPClientEndpoint::Read()
{
    QByteArray data;
    const qint64 avail = m_sock->bytesAvailable();
    if (avail > 0) {
        data = Owner().TakeReadBuffer(qsizetype(avail));
        const qint64 got = m_sock->read(data.data(), avail);
        data.truncate(std::max<qint64>(got, 0));
    }
    // Raised after every read notification, with no data when nothing was waiting.
    Owner().NetRead(data);
    Owner().KeepReadBuffer(std::move(data));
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
    // a round trip costs no extra turn of the event loop. A write that fails at once closes its
    // connection from inside flush(); the list is therefore walked on a copy.
    const QList<QTcpSocket *> conns = m_conns;
    for (QTcpSocket *conn : conns) {
        if (!m_conns.contains(conn))
            continue;
        conn->write(Data);
        conn->flush();
    }
}

bool TTCPServerEndpoint::SendSys(const QByteArray &Packet)
{
    for (QTcpSocket *conn : std::as_const(m_conns))
        conn->write(Packet);
    return !m_conns.isEmpty();
}

qint64 TTCPServerEndpoint::BytesToWrite() const
{
    qint64 most = 0;
    for (QTcpSocket *conn : m_conns)
        most = std::max(most, conn->bytesToWrite());
    return most;
}

void TTCPServerEndpoint::SetReadPaused(bool Paused)
{
    const qint64 limit = ReadLimit();
    for (QTcpSocket *conn : std::as_const(m_conns))
        conn->setReadBufferSize(limit);
    if (Paused)
        return;
    // What the sockets kept meanwhile raises no new read event; hand it over now.
    const QList<QTcpSocket *> conns = m_conns;
    for (QTcpSocket *conn : conns) {
        if (ReadPaused())
            break;
        if (m_conns.contains(conn) && conn->bytesAvailable() > 0)
            ReadConnection(conn);
    }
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
    const QList<QTcpSocket *> conns = m_conns;
    for (QTcpSocket *conn : conns) {
        if (m_conns.contains(conn) && conn->bytesToWrite() > SendHighWater)
            conn->abort(); // reported through its state change like any other disconnect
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
    const QList<QTcpSocket *> conns = std::exchange(m_conns, {});
    for (QTcpSocket *conn : conns) {
        conn->disconnect(this);
        conn->abort();
        conn->deleteLater();
    }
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
        auto *conn = new QTcpSocket(this);
        if (!conn->setSocketDescriptor(c)) {
            ::close(c);
            delete conn;
            continue;
        }
        AddClient(conn);
        // A handler of the new client's events may have closed the server or changed the mode.
        if (!m_acceptN)
            return;
    }
}

void TTCPServerEndpoint::AddClient(QTcpSocket *Conn)
{
    m_conns.append(Conn);
    Conn->setReadBufferSize(ReadLimit());
    connect(Conn, &QIODevice::readyRead, this, [this, Conn] {
        if (!ReadPaused())
            ReadConnection(Conn);
    });
    connect(Conn, &QAbstractSocket::stateChanged, this,
            [this, Conn](QAbstractSocket::SocketState s) {
                if (s == QAbstractSocket::UnconnectedState)
                    ClientDisconnect(Conn);
            });
    connect(Conn, &QAbstractSocket::errorOccurred, this, [this, Conn] { ClientError(Conn); });
    connect(Conn, &QIODevice::bytesWritten, this, [this] { Owner().NetBytesWritten(); });

    Owner().SvrClientConnected(ClientCount());
    // Small requests of a serial protocol must not wait for the peer's delayed ACK.
    TVSCOM2NetUnit::SetNoDelay(Conn->socketDescriptor());
    TVSCOM2NetUnit::SetKeepAlive(Settings().SvrKeepAlive, Conn->socketDescriptor());
    Owner().ConnectionReady();
}

qint64 TTCPServerEndpoint::ReadConnection(QTcpSocket *Sock)
{
    const qint64 avail = Sock->bytesAvailable();
    if (avail <= 0)
        return 0;
    QByteArray data = Owner().TakeReadBuffer(qsizetype(avail));
    data.truncate(std::max<qint64>(Sock->read(data.data(), avail), 0));
    Owner().NetRead(data);
    const qint64 got = data.size();
    Owner().KeepReadBuffer(std::move(data));
    return got;
}

void TTCPServerEndpoint::ClientDisconnect(QTcpSocket *Conn)
{
    if (!m_conns.contains(Conn))
        return;
    if (Conn->bytesAvailable() > 0)
        ReadConnection(Conn);
    m_conns.removeOne(Conn);
    if (Settings().SvrKeepAlive && Conn->socketDescriptor() != -1)
        TVSCOM2NetUnit::SetKeepAlive(false, Conn->socketDescriptor());
    Conn->disconnect(this);
    Conn->deleteLater();
    Owner().SvrClientDisconnected(ClientCount());
    Owner().NetBytesWritten();
}

void TTCPServerEndpoint::ClientError(QTcpSocket *Conn)
{
    if (!m_conns.contains(Conn))
        return;
    if (Conn->bytesAvailable() > 0)
        ReadConnection(Conn);
    if (Conn->state() != QAbstractSocket::UnconnectedState)
        Conn->abort();
    else
        ClientDisconnect(Conn);
}

// ---------------------------------------------------------------------------------------------
// UDP

TUDPEndpoint::TUDPEndpoint(IEndpointOwner &AOwner, QObject *Parent)
    : TNetEndpoint(AOwner, Parent)
{
    m_sock = new QUdpSocket(this);
    connect(m_sock, &QIODevice::readyRead, this, &TUDPEndpoint::Read);
}

void TUDPEndpoint::Close()
{
    m_closed = true;
    m_sock->disconnect(this);
    m_sock->close();
    if (m_lookupId >= 0) {
        QHostInfo::abortHostLookup(m_lookupId);
        m_lookupId = -1;
    }
}

bool TUDPEndpoint::Bind()
{
    if (m_sock->state() == QAbstractSocket::BoundState)
        return true;
    // No address sharing: a port another socket holds must fail here, instead of silently
    // splitting the datagrams between two owners.
    const int localPort = Settings().LocalPort;
    if (!m_sock->bind(QHostAddress::AnyIPv4, quint16(localPort), QAbstractSocket::DontShareAddress))
        return false;
    if (localPort == 0)
        Owner().LocalPortChosen(m_sock->localPort());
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
    // A handler down the line may change the bridge's mode, which closes this socket. A flood
    // must not hold the thread: the other ports on it, and every call waiting for it, come first.
    qint64 bytes = 0;
    for (int n = 0; n < MaxDatagramsPerTurn && bytes < MaxDatagramBytesPerTurn
                    && !m_closed && m_sock->hasPendingDatagrams();
         ++n) {
        const qint64 size = m_sock->pendingDatagramSize();
        QByteArray data(std::max<qint64>(size, 0), Qt::Uninitialized);
        QHostAddress from;
        const qint64 got = m_sock->readDatagram(data.data(), data.size(), &from);
        if (got < 0)
            break;
        data.truncate(got);
        bytes += got;
        if (data.isEmpty())
            continue;
        if (!Accepts(from)) {
            Owner().NetRefused();
            continue;
        }
        Owner().NetDatagram(data);
    }
}

bool TUDPEndpoint::SendDatagram(const QByteArray &Data)
{
    if (m_target.isNull()) {
        ResolveTarget();
        return false;
    }
    return m_sock->writeDatagram(Data, m_target, quint16(Settings().RemotePort)) >= 0;
}

void TUDPEndpoint::Send(const QByteArray &Data)
{
    // A socket whose start failed tries its binding again; the packet is lost while the port
    // stays taken.
    Owner().DatagramSent(Bind() && TVSCOM2NetUnit::DisableConnReset(m_sock->socketDescriptor())
                 && SendDatagram(Data));
}

bool TUDPEndpoint::SendSys(const QByteArray &Packet) { return Bind() && SendDatagram(Packet); }
