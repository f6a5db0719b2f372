#pragma once
// The program's components on the settings window: the action list, the
// image list, the tray menu and the tray icon with their handlers.
#include <string>
#include <vector>

#include "settings/setup_window_win.h"

namespace vemlo {

// Puts the components on the window; called while the window is built,
// before FormCreate.
void AddComponents(TSetup& setup);

// The failures of AddComponents that the program can run with (no menu
// images, no tray icon while a task bar exists), to be reported; emptied.
std::vector<std::string> TakeStartProblems();

}  // namespace vemlo
