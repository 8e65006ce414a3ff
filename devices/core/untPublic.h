#pragma once

#include "Unit_Bytes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <cstdint>

class TUDPServer;

// The helpers every device tool shares: the PC's addresses, one datagram broadcast from every
// local address, and the conversions between texts and bytes for MAC and IPv4 addresses.

// Clears List and fills it with the IPv4 addresses of the interfaces that are up, loopback
// excluded, in interface order; the first is the PC's own address. Returns the count.
int GetLocalIPList(QStringList &List);

// Sends Data once through the binding of each of the first Count local addresses, each send made
// only when switching off connection-reset reports on the server's current binding succeeds.
void BroadcastOnBindings(TUDPServer &Server, int Count, const QString &Host, quint16 Port,
                         const TBytes &Data);

// Connection-reset reports on an unconnected UDP socket do not exist here, so the switch-off is a
// call that succeeds for any open socket. False for a handle that is no socket.
bool DisableUDPConnReset(qintptr Handle, bool NewState);

// Returns after Ms milliseconds, handling the event loop meanwhile (at least one pass).
void DelayMs(int32_t Ms);

// True when the third dotted parts of the two texts are the same text.
bool IsSameNetwork(const QString &IP1, const QString &IP2);

// True for exactly four decimal parts of 0-255 without signs, blanks or leading zeros: the only
// form of a device address that becomes a send target, a row or a web address.
bool IsDottedIPv4(const QString &Text);

// The value of one hexadecimal digit of either case, or -1.
int HexDigit(QChar c);

// The text without any blank (0x20).
QString DelSpace(const QString &Text);

// Six bytes as six upper-case hexadecimal pairs separated by one blank. Bytes beyond the end of
// Mac read as 0.
QString Mac2Str(const QByteArray &Mac);
// Twelve hexadecimal digits (blanks anywhere ignored, either case; more than twelve ignored)
// into Dest[0..5]. False, with Dest untouched, when the text does not convert.
bool Str2Mac(const QString &Text, uint8_t *Dest);

// Four bytes low byte first (byte 3 is the first dotted part) as a dotted text.
QString IP2Str(const QByteArray &Bytes);
// A dotted text into Dest[0..3] low byte first; each part is taken modulo 256. Parts that the
// text does not reach leave their bytes unchanged. False when a part is not a decimal number or
// the text has more than four parts; Dest is then untouched.
bool Str2IP(const QString &Text, uint8_t *Dest);

// The text without blanks, cut or zero-padded to 6 bytes, at Offset. The array grows when it is
// too short to hold the field.
void Str2Field(TBytes &Buffer, const QString &Text, int Offset);

// A text field of a device (a name, a login, a remote address) as every device window shows it:
// UTF-8 when the bytes are valid UTF-8, else one character per byte, so nothing is lost either way.
QString DeviceText(const QByteArray &Bytes);
// The text before the first zero byte of a zero-padded field of Width bytes at Offset.
QString DeviceFieldText(const QByteArray &Record, int Offset, int Width);
// Text as a field of Width bytes, zero-padded, written in the form the field's bytes Old were
// read in: one byte per character when Old is no valid UTF-8 and every character fits, else
// UTF-8. Cut at the last whole character that fits.
QByteArray DeviceTextField(const QString &Text, int Width, const QByteArray &Old);
// The bytes Text takes, uncut, in the form DeviceTextField writes it over Old.
int DeviceTextSize(const QString &Text, const QByteArray &Old);

// The sum modulo 256 of every byte but the first and the last; 0 below 3 bytes.
uint8_t GetCheckSum(const TBytes &Packet);
