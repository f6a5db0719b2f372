// The system's file layer on real files, on both systems: whole files read
// back byte for byte at the sizes around its read steps, and a file replaced
// from two pieces.
#include "util/file_system.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "support/test_support.h"
#include "util/error.h"
#include "util/texts.h"

namespace vemlo {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

// Each byte depends on its position through i * 131 + i / 251, truncated to a char. A chunk read
// from the wrong offset, dropped or doubled therefore shows up as a mismatch rather than matching
// by chance.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 + i / 251);
  return bytes;
}

TEST(SystemFileSystem, ReadsEveryByteOfFilesOfAnySize) {
  TempDir dir;
  const std::string path = dir / "20240131.log";
  // 65535, 65536 and 65537 straddle 65536 bytes, and 300001 is no multiple of it, so reads that
  // end mid-way are covered too.
  for (size_t size : {0u, 1u, 65535u, 65536u, 65537u, 300001u}) {
    WriteBytes(path, Pattern(size));
    EXPECT_EQ(SystemFileSystem().ReadFile(path, size), Pattern(size)) << "[" << size << " bytes]";
    EXPECT_EQ(SystemFileSystem().ReadFileBuffer(path, size).View(), Pattern(size)) << "[" << size << " bytes, buffer]";
    // The limit passed is one below the file's size, so each read must refuse with kFileTooLarge.
    // For size 0, size - 1 wraps to the largest size_t, so the read succeeds and ErrorOf reports
    // no error.
    EXPECT_EQ(test::ErrorOf([&] { SystemFileSystem().ReadFileBuffer(path, size - 1); }),
              size == 0 ? "(no error)" : Format(texts::kFileTooLarge, path.c_str()))
        << "[" << size << " bytes, buffer, one over]";
    EXPECT_EQ(test::ErrorOf([&] { SystemFileSystem().ReadFile(path, size - 1); }),
              size == 0 ? "(no error)" : Format(texts::kFileTooLarge, path.c_str()))
        << "[" << size << " bytes, one over]";
  }
}

// Resize keeps the bytes already held up to the smaller of the old and new sizes. Bytes past them
// after growing are not relied on, which is why "cd" is written in before shrinking to four.
TEST(FileBuffer, GrowingAndShrinkingKeepsTheBytesRead) {
  FileBuffer buffer(std::string_view("abc"));
  buffer.Resize(2);
  EXPECT_EQ(buffer.View(), "ab") << "[shrunk]";
  buffer.Resize(70000);  // past its capacity: a new buffer, the bytes moved over
  std::memcpy(buffer.Data() + 2, "cd", 2);
  buffer.Resize(4);
  EXPECT_EQ(buffer.View(), "abcd") << "[grown and shrunk again]";
  EXPECT_EQ(FileBuffer().View(), "") << "[empty]";
  FileBuffer moved = std::move(buffer);
  EXPECT_EQ(moved.View(), "abcd") << "[moved]";
}

// ReplaceFileParts writes the head then the tail as the file's whole new content, even when either
// is empty. The folder listing afterwards shows no leftover temporary beside the file.
TEST(SystemFileSystem, ReplacesAFileFromTwoPieces) {
  TempDir dir;
  const std::string path = dir / "20240131.log";
  const struct {
    const char* name;
    std::string head, tail;
  } cases[] = {
      {"both", "a\r\nb\r\n", "c\r\n"},
      {"head only", "a\r\n", ""},
      {"tail only", "", "c\r\n"},
      {"neither", "", ""},
      {"large", Pattern(1 << 20), Pattern(70000)},
  };
  for (const auto& c : cases) {
    WriteBytes(path, "old\r\n");
    SystemFileSystem().ReplaceFileParts(path, c.head, c.tail);
    EXPECT_EQ(ReadBytes(path), c.head + c.tail) << "[" << c.name << "]";
    EXPECT_EQ(test::ListFiles(dir.Path()), std::vector<std::string>{"20240131.log"}) << "[" << c.name << "]";
  }
}

