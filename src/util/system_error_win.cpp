/*
 * Turns a Win32 or WinInet error code into the system's text, letting FormatMessageA allocate the
 * buffer and reading WinInet codes from wininet.dll's table when that module is loaded.
 */
#include "util/system_error_win.h"

#include "util/handles_win.h"

namespace vemlo {

std::string SystemErrorText(DWORD code) {
  char* buffer = nullptr;
  DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  // WinInet's codes (12000-12175) live in wininet.dll's message table.
  HMODULE wininet = nullptr;
  if (code >= 12000 && code <= 12175) {
    wininet = ::GetModuleHandleA("wininet.dll");
    if (wininet) flags |= FORMAT_MESSAGE_FROM_HMODULE;
  }
  const DWORD n = ::FormatMessageA(flags, wininet, code, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
  const UniqueLocalMemory owned(buffer);  // the system allocated it for us
  std::string text;
  if (n != 0 && buffer) text.assign(buffer, n);
  // Only the end is trimmed, so "Some text. \r\n" becomes "Some text" while periods inside the
  // message stay.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n' || text.back() == '.'))
    text.pop_back();
  return text;
}

}  // namespace vemlo
