/*
 * Finds the XDG config, data and state folders from the environment, falling back to folders under
 * the home, and joins and makes paths. ResolveUserFolders takes every input as an argument, so
 * UserFoldersOfProcess only reads getpwuid and getenv and hands them on; an empty home gives empty
 * folders through JoinPath.
 */
#include "util/user_folders_posix.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "util/io_posix.h"

namespace vemlo {
namespace {

bool IsAbsolute(const char* path) { return path && path[0] == '/'; }

// Drops trailing slashes but keeps a lone "/": "/home/u//" becomes "/home/u", and "/" stays "/".
std::string WithoutFinalSlashes(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// The XDG variable when it counts, else home + "/" + fallback.
std::string XdgFolder(const char* variable, const std::string& home, const char* fallback) {
  return IsAbsolute(variable) ? WithoutFinalSlashes(variable) : JoinPath(home, fallback);
}

}  // namespace

std::string JoinPath(std::string folder, const std::string& name) {
  folder = WithoutFinalSlashes(std::move(folder));
  if (folder.empty()) return std::string();
  // Joining "/" with ".config" gives "/.config", not "//.config".
  return (folder == "/" ? folder : folder + "/") + name;
}

UserFolders ResolveUserFolders(const char* home, const char* xdgConfigHome, const char* xdgDataHome,
                               const char* xdgStateHome, const std::string& passwdHome) {
  // A relative or unset HOME is ignored; passwdHome may itself be empty, which JoinPath then
  // carries through as empty folders.
  const std::string homeFolder = IsAbsolute(home) ? std::string(home) : passwdHome;
  UserFolders folders;
  folders.configHome = XdgFolder(xdgConfigHome, homeFolder, ".config");
  folders.dataHome = XdgFolder(xdgDataHome, homeFolder, ".local/share");
  folders.stateHome = XdgFolder(xdgStateHome, homeFolder, ".local/state");
  return folders;
}

UserFolders UserFoldersOfProcess() {
  const passwd* entry = ::getpwuid(::geteuid());
  const std::string passwdHome = entry && IsAbsolute(entry->pw_dir) ? entry->pw_dir : "";
  return ResolveUserFolders(std::getenv("HOME"), std::getenv("XDG_CONFIG_HOME"), std::getenv("XDG_DATA_HOME"),
                            std::getenv("XDG_STATE_HOME"), passwdHome);
}

int MakeFolders(const std::string& path, unsigned mode) {
  struct stat st;
  if (path.empty()) return ENOENT;
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  const std::string parent = FolderOfPath(path);
  // The recursion stops at "/", whose folder is itself, and at "." for a relative path: "a/b"
  // makes "a" and then "a/b".
  if (parent != path && parent != ".") {
    if (const int error = MakeFolders(parent, mode)) return error;
  }
  if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) return errno;
  return 0;
}

}  // namespace vemlo
