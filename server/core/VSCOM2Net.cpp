#include "VSCOM2Net.h"

#include "NetEndpoint.h"
#include "TVSPortAx.h"
#include "Unit_Bytes.h"
#include "Unit_CloudKey.h"
#include "Unit_Ini.h"
#include "Unit_ProCore.h"

#include <QMetaMethod>
#include <QRandomGenerator>
#include <QScopedValueRollback>

#include <algorithm>
#include <climits>
#include <utility>

TVSCOM2NetUnit *VSCOM2NetArr[256] = {};

namespace {

// Holds the program's lock (EnterLock) for a scope.
class TProgramLock
{
public:
    TProgramLock() { EnterLock(); }
    ~TProgramLock() { LeaveLock(); }
    TProgramLock(const TProgramLock &) = delete;
    TProgramLock &operator=(const TProgramLock &) = delete;
};

constexpr qsizetype MaxKeptReadBuffer = 1024 * 1024;
// The most one receive event takes from the port, as much as the control reads per turn. A port
// held back by a full network queue gathers up to the control's limit meanwhile; handed out at
// once, that would be hundreds of packets while the thread's other ports wait.
constexpr int PortReadBudget = 256 * 1024;

// Each direction keeps its read buffer between events so that a busy port does not allocate per
// read; shared, a round trip's one-byte read of the port and the network's 256 KiB read would
// each find the other's and allocate anew. It is taken out while in use, in case a handler down
// the line reads again (that read then gets a buffer of its own). A new one is taken while a receiver of the data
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
                               int PacketBufferSize, const QString &CloudId, const QString &CloudPw)
    : QObject(AOwner)
{
    VSPort = new TVSPortAx(this);
    VSPort->SetHandler(this);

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

    Buffer = new TLumportBuffer(PacketBufferSize);
    Buffer->SetInterval(PacketTimeOut);
    Buffer->OnPacket = [this](const QByteArray &Packet) { SendPacket(Packet); };

    this->CloudId = CloudId;
    this->CloudPw = CloudPw;
}

TVSCOM2NetUnit::~TVSCOM2NetUnit()
{
    delete Buffer;
    Buffer = nullptr;
    FreeSockets();
    // The control goes before the rest of the object, so none of its events reaches a bridge
    // that is half torn down.
    VSPort->SetHandler(nullptr);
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
    // Only the bridge's thread adds; others read, or reset through the bridge's thread. The
    // store is ordered before the event that follows it (see TBridgeRelay::SetCountersDue).
    int32_t v = counter.load(std::memory_order_relaxed);
    AddCount(v, n);
    counter.store(v);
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
    TProgramLock lock;
    return VSPort->CreatePortByName(COMName) || VSPort->CreatePortByNameEx(COMName);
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
    if (!Opened) {
        // The session's last bytes leave now: nothing more joins them, and the next session's
        // settings must not overtake them.
        Buffer->Flush();
        ResetLineSettings();
    }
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
    if (!m_endpoint) {
        // The link exists before the network side is started, and an application may write at
        // once: its bytes wait in the port until SetMode gives them somewhere to go.
        m_rxDeferred = true;
        return;
    }
    if (NetBytesToWrite() > TNetEndpoint::SendHighWater) {
        // Picked up again by NetBytesWritten once the peer has taken enough.
        m_rxDeferred = true;
        if (m_endpoint)
            m_endpoint->SendBlocked();
        return;
    }
    m_rxDeferred = false;
    if (m_endpoint)
        m_endpoint->SendUnblocked();
    int n = VSPort->RxCount();
    if (n <= 0)
        return;
    if (n > PortReadBudget) {
        // The rest follows on the next turn, after the thread's other ports.
        n = PortReadBudget;
        m_rxDeferred = true;
        QueueRxResume();
    }
    QByteArray data = takeReadBuffer(m_portBuf, n);
    int count = n;
    const int got = VSPort->ReadBytes(data.data(), count);
    if (got <= 0)
        return;
    if (got < n)
        data.truncate(got);
    AddCount(COMReceived, got);
    Buffer->Add(data);
    keepReadBuffer(m_portBuf, std::move(data));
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
    // The control itself knows best whether an application holds the port: one that has just
    // opened it may not have been reported yet, and its first bytes must not be lost.
    if (Data.isEmpty())
        return;
    if (VSPort->WriteBytes(Data.constData(), int(Data.size())) <= 0)
        return;
    if (VSPort->WriteQueueFull())
        SetReadPaused(true);
}

void TVSCOM2NetUnit::SetReadPaused(bool Paused)
{
    if (Paused == m_readPaused)
        return;
    m_readPaused = Paused;
    if (m_endpoint)
        m_endpoint->SetReadPaused(Paused);
}

