/*
 * Parses the collector's arguments into Options in one pass. Value options come from a table in
 * which each entry gives the option's name, the mode it belongs to, whether an empty value is
 * accepted, and a function returning the Options field it fills. The options that take no value
 * (--help, --version, --once, --now) are matched before the table. Mode-bound options are only
 * noted by the first name seen, and are checked once the whole line is read, because --once may
 * come after them.
 */
#include "linux/options.h"

#include "util/error.h"
#include "util/texts.h"

namespace vemlo {
namespace {

// kBoth is allowed in either mode, kRunOnly only without --once, and kOnceOnly only with it.
enum class Kind { kBoth, kRunOnly, kOnceOnly };

struct ValueOption {
  const char* name;
  Kind kind;
  bool mayBeEmpty;  // --once passes empty values on, as the core's own cases
  // Returns the address of the field to fill, so one loop serves every option in the table.
  std::string* (*target)(Options&);
};

const ValueOption kValueOptions[] = {
    {"--config", Kind::kBoth, false, [](Options& o) { return &o.configFile; }},
    {"--section", Kind::kBoth, false, [](Options& o) { return &o.section; }},
    {"--user", Kind::kOnceOnly, true, [](Options& o) { return &o.fetch.user; }},
    {"--password", Kind::kOnceOnly, true, [](Options& o) { return &o.fetch.password; }},
    {"--url", Kind::kOnceOnly, true, [](Options& o) { return &o.fetch.address; }},
    {"--folder", Kind::kOnceOnly, true, [](Options& o) { return &o.folder; }},
    {"--syslog", Kind::kOnceOnly, false, [](Options& o) { return &o.syslog; }},
};

}  // namespace

// options is reset first, so nothing from an earlier call survives. On false it may still hold the
// values parsed before the bad argument.
bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error) {
  options = Options();
  bool once = false;
  // Checked after the loop, once it is known whether --once is among them.
  std::string firstRunOnly, firstOnceOnly;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "--version") {
      // Reset again so that only the mode counts. For example, "--config x --help" gives kHelp
      // with an empty configFile, and later arguments, bad ones included, are never looked at.
      options = Options();
      options.mode = arg == "--help" ? Mode::kHelp : Mode::kVersion;
      return true;
    }
    if (arg == "--once") {
      once = true;
      continue;
    }
    if (arg == "--now") {
      options.now = true;
      if (firstRunOnly.empty()) firstRunOnly = arg;
      continue;
    }
    const size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    const ValueOption* option = nullptr;
    for (const ValueOption& candidate : kValueOptions)
      if (name == candidate.name) option = &candidate;
    if (!option) {
      const bool looksLikeOption = arg.size() > 1 && arg[0] == '-';
      error = Format(looksLikeOption ? texts::kUnknownOption : texts::kUnexpectedArgument, arg.c_str());
      return false;
    }
    std::string& value = *option->target(options);
    // The next argument is taken even when it starts with "-". For example, "--user --password"
    // sets user to "--password". A value option given as the last argument with no "=" has no
    // value and fails.
    const bool given = equals != std::string::npos || i + 1 < args.size();
    if (given) value = equals != std::string::npos ? arg.substr(equals + 1) : args[++i];
    if (!given || (value.empty() && !option->mayBeEmpty)) {
      error = Format(texts::kOptionNeedsValue, name.c_str());
      return false;
    }
    // A repeated option is recorded once, and its later value replaces the earlier one.
    options.given.insert(name);
    if (option->kind == Kind::kBoth) continue;
    std::string& first = option->kind == Kind::kRunOnly ? firstRunOnly : firstOnceOnly;
    if (first.empty()) first = name;
  }
  // For example, "--now --once" fails and names --now.
  if (once && !firstRunOnly.empty()) {
    error = Format(texts::kNotWithOnce, firstRunOnly.c_str());
    return false;
  }
  if (!once && !firstOnceOnly.empty()) {
    error = Format(texts::kOnceOnlyOption, firstOnceOnly.c_str());
    return false;
  }
  options.mode = once ? Mode::kOnce : Mode::kRun;
  return true;
}

}  // namespace vemlo
