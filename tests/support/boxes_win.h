#pragma once
// Message boxes are modal: another thread reads and answers them like a user.
#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vemlo::test {

// Reads every box the given thread shows ("caption|text") and presses its OK.
// With quietMs, a thread that has shown no box for that long gets WM_QUIT, so
// that a message loop that was meant to end cannot hang the test.
class BoxReader {
 public:
  explicit BoxReader(DWORD thread = ::GetCurrentThreadId(), DWORD quietMs = 0)
      : thread_(thread), quietMs_(quietMs), worker_([this] { Run(); }) {}
  ~BoxReader() {
    stop_ = true;
    worker_.join();
  }
  BoxReader(const BoxReader&) = delete;
  BoxReader& operator=(const BoxReader&) = delete;

  std::vector<std::string> Seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }

 private:
  static std::string Text(HWND w) {
    char buffer[1024] = "";
    ::GetWindowTextA(w, buffer, sizeof buffer);
    return buffer;
  }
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
        // Shown before its text is in: read it once it is there.
        for (int i = 0; i < 500 && Text(::GetDlgItem(box, 0xFFFF)).empty() && !stop_; ++i) ::Sleep(20);
        {
          std::lock_guard<std::mutex> lock(mutex_);
          seen_.push_back(Text(box) + "|" + Text(::GetDlgItem(box, 0xFFFF)));
        }
        ::PostMessageA(box, WM_COMMAND, IDOK, 0);
        for (int i = 0; i < 500 && ::IsWindow(box) && !stop_; ++i) ::Sleep(20);
        quiet = ::GetTickCount();
      } else if (quietMs_ && ::GetTickCount() - quiet > quietMs_) {
        ::PostThreadMessageA(thread_, WM_QUIT, 0, 0);
        quiet = ::GetTickCount();
      }
      ::Sleep(20);
    }
  }

  DWORD thread_;
  DWORD quietMs_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> seen_;
  std::thread worker_;
};

}  // namespace vemlo::test
