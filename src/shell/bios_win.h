#pragma once
// The Windows directory, for the command that opens the archive folder.
#include <string>

namespace vemlo {

// The Windows directory, ending in a backslash (not doubled at a drive root;
// a trail byte 0x5C of a double-byte character is no backslash). Empty when
// it cannot be read: a command line built on it then names its program
// without a folder, and Windows searches for it, instead of looking at the
// root of the current drive.
std::string GetWinDir();

}  // namespace vemlo
