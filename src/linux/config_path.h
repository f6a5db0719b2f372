#pragma once
// Where the collector keeps its settings and, by default, its archive: the
// XDG base folders of the user, as desktop programs do.
#include <string>

#include "util/io_posix.h"            // FolderOfPath
#include "util/user_folders_posix.h"  // UserFolders, MakeFolders

namespace vemlo {

// configHome/vemlo/vemlo.ini; empty when configHome is.
std::string DefaultConfigFile(const UserFolders& folders);
// dataHome/vemlo/ with its final "/" (as the Windows default ends in "\");
// empty when dataHome is.
std::string DefaultArchiveFolder(const UserFolders& folders);

// A system service's state folder: the first of the folders that
// STATE_DIRECTORY lists (systemd's StateDirectory=, ":" between them) when
// it is absolute; empty when the variable is unset (nullptr) or is not.
std::string ServiceStateFolder(const char* stateDirectory);

// Where this process keeps, by default, the archive (the service's state
// folder's archive/, else DefaultArchiveFolder) and the syslog queues' home
// (the service's state folder, else the XDG state home). Empty when neither
// can be told.
std::string ArchiveFolderOfProcess(const UserFolders& folders);
std::string QueueHomeOfProcess();
// The XDG state home of this process (see ResolveStateHome).
std::string StateHomeOfProcess();

// The lock file of one settings file: beside it, with ".lock" appended to
// the path with its folders' symbolic links resolved (and the file's own, when
// it is one), so two spellings of one file share one lock.
std::string LockFileFor(const std::string& configFile);

// Where the lock of lockFile (see LockFileFor) goes when the settings
// file's folder is read-only, as /etc/vemlo is to a service's dynamic user:
// in folder, named after the lock file's path ("etc_vemlo_vemlo.ini.lock").
std::string LockFileIn(const std::string& folder, const std::string& lockFile);

}  // namespace vemlo
