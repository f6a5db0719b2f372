/*
 * Pins how a log line becomes a day file path. DayKey keeps up to the first ten bytes of a line
 * with its slashes dropped. DayFilePath puts that key under the folder, inside a year folder named
 * by the key's first four bytes, as the key plus ".log". IsSafeDayKey decides whether a key may be
 * used as a name at all. The path rules and the Dbcs rule decide which bytes count as separators,
 * so a trail byte of a double-byte character is not read as a backslash.
 */
#include "collect/day_path.h"

#include <gtest/gtest.h>

namespace vemlo {
namespace {

// Ten bytes are counted before slashes are dropped. "2024/01/31 12:00:00" keeps "2024/01/31" and
// yields "20240131". Ten slashes followed by "x" yield nothing, because "x" is the eleventh byte.
// Shorter lines are kept whole.
TEST(DayKey, IsTheFirstTenBytesWithoutSlashes) {
  const struct {
    const char* line;
    const char* key;
  } cases[] = {
      {"2024/01/31 12:00:00 PPP up", "20240131"},
      {"2024/01/3", "2024013"},
      {"", ""},
      {"//////////x", ""},
      {"abc", "abc"},
      {"<html><head>", "<html><hea"},
  };
  for (const auto& c : cases) EXPECT_EQ(DayKey(c.line), c.key) << "[" << c.line << "]";
}

// A separator is added only when the folder does not already end in one, judged with the rules'
// Dbcs. Under Shift-JIS the final 5C byte of the double-byte folder is a trail byte, so one is
// added. Under single-byte rules the same byte is a backslash, so none is.
TEST(DayFilePath, JoinsFolderYearAndKey) {
  const PathRules win = PathRules::Windows(Dbcs::ShiftJis());
  const PathRules ascii = PathRules::Windows(Dbcs::SingleByte());
  const struct {
    const char* name;
    const PathRules& rules;
    std::string folder, key, path;
  } cases[] = {
      {"plain", win, "C:\\Log", "20240131", "C:\\Log\\2024\\20240131.log"},
      {"folder ending in backslash", win, "C:\\Log\\", "20240131", "C:\\Log\\2024\\20240131.log"},
      {"empty folder starts at the root", win, "", "20240131", "\\2024\\20240131.log"},
      {"short key names the year folder whole", win, "C:\\Log", "abc", "C:\\Log\\abc\\abc.log"},
      {"empty key", win, "C:\\Log", "", "C:\\Log\\\\.log"},
      // "ソ" is 83 5C: its trail byte is no backslash in Shift-JIS.
      {"double-byte folder end", win, "C:\\\x83\x5c", "20240131", "C:\\\x83\x5c\\2024\\20240131.log"},
      {"same bytes single-byte", ascii, "C:\\\x83\x5c", "20240131",
       "C:\\\x83\x5c"
       "2024\\20240131.log"},
      {"posix", PathRules::Posix(), "/srv/log", "20240131", "/srv/log/2024/20240131.log"},
  };
  for (const auto& c : cases) EXPECT_EQ(DayFilePath(c.folder, c.key, c.rules), c.path) << "[" << c.name << "]";
}

// "lpt9xyz" is refused though the key itself names no device, because DayFilePath makes its first
// four bytes, "lpt9", a folder. Device names match without case and also with an extension or a
// trailing space.
TEST(IsSafeDayKey, RefusesKeysThatCouldLeaveTheFolderOrHitADevice) {
  const struct {
    std::string key;
    bool safe;
  } cases[] = {
      {"20240131", true},   {"", true},      {"abc", true},      {"\x83\x41\x83\x8b", true},
      {"2024.x", true},     {"..", false},   {".hidden", false}, {"2024\\..", false},
      {"..\\..\\x", false}, {"C:x", false},  {"a<b", false},     {"a>b", false},
      {"a\"b", false},      {"a|b", false},  {"a?b", false},     {"a*b", false},
      {"a\tb", false},      {"CON", false},  {"con", false},     {"Nul.2024", false},
      {"aux ", false},      {"COM1", false}, {"lpt9xyz", false},  // its year folder "lpt9" would be a device
      {"PRN.txt", false},   {"COM0", true},  {"CONSOLE", true},
  };
  for (const auto& c : cases) EXPECT_EQ(IsSafeDayKey(c.key), c.safe) << "[" << c.key << "]";
}

// Undated Japanese lines: a trail byte 0x5C or 0x7C is part of its character.
TEST(IsSafeDayKey, ReadsDoubleByteCharactersWhole) {
  const Dbcs sjis = Dbcs::ShiftJis();
  const Dbcs single = Dbcs::SingleByte();
  const struct {
    const char* name;
    std::string key;
    const Dbcs& dbcs;
    bool safe;
  } cases[] = {
      {"ソフトウェ", "\x83\x5c\x83\x74\x83\x67\x83\x45\x83\x46", sjis, true},
      {"ポート番号", "\x83\x7c\x81\x5b\x83\x67\x94\xd4\x8d\x86", sjis, true},
      {"表示", "\x95\x5c\x8e\xa6", sjis, true},
      {"[ソ then a cut character", "[\x83\x5c\x83", sjis, true},
      {"ソ then a real backslash", "\x83\x5c\\..", sjis, false},
      {"ソ then a real bar", "\x83\x5c|", sjis, false},
      {"lead byte before a colon", "\x83:x", sjis, false},
      {"lead byte before a tab", "\x83\tx", sjis, false},
      {"lead byte before a star", "\x83*", sjis, false},
      {"leading dot before ソ", ".\x83\x5c", sjis, false},
      {"device name before ソ", "NUL.\x83\x5c", sjis, false},
      {"ソ bytes single-byte", "\x83\x5c\x83\x74", single, false},
      {"ポ bytes single-byte", "\x83\x7c", single, false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsSafeDayKey(c.key, c.dbcs), c.safe) << "[" << c.name << "]";
  // The rule the build uses: Shift-JIS on Linux, code page 932 under Wine.
  EXPECT_TRUE(IsSafeDayKey("\x83\x5c\x83\x74\x83\x67")) << "[ソフト with the build's rule]";
}

}  // namespace
}  // namespace vemlo
