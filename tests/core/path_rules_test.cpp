// How the system spells paths: a folder text with its final separator.
#include "util/path_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace vemlo {
namespace {

TEST(PathRules, WithSeparatorAppendsOneUnlessTheLastCharacterIsOne) {
  const PathRules shiftJis = PathRules::Windows(Dbcs::ShiftJis());
  const PathRules singleByte = PathRules::Windows(Dbcs::SingleByte());
  const PathRules posix = PathRules::Posix();
  // In Shift-JIS the second byte of "ソ" (83 5C) and "表" (95 5C) is 0x5C.
  const std::string so = "\x83\x5C";
  const std::string hyo = "\x95\x5C";
  const struct {
    const char* name;
    const PathRules& rules;
    std::string text, expected;
  } cases[] = {
      {"folder", shiftJis, "C:\\WINDOWS", "C:\\WINDOWS\\"},
      {"drive root", shiftJis, "C:\\", "C:\\"},
      {"ends in a backslash", shiftJis, "C:\\WINDOWS\\", "C:\\WINDOWS\\"},
      {"two backslashes stay two", shiftJis, "\\\\", "\\\\"},
      {"drive without folder", shiftJis, "C:", "C:\\"},
      {"one backslash", shiftJis, "\\", "\\"},
      // An empty archive folder means the root: day paths start there.
      {"empty gets one", shiftJis, "", "\\"},
      {"ends in so", shiftJis, "C:\\" + so, "C:\\" + so + "\\"},
      {"ends in hyo", shiftJis, "D:\\" + hyo, "D:\\" + hyo + "\\"},
      {"so then a backslash", shiftJis, "C:\\" + so + "\\", "C:\\" + so + "\\"},
      {"double-byte text only", shiftJis, so, so + "\\"},
      {"0x5C ends it in a single-byte code page", singleByte, "C:\\" + so, "C:\\" + so},
      {"posix folder", posix, "/srv/log", "/srv/log/"},
      {"posix folder with slash", posix, "/srv/log/", "/srv/log/"},
      {"posix keeps backslashes as bytes", posix, "a\\", "a\\/"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.rules.WithSeparator(c.text), c.expected) << "[" << c.name << "]";
}

}  // namespace
}  // namespace vemlo
