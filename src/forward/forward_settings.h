#pragma once
// The keys for forwarding in the user's section, beside the seven that the
// settings window writes (and that leave these alone), and the forwarding
// they ask for. Both programs read them with the same rules.
#include <array>
#include <string>

#include "forward/forwarder.h"
#include "settings/settings_table.h"

namespace vemlo {

struct ForwardSettings {
  std::string server;    // empty: no forwarding
  std::string facility;  // empty: local0
  bool operator==(const ForwardSettings& o) const { return server == o.server && facility == o.facility; }
  bool operator!=(const ForwardSettings& o) const { return !(*this == o); }
};

inline constexpr char kSyslogServerKey[] = "SyslogServer";
inline constexpr char kSyslogFacilityKey[] = "SyslogFacility";

// Read with the same rules as the shared keys; written only into a new
// settings file: no server, the default facility (the user sets them).
inline constexpr std::array<SettingKey<ForwardSettings>, 2> kForwardKeys = {{
    {kSyslogServerKey, SettingKind::Text, nullptr, &ForwardSettings::server, ""},
    {kSyslogFacilityKey, SettingKind::Text, nullptr, &ForwardSettings::facility, ""},
}};

// The two keys of the section; absent keys read as empty.
ForwardSettings ReadForwardSettings(const std::string& file, const std::string& section);

// The address and facility the settings name, without a queue. serverKey
// names where the address came from in the error ("SyslogServer",
// "--syslog"). Throws Error naming the key and the value when the address or
// the facility is malformed, or names a transport this system lacks.
ForwardTarget ParseForwardTarget(const ForwardSettings& settings, const char* serverKey);

// The target the settings name, its queue below stateHome for owner (see
// QueueFileFor). Throws Error as ParseForwardTarget does, or when there is
// no state folder.
ForwardTarget MakeForwardTarget(const ForwardSettings& settings, const char* serverKey, const std::string& stateHome,
                                const std::string& owner);

}  // namespace vemlo
