/*
 * Decides where a syslog target's queue file lives and finds that owner's other queue files.
 * QueueFileFor builds "<stateHome>/vemlo/<name>-<owner hash>-<owner+address hash>.queue", where
 * name is a short copy of the address using only letters, digits, "." and "-". FormerQueuesOf
 * relies on that fixed-width tail to list the other files in the same folder that carry the same
 * owner hash.
 */
#include "linux/syslog/queue_place.h"

#include <dirent.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "util/ascii.h"
#include "util/io_posix.h"
#include "util/unique.h"
#include "util/user_folders_posix.h"

namespace vemlo {
namespace {

constexpr char kSuffix[] = ".queue";

// A 64-bit hash that xors in each byte, then multiplies.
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
    // The readable part stops at 64 chars; the hashes after it tell the addresses apart.
    if (name.size() >= 64) break;
    const bool plain = IsAsciiAlnum(c) || c == '.' || c == '-';
    if (plain)
      name += c;
    else if (name.empty() || name.back() != '_')
      name += '_';
  }
  char hash[40];
  // Two 16-digit hex hashes: the first of the owner alone, so FormerQueuesOf can match on it, and
  // the second of owner and address.
  std::snprintf(hash, sizeof hash, "%016llx-%016llx", static_cast<unsigned long long>(Fnv1a(owner)),
                static_cast<unsigned long long>(Fnv1a(owner + '\n' + address)));
  // A state home of "/" would otherwise give "//vemlo".
  return (stateHome == "/" ? "" : stateHome) + "/vemlo/" + name + "-" + hash + kSuffix;
}

std::vector<std::string> FormerQueuesOf(const std::string& queueFile) {
  std::vector<std::string> found;
  const size_t slash = queueFile.rfind('/');
  const std::string folder = queueFile.substr(0, slash == std::string::npos ? 0 : slash);
  const std::string own = queueFile.substr(slash == std::string::npos ? 0 : slash + 1);
  // "-OWNER-ADDRESS.queue": the owner's hash at a fixed place from the end.
  const size_t tail = 1 + 16 + 1 + 16 + sizeof kSuffix - 1;
  // The tail is 40 chars: "-", 16 hex, "-", 16 hex and ".queue". A shorter name carries no owner
  // hash.
  if (own.size() < tail) return found;
  // 18 chars: the leading "-" and the owner hash.
  const std::string owner = own.substr(own.size() - tail, 18);
  const UniqueDir dir(::opendir(folder.empty() ? "/" : folder.c_str()));
  if (!dir) return found;
  while (const dirent* entry = ::readdir(dir.Get())) {
    const std::string name = entry->d_name;
    // Skips its own file and any name without this owner's hash at that place or without the
    // suffix. "." and ".." fail the length check.
    if (name == own || name.size() < tail || name.compare(name.size() - tail, 18, owner) != 0 ||
        name.compare(name.size() - (sizeof kSuffix - 1), std::string::npos, kSuffix) != 0)
      continue;
    found.push_back(folder + "/" + name);
  }
  // readdir gives no set order, so the list is sorted to make the result the same on each run.
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace vemlo
