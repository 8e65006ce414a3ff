#pragma once

#include "IBridgeReceiveListener.h"
#include "IEndpointOwner.h"
#include "IVSPortAx.h"
#include "uLumportBuffer.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>

class TVSPortAx;
class TNetEndpoint;
class TTCPClientEndpoint;
class TTCPServerEndpoint;
class TUDPEndpoint;
class TStreamLink;
class QTcpSocket;
class QTcpServer;

// One bridge for every virtual port: ties the port's control instance to one network endpoint
// (mode 1 TCP client, 2 TCP server, 3 UDP) and reports to the main window through twelve signals
// whose first argument is the port's row in the port list. The relay that carries them to the
// windows takes the two receive events, one per packet, by a call (SetReceiveListener).
//
// Threads. A bridge works on the thread it was created on (in the program, one of the I/O
// threads) and raises its signals there; its fields and functions belong to that thread. Other
// threads reach it through RunOn(), which waits, or PostTo(), which does not (Unit_IOThreads.h),
// never by reading a field, Mode included. The exceptions:
//  - the counters (atomic): added to here, read anywhere, reset by a call made here;
//  - RowIndex (atomic): the windows' thread's, which sets it; the bridge only passes it along;
//  - VSPort and Buffer: the pointers are fixed from construction to destruction;
//  - CreatePort, RefreshOpened and GetParamText are called by a port's add thread and DeletePort
//    by the close's delete thread, while nothing else uses the port (see TAddCNThread).
// Destruction: on its own thread (TIOThreads::Destroy), ordered by the windows' thread
// (TBridgeTable::Release) once no other thread holds the bridge: no add or delete thread inside
// one of the calls above, no RunOn waiting on it. Calls posted to it and not yet run die with it.
//
// The endpoint of the current mode reaches the bridge only through IEndpointOwner, and the port's
// control through IVSPortAxEvents (TVSPortAx::SetHandler), both of which the bridge keeps private:
// nothing else calls those.
class TVSCOM2NetUnit : public QObject, private IEndpointOwner, private IVSPortAxEvents
{
    Q_OBJECT
public:
    TVSCOM2NetUnit(QObject *AOwner, bool TCPClntKeepAlive, bool TCPSvrKeepAlive, bool RFC2217,
                   bool StrictBaudrate, int PacketTimeOut, int PacketBufferSize, const QString &CloudId,
                   const QString &CloudPw);
    ~TVSCOM2NetUnit() override;

    // Serial side; the first three are called by the port threads (see the class comment).
    bool CreatePort(const QString &COMName);
    bool DeletePort();
    bool RefreshOpened();
    QString GetParamText();

    void SetStrictBaudrate(bool b);
    void SetPacketTimeOut(int ms);
    void ApplyStrictTimeOut();

    static QString MakeParamText(int StopBitCode, int ParityCode, int DataBits);
    void ResetLineSettings();
    static void AddCount(int32_t &counter, int n);
    static void AddCount(std::atomic<int32_t> &counter, int n);

    // Network side.
    void SetMode(int m);
    bool StartTCPClient(const QString &host, int port, int regId);
    bool StartTCPServer(int port);
    bool StartUDP(const QString &host, int remotePort, int localPort);
    void Reconnect();
    void SetClntKeepAlive(bool b);
    // False when the server could not listen again (the row then says the port is in use).
    bool SetSvrKeepAlive(bool b);
    // Looks the UDP remote name up again while it is unresolved (the reconnect timer).
    void RetryUDPTarget();
    bool UDPTargetPending() const;
    // The port the UDP socket is bound to; 0 while it is not bound or in the other modes.
    int UDPBoundPort() const;
    void SendPacket(const QByteArray &data);
    bool ServerListening() const;
    // Opens the TCP server on LocalPort again (the reconnect timer's retry); false when the port
    // is taken or there is no server.
    bool OpenServer();
    // The TCP server's connections, in the server's order.
    const QList<TStreamLink *> &ServerConnections() const;
    // The endpoint's state, for the reconnect timer; false and 0 in the other modes.
    bool ClientConnected() const;
    bool ClientConnecting() const;
    int SvrClientCount() const;
    // The TCP client's connection (or connecting socket); -1 in the other modes.
    int ClientDescriptor() const;
    // The UDP socket; -1 while it is not bound or in the other modes.
    int UDPDescriptor() const;
    // The largest send queue of any connection.
    qint64 NetBytesToWrite() const;

    // Connection packets.
    void SendBaudSync();
    bool BuildCloudPacket();
    static QByteArray MakeBaudSyncPacket(int32_t Baudrate, int32_t Databits, int32_t StopBits,
                                         int32_t Parity);
    static QByteArray MakeRegIDPacket(uint16_t RegID);

    // One listener at a time, set from any thread; it must stay until the bridge is gone.
    void SetReceiveListener(IBridgeReceiveListener *Listener) { m_receiveListener.store(Listener); }

