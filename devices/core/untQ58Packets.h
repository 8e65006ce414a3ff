#pragma once

// The multi-port devices' wire formats: the search request, command packets, the classification
// of replies, the search reply, and the base and port records of a configuration. Pure functions
// over bytes; the configuration window moves values between its widgets and these.

#include "Unit_Bytes.h"

#include <QString>

#include <cstdint>

// --- settings of the protocol (process-wide, never saved) -------------------------------------

constexpr int Q58DefaultSearchPort = 1901;
extern int SearchPort;
extern QString LoginUser;
extern QString LoginPassword;

// The login that the program starts with: program.ini "System" keys "Q58LoginUser" and
// "Q58LoginPassword", "pelvo" when missing. Read only; the program never writes them.
QString Q58DefaultLoginUser();
QString Q58DefaultLoginPassword();
// Puts SearchPort, LoginUser and LoginPassword back to their start values.
void ResetQ58Settings();

// --- packets ----------------------------------------------------------------------------------

enum TQ58Command : uint8_t {
    Q58CmdSearch = 1,
    Q58CmdRestart = 2,
    Q58CmdReadConfig = 3,
    Q58CmdStore = 4,
    Q58CmdWriteBase = 5,
    Q58CmdWritePort0 = 6, // 7 and 8 for ports 1 and 2
    Q58CmdReadTemp = 10,
    Q58CmdDefaults = 11,
    Q58CmdWritePort3 = 15,
};

constexpr int Q58BaseRecordSize = 67;
constexpr int Q58PortRecordSize = 63;
constexpr int Q58SearchReplySize = 36;
constexpr int Q58ConfigImageSize = 256;

// FF 01 01 02.
TBytes Q58SearchRequest();
// Head, length, command, MAC, user name and password fields, data, checksum. False (and Packet
// left alone) when the MAC text does not convert.
bool BuildQ58Command(const QString &MAC, uint8_t Command, const QString &User,
                     const QString &Password, const TBytes &Data, TBytes &Packet);

enum class TQ58ReplyKind {
    Nothing,     // a listed length whose leading bytes are not a reply: ignored
    CheckError,  // 45 code
    Ack,         // FF 01 .. 4B
    OtherError,  // FF 01 .. 45
    LoginError,  // FF 01 .. 50
    SearchReply, // 36 bytes FF 24 01 ...
    Config,      // 67 + 63 k bytes, k = 1..4
    Unknown,     // any other length
};

struct TQ58Reply
{
    TQ58ReplyKind Kind = TQ58ReplyKind::Unknown;
    uint8_t Code = 0; // the check error's code
    int Ports = 0;    // serial ports of a configuration
};

TQ58Reply ClassifyQ58Reply(const TBytes &Datagram);

struct TQ58SearchInfo
{
    QString IP;   // dotted, from bytes 5-8 in network order
    QString MAC;  // "00 1A 2B 3C 4D 5E"
    QString Name; // bytes 19-34 up to the first zero byte (DeviceText)
    int Version = 0;
    uint8_t Status = 0;
};

// False unless the datagram is a search reply.
bool ParseQ58SearchReply(const TBytes &Datagram, TQ58SearchInfo &Info);
// Whether the upgrade deciphers the firmware for a device: only when a kept search reply has 0 in
// both bytes 17 and 18.
bool Q58FirmwareDeciphered(const TBytes &SearchReply);

// Unsigned integer of Count bytes from Offset, least significant first; bytes past the end read 0.
quint32 Bytes2Int(const TBytes &Bytes, int Offset, int Count);

// --- configuration image and records ----------------------------------------------------------

// The device kinds of a configuration image, by its serial ports.
constexpr int Q58KindTwoPorts = 400;
constexpr int Q58KindThreePorts = 500;

struct TQ58ConfigImage
{
    TBytes Data = TBytes(Q58ConfigImageSize, '\0');
    int DeviceKind = 0; // Q58KindTwoPorts, Q58KindThreePorts, 0 before any
    int Length = 0;     // bytes last copied in
};

extern TQ58ConfigImage ConfigImage;

// Offset of port i's record in a configuration.
constexpr int Q58PortOffset(int Port) { return Q58BaseRecordSize + Q58PortRecordSize * Port; }

// Copies an accepted configuration (193 or 256 bytes) into the image; bytes past it keep their
// values. Anything longer than the image is cut.
void KeepConfigBytes(TQ58ConfigImage &Image, int Kind, const TBytes &Reply);

// The texts of the base group, as typed.
struct TQ58BaseTexts
{
    QString UPNPPort, HTTPPort, Id, IdType, UserName, Password, ModName, MAC, StaticIP, Gateway,
        Mask;
    int AddrType = 1; // 0 DHCP, 1 static
};

