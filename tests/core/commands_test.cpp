// What the menu's commands hand to the system.
#include "shell/commands.h"

#include <gtest/gtest.h>

#include <string>

namespace vemlo {
namespace {

// The folder follows one space without quotes, even with a space in it; an empty Windows folder
// leaves explorer.exe without a folder in front.
TEST(Commands, OpenLogFolderRunsExplorerOnTheFolderUnquoted) {
  const struct {
    std::string windows, folder, line;
  } cases[] = {
      {"C:\\WINDOWS\\", "D:\\Router Log\\", "C:\\WINDOWS\\explorer.exe D:\\Router Log\\"},
      {"C:\\WINDOWS\\", "", "C:\\WINDOWS\\explorer.exe "},
      {"", "D:\\Log", "explorer.exe D:\\Log"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(OpenLogFolderCommandLine(c.windows, c.folder), c.line) << "[" << c.folder << "]";
}

// The text is the notice, a blank line made by two CRLFs, then the version string as given; a gap
// past 0 means the notice is not empty.
TEST(Commands, AboutShowsTheNoticeAnEmptyLineAndTheVersion) {
  const std::string text = AboutText("FileVersion : 1.0.0.7");
  const size_t gap = text.find("\r\n\r\n");
  ASSERT_NE(gap, std::string::npos);
  EXPECT_GT(gap, 0u);
  EXPECT_EQ(text.substr(gap + 4), "FileVersion : 1.0.0.7");
  EXPECT_EQ(text.find("\r\n"), gap) << "the notice is one line";
}

}  // namespace
}  // namespace vemlo
