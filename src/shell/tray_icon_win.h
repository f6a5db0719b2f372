#pragma once
// The notification-area icon: added when the settings window's components are
// in place, added again whenever the task bar restarts, removed when the
// settings window is destroyed (Retire). Mouse actions on it reach the handlers.
#include <windows.h>
#include <shellapi.h>

#include <functional>
#include <string>

#include "shell/component.h"

namespace vemlo {

// The shell reports mouse actions on the icon with this message.
inline constexpr UINT kTrayCallback = 0x800;

class TrayIcon : public Component {
 public:
  struct Handlers {
    std::function<void()> doubleClick;                     // TrayIconDblClick
    std::function<void(UINT button, POINT at)> mouseDown;  // TrayIconMouseDown: WM_xBUTTONDOWN
    std::function<void(POINT at)> popupMenu;               // the right button, on its press
  };

  // The icon's number among its window's icons, as the shell knows it.
  static constexpr UINT kIconId = 1;

  TrayIcon(HICON icon, const std::string& tip, Handlers handlers);
  ~TrayIcon() override;
  // Removes the icon from the notification area for good.
  void Retire() override;
  HWND Window() const { return window_; }
  bool Added() const { return added_; }
  // The text shown while the mouse rests on the icon.
  void SetTip(const std::string& tip);

 private:
  template <typename T>
  friend LRESULT CALLBACK WindowProcOf(HWND, UINT, WPARAM, LPARAM);
  LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam);
  void Add();
  void Remove();
  NOTIFYICONDATAA Data() const;

  HWND window_ = nullptr;
  HICON icon_;
  std::string tip_;
  Handlers handlers_;
  UINT taskbarCreated_ = 0;
  bool added_ = false;    // the shell shows the icon: the end must remove it
  bool retired_ = false;  // the program is ending: no new icon, no handlers
};

}  // namespace vemlo
