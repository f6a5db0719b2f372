// The tray menu as the user sees it: opened from the tray icon on Wine's
// virtual desktop, its pixels read back from the screen; the tray icon as
// the shell holds it, through the task bar's restarts and the exit.
#include <windows.h>
#include <gtest/gtest.h>
#include <shellapi.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

#include "shell/application_win.h"
#include "shell/program_win.h"
#include "shell/setup_window_win.h"
#include "shell/tray_icon_win.h"
#include "shell/tray_menu_win.h"
#include "support/pictures_win.h"
#include "util/file_system.h"
#include "util/module_path.h"

namespace vemlo {
namespace {

// The screen's pixels in one rectangle.
class Capture {
 public:
  explicit Capture(const RECT& r) : rect_(r), width_(r.right - r.left), height_(r.bottom - r.top) {
    pixels_.resize(static_cast<size_t>(width_) * height_);
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    BITMAPINFO info = test::TopDownBitmapInfo(width_, height_);
    void* bits = nullptr;
    HBITMAP dib = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = ::SelectObject(memory, dib);
    ::BitBlt(memory, 0, 0, width_, height_, screen, r.left, r.top, SRCCOPY);
    ::GdiFlush();
    std::memcpy(pixels_.data(), bits, pixels_.size() * 4);
    ::SelectObject(memory, old);
    ::DeleteObject(dib);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
  }
  // The colour at screen point (x, y), as RGB().
  COLORREF At(int x, int y) const {
    return test::ColourOfPixel(pixels_[static_cast<size_t>(y - rect_.top) * width_ + (x - rect_.left)]);
  }
  bool operator==(const Capture& other) const { return pixels_ == other.pixels_; }

 private:
  RECT rect_;
  int width_, height_;
  std::vector<uint32_t> pixels_;
};

// Polls `shown` (the screen, another thread's windows) until it is true, for
// at most a limit generous for a loaded machine. Whether it came true.
bool WaitUntil(const std::function<bool()>& shown, DWORD limitMs = 20000) {
  const DWORD start = ::GetTickCount();
  while (!shown()) {
    if (::GetTickCount() - start >= limitMs) return false;
    ::Sleep(20);
  }
  return true;
}

// The menu is on the screen as drawn: the side bar's top and bottom rows in
// their colours, and two reads of the whole menu alike (no item still to come).
bool MenuShown(HMENU menu) {
  RECT first, last;
  if (!::GetMenuItemRect(nullptr, menu, 0, &first) ||
      !::GetMenuItemRect(nullptr, menu, ::GetMenuItemCount(menu) - 1, &last))
    return false;
  const RECT all = {first.left, first.top, last.right, last.bottom};
  const Capture once(all);
  const int height = last.bottom - first.top;
  if (once.At(first.left, first.top) != RGB(0, 0, 255) ||
      once.At(first.left, last.bottom - 1) != BarColour(MenuBarStyle(), height - 1, height))
    return false;
  ::Sleep(50);
  return Capture(all) == once;
}

std::string Rgb(COLORREF c) {
  return std::to_string(GetRValue(c)) + "," + std::to_string(GetGValue(c)) + "," + std::to_string(GetBValue(c));
}

HWND FindMenuWindow() {
  HWND found = nullptr;
  for (HWND w = ::FindWindowA("#32768", nullptr); w; w = ::FindWindowExA(nullptr, w, "#32768", nullptr))
    if (::IsWindowVisible(w)) found = w;
  return found;
}

void Key(WORD vk) {
  INPUT in[2] = {};
  in[0].type = in[1].type = INPUT_KEYBOARD;
  in[0].ki.wVk = in[1].ki.wVk = vk;
  in[1].ki.dwFlags = KEYEVENTF_KEYUP;
  ::SendInput(2, in, sizeof in[0]);
}

// Whether the shell holds the icon of this window and number: only an icon it
// holds can be modified (no flags: nothing about it changes).
bool ShellHasIcon(HWND window) {
  NOTIFYICONDATAA data = {};
  data.cbSize = NOTIFYICONDATAA_V1_SIZE;
  data.hWnd = window;
  data.uID = TrayIcon::kIconId;
  return ::Shell_NotifyIconA(NIM_MODIFY, &data) != FALSE;
}

// Handles this thread's messages until the program's end (WM_QUIT) comes;
// whether it came.
bool PumpUntilQuit(DWORD limitMs = 20000) {
  const DWORD start = ::GetTickCount();
  while (::GetTickCount() - start < limitMs) {
    MSG msg;
    while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) return true;
      ::DispatchMessageA(&msg);
    }
    ::Sleep(10);
  }
  return false;
}

class TrayMenuTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!Application::Instance().Window()) Application::Instance().Initialize("Vemlo");
  }
  void SetUp() override {
    ::DeleteFileA(SettingsFilePath(ExecutablePath()).c_str());
    // The window of an earlier test ended "the program" with WM_QUIT.
    MSG msg;
    while (::PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
  }

  TrayMenu* Menu(TSetup& setup) { return setup.Find<TrayMenu>(); }
  TrayIcon* Tray(TSetup& setup) { return setup.Find<TrayIcon>(); }

  // Presses the right button on the icon as the shell reports it; while the
  // menu is open (the press does not return until it closes) `look` runs on
  // another thread once the menu shows on the screen, then the menu is
  // closed with Escape.
  void OpenMenu(TSetup& setup, const std::function<void(HWND menu)>& look) {
    std::atomic<bool> done{false};
    TrayMenu* tray = Menu(setup);
    std::thread watcher([&] {
      HWND menu = nullptr;
      WaitUntil([&] { return (menu = FindMenuWindow()) != nullptr; });
      if (menu && WaitUntil([&] { return MenuShown(tray->Handle()); })) {
        look(menu);
      } else {
        ADD_FAILURE() << (menu ? "the menu never showed its side bar on the screen" : "the menu did not open");
      }
      Key(VK_ESCAPE);
      EXPECT_TRUE(WaitUntil([] { return FindMenuWindow() == nullptr; })) << "Escape left the menu open";
      done = true;
    });
    ::SetCursorPos(600, 300);
    ::SendMessageA(Tray(setup)->Window(), kTrayCallback, 1, WM_RBUTTONDOWN);
    while (!done) {
      MSG msg;
      while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageA(&msg);
      ::Sleep(10);
    }
    watcher.join();
  }
};

