// Mode 3, the UDP endpoint: one bound socket, datagrams to the remote address, senders filtered.
#include "NetEndpoint.h"

#include "SocketOptions.h"

#include <QHostInfo>
#include <QNetworkInterface>
#include <QSocketNotifier>
#include <QTimer>

#include <utility>

#include <cerrno>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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
    if (!Bind() || !SocketOptions::DisableConnReset(m_fd)) {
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
