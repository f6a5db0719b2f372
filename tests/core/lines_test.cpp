/*
 * Checks how text is cut into lines and written back. SplitLines breaks at CR LF, lone CR or lone
 * LF and ignores everything from the first NUL on. JoinLines ends every line with CR LF.
 * ForEachLine hands each line to a callback and returns whether the text is already in the stored
 * form, that is, exactly the bytes JoinLines would write for those lines. The last two tests check
 * ForEachLine against every short text over four byte values, and against ModelLines on random
 * texts started at varying offsets.
 */
#include "collect/lines.h"

#include <gtest/gtest.h>

#include <random>

namespace vemlo {
namespace {

using Lines = std::vector<std::string>;

// A text and the lines it must split into.
struct SplitCase {
  const char* name;
  std::string text;
  Lines lines;
};

// A final break ends the last line without adding an empty one. LF CR is two breaks and CR LF only
// one. Nothing after the first NUL counts, so a NUL at the start gives no lines.
TEST(SplitLines, FollowsTheLineBreakRules) {
  const SplitCase cases[] = {
      {"empty", "", {}},
      {"one line without break", "abc", {"abc"}},
      {"final CR LF gives no empty line", "a\r\nb\r\n", {"a", "b"}},
      {"LF alone", "a\nb\n", {"a", "b"}},
      {"CR alone", "a\rb\r", {"a", "b"}},
      {"LF CR ends a line and yields an empty one", "a\n\rb", {"a", "", "b"}},
      {"CR CR LF", "a\r\r\nb", {"a", "", "b"}},
      {"blank lines kept", "\r\n\r\nx", {"", "", "x"}},
      {"cut at the first NUL", std::string("a\r\nb\0c\r\nd", 9), {"a", "b"}},
      {"NUL at the start", std::string("\0abc", 4), {}},
      {"bytes unchanged", "\x82\xa0 \t  x  ", {"\x82\xa0 \t  x  "}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitLines(c.text), c.lines) << "[" << c.name << "]";
}

// Every line, the last included, ends in CR LF, so splitting the joined text gives the same lines
// back; no lines join to an empty text.
TEST(SplitLines, WrittenLinesReadBackTheSame) {
  const Lines lines = {"2024/01/01 a", "", "  spaced  ", "\x83\x5c"};
  EXPECT_EQ(JoinLines(lines), "2024/01/01 a\r\n\r\n  spaced  \r\n\x83\x5c\r\n");
  EXPECT_EQ(SplitLines(JoinLines(lines)), lines);
  EXPECT_EQ(JoinLines({}), "");
}

// The stored form means every line ends in CR LF and no NUL appears. The other checks tie the
// answer to joining the lines back and the lines to SplitLines.
TEST(ForEachLine, TellsWhetherTheTextIsInTheStoredForm) {
  const struct {
    const char* name;
    std::string text;
    bool stored;
  } cases[] = {
      {"empty", "", true},
      {"CR LF after every line", "a\r\nb\r\n", true},
      {"blank lines", "\r\n\r\n", true},
      {"double-byte text", "\x83\x5c\x82\xa0\r\n", true},
      {"last line without break", "a\r\nb", false},
      {"LF alone", "a\r\nb\n", false},
      {"CR alone", "a\rb\r\n", false},
      {"LF CR", "a\n\r", false},
      {"CR CR LF", "a\r\r\n", false},
      {"NUL after the lines", std::string("a\r\n\0", 4), false},
      {"NUL inside a line", std::string("a\0b\r\n", 5), false},
  };
  for (const auto& c : cases) {
    Lines lines;
    const bool stored = ForEachLine(c.text, [&](std::string_view line) { lines.emplace_back(line); });
    EXPECT_EQ(stored, c.stored) << "[" << c.name << "]";
    EXPECT_EQ(stored, JoinLines(lines) == c.text) << "[" << c.name << "]";
    EXPECT_EQ(lines, SplitLines(c.text)) << "[" << c.name << "]";
  }
}

TEST(ForEachLine, StoredFormAgreesWithWritingTheLinesBack) {
  // Texts of break bytes, NULs and letters in every short combination: the
  // answer is exactly whether the lines written back give the same bytes.
  const char alphabet[] = {'\r', '\n', 'a', '\0'};
  // Lengths 0 to 6 over four byte values, 5461 texts in all, the longest 4096 of them.
  for (int length = 0; length <= 6; ++length) {
    int combinations = 1;
    for (int k = 0; k < length; ++k) combinations *= 4;
    for (int n = 0; n < combinations; ++n) {
      std::string text;
      // Reads n as base-4 digits, lowest first, each digit picking one byte.
      for (int k = 0, m = n; k < length; ++k, m /= 4) text += alphabet[m % 4];
      const bool stored = ForEachLine(text, [](std::string_view) {});
      std::string shown;
      for (char c : text) shown += c == '\r' ? "CR " : c == '\n' ? "LF " : c == 'a' ? "a " : "NUL ";
      EXPECT_EQ(stored, JoinLines(SplitLines(text)) == text) << "[" << shown << "]";
    }
  }
}

// The rules read plainly, one byte at a time.
Lines ModelLines(const std::string& text) {
  Lines lines;
  // Drops everything from the first NUL on; without a NUL, find gives npos and substr keeps the
  // whole text.
  const std::string t = text.substr(0, text.find('\0'));
  std::string line;
  bool open = false;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '\r' || t[i] == '\n') {
      lines.push_back(line);
      line.clear();
      open = false;
      // A CR directly followed by LF is one break, so the LF is skipped here.
      if (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n') ++i;
    } else {
      line += t[i];
      open = true;
    }
  }
  // open keeps a last line that has no break, while a text ending in a break adds no empty line.
  if (open) lines.push_back(line);
  return lines;
}

TEST(ForEachLine, LongTextsSplitAsTheRulesSayAcrossEveryBlockEdge) {
  // Breaks are looked for sixteen bytes at a time: texts of a few hundred
  // bytes put lines, CR LF pairs cut in two, lone CRs and NULs on every edge
  // of those steps, and at every distance from the start of the buffer.
  std::mt19937 random(18);
  // Each text gets a random length under 300 and a break spacing. Lone CRs appear only when n is a
  // multiple of 3, lone LFs when it is a multiple of 5, and one NUL when it is a multiple of 7.
  for (int n = 0; n < 4000; ++n) {
    const size_t length = random() % 300;
    const int breakEvery = 2 + static_cast<int>(random() % 90);
    std::string text;
    while (text.size() < length) {
      const unsigned r = random() % static_cast<unsigned>(breakEvery);
      text += r == 0 ? "\r\n" : r == 1 && n % 3 == 0 ? "\r" : r == 2 && n % 5 == 0 ? "\n" : "x";
    }
    if (n % 7 == 0 && !text.empty()) text[random() % text.size()] = '\0';
    // n % 17 dash bytes before the text move its start by 0 to 16 bytes inside the buffer, and the
    // view then skips them.
    const std::string buffer = std::string(static_cast<size_t>(n % 17), '-') + text;
    const std::string_view view = std::string_view(buffer).substr(static_cast<size_t>(n % 17));
    Lines lines;
    const bool stored = ForEachLine(view, [&](std::string_view line) { lines.emplace_back(line); });
    const Lines expected = ModelLines(text);
    ASSERT_EQ(lines, expected) << "text " << n << " of " << text.size() << " bytes";
    ASSERT_EQ(stored, JoinLines(expected) == text) << "text " << n << " of " << text.size() << " bytes";
  }
}

}  // namespace
}  // namespace vemlo
