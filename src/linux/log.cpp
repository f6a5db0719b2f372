/*
 * Formats and writes log lines to standard error, choosing between a syslog priority prefix and a
 * local time stamp by comparing JOURNAL_STREAM with standard error's device and inode.
 * CycleReporter passes failure messages through a ReportThrottle, appending how many were held
 * back, and logs one notice at the first success after a failure.
 */
#include "linux/log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "util/error.h"
#include "util/io_posix.h"
#include "util/texts.h"

namespace vemlo {

std::string TimeStamp(std::time_t when) {
  std::tm local = {};
  localtime_r(&when, &local);
  char text[32];
  // strftime returns 0 when the text does not fit; the 19 characters of the stamp fit in 32.
  const size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return std::string(text, n);
}

bool IsJournalStream(const char* journalStream, int fd) {
  if (!journalStream) return false;
  unsigned long long device = 0, inode = 0;
  int end = 0;
  // %n records how far parsing got, so trailing text such as "8:123x" is rejected.
  if (std::sscanf(journalStream, "%llu:%llu%n", &device, &inode, &end) != 2 || journalStream[end] != '\0') return false;
  struct stat st;
  return ::fstat(fd, &st) == 0 && static_cast<unsigned long long>(st.st_dev) == device &&
         static_cast<unsigned long long>(st.st_ino) == inode;
}

std::string LogLineText(const std::string& text, LogLevel level, bool journal, std::time_t when) {
  // The priority is LogLevel's integer value; the journal adds its own time.
  if (journal) return "<" + std::to_string(static_cast<int>(level)) + ">" + text + "\n";
  return TimeStamp(when) + " " + text + "\n";
}

namespace {

bool StandardErrorIsJournal() {
  // Looked at once: standard error stays where it was for the whole run.
  static const bool journal = IsJournalStream(std::getenv("JOURNAL_STREAM"), STDERR_FILENO);
  return journal;
}

}  // namespace

void LogLine(const std::string& text, LogLevel level) {
  // A failed write goes unreported: there is nowhere to report it.
  WriteAll(STDERR_FILENO, LogLineText(text, level, StandardErrorIsJournal(), std::time(nullptr)));
}

void SayLine(const std::string& text, LogLevel level) {
  const bool journal = StandardErrorIsJournal();
  // The time 0 is never shown: the journal form carries no stamp.
  WriteAll(STDERR_FILENO, journal ? LogLineText(text, level, true, 0) : text + "\n");
}

void CycleReporter::Report(const std::string& message, LogLevel level, ReportThrottle::Clock::time_point now) {
  int heldBack = 0;
  // The held-back count that Admit reports is appended to the message it lets through.
  if (!throttle_.Admit(message, now, heldBack)) return;
  write_(heldBack > 0 ? message + Format(texts::kHeldBack, heldBack) : message, level);
}

void CycleReporter::Failed(const std::string& message, ReportThrottle::Clock::time_point now) {
  // Set even when the throttle drops this message, so the success notice still follows later.
  failing_ = true;
  Report(message, LogLevel::kError, now);
}

void CycleReporter::Succeeded(ReportThrottle::Clock::time_point now) {
  if (!failing_) return;
  failing_ = false;
  Report(texts::kCollectingAgain, LogLevel::kNotice, now);
}

}  // namespace vemlo
