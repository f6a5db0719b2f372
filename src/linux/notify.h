#pragma once
// Tells the service manager the collector's state as sd_notify(3) does
// (READY=1, STATUS=..., RELOADING=1, STOPPING=1): one datagram to the socket
// NOTIFY_SOCKET names. Outside a Type=notify service (no NOTIFY_SOCKET) it
// makes no system call at all, so an idle collector stays idle.
#include <string>

namespace vemlo {

void NotifyServiceManager(const std::string& state);

}  // namespace vemlo
