#pragma once
// The collector in the foreground: one cycle at start and then one every
// interval until SIGTERM or SIGINT, the settings re-read on SIGHUP.
#include <chrono>
#include <string>

#include "linux/schedule.h"

namespace vemlo {

struct RunRequest {
  std::string configFile;  // empty: the default place (made when missing)
  std::string section;     // empty: the login name's (see SettingsPlace)
  std::chrono::milliseconds minute{kRealMinute};
};

// Returns the exit code: 0 after SIGTERM or SIGINT and when another copy
// already runs with the same settings file (one line says so), 1 when the
// collector cannot start (no home folder, no lock file, no settings file).
int RunCollector(const RunRequest& request);

}  // namespace vemlo
