// The collector's command line: which mode and values each argument list
// gives, and which lists are refused with what reason.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "linux/options.h"

namespace vemlo {
namespace {

// One accepted command line and the Options it must give. An empty once stands for four empty
// strings, and syslog defaults to empty so that cases without --syslog need not spell it.
struct GoodCase {
  const char* name;
  std::vector<std::string> args;
  Mode mode;
  std::string config;
  bool now;
  std::vector<std::string> once;  // user, password, url and folder of --once
  std::string syslog = {};        // --syslog of --once
};

TEST(CollectorOptions, GoodCommandLines) {
  // Each case's expectations are checked against a fresh Options. "version" expects an empty
  // config even though --config x came first, so --version keeps none of the earlier values. "once
  // with a settings file" expects no --once values, because --section is not one of them.
  const GoodCase cases[] = {
      {"nothing: run with the default file", {}, Mode::kRun, "", false, {}},
      {"config and now", {"--config", "/etc/v.ini", "--now"}, Mode::kRun, "/etc/v.ini", true, {}},
      {"config with =", {"--now", "--config=/x/y.ini"}, Mode::kRun, "/x/y.ini", true, {}},
      {"config value that looks like an option", {"--config", "--now"}, Mode::kRun, "--now", false, {}},
      {"last config wins", {"--config", "a", "--config", "b"}, Mode::kRun, "b", false, {}},
      {"once with its values",
       {"--url", "http://r/x", "--once", "--user", "u", "--password", "p", "--folder", "/a"},
       Mode::kOnce,
       "",
       false,
       {"u", "p", "http://r/x", "/a"}},
      {"once with empty values", {"--once", "--url", "", "--password="}, Mode::kOnce, "", false, {"", "", "", ""}},
      {"once forwarding to syslog",
       {"--once", "--url", "http://r/x", "--syslog", "tcp://nas:1514"},
       Mode::kOnce,
       "",
       false,
       {"", "", "http://r/x", ""},
       "tcp://nas:1514"},
      {"syslog with =",
       {"--syslog=unix:/dev/log", "--once"},
       Mode::kOnce,
       "",
       false,
       {"", "", "", ""},
       "unix:/dev/log"},
      // The settings file's values, then the command line's over them.
      {"once with a settings file", {"--config", "x", "--once", "--section=hanako"}, Mode::kOnce, "x", false, {}},
      {"section", {"--section", "taro"}, Mode::kRun, "", false, {}},
      {"help", {"--help"}, Mode::kHelp, "", false, {}},
      {"arguments after --help are not looked at", {"--now", "--help", "--bogus"}, Mode::kHelp, "", false, {}},
      {"version", {"--config", "x", "--version", "--once"}, Mode::kVersion, "", false, {}},
  };
  for (const GoodCase& c : cases) {
    Options options;
    // Starting from "left over" means an expected "" shows that ParseOptions clears configFile
    // itself rather than keeping what the caller had there.
    options.configFile = "left over";
    std::string error;
    ASSERT_TRUE(ParseOptions(c.args, options, error)) << "[" << c.name << "] " << error;
    EXPECT_EQ(options.mode, c.mode) << "[" << c.name << "]";
    EXPECT_EQ(options.configFile, c.config) << "[" << c.name << "]";
    EXPECT_EQ(options.now, c.now) << "[" << c.name << "]";
    // Gathers the four --once values in the order GoodCase::once lists them, so one comparison
    // checks them all.
    const std::vector<std::string> once = {options.fetch.user, options.fetch.password, options.fetch.address,
                                           options.folder};
    // An empty c.once is compared as four empty strings. For example, the "nothing" case must
    // leave user, password, address and folder all "".
    EXPECT_EQ(once, c.once.empty() ? std::vector<std::string>(4) : c.once) << "[" << c.name << "]";
    EXPECT_EQ(options.syslog, c.syslog) << "[" << c.name << "]";
  }
}

// given records each option the line named, even one set to empty such as --password=. This lets a
// caller tell an option set to "" from one never given.
TEST(CollectorOptions, OnceKnowsWhichValuesTheLineGave) {
  Options options;
  std::string error;
  ASSERT_TRUE(ParseOptions({"--once", "--config", "x.ini", "--password=", "--section", "hanako"}, options, error))
      << error;
  // The names are stored without their "=value", and --once itself, a mode rather than a value, is
  // not among them.
  EXPECT_EQ(options.given, (std::set<std::string>{"--config", "--password", "--section"}));
  EXPECT_EQ(options.section, "hanako");
  EXPECT_EQ(options.fetch.password, "");
}

// One refused command line and the exact message ParseOptions must put in error.
struct BadCase {
  const char* name;
  std::vector<std::string> args;
  std::string error;
};

// Messages quote the argument as it was given, e.g. "--interval=5" whole rather than just
// "--interval". An empty value after "=" is refused like a missing one.
TEST(CollectorOptions, BadCommandLinesSayWhy) {
  const BadCase cases[] = {
      {"unknown option", {"--bogus"}, "unknown option --bogus"},
      {"unknown option with a value", {"--interval=5"}, "unknown option --interval=5"},
      {"plain argument", {"vemlo.ini"}, "unexpected argument vemlo.ini"},
      {"lone dash", {"-"}, "unexpected argument -"},
      {"config without value", {"--config"}, "option --config needs a value"},
      {"config with an empty value", {"--config="}, "option --config needs a value"},
      {"section with an empty value", {"--once", "--section="}, "option --section needs a value"},
      {"once value missing", {"--once", "--url"}, "option --url needs a value"},
      {"once value without once", {"--user", "admin"}, "option --user belongs to --once"},
      {"syslog without once", {"--syslog", "udp://nas"}, "option --syslog belongs to --once"},
      {"syslog without its address", {"--once", "--syslog"}, "option --syslog needs a value"},
      {"now with once", {"--once", "--now"}, "option --now does not go with --once"},
  };
  for (const BadCase& c : cases) {
    Options options;
    std::string error;
    // EXPECT rather than ASSERT, so that a case that is wrongly accepted still lets the later
    // cases run and report.
    EXPECT_FALSE(ParseOptions(c.args, options, error)) << "[" << c.name << "]";
    EXPECT_EQ(error, c.error) << "[" << c.name << "]";
  }
}

}  // namespace
}  // namespace vemlo
