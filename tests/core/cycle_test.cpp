#include "collect/cycle.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "collect/lines.h"
#include "support/test_support.h"
#include "util/error.h"
#include "util/texts.h"

namespace vemlo {
namespace {

class CycleTest : public testing::Test {
 protected:
  // One cycle with the given page; returns the error text, empty on success.
  std::string Run(const ResponseLines& page) {
    const std::string error = ErrorOf([&] {
      collector_.RunCycle(
          state_, [&] { return page; }, [&] { return folder_; });
    });
    return error == test::kNoError ? "" : error;
  }
  std::string Day(const std::string& key) { return ReadBytes(dir_ / (key.substr(0, 4) + "/" + key + ".log")); }

  TempDir dir_;
  std::string folder_ = dir_.Path();
  CollectState state_;
  Collector collector_{SystemFileSystem(), SystemLineKeyer()};
};

TEST_F(CycleTest, FilesLinesUnderTheirDayAndAddsOnlyMissingOnes) {
  const ResponseLines page = {
      "2024/01/30 23:59:59 a", "2024/01/31 00:00:01 b", "2024/01/30 23:59:58 c",
      "2024/01/31 00:00:01 B",  // a case variant of an archived line
      "2024/01/31 00:00:02 d", "2024/01/31 00:00:02 d",
  };
  ASSERT_EQ(Run(page), "");
  EXPECT_EQ(Day("20240130"), "2024/01/30 23:59:59 a\r\n2024/01/30 23:59:58 c\r\n");
  EXPECT_EQ(Day("20240131"), "2024/01/31 00:00:01 b\r\n2024/01/31 00:00:02 d\r\n");
  EXPECT_EQ(state_.lastDay, "20240131");
  EXPECT_EQ(state_.logFile, dir_ / "2024/20240131.log");

  // The same page again adds nothing; a new line goes at the end.
  ASSERT_EQ(Run(page), "");
  ASSERT_EQ(Run({"2024/01/31 00:00:03 e", "2024/01/30 23:59:59 A"}), "");
  EXPECT_EQ(Day("20240130"), "2024/01/30 23:59:59 a\r\n2024/01/30 23:59:58 c\r\n");
  EXPECT_EQ(Day("20240131"), "2024/01/31 00:00:01 b\r\n2024/01/31 00:00:02 d\r\n2024/01/31 00:00:03 e\r\n");
  EXPECT_EQ(ListFiles(dir_.Path()), (std::vector<std::string>{"2024/20240130.log", "2024/20240131.log", "vemlo.lock"}));
}

TEST_F(CycleTest, LinesDroppedByTheRouterStayArchived) {
  ASSERT_EQ(Run({"2024/02/01 a", "2024/02/01 b"}), "");
  ASSERT_EQ(Run({"2024/02/01 b", "2024/02/01 c"}), "");
  EXPECT_EQ(Day("20240201"), "2024/02/01 a\r\n2024/02/01 b\r\n2024/02/01 c\r\n");
}

TEST_F(CycleTest, AnEmptyPageFirstWritesNothingLaterRewritesTheCurrentDay) {
  ASSERT_EQ(Run({}), "");
  EXPECT_TRUE(ListFiles(dir_.Path()).empty());

  ASSERT_EQ(Run({"2024/03/01 a"}), "");
  WriteBytes(dir_ / "2024/20240301.log", std::string("x\ny\r\rz\0after", 13));
  ASSERT_EQ(Run({}), "");
  EXPECT_EQ(Day("20240301"), "x\r\ny\r\n\r\nz\r\n");

  std::remove((dir_ / "2024/20240301.log").c_str());
  ASSERT_EQ(Run({}), "");
  EXPECT_EQ(Day("20240301"), "");
}

TEST_F(CycleTest, UndatedLinesFollowTheKeyOfTheirFirstTenBytes) {
  // Empty keys before the first dated line of the first cycle are dropped;
  // as the last lines of a page they go to ".log" in the archive folder.
  ASSERT_EQ(Run({"", "2024/04/01 a", "ab/c", ""}), "");
  EXPECT_EQ(Day("20240401"), "2024/04/01 a\r\n");
  EXPECT_EQ(ReadBytes(dir_ / "abc/abc.log"), "ab/c\r\n");
  EXPECT_EQ(ReadBytes(dir_ / ".log"), "\r\n");
  EXPECT_EQ(ListFiles(dir_.Path()),
            (std::vector<std::string>{".log", "2024/20240401.log", "abc/abc.log", "vemlo.lock"}));
}

TEST_F(CycleTest, AnUnsafeKeyWritesNothingAnywhereAndIsForgotten) {
  folder_ = dir_ / "archive";
  const ResponseLines pages[] = {
      {"2024/05/01 a", "..\\..\\out", "2024/05/01 b"},
      {"2024/05/01 a", "../../out\\x"},
      {"2024/05/01 a", "CON"},
      {"2024/05/01 a", "<html><head><title>"},
  };
  for (const auto& page : pages) {
    const std::string error = Run(page);
    const std::string text = texts::kFileCannotCreate;
    const size_t path = text.find("%s");
    EXPECT_EQ(error.rfind(text.substr(0, path), 0), 0u) << page[1] << ": " << error;
    EXPECT_NE(error.find(text.substr(path + 2)), std::string::npos) << page[1] << ": " << error;
    EXPECT_TRUE(state_.lastDay.empty() && state_.logFile.empty()) << page[1];
  }
  EXPECT_EQ(ListFiles(dir_.Path()), (std::vector<std::string>{"archive/2024/20240501.log", "archive/vemlo.lock"}));
  // The cycle ends at the unsafe day, so "b" waits for a page without it.
  EXPECT_EQ(ReadBytes(dir_ / "archive/2024/20240501.log"), "2024/05/01 a\r\n");
  // The next good page goes on as after a fresh start.
  ASSERT_EQ(Run({"2024/05/02 c"}), "");
}

TEST_F(CycleTest, ANewArchiveFolderTakesEffectAtTheNextChangeOfDay) {
  ASSERT_EQ(Run({"2024/06/01 a"}), "");
  folder_ = dir_ / "moved";
  ASSERT_EQ(Run({"2024/06/01 b", "2024/06/02 c"}), "");
  EXPECT_EQ(ReadBytes(dir_ / "2024/20240601.log"), "2024/06/01 a\r\n2024/06/01 b\r\n");
  EXPECT_EQ(ReadBytes(dir_ / "moved/2024/20240602.log"), "2024/06/02 c\r\n");
  // The current day stays in the old folder until the day changes.
  EXPECT_FALSE(test::Exists(dir_ / "moved/2024/20240601.log"));
}

TEST_F(CycleTest, AMissingRelativeTopFolderIsAnError) {
  folder_ = "vemlo-no-such-folder-7f3a";
  EXPECT_EQ(Run({"2024/07/01 a"}), texts::kCannotMakeFolder);
  EXPECT_EQ(state_.lastDay, "20240701");
  EXPECT_FALSE(test::Exists("vemlo-no-such-folder-7f3a"));
}

TEST_F(CycleTest, AFailedSaveKeepsTheOldDayAndItsState) {
  ASSERT_EQ(Run({"2024/08/01 a"}), "");
  // A folder where the next day file should go: it cannot be created.
  std::filesystem::create_directories(dir_ / "2024/20240802.log");
  const std::string error = Run({"2024/08/02 b", "2024/08/03 c"});
  EXPECT_EQ(error,
            test::WithSystemReason(Format(texts::kFileCannotCreate, (dir_ / "2024/20240802.log").c_str()), EISDIR));
  EXPECT_EQ(state_.lastDay, "20240802");
  EXPECT_EQ(Day("20240801"), "2024/08/01 a\r\n");
  EXPECT_FALSE(test::Exists(dir_ / "2024/20240803.log"));
  EXPECT_EQ(ListFiles(dir_.Path()), (std::vector<std::string>{"2024/20240801.log", "vemlo.lock"}));
}

TEST_F(CycleTest, ADayFileIsWrittenOnlyWhenItsBytesChange) {
  // A time stamp long past shows whether a cycle wrote the file.
  const auto past = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 365);
  const std::string path = dir_ / "2024/20240901.log";
  const ResponseLines page = {"2024/09/01 a", "2024/09/01 b"};
  ASSERT_EQ(Run(page), "");
  const struct {
    const char* name;
    std::string before;  // the day file's bytes before the cycle
    ResponseLines page;
    std::string after;
    bool written;
  } cases[] = {
      {"the same page again", "2024/09/01 a\r\n2024/09/01 b\r\n", page, "2024/09/01 a\r\n2024/09/01 b\r\n", false},
      {"case variants",
       "2024/09/01 a\r\n2024/09/01 b\r\n",
       {"2024/09/01 A", "2024/09/01 B"},
       "2024/09/01 a\r\n2024/09/01 b\r\n",
       false},
      {"an empty page", "2024/09/01 a\r\n", {}, "2024/09/01 a\r\n", false},
      {"a new line", "2024/09/01 a\r\n", page, "2024/09/01 a\r\n2024/09/01 b\r\n", true},
      {"a hand-edited file", "2024/09/01 a\n2024/09/01 b", page, "2024/09/01 a\r\n2024/09/01 b\r\n", true},
      {"an empty page on a hand-edited file", "2024/09/01 a\r\n\n", {}, "2024/09/01 a\r\n\r\n", true},
  };
  for (const auto& c : cases) {
    WriteBytes(path, c.before);
    std::filesystem::last_write_time(path, past);
    const auto stamp = std::filesystem::last_write_time(path);  // as the file system keeps it
    ASSERT_EQ(Run(c.page), "") << "[" << c.name << "]";
    EXPECT_EQ(ReadBytes(path), c.after) << "[" << c.name << "]";
    EXPECT_EQ(std::filesystem::last_write_time(path) != stamp, c.written) << "[" << c.name << "]";
    EXPECT_EQ(ListFiles(dir_ / "2024"), std::vector<std::string>{"20240901.log"}) << "[" << c.name << "]";
  }
}

TEST_F(CycleTest, EveryDayOfAPageIsMergedAsItsLinesCome) {
  // Days alternate: each change of day saves one day and reads the next, so
  // the second group of a day sees the lines the first one added.
  const ResponseLines page = {"2024/10/01 a", "2024/10/02 x", "2024/10/01 A",
                              "2024/10/01 b", "2024/10/02 y", "2024/10/01 b"};
  ASSERT_EQ(Run(page), "");
  EXPECT_EQ(Day("20241001"), "2024/10/01 a\r\n2024/10/01 b\r\n");
  EXPECT_EQ(Day("20241002"), "2024/10/02 x\r\n2024/10/02 y\r\n");
}

// The system's file system, counting the bytes read from the files it opens.
class CountingFileSystem : public FileSystem {
 public:
  size_t bytesRead = 0;

