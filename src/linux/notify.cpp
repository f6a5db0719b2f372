#include "linux/notify.h"

#include <systemd/sd-daemon.h>

namespace vemlo {

// The manager may be gone or refuse: the collector's work goes on.
void NotifyServiceManager(const std::string& state) { sd_notify(0, state.c_str()); }

}  // namespace vemlo
