/*
 * Reads the cloud key text from the ini file, fits it into 16 cipher bytes and enciphers packets
 * in place, each from a fresh state.
 */
#include "Unit_CloudKey.h"

#include "PC1_128.h"
#include "Unit_Bytes.h"
#include "Unit_Ini.h"

#include <algorithm>

QString CloudKeyText()
{
    return IniReadString(QStringLiteral("System"), QStringLiteral("CloudKey"),
                         QStringLiteral("bavo jqebavo jqe"));
}

QByteArray CloudKey()
{
    QByteArray key;
    Str2Buf(key, CloudKeyText(), 16);
    return key;
}

void EncryptCloudPacket(QByteArray &Buffer, const QByteArray &Key, int Length)
{
    TPC1State state;
    PC1SetKey(state, Key);
    // A Length past the buffer's end is cut to its size.
    PC1EncryptBuf(state, Buffer.data(), std::min<int>(Length, int(Buffer.size())));
}
