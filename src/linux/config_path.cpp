/*
 * Derives the collector's paths from the XDG user folders and systemd's STATE_DIRECTORY: the
 * settings file, the archive folder, the syslog queues' home and lock file names. A service state
 * folder, when set, wins over the user folders for the archive and the queues. Lock file paths are
 * resolved through realpath so that different spellings of one settings file share one lock, and
 * LockFileIn flattens such a path into a single file name inside another folder.
 */
#include "linux/config_path.h"

#include <cstdlib>
#include <memory>

#include "forward/queue_place.h"
#include "util/io_posix.h"

namespace vemlo {
namespace {

std::string RealPath(const std::string& path) {
  // realpath with a null buffer allocates the result, which unique_ptr frees; any failure gives an
  // empty string.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  return resolved ? std::string(resolved.get()) : std::string();
}

std::string FileName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string StateHomeOfProcess() { return UserFoldersOfProcess().stateHome; }

std::string DefaultConfigFile(const UserFolders& folders) { return JoinPath(folders.configHome, "vemlo/vemlo.ini"); }

std::string DefaultArchiveFolder(const UserFolders& folders) {
  const std::string folder = JoinPath(folders.dataHome, "vemlo");
  // An empty result from JoinPath is passed through, so an unknown data home stays empty instead
  // of becoming "/".
  return folder.empty() ? folder : folder + "/";
}

std::string ServiceStateFolder(const char* stateDirectory) {
  if (!stateDirectory || stateDirectory[0] != '/') return std::string();
  std::string folder(stateDirectory);
  // Example: "/var/lib/vemlo//:/var/lib/other" keeps "/var/lib/vemlo//", then the loop trims it to
  // "/var/lib/vemlo"; a bare "/" is kept whole.
  folder = folder.substr(0, folder.find(':'));
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

std::string ArchiveFolderOfProcess(const UserFolders& folders) {
  const std::string service = ServiceStateFolder(std::getenv("STATE_DIRECTORY"));
  // A service's user may have no home of its own (DynamicUser=, HOME=/).
  if (!service.empty()) return JoinPath(service, "archive/");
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
    // Example: a missing "/etc/vemlo/vemlo.ini" in an existing folder gives the resolved folder
    // joined with "vemlo.ini"; when the folder cannot be resolved either, the path is used as
    // given.
    resolved = folder.empty() ? configFile : JoinPath(folder, FileName(configFile));
  }
  return resolved + ".lock";
}

std::string LockFileIn(const std::string& folder, const std::string& lockFile) {
  // Leading slashes are dropped and the rest become "_": "/etc/vemlo/vemlo.ini.lock" gives
  // "etc_vemlo_vemlo.ini.lock"; a path of only slashes gives an empty name.
  const size_t start = lockFile.find_first_not_of('/');
  std::string name = start == std::string::npos ? std::string() : lockFile.substr(start);
  for (char& c : name)
    if (c == '/') c = '_';
  return JoinPath(folder, name);
}

}  // namespace vemlo
