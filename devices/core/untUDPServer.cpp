/*
 * Keeps a list of IPv4 address and port bindings and opens one UDP socket per distinct port, bound
 * to every IPv4 address, so bindings that share a port share a socket. Sends go out through a
 * chosen binding with that binding's address as source. When the kernel queue is full, a send is
 * queued and retried every 20 ms until its deadline, and an expired send is reported by SendLost.
 * Received datagrams are read in bounded batches, matched back to a binding and emitted by
 * UDPRead. A generation counter, raised by Open and Close, stops reads that belong to an earlier
 * opening; bindings are added before Open.
 */
#include "untUDPServer.h"

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QPointer>
#include <QVariant>
#include <QTimer>
#include <QUdpSocket>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

// QHostAddress also accepts IPv6 text, so the protocol check keeps Out to IPv4 only; Out is left
// untouched on failure.
bool parseIPv4(const QString &Text, quint32 &Out)
{
    QHostAddress a;
    if (!a.setAddress(Text) || a.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    Out = a.toIPv4Address();
    return true;
}

// The index of the first interface that carries IP as an IPv4 address, or 0 when none does;
// bindingFor treats an index of 0 as "no interface to match".
int interfaceOf(quint32 IP)
{
    for (const QNetworkInterface &nic : QNetworkInterface::allInterfaces()) {
        for (const QNetworkAddressEntry &e : nic.addressEntries()) {
            if (e.ip().protocol() == QAbstractSocket::IPv4Protocol && e.ip().toIPv4Address() == IP)
                return nic.index();
        }
    }
    return 0;
}

// sendmsg with IP_PKTINFO: source address and outgoing interface chosen per datagram, which
// also lets a limited broadcast leave through an interface that has no route.
// 0 sent, 1 the send queue is full, -1 any other failure.
int sendFrom(int Fd, quint32 Source, int IfIndex, quint32 Dest, quint16 Port, const QByteArray &Data)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(Port);
    to.sin_addr.s_addr = htonl(Dest);
    iovec iov{const_cast<char *>(Data.constData()), size_t(Data.size())};
    // The buffer is zeroed, sized with CMSG_SPACE and aligned for cmsghdr, so CMSG_FIRSTHDR finds
    // room for exactly one in_pktinfo.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    msghdr msg{};
    msg.msg_name = &to;
    msg.msg_namelen = sizeof(to);
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof(control);
    cmsghdr *c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = IPPROTO_IP;
    c->cmsg_type = IP_PKTINFO;
    c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    auto *info = reinterpret_cast<in_pktinfo *>(CMSG_DATA(c));
    info->ipi_ifindex = IfIndex;
    // ipi_spec_dst sets the datagram's source address, in network order like the destination.
    info->ipi_spec_dst.s_addr = htonl(Source);
    ssize_t n;
    // An interrupted call is repeated; a send that returns fewer bytes than Data holds ends as -1.
    do {
        n = ::sendmsg(Fd, &msg, MSG_DONTWAIT | MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n == ssize_t(Data.size()))
        return 0;
    // ENOBUFS is counted as a full queue, so the caller may retry it instead of failing.
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS) ? 1 : -1;
}

} // namespace

TUDPServer::TUDPServer(QObject *parent)
    : QObject(parent)
{
    m_clock.start();
    m_retry.setInterval(20);
    connect(&m_retry, &QTimer::timeout, this, &TUDPServer::retryPending);
    m_sweep.setInterval(100);
    // The socket list is copied and the generation is checked before each socket because a UDPRead
    // handler may Close or Open, which replaces m_sockets.
    connect(&m_sweep, &QTimer::timeout, this, [this] {
        const quint64 generation = m_generation;
        const QList<Socket> sockets = m_sockets;
        for (const Socket &s : sockets)
            if (generation == m_generation && s.socket->hasPendingDatagrams())
                readPending(s.socket, s.port, generation);
    });
}

TUDPServer::~TUDPServer()
{
    Close();
}

void TUDPServer::ClearBindings()
{
    Close();
    m_bindings.clear();
}

int TUDPServer::AddBinding(const QString &IP, quint16 Port)
{
    BindingInfo b;
    b.binding.IP = IP;
    // A port of 0 is replaced by DefaultPort.
    b.binding.Port = Port ? Port : DefaultPort;
    m_bindings.append(b);
    // The returned index is the one that SendThrough, Binding and UDPRead use for this binding.
    return int(m_bindings.size()) - 1;
}

