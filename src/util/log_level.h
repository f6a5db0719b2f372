#pragma once
// How grave a report is: the syslog priorities, which the collector's log
// gives the journal (journalctl -p) and the forwarding uses for its own
// reports on both systems.

namespace vemlo {

enum class LogLevel { kError = 3, kWarning = 4, kNotice = 5, kInfo = 6 };

}  // namespace vemlo