TEST_F(TrayMenuTest, TheSideBarIsPaintedAsSpecifiedAndOnlyOnce) {
  TSetup setup(AddComponents);
  TrayMenu* menu = Menu(setup);
  ASSERT_TRUE(menu && Tray(setup));
  std::vector<Capture> bars;
  int heights[2] = {0, 0};
  for (int opening = 0; opening < 2; ++opening) {
    OpenMenu(setup, [&](HWND window) {
      RECT first, last;
      ASSERT_TRUE(::GetMenuItemRect(nullptr, menu->Handle(), 0, &first));
      ASSERT_TRUE(::GetMenuItemRect(nullptr, menu->Handle(), ::GetMenuItemCount(menu->Handle()) - 1, &last));
      const int x0 = first.left, top = first.top, height = last.bottom - first.top;
      heights[opening] = height;
      EXPECT_EQ(height, menu->Bar().MenuHeight());
      RECT barRect = {x0, top, x0 + 31, last.bottom};
      const Capture before(barRect);
      // Where the white text begins; above it the rows are pure gradient,
      // within it the letters (and their smoothed edges) sit on the gradient.
      int textTop = last.bottom;
      for (int y = top; y < last.bottom && textTop == last.bottom; ++y)
        for (int x = x0; x < x0 + 29; ++x)
          if (before.At(x, y) == RGB(255, 255, 255)) textTop = y;
      const COLORREF menuColour = ::GetSysColor(COLOR_MENU);
      for (int y = top; y < last.bottom; ++y) {
        const COLORREF expected = BarColour(MenuBarStyle(), y - top, height);
        int gradient = 0;
        for (int x = x0; x < x0 + 29; ++x) {
          const COLORREF c = before.At(x, y);
          gradient += c == expected;
          // Gradient, white text, or the text's smoothed edge between them.
          const bool between = GetRValue(c) >= GetRValue(expected) && GetGValue(c) >= GetGValue(expected) &&
                               GetBValue(c) >= GetBValue(expected);
          EXPECT_TRUE(between) << "pixel " << x - x0 << "," << y - top << " is " << Rgb(c);
        }
        if (y < textTop - 2)
          EXPECT_EQ(gradient, 29) << "row " << y - top << " is not all " << Rgb(expected);
        else
          EXPECT_GT(gradient, 0) << "row " << y - top << " has none of " << Rgb(expected);
        // The two columns after the bar are the menu's, not the bar's.
        EXPECT_EQ(before.At(x0 + 29, y), menuColour) << "row " << y - top;
        EXPECT_EQ(before.At(x0 + 30, y), menuColour) << "row " << y - top;
      }
      EXPECT_EQ(before.At(x0, top), RGB(0, 0, 255));
      EXPECT_EQ(before.At(x0, last.bottom - 1), BarColour(MenuBarStyle(), height - 1, height));
      // "Vemlo" in white, its last letter about six pixels above the bottom.
      int whiteRows = 0;
      for (int y = last.bottom - 80; y < last.bottom - 4; ++y)
        for (int x = x0; x < x0 + 29; ++x)
          if (before.At(x, y) == RGB(255, 255, 255)) {
            ++whiteRows;
            break;
          }
      EXPECT_GT(whiteRows, 30);
      for (int y = last.bottom - 5; y < last.bottom; ++y)
        for (int x = x0; x < x0 + 29; ++x) EXPECT_NE(before.At(x, y), RGB(255, 255, 255)) << x - x0 << "," << y - top;

      // Moving the highlight repaints items, not the bar.
      const RECT itemRect = {x0, first.top, x0 + 40, first.bottom};
      const Capture plainItem(itemRect);
      Key(VK_DOWN);
      // The highlight on the screen, and nothing more changing.
      const POINT probe = {x0 + 31, first.top + 2};
      EXPECT_TRUE(WaitUntil([&] {
        const Capture now(itemRect);
        if (now.At(probe.x, probe.y) == plainItem.At(probe.x, probe.y)) return false;
        ::Sleep(50);
        return Capture(itemRect) == now;
      })) << "the highlight never showed";
      const Capture after(barRect);
      EXPECT_TRUE(before == after) << "the bar changed with the highlight";
      // The first item is highlighted from x = 31 on; the gap before it stays.
      const Capture item(itemRect);
      EXPECT_NE(item.At(x0 + 31, first.top + 2), plainItem.At(x0 + 31, first.top + 2)) << "no highlight after the bar";
      EXPECT_EQ(item.At(x0 + 30, first.top + 2), plainItem.At(x0 + 30, first.top + 2)) << "highlight in the gap";
      bars.push_back(after);
      (void)window;
    });
  }
  ASSERT_EQ(bars.size(), 2u);
  EXPECT_EQ(heights[0], heights[1]);
  EXPECT_TRUE(bars[0] == bars[1]) << "a second opening drew another bar";
}

TEST_F(TrayMenuTest, ItemsGetTheirAcceleratorsAndCaptions) {
  TSetup setup(AddComponents);
  TrayMenu* menu = Menu(setup);
  OpenMenu(setup, [](HWND) {});
  std::vector<std::string> captions;
  for (const auto& look : menu->Items()) captions.push_back(look.caption);
  EXPECT_EQ(captions, (std::vector<std::string>{"LOGのフォルダを開く(&L)", "-", "オプション(&O)", "-", "ヘルプ表示(&H)",
                                                "&Brantor", "バージョン情報(&A)", "-", "Vemlo 終了(&X)"}));
}

