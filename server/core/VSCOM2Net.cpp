#include "VSCOM2Net.h"

#include "TVSPortAx.h"
#include "Unit_Bytes.h"
#include "Unit_CloudKey.h"
#include "Unit_Ini.h"
#include "Unit_ProCore.h"

#include <QHostInfo>
#include <QNetworkInterface>
#include <QRandomGenerator>
#include <QScopedValueRollback>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <climits>
#include <utility>

TVSCOM2NetUnit *VSCOM2NetArr[256] = {};

namespace {

constexpr int KeepAliveTimeSec = 30;
constexpr int KeepAliveIntervalSec = 3;
// How much a TCP socket takes from the kernel per read event. Unlimited, one read could hand the
// port the whole (auto-tuned, many MiB) receive window at once; bounded, the port's high-water
// mark is overshot by at most this. While the port is full the sockets keep only a little, the
// rest waits in the kernel and TCP slows the sender down.
constexpr qint64 ReadBufferSize = 256 * 1024;
constexpr qint64 PausedReadBufferSize = 4096;
// Above this much unsent network data the port is not read, so a slow peer slows the
// application instead of growing the send queue without bound.
constexpr qint64 NetSendHighWater = 4 * 1024 * 1024;
constexpr qint64 NetSendLowWater = 1024 * 1024;
constexpr qsizetype MaxKeptReadBuffer = 1024 * 1024;
// A TCP server client whose send queue stays above NetSendHighWater this long is disconnected.
constexpr int SlowClientMs = 5000;
// After accept failed for lack of descriptors.
constexpr int AcceptRetryMs = 200;

// Both directions share one read buffer, kept between events so that a busy port does not
// allocate per read. It is taken out while in use, in case a handler down the line reads again
// (that read then gets a buffer of its own). A new one is taken while a receiver of the data
// (socket queue, monitor) still holds the kept one, since resizing it would copy bytes about to
// be overwritten, and for a read much smaller than it, which a receiver could then hold on to.
QByteArray takeReadBuffer(QByteArray &kept, qsizetype size)
{
    if (kept.isDetached() && kept.capacity() >= size && kept.capacity() <= 2 * size + 4096) {
        QByteArray data = std::exchange(kept, QByteArray());
        data.resize(size);
        return data;
    }
    return QByteArray(size, Qt::Uninitialized);
}

void keepReadBuffer(QByteArray &kept, QByteArray &&data)
{
    if (data.isDetached() && data.capacity() <= MaxKeptReadBuffer)
        kept = std::move(data);
}

} // namespace

TVSCOM2NetUnit::TVSCOM2NetUnit(QObject *AOwner, bool TCPClntKeepAlive, bool TCPSvrKeepAlive,
                               bool RFC2217, bool StrictBaudrate, int PacketTimeOut,
                               const QString &CloudId, const QString &CloudPw)
    : QObject(AOwner)
{
    VSPort = new TVSPortAx(this);
    connect(VSPort, &TVSPortAx::OnOpenClose, this,
            [this](QObject *, bool Opened) { VSPortOpenClose(Opened); });
    connect(VSPort, &TVSPortAx::OnRxChar, this, [this](QObject *, int) { VSPortRxChar(); });
    connect(VSPort, &TVSPortAx::OnBaudRate, this,
            [this](QObject *, int Rate) { VSPortBaudRate(Rate); });
    connect(VSPort, &TVSPortAx::OnLineControl, this,
            [this](QObject *, int Stop, int Par, int Len) { VSPortLineControl(Stop, Par, Len); });
    connect(VSPort, &TVSPortAx::OnWriteQueueFull, this,
            [this](QObject *, bool Full) { VSPortWriteQueueFull(Full); });

    RowIndex = -1;
    ResetLineSettings();
    ParamText.clear();

    this->TCPClntKeepAlive = TCPClntKeepAlive;
    this->TCPSvrKeepAlive = TCPSvrKeepAlive;
    this->RFC2217 = RFC2217;
    this->StrictBaudrate = StrictBaudrate;
    // A port created while the option is on paces at once; otherwise strict pacing would only
    // start after the option was switched off and on again.
    if (StrictBaudrate)
        VSPort->EmulateBaudrate(true);

    Buffer = new TLumportBuffer();
    Buffer->SetInterval(PacketTimeOut);
    Buffer->OnPacket = [this](const QByteArray &Packet) { SendPacket(Packet); };

    this->CloudId = CloudId;
    this->CloudPw = CloudPw;
}

