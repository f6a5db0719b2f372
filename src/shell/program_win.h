#pragma once
// The program's components on the settings window: the action list, the
// image list, the tray menu and the tray icon with their handlers.
#include <functional>
#include <string>
#include <vector>

#include "shell/setup_window_win.h"

namespace vemlo {

// Puts the components on the window; called while the window is built,
// before FormCreate.
void AddComponents(TSetup& setup);

// The failures of AddComponents that the program can run with (no menu
// images, no tray icon while a task bar exists), to be reported; emptied.
std::vector<std::string> TakeStartProblems();

// The program from its windows to the end of its message loop, with these
// components on the settings window (AddComponents; another set in tests).
// A start that leaves it unable to collect (no window, class or timer) is
// told in a box and gives 1; else the loop's exit code.
int RunProgram(const std::function<void(TSetup&)>& addComponents);

}  // namespace vemlo
