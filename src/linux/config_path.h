#pragma once
// Where the collector keeps its settings and, by default, its archive: the
// XDG base folders of the user, as desktop programs do.
#include <string>

#include "util/posix_io.h"            // FolderOfPath
#include "util/user_folders_posix.h"  // UserFolders, MakeFolders

namespace vemlo {

// configHome/vemlo/vemlo.ini; empty when configHome is.
std::string DefaultConfigFile(const UserFolders& folders);
// dataHome/vemlo/ with its final "/" (as the Windows default ends in "\");
// empty when dataHome is.
std::string DefaultArchiveFolder(const UserFolders& folders);

// The lock file of one settings file: beside it, with ".lock" appended to
// the path with its folders' symbolic links resolved (and the file's own, when
// it is one), so two spellings of one file share one lock.
std::string LockFileFor(const std::string& configFile);

}  // namespace vemlo
