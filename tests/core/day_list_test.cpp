#include "collect/day_list.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>

#include "support/test_support.h"
#include "util/error.h"
#include "util/texts.h"

namespace vemlo {
namespace {

const FoldingKeyer kSjis(Dbcs::ShiftJis());

TEST(FoldingKeyer, EqualExactlyWhenLinesDifferOnlyInLetterCase) {
  const struct {
    std::string a, b;
    bool equal;
  } cases[] = {
      {"PPP up", "ppp UP", true},
      {"ppp up", "ppp up ", false},
      {"co-op", "coop", false},
      {"\x82\x60", "\x82\x81", true},    // full-width Ａ and ａ
      {"\x82\x79", "\x82\x9a", true},    // Ｚ and ｚ
      {"A", "\x82\x60", false},          // half-width A is not full-width Ａ
      {"\x83\x61", "\x83\x41", false},   // a trail byte is no ASCII letter
      {"\x82\x61x", "\x82\x61X", true},  // letters after a double-byte character fold
      {"a\x01", "A\x01", true},
      {"a\x01", "a\x02", false},
      {"abcdefghij", "ABCDEFGHIJ", true},  // eight bytes, then the last eight again
      {"abcdefgh\x83"
       "ab",
       "ABCDEFGH\x83"
       "Ab",
       false},  // a trail byte after eight ASCII bytes
      {"abcdefgh\x83"
       "abc",
       "ABCDEFGH\x83"
       "aBC",
       true},
  };
  std::string ka, kb;
  for (const auto& c : cases) {
    kSjis.Key(c.a, ka);
    kSjis.Key(c.b, kb);
    EXPECT_EQ(ka == kb, c.equal) << "[" << c.a << "] vs [" << c.b << "]";
  }
}

TEST(DayList, KeepsTheFirstOfEqualLinesAndTheOrder) {
  DayList day(kSjis);
  day.AssignFileBytes("b\r\nA\na\n");  // a file's own duplicates stay
  EXPECT_FALSE(day.AddUnlessPresent("B"));
  EXPECT_TRUE(day.AddUnlessPresent("c"));
  EXPECT_FALSE(day.AddUnlessPresent("C"));
  EXPECT_TRUE(day.AddUnlessPresent(""));
  EXPECT_FALSE(day.AddUnlessPresent(""));
  EXPECT_EQ(day.FileBytes(), "b\r\nA\r\na\r\nc\r\n\r\n");
  ASSERT_EQ(day.Count(), 5u);
  EXPECT_EQ(day.Line(3), "c");
}

TEST(DayList, IndexAgreesWithALinearScanOnManyLines) {
  // Enough lines to grow the index several times, with case variants and
  // near misses sharing long prefixes.
  DayList day(kSjis);
  std::vector<std::string> kept;
  std::string key, other;
  for (int i = 0; i < 5000; ++i) {
    std::string line = "2024/01/31 12:00:00 entry " + std::to_string(i % 1700);
    if (i % 3 == 0) line += " Tail";
    if (i % 5 == 0)
      for (char& c : line) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    bool present = false;
    kSjis.Key(line, key);
    for (const auto& k : kept) {
      kSjis.Key(k, other);
      if (other == key) {
        present = true;
        break;
      }
    }
    if (!present) kept.push_back(line);
    ASSERT_EQ(day.AddUnlessPresent(line), !present) << "line " << i << ": " << line;
  }
  ASSERT_EQ(day.Count(), kept.size());
  for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(day.Line(i), kept[i]) << "[line " << i << "]";
}

TEST(DayList, ClearAndReassignStartAfresh) {
  DayList day(kSjis);
  day.AddUnlessPresent("x");
  day.AssignFileBytes("y\r\n");
  EXPECT_TRUE(day.AddUnlessPresent("x"));
  day.Clear();
  EXPECT_EQ(day.FileBytes(), "");
  EXPECT_TRUE(day.AddUnlessPresent("y"));
}

// Each byte that a key may treat as another: ASCII letters of the other
// case, and full-width letters' trail bytes of the other case.
std::string OtherCaseByte(unsigned char b) {
  if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z')) return std::string(1, static_cast<char>(b ^ 0x20));
  if (b >= 0x60 && b <= 0x79) return std::string(1, static_cast<char>(b + 0x21));
  if (b >= 0x81 && b <= 0x9A) return std::string(1, static_cast<char>(b - 0x21));
  return "";
}

TEST(FoldingKeyer, LinesWithEqualKeysHaveEqualHashes) {
  // Pairs with equal keys around the eight-byte steps of the hash: a lead
  // byte closing a step whose trail byte (an ASCII letter, or a full-width
  // letter's) opens the next; a lead byte as the last byte; trail bytes in
  // the range of A-Z; high bytes in the tail; steps of exactly eight bytes.
  const struct {
    const char* name;
    std::string a, b;
  } pairs[] = {
      {"empty", "", ""},
      {"one letter", "a", "A"},
      {"a short line", "PPP up", "ppp UP"},
      {"exactly one step", "abcdefgh", "ABCDEFGH"},
      {"exactly two steps", "abcdefghijklmnop", "ABCDEFGHIJKLMNOP"},
      {"full-width trail opens a step",
       "1234567\x82\x81"
       "bcdefgh",
       "1234567\x82\x60"
       "BCDEFGH"},
      {"ASCII trail opens a step",
       "1234567\x83"
       "abcdefgh",
       "1234567\x83"
       "aBCDEFGH"},
      {"trail byte in A-Z", "\x83\x41x", "\x83\x41X"},
      {"lead byte last", "abcdefg\x82", "ABCDEFG\x82"},
      {"full-width letters in the tail", "abcdefgh\x82\x9a\x82\x81", "ABCDEFGH\x82\x79\x82\x60"},
      {"a log line", "2024/01/31 12:00:00 \x82\x60\x82\x81 Login from host \x83\x5c",
       "2024/01/31 12:00:00 \x82\x81\x82\x60 LOGIN FROM HOST \x83\x5c"},
      {"high bytes",
       "Stra\xdf"
       "e \xb1\xdf",
       "STRA\xdf"
       "E \xb1\xdf"},
  };
  std::string ka, kb, scratch;
  for (const auto& p : pairs) {
    kSjis.Key(p.a, ka);
    kSjis.Key(p.b, kb);
    ASSERT_EQ(ka, kb) << "[" << p.name << "]: the pair's keys must be equal";
    EXPECT_EQ(kSjis.KeyHash(p.a, scratch), kSjis.KeyHash(p.b, scratch)) << "[" << p.name << "]";
    EXPECT_EQ(kSjis.QuickHash(p.a), kSjis.QuickHash(p.b)) << "[" << p.name << "] quick";
    EXPECT_EQ(kSjis.KeyAndHash(p.a, scratch), kSjis.KeyHash(p.b, scratch)) << "[" << p.name << "]";
    EXPECT_EQ(scratch, ka) << "[" << p.name << "]: KeyAndHash writes the key";
  }

  // Every suffix of each line (so each byte takes every place in a step),
  // with each byte in turn and then all bytes put in their other case: where
  // the keyer calls the result equal, the hashes must agree.
  const FoldingKeyer keyers[] = {FoldingKeyer(Dbcs::ShiftJis()), FoldingKeyer(Dbcs::SingleByte())};
  for (const FoldingKeyer& keyer : keyers) {
    for (const auto& p : pairs) {
      for (size_t start = 0; start <= p.a.size(); ++start) {
        const std::string part = p.a.substr(start);
        keyer.Key(part, ka);
        const uint64_t hash = keyer.KeyHash(part, scratch);
        std::string all = part;
        for (size_t k = 0; k <= part.size(); ++k) {
          std::string variant = part;
          if (k < part.size()) {
            const std::string other = OtherCaseByte(static_cast<unsigned char>(part[k]));
            if (other.empty()) continue;
            variant[k] = all[k] = other[0];
          } else {
            variant = all;
          }
          keyer.Key(variant, kb);
          if (kb != ka) continue;
          EXPECT_EQ(keyer.KeyHash(variant, scratch), hash)
              << "[" << p.name << "] from byte " << start << ", changed at " << k << ": [" << variant << "]";
          EXPECT_EQ(keyer.QuickHash(variant), keyer.QuickHash(part))
              << "[" << p.name << "] quick, from byte " << start << ", changed at " << k << ": [" << variant << "]";
        }
      }
    }
  }
}

TEST(FoldingKeyer, HashesTellApartLinesThatDifferInAnyByte) {
  // A line changed in one byte at every place, to other bytes that no key
  // folds onto it: a hash that skipped a byte (the tail, a step's edge)
  // would give two of them the same hash.
  const std::string base = "2024/01/31 12:00:00 PPP[42] Up \x82\x60x";
  std::map<uint64_t, std::string> seen;
  std::string scratch;
  for (size_t length = 0; length <= base.size(); ++length) {
    const std::string line = base.substr(0, length);
    for (size_t k = 0; k <= line.size(); ++k) {
      for (const char c : std::string("0123456789")) {
        std::string variant = line;
        if (k < line.size()) {
          if (variant[k] == c) continue;
          variant[k] = c;
        } else if (c != '0') {
          continue;
        }
        const auto [at, added] = seen.emplace(kSjis.KeyHash(variant, scratch), variant);
        EXPECT_TRUE(added || at->second == variant) << "[" << variant << "] and [" << at->second << "]";
      }
    }
  }
}

struct SaveCase {
  const char* name;
  std::string file;  // the day file's bytes
  std::vector<std::string_view> page;
  bool changed;
  std::string head;  // what the save writes: head, then the added lines
  std::vector<std::string_view> added;
};

TEST(DayList, WritesTheFileAsReadThenTheAddedLinesOrNothing) {
  const SaveCase cases[] = {
      {"new lines after a stored file", "a\r\nb\r\n", {"B", "c", "C", "d"}, true, "a\r\nb\r\n", {"c", "d"}},
      {"nothing new", "a\r\nb\r\n", {"A", "b", "B"}, false, "a\r\nb\r\n", {}},
      {"nothing at all", "a\r\n", {}, false, "a\r\n", {}},
      {"an empty file", "", {}, false, "", {}},
      {"an empty line is a line", "\r\n", {"", "x"}, true, "\r\n", {"x"}},
      {"LF breaks are rewritten", "a\nb\n", {"A"}, true, "a\r\nb\r\n", {}},
      {"a last line without break", "a\r\nb", {"b"}, true, "a\r\nb\r\n", {}},
      {"a lone CR", "a\rb\r\n", {"c"}, true, "a\r\nb\r\n", {"c"}},
      {"bytes after a NUL are dropped", std::string("a\r\n\0b\r\n", 7), {"b"}, true, "a\r\n", {"b"}},
      {"the file's own duplicates stay", "a\r\nA\r\n", {"a"}, false, "a\r\nA\r\n", {}},
  };
  for (const auto& c : cases) {
    DayList day(kSjis);
    day.AssignFile(c.file);
    day.AddUnlessPresent(c.page);
    EXPECT_EQ(day.Changed(), c.changed) << "[" << c.name << "]";
    EXPECT_EQ(day.Added(), c.added) << "[" << c.name << "]";
    const auto [head, tail] = day.SaveBytes();
    EXPECT_EQ(head, c.head) << "[" << c.name << "]";
    std::string joined;
    for (std::string_view line : c.added) joined.append(line.data(), line.size()).append("\r\n");
    EXPECT_EQ(tail, joined) << "[" << c.name << "]";
  }
}

TEST(DayList, WithoutADayFileASaveAlwaysWrites) {
  DayList day(kSjis);
  day.Clear();
  EXPECT_TRUE(day.Changed());
  day.AddUnlessPresent(std::vector<std::string_view>{"x", "X", "y"});
  EXPECT_EQ(day.FileBytes(), "x\r\ny\r\n");
  // A second group is checked against the lines added by the first.
  day.AddUnlessPresent(std::vector<std::string_view>{"Y", "z", "x"});
  EXPECT_EQ(day.Added(), (std::vector<std::string_view>{"x", "y", "z"}));
}

TEST(DayList, AgreesWithALinearScanOverAFileOfManyLines) {
  // A file of near misses sharing long prefixes, then a page of case
  // variants, repeats and new lines, checked against a plain scan.
  std::string file;
  std::vector<std::string> fileLines, pageLines;
  for (int i = 0; i < 3000; ++i) {
    fileLines.push_back("2024/01/31 12:00:00 entry " + std::to_string(i % 2100) + (i % 7 == 0 ? " \x82\x81" : ""));
    file += fileLines.back() + "\r\n";
  }
  for (int i = 0; i < 1500; ++i) {
    std::string line = "2024/01/31 12:00:00 ENTRY " + std::to_string(i * 3 % 2500) + (i % 5 == 0 ? " \x82\x60" : "");
    pageLines.push_back(line);
  }
  std::vector<std::string_view> page(pageLines.begin(), pageLines.end());
  std::vector<std::string> expected;
  std::string key, other;
  std::vector<std::string> held = fileLines;
  for (const std::string& line : pageLines) {
    kSjis.Key(line, key);
    bool present = false;
    for (const std::string& h : held) {
      kSjis.Key(h, other);
      if (other == key) {
        present = true;
        break;
      }
    }
    if (present) continue;
    held.push_back(line);
    expected.push_back(line);
  }
  DayList day(kSjis);
  day.AssignFile(file);
  day.AddUnlessPresent(page);
  const std::vector<std::string_view> added = day.Added();
  ASSERT_EQ(added.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(added[i], expected[i]) << "added line " << i;
  EXPECT_EQ(day.SaveBytes().first, file);
}

}  // namespace
}  // namespace vemlo

namespace vemlo {
namespace {

TEST(DayList, AnOpenDayFileReadInPiecesGivesWhatItsBytesInMemoryGive) {
  // Pieces from one byte up, so that every break, CR LF pair, NUL and long
  // line falls on a piece's edge somewhere; the day list holding the same
  // bytes in memory says what must come out.
  const struct {
    const char* name;
    std::string file;
    std::vector<std::string_view> page;
  } cases[] = {
      {"stored form, new lines", "alpha\r\nbeta\r\ngamma\r\n", {"BETA", "delta", "Alpha", "epsilon"}},
      {"stored form, nothing new", "alpha\r\nbeta\r\ngamma\r\n", {"GAMMA", "alpha"}},
      {"an empty file", "", {"a"}},
      {"only a break", "\r\n", {"", "b"}},
      {"LF breaks", "alpha\nbeta\n", {"Beta", "c"}},
      {"LF then CR", "alpha\n\rbeta\r\n", {"", "x"}},
      {"CR breaks", "alpha\rbeta\r\rgamma\r", {"BETA", "", "delta"}},
      {"a lone CR before CR LF", "alpha\r\r\nbeta\r\n", {"BETA", ""}},
      {"no break at the end", "alpha\r\nbeta", {"beta", "c"}},
      {"a NUL in a later line", std::string("alpha\r\nbeta\r\nga\0mma\r\ndelta\r\n", 27), {"ga", "delta"}},
      {"only NULs", std::string("\0\0\0", 3), {"x"}},
      {"a long line", "a\r\n" + std::string(100, 'x') + "\r\nb\r\n", {std::string_view("XXXX"), "B", "c"}},
      {"a long line without break", std::string(70, 'y'), {"Y", "z"}},
  };
  test::TempDir dir;
  const std::string path = dir / "20240131.log";
  const std::string saved = dir / "saved.log";
  FileSystem& fs = SystemFileSystem();
  for (const auto& c : cases) {
    DayList inMemory(kSjis);
    inMemory.AssignFile(c.file);
    inMemory.AddUnlessPresent(c.page);
    const bool changed = inMemory.Changed();
    const std::string bytes = inMemory.FileBytes();
    const std::vector<std::string_view> added = inMemory.Added();
    for (const size_t piece :
         {size_t{1}, size_t{2}, size_t{3}, size_t{5}, size_t{8}, size_t{64}, DayList::kPieceBytes}) {
      const std::string name = std::string("[") + c.name + "] in pieces of " + std::to_string(piece);
      test::WriteBytes(path, c.file);
      DayList day(kSjis, piece);
      day.AssignFile(fs.OpenFile(path, 1 << 20));
      day.AddUnlessPresent(c.page);
      EXPECT_EQ(day.Changed(), changed) << name;
      EXPECT_EQ(day.Added(), added) << name;
      EXPECT_EQ(day.Count(), inMemory.Count()) << name;
      day.Save(fs, saved);
      EXPECT_EQ(test::ReadBytes(saved), bytes) << name;
    }
  }
}

TEST(DayList, AnOpenDayFileIsSavedFromTheFileAsOpened) {
  // Renamed over after the open (a copy of the archive put back, say): the
  // lines were checked against the file as opened, and it is what is saved.
  test::TempDir dir;
  const std::string path = dir / "20240131.log";
  test::WriteBytes(path, "a\r\nb\r\n");
  DayList day(kSjis, 2);
  day.AssignFile(SystemFileSystem().OpenFile(path, 1 << 20));
  test::WriteBytes(dir / "other.log", "other\r\n");
  std::filesystem::rename(dir / "other.log", path);
  day.AddUnlessPresent(std::vector<std::string_view>{"A", "c"});
  day.Save(SystemFileSystem(), path);
  EXPECT_EQ(test::ReadBytes(path), "a\r\nb\r\nc\r\n");
}

TEST(DayList, AnOpenDayFilePastTheLimitIsTooLarge) {
  test::TempDir dir;
  const std::string path = dir / "20240131.log";
  test::WriteBytes(path, "a\r\nb\r\n");
  EXPECT_EQ(test::ErrorOf([&] { SystemFileSystem().OpenFile(path, 5); }), Format(texts::kFileTooLarge, path.c_str()));
  // Grown past it after the open: the pass that reads on says so (a file
  // system that reads the file whole at the open has seen all of it).
  std::unique_ptr<FileReader> file = SystemFileSystem().OpenFile(path, 6);
  if (file->Bytes()) return;
  DayList day(kSjis, 2);
  day.AssignFile(std::move(file));
  {
    // Grown in place, as by an append.
    std::FILE* f = std::fopen(path.c_str(), "ab");
    ASSERT_NE(f, nullptr);
    std::fputs("c\r\n", f);
    std::fclose(f);
  }
  EXPECT_EQ(test::ErrorOf([&] { day.AddUnlessPresent("x"); }), Format(texts::kFileTooLarge, path.c_str()));
}

}  // namespace
}  // namespace vemlo
