// The forwarding layer as both systems build it: the same table of cases
// runs natively and under Wine, so that the Windows seams (code page 932,
// the local clock, the queue's file calls) are held to the POSIX results.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "forward/forward_settings.h"
#include "forward/message.h"
#include "forward/queue.h"
#include "forward/queue_place.h"
#include "forward/transport.h"
#include "support/test_support.h"
#include "util/cp932_utf8.h"
#include "util/error.h"
#include "util/file_system.h"
#include "util/texts.h"

namespace vemlo {
namespace {

using test::ErrorOf;
using test::kNoError;
using test::TempDir;

#ifdef _WIN32
// kWindows is fixed from _WIN32 when the file is compiled, so a build run under Wine takes the
// Windows branches of the shared case tables below.
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

// Each case passes its whole input to Cp932ToUtf8 once and expects the output byte for byte; the
// name is printed in brackets so a failing row can be found in the table.
TEST(Cp932Test, BothSystemsDecodeAlikeAndUnknownBytesBecomeU_FFFD) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  // The cases for invalid bytes build their expectation by joining fffd once per byte that starts
  // no character, followed by the bytes after it, which pass through unchanged.
  const std::string fffd = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"ASCII with backslash and tilde", "plain ASCII \\ ~", "plain ASCII \\ ~"},
      {"kanji", "\x8A\xBF\x8E\x9A", "\xE6\xBC\xA2\xE5\xAD\x97"},
      {"half-width kana", "\xB1\xDF", "\xEF\xBD\xB1\xEF\xBE\x9F"},
      {"trail byte 0x5C", "\x83\x5C", "\xE3\x82\xBD"},
      {"ideographic space", "\x81\x40", "\xE3\x80\x80"},
      {"NEC special (circled 1)", "\x87\x40", "\xE2\x91\xA0"},
      {"NEC-selected IBM extension", "\xED\x40", "\xE7\xBA\x8A"},
      {"IBM extension", "\xFA\x40", "\xE2\x85\xB0"},
      {"user-defined area", "\xF0\x40", "\xEE\x80\x80"},
      {"wave dash as CP932 has it", "\x81\x60", "\xEF\xBD\x9E"},
      {"minus sign", "\x81\x7C", "\xEF\xBC\x8D"},
      {"full-width backslash", "\x81\x5F", "\xEF\xBC\xBC"},
      {"cent sign", "\x81\x91", "\xEF\xBF\xA0"},
      {"not sign", "\x81\xCA", "\xEF\xBF\xA2"},
      {"IBM extension in the NEC-selected rows", "\xEE\xFC", "\xEF\xBC\x82"},
      {"last user-defined", "\xF9\xFC", "\xEE\x9D\x97"},
      {"hiragana between ASCII",
       "a\x82\xA0"
       "b",
       "a\xE3\x81\x82"
       "b"},
      // Bytes that start no character: one U+FFFD each, the rest goes on.
      {"0x80", "\x80", fffd},
      {"0xA0", "\xA0", fffd},
      {"0xFD 0xFE 0xFF", "\xFD\xFE\xFF", fffd + fffd + fffd},
      {"lead byte, then a space", "\x81\x20", fffd + " "},
      {"lead byte at the end", "x\x82", "x" + fffd},
      {"unassigned double byte", "\x85\x40", fffd + "@"},
      {"lead byte, then DEL", "\x81\x7F", fffd + "\x7F"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Cp932ToUtf8(c.in), c.out) << "[" << c.name << "]";
}

