#pragma once
// The collector's settings: the Windows program's settings file, its keys,
// section rule, defaults and interval rules, at a Linux path.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "forward/forward_settings.h"
#include "settings/settings_file.h"

namespace vemlo {

struct SettingsPlace {
  std::string file;     // the settings file
  std::string section;  // the user's section (SettingsSection), or --section's
  bool named = false;   // section came from --section: no other one stands in
  // systemd's credentials folder ($CREDENTIALS_DIRECTORY), empty for none:
  // its file "password", when present, is the password.
  std::string credentials;
};

// The place for this process: section (--section's) or else the login
// name's, and the credentials folder of CREDENTIALS_DIRECTORY.
SettingsPlace SettingsPlaceOfProcess(const std::string& file, const std::string& section);

// The Windows defaults, with the archive in archiveFolder instead of the
// executable's folder.
SettingsValues CollectorDefaults(const std::string& archiveFolder);

struct LoadedSettings {
  SettingsValues values;
  ForwardSettings forward;
  std::string section;               // the section read
  bool filePassword = false;         // the file itself holds a password
  std::vector<std::string> notices;  // lines for the log, in English;
                                     // warnings begin with "warning: "
};

// Reads the user's section. A missing file is made first, holding the
// defaults and the forwarding keys, empty (mode 0600: it holds the
// password), and a notice says so. When the section holds none of the seven
// keys and was not named, a file of one section is read from that one, with a
// notice; else a warning says the defaults are used. An archive folder meant
// for Windows gets a warning, a password from the credentials a notice.
// Throws Error kCannotCreateSettings when the missing file cannot be made,
// the credential's error when it is there but cannot be read.
LoadedSettings LoadCollectorSettings(const SettingsPlace& place, const SettingsValues& defaults);

// The password in credentials/password, without one final line break; none
// when the folder is empty or holds no such file. Throws Error when the file
// is there but cannot be read.
std::optional<std::string> CredentialPassword(const std::string& credentials);

// A folder text plainly written for Windows: a drive letter and ":" at its
// start, or a "\" anywhere. On Linux such a text names a strange relative
// folder, and the cycle's own error would not say why.
bool LooksLikeWindowsPath(std::string_view folder);

// Whether the group or others may read the file (false when it is missing).
bool OthersMayRead(const std::string& path);

// The interval in minutes by the Windows rules: within 1..99, and a text
// that is not a number counts as 1.
long IntervalMinutes(const SettingsValues& values);

}  // namespace vemlo
