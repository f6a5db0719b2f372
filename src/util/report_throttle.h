#pragma once
// Lets each problem's report out once per window, so that a router or a
// syslog receiver that stays down overnight gives one line an hour rather
// than one per cycle.
#include <chrono>
#include <map>
#include <string>

namespace vemlo {

class ReportThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  explicit ReportThrottle(Clock::duration window) : window_(window) {}

  // Whether message is to be reported at now: the first time, and again
  // once window has passed since it was last reported. heldBack gets the
  // number of times it was held back in between. Messages that differ only
  // in their numbers count as one ("Failed to connect ... after 3001 ms"),
  // or a router that is down would still give a line per cycle.
  bool Admit(const std::string& message, Clock::time_point now, int& heldBack);

 private:
  struct Entry {
    Clock::time_point reported;
    int heldBack = 0;
  };
  Clock::duration window_;
  std::map<std::string, Entry> entries_;
};

}  // namespace vemlo