TVSCOM2NetUnit::~TVSCOM2NetUnit()
{
    delete Buffer;
    Buffer = nullptr;
    try {
        FreeSockets();
    } catch (...) {
    }
    if (m_udpLookupId >= 0)
        QHostInfo::abortHostLookup(m_udpLookupId);
    // The control goes before the rest of the object, so none of its events reaches a bridge
    // that is half torn down.
    VSPort->disconnect(this);
    delete VSPort;
    VSPort = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Serial side

QString TVSCOM2NetUnit::MakeParamText(int StopBitCode, int ParityCode, int DataBits)
{
    static const char Letters[] = "NOEMS";
    QString text;
    if (ParityCode >= 0 && ParityCode <= 4)
        text += QLatin1Char(Letters[ParityCode]);
    text += QLatin1Char(',');
    text += QString::number(DataBits);
    text += StopBitCode == 0 ? QLatin1String(",1") : QLatin1String(",2");
    return text;
}

void TVSCOM2NetUnit::ResetLineSettings()
{
    Baudrate = -1;
    StopBits = -1;
    Parity = -1;
    Databits = -1;
}

void TVSCOM2NetUnit::AddCount(int32_t &counter, int n)
{
    if (int64_t(counter) + n > INT32_MAX)
        counter = 0;
    counter += n;
}

void TVSCOM2NetUnit::AddCount(std::atomic<int32_t> &counter, int n)
{
    // Only the bridge's thread adds; others read, or reset through the bridge's thread.
    int32_t v = counter.load(std::memory_order_relaxed);
    AddCount(v, n);
    counter.store(v, std::memory_order_relaxed);
}

QString TVSCOM2NetUnit::GetParamText()
{
    return QString::number(VSPort->Baudrate()) + QLatin1Char(',')
           + MakeParamText(VSPort->StopBits(), VSPort->Parity(), VSPort->Databits());
}

bool TVSCOM2NetUnit::RefreshOpened()
{
    COMOpened = VSPort->PortOpened();
    return COMOpened;
}

bool TVSCOM2NetUnit::CreatePort(const QString &COMName)
{
    if (!VSPort || !VSPort->IsValid())
        return false;
    bool ok = false;
    EnterLock();
    try {
        ok = VSPort->CreatePortByName(COMName);
        if (!ok)
            ok = VSPort->CreatePortByNameEx(COMName);
    } catch (...) {
        LeaveLock();
        throw;
    }
    LeaveLock();
    return ok;
}

bool TVSCOM2NetUnit::DeletePort()
{
    if (!VSPort)
        return true;
    if (!VSPort->PortExists())
        return true;
    if (VSPort->PortOpened())
        return false;
    return VSPort->DeleteCurrentPort();
}

void TVSCOM2NetUnit::SetStrictBaudrate(bool b)
{
    StrictBaudrate = b;
    VSPort->EmulateBaudrate(b);
}

void TVSCOM2NetUnit::SetPacketTimeOut(int ms) { Buffer->SetInterval(ms); }

void TVSCOM2NetUnit::ApplyStrictTimeOut()
{
    if (StrictBaudrate && Baudrate >= 1)
        Buffer->SetInterval(44000 / Baudrate + 1);
}

void TVSCOM2NetUnit::VSPortOpenClose(bool Opened)
{
    COMOpened = Opened;
    if (!Opened)
        ResetLineSettings();
    UpdateReadPaused();
    emit OnCOMOpenClose(RowIndex, COMOpened);
}

void TVSCOM2NetUnit::VSPortRxChar()
{
    if (m_sending) {
        // A socket write that finished at once reports its progress from inside SendPacket, and
        // the packet buffer may still be handing out older bytes: newer ones wait for the next
        // turn instead of overtaking them.
        m_rxDeferred = true;
        QueueRxResume();
        return;
    }
    try {
        if (NetBytesToWrite() > NetSendHighWater) {
            // Picked up again by NetBytesWritten once the peer has taken enough. A server client
            // that takes nothing for too long would hold up the port and every other client:
            // it is disconnected then.
            m_rxDeferred = true;
            if (Mode == 2) {
                if (!m_slowClientTimer) {
                    m_slowClientTimer = new QTimer(this);
                    m_slowClientTimer->setSingleShot(true);
                    connect(m_slowClientTimer, &QTimer::timeout, this, &TVSCOM2NetUnit::CheckSlowClients);
                }
                if (!m_slowClientTimer->isActive())
                    m_slowClientTimer->start(SlowClientMs);
            }
            return;
        }
        m_rxDeferred = false;
        if (m_slowClientTimer)
            m_slowClientTimer->stop();
        int n = VSPort->RxCount();
        if (n <= 0)
            return;
        QByteArray data = takeReadBuffer(m_rxBuf, n);
        int count = n;
        const int got = VSPort->ReadBytes(data.data(), count);
        if (got <= 0)
            return;
        if (got < n)
            data.truncate(got);
        AddCount(COMReceived, got);
        Buffer->Add(data);
        keepReadBuffer(m_rxBuf, std::move(data));
    } catch (...) {
    }
}

void TVSCOM2NetUnit::VSPortBaudRate(int Rate)
{
    if (Rate != Baudrate) {
        Baudrate = Rate;
        SendBaudSync();
        ApplyStrictTimeOut();
    }
    emit OnCOMParam(RowIndex, Baudrate, ParamText);
}

void TVSCOM2NetUnit::VSPortLineControl(int Stop, int Par, int WordLength)
{
    if (Stop != StopBits || Par != Parity || WordLength != Databits) {
        StopBits = Stop;
        Parity = Par;
        Databits = WordLength;
        SendBaudSync();
    }
    ParamText = MakeParamText(Stop, Par, WordLength);
    emit OnCOMParam(RowIndex, Baudrate, ParamText);
}

void TVSCOM2NetUnit::VSPortWriteQueueFull(bool Full)
{
    SetReadPaused(Full && COMOpened);
}

void TVSCOM2NetUnit::UpdateReadPaused()
{
    SetReadPaused(COMOpened && VSPort->WriteQueueFull());
}

void TVSCOM2NetUnit::WriteToPort(const QByteArray &Data)
{
    if (!COMOpened || Data.isEmpty())
        return;
    VSPort->WriteBytes(Data.constData(), int(Data.size()));
    if (VSPort->WriteQueueFull())
        SetReadPaused(true);
}

void TVSCOM2NetUnit::SetReadPaused(bool Paused)
{
    if (Paused == m_readPaused)
        return;
    m_readPaused = Paused;
    const qint64 limit = Paused ? PausedReadBufferSize : ReadBufferSize;
    if (ClientSocket)
        ClientSocket->setReadBufferSize(limit);
    for (QTcpSocket *conn : std::as_const(m_conns))
        conn->setReadBufferSize(limit);
    if (Paused)
        return;
    // What the sockets kept meanwhile raises no new read event; hand it over now.
    if (ClientSocket && ClientSocket->bytesAvailable() > 0)
        ClientRead();
    const QList<QTcpSocket *> conns = m_conns;
    for (QTcpSocket *conn : conns) {
        if (m_readPaused)
            break;
        if (m_conns.contains(conn) && conn->bytesAvailable() > 0)
            ReadConnection(conn);
    }
}

qint64 TVSCOM2NetUnit::NetBytesToWrite() const
{
    qint64 most = 0;
    if (Mode == 1 && ClientSocket && ClientConnected)
        most = ClientSocket->bytesToWrite();
    else if (Mode == 2)
        for (QTcpSocket *conn : m_conns)
            most = std::max(most, conn->bytesToWrite());
    return most;
}

void TVSCOM2NetUnit::NetBytesWritten()
{
    if (m_rxDeferred && NetBytesToWrite() < NetSendLowWater)
        VSPortRxChar();
}

void TVSCOM2NetUnit::QueueRxResume()
{
    if (m_rxResumeQueued)
        return;
    m_rxResumeQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_rxResumeQueued = false;
            NetBytesWritten();
        },
        Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------------------------
// Network side

void TVSCOM2NetUnit::FreeSockets()
{
    if (ClientSocket) {
        ClientSocket->disconnect(this);
        ClientSocket->abort();
        ClientSocket->deleteLater();
        ClientSocket = nullptr;
        m_clientAttempt = false;
    }
    if (ServerSocket) {
        DropServerClients();
        ServerSocket->disconnect(this);
        ServerSocket->close();
        ServerSocket->deleteLater();
        ServerSocket = nullptr;
    }
    if (UDPServer) {
        UDPServer->disconnect(this);
        UDPServer->close();
        UDPServer->deleteLater();
        UDPServer = nullptr;
    }
    if (m_udpLookupId >= 0) {
        QHostInfo::abortHostLookup(m_udpLookupId);
        m_udpLookupId = -1;
    }
}

void TVSCOM2NetUnit::SetMode(int m)
{
    Mode = m;
    FreeSockets();
    switch (m) {
    case 1:
        ClientSocket = new QTcpSocket(this);
        ClientConnected = false;
        // A new socket is not connecting either; a stale flag would keep the reconnect timer
        // away from it for good.
        ClientConnecting = false;
        ClientSocket->setReadBufferSize(m_readPaused ? PausedReadBufferSize : ReadBufferSize);
        connect(ClientSocket, &QAbstractSocket::stateChanged, this,
                [this](QAbstractSocket::SocketState s) { ClientStateChanged(int(s)); });
        connect(ClientSocket, &QAbstractSocket::connected, this, &TVSCOM2NetUnit::ClientConnect);
        connect(ClientSocket, &QAbstractSocket::errorOccurred, this, &TVSCOM2NetUnit::ClientError);
        connect(ClientSocket, &QIODevice::readyRead, this, [this] {
            if (!m_readPaused)
                ClientRead();
        });
        connect(ClientSocket, &QIODevice::bytesWritten, this, &TVSCOM2NetUnit::NetBytesWritten);
        break;
    case 2:
        ServerSocket = new QTcpServer(this);
        SvrClientCount = 0;
        connect(ServerSocket, &QTcpServer::newConnection, this, &TVSCOM2NetUnit::ServerAccept);
        connect(ServerSocket, &QTcpServer::acceptError, this,
                [this](QAbstractSocket::SocketError e) { ServerAcceptError(int(e)); });
        break;
    case 3:
        UDPServer = new QUdpSocket(this);
        connect(UDPServer, &QIODevice::readyRead, this, &TVSCOM2NetUnit::UDPRead);
        break;
    default:
        break;
    }
    if (m_rxDeferred)
        NetBytesWritten();
}

bool TVSCOM2NetUnit::StartTCPClient(const QString &host, int port, int regId)
{
    RemoteIP = host;
    RemotePort = port;
    if (Mode != 1)
        SetMode(1);
    Reconnect();
    RegID = uint16_t(regId);
    return true;
}

bool TVSCOM2NetUnit::CloseClient()
{
    if (!ClientSocket)
        return false;
    const bool wasAttempt = m_clientAttempt;
    // Whatever the application wrote last still goes to the kernel before the socket closes.
    if (ClientSocket->state() == QAbstractSocket::ConnectedState)
        ClientSocket->flush();
    ClientSocket->abort();
    if (m_clientAttempt) {
        // abort() of a socket that never left the lookup raises no state change.
        ClientStateChanged(int(QAbstractSocket::UnconnectedState));
    }
    return wasAttempt;
}

void TVSCOM2NetUnit::Reconnect()
{
    if (!ClientSocket)
        return;
    try {
        CloseClient();
        if (!RemoteIP.isEmpty() || RemotePort != 0)
            ClientSocket->connectToHost(RemoteIP, quint16(RemotePort));
    } catch (...) {
    }
}

void TVSCOM2NetUnit::SetClntKeepAlive(bool b)
{
    TCPClntKeepAlive = b;
    if (!ClientSocket)
        return;
    // The row learns of the reopening once, whether or not a connection was open.
    if (!CloseClient())
        emit OnClntDisconnect(RowIndex);
    if (!RemoteIP.isEmpty() || RemotePort != 0)
        ClientSocket->connectToHost(RemoteIP, quint16(RemotePort));
}

void TVSCOM2NetUnit::ClientStateChanged(int State)
{
    const auto s = QAbstractSocket::SocketState(State);
    if ((s == QAbstractSocket::HostLookupState || s == QAbstractSocket::ConnectingState)
        && !m_clientAttempt) {
        m_clientAttempt = true;
        ClientConnecting = true;
        emit OnClntConnecting(RowIndex);
    } else if (s == QAbstractSocket::UnconnectedState && m_clientAttempt) {
        m_clientAttempt = false;
        ClientDisconnect();
    }
}

void TVSCOM2NetUnit::ClientConnect()
{
    ClientConnecting = false;
    ClientConnected = true;
    emit OnClntConnect(RowIndex);
    if (BuildCloudPacket())
        ClientSocket->write(CloudPacket);
    else if (RegID != 0)
        ClientSocket->write(MakeRegIDPacket(RegID));
    const qintptr fd = ClientSocket->socketDescriptor();
    SetNoDelay(fd);
    SetKeepAlive(TCPClntKeepAlive, fd);
    SendBaudSync();
}

void TVSCOM2NetUnit::ClientDisconnect()
{
    if (TCPClntKeepAlive && ClientSocket && ClientSocket->socketDescriptor() != -1)
        SetKeepAlive(false, ClientSocket->socketDescriptor());
    ClientConnecting = false;
    ClientConnected = false;
    emit OnClntDisconnect(RowIndex);
    if (m_rxDeferred)
        NetBytesWritten();
}

void TVSCOM2NetUnit::ClientError()
{
    try {
        // Bytes that came in just before the error still belong to the port.
        if (ClientSocket->bytesAvailable() > 0)
            ClientRead();
        if (ClientSocket->state() != QAbstractSocket::UnconnectedState)
            ClientSocket->abort();
        else if (m_clientAttempt)
            ClientStateChanged(int(QAbstractSocket::UnconnectedState));
    } catch (...) {
    }
}

void TVSCOM2NetUnit::ClientRead()
{
    try {
        QByteArray data;
        const qint64 avail = ClientSocket->bytesAvailable();
        if (avail > 0) {
            data = takeReadBuffer(m_rxBuf, qsizetype(avail));
            const qint64 got = ClientSocket->read(data.data(), avail);
            data.truncate(std::max<qint64>(got, 0));
            AddCount(NetReceived, int(data.size()));
            WriteToPort(data);
        }
        emit OnNetReceive(RowIndex, NetReceived, data);
        keepReadBuffer(m_rxBuf, std::move(data));
    } catch (...) {
    }
}

bool TVSCOM2NetUnit::Listen()
{
    // The kernel caps the backlog at its own maximum; Qt's default of 50 makes a burst of
    // connections wait for SYN retries.
    ServerSocket->setListenBacklogSize(INT_MAX);
    if (!ServerSocket->listen(QHostAddress::AnyIPv4, quint16(LocalPort)))
        return false;
    // Port 0 lets the system choose: the port is the one the peers must be told.
    if (LocalPort == 0)
        LocalPort = ServerSocket->serverPort();
    return true;
}

void TVSCOM2NetUnit::ServerAcceptError(int Error)
{
    // Out of descriptors: the pending connections wait in the backlog. Qt stops accepting; try
    // again in a moment rather than never, and rather than spinning on accept.
    if (Error != int(QAbstractSocket::SocketResourceError) || !ServerSocket)
        return;
    ServerSocket->pauseAccepting();
    if (!m_acceptRetry) {
        m_acceptRetry = new QTimer(this);
        m_acceptRetry->setSingleShot(true);
        connect(m_acceptRetry, &QTimer::timeout, this, [this] {
            if (ServerSocket)
                ServerSocket->resumeAccepting();
        });
    }
    m_acceptRetry->start(AcceptRetryMs);
}

void TVSCOM2NetUnit::CheckSlowClients()
{
    if (Mode != 2)
        return;
    const QList<QTcpSocket *> conns = m_conns;
    for (QTcpSocket *conn : conns) {
        if (m_conns.contains(conn) && conn->bytesToWrite() > NetSendHighWater)
            conn->abort(); // reported through its state change like any other disconnect
    }
    if (m_rxDeferred)
        NetBytesWritten();
}

void TVSCOM2NetUnit::DropServerClients()
{
    const QList<QTcpSocket *> conns = std::exchange(m_conns, {});
    for (QTcpSocket *conn : conns) {
        conn->disconnect(this);
        conn->abort();
        conn->deleteLater();
    }
    SvrClientCount = 0;
}

bool TVSCOM2NetUnit::StartTCPServer(int port)
{
    LocalPort = port;
    if (Mode != 2)
        SetMode(2);
    DropServerClients();
    ServerSocket->close();
    return Listen();
}

bool TVSCOM2NetUnit::OpenServer()
{
    if (!ServerSocket)
        return false;
    if (ServerSocket->isListening())
        return true;
    return Listen();
}

bool TVSCOM2NetUnit::ServerListening() const { return ServerSocket && ServerSocket->isListening(); }

bool TVSCOM2NetUnit::SetSvrKeepAlive(bool b)
{
    TCPSvrKeepAlive = b;
    if (!ServerSocket)
        return true;
    DropServerClients();
    ServerSocket->close();
    emit OnSvrClientDisconnect(RowIndex, 0);
    return Listen();
}

void TVSCOM2NetUnit::ServerAccept()
{
    while (ServerSocket && ServerSocket->hasPendingConnections()) {
        QTcpSocket *conn = ServerSocket->nextPendingConnection();
        if (!conn)
            break;
        m_conns.append(conn);
        conn->setReadBufferSize(m_readPaused ? PausedReadBufferSize : ReadBufferSize);
        connect(conn, &QIODevice::readyRead, this, [this, conn] {
            if (!m_readPaused)
                ReadConnection(conn);
        });
        connect(conn, &QAbstractSocket::stateChanged, this,
                [this, conn](QAbstractSocket::SocketState s) {
                    if (s == QAbstractSocket::UnconnectedState)
                        ServerClientDisconnect(conn);
                });
        connect(conn, &QAbstractSocket::errorOccurred, this,
                [this, conn] { ServerClientError(conn); });
        connect(conn, &QIODevice::bytesWritten, this, &TVSCOM2NetUnit::NetBytesWritten);

        SvrClientCount = int32_t(m_conns.size());
        emit OnSvrClientConnect(RowIndex, SvrClientCount);
        // Small requests of a serial protocol must not wait for the peer's delayed ACK.
        SetNoDelay(conn->socketDescriptor());
        SetKeepAlive(TCPSvrKeepAlive, conn->socketDescriptor());
        SendBaudSync();
    }
}

qint64 TVSCOM2NetUnit::ReadConnection(QTcpSocket *Sock)
{
    const qint64 avail = Sock->bytesAvailable();
    if (avail <= 0)
        return 0;
    QByteArray data = takeReadBuffer(m_rxBuf, qsizetype(avail));
    data.truncate(std::max<qint64>(Sock->read(data.data(), avail), 0));
    AddCount(NetReceived, int(data.size()));
    WriteToPort(data);
    emit OnNetReceive(RowIndex, NetReceived, data);
    const qint64 got = data.size();
    keepReadBuffer(m_rxBuf, std::move(data));
    return got;
}

void TVSCOM2NetUnit::ServerClientDisconnect(QTcpSocket *Conn)
{
    if (!m_conns.contains(Conn))
        return;
    if (Conn->bytesAvailable() > 0)
        ReadConnection(Conn);
    m_conns.removeOne(Conn);
    if (TCPSvrKeepAlive && Conn->socketDescriptor() != -1)
        SetKeepAlive(false, Conn->socketDescriptor());
    Conn->disconnect(this);
    Conn->deleteLater();
    SvrClientCount = int32_t(m_conns.size());
    emit OnSvrClientDisconnect(RowIndex, SvrClientCount);
    if (m_rxDeferred)
        NetBytesWritten();
}

void TVSCOM2NetUnit::ServerClientError(QTcpSocket *Conn)
{
    if (!m_conns.contains(Conn))
        return;
    if (Conn->bytesAvailable() > 0)
        ReadConnection(Conn);
    if (Conn->state() != QAbstractSocket::UnconnectedState)
        Conn->abort();
    else
        ServerClientDisconnect(Conn);
}

bool TVSCOM2NetUnit::StartUDP(const QString &host, int remotePort, int localPort)
{
    RemoteIP = host;
    RemotePort = remotePort;
    LocalPort = localPort;
    SetMode(3);
    ResolveUDPTarget();
    return BindUDP();
}

bool TVSCOM2NetUnit::BindUDP()
{
    if (!UDPServer)
        return false;
    if (UDPServer->state() == QAbstractSocket::BoundState)
        return true;
    // No address sharing: a port another socket holds must fail here, instead of silently
    // splitting the datagrams between two owners.
    if (!UDPServer->bind(QHostAddress::AnyIPv4, quint16(LocalPort), QAbstractSocket::DontShareAddress))
        return false;
    if (LocalPort == 0)
        LocalPort = UDPServer->localPort();
    return true;
}

void TVSCOM2NetUnit::ResolveUDPTarget()
{
    m_udpTarget.clear();
    m_udpAnySender = false;
    const QString host = RemoteIP.trimmed();
    if (host.isEmpty()) {
        m_udpAnySender = true;
        return;
    }
    QHostAddress literal;
    if (literal.setAddress(host)) {
        SetUDPTarget(literal);
        return;
    }
    if (m_udpLookupId < 0)
        m_udpLookupId = QHostInfo::lookupHost(host, this, &TVSCOM2NetUnit::UDPTargetResolved);
}

void TVSCOM2NetUnit::UDPTargetResolved(const QHostInfo &Info)
{
    if (Info.lookupId() != m_udpLookupId)
        return;
    m_udpLookupId = -1;
    for (const QHostAddress &a : Info.addresses()) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol) {
            SetUDPTarget(a);
            return;
        }
    }
}

