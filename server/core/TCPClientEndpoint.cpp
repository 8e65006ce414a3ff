// Mode 1, the TCP client endpoint: connects to the remote address and carries one connection.
#include "NetEndpoint.h"

#include "SocketOptions.h"
#include "StreamLink.h"

#include <QScopedValueRollback>
#include <QTcpSocket>

#include <utility>

#include <fcntl.h>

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
    link->SetOnReadyRead([this, link] {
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
    SocketOptions::SetNoDelay(fd);
    SocketOptions::SetKeepAlive(Settings().ClntKeepAlive, fd);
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
    DropQuietly(std::exchange(m_link, nullptr));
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
