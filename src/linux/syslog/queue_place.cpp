#include "linux/syslog/queue_place.h"

#include <dirent.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "util/ascii.h"
#include "util/unique.h"

namespace vemlo {
namespace {

bool IsAbsolute(const char* path) { return path && path[0] == '/'; }

std::string WithoutFinalSlashes(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

constexpr char kSuffix[] = ".queue";

struct DirTraits {
  static DIR* Empty() { return nullptr; }
  static void Close(DIR* dir) { ::closedir(dir); }
};

uint64_t Fnv1a(const std::string& bytes) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : bytes) hash = (hash ^ c) * 0x100000001b3ull;
  return hash;
}

}  // namespace

std::string ResolveStateHome(const char* home, const char* xdgStateHome, const std::string& passwdHome) {
  if (IsAbsolute(xdgStateHome)) return WithoutFinalSlashes(xdgStateHome);
  const std::string homeFolder = IsAbsolute(home) ? std::string(home) : passwdHome;
  if (homeFolder.empty()) return std::string();
  const std::string folder = WithoutFinalSlashes(homeFolder);
  return (folder == "/" ? "" : folder) + "/.local/state";
}

std::string StateHomeOfProcess() {
  const passwd* entry = ::getpwuid(::geteuid());
  const std::string passwdHome = entry && IsAbsolute(entry->pw_dir) ? entry->pw_dir : "";
  return ResolveStateHome(std::getenv("HOME"), std::getenv("XDG_STATE_HOME"), passwdHome);
}

std::string QueueFileFor(const std::string& stateHome, const std::string& owner, const std::string& address) {
  std::string name;
  for (char c : address) {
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
  return (stateHome == "/" ? "" : stateHome) + "/vemlo/" + name + "-" + hash + kSuffix;
}

std::vector<std::string> FormerQueuesOf(const std::string& queueFile) {
  std::vector<std::string> found;
  const size_t slash = queueFile.rfind('/');
  const std::string folder = queueFile.substr(0, slash == std::string::npos ? 0 : slash);
  const std::string own = queueFile.substr(slash == std::string::npos ? 0 : slash + 1);
  // "-OWNER-ADDRESS.queue": the owner's hash at a fixed place from the end.
  const size_t tail = 1 + 16 + 1 + 16 + sizeof kSuffix - 1;
  if (own.size() < tail) return found;
  const std::string owner = own.substr(own.size() - tail, 18);
  const Unique<DIR*, DirTraits> dir(::opendir(folder.empty() ? "/" : folder.c_str()));
  if (!dir) return found;
  while (const dirent* entry = ::readdir(dir.Get())) {
    const std::string name = entry->d_name;
    if (name == own || name.size() < tail || name.compare(name.size() - tail, 18, owner) != 0 ||
        name.compare(name.size() - (sizeof kSuffix - 1), std::string::npos, kSuffix) != 0)
      continue;
    found.push_back(folder + "/" + name);
  }
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace vemlo
