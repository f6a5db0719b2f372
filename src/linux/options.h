#pragma once
// The collector's command line. Options come in any order, a value either as
// the next argument or after "=" (--config=FILE); the first --help or
// --version wins over everything after it.
#include <set>
#include <string>
#include <vector>

#include "collect/fetch.h"

namespace vemlo {

enum class Mode { kRun, kOnce, kHelp, kVersion };

struct Options {
  Mode mode = Mode::kRun;
  // The settings file (empty: the default place when running, none with
  // --once) and its section (empty: the login name's, see SettingsPlace).
  std::string configFile;
  std::string section;
  // --now: a cycle at start, which every run makes now; kept so that
  // existing command lines and units go on working.
  bool now = false;
  // --once: one cycle with these values, over the settings file's when
  // --config names one (given: the names of the options on the line).
  FetchSettings fetch;
  std::string folder;
  std::string syslog;  // --syslog: empty for no forwarding
  std::set<std::string> given;
};

// Fills options from the arguments after the program name. On a bad command
// line returns false with the reason in error (English, one line).
bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error);

}  // namespace vemlo
