// Simulated boot loader of a multi-port device: woken by the wake packet for its MAC (or asking
// at once with --no-wake), it broadcasts its BOOTP request until answered, takes the answered
// address and file name, reads the file by TFTP from the answering server and acknowledges each
// block; --drop-ack N leaves the first ACK of block N unsent. At the end it writes what it got to
// --out. Written from the wire formats, apart from the program's packet code.
//
// lumport_devsim bootloader --mac 001A2B3C4D5E --ip A.B.C.D --out FILE [--drop-ack N] [--no-wake]
//     [--ack-past N] (answer the first block with an ACK of block N instead)
// Events on stdout: "ready", "woken", "bootp <yiaddr> <siaddr> <file>", "dropped <n>",
// "done <bytes>", "error <why>".

#include "SimRegistry.h"

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QRandomGenerator>
#include <QTimer>
#include <QUdpSocket>

#include <cstdio>
#include <cstring>

namespace {

void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

QString dotted(const QByteArray &b, int at)
{
    return QStringLiteral("%1.%2.%3.%4").arg(uint8_t(b[at])).arg(uint8_t(b[at + 1]))
        .arg(uint8_t(b[at + 2])).arg(uint8_t(b[at + 3]));
}

class BootLoader : public QObject
{
public:
    BootLoader(const QByteArray &mac, const QString &out, int dropAck, bool wake, int ackPast,
               const QHostAddress &ip)
        : m_mac(mac), m_out(out), m_dropAck(dropAck), m_ackPast(ackPast)
    {
        m_ip = ip;
        m_xid = QRandomGenerator::global()->generate();
        m_wake.bind(QHostAddress::AnyIPv4, 9);
        m_bootp.bind(QHostAddress::AnyIPv4, 68, QAbstractSocket::ShareAddress);
        m_tftp.bind(QHostAddress::AnyIPv4, 13633);
        connect(&m_wake, &QUdpSocket::readyRead, this, &BootLoader::readWake);
        connect(&m_bootp, &QUdpSocket::readyRead, this, &BootLoader::readBootp);
        connect(&m_tftp, &QUdpSocket::readyRead, this, &BootLoader::readTftp);
        m_ask.setInterval(700);
        connect(&m_ask, &QTimer::timeout, this, &BootLoader::sendRequest);
        say(QStringLiteral("ready"));
        if (!wake)
            startAsking();
    }

private:
    void startAsking()
    {
        if (m_ask.isActive() || m_answered)
            return;
        sendRequest();
        m_ask.start();
    }

    void sendRequest()
    {
        QByteArray r(300, '\0');
        r[0] = 1;
        r[1] = 1;
        r[2] = 6;
        for (int i = 0; i < 4; ++i)
            r[4 + i] = char(m_xid >> (24 - 8 * i));
        r.replace(28, 6, m_mac);
        std::memcpy(r.data() + 44, "stellaris", 9);
        // A boot loader has no route yet; a socket bound to the interface's address lets the
        // limited broadcast out without one.
        if (m_bootpTx.state() != QAbstractSocket::BoundState)
            m_bootpTx.bind(m_ip, 68, QAbstractSocket::ShareAddress);
        m_bootpTx.writeDatagram(r, QHostAddress::Broadcast, 67);
    }

    void readWake()
    {
        while (m_wake.hasPendingDatagrams()) {
            const QByteArray d = m_wake.receiveDatagram(2048).data();
            if (d.size() == 30 && d.left(6) == QByteArray(6, char(0xAA))
                && d.mid(6) == m_mac + m_mac + m_mac + m_mac) {
                say(QStringLiteral("woken"));
                startAsking();
            }
        }
    }

