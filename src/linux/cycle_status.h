#pragma once
// What a cycle did, for the status line systemd shows: the lines it added
// and the last day file they went to, counted as they are saved.
#include <ctime>
#include <string>

#include "collect/cycle.h"

namespace vemlo {

// Counts, then passes each call on to next (nullptr for none).
class CycleTally : public DayObserver {
 public:
  void SetNext(DayObserver* next) { next_ = next; }
  void Reset();

  void LinesAdding(const std::string& dayFile, const std::string& dayKey,
                   const std::vector<std::string_view>& lines) noexcept override;
  void LinesNotSaved() noexcept override;

  size_t Lines() const { return lines_; }
  const std::string& DayFileName() const { return dayFileName_; }

 private:
  DayObserver* next_ = nullptr;
  size_t lines_ = 0;
  size_t pending_ = 0;  // the lines of the save under way
  std::string dayFileName_;
};

// "12:30: 5 new lines, 20261212.log", "12:30: no new lines" or, with a
// failure, "12:30: failed: MESSAGE"; then "; syslog backlog N lines" when
// lines wait for delivery.
std::string CycleStatus(std::time_t when, const CycleTally& tally, const std::string& failure, size_t backlog);

// Before the first cycle's: "12:30: started; the first cycle is under way,
// then one every 10 min".
std::string StartStatus(std::time_t when, long intervalMinutes);

}  // namespace vemlo
