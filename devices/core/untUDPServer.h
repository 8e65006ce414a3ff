#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QtGlobal>

class QUdpSocket;

// One binding of the UDP component: a local address and a port.
struct TUDPBinding
{
    QString IP;
    quint16 Port = 0;
};

// The device tools' UDP component: a set of bindings, each a local IPv4 address and a port, that
// together listen and send as one.
//
// A socket bound to one unicast address here does not see the broadcasts of its network, and a
// device outside the PC's network can often answer only by broadcast. So each distinct port gets
// one socket bound to the wildcard address, and a binding is an identity: a datagram belongs to
// the binding whose address is the local address of the interface it arrived on, and a send
// through binding i leaves from address i on its interface (IP_PKTINFO).
//
// Datagrams are read on the thread that owns the component, in batches, so that a flood of them
// never starves the event loop; each one is at most 65535 bytes, as UDP allows.
class TUDPServer : public QObject
{
    Q_OBJECT
public:
    explicit TUDPServer(QObject *parent = nullptr);
    ~TUDPServer() override;

    // Closes the component and removes every binding.
    void ClearBindings();
    // Adds a binding (Port 0: the component's DefaultPort at the moment it is added); its index.
    int AddBinding(const QString &IP, quint16 Port = 0);
    int BindingCount() const { return int(m_bindings.size()); }
    TUDPBinding Binding(int Index) const;

    quint16 DefaultPort = 0;
    bool BroadcastEnabled = true;

    // Opens one socket per distinct port. False, with everything closed again and the reason in
    // ErrorString(), when a port cannot be taken or a binding's address is no IPv4 address.
    bool Open();
    void Close();
    bool Active() const { return m_active; }
    QString ErrorString() const { return m_error; }

    // The socket of the first binding (the component's current one); -1 when closed.
    qintptr CurrentHandle() const;
    // The port a binding's socket holds (differs from the binding's port 0 only before opening).
    quint16 BoundPort(int Index) const;

    // Sends one datagram through binding Index: from its address, out of its interface. Host is a
    // dotted IPv4 text (no name is ever looked up). False when the send did not happen.
    //
    // With RetryMs above 0, a datagram that finds its socket's send queue full (datagrams to hosts
    // that do not answer their address resolution fill it for seconds) is kept, with every later
    // one of that socket behind it, and sent as the queue drains; one still waiting after RetryMs
    // is given up and reported by SendLost. A kept datagram counts as sent here. Closing drops
    // what still waits, unreported.
    bool SendThrough(int Index, const QString &Host, quint16 Port, const QByteArray &Data);
    int RetryMs = 0;
    // Datagrams waiting for room in a send queue.
    int PendingSends() const { return int(m_pending.size()); }

    // The most datagrams, and about the longest time in ms, handled in one pass of the event loop.
    static constexpr int ReadBatch = 256;
    static constexpr int ReadBatchMs = 10;

signals:
    // One received datagram and the binding it belongs to.
    void UDPRead(const QByteArray &Data, int Binding, const QHostAddress &PeerIP, quint16 PeerPort);
    // A kept datagram that could not be sent within RetryMs.
    void SendLost(int Binding, const QString &Host, quint16 Port, const QByteArray &Data);

private:
    struct Socket
    {
        quint16 port = 0;
        QUdpSocket *socket = nullptr;
    };
    struct BindingInfo
    {
        TUDPBinding binding;
        quint32 ip = 0;
        int ifindex = 0;
    };

    void readPending(QUdpSocket *Sock, quint16 Port, quint64 Generation);
    int bindingFor(quint16 Port, const QHostAddress &Destination, uint IfIndex) const;
    QUdpSocket *socketFor(quint16 Port) const;

    struct Pending
    {
        int binding = 0;
        QString host;
        quint32 dest = 0;
        quint16 port = 0;
        QByteArray data;
        qint64 deadline = 0;
    };
    // 0 sent, 1 the queue is full, -1 any other failure.
    int sendNow(const BindingInfo &B, quint32 Dest, quint16 Port, const QByteArray &Data) const;
    void retryPending();

    QList<BindingInfo> m_bindings;
    QList<Pending> m_pending;
    QTimer m_retry;
    QElapsedTimer m_clock;
    QTimer m_sweep;
    QList<Socket> m_sockets;
    bool m_active = false;
    QString m_error;
    // Changes at every opening and closing, so that a batch scheduled before it ends quietly.
    quint64 m_generation = 0;
};
