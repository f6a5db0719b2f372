// `vemlo show`'s parts: its dates and the day files they select, its
// command line, a day file's bytes as UTF-8 lines, --grep and the choice
// of pager.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "linux/pager.h"
#include "linux/show_dates.h"
#include "linux/show_lines.h"
#include "linux/show_options.h"

namespace vemlo {
namespace {

constexpr int kToday = 20240301;  // the day after a leap day

// ParseShowDate is given today as an argument, so "today" and "yesterday" resolve against kToday
// and not the clock. Each good text must give its day as a YYYYMMDD integer, and each bad text
// nullopt.
TEST(ShowDates, CommandLineDates) {
  struct Case {
    const char* text;
    int day;
  };
  const Case good[] = {
      {"2024-01-31", 20240131}, {"today", kToday},        {"yesterday", 20240229},
      {"2024-02-29", 20240229}, {"2000-02-29", 20000229},  // every fourth century is a leap year
  };
  for (const Case& c : good) EXPECT_EQ(ParseShowDate(c.text, kToday), c.day) << "[" << c.text << "]";
  // Refused here: days that do not exist (2023 and 1900 are no leap years, and April has 30 days),
  // a month or day of 00, the year 0000, digits not padded to two, no dashes, a trailing blank, a
  // sign, capitals and any word other than today or yesterday.
  const char* const bad[] = {
      "2023-02-29", "1900-02-29", "2024-04-31",  "2024-13-01", "2024-00-10", "2024-01-00", "0000-01-01",
      "2024-1-31",  "20240131",   "2024-01-31 ", "+024-01-31", "Today",      "tomorrow",   "",
      "2024/01/31",  // the archive's own form is not the command line's
  };
  for (const char* text : bad) EXPECT_EQ(ParseShowDate(text, kToday), std::nullopt) << "[" << text << "]";
}

// Each pair is a day and the day before it. The first of a month goes back to the last day of the
// month before, whatever its length: 29 February in a leap year, 28 otherwise, and 31 December
// across a year.
TEST(ShowDates, DayBeforeCrossesMonthsAndYears) {
  const int cases[][2] = {
      {20240302, 20240301}, {20240301, 20240229}, {20230301, 20230228},
      {20240101, 20231231}, {20241001, 20240930}, {20240801, 20240731},
  };
  for (const auto& c : cases) EXPECT_EQ(DayBefore(c[0]), c[1]) << "[" << c[0] << "]";
}

// DayOfFileName gives a day only for a name of exactly eight digits plus a lowercase ".log". The
// digits must be a real calendar day within the year of the folder. Lock, temporary, hidden, dot
// and other names give nullopt.
TEST(ShowDates, OnlyDayFileNamesAreDays) {
  struct Case {
    const char* folder;
    const char* name;
    std::optional<int> day;
  };
  const Case cases[] = {
      {"2024", "20240131.log", 20240131},
      {"2024", "20240229.log", 20240229},
      {"2023", "20230229.log", std::nullopt},  // a key that is no calendar day
      {"2024", "20250131.log", std::nullopt},  // in another year's folder
      {"2024", "20240131.log.lock", std::nullopt},
      {"2024", "20240131.log.tmp", std::nullopt},
      {"2024", ".20240131.log", std::nullopt},
      {"2024", "20240131.LOG", std::nullopt},
      {"2024", "20240131.txt", std::nullopt},
      {"2024", "2024013.log", std::nullopt},
      {"2024", "202401311.log", std::nullopt},
      {"2024", "2024AB31.log", std::nullopt},
      {"2024", "20241301.log", std::nullopt},
      {"2024", ".", std::nullopt},
      {"2024", "..", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DayOfFileName(c.folder, c.name), c.day) << "[" << c.folder << "/" << c.name << "]";
  // A year folder's name is exactly four digits. Shorter and longer names, non-digits, the dot
  // entries and the empty name are refused.
  EXPECT_TRUE(IsYearFolderName("2024"));
  for (const char* name : {"202", "20245", "20x4", ".", "..", "", "vemlo"})
    EXPECT_FALSE(IsYearFolderName(name)) << "[" << name << "]";
}

// Both bounds count as inside. HoldsYear is true for any year the range touches even in part, so
// 2023 and 2025 count although only one day of each lies inside.
TEST(ShowDates, RangeHoldsItsBoundsAndTheYearsBetween) {
  const DayRange range{20231231, 20250101};
  for (int day : {20231231, 20240615, 20250101}) EXPECT_TRUE(range.Holds(day)) << day;
  for (int day : {20231230, 20250102}) EXPECT_FALSE(range.Holds(day)) << day;
  for (int year : {2023, 2024, 2025}) EXPECT_TRUE(range.HoldsYear(year)) << year;
  for (int year : {2022, 2026}) EXPECT_FALSE(range.HoldsYear(year)) << year;
  // A default-built range runs from day 1 to 99991231, so it holds every day and year these tests
  // use.
  const DayRange all;
  EXPECT_TRUE(all.Holds(1) && all.Holds(99991231) && all.HoldsYear(1) && all.HoldsYear(9999));
}

// Each case gives the arguments and the fields ParseShowOptions must fill. The defaults in Case
// stand for the pager on and no help, so only the cases that differ spell them out.
TEST(ShowOptions, GoodCommandLines) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int first, last;
    std::string grep, folder, config;
    bool pager = true;
    bool help = false;
  };
  const DayRange all;
  const Case cases[] = {
      {"nothing: every day", {}, all.first, all.last, "", "", ""},
      {"since and until", {"--since", "2024-01-01", "--until=2024-01-31"}, 20240101, 20240131, "", "", ""},
      {"one day", {"--since=today", "--until", "today"}, kToday, kToday, "", "", ""},
      {"yesterday on", {"--since", "yesterday"}, 20240229, all.last, "", "", ""},
      {"grep, folder, no pager",
       {"--grep", "PPP up", "--folder", "/srv/log", "--no-pager"},
       all.first,
       all.last,
       "PPP up",
       "/srv/log",
       "",
       false},
      {"grep text that looks like an option", {"--grep", "--until"}, all.first, all.last, "--until", "", ""},
      {"grep with = in it", {"--grep=a=b"}, all.first, all.last, "a=b", "", ""},
      {"config", {"--config", "/etc/vemlo/vemlo.ini"}, all.first, all.last, "", "", "/etc/vemlo/vemlo.ini"},
      {"last since wins", {"--since", "2024-01-01", "--since", "2024-02-01"}, 20240201, all.last, "", "", ""},
      {"help wins", {"--since", "2024-01-01", "--help", "--bogus"}, all.first, all.last, "", "", "", true, true},
  };
  for (const Case& c : cases) {
    ShowOptions options;
    // The grep is set before parsing, so a case without --grep shows that parsing clears what the
    // options held.
    options.grep = "left over";
    std::string error;
    ASSERT_TRUE(ParseShowOptions(c.args, kToday, options, error)) << "[" << c.name << "] " << error;
    EXPECT_EQ(options.range.first, c.first) << "[" << c.name << "]";
    EXPECT_EQ(options.range.last, c.last) << "[" << c.name << "]";
    EXPECT_EQ(options.grep, c.grep) << "[" << c.name << "]";
    EXPECT_EQ(options.folder, c.folder) << "[" << c.name << "]";
    EXPECT_EQ(options.configFile, c.config) << "[" << c.name << "]";
    EXPECT_EQ(options.pager, c.pager) << "[" << c.name << "]";
    EXPECT_EQ(options.help, c.help) << "[" << c.name << "]";
  }
}

// Each bad command line must make ParseShowOptions return false and leave exactly this message. A
// value that is not a date is echoed in quotes, while dates that parsed are shown bare.
TEST(ShowOptions, BadCommandLinesSayWhy) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {"bad date", {"--since", "2024-02-30"}, "--since \"2024-02-30\" is not a date (YYYY-MM-DD, today or yesterday)"},
      {"slashes", {"--until=2024/01/31"}, "--until \"2024/01/31\" is not a date (YYYY-MM-DD, today or yesterday)"},
      {"since after until",
       {"--until", "2024-01-01", "--since", "2024-01-02"},
       "--since 2024-01-02 is after --until 2024-01-01"},
      {"folder and config", {"--folder", "/a", "--config", "/b"}, "--folder and --config do not go together"},
      {"since without a value", {"--since"}, "option --since needs a value"},
      {"empty grep", {"--grep="}, "option --grep needs a value"},
      {"unknown option", {"--follow"}, "unknown option --follow"},
      {"an option of the collector", {"--once"}, "unknown option --once"},
      {"plain argument", {"2024-01-01"}, "unexpected argument 2024-01-01"},
  };
  for (const Case& c : cases) {
    ShowOptions options;
    std::string error;
    EXPECT_FALSE(ParseShowOptions(c.args, kToday, options, error)) << "[" << c.name << "]";
    EXPECT_EQ(error, c.error) << "[" << c.name << "]";
  }
}

