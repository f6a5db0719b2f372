#pragma once
// The collector's log: lines on standard error, each with its local time
// stamp, and the cycles' reports through a throttle (util/report_throttle.h).
#include <ctime>
#include <functional>
#include <string>

#include "util/report_throttle.h"

namespace vemlo {

// "YYYY-MM-DD HH:MM:SS" in local time.
std::string TimeStamp(std::time_t when);

// "<time stamp> <text>\n" on standard error, in one write.
void LogLine(const std::string& text);

// What the run loop says about its cycles: each failure's message, through
// the throttle, and the first success after a failure.
class CycleReporter {
 public:
  using Write = std::function<void(const std::string&)>;
  CycleReporter(ReportThrottle::Clock::duration window, Write write) : throttle_(window), write_(std::move(write)) {}

  void Failed(const std::string& message, ReportThrottle::Clock::time_point now);
  void Succeeded(ReportThrottle::Clock::time_point now);

 private:
  void Report(const std::string& message, ReportThrottle::Clock::time_point now);

  ReportThrottle throttle_;
  Write write_;
  bool failing_ = false;
};

}  // namespace vemlo
