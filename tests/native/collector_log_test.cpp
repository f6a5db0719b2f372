// The collector's log: time stamps, and the cycles' reports, each message
// let out once an hour through the throttle.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "linux/log.h"
#include "support/test_support.h"
#include "util/io_posix.h"

namespace vemlo {
namespace {

using std::chrono::minutes;
using Clock = ReportThrottle::Clock;

// JOURNAL_STREAM counts only when it names the very file standard error is:
// "DEVICE:INODE" of it, nothing more or less.
TEST(CollectorLog, JournalStreamIsTheFileItNames) {
  // The two empty files give two distinct DEVICE:INODE pairs, and only fd's own pair may match.
  TempDir dir;
  WriteBytes(dir / "stream", "");
  WriteBytes(dir / "other", "");
  const UniqueFd fd(::open((dir / "stream").c_str(), O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(fd);
  struct stat own, other;
  ASSERT_EQ(::fstat(fd.Get(), &own), 0);
  ASSERT_EQ(::stat((dir / "other").c_str(), &other), 0);
  const std::string named = std::to_string(own.st_dev) + ":" + std::to_string(own.st_ino);
  // The rows cover the matching pair, another file's pair, trailing text, an extra field, the
  // inode alone and an empty value; only the exact pair is accepted.
  const std::pair<std::string, bool> cases[] = {
      {named, true},
      {std::to_string(other.st_dev) + ":" + std::to_string(other.st_ino), false},
      {named + "x", false},
      {named + ":1", false},
      {std::to_string(own.st_ino), false},
      {"", false},
  };
  for (const auto& [value, journal] : cases)
    EXPECT_EQ(IsJournalStream(value.c_str(), fd.Get()), journal) << "[" << value << "]";
  // A null value, as when the variable is unset, must give false.
  EXPECT_FALSE(IsJournalStream(nullptr, fd.Get()));
}

TEST(CollectorLog, JournalLinesCarryTheirPriorityAndNoTimeStamp) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // Journal lines carry the level as <3> to <6> for error down to info, the syslog severity
  // numbers, with no time; a plain line starts with the local stamp instead.
  const struct {
    LogLevel level;
    bool journal;
    const char* line;
  } cases[] = {
      {LogLevel::kError, true, "<3>x\n"},
      {LogLevel::kWarning, true, "<4>x\n"},
      {LogLevel::kNotice, true, "<5>x\n"},
      {LogLevel::kInfo, true, "<6>x\n"},
      {LogLevel::kError, false, "2024-01-31 23:59:59 x\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LogLineText("x", c.level, c.journal, 1706745599), c.line) << "[" << static_cast<int>(c.level) << "]";
  ::unsetenv("TZ");
  ::tzset();
}

TEST(CollectorLog, TimeStampIsLocalTime) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  EXPECT_EQ(TimeStamp(0), "1970-01-01 00:00:00");
  EXPECT_EQ(TimeStamp(1706745599), "2024-01-31 23:59:59");
  ::setenv("TZ", "JST-9", 1);
  ::tzset();
  // The same instant under JST-9 is nine hours later: 23:59:59 plus 9 h is 08:59:59 on 1 February.
  EXPECT_EQ(TimeStamp(1706745599), "2024-02-01 08:59:59");
  ::unsetenv("TZ");
  ::tzset();
}

// One event of a run: a failure with its message or a success, at a minute.
struct Event {
  int minute;
  const char* failure;  // nullptr: the cycle succeeded
};

struct ReportCase {
  const char* name;
  std::vector<Event> events;
  std::vector<std::string> lines;
};

// In the first case the report at 0 starts the hour. Minutes 10, 20 and 59 are held back, and at
// 60 the line goes out with the count of 3. Minute 70 is held, and 130 is an hour after 60, so it
// goes out with 1. Messages that differ only in their digits share one count, and the newest text
// is the one printed.
TEST(CollectorLog, EachMessageOnceAnHour) {
  const ReportCase cases[] = {
      {"router down all night: one line an hour, with the count held back",
       {{0, "down"}, {10, "down"}, {20, "down"}, {59, "down"}, {60, "down"}, {70, "down"}, {130, "down"}},
       {"down", "down (3 more since the last report)", "down (1 more since the last report)"}},
      {"distinct messages each have their own hour",
       {{0, "HTTP 401 Unauthorized"}, {1, "Could not send"}, {2, "HTTP 401 Unauthorized"}, {3, "Could not send"}},
       {"HTTP 401 Unauthorized", "Could not send"}},
      {"the first success after failures says so, later ones do not",
       {{0, "down"}, {10, nullptr}, {20, nullptr}, {30, "down"}, {40, nullptr}},
       {"down", "the cycle succeeded again"}},
      {"successes alone say nothing", {{0, nullptr}, {10, nullptr}}, {}},
      {"a message gone for over an hour is new again",
       {{0, "a"}, {5, "b"}, {100, "b"}, {101, "a"}},
       {"a", "b", "b", "a"}},
      {"messages that differ only in their numbers are one",
       {{0, "Failed to connect to 10.0.0.1 port 80 after 3001 ms"},
        {10, "Failed to connect to 10.0.0.1 port 80 after 2999 ms"},
        {60, "Failed to connect to 10.0.0.1 port 80 after 12 ms"},
        {61, "Failed to connect to 10.0.0.1 port 80: refused"}},
       {"Failed to connect to 10.0.0.1 port 80 after 3001 ms",
        "Failed to connect to 10.0.0.1 port 80 after 12 ms (1 more since the last report)",
        "Failed to connect to 10.0.0.1 port 80: refused"}},
  };
  for (const ReportCase& c : cases) {
    std::vector<std::string> lines;
    CycleReporter reporter(minutes(60), [&](const std::string& line, LogLevel) { lines.push_back(line); });
    // Every event time is start plus a minute offset, so an hour passes without any waiting.
    const Clock::time_point start = Clock::now();
    for (const Event& e : c.events) {
      if (e.failure)
        reporter.Failed(e.failure, start + minutes(e.minute));
      else
        reporter.Succeeded(start + minutes(e.minute));
    }
    EXPECT_EQ(lines, c.lines) << "[" << c.name << "]";
  }
}

}  // namespace
}  // namespace vemlo
