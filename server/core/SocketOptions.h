#pragma once

#include <QtGlobal>

// The options the endpoints set on their sockets; the results say whether the system took them.
namespace SocketOptions {

// Keep-alive probes on a connection that says nothing, or none.
bool SetKeepAlive(bool on, qintptr socket);
// Small writes leave at once instead of waiting for the peer's acknowledgement.
bool SetNoDelay(qintptr socket);
// A UDP socket whose datagrams meet a closed port keeps working.
bool DisableConnReset(qintptr socket);

} // namespace SocketOptions
