#include "shell/tray_icon_win.h"

#include <shellapi.h>

#include "shell/window_win.h"
#include "util/error.h"
#include "util/texts.h"

namespace vemlo {
namespace {
constexpr char kWindowClass[] = "VemloTrayWindow";
}  // namespace

TrayIcon::TrayIcon(HICON icon, const std::string& tip, Handlers handlers)
    : icon_(icon), tip_(tip), handlers_(std::move(handlers)) {
  RegisterWindowClass(kWindowClass, WindowProcOf<TrayIcon>);
  // A hidden top-level window, not a message-only one: "TaskbarCreated" is
  // broadcast to top-level windows only.
  window_ = ::CreateWindowExA(WS_EX_TOOLWINDOW, kWindowClass, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                              ::GetModuleHandleA(nullptr), this);
  if (!window_) Fail(Format(texts::kCannotCreateNamedWindow, kWindowClass));
  taskbarCreated_ = ::RegisterWindowMessageA("TaskbarCreated");
  Add();
}

TrayIcon::~TrayIcon() {
  Remove();
  if (window_) {
    ::SetWindowLongPtrA(window_, GWLP_USERDATA, 0);
    ::DestroyWindow(window_);
  }
}

NOTIFYICONDATAA TrayIcon::Data() const {
  NOTIFYICONDATAA data = {};
  data.cbSize = NOTIFYICONDATAA_V1_SIZE;
  data.hWnd = window_;
  data.uID = kIconId;
  data.uFlags = NIF_ICON | NIF_TIP | NIF_MESSAGE;
  data.uCallbackMessage = kTrayCallback;
  data.hIcon = icon_;
  lstrcpynA(data.szTip, tip_.c_str(), sizeof data.szTip);
  return data;
}

void TrayIcon::Retire() {
  retired_ = true;
  Remove();
}

void TrayIcon::Remove() {
  if (!added_) return;
  NOTIFYICONDATAA data = Data();
  ::Shell_NotifyIconA(NIM_DELETE, &data);
  added_ = false;
}

void TrayIcon::Add() {
  NOTIFYICONDATAA data = Data();
  // "TaskbarCreated" also comes while the icon is still shown (display
  // changes, tools broadcasting it): NIM_ADD then fails and the icon is
  // updated instead, still known as shown so that the end removes it. When
  // both fail there is no icon (no task bar yet): the next "TaskbarCreated"
  // tries again.
  added_ = ::Shell_NotifyIconA(NIM_ADD, &data) != FALSE || ::Shell_NotifyIconA(NIM_MODIFY, &data) != FALSE;
  if (added_) {
    data.uVersion = 0;  // plain button messages for mouse actions
    ::Shell_NotifyIconA(NIM_SETVERSION, &data);
  }
}

void TrayIcon::SetTip(const std::string& tip) {
  if (tip == tip_) return;
  tip_ = tip;
  if (!added_) return;  // the next Add takes it
  NOTIFYICONDATAA data = Data();
  data.uFlags = NIF_TIP;
  ::Shell_NotifyIconA(NIM_MODIFY, &data);
}

LRESULT TrayIcon::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
  if (retired_) return ::DefWindowProcA(window_, message, wParam, lParam);
  if (message == taskbarCreated_ && taskbarCreated_ != 0) {
    Add();
    return 0;
  }
  if (message != kTrayCallback) return ::DefWindowProcA(window_, message, wParam, lParam);
  POINT at = {0, 0};
  ::GetCursorPos(&at);
  const UINT mouse = static_cast<UINT>(lParam);
  switch (mouse) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      if (handlers_.mouseDown) handlers_.mouseDown(mouse, at);
      // The menu opens as the right button goes down, not on its release.
      if (mouse == WM_RBUTTONDOWN && handlers_.popupMenu) handlers_.popupMenu(at);
      break;
    case WM_LBUTTONDBLCLK:
      if (handlers_.doubleClick) handlers_.doubleClick();
      break;
  }
  return 0;
}

}  // namespace vemlo
