#pragma once
// Standard output through a pager, as journalctl does it: only when standard
// output is a terminal; $SYSTEMD_PAGER, else $PAGER, else less (or more);
// LESS=FRX unless the user set LESS, so that less ends by itself when the
// text fits on the screen.
#include <sys/types.h>

#include <optional>
#include <string>

namespace vemlo {

// The pager the environment asks for (nullptr for an unset variable):
// nothing for none (a blank value or "cat", as journalctl reads them), an
// empty text for the default one, else a command for the shell.
std::optional<std::string> PagerCommand(const char* systemdPager, const char* pager);

class Pager {
 public:
  Pager() = default;
  ~Pager() { Finish(); }
  Pager(const Pager&) = delete;
  Pager& operator=(const Pager&) = delete;

  // Starts the pager and points standard output at it, when standard output
  // is a terminal that can page (TERM is not "dumb") and the environment
  // names a pager that exists. Returns whether it did.
  bool Start();
  // Closes standard output and waits until the user leaves the pager.
  void Finish();

 private:
  pid_t pid_ = -1;
  void (*oldInterrupt_)(int) = nullptr;
  void (*oldQuit_)(int) = nullptr;
};

}  // namespace vemlo
