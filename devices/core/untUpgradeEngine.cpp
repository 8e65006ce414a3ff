/*
 * Runs one firmware upgrade as a small state machine. Start parses the addresses, opens a
 * TUDPServer with one binding per entry of Ports, opens the firmware source and sends the wake
 * packet. HandleDatagram then answers the device's BOOTP request, starts TFTP on its read request
 * and sends the next block on each ACK, telling the protocols apart by the binding index, which is
 * the position of the port in Ports. Every timer change goes out through SetTimer with a fresh
 * generation, and TimeOut acts only on the latest one, either resending the current block or
 * ending the run. TFirmwareSource deciphers the file once, front to back, and keeps the result, so
 * a resend repeats identical bytes.
 */
#include "untUpgradeEngine.h"

#include "untUDPServer.h"

bool TFirmwareSource::Open(const QString &FileName, bool Decipher, const QByteArray &Key)
{
    // Reopening starts from an empty cache and a zero size, so a previous file's bytes never mix
    // into the new one.
    Close();
    m_file.setFileName(FileName);
    if (!m_file.open(QIODevice::ReadOnly))
        return false;
    m_size = m_file.size();
    // Block needs a fixed size and seeking, which a sequential device lacks; UpgradeMaxFileSize
    // keeps the last block number within 16 bits.
    if (m_size <= 0 || m_size > UpgradeMaxFileSize || m_file.isSequential()) {
        Close();
        return false;
    }
    m_decipher = Decipher;
    if (Decipher)
        PC1SetKey(m_state, Key);
    return true;
}

void TFirmwareSource::Close()
{
    if (m_file.isOpen())
        m_file.close();
    m_content.clear();
    m_size = 0;
}

bool TFirmwareSource::Block(quint32 n, TBytes &Out)
{
    // Block 1 starts at byte 0, so n == 0 would give a negative start.
    if (n == 0)
        return false;
    const qint64 start = qint64(n - 1) * UpgradeBlockSize;
    // start == m_size passes: a 1024-byte file gives block 3 as an empty block, and its shortness
    // tells the device that the transfer ended.
    if (start > m_size)
        return false;
    const qint64 end = std::min<qint64>(start + UpgradeBlockSize, m_size);
    // The cache grows only from its end, so the cipher state sees each byte once and in order;
    // asking for a block ahead of the cache reads every byte before it as well.
    if (m_content.size() < end) {
        // The size check catches a file that changed since Open.
        if (!m_file.isOpen() || m_file.size() != m_size || !m_file.seek(m_content.size()))
            return false;
        const qint64 want = end - m_content.size();
        TBytes chunk = m_file.read(want);
        if (chunk.size() != want)
            return false;
        if (m_decipher)
            PC1DecryptBuf(m_state, chunk.data(), int(chunk.size()));
        m_content.append(chunk);
        // Everything is in memory once the last byte is read; the file is not needed any more.
        if (m_content.size() == m_size)
            m_file.close();
    }
    Out = m_content.mid(start, end - start);
    return true;
}

TUpgradeEngine::TUpgradeEngine(QObject *parent)
    : QObject(parent)
{
}

TUpgradeEngine::~TUpgradeEngine()
{
    CloseSockets();
}

void TUpgradeEngine::SetTimer(int Ms)
{
    // The generation rises even when the timer stops, so TimeOut drops an expiry already queued
    // under the old value.
    ++m_generation;
    emit TimerChange(m_generation, Ms);
}

void TUpgradeEngine::CloseSockets()
{
    if (m_server) {
        m_server->Close();
        // deleteLater is used because CloseSockets can run inside the server's own UDPRead
        // emission, through HandleDatagram and Fail.
        m_server->deleteLater();
        m_server = nullptr;
    }
}

void TUpgradeEngine::Fail()
{
    m_running = false;
    CloseSockets();
    m_source.Close();
    SetTimer(0);
    emit Ended(TUpgradeEnd::Failed);
}

