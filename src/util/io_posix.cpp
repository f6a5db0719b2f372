/*
 * Makes a folder and its missing parents with one mode, recursing up through FolderOfPath until a
 * folder exists; a folder made meanwhile (EEXIST) counts as made.
 */
#include "util/io_posix.h"

#include <sys/stat.h>

namespace vemlo {

int MakeFolders(const std::string& path, unsigned mode) {
  struct stat st;
  if (path.empty()) return ENOENT;
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  const std::string parent = FolderOfPath(path);
  if (parent != path && parent != ".") {
    if (const int error = MakeFolders(parent, mode)) return error;
  }
  if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) return errno;
  return 0;
}

}  // namespace vemlo
