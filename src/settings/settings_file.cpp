/*
 * Derives the files that sit next to the executable by swapping its file name's extension, picks
 * the section that holds a user's settings, builds the default values, parses stored integers and
 * turns the interval text into a timer period. The file name is found with the path rules'
 * delimiters, searched by the code page's rules so a trail byte is never taken for a delimiter.
 * DefaultSettings, SaveSettings and LoadSettings all walk kSettingsKeys, so each key's name, field
 * and default come from that one table.
 */
#include "settings/settings_file.h"

#include <climits>

#include "settings/spin_rules.h"
#include "util/hex_digit.h"

namespace vemlo {
namespace {

// Index of the first byte of the file name.
size_t FileNameStart(const std::string& path, const PathRules& rules) {
  const size_t delimiter = rules.dbcs.LastOf(path, rules.Delimiters());
  return delimiter == std::string::npos ? 0 : delimiter + 1;
}

}  // namespace

std::string ReplaceExtension(const std::string& path, std::string_view extension, const PathRules& rules) {
  const size_t nameStart = FileNameStart(path, rules);
  const size_t dot = path.rfind('.');  // "." (0x2E) is never a trail byte
  // A "." before the file name belongs to a folder: with "/" as delimiter, "/a.b/prog" keeps its
  // end and gives "/a.b/prog.ini", while "/a/prog.exe" gives "/a/prog.ini".
  const size_t cut = dot != std::string::npos && dot >= nameStart ? dot : path.size();
  return path.substr(0, cut) + std::string(extension);
}

std::string SettingsFilePath(const std::string& executable, const PathRules& rules) {
  return ReplaceExtension(executable, ".ini", rules);
}

std::string HelpFilePath(const std::string& executable, const PathRules& rules) {
  return ReplaceExtension(executable, ".pdf", rules);
}

std::string DefaultSaveFolder(const std::string& executable, const PathRules& rules) {
  // Everything up to and including the last delimiter; a bare file name gives "".
  return executable.substr(0, FileNameStart(executable, rules));
}

std::string SettingsSection(const std::string& loginName, const std::string& executable, const PathRules& rules) {
  if (!loginName.empty()) return loginName;
  return executable.substr(FileNameStart(executable, rules));
}

SettingsValues DefaultSettings(const std::string& executable, const PathRules& rules) {
  SettingsValues values;
  for (const SettingsKey& key : kSettingsKeys) {
    // Position keys parse their fallback text ("0") as stored numbers are parsed; text keys take
    // their fallback, and a nullptr fallback (SaveFolder) means the executable's folder.
    if (key.kind == SettingKind::Position)
      values.*key.number = ProfileInteger(key.fallback, 0);
    else
      values.*key.text = key.fallback ? key.fallback : DefaultSaveFolder(executable, rules);
  }
  return values;
}

int ProfileInteger(std::string_view text, int fallback) {
  // Exactly "0x" is too short for hex, is read as decimal and fails on "x", giving fallback.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const int base = hex ? 16 : 10;
  size_t i = hex ? 2 : 0;
  bool negative = false;
  // Only decimal takes a sign, so "0x-1" fails on "-".
  if (!hex && i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // An empty text or a lone sign has no digits.
  if (i == text.size()) return fallback;
  // Checked after every digit, so the sum never leaves long long.
  const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
  long long value = 0;
  for (; i < text.size(); ++i) {
    const int digit = HexDigitValue(text[i]);
    // Hex letters are rejected in decimal because their digit value is at least 10.
    if (digit < 0 || digit >= base) return fallback;
    value = value * base + digit;
    if (value > limit) return fallback;
  }
  return static_cast<int>(negative ? -value : value);
}

void SaveSettings(Profile& profile, const std::string& section, const SettingsValues& values) {
  SaveKeys(profile, section, kSettingsKeys, values);
}

void LoadSettings(Profile& profile, const std::string& section, SettingsValues& values) {
  LoadKeys(profile, section, kSettingsKeys, values);
}

long IntervalValue(std::string_view text) { return SpinValue(text, kIntervalRange); }

unsigned IntervalMilliseconds(std::string_view text) {
  long minutes = IntervalValue(text);
  // Clamped into 1..99 whatever the text held: a value of 150 becomes 99 minutes, 5940000 ms.
  if (minutes < kIntervalRange.min) minutes = kIntervalRange.min;
  if (minutes > kIntervalRange.max) minutes = kIntervalRange.max;
  return static_cast<unsigned>(minutes) * kMillisecondsPerMinute;
}

}  // namespace vemlo
