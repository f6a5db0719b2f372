#include "linux/config_path.h"

#include <cstdlib>
#include <memory>

#include "util/posix_io.h"

namespace vemlo {
namespace {

std::string RealPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  return resolved ? std::string(resolved.get()) : std::string();
}

std::string FileName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string DefaultConfigFile(const UserFolders& folders) { return JoinPath(folders.configHome, "vemlo/vemlo.ini"); }

std::string DefaultArchiveFolder(const UserFolders& folders) {
  const std::string folder = JoinPath(folders.dataHome, "vemlo");
  return folder.empty() ? folder : folder + "/";
}

std::string LockFileFor(const std::string& configFile) {
  std::string resolved = RealPath(configFile);
  if (resolved.empty()) {
    // Not there yet (or a dangling link): its folder decides.
    const std::string folder = RealPath(FolderOfPath(configFile));
    resolved = folder.empty() ? configFile : JoinPath(folder, FileName(configFile));
  }
  return resolved + ".lock";
}

}  // namespace vemlo
