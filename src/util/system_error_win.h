#pragma once
#include <windows.h>

#include <string>

namespace vemlo {

// The system's text for a Win32 or WinInet error code, without trailing
// blanks, line breaks and periods; empty when the system has none.
std::string SystemErrorText(DWORD code);

}  // namespace vemlo
