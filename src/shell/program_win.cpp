#include "shell/program_win.h"

#include <windows.h>
#include <shellapi.h>

#include <memory>
#include <utility>

#include "res/resource.h"
#include "shell/application_win.h"
#include "shell/bios_win.h"
#include "shell/commands.h"
#include "shell/forwarding_win.h"
#include "shell/report_text.h"
#include "shell/tray_icon_win.h"
#include "shell/tray_menu_win.h"
#include "shell/tray_tip.h"
#include "shell/version_info_win.h"
#include "util/dbcs.h"
#include "util/error.h"
#include "util/module_path.h"
#include "util/texts.h"

namespace vemlo {
namespace {

// Failures while the components are built that leave the program able to
// collect: reported once the message loop runs, not while the window is
// half built (a modal box would serve the first timer tick too early).
std::vector<std::string> g_startProblems;

std::vector<Action> MakeActions(TSetup& setup) {
  return {
      {"AppExit", texts::kActionAppExit, res::kImageExit,
       [&setup] {
         setup.Hide();
         ::SendMessageA(setup.Handle(), WM_CLOSE, 0, 0);
       }},
      {"About", texts::kActionAbout, res::kImageAbout,
       [] {
         const std::string text = AboutText(GetVersionInfoText(ExecutablePath(), kFileVersionEntry));
         ::MessageBoxA(nullptr, text.c_str(), texts::kAboutCaption, MB_OK | MB_ICONINFORMATION | MB_TASKMODAL);
       }},
      {"ViewHelp", texts::kActionViewHelp, res::kImageHelp,
       [&setup] { ::ShellExecuteA(setup.Handle(), texts::kOpenVerb, setup.HelpFile().c_str(), "", "", SW_SHOW); }},
      {"GoWeb", texts::kActionGoWeb, res::kImageWeb,
       [&setup] { ::ShellExecuteA(setup.Handle(), texts::kOpenVerb, texts::kMakerWebPage, "", "", SW_SHOW); }},
      {"Setup", texts::kActionSetup, res::kImageSetup, [&setup] { setup.Show(); }},
      {"OpenLogFolder", texts::kActionOpenLogFolder, res::kImageOpenFolder,
       [&setup] {
         const std::string command = OpenLogFolderCommandLine(GetWinDir(), setup.CurrentValues().saveFolder);
         ::WinExec(command.c_str(), SW_SHOW);
       }},
  };
}

const std::vector<std::string> kMenuItems = {"OpenLogFolder", "-",     "Setup", "-",      "ViewHelp",
                                             "GoWeb",         "About", "-",     "AppExit"};

}  // namespace

void AddComponents(TSetup& setup) {
  Application& app = Application::Instance();
  // Without its pictures the menu still works: reported, not fatal.
  UniqueImageList images;
  try {
    images = LoadMenuImages();
  } catch (const Error& e) {
    g_startProblems.push_back(e.message());
  }
  auto menu = std::make_unique<TrayMenu>(MakeActions(setup), kMenuItems, std::move(images));
  TrayMenu* menuPtr = menu.get();
  setup.Own(std::move(menu));
  HICON icon = static_cast<HICON>(
      ::LoadImageA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDI_TRAY), IMAGE_ICON, 16, 16, LR_SHARED));
  TrayIcon::Handlers handlers;
  handlers.doubleClick = [&setup, &app] { app.Guard([&setup] { setup.TimerTimer(); }); };
  handlers.mouseDown = [&setup, &app](UINT button, POINT) {
    if (button == WM_MBUTTONDOWN) app.Guard([&setup] { setup.Show(); });
  };
  handlers.popupMenu = [&setup, menuPtr](POINT at) { menuPtr->Popup(at, setup.Handle()); };
  auto tray = std::make_unique<TrayIcon>(icon, texts::kTrayTip, std::move(handlers));
  // Before the task bar exists (at log-on) "TaskbarCreated" adds it later;
  // with a task bar there the icon is plainly missing.
  if (!tray->Added() && ::FindWindowA("Shell_TrayWnd", nullptr)) g_startProblems.push_back(texts::kCannotAddTrayIcon);
  TrayIcon* trayPtr = tray.get();
  setup.Own(std::move(tray));
  // Started by FormCreate, once the settings file and the user are known.
  setup.Own(std::make_unique<Forwarding>([trayPtr](size_t waiting) { trayPtr->SetTip(TrayTip(waiting)); }));
}

std::vector<std::string> TakeStartProblems() { return std::exchange(g_startProblems, {}); }

int RunProgram(const std::function<void(TSetup&)>& addComponents) {
  Application& app = Application::Instance();
  try {
    app.Initialize(texts::kAppTitle);
    TSetup setup(addComponents);
    app.SetMainWindow(setup.Handle());
    app.SetPreTranslate([&setup](const MSG& msg) { return setup.HandleMnemonic(msg); });
    for (const std::string& problem : TakeStartProblems()) app.ShowErrorReport(problem);
    return app.Run();
  } catch (const Error& e) {
    // No window, class or timer: a program that would never collect says so
    // and ends, rather than sitting invisible in the background.
    const std::string text = ReportText(e.message(), SystemDbcs());
    ::MessageBoxA(nullptr, text.c_str(), texts::kAppTitle, MB_OK | MB_ICONSTOP | MB_SETFOREGROUND);
    return 1;
  }
}

}  // namespace vemlo
