#pragma once
// The POSIX transports behind ConnectTransport: plain sockets (UDP, TCP, the
// local socket) and RELP through librelp.
#include "forward/transport.h"

namespace vemlo {

std::unique_ptr<Transport> ConnectSocketTransport(const SyslogAddress& address, std::chrono::seconds timeout);
std::unique_ptr<Transport> ConnectRelpTransport(const SyslogAddress& address, std::chrono::seconds timeout);

}  // namespace vemlo
