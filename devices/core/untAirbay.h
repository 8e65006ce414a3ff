#pragma once

#include "untPublic.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// The WiFi module's discovery and AT-command service on UDP port 48899, as the WiFi search, the
// automatic search and the automatic creation speak it. Every message is plain ASCII without a
// terminator; answers are read byte by byte. All functions are pure and take any datagram.

constexpr quint16 AirbayPort = 48899;

QByteArray AirbayDiscovery(); // "HF-A11ASSISTHREAD"
QByteArray AirbayAck();       // "+ok"
QByteArray AirbayReadNetp();  // "AT+NETP\r\n"
QByteArray AirbayQuit();      // "AT+Q\r\n"
// "AT+NETP=UDP,Server,<port>,<address>\r\n" or, with Udp false, "AT+NETP=TCP,Client,...".
QByteArray AirbaySetNetp(bool Udp, quint16 Port, const QString &Address);


// "http://" and the address, or an empty text when the address is not a plain dotted address.
QString AirbayWebPageUrl(const QString &DeviceIP);

// A field's bytes as text: UTF-8 when they are valid UTF-8, else one character per byte, so a
// module's name in either form shows as sent and nothing is lost.
QString AirbayText(const QByteArray &Bytes);

// --- the WiFi search window's reading rules --------------------------------------------------

enum class TAirbayKind {
    None,            // neither answer: ignored
    SettingsAnswer,  // starts "+ok="
    DiscoveryAnswer, // at least two commas and at most four dots before the first comma
};
TAirbayKind AirbayDatagramKind(const QByteArray &Datagram);

// Field N (1 = before the first comma) of a datagram split at every comma; the last field keeps
// everything to the datagram's end (a module's CR LF included). Empty beyond the last field.
QByteArray AirbayField(const QByteArray &Datagram, int N);

struct TAirbayFound
{
    QString IP;
    QString MAC;
    QString Name;
};
// A discovery answer whose first field is a device address; false means no row. The name is
// made one line: the module's line ends go, a line break inside it becomes a blank.
bool AirbayReadDiscovery(const QByteArray &Datagram, TAirbayFound &Found);

// The state of a module's row when its answer came from Sender and named another address Named:
// such a row is listed but never contacted, since a module answers for itself.
QString AirbayOtherHostText(const QString &Sender, const QString &Named);

struct TAirbayNetp
{
    QString Protocol;
    QString Mode;
    QString Port;
    QString Address;
};
// A settings answer's four fields; false when the datagram is no settings answer.
bool AirbayReadSettings(const QByteArray &Datagram, TAirbayNetp &Netp);

// Which add-dialog fields a module's protocol and mode fill (both compared in lower case).
struct TAirbayHandOver
{
    int ProtocolIndex = -1; // 0 "TCP Client", 1 "TCP Server", 2 "UDP"; -1 fills nothing
    bool RemotePort = false;
    bool LocalPort = false;
};
TAirbayHandOver AirbayHandOver(const QString &Protocol, const QString &Mode);

// --- the automatic search and creation -------------------------------------------------------

// Items of a text in the manner of a comma-separated list: commas separate; outside double
// quotes a blank or a control character also ends an item; blanks and control characters before
// an item are skipped; an item may be quoted ("" inside stands for one quote); NUL ends the text.
QStringList AirbaySplitItems(const QByteArray &Text);

// The kept reply of a module that answered "AT+NETP": one byte holding the answer's length less
// four (modulo 256), then the answer from its fifth byte on.
QByteArray AirbayKeptNetp(const QByteArray &Datagram);

// What the automatic creation does with one checked WiFi row.
struct TAirbayPlan
{
    enum TAction {
        Skip,        // no usable answer (none came, or not four items): nothing, no status
        Unsupported, // a protocol or TCP mode the program does not know: no port, a status
        BadValue,    // the port item does not convert: no port, a status
        Keep,        // TCP server module: left as it is, the port connects to it
        SetUdp,      // reconfigure to UDP server towards the PC
        SetTcpClient // reconfigure to TCP client towards the PC
    };
    TAction Action = Skip;
    quint16 Port = 0;
    QString PCSide; // "TCP Client", "TCP Server" or "UDP" for Keep, SetUdp and SetTcpClient
};
// From the kept netp text (the bytes after the length byte of AirbayKeptNetp).
TAirbayPlan AirbayCreatePlan(const QByteArray &NetpText);
