#pragma once

#include <QByteArray>

// Takes the bridge's receive events by a call, each before its signal reaches whoever else
// listens: the relay, which hands every packet's event on to the windows. On the bridge's thread,
// with the arguments of the signal.
class IBridgeReceiveListener
{
public:
    virtual void ReceivedFromCOM(int RowIndex, int COMReceived, const QByteArray &Data) = 0;
    virtual void ReceivedFromNet(int RowIndex, int NetReceived, const QByteArray &Data) = 0;

protected:
    ~IBridgeReceiveListener() = default;
};
