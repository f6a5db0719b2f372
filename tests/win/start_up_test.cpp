// A start that cannot make the program's windows: the program's own start-up
// (RunProgram with its real components) meets a real refusal of Windows, says
// so in one box and gives exit code 1 instead of running without a window.
#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/application_win.h"
#include "shell/program_win.h"
#include "support/boxes_win.h"

namespace vemlo {
namespace {

// A window class whose windows refuse to be made: CreateWindowExA fails.
LRESULT CALLBACK Refuse(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) return FALSE;
  return ::DefWindowProcA(window, message, wParam, lParam);
}

TEST(StartUpTest, AWindowThatCannotBeMadeEndsTheStartWithOneBoxAndExitCode1) {
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
  ::InitCommonControlsEx(&controls);
  const HINSTANCE instance = ::GetModuleHandleA(nullptr);
  const struct {
    const char* refusedClass;  // registered first by the test, its windows refused
    const char* box;
  } cases[] = {
      {"VemloApplication", "Vemlo|Could not create the window VemloApplication."},
      {"VemloMenuOwner", "Vemlo|Could not create the window VemloMenuOwner."},
      {"VemloTrayWindow", "Vemlo|Could not create the window VemloTrayWindow."},
      // Last: the settings window's class is registered once per process, so
      // after this refusal (RegisterClassA fails, the name being taken) no
      // settings window can be made in this process any more.
      {"TSetup", "Vemlo|Could not create the settings window."},
  };
  for (const auto& c : cases) {
    // The program's classes of an earlier case go, with their last windows.
    if (HWND app = Application::Instance().Window()) ::DestroyWindow(app);
    ::UnregisterClassA(c.refusedClass, instance);
    WNDCLASSA wc = {};
    wc.lpfnWndProc = Refuse;
    wc.hInstance = instance;
    wc.lpszClassName = c.refusedClass;
    ASSERT_TRUE(::RegisterClassA(&wc)) << c.refusedClass << ": " << ::GetLastError();

    int exitCode = -1;
    std::vector<std::string> seen;
    {
      test::BoxReader user(::GetCurrentThreadId(), 20000);
      exitCode = RunProgram(AddComponents);
      seen = user.Seen();
    }
    EXPECT_EQ(exitCode, 1) << c.refusedClass;
    EXPECT_EQ(seen, std::vector<std::string>{c.box}) << c.refusedClass;
    ::UnregisterClassA(c.refusedClass, instance);
    MSG msg;
    while (::PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
  }
}

}  // namespace
}  // namespace vemlo
