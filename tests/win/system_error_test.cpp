// Windows' own error texts.
#include <windows.h>
#include <gtest/gtest.h>
#include <wininet.h>

#include "util/system_error_win.h"

namespace vemlo {
namespace {

TEST(SystemErrorText, ComesFromTheSystemWithoutTrailingBreaksAndPeriods) {
  // Includes a WinINet code beside two general Win32 codes, and each one must yield a message.
  for (DWORD code : {DWORD{ERROR_FILE_NOT_FOUND}, DWORD{ERROR_ACCESS_DENIED}, DWORD{ERROR_INTERNET_CANNOT_CONNECT}}) {
    const std::string text = SystemErrorText(code);
    EXPECT_FALSE(text.empty()) << code;
    // Skips the end checks on an empty text, since back() on an empty string is undefined.
    if (text.empty()) continue;
    EXPECT_NE(text.back(), '.') << code << ": " << text;
    EXPECT_NE(text.back(), '\n') << code << ": " << text;
    EXPECT_NE(text.back(), ' ') << code << ": " << text;
  }
  // A code without a system message gives an empty string rather than placeholder text.
  EXPECT_EQ(SystemErrorText(0x7FFFFFF0), "");
}

}  // namespace
}  // namespace vemlo
