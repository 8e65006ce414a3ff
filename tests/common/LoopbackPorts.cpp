/*
 * Each function binds port 0, reads back the port the system chose, and frees it on return;
 * returns 0 when binding fails.
 */
#include "LoopbackPorts.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QUdpSocket>

quint16 FreeTcpPort()
{
    QTcpServer s;
    if (!s.listen(QHostAddress::Any, 0))
        return 0;
    return s.serverPort();
}

quint16 FreeUdpPort()
{
    QUdpSocket s;
    if (!s.bind(QHostAddress::Any, 0))
        return 0;
    return s.localPort();
}
