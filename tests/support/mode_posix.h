#pragma once
// A file's permission bits, for the tests of files that hold the password.
#include <sys/stat.h>

#include <string>

namespace vemlo::test {

// The mode's permission bits, or 07777 when the file cannot be looked at.
inline mode_t ModeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 07777;
}

}  // namespace vemlo::test