// The valid rows take their offset from the process's zone: with TZ=JST-9 each gives +09:00. The
// leap day is accepted, while 30 February, hour 24, month 13 and a line with no date all give "-",
// so an impossible date yields "-" and never rolls over into the next day or month.
TEST(LocalTimeTest, TheLinesOwnTimeWithTheZoneOfTheProcess) {
  // The test runs with TZ=JST-9 (tests/CMakeLists.txt), which Wine turns
  // into the Windows time zone.
  struct Case {
    const char* line;
    const char* time;
  };
  const Case cases[] = {
      {"2024/01/30 23:59:58 PPP up", "2024-01-30T23:59:58+09:00"},
      {"2026/12/31 00:00:00 x", "2026-12-31T00:00:00+09:00"},
      {"2024/02/29 12:00:00 leap day", "2024-02-29T12:00:00+09:00"},
      {"2024/02/30 10:00:00 no such day", "-"},
      {"2024/01/30 24:00:00 no such hour", "-"},
      {"2024/13/01 10:00:00 no such month", "-"},
      {"undated line", "-"},
  };
  // The rows share one date format but end in different free text, and only the date and time show
  // up in the expected value.
  for (const Case& c : cases) EXPECT_EQ(Rfc5424Time(c.line), c.time) << "[" << c.line << "]";
}

TEST(ForwardTargetTest, TransportsThisSystemDelivers) {
  struct Case {
    std::string server;
    // A false value means the test expects ParseForwardTarget to accept the address on POSIX and
    // to throw the kSyslogTransportNotHere text on Windows.
    bool everywhere;  // false: POSIX only, refused by the Windows program
  };
  const Case cases[] = {
      {"udp://nas.local", true},
      {"TCP://192.168.10.2:1514", true},
      {"relp://127.0.0.1:2514", false},
      {"unix:/dev/log", false},
  };
  for (const Case& c : cases) {
    // here is true for every case on POSIX, but only for the everywhere cases on a Windows build.
    const bool here = c.everywhere || !kWindows;
    // The accepting branch compares with kNoError, so a parse that throws nothing must give
    // kNoError, and a refusal must give the exact formatted text.
    const std::string error = ErrorOf([&] { ParseForwardTarget({c.server, ""}, kSyslogServerKey); });
    if (here)
      EXPECT_EQ(error, kNoError) << "[" << c.server << "]";
    else
      EXPECT_EQ(error, Format(texts::kSyslogTransportNotHere, kSyslogServerKey, c.server.c_str()))
          << "[" << c.server << "]";
  }
}