void TVSCOM2NetUnit::SetUDPTarget(const QHostAddress &Address)
{
    m_udpTarget = Address;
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
    m_udpAnySender = anySender;
}

void TVSCOM2NetUnit::RetryUDPTarget()
{
    // A name that did not resolve at the start would otherwise turn every datagram away until
    // the port happens to send.
    if (Mode == 3 && UDPServer && m_udpTarget.isNull() && !m_udpAnySender)
        ResolveUDPTarget();
}

bool TVSCOM2NetUnit::UDPAccepts(const QHostAddress &From) const
{
    if (m_udpAnySender)
        return true;
    if (m_udpTarget.isNull())
        return false;
    return From.isEqual(m_udpTarget, QHostAddress::ConvertV4MappedToIPv4);
}

void TVSCOM2NetUnit::UDPRead()
{
    QUdpSocket *sock = UDPServer;
    while (sock && sock->hasPendingDatagrams()) {
        const qint64 size = sock->pendingDatagramSize();
        QByteArray data(std::max<qint64>(size, 0), Qt::Uninitialized);
        QHostAddress from;
        const qint64 got = sock->readDatagram(data.data(), data.size(), &from);
        if (got < 0)
            break;
        data.truncate(got);
        if (data.isEmpty())
            continue;
        if (!UDPAccepts(from)) {
            AddCount(UDPRefused, 1);
            continue;
        }
        AddCount(NetReceived, int(data.size()));
        // A datagram cannot wait: when the port's queue is full it is dropped.
        if (!VSPort->WriteQueueFull())
            WriteToPort(data);
        emit OnNetReceive(RowIndex, NetReceived, data);
        sock = UDPServer;
    }
}

