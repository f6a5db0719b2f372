/*
 * CycleTally sits in the chain of day observers, counting lines as each save begins, taking them
 * back when that save fails, and passing every call on to the next observer. CycleStatus turns the
 * tally, a failure and the backlog into one STATUS= line for the service manager.
 */
#include "linux/cycle_status.h"

#include <cstdio>

#include "util/error.h"
#include "util/texts.h"

namespace vemlo {

void CycleTally::Reset() {
  lines_ = 0;
  pending_ = 0;
  dayFileName_.clear();
}

void CycleTally::LinesAdding(const std::string& dayFile, const std::string& dayKey,
                             const std::vector<std::string_view>& lines) noexcept {
  lines_ += lines.size();
  // Only the latest save is pending: after 5 and then 3 lines, a failure of the second leaves
  // lines_ at 5.
  pending_ = lines.size();
  const size_t slash = dayFile.rfind('/');
  // Keeps the base name only: "/a/b/20261212.log" gives "20261212.log".
  dayFileName_ = slash == std::string::npos ? dayFile : dayFile.substr(slash + 1);
  if (next_) next_->LinesAdding(dayFile, dayKey, lines);
}

void CycleTally::LinesNotSaved() noexcept {
  lines_ -= pending_;
  pending_ = 0;
  if (next_) next_->LinesNotSaved();
}

namespace {

// "HH:MM" in local time.
std::string Clock(std::time_t when) {
  std::tm local{};
  ::localtime_r(&when, &local);
  // Eight bytes hold "HH:MM" and its terminating NUL.
  char clock[8];
  std::snprintf(clock, sizeof clock, "%02d:%02d", local.tm_hour, local.tm_min);
  return clock;
}

}  // namespace

std::string StartStatus(std::time_t when, long intervalMinutes) {
  return Format(texts::kStatusStarting, Clock(when).c_str(), intervalMinutes);
}

std::string CycleStatus(std::time_t when, const CycleTally& tally, const std::string& failure, size_t backlog) {
  const std::string clockText = Clock(when);
  const char* clock = clockText.c_str();
  std::string status;
  // A failure takes precedence over the count of lines.
  if (!failure.empty())
    status = Format(texts::kStatusFailed, clock, failure.c_str());
  else if (tally.Lines() == 0)
    status = Format(texts::kStatusNoLines, clock);
  else if (tally.Lines() == 1)
    status = Format(texts::kStatusOneLine, clock, tally.DayFileName().c_str());
  else
    status = Format(texts::kStatusNewLines, clock, tally.Lines(), tally.DayFileName().c_str());
  if (backlog > 0) status += Format(texts::kStatusBacklog, backlog);
  // One line: a line break would end the STATUS= assignment.
  for (char& c : status)
    if (c == '\n' || c == '\r') c = ' ';
  return status;
}

}  // namespace vemlo
