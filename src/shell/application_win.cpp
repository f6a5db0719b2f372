/*
 * Keeps the program's title, a zero-size window that carries the task-bar button, and the main
 * window handle in one object shared through Instance(). Initialize creates that window, so
 * ShowTaskbarButton has nothing to show before it. WindowProc passes activation, close and restore
 * of the button on to the main window. Guard turns an Error or std::bad_alloc leaving a handler
 * into an error report. ShowErrorReport keeps a single box open and queues distinct texts that
 * arrive from inside its modal loop. Run pumps messages through the pre-translate hook and the
 * dialog manager until Terminate posts WM_QUIT.
 */
#include "shell/application_win.h"

#include "res/resource.h"
#include "shell/report_text.h"
#include "shell/window_win.h"
#include "util/dbcs.h"
#include "util/error.h"
#include "util/texts.h"

namespace vemlo {

namespace {
constexpr char kWindowClass[] = "VemloApplication";
}

Application& Application::Instance() {
  // A function-local static, built on first use; WindowProc, which is static and has no object,
  // reaches the same instance through Instance().
  static Application application;
  return application;
}

void Application::Initialize(const std::string& title) {
  title_ = title;
  const HINSTANCE instance = ::GetModuleHandleA(nullptr);
  RegisterWindowClass(kWindowClass, WindowProc, 0, ::LoadIconA(instance, MAKEINTRESOURCEA(IDI_APP)));
  // A zero-size window: visible only as the task-bar button.
  window_ = ::CreateWindowExA(0, kWindowClass, title_.c_str(), WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 0,
                              0, 0, 0, nullptr, nullptr, instance, nullptr);
  if (!window_) Fail(Format(texts::kCannotCreateNamedWindow, kWindowClass));
}

void Application::ShowTaskbarButton(bool shown) {
  // Does nothing while window_ is null. SW_SHOWNOACTIVATE shows the button without taking focus
  // from the settings window.
  if (window_) ::ShowWindow(window_, shown ? SW_SHOWNOACTIVATE : SW_HIDE);
}

LRESULT CALLBACK Application::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Application& app = Instance();
  switch (message) {
    case WM_ACTIVATE:
      // The button stands for the settings window: activating it brings that forward.
      if (LOWORD(wParam) != WA_INACTIVE && app.main_ && ::IsWindowVisible(app.main_)) ::SetActiveWindow(app.main_);
      return 0;
    case WM_CLOSE:
      // Posted, not passed to DefWindowProcA, so this window survives and the main window's own
      // WM_CLOSE handling decides what closes.
      if (app.main_) ::PostMessageA(app.main_, WM_CLOSE, 0, 0);
      return 0;
    case WM_SYSCOMMAND:
      // Restore from the task-bar button brings the settings window back.
      if ((wParam & 0xFFF0) == SC_RESTORE && app.main_) {
        ::ShowWindow(app.main_, SW_SHOW);
        return 0;
      }
      break;
  }
  return ::DefWindowProcA(window, message, wParam, lParam);
}

// Only Error and std::bad_alloc are caught; any other exception leaves Guard.
bool Application::Guard(const std::function<void()>& handler) {
  try {
    handler();
    return true;
  } catch (const Error& e) {
    ShowErrorReport(e.message());
  } catch (const std::bad_alloc&) {
    ShowErrorReport(texts::kOutOfMemory);
  }
  return false;
}

void Application::ShowErrorReport(const std::string& message) {
  std::string text = ReportText(message, SystemDbcs());
  // reportOpen_ is true only while the loop below runs, so a call that finds it set comes from
  // inside that loop.
  if (reportOpen_) {
    // Called from the open box's own message loop (a timer tick's cycle).
    if (text == shownReport_) return;
    for (const std::string& waiting : pendingReports_)
      if (waiting == text) return;
    pendingReports_.push_back(std::move(text));
    // With kPendingReports at 3, a fourth distinct waiting text pushes out the oldest, and
    // droppedReports_ counts it for the next box.
    if (pendingReports_.size() > kPendingReports) {
      pendingReports_.pop_front();
      ++droppedReports_;
    }
    return;
  }
  reportOpen_ = true;
  for (;;) {
    // shownReport_ takes the text before the dropped-count suffix is added, so a later repeat of
    // the plain message still matches it.
    shownReport_ = text;
    if (droppedReports_ > 0) {
      text += Format(texts::kReportsDropped, droppedReports_);
      droppedReports_ = 0;
    }
    ::MessageBoxA(nullptr, text.c_str(), title_.c_str(), MB_OK | MB_ICONSTOP | MB_SETFOREGROUND);
    // Texts queued while this box was open are shown one after another, oldest first, before the
    // loop ends.
    if (pendingReports_.empty()) break;
    text = std::move(pendingReports_.front());
    pendingReports_.pop_front();
  }
  shownReport_.clear();
  reportOpen_ = false;
}

void Application::ShowNotice(const std::string& text) {
  ::MessageBoxA(nullptr, text.c_str(), title_.c_str(), MB_OK | MB_SETFOREGROUND);
}

int Application::Run() {
  MSG msg;
  // GetMessageA gives 0 on WM_QUIT and -1 on failure; both end the loop.
  while (::GetMessageA(&msg, nullptr, 0, 0) > 0) {
    if (preTranslate_ && preTranslate_(msg)) continue;
    // The dialog manager handles keys only while the main window is visible.
    if (main_ && ::IsWindowVisible(main_) && ::IsDialogMessageA(main_, &msg)) continue;
    ::TranslateMessage(&msg);
    ::DispatchMessageA(&msg);
  }
  return 0;
}

void Application::Terminate() { ::PostQuitMessage(0); }

}  // namespace vemlo
