// vemlo.exe: a single copy, hidden, in the notification area.
#include <windows.h>
#include <commctrl.h>

#include "settings/setup_window_win.h"
#include "shell/application_win.h"
#include "shell/program_win.h"
#include "shell/single_instance_win.h"
#include "util/dbcs.h"
#include "util/error.h"
#include "util/report_text.h"
#include "util/texts.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  using namespace vemlo;
  // Before anything of the program's own: a second copy ends here, silently.
  if (AnotherCopyRuns()) return 0;
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
  ::InitCommonControlsEx(&controls);
  Application& app = Application::Instance();
  try {
    app.Initialize(texts::kAppTitle);
    TSetup setup(AddComponents);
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
