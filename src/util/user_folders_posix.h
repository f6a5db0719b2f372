#pragma once
// The user's XDG base folders, found as desktop programs find them, and the
// making of a folder with its parents.
#include <string>

namespace vemlo {

// Each without a final "/"; empty when there is no home to put it in.
struct UserFolders {
  std::string configHome;  // XDG_CONFIG_HOME, else ~/.config
  std::string dataHome;    // XDG_DATA_HOME, else ~/.local/share
  std::string stateHome;   // XDG_STATE_HOME, else ~/.local/state
};

// From the environment's values (nullptr when unset) and the home folder of
// the password database. An XDG variable counts only when it holds an
// absolute path, as the XDG rules say; the home is HOME when absolute, else
// passwdHome.
UserFolders ResolveUserFolders(const char* home, const char* xdgConfigHome, const char* xdgDataHome,
                               const char* xdgStateHome, const std::string& passwdHome);
// The same for this process.
UserFolders UserFoldersOfProcess();

// folder + "/" + name, without a doubled "/" after a folder such as "/";
// empty when folder is.
std::string JoinPath(std::string folder, const std::string& name);

// Makes path and every missing folder above it with mode, like mkdir -p.
// Returns 0, or the errno of the folder that could not be made.
int MakeFolders(const std::string& path, unsigned mode);

}  // namespace vemlo