TEST(SystemFileSystem, ReplacesAFileWithTheHeadOfAnOpenFileAndATail) {
  TempDir dir;
  const std::string path = dir / "20240131.log";
  const std::string source = dir / "source.log";
  const struct {
    const char* name;
    std::string from;
    uint64_t head;
    std::string tail;
    std::string expected;  // empty: the copy fails
  } cases[] = {
      {"all of it and a tail", "a\r\nb\r\n", 6, "c\r\n", "a\r\nb\r\nc\r\n"},
      {"the first bytes", "a\r\nb\r\n", 3, "", "a\r\n"},
      {"nothing of it", "a\r\n", 0, "c\r\n", "c\r\n"},
      {"large", Pattern(300001), 300001, Pattern(70000), Pattern(300001) + Pattern(70000)},
      {"more than it holds", "a\r\n", 4, "c\r\n", ""},
  };
  for (const auto& c : cases) {
    WriteBytes(path, "old\r\n");
    WriteBytes(source, c.from);
    // The second argument is 1 << 20, above every source's size in the table.
    const std::unique_ptr<FileReader> file = SystemFileSystem().OpenFile(source, 1 << 20);
    const std::string error =
        test::ErrorOf([&] { SystemFileSystem().ReplaceFileCopying(path, *file, c.head, c.tail); });
    // A head larger than the source, as in "more than it holds", must fail with kStreamWriteError
    // and leave the old content in place. The source stays in the folder in either case.
    if (c.expected.empty()) {
      EXPECT_EQ(error, texts::kStreamWriteError) << "[" << c.name << "]";
      EXPECT_EQ(ReadBytes(path), "old\r\n") << "[" << c.name << "]";
    } else {
      EXPECT_EQ(error, "(no error)") << "[" << c.name << "]";
      EXPECT_EQ(ReadBytes(path), c.expected) << "[" << c.name << "]";
    }
    EXPECT_EQ(test::ListFiles(dir.Path()), (std::vector<std::string>{"20240131.log", "source.log"}))
        << "[" << c.name << "]";
  }
}

TEST(SystemFileSystem, AnOpenFileIsReadAtAnyOffset) {
  TempDir dir;
  const std::string path = dir / "20240131.log";
  WriteBytes(path, Pattern(70000));
  const std::unique_ptr<FileReader> file = SystemFileSystem().OpenFile(path, 70000);
  const struct {
    uint64_t offset;
    size_t want, got;
  } cases[] = {{0, 10, 10}, {69990, 100, 10}, {70000, 10, 0}, {80000, 10, 0}, {12345, 40000, 40000}};
  for (const auto& c : cases) {
    std::string out(c.want, '\0');
    // ReadAt returns how many bytes it got. A read crossing the end stops there: 69990 with 100
    // wanted gives 10. A read at or past the end gives 0.
    const size_t got = file->ReadAt(c.offset, &out[0], c.want);
    EXPECT_EQ(got, c.got) << "[at " << c.offset << "]";
    // The offset is clamped to 70000 so substr does not throw for the case at 80000, where the
    // expected text is empty.
    EXPECT_EQ(out.substr(0, got), Pattern(70000).substr(std::min<uint64_t>(c.offset, 70000), got))
        << "[at " << c.offset << "]";
  }
  // Opening a missing file throws kFileCannotOpen with the system's ENOENT reason attached.
  EXPECT_EQ(test::ErrorOf([&] { SystemFileSystem().OpenFile(dir / "missing.log", 10); }),
            test::WithSystemReason(Format(texts::kFileCannotOpen, (dir / "missing.log").c_str()), ENOENT));
}

