#pragma once

#include <QByteArray>
#include <QString>

// The key of the cloud registration packet: program.ini, section "System", key "CloudKey".
// It is only read, never written, so a missing key keeps the default.
QString CloudKeyText();
// The key as the cipher takes it: 16 bytes, cut or padded with zero bytes.
QByteArray CloudKey();

// Enciphers Length bytes of Buffer in place with a fresh cipher state under Key.
void EncryptCloudPacket(QByteArray &Buffer, const QByteArray &Key, int Length);