// The lines of a day file fed in pieces of every size from one byte to the
// whole: a character, a CR LF or a line cut between two pieces must come
// out as if it had come in one.
std::string ShowBytes(const std::string& bytes, const std::string& grep, size_t pieceSize) {
  // A fresh decoder, matcher and DayLines on each call, so no state from an earlier piece size
  // carries over into the next.
  Cp932Decoder decoder;
  LineMatcher matcher(grep);
  DayLines lines(decoder, matcher);
  std::string out;
  // The last piece may be shorter, because substr stops at the end of the bytes. For an empty
  // input the loop feeds nothing and only Finish runs.
  for (size_t at = 0; at < bytes.size(); at += pieceSize)
    lines.Feed(std::string_view(bytes).substr(at, pieceSize), out);
  // Finish puts out what is still held: a last line without a break, or a lone lead byte at the
  // very end, which becomes U+FFFD.
  lines.Finish(out);
  return out;
}

// Every case is decoded as CP932, with CR LF turned into LF and bytes that do not decode turned
// into U+FFFD (EF BF BD in UTF-8). With a grep, only the lines that hold it after case folding are
// kept.
TEST(ShowLines, DayFileBytesBecomeUtf8Lines) {
  struct Case {
    const char* name;
    std::string in, grep, out;
  };
  const Case cases[] = {
      {"CR LF to LF", "2024/01/31 PPP up\r\n2024/01/31 NTP\r\n", "", "2024/01/31 PPP up\n2024/01/31 NTP\n"},
      {"Shift-JIS text", "\x90\xDA\x91\xB1\x82\xB5\x82\xDC\x82\xB5\x82\xBD\r\n", "", "接続しました\n"},
      {"a trail byte that is a backslash", "\x83\x5C\x83\x74\x83\x67\r\n", "", "ソフト\n"},
      {"half-width kana and NEC specials", "\xB1\xB2 \x87\x40\r\n", "", "ｱｲ ①\n"},
      {"a bad byte inside", "a\xA0z\r\n", "", "a\xEF\xBF\xBDz\n"},
      {"a lone lead byte before CR LF", "end \x82\r\nnext\r\n", "", "end \xEF\xBF\xBD\nnext\n"},
      {"a lone lead byte at the file's end", "x\x83", "", "x\xEF\xBF\xBD\n"},
      {"LF alone", "one\ntwo\n", "", "one\ntwo\n"},
      {"no break after the last line", "one\r\ntwo", "", "one\ntwo\n"},
      {"a CR inside a line stays", "a\rb\r\n", "", "a\rb\n"},
      {"empty lines stay", "\r\n\r\nx\r\n", "", "\n\nx\n"},
      {"an empty file", "", "", ""},
      {"grep: ASCII in any case", "PPP UP\r\nntp\r\nppp down\r\n", "ppp", "PPP UP\nppp down\n"},
      {"grep: Japanese text", "\x90\xDA\x91\xB1\r\n\x90\xD8\x92\x66\r\n", "切断", "切断\n"},
      {"grep: full-width Latin in any case", "\x82\x6B\x82\x60\x82\x6D\r\n\x82\x8C\x82\x81\x82\x8E\r\nLAN\r\n",
       "ｌａｎ", "ＬＡＮ\nｌａｎ\n"},
      {"grep: never across lines", "abc\r\ndef\r\n", "c\nd", ""},
      {"grep: the CR is no part of the line", "abc\r\n", "c\r", ""},
      {"grep: the last line without a break", "abc\r\nxyz", "XY", "xyz\n"},
  };
  for (const Case& c : cases) {
    // Piece sizes run to one past the input's length, so a single Feed of the whole input is
    // covered too. A size of 1 cuts between every two bytes.
    for (size_t piece = 1; piece <= c.in.size() + 1; ++piece)
      EXPECT_EQ(ShowBytes(c.in, c.grep, piece), c.out) << "[" << c.name << "] pieces of " << piece;
  }
}

