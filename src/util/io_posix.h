#pragma once
// Small helpers of the POSIX-only files: an owned file descriptor, a write
// that goes on until every byte is out, a message with the system's reason,
// and a path's folder.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "util/error.h"
#include "util/texts.h"
#include "util/unique.h"

namespace vemlo {

struct FdTraits {
  static int Empty() { return -1; }
  static void Close(int fd) { ::close(fd); }
};
using UniqueFd = Unique<int, FdTraits>;

// Writes all bytes, going on after short writes and EINTR.
inline bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// The message, then the system's reason for error: "cannot open /x: Permission
// denied". The collector never sets a locale, so the reason is English.
inline std::string WithReason(const std::string& message, int error) {
  return Format(texts::kWithReason, message.c_str(), std::strerror(error));
}

// The folder of a path: "." for a bare name, "/" for a file at the root.
inline std::string FolderOfPath(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Makes path and every missing folder above it with mode, like mkdir -p.
// Returns 0, or the errno of the folder that could not be made.
int MakeFolders(const std::string& path, unsigned mode);

}  // namespace vemlo
