#pragma once
// What the program's own windows share: one class registration, one window
// procedure that finds the object behind a window, and reading a text.
#include <windows.h>

#include <string>

#include "util/error.h"
#include "util/texts.h"

namespace vemlo {

// Registers a window class of this module once; later calls do nothing.
// Throws Error when Windows refuses: no window of the class could be made.
inline void RegisterWindowClass(const char* name, WNDPROC proc, UINT style = 0, HICON icon = nullptr,
                                HBRUSH background = nullptr) {
  WNDCLASSA existing;
  const HINSTANCE instance = ::GetModuleHandleA(nullptr);
  if (::GetClassInfoA(instance, name, &existing)) return;
  WNDCLASSA wc = {};
  wc.style = style;
  wc.lpfnWndProc = proc;
  wc.hInstance = instance;
  wc.hIcon = icon;
  wc.hCursor = ::LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  wc.hbrBackground = background;
  wc.lpszClassName = name;
  if (!::RegisterClassA(&wc)) Fail(Format(texts::kCannotCreateNamedWindow, name));
}

// The window procedure of a class whose windows are made with their object
// as the creation parameter: the object is kept in GWLP_USERDATA from
// WM_NCCREATE on, its window_ is set before CreateWindowEx returns (the first
// messages need it), and its Dispatch(message, wParam, lParam) handles every
// message while it is attached. T befriends this template.
template <typename T>
LRESULT CALLBACK WindowProcOf(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* object = static_cast<T*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
    ::SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(object));
    object->window_ = window;
  }
  auto* object = reinterpret_cast<T*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
  if (!object) return ::DefWindowProcA(window, message, wParam, lParam);
  return object->Dispatch(message, wParam, lParam);
}

// A window's text.
inline std::string WindowText(HWND window) {
  std::string text(static_cast<size_t>(::GetWindowTextLengthA(window)) + 1, '\0');
  text.resize(static_cast<size_t>(::GetWindowTextA(window, &text[0], static_cast<int>(text.size()))));
  return text;
}

}  // namespace vemlo
