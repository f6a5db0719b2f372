#pragma once
// Where the queues of undelivered lines live: $XDG_STATE_HOME/vemlo/, else
// ~/.local/state/vemlo/, one file per settings file and syslog address.
#include <string>

namespace vemlo {

// The state folder of this process (see UserFolders); empty when there is
// no home.
std::string StateHomeOfProcess();

// stateHome/vemlo/NAME.queue: NAME shows the address (for the person who
// looks) and ends in a hash of owner and address (so that two settings
// files, or two addresses, never share a queue). owner names the settings
// file (its lock file, whose path is the same for every spelling of it).
std::string QueueFileFor(const std::string& stateHome, const std::string& owner, const std::string& address);

}  // namespace vemlo