TUDPBinding TUDPServer::Binding(int Index) const
{
    // An index out of range yields a default-constructed binding.
    return Index >= 0 && Index < m_bindings.size() ? m_bindings.at(Index).binding : TUDPBinding();
}

bool TUDPServer::Open()
{
    Close();
    m_error.clear();
    // Every address is checked before any socket is created, so a bad address fails with no socket
    // opened.
    for (BindingInfo &b : m_bindings) {
        if (!parseIPv4(b.binding.IP, b.ip)) {
            m_error = tr("%1 is no IPv4 address").arg(b.binding.IP);
            return false;
        }
        b.ifindex = interfaceOf(b.ip);
    }
    // The read handlers capture this generation; anything they do after a later Open or Close is
    // ignored.
    const quint64 generation = ++m_generation;
    for (BindingInfo &b : m_bindings) {
        if (socketFor(b.binding.Port))
            continue;
        auto *sock = new QUdpSocket(this);
        // Not shared: a port that another program holds must make the opening fail.
        if (!sock->bind(QHostAddress::AnyIPv4, b.binding.Port, QAbstractSocket::DontShareAddress)) {
            m_error = sock->errorString();
            delete sock;
            // Close removes the sockets already opened in this pass, so a failed Open leaves
            // nothing bound.
            Close();
            return false;
        }
        sock->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, QVariant(1 << 20));
        const quint16 port = sock->localPort();
        connect(sock, &QUdpSocket::readyRead, this, [this, sock, port, generation] {
            readPending(sock, port, generation);
        });
        m_sockets.append({b.binding.Port, sock});
    }
    // A binding of port 0 takes the port its socket got.
    for (Socket &s : m_sockets) {
        // s.port held the requested port; each binding that asked for it is rewritten to the port
        // actually bound.
        const quint16 wanted = s.port;
        s.port = s.socket->localPort();
        for (BindingInfo &b : m_bindings)
            if (b.binding.Port == wanted)
                b.binding.Port = s.port;
    }
    // A read notification that got lost (one that came while a batch was being handled) must
    // not leave datagrams waiting: what is pending is collected at the latest a moment later.
    m_sweep.start();
    m_active = true;
    return true;
}

void TUDPServer::Close()
{
    m_retry.stop();
    m_pending.clear();
    m_sweep.stop();
    ++m_generation;
    for (Socket &s : m_sockets) {
        s.socket->disconnect(this);
        s.socket->close();
        s.socket->deleteLater();
    }
    m_sockets.clear();
    m_active = false;
}

qintptr TUDPServer::CurrentHandle() const
{
    // -1 when the server is closed or has no binding; otherwise it is the descriptor of the first
    // binding's socket.
    if (!m_active || m_bindings.isEmpty())
        return -1;
    QUdpSocket *s = socketFor(m_bindings.first().binding.Port);
    return s ? s->socketDescriptor() : -1;
}

quint16 TUDPServer::BoundPort(int Index) const
{
    return Binding(Index).Port;
}

QUdpSocket *TUDPServer::socketFor(quint16 Port) const
{
    for (const Socket &s : m_sockets)
        if (s.port == Port)
            return s.socket;
    return nullptr;
}

bool TUDPServer::SendThrough(int Index, const QString &Host, quint16 Port, const QByteArray &Data)
{
    // 65507 bytes is the largest UDP payload over IPv4 (65535 minus 20 for the IP header and 8 for
    // the UDP header).
    if (!m_active || Index < 0 || Index >= m_bindings.size() || Data.size() > 65507)
        return false;
    const BindingInfo &b = m_bindings.at(Index);
    quint32 dest = 0;
    if (!socketFor(b.binding.Port) || !parseIPv4(Host, dest))
        return false;
    // Behind datagrams already waiting for the same socket: the order of a conversation holds.
    bool waiting = false;
    for (const Pending &p : std::as_const(m_pending))
        waiting = waiting || m_bindings.value(p.binding).binding.Port == b.binding.Port;
    // r is 0 when the datagram was sent, 1 when it must wait, and -1 when it failed.
    const int r = waiting ? 1 : sendNow(b, dest, Port, Data);
    if (r == 0)
        return true;
    // With RetryMs of 0 or less nothing is queued, so a full queue makes the send fail.
    if (r < 0 || RetryMs <= 0)
        return false;
    // For example, with RetryMs 500 and the clock at 1200 ms, the deadline is 1700 ms.
    m_pending.append({Index, Host, dest, Port, Data, m_clock.elapsed() + RetryMs});
    if (!m_retry.isActive())
        m_retry.start();
    return true;
}

