// The POSIX file layer on real files: a full disk during a save, and files
// in the archive that are not regular files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "support/test_support.h"
#include "util/error.h"
#include "util/file_system.h"

namespace vemlo {
namespace {

// Each way of saving a day file, on a disk too small for the new one: the
// save fails with the system's reason and the old file stays, alone.
TEST(PosixFileSystem, AFullDiskLeavesTheOldDayFileWhole) {
  const std::string disk = test::SmallDisk();
  if (disk.empty()) GTEST_SKIP() << "no small disk (tests/with-small-disk needs root)";
  const std::string path = disk + "/20240131.log";
  const struct {
    const char* name;
    size_t oldSize;
    std::function<void(const std::string& old)> save;
  } cases[] = {
      {"one piece", 20000, [&](const std::string&) { SystemFileSystem().ReplaceFile(path, std::string(100000, 'n')); }},
      // The first piece fits, the second does not.
      {"two pieces", 20000,
       [&](const std::string& old) { SystemFileSystem().ReplaceFileParts(path, old, std::string(100000, 'n')); }},
      // The copy of the open file's 40,000 bytes does not fit beside it.
      {"copied from the open file", 40000,
       [&](const std::string& old) {
         const std::unique_ptr<FileReader> file = SystemFileSystem().OpenFile(path, 1 << 20);
         SystemFileSystem().ReplaceFileCopying(path, *file, old.size(), "n\r\n");
       }},
  };
  for (const auto& c : cases) {
    const std::string old(c.oldSize, 'o');
    SystemFileSystem().ReplaceFile(path, old);
    EXPECT_EQ(ErrorOf([&] { c.save(old); }), "cannot write " + path + ": No space left on device") << c.name;
    EXPECT_EQ(ReadBytes(path), old) << c.name;
    EXPECT_EQ(test::ListFiles(disk), std::vector<std::string>{"20240131.log"}) << c.name;
    std::remove(path.c_str());
  }
}

TEST(PosixFileSystem, AFifoInPlaceOfADayFileIsRefusedWithoutHanging) {
  TempDir dir;
  const std::string path = dir / "20240131.log";
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  EXPECT_TRUE(SystemFileSystem().IsFile(path));
  EXPECT_EQ(ErrorOf([&] { SystemFileSystem().ReadFile(path, 1000); }), "cannot open " + path + ": not a regular file");
  EXPECT_EQ(ErrorOf([&] { SystemFileSystem().OpenFile(path, 1000); }), "cannot open " + path + ": not a regular file");
}

TEST(PosixFileSystem, ADayFileThatCannotBeLookedAtIsAnErrorNotAnEmptyDay) {
  TempDir dir;
  const std::string path = dir / "20240131.log";
  // A symbolic link loop: stat fails with ELOOP, not "no such file".
  ASSERT_EQ(::symlink(path.c_str(), path.c_str()), 0);
  EXPECT_EQ(ErrorOf([&] { SystemFileSystem().IsFile(path); }),
            "cannot open " + path + ": Too many levels of symbolic links");
  EXPECT_FALSE(SystemFileSystem().IsFile(dir / "missing.log"));
  EXPECT_FALSE(SystemFileSystem().IsFile(dir / "missing/20240131.log"));
}

TEST(PosixFileSystem, ReadingStopsAtTheSizeLimit) {
  TempDir dir;
  const std::string path = dir / "big.log";
  WriteBytes(path, std::string(5000, 'x'));
  EXPECT_EQ(SystemFileSystem().ReadFile(path, 5000).size(), 5000u);
  EXPECT_EQ(ErrorOf([&] { SystemFileSystem().ReadFile(path, 4999); }), path + " is too large to read");
}

TEST(PosixFileSystem, ReplaceOntoAFolderFailsAndCleansUp) {
  TempDir dir;
  const std::string path = dir / "20240131.log";
  std::filesystem::create_directory(path);
  EXPECT_EQ(ErrorOf([&] { SystemFileSystem().ReplaceFile(path, "x"); }), "cannot create " + path + ": Is a directory");
  EXPECT_TRUE(test::ListFiles(dir.Path()).empty());
}

}  // namespace
}  // namespace vemlo
