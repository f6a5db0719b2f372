/*
 * Reads the two forwarding keys from a settings file section and turns them into a ForwardTarget,
 * failing with an Error that names the key and the value at fault.
 */
#include "forward/forward_settings.h"

#include "forward/queue_place.h"
#include "forward/transport.h"
#include "settings/profile.h"
#include "settings/settings_file.h"
#include "util/error.h"
#include "util/texts.h"

namespace vemlo {

ForwardSettings ReadForwardSettings(const std::string& file, const std::string& section) {
  FileProfile profile(file);
  ForwardSettings settings;
  LoadKeys(profile, section, kForwardKeys, settings);
  return settings;
}

ForwardTarget ParseForwardTarget(const ForwardSettings& settings, const char* serverKey) {
  ForwardTarget target;
  std::string reason;
  // Checked in order: the address syntax, then whether this system has its transport, then the
  // facility; an empty facility keeps local0.
  if (!ParseSyslogAddress(settings.server, target.address, reason))
    Fail(Format(texts::kBadSyslogAddress, serverKey, settings.server.c_str(), reason.c_str()));
  if (!TransportAvailable(target.address.transport))
    Fail(Format(texts::kSyslogTransportNotHere, serverKey, settings.server.c_str()));
  if (!settings.facility.empty() && !ParseFacility(settings.facility, target.facility))
    Fail(Format(texts::kBadSyslogFacility, kSyslogFacilityKey, settings.facility.c_str()));
  return target;
}

ForwardTarget MakeForwardTarget(const ForwardSettings& settings, const char* serverKey, const std::string& stateHome,
                                const std::string& owner) {
  ForwardTarget target = ParseForwardTarget(settings, serverKey);
  // The target is parsed before the state folder is checked, so a malformed address is reported
  // even when there is no folder.
  if (stateHome.empty()) Fail(texts::kNoStateFolder);
  target.queueFile = QueueFileFor(stateHome, owner, settings.server);
  return target;
}

}  // namespace vemlo