  PathRules Rules() const override { return fs_.Rules(); }
  bool IsFile(const std::string& path) override { return fs_.IsFile(path); }
  bool IsFolder(const std::string& path) override { return fs_.IsFolder(path); }
  bool MakeFolder(const std::string& path) override { return fs_.MakeFolder(path); }
  std::string ReadFile(const std::string& path, size_t maxBytes) override {
    std::string bytes = fs_.ReadFile(path, maxBytes);
    bytesRead += bytes.size();
    return bytes;
  }
  std::unique_ptr<FileReader> OpenFile(const std::string& path, size_t maxBytes) override {
    return std::make_unique<Reader>(fs_.OpenFile(path, maxBytes), bytesRead);
  }
  void ReplaceFile(const std::string& path, std::string_view bytes) override { fs_.ReplaceFile(path, bytes); }
  std::optional<FileIdentity> Identity(const std::string& path) override { return fs_.Identity(path); }
  LockAttempt LockFile(const std::string& path, std::chrono::milliseconds wait) override {
    return fs_.LockFile(path, wait);
  }

 private:
  class Reader : public FileReader {
   public:
    Reader(std::unique_ptr<FileReader> file, size_t& count) : file_(std::move(file)), count_(count) {}
    size_t ReadAt(uint64_t offset, char* out, size_t n) override {
      const size_t got = file_->ReadAt(offset, out, n);
      count_ += got;
      return got;
    }
    std::optional<std::string_view> Bytes() const override {
      const auto bytes = file_->Bytes();
      if (bytes) count_ += bytes->size();
      return bytes;
    }
    std::optional<FileIdentity> Identity() const override { return file_->Identity(); }

