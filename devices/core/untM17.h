#pragma once

#include "Unit_Bytes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

// The single-port devices' protocol: a 40-byte search probe broadcast to port 1500, a 35-byte
// reply from each device, and a 40-byte settings packet that sets one device (chosen by its MAC
// and accepted only with the access code). Addresses travel least significant byte first, ports
// and baud rates little-endian, the ID in display order.

constexpr quint16 M17Port = 1500;
constexpr int M17ReplySize = 35;
constexpr int M17SettingsSize = 40;

// The ten digits four times.
QByteArray M17SearchProbe();

// Reply offsets.
enum TM17ReplyField {
    rpMac = 0,
    rpVersion = 6,
    rpDestIP = 7,
    rpDestPort = 11,
    rpDeviceIP = 13,
    rpDevicePort = 17,
    rpGateway = 19,
    rpWorkMode = 23,
    rpBaudRate = 24,
    rpLine = 27,
    rpID = 28,
    rpFlags = 30,
    rpMask = 31,
};

// Settings packet offsets.
enum TM17SettingsField {
    spMac = 0,
    spAccessCode = 6,
    spDestIP = 12,
    spDestPort = 16,
    spDeviceIP = 18,
    spDevicePort = 22,
    spGateway = 24,
    spWorkMode = 28,
    spBaudRate = 29,
    spLine = 32,
    spID = 33,
    spFlags = 35,
    spMask = 36,
};

// --- text to bytes; each writes only inside its field and nothing at all when it fails --------

// A dotted address into the 4 bytes at Offset, first number at Offset + 3. Fewer than four
// numbers leave the low bytes as they were; a trailing dot is allowed. False for an empty or
// non-decimal number, more than four numbers, or a field outside the buffer.
bool IPStr2Buf(TBytes &Buffer, const QString &Text, int Offset);
// Value modulo 65536, little-endian, at Offset.
bool Word2Buf(TBytes &Buffer, quint32 Value, int Offset);
// Value modulo 16777216, little-endian, at Offset.
bool Baud2Buf(TBytes &Buffer, quint32 Value, int Offset);
// Hexadecimal pairs (blanks ignored, a last single character ignored) as bytes from Offset; the
// number of bytes written, or -1 when a pair is not hexadecimal or there are more than Width pairs.
int HexStr2Buf(TBytes &Buffer, const QString &Text, int Offset, int Width);
// The characters of the text without blanks, one byte each, from Offset; false when they do
// not fit in Width bytes or are not ASCII.
bool Chars2Buf(TBytes &Buffer, const QString &Text, int Offset, int Width);
// The line-settings byte from the choice indexes: parity 0..4 (NONE, ODD, EVEN, MARK, SPACE),
// data bits 0..3 (5..8), stop bits 0..1 (1, 2). Indexes outside are taken modulo their range.
uint8_t PDS2Byte(int Parity, int Data, int Stop);

// --- bytes to text ----------------------------------------------------------------------------

// The dotted text of a 4-byte address field (last byte first); missing bytes read as 0.
QString Buf2IPStr(const QByteArray &Field);
// "NONE/8/1" and the like. Bits 7-6, which this program never sets, are not looked at.
QString PDSByte2Str(uint8_t Line);
// "UDP", "TCP Client", "UDP Server", "TCP Server"; empty for any other code.
QString M17WorkModeText(int Code);
// The work modes in code order, as the settings dialog lists them.
QStringList M17WorkModeTexts();
// Every byte as two upper-case hexadecimal digits followed by a blank.
QString M17MacText(const QByteArray &Mac);
// Major "." minor from the nibbles.
QString M17VersionText(uint8_t Version);

// The twelve texts of a reply's list row in column order (device IP, MAC, destination IP,
// destination port, device port, gateway, work mode, baud rate, line settings, ID and flags,
// subnet mask, version). False, with Row untouched, for any datagram that is not 35 bytes.
bool M17ReplyRow(const QByteArray &Datagram, QStringList &Row);

// --- the ID's two forms -----------------------------------------------------------------------

// A strict decimal integer (optional sign, digits only, 32-bit); false for anything else.
bool M17StrToInt(const QString &Text, int &Value);
// 258 -> "01 02": value div 256 in hexadecimal with at least two digits, a blank, value mod 256
// in two digits. Empty when the text is no decimal integer (Ok false).
QString Dec2HexID(const QString &Text, bool *Ok = nullptr);
// "01 02" -> "258"; empty below four hexadecimal digits. Ok false when a digit is not hexadecimal.
QString HexID2Dec(const QString &Text, bool *Ok = nullptr);

// --- the settings packet ----------------------------------------------------------------------

// What the settings dialog holds when OK is pressed.
struct TM17SettingsInput
{
    QString Mac;
    QByteArray AccessCode;
    QString DestIP, DestPort, DeviceIP, DevicePort, Gateway;
    int WorkMode = 0;
    QString BaudRate;
    int Parity = 0, Data = 3, Stop = 0;
    QString ID;
    bool IdHex = true;
    uint8_t Flags = 0;
    QString Mask;
};

// Builds the 40-byte packet. False when any text does not convert (including an ID outside
// 0..65535 or of more than two bytes, and an address of more than four numbers) or a choice has
// no item selected; Packet is then left empty.
bool M17SettingsPacket(const TM17SettingsInput &In, TBytes &Packet);

// --- the access code --------------------------------------------------------------------------

constexpr const char *M17DefaultAccessCode = "527306";
// True for exactly six ASCII digits.
bool IsM17AccessCode(const QString &Code);
// program.ini "System", "M17AccessCode" when it holds six ASCII digits, else "527306". The
// program only reads it.
QByteArray M17AccessCode();
