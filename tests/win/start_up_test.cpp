// A start that cannot make the program's windows: the program's own start-up
// (RunProgram with its real components) meets a real refusal of Windows, says
// so in one box and gives exit code 1 instead of running without a window.
#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/application_win.h"
#include "shell/program_win.h"

namespace vemlo {
namespace {

std::string Text(HWND w) {
  char buffer[1024] = "";
  ::GetWindowTextA(w, buffer, sizeof buffer);
  return buffer;
}

// A window class whose windows refuse to be made: CreateWindowExA fails.
LRESULT CALLBACK Refuse(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) return FALSE;
  return ::DefWindowProcA(window, message, wParam, lParam);
}

// Reads and closes the boxes of `thread` like a user. Once none has come for
// a long while, it ends that thread's message loop, so a start that did not
// fail cannot hang the test.
class BoxUser {
 public:
  explicit BoxUser(DWORD thread) : thread_(thread), worker_([this] { Run(); }) {}
  ~BoxUser() {
    stop_ = true;
    worker_.join();
  }
  std::vector<std::string> Seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }

 private:
  static BOOL CALLBACK Visit(HWND w, LPARAM p) {
    char cls[32] = "";
    ::GetClassNameA(w, cls, sizeof cls);
    if (lstrcmpA(cls, "#32770") == 0 && ::IsWindowVisible(w)) *reinterpret_cast<HWND*>(p) = w;
    return TRUE;
  }
  void Run() {
    DWORD quiet = ::GetTickCount();
    while (!stop_) {
      HWND box = nullptr;
      ::EnumThreadWindows(thread_, Visit, reinterpret_cast<LPARAM>(&box));
      if (box) {
        for (int i = 0; i < 500 && Text(::GetDlgItem(box, 0xFFFF)).empty(); ++i) ::Sleep(20);
        {
          std::lock_guard<std::mutex> lock(mutex_);
          seen_.push_back(Text(box) + "|" + Text(::GetDlgItem(box, 0xFFFF)));
        }
        ::PostMessageA(box, WM_COMMAND, IDOK, 0);
        for (int i = 0; i < 500 && ::IsWindow(box); ++i) ::Sleep(20);
        quiet = ::GetTickCount();
      } else if (::GetTickCount() - quiet > 20000) {
        ::PostThreadMessageA(thread_, WM_QUIT, 0, 0);
        quiet = ::GetTickCount();
      }
      ::Sleep(20);
    }
  }
  DWORD thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> seen_;
  std::thread worker_;
};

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
      BoxUser user(::GetCurrentThreadId());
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
