// The ASCII case rules of protocol and path words: A-Z and a-z alone change
// case, every other byte (Shift-JIS halves, Latin-1 letters) stays as it is.
#include "util/ascii.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace vemlo {
namespace {

struct CaseRow {
  std::string text, lower, upper;
};

TEST(AsciiTest, OnlyAToZChangeCase) {
  const CaseRow rows[] = {
      {"", "", ""},
      {"HTTP://Router", "http://router", "HTTP://ROUTER"},
      {"unix:", "unix:", "UNIX:"},
      {"LocaL7", "local7", "LOCAL7"},
      {"@[`{", "@[`{", "@[`{"},  // the bytes beside A-Z and a-z
      {"\x83\x5C\x82\x60\x82\x81", "\x83\x5C\x82\x60\x82\x81", "\x83\x5C\x82\x60\x82\x81"},  // Shift-JIS
      {"\xE4\xC4\xFD\xDD\xB5", "\xE4\xC4\xFD\xDD\xB5", "\xE4\xC4\xFD\xDD\xB5"},              // Latin-1, Turkish letters
  };
  for (const CaseRow& r : rows) {
    EXPECT_EQ(AsciiLowered(r.text), r.lower) << "[" << Show(r.text) << "]";
    EXPECT_EQ(AsciiUppered(r.text), r.upper) << "[" << Show(r.text) << "]";
  }
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const bool letter = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
    if (!letter) {
      EXPECT_EQ(AsciiLower(c), c) << "[byte " << b << "]";
      EXPECT_EQ(AsciiUpper(c), c) << "[byte " << b << "]";
    }
    EXPECT_EQ(IsAsciiAlpha(c), letter) << "[byte " << b << "]";
    EXPECT_EQ(IsAsciiAlnum(c), letter || (b >= '0' && b <= '9')) << "[byte " << b << "]";
  }
}

TEST(AsciiTest, ClassesOfTheProtocolBytes) {
  struct Row {
    char c;
    bool digit, hex, alpha;
  };
  const Row rows[] = {
      {'0', true, true, false},      {'9', true, true, false},      {'/', false, false, false},
      {':', false, false, false},    {'a', false, true, true},      {'F', false, true, true},
      {'f', false, true, true},      {'g', false, false, true},     {'G', false, false, true},
      {'\xB2', false, false, false}, {'\xE4', false, false, false},  // superscript 2, a-umlaut
  };
  for (const Row& r : rows) {
    const std::string name = Show(std::string(1, r.c));
    EXPECT_EQ(IsAsciiDigit(r.c), r.digit) << "[" << name << "]";
    EXPECT_EQ(IsAsciiHexDigit(r.c), r.hex) << "[" << name << "]";
    EXPECT_EQ(IsAsciiAlpha(r.c), r.alpha) << "[" << name << "]";
  }
}

TEST(AsciiTest, ComparesWithoutCase) {
  struct Row {
    const char *a, *b;
    bool equal, prefix;  // EqualAsciiNoCase(a, b), StartsWithAsciiNoCase(a, b)
  };
  const Row rows[] = {
      {"UNIX:/dev/log", "unix:", false, true},
      {"Edit", "EDIT", true, true},
      {"uni", "unix:", false, false},
      {"\xE4", "\xC4", false, false},  // Latin-1 a-umlaut and A-umlaut are no ASCII pair
      {"\xFD", "I", false, false},     // nor Turkish dotless i and I
      {"", "", true, true},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(EqualAsciiNoCase(r.a, r.b), r.equal) << "[" << Show(r.a) << " " << Show(r.b) << "]";
    EXPECT_EQ(StartsWithAsciiNoCase(r.a, r.b), r.prefix) << "[" << Show(r.a) << " " << Show(r.b) << "]";
  }
}

}  // namespace
}  // namespace vemlo
