#include "linux/syslog/queue_place.h"

#include <cctype>
#include <cstdint>
#include <cstdio>

#include "util/user_folders_posix.h"

namespace vemlo {
namespace {

uint64_t Fnv1a(const std::string& bytes) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : bytes) hash = (hash ^ c) * 0x100000001b3ull;
  return hash;
}

}  // namespace

std::string StateHomeOfProcess() { return UserFoldersOfProcess().stateHome; }

std::string QueueFileFor(const std::string& stateHome, const std::string& owner, const std::string& address) {
  std::string name;
  for (char c : address) {
    if (name.size() >= 64) break;
    const bool plain = std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-';
    if (plain)
      name += c;
    else if (name.empty() || name.back() != '_')
      name += '_';
  }
  char hash[24];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(Fnv1a(owner + '\n' + address)));
  return (stateHome == "/" ? "" : stateHome) + "/vemlo/" + name + "-" + hash + ".queue";
}

}  // namespace vemlo
