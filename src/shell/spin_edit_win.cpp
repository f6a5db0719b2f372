/*
 * Builds the spin edit from a subclassed standard edit and a small owner-painted child window that
 * holds both arrows. A heap-allocated SpinState links the two through the edit's GWLP_USERDATA,
 * and EditProc and ButtonProc skip their extra work when StateOf finds none. Keys, clicks and the
 * repeat timer all step through SpinEditStep, and losing the focus clamps through
 * SpinClampOnLeave.
 */
#include "shell/spin_edit_win.h"

#include <commctrl.h>

#include <memory>
#include <string>

#include "shell/window_win.h"

namespace vemlo {
namespace {

constexpr char kButtonClass[] = "VemloSpinButton";
constexpr UINT_PTR kSubclassId = 1;
constexpr UINT_PTR kRepeatTimer = 1;
constexpr UINT kFirstRepeatMs = 400;
constexpr UINT kRepeatMs = 100;
constexpr int kButtonWidth = 15;

struct SpinState {
  SpinRange range;
  HWND button = nullptr;
  // Its sign is both the step that SpinEditStep receives and the half that PaintButton draws
  // pushed; 0 draws both halves raised.
  long pressed = 0;  // +1 / -1 while an arrow button is held
};

// The edit owns its state: it holds it from its creation until WM_NCDESTROY.
SpinState* StateOf(HWND edit) { return reinterpret_cast<SpinState*>(::GetWindowLongPtrA(edit, GWLP_USERDATA)); }

bool IsAccepted(char c) {
  // The user's decimal separator is read on every call and only its first byte is compared, so in
  // a locale using "," a typed "." beeps; control characters below 0x20, such as Backspace, pass
  // so that editing still works.
  char decimal[4] = ".";
  ::GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, decimal, sizeof decimal);
  if (c == '\r') return false;  // Enter does not press the save button from here
  return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == decimal[0] || static_cast<unsigned char>(c) < 0x20;
}

LRESULT CALLBACK EditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
  SpinState* state = StateOf(edit);
  switch (message) {
    case WM_GETDLGCODE: {
      // Ask the dialog manager for Enter, so it beeps here instead of
      // pressing the default button.
      const MSG* msg = reinterpret_cast<const MSG*>(lParam);
      // The standard edit's own answer is kept, and DLGC_WANTMESSAGE is added only for Enter.
      LRESULT code = ::DefSubclassProc(edit, message, wParam, lParam);
      if (msg && (msg->message == WM_KEYDOWN || msg->message == WM_CHAR) && msg->wParam == VK_RETURN)
        code |= DLGC_WANTMESSAGE;
      return code;
    }
    case WM_CHAR:
      if (!IsAccepted(static_cast<char>(wParam))) {
        ::MessageBeep(0);
        return 0;
      }
      break;
    case WM_KEYDOWN:
      if (wParam == VK_UP || wParam == VK_DOWN) {
        SpinEditStep(edit, wParam == VK_UP ? 1 : -1);
        return 0;
      }
      break;
    case WM_KILLFOCUS:
      // Only when the focus moves on inside the window (to the save button):
      // hidden or deactivated, the window keeps the text as typed, and "0"
      // is what the exit command then saves.
      if (state && wParam && ::GetAncestor(reinterpret_cast<HWND>(wParam), GA_ROOT) == ::GetAncestor(edit, GA_ROOT)) {
        if (auto clamped = SpinClampOnLeave(WindowText(edit), state->range)) ::SetWindowTextA(edit, clamped->c_str());
      }
      break;
    case WM_SIZE:
      if (state && state->button) {
        RECT client;
        ::GetClientRect(edit, &client);
        ::MoveWindow(state->button, client.right - kButtonWidth, 0, kButtonWidth, client.bottom, TRUE);
      }
      break;
    case WM_NCDESTROY: {
      // The pointer was read at the top of EditProc; deleting it here and zeroing GWLP_USERDATA
      // makes StateOf return null afterwards, so SpinEditStep and the button's handlers then do
      // nothing.
      const std::unique_ptr<SpinState> owned(state);  // released with the edit
      ::RemoveWindowSubclass(edit, EditProc, kSubclassId);
      ::SetWindowLongPtrA(edit, GWLP_USERDATA, 0);
      break;
    }
  }
  return ::DefSubclassProc(edit, message, wParam, lParam);
}