qint64 TVSCOM2NetUnit::NetBytesToWrite() const
{
    return m_endpoint ? m_endpoint->BytesToWrite() : 0;
}

void TVSCOM2NetUnit::NetBytesWritten()
{
    if (m_rxDeferred && NetBytesToWrite() < TNetEndpoint::SendLowWater)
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

TTCPClientEndpoint *TVSCOM2NetUnit::Client() const
{
    return qobject_cast<TTCPClientEndpoint *>(m_endpoint);
}

TTCPServerEndpoint *TVSCOM2NetUnit::Server() const
{
    return qobject_cast<TTCPServerEndpoint *>(m_endpoint);
}

TUDPEndpoint *TVSCOM2NetUnit::Udp() const { return qobject_cast<TUDPEndpoint *>(m_endpoint); }

void TVSCOM2NetUnit::FreeSockets()
{
    ClientSocket = nullptr;
    ServerSocket = nullptr;
    if (!m_endpoint)
        return;
    // Later, since this may run inside one of the endpoint's own handlers.
    m_endpoint->Close();
    m_endpoint->deleteLater();
    m_endpoint = nullptr;
}

void TVSCOM2NetUnit::SetMode(int m)
{
    Mode = m;
    FreeSockets();
    m_endpoint = TNetEndpoint::Create(m, *this, this);
    if (m_endpoint) {
        ClientSocket = m_endpoint->ClientSocket();
        ServerSocket = m_endpoint->ServerSocket();
    }
    // After the caller has finished starting the endpoint (a UDP target, a connection).
    if (m_rxDeferred)
        QueueRxResume();
}

const QList<TStreamLink *> &TVSCOM2NetUnit::ServerConnections() const
{
    static const QList<TStreamLink *> None;
    const TTCPServerEndpoint *server = Server();
    return server ? server->Connections() : None;
}

int TVSCOM2NetUnit::ClientDescriptor() const
{
    const TTCPClientEndpoint *client = Client();
    return client ? client->Descriptor() : -1;
}

bool TVSCOM2NetUnit::ClientConnected() const
{
    const TTCPClientEndpoint *client = Client();
    return client && client->IsConnected();
}

bool TVSCOM2NetUnit::ClientConnecting() const
{
    const TTCPClientEndpoint *client = Client();
    return client && client->IsConnecting();
}

int TVSCOM2NetUnit::SvrClientCount() const
{
    const TTCPServerEndpoint *server = Server();
    return server ? server->ClientCount() : 0;
}

IEndpointOwner::TSettings TVSCOM2NetUnit::EndpointSettings() const
{
    return {RemoteIP, RemotePort, LocalPort, TCPClntKeepAlive, TCPSvrKeepAlive};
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

void TVSCOM2NetUnit::Reconnect()
{
    TTCPClientEndpoint *client = Client();
    if (!client)
        return;
    client->CloseConnection();
    client->Open();
}

void TVSCOM2NetUnit::SetClntKeepAlive(bool b)
{
    TCPClntKeepAlive = b;
    TTCPClientEndpoint *client = Client();
    if (!client)
        return;
    // The row learns of the reopening once, whether or not a connection was open.
    if (!client->CloseConnection())
        emit OnClntDisconnect(RowIndex);
    client->Open();
}

void TVSCOM2NetUnit::ClientTrying() { emit OnClntConnecting(RowIndex); }

void TVSCOM2NetUnit::ClientUp() { emit OnClntConnect(RowIndex); }

QByteArray TVSCOM2NetUnit::ConnectionPacket()
{
    if (BuildCloudPacket())
        return CloudPacket;
    if (RegID != 0)
        return MakeRegIDPacket(RegID);
    return QByteArray();
}

void TVSCOM2NetUnit::ClientDown()
{
    emit OnClntDisconnect(RowIndex);
    if (m_rxDeferred)
        NetBytesWritten();
}

bool TVSCOM2NetUnit::StartTCPServer(int port)
{
    LocalPort = port;
    if (Mode != 2)
        SetMode(2);
    TTCPServerEndpoint *server = Server();
    if (!server)
        return false;
    server->Stop();
    return server->Listen();
}

bool TVSCOM2NetUnit::OpenServer()
{
    TTCPServerEndpoint *server = Server();
    if (!server)
        return false;
    if (server->IsListening())
        return true;
    return server->Listen();
}

bool TVSCOM2NetUnit::ServerListening() const
{
    const TTCPServerEndpoint *server = Server();
    return server && server->IsListening();
}

bool TVSCOM2NetUnit::SetSvrKeepAlive(bool b)
{
    TCPSvrKeepAlive = b;
    TTCPServerEndpoint *server = Server();
    if (!server)
        return true;
    server->Stop();
    emit OnSvrClientDisconnect(RowIndex, 0);
    return server->Listen();
}

void TVSCOM2NetUnit::SvrClientConnected(int Count)
{
    emit OnSvrClientConnect(RowIndex, Count);
}

void TVSCOM2NetUnit::SvrClientDisconnected(int Count)
{
    emit OnSvrClientDisconnect(RowIndex, Count);
}

bool TVSCOM2NetUnit::StartUDP(const QString &host, int remotePort, int localPort)
{
    RemoteIP = host;
    RemotePort = remotePort;
    LocalPort = localPort;
    SetMode(3);
    TUDPEndpoint *udp = Udp();
    if (!udp)
        return false;
    udp->ResolveTarget();
    return udp->Bind();
}

void TVSCOM2NetUnit::RetryUDPTarget()
{
    if (TUDPEndpoint *udp = Udp())
        udp->RetryTarget();
}

int TVSCOM2NetUnit::UDPBoundPort() const
{
    const TUDPEndpoint *udp = Udp();
    return udp && udp->IsBound() ? udp->BoundPort() : 0;
}

int TVSCOM2NetUnit::UDPDescriptor() const
{
    const TUDPEndpoint *udp = Udp();
    return udp ? udp->Descriptor() : -1;
}

bool TVSCOM2NetUnit::UDPTargetPending() const
{
    const TUDPEndpoint *udp = Udp();
    return udp && udp->TargetPending();
}

void TVSCOM2NetUnit::DatagramDropped()
{
    AddCount(UDPDropped, 1);
}

void TVSCOM2NetUnit::DatagramSent(bool Sent)
{
    if (Sent)
        emit OnUDPSend(RowIndex);
    else
        emit OnUDPNoTarget(RowIndex);
}

QByteArray TVSCOM2NetUnit::TakeReadBuffer(qsizetype Size) { return takeReadBuffer(m_rxBuf, Size); }

void TVSCOM2NetUnit::KeepReadBuffer(QByteArray &&Data) { keepReadBuffer(m_rxBuf, std::move(Data)); }

void TVSCOM2NetUnit::NetRead(const QByteArray &Data)
{
    AddCount(NetReceived, int(Data.size()));
    WriteToPort(Data);
    RaiseNetReceive(Data);
}

void TVSCOM2NetUnit::NetDatagram(const QByteArray &Data)
{
    AddCount(NetReceived, int(Data.size()));
    // A datagram cannot wait: when the port's queue is full it is dropped.
    if (!VSPort->WriteQueueFull())
        WriteToPort(Data);
    RaiseNetReceive(Data);
}

void TVSCOM2NetUnit::NetRefused()
{
    AddCount(UDPRefused, 1);
    // The row shows the refused datagrams beside the received bytes; an event without bytes
    // makes its counters refresh.
    RaiseNetReceive(QByteArray());
}

void TVSCOM2NetUnit::SendPacket(const QByteArray &data)
{
    const QScopedValueRollback<bool> sending(m_sending, true);
    if (m_endpoint)
        m_endpoint->Send(data);
    RaiseCOMReceive(data);
}

void TVSCOM2NetUnit::RaiseCOMReceive(const QByteArray &Data)
{
    const int row = RowIndex;
    const int count = COMReceived.load(std::memory_order_relaxed);
    if (IBridgeReceiveListener *listener = m_receiveListener.load(std::memory_order_acquire))
        listener->ReceivedFromCOM(row, count, Data);
    if (m_comReceiveHeard.load(std::memory_order_relaxed))
        emit OnCOMReceive(row, count, Data);
}

void TVSCOM2NetUnit::RaiseNetReceive(const QByteArray &Data)
{
    const int row = RowIndex;
    const int count = NetReceived.load(std::memory_order_relaxed);
    if (IBridgeReceiveListener *listener = m_receiveListener.load(std::memory_order_acquire))
        listener->ReceivedFromNet(row, count, Data);
    if (m_netReceiveHeard.load(std::memory_order_relaxed))
        emit OnNetReceive(row, count, Data);
}

void TVSCOM2NetUnit::connectNotify(const QMetaMethod &signal)
{
    if (signal == QMetaMethod::fromSignal(&TVSCOM2NetUnit::OnCOMReceive))
        m_comReceiveHeard.store(true, std::memory_order_relaxed);
    else if (signal == QMetaMethod::fromSignal(&TVSCOM2NetUnit::OnNetReceive))
        m_netReceiveHeard.store(true, std::memory_order_relaxed);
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
    // Bytes written before the change went at the old settings: they leave first.
    Buffer->Flush();
    const QByteArray packet = MakeBaudSyncPacket(Baudrate, Databits, StopBits, Parity);
    if (m_endpoint && m_endpoint->SendSys(packet))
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