    // Fields other parts of the program read and write directly, on the bridge's thread (above).
    TLumportBuffer *Buffer = nullptr;
    bool TCPClntKeepAlive = true;
    bool TCPSvrKeepAlive = true;
    int32_t Baudrate = -1;
    int32_t StopBits = -1;
    int32_t Parity = -1;
    int32_t Databits = -1;
    QString ParamText;
    bool StrictBaudrate = false;
    int32_t Mode = 0;
    uint16_t RegID = 0;
    int32_t COMNo = 0;
    // Owned by the windows' thread; the bridge only passes it along with its events.
    std::atomic<int32_t> RowIndex{-1};
    std::atomic<int32_t> COMReceived{0};
    std::atomic<int32_t> NetReceived{0};
    // Datagrams turned away because they came from somebody other than the remote address.
    std::atomic<int32_t> UDPRefused{0};
    // Datagrams of port data that could not wait for the UDP socket and were dropped.
    std::atomic<int32_t> UDPDropped{0};
    TVSPortAx *VSPort = nullptr;
    QString RemoteIP;
    int32_t RemotePort = 0;
    int32_t LocalPort = 0;
    QTcpSocket *ClientSocket = nullptr;
    QTcpServer *ServerSocket = nullptr;
    bool COMOpened = false;
    bool RFC2217 = true;
    QString CloudId;
    QString CloudPw;
    QByteArray CloudPacket;

signals:
    void OnCOMOpenClose(int RowIndex, bool Opened);
    void OnCOMReceive(int RowIndex, int COMReceived, const QByteArray &Data);
    void OnCOMParam(int RowIndex, int Baudrate, const QString &ParamText);
    void OnClntConnect(int RowIndex);
    void OnClntConnecting(int RowIndex);
    void OnClntDisconnect(int RowIndex);
    void OnSvrClientConnect(int RowIndex, int ClientCount);
    void OnSvrClientDisconnect(int RowIndex, int ClientCount);
    void OnUDPSend(int RowIndex);
    void OnUDPNoTarget(int RowIndex);
    void OnNetReceive(int RowIndex, int NetReceived, const QByteArray &Data);
    void OnSysSendData(int RowIndex, const QByteArray &Packet);

protected:
    void connectNotify(const QMetaMethod &signal) override;

private:
    // Control events.
    void VSPortOpenClose(bool Opened);
    void VSPortRxChar();
    void VSPortBaudRate(int Rate);
    void VSPortLineControl(int Stop, int Par, int WordLength);
    void VSPortWriteQueueFull(bool Full);

    // IVSPortAxEvents: the control's events, to the routines above.
    void OnRxChar(int) override { VSPortRxChar(); }
    void OnOpenClose(bool Opened) override { VSPortOpenClose(Opened); }
    void OnBaudRate(int Rate) override { VSPortBaudRate(Rate); }
    void OnLineControl(int Stop, int Par, int Len) override { VSPortLineControl(Stop, Par, Len); }
    void OnDTR(bool) override {}
    void OnRTS(bool) override {}
    void OnWriteQueueFull(bool Full) override { VSPortWriteQueueFull(Full); }

    // The endpoint of the current mode, when it is of that kind.
    TTCPClientEndpoint *Client() const;
    TTCPServerEndpoint *Server() const;
    TUDPEndpoint *Udp() const;
    void FreeSockets();

    // OnCOMReceive and OnNetReceive, the listener first.
    void RaiseCOMReceive(const QByteArray &Data);
    void RaiseNetReceive(const QByteArray &Data);

    void WriteToPort(const QByteArray &Data);
    void SetReadPaused(bool Paused);
    void UpdateReadPaused();
    // Reads the port again on the next turn of the event loop.
    void QueueRxResume();

    // IEndpointOwner: what the endpoint reads and reports.
    TSettings EndpointSettings() const override;
    bool NetReadPaused() const override { return m_readPaused; }
    QByteArray TakeReadBuffer(qsizetype Size) override;
    void KeepReadBuffer(QByteArray &&Data) override;
    void NetRead(const QByteArray &Data) override;
    void NetDatagram(const QByteArray &Data) override;
    void NetRefused() override;
    void DatagramSent(bool Sent) override;
    void DatagramDropped() override;
    void NetBytesWritten() override;
    void LocalPortChosen(int Port) override { LocalPort = Port; }
    void ClientTrying() override;
    void ClientUp() override;
    void ClientDown() override;
    QByteArray ConnectionPacket() override;
    void SvrClientConnected(int Count) override;
    void SvrClientDisconnected(int Count) override;
    void ConnectionReady() override { SendBaudSync(); }

    TNetEndpoint *m_endpoint = nullptr;
    bool m_readPaused = false;      // the port's write queue is full: sockets are not read
    bool m_rxDeferred = false;      // no network side yet, or its send queue is full: the port is not read
    bool m_sending = false;         // inside SendPacket: the port is not read meanwhile
    bool m_rxResumeQueued = false;
    QByteArray m_rxBuf;             // read buffer of the network side, reused between events
    QByteArray m_portBuf;           // read buffer of the port, likewise
    std::atomic<IBridgeReceiveListener *> m_receiveListener{nullptr};
    // Someone has connected to OnCOMReceive, OnNetReceive: until then they are not emitted (the
    // relay is told by a call); Qt's look for receivers costs each packet about a hundred
    // instructions even when there are none. Never cleared again.
    std::atomic<bool> m_comReceiveHeard{false};
    std::atomic<bool> m_netReceiveHeard{false};
};

// 256 slots indexed by COM number; an empty slot means the port has no bridge.
extern TVSCOM2NetUnit *VSCOM2NetArr[256];
