/*
 * Derives a queue's path from what it serves. QueueFileFor puts a readable, shortened form of the
 * address under stateHome/vemlo, followed by an FNV-1a hash of the owner and one of owner and
 * address. QueueFileBeside swaps the settings file's extension for the section, made fit for a
 * file name, plus the queue suffix.
 */
#include "forward/queue_place.h"

#include <cstdint>
#include <cstdio>

#include "settings/settings_file.h"
#include "util/ascii.h"

namespace vemlo {
namespace {

uint64_t Fnv1a(const std::string& bytes) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : bytes) hash = (hash ^ c) * 0x100000001b3ull;
  return hash;
}

}  // namespace

std::string QueueFileFor(const std::string& stateHome, const std::string& owner, const std::string& address) {
  std::string name;
  for (char c : address) {
    // The readable part stops at 64 characters; the hashes keep names apart.
    if (name.size() >= 64) break;
    const bool plain = IsAsciiAlnum(c) || c == '.' || c == '-';
    if (plain)
      name += c;
    else if (name.empty() || name.back() != '_')
      name += '_';
  }
  char hash[40];
  std::snprintf(hash, sizeof hash, "%016llx-%016llx", static_cast<unsigned long long>(Fnv1a(owner)),
                static_cast<unsigned long long>(Fnv1a(owner + '\n' + address)));
  // A stateHome of "/" is dropped so the path does not begin with "//".
  return (stateHome == "/" ? "" : stateHome) + "/vemlo/" + name + "-" + hash + kQueueSuffix;
}

std::string QueueFileBeside(const std::string& settingsFile, const std::string& section, const PathRules& rules) {
  std::string name;
  for (size_t i = 0; i < section.size(); ++i) {
    const char c = section[i];
    // A double-byte character goes whole: its trail byte may be 0x5C or 0x7C.
    if (rules.dbcs.IsLead(static_cast<unsigned char>(c)) && i + 1 < section.size()) {
      name += section.substr(i++, 2);
      continue;
    }
    const bool unfit =
        static_cast<unsigned char>(c) < 0x20 || std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos;
    name += unfit ? '_' : c;
  }
  return ReplaceExtension(settingsFile, "." + name + kQueueSuffix, rules);
}

}  // namespace vemlo
