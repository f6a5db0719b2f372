#pragma once
// Tells the service manager the collector's state through sd_notify
// (READY=1, STATUS=..., RELOADING=1, STOPPING=1). Outside a Type=notify
// service (no NOTIFY_SOCKET) it makes no system call at all, so an idle
// collector stays idle.
#include <string>

namespace vemlo {

void NotifyServiceManager(const std::string& state);

}  // namespace vemlo
