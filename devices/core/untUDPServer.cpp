#include "untUDPServer.h"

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

bool parseIPv4(const QString &Text, quint32 &Out)
{
    QHostAddress a;
    if (!a.setAddress(Text) || a.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    Out = a.toIPv4Address();
    return true;
}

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
bool sendFrom(int Fd, quint32 Source, int IfIndex, quint32 Dest, quint16 Port, const QByteArray &Data)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(Port);
    to.sin_addr.s_addr = htonl(Dest);
    iovec iov{const_cast<char *>(Data.constData()), size_t(Data.size())};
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
    info->ipi_spec_dst.s_addr = htonl(Source);
    ssize_t n;
    do {
        n = ::sendmsg(Fd, &msg, MSG_DONTWAIT | MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n == ssize_t(Data.size());
}

} // namespace

TUDPServer::TUDPServer(QObject *parent)
    : QObject(parent)
{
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
    b.binding.Port = Port ? Port : DefaultPort;
    m_bindings.append(b);
    return int(m_bindings.size()) - 1;
}

TUDPBinding TUDPServer::Binding(int Index) const
{
    return Index >= 0 && Index < m_bindings.size() ? m_bindings.at(Index).binding : TUDPBinding();
}

void TUDPServer::SetBindingPort(int Index, quint16 Port)
{
    if (Index >= 0 && Index < m_bindings.size())
        m_bindings[Index].binding.Port = Port;
}

bool TUDPServer::Open()
{
    Close();
    m_error.clear();
    for (BindingInfo &b : m_bindings) {
        if (!parseIPv4(b.binding.IP, b.ip)) {
            m_error = tr("%1 is no IPv4 address").arg(b.binding.IP);
            return false;
        }
        b.ifindex = interfaceOf(b.ip);
    }
    const quint64 generation = ++m_generation;
    for (BindingInfo &b : m_bindings) {
        if (socketFor(b.binding.Port))
            continue;
        auto *sock = new QUdpSocket(this);
        // Not shared: a port that another program holds must make the opening fail.
        if (!sock->bind(QHostAddress::AnyIPv4, b.binding.Port, QAbstractSocket::DontShareAddress)) {
            m_error = sock->errorString();
            delete sock;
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
        const quint16 wanted = s.port;
        s.port = s.socket->localPort();
        for (BindingInfo &b : m_bindings)
            if (b.binding.Port == wanted)
                b.binding.Port = s.port;
    }
    m_active = true;
    return true;
}

void TUDPServer::Close()
{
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
    if (!m_active || Index < 0 || Index >= m_bindings.size() || Data.size() > 65507)
        return false;
    const BindingInfo &b = m_bindings.at(Index);
    QUdpSocket *s = socketFor(b.binding.Port);
    quint32 dest = 0;
    if (!s || !parseIPv4(Host, dest))
        return false;
    return sendFrom(int(s->socketDescriptor()), b.ip, b.ifindex, dest, Port, Data);
}

int TUDPServer::bindingFor(quint16 Port, const QHostAddress &Destination, uint IfIndex) const
{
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
    QPointer<QUdpSocket> guard(Sock);
    int handled = 0;
    while (guard && Generation == m_generation && Sock->hasPendingDatagrams()) {
        if (++handled > ReadBatch) {
            // The rest waits for the next pass, after the window has had its events.
            QTimer::singleShot(0, this, [this, guard, Port, Generation] {
                if (guard)
                    readPending(guard, Port, Generation);
            });
            return;
        }
        const QNetworkDatagram dg = Sock->receiveDatagram(65535);
        if (!dg.isValid())
            continue;
        const int binding = bindingFor(Port, dg.destinationAddress(), dg.interfaceIndex());
        if (binding < 0)
            continue; // arrived on an address that has no binding
        emit UDPRead(dg.data(), binding, dg.senderAddress(), quint16(dg.senderPort()));
    }
}
