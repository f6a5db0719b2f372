#include "collect/day_path.h"

#include "util/ascii.h"

namespace vemlo {

std::string DayKey(std::string_view line) {
  std::string key;
  for (char c : line.substr(0, 10))
    if (c != '/') key += c;
  return key;
}

std::string DayFilePath(const std::string& folder, const std::string& key, const PathRules& rules) {
  return rules.WithSeparator(folder) + rules.WithSeparator(key.substr(0, 4)) + key + ".log";
}

namespace {

bool IsDeviceName(std::string_view name) {
  // Windows takes "NUL.txt" and "nul " for the device as well.
  name = name.substr(0, name.find('.'));
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  const std::string upper = AsciiUppered(name);
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
  return upper.size() == 4 && (upper.compare(0, 3, "COM") == 0 || upper.compare(0, 3, "LPT") == 0) && upper[3] >= '1' &&
         upper[3] <= '9';
}

bool IsSafeName(std::string_view name) { return !(!name.empty() && name.front() == '.') && !IsDeviceName(name); }

}  // namespace

bool IsSafeDayKey(std::string_view key, const Dbcs& dbcs) {
  for (size_t i = 0; i < key.size(); ++i) {
    const auto b = static_cast<unsigned char>(key[i]);
    // A lead byte takes the next byte with it ("ソ" is 83 5C): that byte is
    // no backslash or bar. Bytes below 0x40 trail no double-byte character
    // in any code page, so "\x83:" still holds a colon.
    if (dbcs.IsLead(b) && i + 1 < key.size() && static_cast<unsigned char>(key[i + 1]) >= 0x40) {
      ++i;
      continue;
    }
    if (b < 0x20 || std::string_view("\\/:<>\"|?*").find(key[i]) != std::string_view::npos) return false;
  }
  return IsSafeName(key.substr(0, 4)) && IsSafeName(key);
}

}  // namespace vemlo
