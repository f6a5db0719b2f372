/*
 * Parses the arguments after "show" into a ShowOptions in one left-to-right pass, starting from
 * defaults on each call. --help and --no-pager are flags, and every other argument must be one of
 * the value options, whose value follows "=" or is the next argument. Dates go through
 * ParseShowDate into the DayRange. The checks that need the whole line (--folder with --config,
 * since after until) run after the loop, and DayText writes the days shown in the error.
 */
#include "linux/show_options.h"

#include <cstdio>

#include "util/error.h"
#include "util/texts.h"

namespace vemlo {
namespace {

// The only names accepted besides the two flags; anything else is an unknown option or an
// unexpected argument.
const char* const kValueOptions[] = {"--since", "--until", "--grep", "--folder", "--config"};

}  // namespace

std::string DayText(int day) {
  char text[16];
  // Example: 20240305 gives "2024-03-05".
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", day / 10000, day / 100 % 100, day % 100);
  return text;
}

bool ParseShowOptions(const std::vector<std::string>& args, int today, ShowOptions& options, std::string& error) {
  options = ShowOptions();
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help") {
      // Reset so options read before it don't reach the help result. Arguments after it are never
      // read, even bad ones.
      options = ShowOptions();
      options.help = true;
      return true;
    }
    if (arg == "--no-pager") {
      options.pager = false;
      continue;
    }
    const size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    bool known = false;
    for (const char* option : kValueOptions) known = known || name == option;
    if (!known) {
      const bool looksLikeOption = arg.size() > 1 && arg[0] == '-';
      error = Format(looksLikeOption ? texts::kUnknownOption : texts::kUnexpectedArgument, arg.c_str());
      return false;
    }
    std::string value;
    // With "=" the value is whatever follows it, even nothing. Otherwise the next argument is
    // consumed as it stands, so "--grep --no-pager" searches for "--no-pager".
    const bool given = equals != std::string::npos || i + 1 < args.size();
    if (given) value = equals != std::string::npos ? arg.substr(equals + 1) : args[++i];
    // Covers both "--since=" and a value option given as the last argument.
    if (value.empty()) {
      error = Format(texts::kOptionNeedsValue, name.c_str());
      return false;
    }
    if (name == "--since" || name == "--until") {
      const std::optional<int> day = ParseShowDate(value, today);
      if (!day) {
        error = Format(texts::kBadDate, name.c_str(), value.c_str());
        return false;
      }
      (name == "--since" ? options.range.first : options.range.last) = *day;
    } else {
      (name == "--grep" ? options.grep : name == "--folder" ? options.folder : options.configFile) = value;
    }
  }
  // Checked after the loop, so the order of the two options doesn't matter.
  if (!options.folder.empty() && !options.configFile.empty()) {
    error = texts::kFolderOrConfig;
    return false;
  }
  // Example: "--since today --until yesterday" leaves first one day past last and is refused. A
  // repeated --since or --until keeps its last value.
  if (options.range.first > options.range.last) {
    error = Format(texts::kSinceAfterUntil, DayText(options.range.first).c_str(), DayText(options.range.last).c_str());
    return false;
  }
  return true;
}

}  // namespace vemlo