bool TVSCOM2NetUnit::SendUDPDatagram(const QByteArray &Data)
{
    if (m_udpTarget.isNull()) {
        ResolveUDPTarget();
        return false;
    }
    return UDPServer->writeDatagram(Data, m_udpTarget, quint16(RemotePort)) >= 0;
}

void TVSCOM2NetUnit::SendPacket(const QByteArray &data)
{
    // The packet goes to the kernel now rather than at the socket's next write notification, so
    // a round trip costs no extra turn of the event loop. A write that fails at once closes its
    // connection from inside flush(); the server's list is therefore walked on a copy.
    const QScopedValueRollback<bool> sending(m_sending, true);
    switch (Mode) {
    case 1:
        if (ClientConnected && ClientSocket) {
            ClientSocket->write(data);
            ClientSocket->flush();
        }
        break;
    case 2: {
        const QList<QTcpSocket *> conns = m_conns;
        for (QTcpSocket *conn : conns) {
            if (!m_conns.contains(conn))
                continue;
            conn->write(data);
            conn->flush();
        }
        break;
    }
    case 3:
        // A socket whose start failed tries its binding again; the packet is lost while the
        // port stays taken.
        if (UDPServer && BindUDP() && DisableConnReset(UDPServer->socketDescriptor())
            && SendUDPDatagram(data))
            emit OnUDPSend(RowIndex);
        else
            emit OnUDPNoTarget(RowIndex);
        break;
    default:
        break;
    }
    emit OnCOMReceive(RowIndex, COMReceived, data);
}

