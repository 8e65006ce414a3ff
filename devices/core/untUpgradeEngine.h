#pragma once

// The firmware upgrade's network side: the wake packet, the BOOTP answer and the TFTP server.
// It lives on a thread of its own, where its sockets receive; it touches no widget and no timer.
// The window's time-out timer runs on the main thread, and the engine asks for its changes by
// signal; each request carries a generation number, so an expiry that was already under way when
// the engine moved on is recognised as stale and dropped.

#include "PC1_128.h"
#include "Unit_Bytes.h"
#include "untUpgradePackets.h"

#include <QFile>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <array>

class TUDPServer;

// The content that the DATA blocks carry: the file as it is or deciphered as one stream from its
// first byte. What was read is kept, so a block sent again carries the same bytes even after the
// file is closed.
class TFirmwareSource
{
public:
    // Fails on a missing, unreadable or empty file and on one too large for 16-bit block numbers.
    bool Open(const QString &FileName, bool Decipher, const QByteArray &Key);
    void Close();
    bool IsOpen() const { return m_file.isOpen(); }
    qint64 Size() const { return m_size; }
    // The bytes of block n (from (n - 1) * 512, at most 512). False when the block would start
    // past the end, or the file changed size or could not be read.
    bool Block(quint32 n, TBytes &Out);

private:
    QFile m_file;
    qint64 m_size = 0;
    bool m_decipher = false;
    TPC1State m_state;
    TBytes m_content;
};

struct TUpgradeStart
{
    QString DeviceIP;  // as typed in edt_IP
    QString DeviceMAC; // as typed in edt_MAC
    QString FileName;
    QString ServerIP; // the PC's own address
    bool Decipher = false;
    QByteArray Key;
};

enum class TUpgradeEnd { Success, Failed, TimeOut };

class TUpgradeEngine : public QObject
{
    Q_OBJECT
public:
    explicit TUpgradeEngine(QObject *parent = nullptr);
    ~TUpgradeEngine() override;

    // Ports the engine binds; tests move them.
    std::array<quint16, 4> Ports{UpgradeWakePort, UpgradeBootpServerPort, UpgradeTftpPort,
                                 UpgradeDataPort};

public slots:
    void Start(const TUpgradeStart &Params);
    // The window's timer ran out while it held this generation.
    void TimeOut(quint64 Generation);
    // Exit: close the sockets.
    void Stop();

signals:
    // The information line: the text of Key followed by Suffix.
    void Info(const QString &Key, const QString &Suffix);
    void Progress(int Percent);
    // Start the window's timer with Ms (stop it when Ms is 0) and remember Generation.
    void TimerChange(quint64 Generation, int Ms);
    void Ended(TUpgradeEnd How);

private:
    void HandleDatagram(int Index, const QByteArray &Data, const QHostAddress &Sender);
    bool SendUpgradeData(quint32 Block);
    void SetTimer(int Ms);
    void Fail();
    void CloseSockets();

    TUDPServer *m_server = nullptr;
    TFirmwareSource m_source;
    QHostAddress m_deviceAddr;
    QHostAddress m_serverAddr;
    TIPv4 m_deviceIP{};
    TIPv4 m_serverIP{};
    TMac m_mac{};
    bool m_running = false;
    bool m_finished = false;
    quint32 m_current = 0;
    int m_resends = -1;
    quint64 m_generation = 0;
};

Q_DECLARE_METATYPE(TUpgradeStart)
Q_DECLARE_METATYPE(TUpgradeEnd)
