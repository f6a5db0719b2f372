#include "linux/config_path.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "forward/queue_place.h"
#include "util/io_posix.h"

namespace vemlo {
namespace {

bool IsAbsolute(const char* path) { return path && path[0] == '/'; }

// folder + "/" + name, without a doubled "/" after a folder such as "/".
std::string Join(std::string folder, const std::string& name) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder.empty()) return std::string();
  return (folder == "/" ? folder : folder + "/") + name;
}

std::string RealPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  return resolved ? std::string(resolved.get()) : std::string();
}

std::string FileName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string StateHomeOfProcess() {
  const passwd* entry = ::getpwuid(::geteuid());
  const std::string passwdHome = entry && IsAbsolute(entry->pw_dir) ? entry->pw_dir : "";
  return ResolveStateHome(std::getenv("HOME"), std::getenv("XDG_STATE_HOME"), passwdHome);
}

UserFolders ResolveUserFolders(const char* home, const char* xdgConfigHome, const char* xdgDataHome,
                               const std::string& passwdHome) {
  const std::string homeFolder = IsAbsolute(home) ? std::string(home) : passwdHome;
  UserFolders folders;
  folders.configHome = IsAbsolute(xdgConfigHome) ? std::string(xdgConfigHome) : Join(homeFolder, ".config");
  folders.dataHome = IsAbsolute(xdgDataHome) ? std::string(xdgDataHome) : Join(homeFolder, ".local/share");
  return folders;
}

UserFolders UserFoldersOfProcess() {
  const passwd* entry = ::getpwuid(::geteuid());
  const std::string passwdHome = entry && IsAbsolute(entry->pw_dir) ? entry->pw_dir : "";
  return ResolveUserFolders(std::getenv("HOME"), std::getenv("XDG_CONFIG_HOME"), std::getenv("XDG_DATA_HOME"),
                            passwdHome);
}

std::string DefaultConfigFile(const UserFolders& folders) { return Join(folders.configHome, "vemlo/vemlo.ini"); }

std::string DefaultArchiveFolder(const UserFolders& folders) {
  const std::string folder = Join(folders.dataHome, "vemlo");
  return folder.empty() ? folder : folder + "/";
}

std::string ServiceStateFolder(const char* stateDirectory) {
  if (!IsAbsolute(stateDirectory)) return std::string();
  std::string folder(stateDirectory);
  folder = folder.substr(0, folder.find(':'));
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

std::string ArchiveFolderOfProcess(const UserFolders& folders) {
  const std::string service = ServiceStateFolder(std::getenv("STATE_DIRECTORY"));
  // A service's user may have no home of its own (DynamicUser=, HOME=/).
  if (!service.empty()) return Join(service, "archive/");
  return DefaultArchiveFolder(folders);
}

std::string QueueHomeOfProcess() {
  const std::string service = ServiceStateFolder(std::getenv("STATE_DIRECTORY"));
  return service.empty() ? StateHomeOfProcess() : service;
}

std::string LockFileFor(const std::string& configFile) {
  std::string resolved = RealPath(configFile);
  if (resolved.empty()) {
    // Not there yet (or a dangling link): its folder decides.
    const std::string folder = RealPath(FolderOfPath(configFile));
    resolved = folder.empty() ? configFile : Join(folder, FileName(configFile));
  }
  return resolved + ".lock";
}

std::string LockFileIn(const std::string& folder, const std::string& lockFile) {
  const size_t start = lockFile.find_first_not_of('/');
  std::string name = start == std::string::npos ? std::string() : lockFile.substr(start);
  for (char& c : name)
    if (c == '/') c = '_';
  return Join(folder, name);
}

}  // namespace vemlo
