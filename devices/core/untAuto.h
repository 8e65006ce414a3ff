#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include "untM17.h"

// The automatic search's and creation's rules as pure functions: row texts, the kept replies'
// checks, the per-row packet changes and the local-port counter. The window moves values between
// its widgets, its sockets and these.

// Type texts of the rows.
inline QString AutoTypeM17() { return QStringLiteral("M17"); }
inline QString AutoTypeQ58(int Port) { return QStringLiteral("Q58-Port") + QString::number(Port); }
inline QString AutoTypeWIFI() { return QStringLiteral("WIFI"); }

// The remark a created port carries, by which a later search recognises its device.
QString AutoRemark(const QString &Type, const QString &MAC);

// Six bytes as twelve upper-case hexadecimal digits without blanks.
QString AutoMacText(const QByteArray &Bytes, int Offset);

// The PC address of a binding as four bytes, last dotted part first (the byte order of both
// device records); empty when the text is not four decimal parts of 0-255.
QByteArray AutoHostIPBytes(const QString &HostIP);

// --- replies ---------------------------------------------------------------------------------

// A multi-port search reply (36 bytes led by FF 24 01 and a zero status).
bool IsQ58SearchReplyForAuto(const QByteArray &Datagram);
// A multi-port configuration of 1 to 4 port records: 130, 193, 256 or 319 bytes.
bool IsQ58ConfigForAuto(const QByteArray &Datagram);
// The number of port records of a kept configuration; -1 when its length is not 67 plus a
// multiple of 63.
int Q58PortCount(const QByteArray &Config);

// The PC side of one created port.
struct TAutoPort
{
    QString PCSide; // "TCP Client", "TCP Server" or "UDP"
    QString RemoteIP;
    quint16 RemotePort = 0;
    quint16 LocalPort = 0;
};

// The 40-byte settings packet built from a kept 35-byte reply: moved into the PC's third octet,
// pointed at the PC (HostIPBytes, port V) in its TCP client and UDP modes, following the baud-rate
// synchronisation packets. Port gets the PC side; false when the reply is not 35 bytes or its
// work mode is none of 0-3 (the packet is still built then, but no PC side can be told).
bool M17AutoPacket(const QByteArray &Reply, const QByteArray &AccessCode,
                   const QByteArray &HostIPBytes, quint16 V, QByteArray &Packet, TAutoPort &Port);

// The device address a kept single-port or multi-port reply carries (the device's own record,
// not the sender of the datagram); empty for any other type or a reply too short to hold one.
QString AutoReplyAddress(const QString &Type, const QByteArray &Kept);
// The address the creation points that device's port at: the carried address moved into the
// PC's third octet (HostIPBytes[1]); empty as above or without four host bytes.
QString AutoPortAddress(const QString &Type, const QByteArray &Kept, const QByteArray &HostIPBytes);

// Whether the port the creation makes for this row reaches the device at an address (a PC-side
// TCP client or UDP port). A PC-side TCP server waits for the device and uses no address of it,
// and a row the creation makes no port for uses none either.
bool AutoPortUsesAddress(const QString &Type, const QByteArray &Kept);

// --- multi-port devices ----------------------------------------------------------------------

// The work mode the creation gives port record N of a kept configuration: TCP client (1) for a
// device that takes its address by DHCP and for modes the program does not know, else its own;
// -1 when the configuration holds no record N.
int Q58AutoWorkMode(const QByteArray &Config, int N);

// Changes port record N of the kept configuration in place (work mode, third octets of the static
// address and the gateway, remote address := HostIP, synchronisation bit, remote port := V) and
// returns the 63-byte record to write; Port gets the PC side. False, with nothing changed, when
// the configuration's length is not 67 plus a multiple of 63 or it holds no record N.
bool Q58AutoPort(QByteArray &Config, int N, const QString &HostIP, const QByteArray &HostIPBytes,
                 quint16 V, QByteArray &PortRecord, TAutoPort &Port);

// --- the local-port counter ------------------------------------------------------------------

// The first value from NextPort up that no main-list row uses as its local port: a local port
// text counts as its number, "--" as none, any other text as 0. Only this first value is tested.
quint16 AutoBasePort(quint16 NextPort, const QStringList &LocalPorts);