TEST(QueuePlaceTest, TheWindowsQueueIsBesideTheSettingsFileOnePerUser) {
  struct Case {
    const char* user;
    const char* queue;
  };
  // The Windows rules with Shift JIS are fixed here, so the expected paths are Windows paths on
  // both systems. The cases show the queue named vemlo.<user>.queue beside the settings file, a
  // space kept, and each of / : * ? replaced by _.
  const PathRules rules = PathRules::Windows(Dbcs::ShiftJis());
  const Case cases[] = {
      {"taro", "C:\\Vemlo\\vemlo.taro.queue"},
      {"Hanako Yamada", "C:\\Vemlo\\vemlo.Hanako Yamada.queue"},
      {"a/b:c*d?", "C:\\Vemlo\\vemlo.a_b_c_d_.queue"},
      // 表 is 95 5C: its trail byte is no backslash.
      {"\x95\x5C", "C:\\Vemlo\\vemlo.\x95\x5C.queue"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(QueueFileBeside("C:\\Vemlo\\vemlo.ini", c.user, rules), c.queue) << "[" << c.user << "]";
}

// dir_ is declared before path_, and members are initialised in declaration order, so path_ can be
// built from a directory that already exists; each test gets a fresh one.
class QueueOnThisSystemTest : public testing::Test {
 protected:
  std::vector<QueuedLine> Lines(int from, int count) {
    std::vector<QueuedLine> lines;
    for (int i = from; i < from + count; ++i) lines.push_back({"192.168.10.1", "line " + std::to_string(i)});
    return lines;
  }
  TempDir dir_;
  std::string path_ = dir_ / "vemlo.user.queue";
};

TEST_F(QueueOnThisSystemTest, LinesStayInOrderAcrossOpeningsAndLeaveFromTheFront) {
  {
    ForwardQueue queue(path_);
    EXPECT_EQ(queue.Append(Lines(0, 5)), 0u);
    EXPECT_EQ(queue.Append(Lines(5, 3)), 0u);
    queue.RemoveFirst(2);
  }
  ForwardQueue queue(path_);
  EXPECT_EQ(queue.Count(), 6u);
  EXPECT_EQ(queue.Read(), Lines(2, 6));
  queue.RemoveFirst(6);
  EXPECT_EQ(queue.Count(), 0u);
  EXPECT_FALSE(test::Exists(path_)) << "an empty queue keeps no file";
}

TEST_F(QueueOnThisSystemTest, ALineCutShortByAKillIsNoLineAndTheNextAppendFollowsTheLastWholeOne) {
  {
    ForwardQueue queue(path_);
    queue.Append(Lines(0, 2));
  }
  // The appended bytes follow the record layout of host, tab and text, but have no line end, as a
  // write stopped by a kill would leave them.
  test::WriteBytes(path_, test::ReadBytes(path_) + "192.168.10.1\tline 2 cut sh");
  ForwardQueue queue(path_);
  EXPECT_EQ(queue.Count(), 2u);
  queue.Append(Lines(3, 1));
  std::vector<QueuedLine> expected = Lines(0, 2);
  expected.push_back(Lines(3, 1)[0]);
  EXPECT_EQ(queue.Read(), expected);
}

TEST_F(QueueOnThisSystemTest, TheRoomOfLinesGoneIsGivenBackButNotUnderAReader) {
  ForwardQueue queue(path_);
  // Lines of 1 KiB, so that those gone pass the 1 MiB from which a copy pays.
  std::vector<QueuedLine> big;
  // Each text is 1000 copies of a letter cycling through a..z, plus its index, so every line
  // differs. Removing 1400 of the 1500 frees about 1.4 MB and leaves about 0.1 MB, which is why
  // the compacted file must be under a quarter of its size.
  for (int i = 0; i < 1500; ++i) big.push_back({"h", std::string(1000, 'a' + i % 26) + std::to_string(i)});
  queue.Append(big);
  queue.RemoveFirst(1400);
  const uint64_t before = test::ReadBytes(path_).size();
  {
    // While the reader is open, compaction must leave the file alone, and the reader must go on
    // from its place: after big[1400] comes big[1401].
    ForwardQueue::Reader reader(queue);
    QueuedLine first;
    ASSERT_TRUE(reader.Next(first));
    queue.CompactIfWorth();
    EXPECT_EQ(test::ReadBytes(path_).size(), before) << "copied under a reader";
    QueuedLine second;
    ASSERT_TRUE(reader.Next(second));
    EXPECT_EQ(second, big[1401]);
  }
  // Once the reader's scope has ended, the same call is expected to compact.
  queue.CompactIfWorth();
  EXPECT_LT(test::ReadBytes(path_).size(), before / 4) << "the room of the lines gone stayed";
  EXPECT_EQ(queue.Read(), std::vector<QueuedLine>(big.begin() + 1400, big.end()));
}

TEST_F(QueueOnThisSystemTest, OneHolderAtATime) {
  ForwardQueue queue(path_);
  queue.Append(Lines(0, 1));
  // With IfFree the second object is expected to come back unopened while queue holds the file,
  // not to share it.
  ForwardQueue other(path_, ForwardQueue::IfFree{});
  EXPECT_FALSE(other.Opened()) << "a second holder got the lock";
}

TEST_F(QueueOnThisSystemTest, RetractTakesBackTheLastAppendUnlessAReaderMaySendIt) {
  ForwardQueue queue(path_);
  queue.Append(Lines(0, 2));
  queue.Append(Lines(2, 2));
  queue.Retract();
  EXPECT_EQ(queue.Read(), Lines(0, 2));
  queue.Append(Lines(2, 1));
  {
    ForwardQueue::Reader reader(queue);
    queue.Retract();
  }
  EXPECT_EQ(queue.Read(), Lines(0, 3)) << "retracted from under a reader";
}

}  // namespace
}  // namespace vemlo
