#pragma once
// Where the queues of undelivered lines live: for the Linux collector
// $XDG_STATE_HOME/vemlo/, else ~/.local/state/vemlo/, one file per settings
// file and syslog address; for the Windows program beside its settings file.
#include <string>
#include <vector>

#include "util/path_rules.h"

namespace vemlo {

inline constexpr char kQueueSuffix[] = ".queue";

// stateHome/vemlo/NAME.queue: NAME shows the address (for the person who
// looks) and ends in a hash of owner, then of owner and address (so that
// two settings files, or two addresses, never share a queue, and the
// queues of one settings file are known). owner names the settings file
// (its lock file, whose path is the same for every spelling of it).
std::string QueueFileFor(const std::string& stateHome, const std::string& owner, const std::string& address);

// The Windows program's queue: beside its settings file, one per user
// (section, the user's login name), whatever the address:
// "C:\Vemlo\vemlo.ini" and "taro" give "C:\Vemlo\vemlo.taro.queue". A
// character a file name cannot hold becomes "_".
std::string QueueFileBeside(const std::string& settingsFile, const std::string& section, const PathRules& rules);

// The other queues in the folder of queueFile with its owner: those of
// addresses the settings file named before. None when the folder cannot be
// read.
std::vector<std::string> FormerQueuesOf(const std::string& queueFile);

}  // namespace vemlo
