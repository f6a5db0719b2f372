#pragma once
// The settings file: where it lies, whose section holds the settings, how a
// table of keys is read and written, and what the interval text means.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "settings/profile.h"
#include "settings/settings_table.h"
#include "util/file_system.h"
#include "util/path_rules.h"

namespace vemlo {

// path with the extension of its file name (from its last ".") replaced by
// extension, or with extension appended when the file name has none. A "."
// in a folder name is no extension.
std::string ReplaceExtension(const std::string& path, std::string_view extension, const PathRules& rules);

// The executable's path with ".ini".
std::string SettingsFilePath(const std::string& executable, const PathRules& rules = SystemFileSystem().Rules());
// The executable's path with ".pdf".
std::string HelpFilePath(const std::string& executable, const PathRules& rules = SystemFileSystem().Rules());
// The executable's folder, ending in a separator.
std::string DefaultSaveFolder(const std::string& executable, const PathRules& rules = SystemFileSystem().Rules());
// The user's section: their login name, or the executable's file name
// (extension included, no folder) when that name is empty.
std::string SettingsSection(const std::string& loginName, const std::string& executable,
                            const PathRules& rules = SystemFileSystem().Rules());

// The values before any file is read: position (0, 0), user "admin", no
// password, the router's log page, the executable's folder, interval "10".
SettingsValues DefaultSettings(const std::string& executable, const PathRules& rules = SystemFileSystem().Rules());

// A stored integer: a text of more than two characters that starts with "0x"
// or "0X" is hexadecimal, any other is decimal with an optional sign. An
// empty or malformed text, or a number outside the range of int, gives
// fallback.
int ProfileInteger(std::string_view text, int fallback);

// Writes the keys of a table in order, one write each. The first write that
// fails ends the save with its Error; the keys written before it stay written.
template <typename Values, size_t N>
void SaveKeys(Profile& profile, const std::string& section, const std::array<SettingKey<Values>, N>& keys,
              const Values& values) {
  for (const SettingKey<Values>& key : keys)
    profile.Write(section, key.name,
                  key.kind == SettingKind::Position ? std::to_string(values.*key.number) : values.*key.text);
}

// Reads the keys of a table into values: a position becomes the stored
// number, or 0 when it is absent or malformed; a field takes the stored text,
// an empty one included, and keeps its value only when its key is absent.
template <typename Values, size_t N>
void LoadKeys(Profile& profile, const std::string& section, const std::array<SettingKey<Values>, N>& keys,
              Values& values) {
  for (const SettingKey<Values>& key : keys) {
    std::optional<std::string> stored = profile.Read(section, key.name);
    if (key.kind == SettingKind::Position)
      values.*key.number = ProfileInteger(stored.value_or(""), 0);
    else if (stored)
      values.*key.text = std::move(*stored);
  }
}

// Whether the section holds any key of the table.
template <typename Values, size_t N>
bool HoldsAnyKey(Profile& profile, const std::string& section, const std::array<SettingKey<Values>, N>& keys) {
  for (const SettingKey<Values>& key : keys)
    if (profile.Read(section, key.name)) return true;
  return false;
}

// The seven keys of kSettingsKeys.
void SaveSettings(Profile& profile, const std::string& section, const SettingsValues& values);
void LoadSettings(Profile& profile, const std::string& section, SettingsValues& values);

// The interval field's number: its text as an integer (decimal digits with an
// optional sign; a huge number saturates), or 1 for any other text.
long IntervalValue(std::string_view text);
// The timer's period: the interval within 1..99 minutes, in milliseconds.
unsigned IntervalMilliseconds(std::string_view text);

}  // namespace vemlo