void PaintButton(HWND button) {
  PAINTSTRUCT ps;
  HDC dc = ::BeginPaint(button, &ps);
  RECT r;
  ::GetClientRect(button, &r);
  const HWND edit = ::GetParent(button);
  const SpinState* state = StateOf(edit);
  RECT up = r, down = r;
  // The height is split with the same r.bottom / 2 that ButtonProc uses for hits: at a height of
  // 21, up covers 0 to 10 and down covers 10 to 21.
  up.bottom = r.bottom / 2;
  down.top = up.bottom;
  ::DrawFrameControl(dc, &up, DFC_SCROLL, DFCS_SCROLLUP | (state && state->pressed > 0 ? DFCS_PUSHED : 0));
  ::DrawFrameControl(dc, &down, DFC_SCROLL, DFCS_SCROLLDOWN | (state && state->pressed < 0 ? DFCS_PUSHED : 0));
  ::EndPaint(button, &ps);
}

LRESULT CALLBACK ButtonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam) {
  const HWND edit = ::GetParent(button);
  SpinState* state = StateOf(edit);
  switch (message) {
    case WM_PAINT:
      PaintButton(button);
      return 0;
    case WM_LBUTTONDOWN:
    // CS_DBLCLKS turns a quick second click into WM_LBUTTONDBLCLK, which is handled as one more
    // press.
    case WM_LBUTTONDBLCLK: {
      if (!state) break;
      RECT r;
      ::GetClientRect(button, &r);
      // At a height of 20, y 9 gives +1 and y 10 gives -1. The capture keeps WM_LBUTTONUP coming
      // here even when the button is released outside.
      state->pressed = static_cast<short>(HIWORD(lParam)) < r.bottom / 2 ? 1 : -1;
      ::SetFocus(edit);
      ::SetCapture(button);
      SpinEditStep(edit, state->pressed);
      ::SetTimer(button, kRepeatTimer, kFirstRepeatMs, nullptr);
      ::InvalidateRect(button, nullptr, FALSE);
      return 0;
    }
    case WM_TIMER:
      if (state && state->pressed != 0 && wParam == kRepeatTimer) {
        SpinEditStep(edit, state->pressed);
        ::SetTimer(button, kRepeatTimer, kRepeatMs, nullptr);
      }
      return 0;
    case WM_LBUTTONUP:
      ::ReleaseCapture();  // WM_CAPTURECHANGED ends the repeat
      return 0;
    // Reached on the release and whenever anything else takes the capture, so the repeat always
    // stops.
    case WM_CAPTURECHANGED:
      ::KillTimer(button, kRepeatTimer);
      if (state) state->pressed = 0;
      ::InvalidateRect(button, nullptr, FALSE);
      return 0;
  }
  return ::DefWindowProcA(button, message, wParam, lParam);
}

}  // namespace

HWND CreateSpinEdit(HWND parent, int id, RECT b, SpinRange range, int maxLength, HFONT font) {
  RegisterWindowClass(kButtonClass, ButtonProc, CS_DBLCLKS);
  HWND edit =
      ::CreateWindowExA(WS_EX_CLIENTEDGE, "Edit", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_RIGHT | ES_AUTOHSCROLL,
                        b.left, b.top, b.right - b.left, b.bottom - b.top, parent,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ::GetModuleHandleA(nullptr), nullptr);
  if (!edit) return nullptr;
  // Ownership passes to the edit here, and EditProc deletes the state on WM_NCDESTROY; the raw
  // pointer is kept so the button can be filled in below.
  auto owned = std::make_unique<SpinState>(SpinState{range});
  SpinState* state = owned.get();
  ::SetWindowLongPtrA(edit, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owned.release()));
  ::SetWindowSubclass(edit, EditProc, kSubclassId, 0);
  ::SendMessageA(edit, EM_LIMITTEXT, static_cast<WPARAM>(maxLength), 0);
  // The font first: setting it resets the margins.
  ::SendMessageA(edit, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  RECT client;
  ::GetClientRect(edit, &client);
  // The button is a child of the edit, so ButtonProc finds the state through GetParent.
  state->button = ::CreateWindowExA(0, kButtonClass, "", WS_CHILD | WS_VISIBLE, client.right - kButtonWidth, 0,
                                    kButtonWidth, client.bottom, edit, nullptr, ::GetModuleHandleA(nullptr), nullptr);
  // Keep typed text clear of the buttons.
  ::SendMessageA(edit, EM_SETMARGINS, EC_RIGHTMARGIN, MAKELPARAM(0, kButtonWidth + 1));
  return edit;
}

void SpinEditStep(HWND edit, long delta) {
  const SpinState* state = StateOf(edit);
  if (!state) return;
  ::SetWindowTextA(edit, SpinStep(WindowText(edit), delta, state->range).c_str());
}

}  // namespace vemlo
