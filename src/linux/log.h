#pragma once
// The collector's log: lines on standard error, each with its local time
// stamp, or with its syslog priority and no stamp when standard error is the
// journal (it stamps them itself); and the cycles' reports through a throttle
// (util/report_throttle.h).
#include <ctime>
#include <functional>
#include <string>

#include "util/log_level.h"
#include "util/report_throttle.h"

namespace vemlo {

// A notice of the start (see LoadedSettings): a warning when it says so
// ("warning: ..."), else information.
inline LogLevel NoticeLevel(const std::string& notice) {
  return notice.rfind("warning: ", 0) == 0 ? LogLevel::kWarning : LogLevel::kInfo;
}

// "YYYY-MM-DD HH:MM:SS" in local time.
std::string TimeStamp(std::time_t when);

// Whether standard error is the journal's stream: JOURNAL_STREAM (nullptr
// when unset) names its device and inode as "DEV:INODE", as systemd sets it.
// A child that inherited the variable but writes elsewhere is not.
bool IsJournalStream(const char* journalStream, int fd);

// One line as it is written: "<N>text\n" for the journal, else
// "<time stamp> text\n".
std::string LogLineText(const std::string& text, LogLevel level, bool journal, std::time_t when);

// The line on standard error, in one write.
void LogLine(const std::string& text, LogLevel level = LogLevel::kInfo);
// The same without a time stamp anywhere: what --once says, and what stops
// the start before the log begins.
void SayLine(const std::string& text, LogLevel level = LogLevel::kError);

// What the run loop says about its cycles: each failure's message, through
// the throttle, and the first success after a failure.
class CycleReporter {
 public:
  using Write = std::function<void(const std::string&, LogLevel)>;
  CycleReporter(ReportThrottle::Clock::duration window, Write write) : throttle_(window), write_(std::move(write)) {}

  void Failed(const std::string& message, ReportThrottle::Clock::time_point now);
  void Succeeded(ReportThrottle::Clock::time_point now);

 private:
  void Report(const std::string& message, LogLevel level, ReportThrottle::Clock::time_point now);

  ReportThrottle throttle_;
  Write write_;
  bool failing_ = false;
};

}  // namespace vemlo