void TUpgradeEngine::Start(const TUpgradeStart &p)
{
    m_running = true;
    m_finished = false;
    m_current = 0;
    // -1 marks the search phase: a time-out before the read request ends the run instead of
    // resending.
    m_resends = -1;
    // The device gets 10 s to wake, ask for BOOTP and send its read request.
    SetTimer(10000);
    emit Info(QStringLiteral("lang_Q58Hint_UpSearching"), QString());
    CloseSockets();
    m_source.Close();
    if (!ParseUpgradeMac(p.DeviceMAC, m_mac) || !ParseUpgradeIP(p.DeviceIP, m_deviceIP)
        || !ParseUpgradeIP(p.ServerIP, m_serverIP)) {
        Fail();
        return;
    }
    m_deviceAddr = QHostAddress(QStringLiteral("%1.%2.%3.%4")
                                    .arg(m_deviceIP[0]).arg(m_deviceIP[1])
                                    .arg(m_deviceIP[2]).arg(m_deviceIP[3]));
    m_serverAddr = QHostAddress(QStringLiteral("%1.%2.%3.%4")
                                    .arg(m_serverIP[0]).arg(m_serverIP[1])
                                    .arg(m_serverIP[2]).arg(m_serverIP[3]));
    // One binding per port on the PC's own address; each socket listens on the wildcard address,
    // and sends leave from the own address, so the broadcasts go out on that address's network.
    m_server = new TUDPServer(this);
    // Binding i takes Ports[i], and HandleDatagram's cases depend on that order.
    for (const quint16 port : Ports)
        m_server->AddBinding(m_serverAddr.toString(), port);
    connect(m_server, &TUDPServer::UDPRead, this,
            [this](const QByteArray &Data, int Binding, const QHostAddress &Peer, quint16) {
                HandleDatagram(Binding, Data, Peer);
            });
    if (!m_server->Open()) {
        Fail();
        return;
    }
    if (!m_source.Open(p.FileName, p.Decipher, p.Key)) {
        Fail();
        return;
    }
    emit Progress(-1);
    // The wake packet leaves through binding 0, the wake port's.
    if (!m_server->SendThrough(0, QStringLiteral("255.255.255.255"), UpgradeWakePort,
                               BuildWakePacket(m_mac)))
        Fail();
}

void TUpgradeEngine::HandleDatagram(int Index, const QByteArray &Data, const QHostAddress &Sender)
{
    bool ipv4 = false;
    // Sender may be an IPv4-mapped IPv6 address; converting it first lets it compare equal to
    // m_deviceAddr.
    const QHostAddress from(Sender.toIPv4Address(&ipv4));
    switch (Index) {
    case 1: // BOOTP
        if (IsBootpRequest(Data, m_mac)) {
            emit Info(QStringLiteral("lang_Q58Hint_UpReady"), QString());
            if (!m_server->SendThrough(1, QStringLiteral("255.255.255.255"), UpgradeBootpClientPort,
                                       BuildBootpAnswer(Data, m_deviceIP, m_serverIP)))
                Fail();
        }
        break;
    case 2: // TFTP read request
        if (m_running && !m_finished && ipv4 && from == m_deviceAddr
            && IsFirmwareReadRequest(Data)) {
            // Cancels the search time-out; SendUpgradeData arms the 2 s block timer again.
            SetTimer(0);
            // The count is reset only by a read request, so it limits resends over the whole
            // transfer, not per block.
            m_resends = 0;
            SendUpgradeData(1);
        }
        break;
    case 3: { // ACK
        quint16 block = 0;
        if (m_running && ipv4 && from == m_deviceAddr && ParseTftpAck(Data, block)) {
            SetTimer(0);
            // m_finished means the last, short block was sent, so its ACK ends the run.
            if (m_finished) {
                m_running = false;
                emit Info(QStringLiteral("lang_Q58Hint_UpSuccess"), QString());
                emit Ended(TUpgradeEnd::Success);
            } else {
                // An ACK of block n asks for n + 1; a repeated ACK of n - 1 sends block n again.
                SendUpgradeData(quint32(block) + 1);
            }
        }
        break;
    }
    default: // the wake port only sends
        break;
    }
}

bool TUpgradeEngine::SendUpgradeData(quint32 Block)
{
    // Kept so that TimeOut can resend the same block.
    m_current = Block;
    TBytes data;
    if (!m_source.Block(Block, data)) {
        Fail();
        return false;
    }
    // A block under 512 bytes is the last; a 1000-byte file sends 512 and then 488.
    if (data.size() < UpgradeBlockSize) {
        m_finished = true;
        emit Progress(100);
    } else {
        emit Progress(UpgradeProgress(Block, m_source.Size()));
    }
    if (!m_server || !m_server->SendThrough(3, m_deviceAddr.toString(), UpgradeDeviceDataPort,
                                            BuildTftpData(Block, data))) {
        Fail();
        return false;
    }
    SetTimer(2000);
    return true;
}

void TUpgradeEngine::TimeOut(quint64 Generation)
{
    // A differing generation means the timer was rearmed or stopped after this expiry was queued.
    if (!m_running || Generation != m_generation)
        return;
    if (m_resends >= 0 && m_resends < 9) {
        ++m_resends;
        SendUpgradeData(m_current);
        return;
    }
    m_running = false;
    CloseSockets();
    m_source.Close();
    SetTimer(0);
    emit Info(QStringLiteral("lang_Q58Hint_UpTimeOut"), QString());
    emit Ended(TUpgradeEnd::TimeOut);
}

void TUpgradeEngine::Stop()
{
    m_running = false;
    CloseSockets();
    m_source.Close();
    // Raised without TimerChange, so any expiry still on its way is ignored.
    ++m_generation;
}
