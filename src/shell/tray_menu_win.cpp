/*
 * Shows the tray's popup menu. The constructor maps each requested item name to an index in
 * actions_, turning unknown names into separators, and makes a hidden owner window whose Dispatch
 * answers the owner-draw and menu-character messages. Popup rebuilds a fresh owner-drawn menu from
 * looks_, tracks it and runs the chosen action through Application::Guard.
 */
#include "shell/tray_menu_win.h"

#include "res/resource.h"
#include "shell/accelerators.h"
#include "shell/application_win.h"
#include "shell/window_win.h"
#include "util/ascii.h"
#include "util/dbcs.h"
#include "util/error.h"
#include "util/texts.h"

namespace vemlo {
namespace {
// Ids start at 1 because TrackPopupMenu with TPM_RETURNCMD returns 0 when nothing is chosen; item
// i gets id kFirstId + i.
constexpr UINT kFirstId = 1;
constexpr char kWindowClass[] = "VemloMenuOwner";
}  // namespace

TrayMenu::TrayMenu(std::vector<Action> actions, const std::vector<std::string>& items, UniqueImageList images)
    : actions_(std::move(actions)), images_(std::move(images)), bar_(MenuBarStyle(), images_.Get()) {
  for (const std::string& item : items) {
    int action = -1;
    // The loop does not stop at a match, so when action names repeat the last one wins.
    for (size_t i = 0; i < actions_.size(); ++i)
      if (actions_[i].name == item) action = static_cast<int>(i);
    itemActions_.push_back(action);
    if (action < 0)
      looks_.push_back({kSeparatorCaption, -1});
    else
      looks_.push_back({actions_[static_cast<size_t>(action)].caption, actions_[static_cast<size_t>(action)].image});
  }
  RegisterWindowClass(kWindowClass, WindowProcOf<TrayMenu>);
  window_ = ::CreateWindowExA(WS_EX_TOOLWINDOW, kWindowClass, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                              ::GetModuleHandleA(nullptr), this);
  if (!window_) Fail(Format(texts::kCannotCreateNamedWindow, kWindowClass));
}

TrayMenu::~TrayMenu() {
  if (window_) {
    ::SetWindowLongPtrA(window_, GWLP_USERDATA, 0);
    ::DestroyWindow(window_);
  }
}

LRESULT TrayMenu::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_MEASUREITEM:
      return OnMeasureItem(*reinterpret_cast<MEASUREITEMSTRUCT*>(lParam));
    case WM_DRAWITEM:
      return OnDrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
    case WM_MENUCHAR:
      return MenuChar(static_cast<char>(LOWORD(wParam)));
  }
  return ::DefWindowProcA(window_, message, wParam, lParam);
}

LRESULT TrayMenu::OnMeasureItem(MEASUREITEMSTRUCT& measure) {
  if (measure.CtlType != ODT_MENU) return FALSE;
  bar_.Measure(measure);
  return TRUE;
}

LRESULT TrayMenu::OnDrawItem(const DRAWITEMSTRUCT& draw) {
  if (draw.CtlType != ODT_MENU) return FALSE;
  bar_.Draw(draw);
  return TRUE;
}

// Owner-drawn items hold no text for the system to search, so it asks the
// owner which item a typed key belongs to.
LRESULT TrayMenu::MenuChar(char key) const {
  // The index returned is the item's menu position, which equals i because Rebuild appends every
  // entry, separators included, in looks_ order. The first item whose accelerator matches the
  // upper-cased key is the one executed.
  const char wanted = AsciiUpper(key);
  for (size_t i = 0; i < looks_.size(); ++i)
    if (itemActions_[i] >= 0 && AcceleratorOf(looks_[i].caption, SystemDbcs()) == wanted)
      return MAKELRESULT(static_cast<WORD>(i), MNC_EXECUTE);
  return MAKELRESULT(0, MNC_IGNORE);
}

void TrayMenu::Rebuild() {
  std::vector<std::string> captions;
  for (const MenuItemLook& look : looks_) captions.push_back(look.caption);
  AssignAccelerators(captions, SystemDbcs(), SystemCodePageIsDoubleByte());
  for (size_t i = 0; i < looks_.size(); ++i) looks_[i].caption = captions[i];
  // A new menu each time, so the system measures every item afresh.
  menu_.Reset(::CreatePopupMenu());
  for (size_t i = 0; i < looks_.size(); ++i) {
    const UINT id = kFirstId + static_cast<UINT>(i);
    const UINT flags = MF_OWNERDRAW | (itemActions_[i] < 0 ? MF_SEPARATOR : MF_STRING);
    ::AppendMenuA(menu_.Get(), flags, id, reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(i)));
  }
  bar_.StartOpening(&looks_);
}

bool TrayMenu::Choose(UINT id) {
  // id < kFirstId is tested first so that the unsigned subtraction cannot wrap: with three items,
  // ids 1 to 3 pass, while 0 and 4 return false.
  if (id < kFirstId || id - kFirstId >= itemActions_.size()) return false;
  const int action = itemActions_[id - kFirstId];
  if (action < 0) return false;
  Application::Instance().Guard(actions_[static_cast<size_t>(action)].execute);
  return true;
}

void TrayMenu::Popup(POINT at, HWND nullTarget) {
  ::SetForegroundWindow(window_);
  MSG msg;
  // Pending messages are handled before the menu's own loop starts. A WM_QUIT found here is posted
  // again and the menu is not shown, so the main loop still ends.
  while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      ::PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    ::TranslateMessage(&msg);
    ::DispatchMessageA(&msg);
  }
  Rebuild();
  const UINT chosen = static_cast<UINT>(::TrackPopupMenu(
      menu_.Get(), TPM_LEFTALIGN | TPM_RIGHTBUTTON | TPM_NOANIMATION | TPM_RETURNCMD, at.x, at.y, 0, window_, nullptr));
  if (chosen != 0) Choose(chosen);
  ::PostMessageA(nullTarget, WM_NULL, 0, 0);
}

UniqueImageList LoadMenuImages(HMODULE module) {
  UniqueImageList list(::ImageList_Create(res::kMenuImageSize, res::kMenuImageSize, ILC_COLOR24 | ILC_MASK, 9,
                                          4));  // room for nine, growing by four
  if (!list) Fail(texts::kCannotLoadMenuImages);
  const UniqueGdiObject strip(
      ::LoadImageA(module, MAKEINTRESOURCEA(IDB_MENU), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  // The strip must give exactly res::kMenuImageCount images; a failed load, a failed add or any
  // other count ends in Fail.
  if (!strip || ::ImageList_AddMasked(list.Get(), static_cast<HBITMAP>(strip.Get()), res::kMenuMaskColour) < 0 ||
      ::ImageList_GetImageCount(list.Get()) != res::kMenuImageCount)
    Fail(texts::kCannotLoadMenuImages);
  return list;
}

}  // namespace vemlo
