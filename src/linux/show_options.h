#pragma once
// The command line of `vemlo show` (the arguments after "show"): options in
// any order, a value as the next argument or after "=" (--since=today); the
// first --help wins over everything after it.
#include <string>
#include <vector>

#include "linux/show_dates.h"

namespace vemlo {

struct ShowOptions {
  DayRange range;
  std::string grep;        // empty: every line
  std::string folder;      // --folder, else empty
  std::string configFile;  // --config, else empty (the default file)
  bool pager = true;
  bool help = false;
};

// Fills options; today is the day "today" names. On a bad command line
// returns false with the reason in error (English, one line).
bool ParseShowOptions(const std::vector<std::string>& args, int today, ShowOptions& options, std::string& error);

// A day as the command line writes it, YYYY-MM-DD.
std::string DayText(int day);

}  // namespace vemlo
