#pragma once
// The settings as one table: each key of the settings file with the field it
// fills, its kind and its default, in the order the keys are written. The
// file, the settings window and the Linux collector all read it, so a key is
// named here and nowhere else.
#include <array>
#include <string>

#include "settings/spin_rules.h"
#include "util/texts.h"

namespace vemlo {

// What the file keeps: the settings window's position and its five fields,
// each field as the text the window holds, unchecked.
struct SettingsValues {
  int top = 0;
  int left = 0;
  std::string user;
  std::string password;  // in plain text
  std::string logAddress;
  std::string saveFolder;
  std::string interval;  // the text rather than its number
};

// The interval field's range in minutes, and the length of one of them.
inline constexpr SpinRange kIntervalRange = {1, 99};
inline constexpr unsigned kMillisecondsPerMinute = 60000;

enum class SettingKind {
  Position,  // a stored integer (ProfileInteger); absent or malformed gives 0
  Text,      // the field's text unchanged
  Integer,   // the field's text unchanged; the field edits a number in range
};

// One key. Values is the struct whose member it fills, so that a program can
// keep further keys of its own in a table of the same kind.
template <typename Values>
struct SettingKey {
  const char* name;  // the key; for a field also its control's component name
  SettingKind kind;
  int Values::*number;        // Position keys
  std::string Values::*text;  // Text and Integer keys
  const char* fallback;       // the default; nullptr: the executable's folder
  SpinRange range = {0, 0};   // Integer keys
};

namespace keys {
// The window's component name "Setup" with "Top" and "Left".
inline constexpr char kTop[] = "SetupTop";
inline constexpr char kLeft[] = "SetupLeft";
inline constexpr char kUserName[] = "AtermUserName";
inline constexpr char kPassword[] = "AtermPassword";
inline constexpr char kLogAddress[] = "LOGURI";
inline constexpr char kSaveFolder[] = "SaveFolder";
inline constexpr char kInterval[] = "IntervalTime";
}  // namespace keys

using SettingsKey = SettingKey<SettingsValues>;

inline constexpr std::array<SettingsKey, 7> kSettingsKeys = {{
    {keys::kTop, SettingKind::Position, &SettingsValues::top, nullptr, "0"},
    {keys::kLeft, SettingKind::Position, &SettingsValues::left, nullptr, "0"},
    {keys::kUserName, SettingKind::Text, nullptr, &SettingsValues::user, "admin"},
    {keys::kPassword, SettingKind::Text, nullptr, &SettingsValues::password, ""},
    {keys::kLogAddress, SettingKind::Text, nullptr, &SettingsValues::logAddress, texts::kDefaultLogAddress},
    {keys::kSaveFolder, SettingKind::Text, nullptr, &SettingsValues::saveFolder, nullptr},
    {keys::kInterval, SettingKind::Integer, nullptr, &SettingsValues::interval, "10", kIntervalRange},
}};

// The key of that name, or nullptr.
inline const SettingsKey* FindSettingsKey(const std::string& name) {
  for (const SettingsKey& key : kSettingsKeys)
    if (name == key.name) return &key;
  return nullptr;
}

}  // namespace vemlo