int TUDPServer::sendNow(const BindingInfo &B, quint32 Dest, quint16 Port, const QByteArray &Data) const
{
    QUdpSocket *s = socketFor(B.binding.Port);
    return s ? sendFrom(int(s->socketDescriptor()), B.ip, B.ifindex, Dest, Port, Data) : -1;
}

void TUDPServer::retryPending()
{
    // In order per socket: once a socket's queue is found full, its later datagrams wait too.
    QList<quint16> full;
    QList<Pending> lost;
    for (qsizetype i = 0; i < m_pending.size();) {
        const Pending p = m_pending.at(i);
        const BindingInfo b = m_bindings.value(p.binding);
        // Expired entries are reported only after the loop, so SendLost handlers see a consistent
        // m_pending.
        if (m_clock.elapsed() >= p.deadline) {
            lost.append(p);
            m_pending.removeAt(i);
            continue;
        }
        // A send that fails with -1 removes the entry just like a successful one does, and no
        // SendLost is emitted for it.
        if (full.contains(b.binding.Port) || sendNow(b, p.dest, p.port, p.data) == 1) {
            if (!full.contains(b.binding.Port))
                full.append(b.binding.Port);
            ++i;
            continue;
        }
        m_pending.removeAt(i);
    }
    if (m_pending.isEmpty())
        m_retry.stop();
    for (const Pending &p : std::as_const(lost))
        emit SendLost(p.binding, p.host, p.port, p.data);
}

int TUDPServer::bindingFor(quint16 Port, const QHostAddress &Destination, uint IfIndex) const
{
    // A destination that is not IPv4 becomes 0, so only the interface can match it.
    const quint32 dest = Destination.protocol() == QAbstractSocket::IPv4Protocol ? Destination.toIPv4Address() : 0;
    int byInterface = -1;
    for (int i = 0; i < m_bindings.size(); ++i) {
        const BindingInfo &b = m_bindings.at(i);
        if (b.binding.Port != Port)
            continue;
        if (dest && b.ip == dest)
            return i;
        if (byInterface < 0 && IfIndex && b.ifindex == int(IfIndex))
            byInterface = i;
    }
    return byInterface;
}

void TUDPServer::readPending(QUdpSocket *Sock, quint16 Port, quint64 Generation)
{
    // The guard becomes null once the socket is destroyed, which the loop and the deferred call
    // both check.
    QPointer<QUdpSocket> guard(Sock);
    // One batch at a time per socket: the socket reports itself readable again after every read,
    // and without this each report would start one more chain of batches.
    if (Sock->property("lumportBatchDue").toBool())
        return;
    int handled = 0;
    QElapsedTimer spent;
    spent.start();
    while (guard && Generation == m_generation && Sock->hasPendingDatagrams()) {
        // After ReadBatch datagrams or ReadBatchMs milliseconds, the socket is flagged and the
        // rest is read by a call deferred behind the pending events.
        if (++handled > ReadBatch || spent.elapsed() >= ReadBatchMs) {
            // The rest waits for the next pass, after the window has had its events.
            Sock->setProperty("lumportBatchDue", true);
            QTimer::singleShot(0, this, [this, guard, Port, Generation] {
                if (!guard)
                    return;
                guard->setProperty("lumportBatchDue", false);
                readPending(guard, Port, Generation);
            });
            return;
        }
        // 65535 bytes is large enough for any UDP datagram; an invalid datagram is skipped.
        const QNetworkDatagram dg = Sock->receiveDatagram(65535);
        if (!dg.isValid())
            continue;
        const int binding = bindingFor(Port, dg.destinationAddress(), dg.interfaceIndex());
        if (binding < 0)
            continue; // arrived on an address that has no binding
        emit UDPRead(dg.data(), binding, dg.senderAddress(), quint16(dg.senderPort()));
    }
}
