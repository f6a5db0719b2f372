#include "shell/single_instance_win.h"

#include <windows.h>

#include "util/dbcs.h"
#include "util/handles_win.h"

namespace vemlo {

std::string ExecutableFileName() {
  char path[261] = "";
  const DWORD n = ::GetModuleFileNameA(nullptr, path, sizeof path);
  const std::string full(path, n < sizeof path ? n : sizeof path - 1);
  // By characters: in "表示.exe" the second byte of 表 is 0x5C, no backslash.
  const size_t slash = SystemDbcs().LastOf(full, "\\/:");
  return slash == std::string::npos ? full : full.substr(slash + 1);
}

bool AnotherCopyRuns() {
  const std::string name = ExecutableFileName();
  if (UniqueHandle existing(::OpenMutexA(MUTEX_ALL_ACCESS, FALSE, name.c_str())); existing) return true;
  // Deliberately never closed: its existence marks this copy until it ends.
  // Created by another copy between the two calls: that copy runs. A mutex
  // that cannot be made at all (access refused) leaves this copy running.
  HANDLE mine = ::CreateMutexA(nullptr, FALSE, name.c_str());
  if (mine && ::GetLastError() == ERROR_ALREADY_EXISTS) {
    const UniqueHandle theirs(mine);
    return true;
  }
  return false;
}

}  // namespace vemlo
