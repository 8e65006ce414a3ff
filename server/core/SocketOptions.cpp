// The socket options of the bridge's endpoints, below the bridge and the endpoints alike.
#include "SocketOptions.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

constexpr int KeepAliveTimeSec = 30;
constexpr int KeepAliveIntervalSec = 3;

} // namespace

namespace SocketOptions {

bool SetKeepAlive(bool on, qintptr socket)
{
    if (socket < 0)
        return false;
    const int fd = int(socket);
    int one = 1;
    bool ok = ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one) == 0;
    if (on) {
        int idle = KeepAliveTimeSec;
        int interval = KeepAliveIntervalSec;
        ok = ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle) == 0 && ok;
        ok = ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval) == 0 && ok;
    } else {
        int zero = 0;
        ok = ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &zero, sizeof zero) == 0 && ok;
    }
    return ok;
}

bool SetNoDelay(qintptr socket)
{
    if (socket < 0)
        return false;
    int one = 1;
    return ::setsockopt(int(socket), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) == 0;
}

bool DisableConnReset(qintptr)
{
    // Unconnected UDP sockets on this platform never report connection resets.
    return true;
}

} // namespace SocketOptions
