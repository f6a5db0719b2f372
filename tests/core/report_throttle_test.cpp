// The throttle itself: which reports it lets out, and how many it says it
// held back in between (the collector's log and the forwarder both use it).
#include "util/report_throttle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace vemlo {
namespace {

using std::chrono::minutes;
using Clock = ReportThrottle::Clock;

// One Admit call at a minute counted from a fixed start, with its expected result.
struct Offer {
  int minute;
  const char* message;
  int admittedWithHeldBack;  // -1: held back
};

struct ThrottleCase {
  const char* name;
  std::vector<Offer> offers;
};

// With a 60-minute window, an admitted report returns how many repeats were held back since the
// last admitted one. The window counts from that admission. Messages differing only in their
// numbers share a window, but other changed text makes a new message. A message not offered for
// longer than the window is new again, admitted with 0 held back.
TEST(ReportThrottleTest, OnceAWindowWithTheCountHeldBack) {
  const ThrottleCase cases[] = {
      {"the first report goes out, repeats within the window do not",
       {{0, "down", 0}, {1, "down", -1}, {59, "down", -1}, {60, "down", 2}, {61, "down", -1}}},
      {"the window counts from the last report let out, not from the last offer",
       {{0, "down", 0}, {50, "down", -1}, {100, "down", 1}, {159, "down", -1}, {160, "down", 1}}},
      {"distinct messages have windows of their own",
       {{0, "a", 0}, {1, "b", 0}, {2, "a", -1}, {3, "b", -1}, {60, "a", 1}, {61, "b", 1}}},
      {"numbers do not make a message new",
       {{0, "after 3001 ms", 0}, {1, "after 12 ms", -1}, {2, "after 7 ms, 3 tries", 0}, {60, "after 1 ms", 1}}},
      {"a message unseen past the window is new again (its record is gone)",
       {{0, "a", 0}, {5, "b", 0}, {100, "b", 0}, {101, "a", 0}}},
  };
  for (const ThrottleCase& c : cases) {
    ReportThrottle throttle(minutes(60));
    // Offer times come from one fixed start rather than the clock during the loop, so results do
    // not depend on how fast the test runs.
    const Clock::time_point start = Clock::now();
    for (const Offer& o : c.offers) {
      // -7 is a value Admit never gives; heldBack is compared only when the report was admitted.
      int heldBack = -7;
      const bool admitted = throttle.Admit(o.message, start + minutes(o.minute), heldBack);
      EXPECT_EQ(admitted ? heldBack : -1, o.admittedWithHeldBack)
          << "[" << c.name << "] minute " << o.minute << " \"" << o.message << "\"";
    }
  }
}

}  // namespace
}  // namespace vemlo
