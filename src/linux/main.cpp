// The Linux collector's command line: the collector itself, or one cycle
// (--once), or the help and version texts; `vemlo show` reads the archive.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "forward/forward_settings.h"
#include "linux/collection.h"
#include "linux/collector_settings.h"
#include "linux/config_path.h"
#include "linux/log.h"
#include "linux/options.h"
#include "linux/run_loop.h"
#include "linux/schedule.h"
#include "linux/show.h"
#include "util/error.h"
#include "util/texts.h"

namespace {

namespace texts = vemlo::texts;

// The settings of one cycle: with --config the file's (its section, the
// credential's password, its forwarding), else none; then the command
// line's values over them. False (with the line said) when the file cannot
// be made or the credential cannot be read.
bool OnceSettings(const vemlo::Options& options, vemlo::SettingsValues& values, vemlo::ForwardSettings& forward) {
  const vemlo::SettingsPlace place = vemlo::SettingsPlaceOfProcess(options.configFile, options.section);
  try {
    if (!options.configFile.empty()) {
      const vemlo::LoadedSettings loaded = vemlo::LoadCollectorSettings(
          place, vemlo::CollectorDefaults(vemlo::ArchiveFolderOfProcess(vemlo::UserFoldersOfProcess())));
      for (const std::string& notice : loaded.notices) vemlo::SayLine(notice, vemlo::NoticeLevel(notice));
      values = loaded.values;
      forward = loaded.forward;
    } else if (std::optional<std::string> password = vemlo::CredentialPassword(place.credentials)) {
      values.password = std::move(*password);
    }
  } catch (const vemlo::Error& e) {
    vemlo::SayLine(e.message());
    return false;
  }
  const struct {
    const char* option;
    const std::string& value;
    std::string& setting;
  } over[] = {
      {"--user", options.fetch.user, values.user},
      {"--password", options.fetch.password, values.password},
      {"--url", options.fetch.address, values.logAddress},
      {"--folder", options.folder, values.saveFolder},
  };
  for (const auto& o : over)
    if (options.given.count(o.option)) o.setting = o.value;
  if (!options.syslog.empty()) forward.server = options.syslog;
  return true;
}

// One cycle; its error on standard error. With forwarding its new lines,
// and those a failed delivery left in the queue, go to syslog afterwards; a
// delivery problem is said but does not fail the cycle.
int RunOnce(const vemlo::Options& options) {
  vemlo::SettingsValues values;
  vemlo::ForwardSettings forward;
  if (!OnceSettings(options, values, forward)) return 1;
  vemlo::Collection collection;
  if (!forward.server.empty()) {
    const bool fromLine = !options.syslog.empty();
    try {
      // The queue of the settings file, as its collector's; one of its own
      // for the command line alone.
      const std::string owner = options.configFile.empty() ? "--once" : vemlo::LockFileFor(options.configFile);
      vemlo::ForwardTarget target = vemlo::MakeForwardTarget(forward, fromLine ? "--syslog" : vemlo::kSyslogServerKey,
                                                             vemlo::QueueHomeOfProcess(), owner);
      // A receiver that closes on us must not end the process.
      std::signal(SIGPIPE, SIG_IGN);
      collection.UseForwarder(
          std::make_unique<vemlo::Forwarder>(std::move(target), std::chrono::hours(1), vemlo::SayLine));
    } catch (const vemlo::Error& e) {
      if (fromLine) {
        std::fprintf(stderr, "%s\n", vemlo::Format(texts::kBadOption, e.what()).c_str());
        return 2;
      }
      vemlo::SayLine(vemlo::Format(texts::kStartSettingError, e.what(), options.configFile.c_str()));
      return 1;
    }
  }
  const vemlo::Collection::Outcome outcome =
      collection.Cycle({values.user, values.password, values.logAddress}, values.saveFolder);
  if (outcome.failure.empty()) return 0;
  vemlo::SayLine(outcome.failure);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "show")
    return vemlo::RunShow(std::vector<std::string>(argv + 2, argv + argc));
  vemlo::Options options;
  std::string error;
  if (!vemlo::ParseOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
    std::fprintf(stderr, "%s\n%s\n%s\n", vemlo::Format(texts::kBadOption, error.c_str()).c_str(), texts::kUsage,
                 texts::kTryHelp);
    return 2;
  }
  switch (options.mode) {
    case vemlo::Mode::kHelp:
      std::printf("%s\n%s\n", texts::kUsage, texts::kHelp);
      return 0;
    case vemlo::Mode::kVersion:
      std::printf("%s\n", vemlo::Format(texts::kVersionLine, VEMLO_VERSION_TEXT).c_str());
      return 0;
    case vemlo::Mode::kOnce:
      return RunOnce(options);
    case vemlo::Mode::kRun:
      break;
  }
  vemlo::RunRequest request;
  request.configFile = options.configFile;
  request.section = options.section;
  // Test-only: shortens the minutes of the interval (see README).
  request.minute = vemlo::MinuteLength(std::getenv("VEMLO_TEST_MINUTE_MS"));
  return vemlo::RunCollector(request);
}
