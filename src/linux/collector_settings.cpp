/*
 * Reads the collector's settings from an INI profile into a copy of the given defaults, deciding
 * which section to read and gathering notices for the log. A missing file is first written with
 * the defaults and the forwarding keys. When the section holds none of the settings keys and none
 * was named, a file whose single section has another name is read from that one. The file's
 * password is recorded in filePassword before a credential password, when there is one, replaces
 * it.
 */
#include "linux/collector_settings.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "settings/ini_text.h"
#include "settings/profile.h"
#include "util/ascii.h"
#include "util/dbcs.h"
#include "util/error.h"
#include "util/file_system.h"
#include "util/login_name.h"
#include "util/module_path.h"
#include "util/texts.h"

namespace vemlo {
namespace {

// Far beyond any settings file or password.
constexpr size_t kMaxIniFileBytes = 16u << 20;
constexpr size_t kMaxCredentialBytes = 64u << 10;

// lstat does not follow links, so a dangling symbolic link counts as present; any failure other
// than ENOENT also counts as present, and LoadCollectorSettings then does not try to create the
// file.
bool IsMissing(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

// The file's sections; none when it cannot be read (the defaults are used).
std::vector<std::string> SectionsOf(const std::string& file) {
  // Any Error while reading or parsing gives no sections, which sends the caller to the kNoSection
  // notice.
  try {
    return IniText(SystemFileSystem().ReadFile(file, kMaxIniFileBytes), SystemDbcs()).SectionNames();
  } catch (const Error&) {
    return {};
  }
}

}  // namespace

SettingsPlace SettingsPlaceOfProcess(const std::string& file, const std::string& section) {
  SettingsPlace place;
  place.file = file;
  place.named = !section.empty();
  // Without --section the section is derived from the login name and the executable's path.
  place.section = place.named ? section : SettingsSection(GetLoginUserName(), ExecutablePath());
  const char* credentials = std::getenv("CREDENTIALS_DIRECTORY");
  // Only an absolute CREDENTIALS_DIRECTORY is kept; an unset or relative one leaves credentials
  // empty, so CredentialPassword finds none.
  if (credentials && credentials[0] == '/') place.credentials = credentials;
  return place;
}

SettingsValues CollectorDefaults(const std::string& archiveFolder) {
  SettingsValues values = DefaultSettings(ExecutablePath());
  values.saveFolder = archiveFolder;
  return values;
}

LoadedSettings LoadCollectorSettings(const SettingsPlace& place, const SettingsValues& defaults) {
  LoadedSettings loaded;
  loaded.values = defaults;
  loaded.section = place.section;
  FileProfile profile(place.file);
  if (IsMissing(place.file)) {
    try {
      // Every key the collector reads, so that the user sees them all.
      SaveSettings(profile, place.section, defaults);
      SaveKeys(profile, place.section, kForwardKeys, ForwardSettings{"", kDefaultFacilityName});
    } catch (const Error& e) {
      // The failure to write surfaces as kCannotCreateSettings carrying the underlying message.
      Fail(Format(texts::kCannotCreateSettings, e.what()));
    }
    loaded.notices.push_back(Format(texts::kSettingsCreated, place.file.c_str(), place.section.c_str()));
  } else if (!HoldsAnyKey(profile, place.section, kSettingsKeys)) {
    // A file copied from Windows, or one in /etc read by a service's user,
    // holds another login's section.
    const std::vector<std::string> sections = place.named ? std::vector<std::string>() : SectionsOf(place.file);
    // With --section, sections stays empty and the warning follows. Example: place "alice" and a
    // file whose only section is "BOB" reads BOB; an only section "Alice" matches without regard
    // to case, so that section truly lacks the keys and the warning is given.
    if (sections.size() == 1 && !EqualAsciiNoCase(sections[0], place.section)) {
      loaded.section = sections[0];
      loaded.notices.push_back(
          Format(texts::kOnlySection, place.file.c_str(), place.section.c_str(), loaded.section.c_str()));
    } else {
      loaded.notices.push_back(Format(texts::kNoSection, place.file.c_str(), place.section.c_str()));
    }
  }
  // Reads from loaded.section, which may be the substituted single section.
  LoadSettings(profile, loaded.section, loaded.values);
  LoadKeys(profile, loaded.section, kForwardKeys, loaded.forward);
  if (LooksLikeWindowsPath(loaded.values.saveFolder))
    loaded.notices.push_back(Format(texts::kWindowsFolder, loaded.values.saveFolder.c_str(), place.file.c_str()));
  // Taken before the credential is applied, so it tells whether the loaded values had a password
  // of their own.
  loaded.filePassword = !loaded.values.password.empty();
  if (std::optional<std::string> password = CredentialPassword(place.credentials)) {
    loaded.values.password = std::move(*password);
    loaded.notices.push_back(Format(texts::kCredentialPassword, (place.credentials + "/password").c_str()));
  }
  return loaded;
}

std::optional<std::string> CredentialPassword(const std::string& credentials) {
  if (credentials.empty()) return std::nullopt;
  const std::string path = credentials + "/password";
  // Only "no such file" means none: anything else in its place is an error,
  // never a silent fall back to the file's password.
  struct stat st;
  // A stat failure other than ENOENT falls through to ReadFile rather than returning none.
  if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return std::nullopt;
  std::string password = SystemFileSystem().ReadFile(path, kMaxCredentialBytes);
  // Only one final '\n' is removed: "secret\n\n" becomes "secret\n", and "secret\r\n" keeps its
  // '\r'.
  if (!password.empty() && password.back() == '\n') password.pop_back();
  return password;
}

bool LooksLikeWindowsPath(std::string_view folder) {
  // "C:" and "c:data" count as drives; "ab:" does not, since its second character is not ':'.
  const bool drive = folder.size() >= 2 && folder[1] == ':' && IsAsciiAlpha(folder[0]);
  return drive || folder.find('\\') != std::string_view::npos;
}

bool OthersMayRead(const std::string& path) {
  struct stat st;
  // stat follows links; a file readable by its owner alone gives false.
  return ::stat(path.c_str(), &st) == 0 && (st.st_mode & (S_IRGRP | S_IROTH)) != 0;
}

long IntervalMinutes(const SettingsValues& values) {
  // Integer division truncates toward zero, so a part of a minute is dropped.
  return static_cast<long>(IntervalMilliseconds(values.interval) / kMillisecondsPerMinute);
}

}  // namespace vemlo