// The base record's fields, one bit each, in the order they are packed.
enum TQ58BaseField : unsigned {
    Q58bfAddrType = 1u << 0,
    Q58bfUPNPPort = 1u << 1,
    Q58bfHTTPPort = 1u << 2,
    Q58bfStaticIP = 1u << 3,
    Q58bfGateway = 1u << 4,
    Q58bfMask = 1u << 5,
    Q58bfModName = 1u << 6,
    Q58bfUserName = 1u << 7,
    Q58bfPassword = 1u << 8,
    Q58bfId = 1u << 9,
    Q58bfIdType = 1u << 10,
    Q58bfMAC = 1u << 11,
    Q58bfAll = (1u << 12) - 1,
};

// Writes the fields named in Fields into the base record at the front of Image (at least 67
// bytes) step by step; the other fields keep their bytes exactly, so a field nobody changed goes
// back as it came. A text that does not convert stops it there, the earlier steps written. True
// when every step was written. The texts go back in the form their bytes were read in.
bool PackBaseRecord(TBytes &Image, const TQ58BaseTexts &Texts, unsigned Fields = Q58bfAll);
// The base record's values as the base group shows them.
TQ58BaseTexts UnpackBaseRecord(const TBytes &Config);

// The values of one port tab, converted by the caller.
struct TQ58PortValues
{
    QString RemoteIP;
    qint64 BaudRate = 0, LocalPort = 0, RemotePort = 0, PackLen = 0, PackTime = 0, Count = 0;
    int DataBits = 0, Parity = 0, StopBits = 0, ModbusTCP = 0, FlowControl = 0, WorkMode = 0,
        Style = 0;
    bool Sync = false;
};

// The port record's fields, one bit each.
enum TQ58PortField : unsigned {
    Q58pfBaudRate = 1u << 0,
    Q58pfDataBits = 1u << 1,
    Q58pfParity = 1u << 2,
    Q58pfStopBits = 1u << 3,
    Q58pfFlowControl = 1u << 4,
    Q58pfLocalPort = 1u << 5,
    Q58pfRemotePort = 1u << 6,
    Q58pfRemoteIP = 1u << 7,
    Q58pfModbusTCP = 1u << 8,
    Q58pfSync = 1u << 9,
    Q58pfWorkMode = 1u << 10,
    Q58pfPackLen = 1u << 11,
    Q58pfPackTime = 1u << 12,
    Q58pfCount = 1u << 13,
    Q58pfStyle = 1u << 14,
    Q58pfAll = (1u << 15) - 1,
};

// Writes the fields named in Fields into one port record at Offset of Image (Offset + 63 bytes
// must fit); the other bytes stay exactly as they are. Bytes 8-11 are cleared only when every
// field is written; the ModbusTCP bit follows a change of the ModbusTCP choice or the work mode.
void PackPortRecord(TBytes &Image, int Offset, const TQ58PortValues &Values, unsigned Fields = Q58pfAll);

// One port record as a tab shows it: texts for edits, indexes for choices (-1: no selection; for
// the flow control -2: leave the choice as it was).
struct TQ58PortShown
{
    QString BaudRate, StopBits, LocalPort, RemotePort, RemoteIP, PackLen, PackTime, Count;
    int DataBits = -1, Parity = -1, FlowControl = -2, ModbusTCP = 0, WorkMode = -1, Style = -1;
    bool Sync = false;
};

TQ58PortShown UnpackPortRecord(const TBytes &Config, int Offset);

// The fields whose text (or choice) differs from what the form showed for the bytes read,
// however it was changed: only those are packed, so a field changed back writes the bytes read.
unsigned Q58BaseChanged(const TQ58BaseTexts &Read, const TQ58BaseTexts &Now);
unsigned Q58PortChanged(const TQ58PortShown &Read, const TQ58PortShown &Now);

// A text that would not fit its field in the form it is written (the device would hold less
// than the window shows).
struct TQ58TooLong
{
    unsigned Field = 0; // a TQ58BaseField or TQ58PortField bit; 0 when every text fits
    int Size = 0;       // bytes the text takes
    int Width = 0;      // bytes the field holds
};
// The first text among Fields of the base record at the front of Image that does not fit.
TQ58TooLong Q58BaseTooLong(const TBytes &Image, const TQ58BaseTexts &Texts, unsigned Fields);
// The remote address of the port record at Offset, when it is among Fields and does not fit.
TQ58TooLong Q58PortTooLong(const TBytes &Image, int Offset, const TQ58PortValues &Values,
                           unsigned Fields);

// --- rules of the window ------------------------------------------------------------------------

// The add dialog's protocol index for a device port's work mode: 2 UDP, 1 TCP Server, 0 TCP
// Client; -1 when nothing is to be filled.
int Q58HandOverProtocol(int WorkMode);
// The device's web page, or an empty text when the address is not four decimal parts of 0-255
// or the port not a number of 1-65535 (an empty port text means 80).
QString Q58WebPageUrl(const QString &DeviceIP, const QString &HTTPPortText);
