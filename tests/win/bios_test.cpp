// The Windows directory that the open-log-folder command starts Explorer from.
#include <windows.h>
#include <gtest/gtest.h>

#include <string>

#include "shell/bios_win.h"
#include "util/file_system.h"

namespace vemlo {
namespace {

TEST(GetWinDir, IsTheWindowsDirectoryWithOneFinalBackslash) {
  const std::string dir = GetWinDir();
  ASSERT_GE(dir.size(), 4u) << dir;
  EXPECT_EQ(dir.back(), '\\') << dir;
  EXPECT_NE(dir[dir.size() - 2], '\\') << dir;
  char system[MAX_PATH] = {};
  ASSERT_GT(::GetWindowsDirectoryA(system, MAX_PATH), 0u);
  EXPECT_EQ(dir, std::string(system) + "\\");
  // The open-log-folder command puts "explorer.exe " right after it.
  EXPECT_NE(::GetFileAttributesA((dir + "explorer.exe").c_str()), INVALID_FILE_ATTRIBUTES) << dir;
}

// The system's path rules see the code page: under Shift-JIS a trail byte
// 0x5C is no backslash, so a folder ending in "ソ" gets one.
TEST(SystemPathRules, KnowTheDoubleByteCodePage) {
  ASSERT_EQ(::GetACP(), 932u) << "the tests run with code page 932";
  const PathRules rules = SystemFileSystem().Rules();
  EXPECT_EQ(rules.WithSeparator("C:\\\x83\x5C"), "C:\\\x83\x5C\\");
  EXPECT_EQ(rules.WithSeparator("C:\\\x83\x5C\\"), "C:\\\x83\x5C\\");
}

}  // namespace
}  // namespace vemlo
