#include "linux/log.h"

#include <unistd.h>

#include "util/error.h"
#include "util/io_posix.h"
#include "util/texts.h"

namespace vemlo {

std::string TimeStamp(std::time_t when) {
  std::tm local = {};
  localtime_r(&when, &local);
  char text[32];
  const size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return std::string(text, n);
}

void LogLine(const std::string& text) {
  // A failed write goes unreported: there is nowhere to report it.
  WriteAll(STDERR_FILENO, TimeStamp(std::time(nullptr)) + " " + text + "\n");
}

void CycleReporter::Report(const std::string& message, ReportThrottle::Clock::time_point now) {
  int heldBack = 0;
  if (!throttle_.Admit(message, now, heldBack)) return;
  write_(heldBack > 0 ? message + Format(texts::kHeldBack, heldBack) : message);
}

void CycleReporter::Failed(const std::string& message, ReportThrottle::Clock::time_point now) {
  failing_ = true;
  Report(message, now);
}

void CycleReporter::Succeeded(ReportThrottle::Clock::time_point now) {
  if (!failing_) return;
  failing_ = false;
  Report(texts::kCollectingAgain, now);
}

}  // namespace vemlo
