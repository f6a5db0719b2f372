// The Windows file layer on real files under Wine: another program holding a
// day file, the replace that never leaves a day file half written, and the
// disk that fills up during a save.
#include <windows.h>
#include <gtest/gtest.h>

#include "collect/cycle.h"
#include "support/test_support.h"
#include "util/error.h"
#include "util/file_system.h"
#include "util/handles_win.h"

namespace vemlo {
namespace {

UniqueFile Hold(const std::string& path, DWORD share) {
  return UniqueFile(::CreateFileA(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr));
}

// The day file starts with "old\r\n" and, after every failed replace below, must still hold
// exactly those bytes.
TEST(WinFileSystem, AHeldDayFileIsNotReplacedAndKeepsItsBytes) {
  TempDir dir;
  const std::string path = dir / "20240131.log";
  WriteBytes(path, "old\r\n");
  // Each share mode in turn: none, read only, then read and write. None of the three grants delete
  // sharing, and the test expects the replace to fail under each one with the same message.
  for (DWORD share : {DWORD{0}, DWORD{FILE_SHARE_READ}, DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE}}) {
    // Hold opens the existing file for reading with the given share mode, as another program
    // holding the file would; the handle stays open until it is reset or destroyed.
    UniqueFile holder = Hold(path, share);
    ASSERT_TRUE(holder) << share;
    EXPECT_EQ(ErrorOf([&] { SystemFileSystem().ReplaceFile(path, "new\r\n"); }),
              "ファイル " + path + " を作成できません")
        << share;
    // The holder is closed before the bytes are read back. ListFiles then shows that the failed
    // replace left no extra file beside the day file.
    holder.Reset();
    EXPECT_EQ(ReadBytes(path), "old\r\n") << share;
    EXPECT_EQ(ListFiles(dir.Path()), std::vector<std::string>{"20240131.log"}) << share;
  }
  // With no holder left, the same replace succeeds, so the earlier failures came from the open
  // handle.
  SystemFileSystem().ReplaceFile(path, "new\r\n");
  EXPECT_EQ(ReadBytes(path), "new\r\n");
}

TEST(WinFileSystem, ADayFileHeldWithoutSharingCannotBeRead) {
  TempDir dir;
  const std::string path = dir / "20240131.log";
  WriteBytes(path, "x\r\n");
  {
    // Share mode 0 denies even reading, so ReadFile fails with the open message; the block closes
    // the handle right after.
    UniqueFile holder = Hold(path, 0);
    EXPECT_EQ(ErrorOf([&] { SystemFileSystem().ReadFile(path, 1000); }), "ファイル " + path + " は開けません");
  }
  // A holder that shares reading does not stop the read.
  UniqueFile reader = Hold(path, FILE_SHARE_READ);
  EXPECT_EQ(SystemFileSystem().ReadFile(path, 1000), "x\r\n");
}

TEST(WinFileSystem, ACycleOnAHeldDayFileFailsAndLosesNothing) {
  TempDir dir;
  CollectState state;
  Collector collector(SystemFileSystem(), SystemLineKeyer());
  const std::string folder = dir.Path();
  // run hands one page of lines to a cycle and returns the error text, or "(no error)". The folder
  // lambda gives the save folder on each call.
  auto run = [&](ResponseLines page) {
    return ErrorOf([&] {
      collector.RunCycle(
          state, [&] { return page; }, [&] { return folder; });
    });
  };
  ASSERT_EQ(run({"2024/01/31 a"}), "(no error)");
  // The first cycle stored its line in a year subfolder, in a file named after the line's date.
  const std::string path = dir / "2024/20240131.log";
  {
    // Held with read sharing, the day file cannot be replaced, so the cycle with line b fails.
    UniqueFile holder = Hold(path, FILE_SHARE_READ);
    EXPECT_EQ(run({"2024/01/31 b"}), "ファイル " + path + " を作成できません");
  }
  EXPECT_EQ(ReadBytes(path), "2024/01/31 a\r\n");
  // Running the same page again appends b after a. The state did not count b as stored when its
  // cycle failed.
  ASSERT_EQ(run({"2024/01/31 b"}), "(no error)");
  EXPECT_EQ(ReadBytes(path), "2024/01/31 a\r\n2024/01/31 b\r\n");
}

TEST(WinFileSystem, PriorityIsIdleAfterEveryCycle) {
  Collector collector(SystemFileSystem(), SystemLineKeyer());
  CollectState state;
  DWORD during = 0;
  ErrorOf([&] {
    collector.RunCycle(
        state,
        [&]() -> ResponseLines {
          // The fetch records the priority class in the middle of the cycle and then throws, so
          // the check covers a cycle that ends in failure.
          during = ::GetPriorityClass(::GetCurrentProcess());
          throw Error("fetch failed");
        },
        [] { return std::string(); });
  });
  EXPECT_EQ(during, static_cast<DWORD>(NORMAL_PRIORITY_CLASS));
  // The priority is idle afterwards even though the fetch threw.
  EXPECT_EQ(::GetPriorityClass(::GetCurrentProcess()), static_cast<DWORD>(IDLE_PRIORITY_CLASS));
}

// The archive's lock as another Windows program holds it (its first byte,
// LockFileEx): busy until it lets go. A program that only opens the lock file,
// sharing it, keeps no one out.
TEST(WinFileSystem, ALockFileLockedByAnotherHandleIsBusyUntilUnlocked) {
  TempDir dir;
  const std::string path = dir / "vemlo.lock";
  // CREATE_NEW requires that the lock file not exist yet. This handle shares reading and writing,
  // like a program that only opens the file.
  UniqueFile other(::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, CREATE_NEW, 0, nullptr));
  ASSERT_TRUE(other);
  EXPECT_EQ(SystemFileSystem().LockFile(path, std::chrono::milliseconds(0)).result, LockAttempt::kLocked)
      << "[open, not locked]";
  OVERLAPPED at = {};
  // Locks one byte at offset 0 exclusively, and fails at once rather than waiting if the byte is
  // already locked.
  ASSERT_TRUE(::LockFileEx(other.Get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at));
  // While the byte is locked, even a 200 ms wait ends busy.
  EXPECT_EQ(SystemFileSystem().LockFile(path, std::chrono::milliseconds(200)).result, LockAttempt::kBusy) << "[locked]";
  ASSERT_TRUE(::UnlockFile(other.Get(), 0, 0, 1, 0));
  LockAttempt ours = SystemFileSystem().LockFile(path, std::chrono::milliseconds(0));
  EXPECT_EQ(ours.result, LockAttempt::kLocked) << "[unlocked]";
  // Now ours keeps the other program out.
  at = {};
  // ours stays alive to the end of the test, so the other handle cannot lock the same byte.
  EXPECT_FALSE(::LockFileEx(other.Get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at));
}

TEST(WinFileSystem, AFullDiskLeavesTheOldDayFileWhole) {
  const std::string disk = test::SmallDisk();
  if (disk.empty()) GTEST_SKIP() << "no small disk (tests/with-small-disk needs root)";
  const std::string path = disk + "\\20240131.log";
  // 20000 bytes fit on the 64 KiB disk and 100000 do not, so the second replace runs out of space
  // while writing.
  const std::string old(20000, 'o');
  SystemFileSystem().ReplaceFile(path, old);
  EXPECT_EQ(ErrorOf([&] { SystemFileSystem().ReplaceFile(path, std::string(100000, 'n')); }),
            "ストリームへの書き込みエラー");
  EXPECT_EQ(ReadBytes(path), old);
  // The old bytes are whole, and the failed write left no partial file on the disk.
  EXPECT_EQ(ListFiles(disk), std::vector<std::string>{"20240131.log"});
  ::DeleteFileA(path.c_str());
}

}  // namespace
}  // namespace vemlo
