#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "collect/cycle.h"
#include "support/test_support.h"
#include "util/error.h"
#include "util/texts.h"

namespace vemlo {
namespace {

// One call as the observer saw it, with what the day file held at that
// moment (the observer must come before the file is replaced).
struct Call {
  std::string dayKey;
  std::vector<std::string> lines;
  std::string fileBefore;
  bool operator==(const Call& o) const { return dayKey == o.dayKey && lines == o.lines && fileBefore == o.fileBefore; }
};

std::ostream& operator<<(std::ostream& out, const Call& c) {
  out << "{" << c.dayKey << ":";
  for (const std::string& l : c.lines) out << " [" << l << "]";
  return out << " file before: [" << c.fileBefore << "]}";
}

class Recorder : public DayObserver {
 public:
  void LinesAdding(const std::string& dayFile, const std::string& dayKey,
                   const std::vector<std::string_view>& lines) noexcept override {
    Call call{dayKey, {}, std::filesystem::is_regular_file(dayFile) ? ReadBytes(dayFile) : "(none)"};
    for (std::string_view l : lines) call.lines.emplace_back(l);
    calls.push_back(call);
  }
  void LinesNotSaved() noexcept override { ++notSaved; }
  std::vector<Call> calls;
  int notSaved = 0;
};

class CycleObserverTest : public testing::Test {
 protected:
  CycleObserverTest() { collector_.SetObserver(&recorder_); }
  std::string Run(const ResponseLines& page) {
    try {
      collector_.RunCycle(
          state_, [&] { return page; }, [&] { return folder_; });
      return "";
    } catch (const Error& e) {
      return e.what();
    }
  }

  TempDir dir_;
  std::string folder_ = dir_.Path();
  CollectState state_;
  Collector collector_{SystemFileSystem(), SystemLineKeyer()};
  Recorder recorder_;
};

TEST_F(CycleObserverTest, ToldOfExactlyTheAddedLinesInOrderBeforeEachReplace) {
  struct Case {
    const char* name;
    ResponseLines page;
    std::vector<Call> expected;
  };
  const std::string a1 = "2024/01/30 23:59:58 a1", a2 = "2024/01/30 23:59:59 a2", b1 = "2024/01/31 00:00:01 b1";
  const Case cases[] = {
      // Each day saved once, its lines in page order.
      {"first page, two days, alternating",
       {a1, b1, a2},
       {{"20240130", {a1, a2}, "(none)"}, {"20240131", {b1}, "(none)"}}},
      {"the same page again", {a1, b1, a2}, {}},
      {"an empty page", {}, {}},
      {"case variants and a repeat within the page",
       {"2024/01/30 23:59:58 A1", b1, "2024/01/31 00:00:02 c", "2024/01/31 00:00:02 C"},
       {{"20240131", {"2024/01/31 00:00:02 c"}, b1 + "\r\n"}}},
  };
  for (const Case& c : cases) {
    recorder_.calls.clear();
    ASSERT_EQ(Run(c.page), "") << c.name;
    EXPECT_EQ(recorder_.calls, c.expected) << c.name;
  }
  EXPECT_EQ(recorder_.notSaved, 0);
}

// A page that goes back and forth between two days: one save per day, the
// same day files and state as when each line comes in a cycle of its own.
TEST_F(CycleObserverTest, APageAlternatingDaysSavesEachDayOnce) {
  ResponseLines page;
  for (int i = 0; i < 200; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "2024/03/%02d 10:%02d:%02d line %d", 1 + i % 2, i / 60, i % 60, i);
    page.push_back(line);
  }
  ASSERT_EQ(Run(page), "");
  ASSERT_EQ(recorder_.calls.size(), 2u);
  EXPECT_EQ(recorder_.calls[0].dayKey, "20240301");
  EXPECT_EQ(recorder_.calls[0].lines.size(), 100u);
  EXPECT_EQ(recorder_.calls[1].dayKey, "20240302");
  EXPECT_EQ(state_.lastDay, "20240302");

  TempDir single;
  CollectState singleState;
  Collector one(SystemFileSystem(), SystemLineKeyer());
  for (const std::string& line : page) one.Merge(singleState, {line}, [&] { return single.Path(); });
  for (const char* day : {"2024/20240301.log", "2024/20240302.log"})
    EXPECT_EQ(ReadBytes(dir_ / day), ReadBytes(single / day)) << day;
  EXPECT_EQ(state_.lastDay, singleState.lastDay);
  EXPECT_EQ(state_.logFile.substr(folder_.size()), singleState.logFile.substr(single.Path().size()));
}

TEST_F(CycleObserverTest, AFailedReplaceIsToldAndTheErrorStays) {
  ASSERT_EQ(Run({"2024/02/01 a"}), "");
  // A folder where the day file of the next day would go: its save fails.
  std::filesystem::create_directories(dir_ / "2024/20240202.log");
  recorder_.calls.clear();
  const std::string error = Run({"2024/02/02 b"});
  EXPECT_NE(error, "");
  ASSERT_EQ(recorder_.calls.size(), 1u);
  EXPECT_EQ(recorder_.calls[0].lines, std::vector<std::string>{"2024/02/02 b"});
  EXPECT_EQ(recorder_.notSaved, 1);
}

// Another process's archive work in the folder: the cycle waits, then fails
// as busy, having changed and told nothing; the next one adds the lines.
TEST_F(CycleObserverTest, ABusyArchiveFolderFailsTheCycleUntoldAndTheNextOneAddsTheLines) {
  const std::string a1 = "2024/01/30 23:59:58 a1", a2 = "2024/01/30 23:59:59 a2";
  ASSERT_EQ(Run({a1}), "");
  const CollectState before = state_;
  LockAttempt other = SystemFileSystem().LockFile(dir_ / "vemlo.lock", std::chrono::milliseconds(0));
  ASSERT_EQ(other.result, LockAttempt::kLocked);
  collector_.SetLockWait(std::chrono::milliseconds(200));
  recorder_.calls.clear();
  EXPECT_EQ(Run({a1, a2}), Format(texts::kArchiveBusy, folder_.c_str()));
  EXPECT_EQ(recorder_.calls, std::vector<Call>{});
  EXPECT_EQ(recorder_.notSaved, 0);
  EXPECT_EQ(ReadBytes(dir_ / "2024/20240130.log"), a1 + "\r\n");
  EXPECT_EQ(state_.lastDay, before.lastDay);
  EXPECT_EQ(state_.logFile, before.logFile);

  other.lock.reset();
  ASSERT_EQ(Run({a1, a2}), "");
  EXPECT_EQ(recorder_.calls, (std::vector<Call>{{"20240130", {a2}, a1 + "\r\n"}}));
  EXPECT_EQ(ReadBytes(dir_ / "2024/20240130.log"), a1 + "\r\n" + a2 + "\r\n");
}

}  // namespace
}  // namespace vemlo
