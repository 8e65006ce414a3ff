#pragma once

#include "Unit_Ini.h"

#include <QList>
#include <QString>
#include <QStringList>

// What a found device hands to the add dialog. A field left null (or ProtocolIndex -1) keeps what
// the dialog shows; ProtocolIndex is the index of the dialog's protocol choice (0 "TCP Client",
// 1 "TCP Server", 2 "UDP").
struct TAddPrefill
{
    int ProtocolIndex = -1;
    QString RemoteIP;
    QString RemotePort;
    QString LocalPort;
};

// What the device tools' windows need of the program, which they cannot see: beside port creation
// and the port list, the COM names in use, the options and the add dialog. The program's shell
// implements it and hands it to each device window it creates; it outlives them. All calls come
// on the main thread.
class TDeviceHost : public TPortsHost
{
public:
    // Whether a COM name is taken by a row (or carries the physical-port mark "*").
    virtual bool IsCOMInList(const QString &COMName) const = 0;
    // Whether a bridge exists for the name's COM number.
    virtual bool BridgeExists(const QString &COMName) const = 0;
    // The add dialog's COM names, in its order (physical ports carry their mark).
    virtual QStringList COMNames() const = 0;
    virtual bool StrictBaudrate() const = 0;
    // In ms.
    virtual int PacketTimeOut() const = 0;
    // Fills the add dialog with Prefill and shows it modally for a new port; returns when it
    // closes.
    virtual void ShowAddDialog(const TAddPrefill &Prefill) = 0;
};