// "TaskbarCreated" also comes while the icon is still there (display changes,
// tools that broadcast it). Its NIM_ADD then fails; the icon must stay known
// as shown, or the exit leaves it behind as a ghost in the notification area.
TEST_F(TrayMenuTest, TaskbarCreatedKeepsTheIconAndTheExitRemovesIt) {
  const UINT taskbarCreated = ::RegisterWindowMessageA("TaskbarCreated");
  ASSERT_NE(taskbarCreated, 0u);
  const struct {
    const char* name;
    bool lostFirst;  // the shell dropped the icon before the message (a task bar restart)
  } cases[] = {
      {"icon still shown", false},
      {"icon lost with the task bar", true},
  };
  for (const auto& c : cases) {
    HWND window = nullptr;
    {
      TSetup setup(AddComponents);
      TrayIcon* tray = Tray(setup);
      ASSERT_TRUE(tray && tray->Added()) << c.name << ": no icon at the start (no task bar?)";
      window = tray->Window();
      ASSERT_TRUE(ShellHasIcon(window)) << c.name;
      if (c.lostFirst) {
        NOTIFYICONDATAA data = {};
        data.cbSize = NOTIFYICONDATAA_V1_SIZE;
        data.hWnd = window;
        data.uID = TrayIcon::kIconId;
        ASSERT_TRUE(::Shell_NotifyIconA(NIM_DELETE, &data)) << c.name;
      }
      // As a tool sends it: to every top-level window.
      ::SendMessageTimeoutA(HWND_BROADCAST, taskbarCreated, 0, 0, SMTO_ABORTIFHUNG, 10000, nullptr);
      EXPECT_TRUE(ShellHasIcon(window)) << c.name << ": no icon after TaskbarCreated";
      EXPECT_TRUE(tray->Added()) << c.name << ": the icon is shown but not known as added";

      // The exit: the hidden settings window closes.
      ::SendMessageA(setup.Handle(), WM_CLOSE, 0, 0);
      EXPECT_TRUE(PumpUntilQuit()) << c.name << ": the close did not end the program";
      // Wine drops the icons of a destroyed window by itself; while the
      // icon's window lives (the components go with the program's end), an
      // icon gone is the program's own doing, as on Windows, which does not.
      ASSERT_TRUE(::IsWindow(window)) << c.name << ": the icon's window went before the program's end";
      EXPECT_FALSE(ShellHasIcon(window)) << c.name << ": the icon stayed after the exit";
    }
    EXPECT_FALSE(ShellHasIcon(window)) << c.name << ": the icon stayed after the program's end";
  }
}

// The exit command runs inside the menu's handler, itself inside the icon's.
// Both objects must outlive their handlers: each destroys its window when it
// goes, so a window gone by the time the icon's handler returns shows an
// object destroyed under its own running code.
TEST_F(TrayMenuTest, TheExitCommandLetsTheMenuAndIconHandlersReturnFirst) {
  HWND iconWindow = nullptr, menuOwner = nullptr, settingsWindow = nullptr;
  {
    TSetup setup(AddComponents);
    TrayIcon* tray = Tray(setup);
    TrayMenu* menu = Menu(setup);
    ASSERT_TRUE(tray && menu && tray->Added()) << "no icon at the start (no task bar?)";
    iconWindow = tray->Window();
    menuOwner = menu->Owner();
    settingsWindow = setup.Handle();
    std::thread chooser([&] {
      HWND shown = nullptr;
      if (WaitUntil([&] { return (shown = FindMenuWindow()) != nullptr; }) &&
          WaitUntil([&] { return MenuShown(menu->Handle()); })) {
        Key('X');  // "Vemlo 終了(&X)"
      } else {
        ADD_FAILURE() << "the menu did not open";
        Key(VK_ESCAPE);
      }
    });
    ::SetCursorPos(600, 300);
    ::SendMessageA(iconWindow, kTrayCallback, TrayIcon::kIconId, WM_RBUTTONDOWN);
    // The icon's handler, and the menu's within it, have returned.
    const bool iconAlive = ::IsWindow(iconWindow) != FALSE;
    const bool menuAlive = ::IsWindow(menuOwner) != FALSE;
    chooser.join();
    EXPECT_TRUE(iconAlive) << "the tray icon was destroyed inside its own handler";
    EXPECT_TRUE(menuAlive) << "the tray menu was destroyed inside its own handler";

    // What the user sees of the exit stays: settings saved, icon gone, the end.
    EXPECT_TRUE(PumpUntilQuit()) << "the exit command did not end the program";
    EXPECT_FALSE(::IsWindow(settingsWindow)) << "the settings window outlived the exit";
    EXPECT_FALSE(ShellHasIcon(iconWindow)) << "the icon stayed after the exit";
    EXPECT_TRUE(SystemFileSystem().IsFile(SettingsFilePath(ExecutablePath()))) << "the exit saved no settings";
  }
  EXPECT_FALSE(::IsWindow(iconWindow)) << "the tray icon's window outlived the program";
  EXPECT_FALSE(::IsWindow(menuOwner)) << "the tray menu's window outlived the program";
}

}  // namespace
}  // namespace vemlo
