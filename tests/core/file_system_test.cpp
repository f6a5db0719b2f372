// The system's file layer on real files, on both systems: whole files read
// back byte for byte at the sizes around its read steps, and a file replaced
// from two pieces.
#include <gtest/gtest.h>

#include <cstring>

#include "support/test_support.h"
#include "util/error.h"
#include "util/file_system.h"

namespace vemlo {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 + i / 251);
  return bytes;
}

TEST(SystemFileSystem, ReadsEveryByteOfFilesOfAnySize) {
  TempDir dir;
  const std::string path = dir / "20240131.log";
  for (size_t size : {0u, 1u, 65535u, 65536u, 65537u, 300001u}) {
    WriteBytes(path, Pattern(size));
    EXPECT_EQ(SystemFileSystem().ReadFile(path, size), Pattern(size)) << "[" << size << " bytes]";
    EXPECT_EQ(SystemFileSystem().ReadFileBuffer(path, size).View(), Pattern(size)) << "[" << size << " bytes, buffer]";
    EXPECT_EQ(test::ErrorOf([&] { SystemFileSystem().ReadFileBuffer(path, size - 1); }),
              size == 0 ? "(no error)" : "ファイル " + path + " は大きすぎて読めません")
        << "[" << size << " bytes, buffer, one over]";
    EXPECT_EQ(test::ErrorOf([&] { SystemFileSystem().ReadFile(path, size - 1); }),
              size == 0 ? "(no error)" : "ファイル " + path + " は大きすぎて読めません")
        << "[" << size << " bytes, one over]";
  }
}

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
    EXPECT_FALSE(test::Exists(TemporaryPathFor(path))) << "[" << c.name << "]";
  }
}

}  // namespace
}  // namespace vemlo