// FoldCase lowers only ASCII letters and the full-width Latin letters. Digits, signs, kana, kanji
// and U+FFFD pass through unchanged, and a multi-byte sequence cut short at the end is copied as
// it is rather than folded or replaced.
TEST(ShowLines, FoldingTouchesOnlyLetters) {
  struct Case {
    const char* name;
    std::string in, out;
  };
  const Case cases[] = {
      {"ASCII", "PPP Up 192.0.2.1 [ERROR]", "ppp up 192.0.2.1 [error]"},
      {"full-width A to Z", "ＡＢＹＺａｚ", "ａｂｙｚａｚ"},
      {"full-width signs and digits stay", "！＠［｀０９", "！＠［｀０９"},
      {"Japanese stays", "接続しました ソフト", "接続しました ソフト"},
      {"U+FFFD stays", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
      {"a cut full-width letter stays", "a\xEF\xBC", "a\xEF\xBC"},
  };
  for (const Case& c : cases) {
    std::string out;
    FoldCase(c.in, out);
    EXPECT_EQ(out, c.out) << "[" << c.name << "]";
  }
}

// PagerCommand takes the raw values of SYSTEMD_PAGER and PAGER, with nullptr standing for unset.
// An empty string in the result means the default pager, and nullopt means no pager at all.
TEST(ShowPager, TheEnvironmentNamesThePager) {
  struct Case {
    const char* name;
    const char* systemdPager;
    const char* pager;
    std::optional<std::string> command;
  };
  const Case cases[] = {
      {"neither: the default", nullptr, nullptr, ""},
      {"PAGER", nullptr, "most -s", "most -s"},
      {"SYSTEMD_PAGER wins", "less -S", "more", "less -S"},
      {"an empty SYSTEMD_PAGER turns it off, PAGER or not", "", "more", std::nullopt},
      {"cat is none", nullptr, "cat", std::nullopt},
      {"blank is none", nullptr, "  ", std::nullopt},
      {"leading blanks go", nullptr, "  less", "less"},
  };
  // Unset and empty differ: only an empty SYSTEMD_PAGER turns the pager off, while an unset one
  // lets PAGER decide.
  for (const Case& c : cases) EXPECT_EQ(PagerCommand(c.systemdPager, c.pager), c.command) << "[" << c.name << "]";
}

}  // namespace
}  // namespace vemlo
