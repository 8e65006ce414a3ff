#pragma once

// The firmware upgrade's packets: the wake packet, the BOOTP request check and answer, the TFTP
// read request, DATA and ACK, the progress rule and the firmware key. Pure functions over bytes.

#include "Unit_Bytes.h"

#include <QString>

#include <array>
#include <cstdint>

using TMac = std::array<uint8_t, 6>;
using TIPv4 = std::array<uint8_t, 4>; // first dotted part first

constexpr quint16 UpgradeWakePort = 9;
constexpr quint16 UpgradeBootpServerPort = 67;
constexpr quint16 UpgradeBootpClientPort = 68;
constexpr quint16 UpgradeTftpPort = 69;
constexpr quint16 UpgradeDataPort = 40300;
constexpr quint16 UpgradeDeviceDataPort = 13633;
constexpr int UpgradeBlockSize = 512;
constexpr int BootpSize = 300;
// Block numbers are 16 bits on the wire: a larger file would repeat block numbers.
constexpr qint64 UpgradeMaxFileSize = qint64(65535) * UpgradeBlockSize - 1;

// The firmware key: program.ini "System" key "Q58FirmwareKey", 32 hexadecimal digits; anything
// else gives the default. Read only.
inline const char *const Q58DefaultFirmwareKey = "5e07b2c9d41f8a63e0927bd45c18fa26";
QByteArray Q58FirmwareKeyFromText(const QString &Text);
QByteArray Q58FirmwareKey();

// Six hexadecimal pairs, blanks ignored; false on anything else.
bool ParseUpgradeMac(const QString &Text, TMac &Mac);
// Four decimal parts of 0-255 after blanks are removed; false on anything else.
bool ParseUpgradeIP(const QString &Text, TIPv4 &Ip);

// Six bytes 0xAA and the MAC four times.
TBytes BuildWakePacket(const TMac &Mac);

// A BOOTP request of exactly 300 bytes with op 1, htype 1, hlen 6, hops 0, flags 0 and a server
// name beginning "stellaris", from the device with this MAC in chaddr.
bool IsBootpRequest(const TBytes &Datagram, const TMac &Mac);
// The answer: the request with op 2, yiaddr, siaddr and "firmware.bin" at the file field.
TBytes BuildBootpAnswer(const TBytes &Request, const TIPv4 &DeviceIP, const TIPv4 &ServerIP);

// A 21-byte read request of "firmware.bin" in mode "octet", exact case.
bool IsFirmwareReadRequest(const TBytes &Datagram);
// A 4-byte ACK; Block receives its number.
bool ParseTftpAck(const TBytes &Datagram, quint16 &Block);
// Opcode 3, the low 16 bits of Block (most significant first), the data.
TBytes BuildTftpData(quint32 Block, const TBytes &Data);

// The progress after sending block Block of a file of FileSize bytes when the block was full:
// Block / (FileSize div 512) * 100, half up.
int UpgradeProgress(quint32 Block, qint64 FileSize);