// Two locks of one file, as two processes take them: the second waits out
// its wait and is refused, or gets the lock the moment the first lets go.
TEST(SystemFileSystem, ALockKeepsASecondOneWaitingThenBusy) {
  using std::chrono::milliseconds;
  using Clock = std::chrono::steady_clock;
  TempDir dir;
  FileSystem& fs = SystemFileSystem();
  const std::string path = dir / "vemlo.lock";
  // A zero wait takes the lock at once or not at all. The holder keeps it in first.lock until that
  // is reset.
  LockAttempt first = fs.LockFile(path, milliseconds(0));
  ASSERT_EQ(first.result, LockAttempt::kLocked);
  ASSERT_TRUE(first.lock);

  const Clock::time_point start = Clock::now();
  const LockAttempt refused = fs.LockFile(path, milliseconds(300));
  const Clock::duration waited = Clock::now() - start;
  EXPECT_EQ(refused.result, LockAttempt::kBusy) << "[held]";
  EXPECT_FALSE(refused.lock) << "[held]";
  EXPECT_GE(waited, milliseconds(300)) << "[held: waits out the wait]";
  // The upper bound only catches a wait that never ends. It is loose so that a slow machine still
  // passes.
  EXPECT_LT(waited, milliseconds(5000)) << "[held: no longer]";

  // Let go while the second one waits: it is taken long before the wait ends.
  std::thread release([&] {
    // The 200 ms delay lets the main thread enter its 30 s wait before the lock is let go.
    std::this_thread::sleep_for(milliseconds(200));
    first.lock.reset();
  });
  const Clock::time_point again = Clock::now();
  LockAttempt taken = fs.LockFile(path, milliseconds(30000));
  const Clock::duration tookFor = Clock::now() - again;
  // Joining before the checks makes sure the release thread is done with first before the test
  // goes on.
  release.join();
  EXPECT_EQ(taken.result, LockAttempt::kLocked) << "[let go during the wait]";
  EXPECT_LT(tookFor, milliseconds(15000)) << "[let go during the wait]";

  // The lock file stays, empty, when no one holds it.
  taken.lock.reset();
  EXPECT_EQ(fs.LockFile(path, milliseconds(0)).result, LockAttempt::kLocked) << "[free]";
  EXPECT_EQ(test::ListFiles(dir.Path()), std::vector<std::string>{"vemlo.lock"});
  EXPECT_EQ(ReadBytes(path), "");
  // A lock in a folder that does not exist gives kUnavailable, not kBusy, so a missing folder is
  // told apart from a held lock.
  EXPECT_EQ(fs.LockFile(dir / "missing/vemlo.lock", milliseconds(1000)).result, LockAttempt::kUnavailable)
      << "[no folder]";
}

// Killed writers leave their temporaries; the next replace of the file
// removes those whose process is gone, and no others.
TEST(SystemFileSystem, AReplaceRemovesTheTemporariesOfWritersThatAreGone) {
  TempDir dir;
  const std::string path = dir / "20240131.log";
  // A process id far above any the systems hand out; ours stands for a live one.
  const std::string gone = path + ".2147483646-0.tmp", live = path + "." + std::to_string(::getpid()) + "-99.tmp";
  // Each of these misses that form in some way: a different layout, a process id that is no
  // number, an id too large for the systems' process ids, or a temporary of another day's file.
  // All must stay.
  const std::string notOurs[] = {path + ".tmp.x", path + ".x-1.tmp", path + ".9999999999-0.tmp",
                                 dir / "20240130.log.2147483646-0.tmp"};
  for (const std::string& file : {gone, live}) WriteBytes(file, "cut sh");
  for (const std::string& file : notOurs) WriteBytes(file, "other");
  SystemFileSystem().ReplaceFile(path, "new\r\n");
  EXPECT_EQ(ReadBytes(path), "new\r\n");
  EXPECT_FALSE(test::Exists(gone));
  EXPECT_TRUE(test::Exists(live)) << "this process lives";
  for (const std::string& file : notOurs) EXPECT_TRUE(test::Exists(file)) << file;
}

}  // namespace
}  // namespace vemlo