// ---------------------------------------------------------------------------------------------
// Socket options

bool TVSCOM2NetUnit::SetKeepAlive(bool on, qintptr socket)
{
    if (socket < 0)
        return false;
    const int fd = int(socket);
    int one = 1;
    bool ok = ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one) == 0;
    if (on) {
        int idle = KeepAliveTimeSec;
        int interval = KeepAliveIntervalSec;
        ok = ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle) == 0 && ok;
        ok = ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval) == 0 && ok;
    } else {
        int zero = 0;
        ok = ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &zero, sizeof zero) == 0 && ok;
    }
    return ok;
}

bool TVSCOM2NetUnit::SetNoDelay(qintptr socket)
{
    if (socket < 0)
        return false;
    int one = 1;
    return ::setsockopt(int(socket), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) == 0;
}

bool TVSCOM2NetUnit::DisableConnReset(qintptr)
{
    // Unconnected UDP sockets on this platform never report connection resets.
    return true;
}

// ---------------------------------------------------------------------------------------------
// Connection packets

QByteArray TVSCOM2NetUnit::MakeBaudSyncPacket(int32_t Baudrate, int32_t Databits,
                                              int32_t StopBits, int32_t Parity)
{
    QByteArray p(8, '\0');
    p[0] = char(0x55);
    p[1] = char(0xAA);
    p[2] = char(0x55);
    // Quotients of the signed value, as the far end expects; -1 gives 00 00 FF.
    p[3] = char(uint8_t(Baudrate / 65536));
    p[4] = char(uint8_t(Baudrate / 256));
    p[5] = char(uint8_t(Baudrate % 256));
    uint8_t flags = 0;
    if (Databits >= 5 && Databits <= 8)
        flags |= uint8_t(Databits - 5);
    if (StopBits == 2)
        flags |= 0x04;
    static const uint8_t ParityFlags[] = {0x00, 0x08, 0x18, 0x28, 0x38};
    if (Parity >= 0 && Parity <= 4)
        flags |= ParityFlags[Parity];
    p[6] = char(flags);
    p[7] = char(uint8_t(uint8_t(p[3]) + uint8_t(p[4]) + uint8_t(p[5]) + flags));
    return p;
}

