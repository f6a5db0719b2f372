// The Linux collector's command line: the collector itself, or one cycle
// (--once), or the help and version texts; `vemlo show` reads the archive.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "collect/cycle.h"
#include "collect/fetch.h"
#include "linux/options.h"
#include "linux/run_loop.h"
#include "linux/schedule.h"
#include "linux/show.h"
#include "linux/syslog/forward_settings.h"
#include "linux/syslog/message.h"
#include "linux/syslog/queue_place.h"
#include "util/error.h"
#include "util/file_system.h"
#include "util/texts.h"

namespace {

void SayOnStandardError(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

// One cycle with the values of the command line; its error on standard error.
// With --syslog its new lines, and those a failed delivery left in the queue
// of --once, go to syslog afterwards; a delivery problem is said but does
// not fail the cycle.
int RunOnce(const vemlo::Options& options, std::unique_ptr<vemlo::Forwarder> forwarder) {
  vemlo::CollectState state;
  vemlo::Collector collector(vemlo::SystemFileSystem(), vemlo::SystemLineKeyer());
  if (forwarder) {
    forwarder->SetRouterHost(vemlo::SyslogHostOf(options.fetch.address));
    collector.SetObserver(forwarder.get());
  }
  int code = 0;
  try {
    collector.RunCycle(
        state, [&] { return vemlo::FetchLog(options.fetch); }, [&] { return options.folder; });
  } catch (const vemlo::Error& e) {
    std::fprintf(stderr, "%s\n", e.what());
    code = 1;
  }
  if (forwarder) forwarder->Deliver();
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  namespace texts = vemlo::texts;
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
    case vemlo::Mode::kOnce: {
      std::unique_ptr<vemlo::Forwarder> forwarder;
      if (!options.syslog.empty()) {
        try {
          vemlo::ForwardTarget target =
              vemlo::MakeForwardTarget({options.syslog, ""}, "--syslog", vemlo::StateHomeOfProcess(), "--once");
          // A receiver that closes on us must not end the process.
          std::signal(SIGPIPE, SIG_IGN);
          forwarder = std::make_unique<vemlo::Forwarder>(std::move(target), std::chrono::hours(1), SayOnStandardError);
        } catch (const vemlo::Error& e) {
          std::fprintf(stderr, "%s\n", vemlo::Format(texts::kBadOption, e.what()).c_str());
          return 2;
        }
      }
      return RunOnce(options, std::move(forwarder));
    }
    case vemlo::Mode::kRun:
      break;
  }
  vemlo::RunRequest request;
  request.configFile = options.configFile;
  request.now = options.now;
  // Test-only: shortens the minutes of the interval (see README).
  request.minute = vemlo::MinuteLength(std::getenv("VEMLO_TEST_MINUTE_MS"));
  return vemlo::RunCollector(request);
}
