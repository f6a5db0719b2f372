#pragma once
// The tray icon's tip: the program's name, and while lines wait for the
// syslog receiver how many ("Vemlo (転送待ち 12 行)"). It fits the 64 bytes
// of NOTIFYICONDATA's tip for any count the queue can hold.
#include <cstddef>
#include <string>

namespace vemlo {

std::string TrayTip(size_t waiting);

}  // namespace vemlo
