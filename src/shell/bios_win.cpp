#include "shell/bios_win.h"

#include <windows.h>

#include "util/file_system.h"

namespace vemlo {

std::string GetWinDir() {
  std::string dir(MAX_PATH, '\0');
  UINT length = ::GetWindowsDirectoryA(dir.data(), static_cast<UINT>(dir.size()));
  // A longer directory reports the size it needs (terminator included)
  // instead of its length; ask once more with that much room.
  if (length >= dir.size()) {
    dir.assign(length, '\0');
    length = ::GetWindowsDirectoryA(dir.data(), static_cast<UINT>(dir.size()));
    if (length >= dir.size()) length = 0;
  }
  dir.resize(length);
  return dir.empty() ? dir : SystemFileSystem().Rules().WithSeparator(dir);
}

}  // namespace vemlo
