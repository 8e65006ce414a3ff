#pragma once

#include "uLumportBuffer.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>

class TVSPortAx;
class QTcpSocket;
class QTcpServer;
class QUdpSocket;

// One bridge for every virtual port: ties the port's control instance to one network endpoint
// (mode 1 TCP client, 2 TCP server, 3 UDP) and reports to the main window through twelve signals
// whose first argument is the port's row in the port list.
class TVSCOM2NetUnit : public QObject
{
    Q_OBJECT
public:
    TVSCOM2NetUnit(QObject *AOwner, bool TCPClntKeepAlive, bool TCPSvrKeepAlive, bool RFC2217,
                   bool StrictBaudrate, int PacketTimeOut, const QString &CloudId,
                   const QString &CloudPw);
    ~TVSCOM2NetUnit() override;

    // Serial side; the first three are called by the port threads.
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

    // Network side.
    void SetMode(int m);
    bool StartTCPClient(const QString &host, int port, int regId);
    bool StartTCPServer(int port);
    bool StartUDP(const QString &host, int remotePort, int localPort);
    void Reconnect();
    void SetClntKeepAlive(bool b);
    void SetSvrKeepAlive(bool b);
    void SendPacket(const QByteArray &data);
    bool ServerListening() const;

    static bool SetKeepAlive(bool on, qintptr socket);
    static bool SetNoDelay(qintptr socket);
    static bool DisableConnReset(qintptr socket);

    // Connection packets.
    void SendBaudSync();
    bool BuildCloudPacket();

    // Fields other parts of the program read and write directly.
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
    int32_t RowIndex = -1;
    int32_t COMReceived = 0;
    int32_t NetReceived = 0;
    TVSPortAx *VSPort = nullptr;
    QString RemoteIP;
    int32_t RemotePort = 0;
    int32_t LocalPort = 0;
    QTcpSocket *ClientSocket = nullptr;
    QTcpServer *ServerSocket = nullptr;
    QUdpSocket *UDPServer = nullptr;
    bool COMOpened = false;
    bool ClientConnected = false;
    bool ClientConnecting = false;
    int32_t SvrClientCount = 0;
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

private:
    // Implementation members (socket handlers, the TCP server's connections, UDP peer filter,
    // back-pressure state) are added here by the implementation.
};

// 256 slots indexed by COM number; an empty slot means the port has no bridge.
extern TVSCOM2NetUnit *VSCOM2NetArr[256];
