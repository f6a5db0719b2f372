// vemlo.exe: a single copy, hidden, in the notification area.
#include <windows.h>
#include <commctrl.h>

#include "shell/program_win.h"
#include "shell/single_instance_win.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  using namespace vemlo;
  // Before anything of the program's own: a second copy ends here, silently.
  if (AnotherCopyRuns()) return 0;
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
  ::InitCommonControlsEx(&controls);
  return RunProgram(AddComponents);
}