QByteArray TVSCOM2NetUnit::MakeRegIDPacket(uint16_t RegID)
{
    const uint8_t hi = uint8_t(RegID >> 8);
    const uint8_t lo = uint8_t(RegID & 0xFF);
    QByteArray p(4, '\0');
    p[0] = char(hi);
    p[1] = char(lo);
    p[2] = char(255 - hi);
    p[3] = char(255 - lo);
    return p;
}

void TVSCOM2NetUnit::SendBaudSync()
{
    if (!RFC2217 || !COMOpened)
        return;
    const QByteArray packet = MakeBaudSyncPacket(Baudrate, Databits, StopBits, Parity);
    bool sent = false;
    switch (Mode) {
    case 1:
        if (ClientConnected && ClientSocket) {
            ClientSocket->write(packet);
            sent = true;
        }
        break;
    case 2:
        for (QTcpSocket *conn : std::as_const(m_conns)) {
            conn->write(packet);
            sent = true;
        }
        break;
    case 3:
        sent = UDPServer && BindUDP() && SendUDPDatagram(packet);
        break;
    default:
        break;
    }
    if (sent)
        emit OnSysSendData(RowIndex, packet);
}

bool TVSCOM2NetUnit::BuildCloudPacket()
{
    // The packet's fields are counted in bytes: text that is not plain ASCII would shift them.
    auto ascii = [](const QString &t) {
        return std::all_of(t.cbegin(), t.cend(), [](QChar c) { return c.unicode() < 0x80; });
    };
    if (CloudId.size() != 20 || !ascii(CloudId) || !ascii(CloudPw))
        return false;
    const QString code = PadLeftZeros(CloudPw, 8);
    const int number = QRandomGenerator::global()->bounded(10, 100);
    const QString text = QString::number(number) + CloudId + code + QString(20, QLatin1Char('0'));
    Str2Buf(CloudPacket, text, 50);
    EncryptCloudPacket(CloudPacket, CloudKey(), 50);
    return true;
}