   private:
    std::unique_ptr<FileReader> file_;
    size_t& count_;
  };
  FileSystem& fs_ = SystemFileSystem();
};

// Waits until a file written now gets a later time stamp than path has, so
// that a change made next is one a later look at the file can tell from the
// cycle's own save (file times move in clock ticks).
void WaitForNextFileTime(const std::string& path) {
  const std::string probe = path + ".probe";
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < limit) {
    WriteBytes(probe, "x");
    if (std::filesystem::last_write_time(probe) > std::filesystem::last_write_time(path)) break;
  }
  std::filesystem::remove(probe);
}

TEST(RememberedDayFile, ReadAgainWhenAnyoneElseChangedIt) {
  // A collector that remembers its day files, after two cycles with the same
  // page; then another process changes the day file, and the next cycle
  // must find what the file holds now, not what it held.
  const std::string a = "2024/09/01 00:00:01 alpha\r\n", b = "2024/09/01 00:00:02 beta\r\n",
                    c = "2024/09/01 00:00:03 gamma\r\n", z = "2024/09/01 00:00:02 zeta\r\n",
                    d = "2024/09/01 00:00:04 delta\r\n";
  auto lines = [](const std::string& text) {
    ResponseLines page;
    ForEachLine(text, [&](std::string_view line) { page.emplace_back(line); });
    return page;
  };
  auto inPlace = [](const std::string& path, size_t offset, const std::string& bytes) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(offset));
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  };
  const struct {
    const char* name;
    std::function<void(const std::string&)> change;
    std::string lastPage, expected;
  } cases[] = {
      {"left alone", [](const std::string&) {}, a + b + c, a + b + c},
      {"left alone, a new line on the page", [](const std::string&) {}, a + b + c + d, a + b + c + d},
      {"a line changed in place, same size", [&](const std::string& path) { inPlace(path, a.size(), z); }, a + b + c,
       a + z + c + b},
      {"replaced by another file",
       [&](const std::string& path) {
         WriteBytes(path + ".new", a + c);
         std::filesystem::rename(path + ".new", path);
       },
       a + b + c, a + c + b},
      {"cut short", [&](const std::string& path) { std::filesystem::resize_file(path, a.size()); }, a + b + c,
       a + b + c},
      {"removed", [&](const std::string& path) { std::filesystem::remove(path); }, a + b + c, a + b + c},
  };
  for (const auto& t : cases) {
    TempDir dir;
    const std::string folder = dir.Path();
    const std::string day = dir / "2024/20240901.log";
    CountingFileSystem fs;
    Collector collector(fs, SystemLineKeyer());
    collector.RememberDayFiles();
    CollectState state;
    auto cycle = [&](const std::string& page) {
      const ResponseLines l = lines(page);
      collector.RunCycle(
          state, [&] { return l; }, [&] { return folder; });
    };
    cycle(a + b + c);
    cycle(a + b + c);
    ASSERT_EQ(ReadBytes(day), a + b + c) << t.name;
    WaitForNextFileTime(day);
    t.change(day);
    fs.bytesRead = 0;
    cycle(t.lastPage);
    EXPECT_EQ(ReadBytes(day), t.expected) << t.name;
    // Where the system tells a file's identity, a page with nothing new for
    // a file left alone costs no read of it.
    if (std::string(t.name) == "left alone" && fs.Identity(day)) {
      EXPECT_EQ(fs.bytesRead, 0u) << t.name;
    }
  }
}

}  // namespace
}  // namespace vemlo