    void readBootp()
    {
        while (m_bootp.hasPendingDatagrams()) {
            const QByteArray d = m_bootp.receiveDatagram(2048).data();
            if (d.size() != 300 || d[0] != 2 || d.mid(28, 6) != m_mac)
                continue;
            quint32 xid = 0;
            for (int i = 0; i < 4; ++i)
                xid = (xid << 8) | uint8_t(d[4 + i]);
            if (xid != m_xid || m_answered)
                continue;
            m_answered = true;
            m_ask.stop();
            QByteArray file = d.mid(108, 128);
            file.truncate(file.indexOf('\0') < 0 ? 128 : file.indexOf('\0'));
            m_server = QHostAddress(dotted(d, 20));
            say(QStringLiteral("bootp %1 %2 %3").arg(dotted(d, 16), dotted(d, 20),
                                                       QString::fromLatin1(file)));
            QByteArray rrq("\x00\x01", 2);
            rrq += file + '\0' + "octet" + '\0';
            m_tftp.writeDatagram(rrq, m_server, 69);
        }
    }

    void readTftp()
    {
        while (m_tftp.hasPendingDatagrams()) {
            const QNetworkDatagram dg = m_tftp.receiveDatagram(4096);
            const QByteArray d = dg.data();
            if (d.size() < 4 || d[0] != 0 || d[1] != 3 || dg.senderPort() != 40300)
                continue;
            const quint16 block = quint16((uint8_t(d[2]) << 8) | uint8_t(d[3]));
            if (block == quint16(m_next)) {
                m_data += d.mid(4);
                ++m_next;
                if (d.size() - 4 < 512 && !m_done) {
                    m_done = true;
                    QFile f(m_out);
                    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                        f.write(m_data);
                    f.close();
                    say(QStringLiteral("done %1").arg(m_data.size()));
                }
            } else if (block != quint16(m_next - 1)) {
                continue; // neither the next block nor a repeat of the last
            }
            if (m_ackPast > 0) {
                // Acknowledges a block far past the end of any file it was sent.
                QByteArray bad("\x00\x04", 2);
                bad += char(m_ackPast >> 8);
                bad += char(m_ackPast & 0xFF);
                m_tftp.writeDatagram(bad, dg.senderAddress(), 40300);
                say(QStringLiteral("acked-past %1").arg(m_ackPast));
                continue;
            }
            if (block == m_dropAck && !m_dropped) {
                m_dropped = true;
                say(QStringLiteral("dropped %1").arg(block));
                continue;
            }
            QByteArray ack("\x00\x04", 2);
            ack += char(block >> 8);
            ack += char(block & 0xFF);
            m_tftp.writeDatagram(ack, dg.senderAddress(), 40300);
        }
    }

    QByteArray m_mac;
    QString m_out;
    int m_dropAck;
    int m_ackPast;
    bool m_dropped = false;
    quint32 m_xid = 0;
    bool m_answered = false;
    bool m_done = false;
    quint32 m_next = 1;
    QByteArray m_data;
    QHostAddress m_server;
    QUdpSocket m_wake, m_bootp, m_bootpTx, m_tftp;
    QHostAddress m_ip;
    QTimer m_ask;
};

int runBootLoader(const QStringList &args)
{
    QByteArray mac = QByteArray::fromHex("001A2B3C4D5E");
    QString out;
    int drop = -1;
    int ackPast = 0;
    QHostAddress ip;
    for (int i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--mac"))
            mac = QByteArray::fromHex(args[i + 1].toLatin1());
        else if (args[i] == QLatin1String("--out"))
            out = args[i + 1];
        else if (args[i] == QLatin1String("--drop-ack"))
            drop = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--ip"))
            ip = QHostAddress(args[i + 1]);
        else if (args[i] == QLatin1String("--ack-past"))
            ackPast = args[i + 1].toInt();
    }
    BootLoader b(mac, out, drop, !args.contains(QStringLiteral("--no-wake")), ackPast, ip);
    return QCoreApplication::exec();
}

} // namespace

LUMPORT_SIM_MODE("bootloader", runBootLoader);
