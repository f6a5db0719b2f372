#include "linux/pager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "util/posix_io.h"

namespace vemlo {
namespace {

// Whether name is a program in PATH: the default pager is tried only when
// there, so that a system without less prints as it would without a pager.
bool InPath(const char* name) {
  const char* path = std::getenv("PATH");
  std::string rest = path ? path : "/usr/local/bin:/usr/bin:/bin";
  for (size_t start = 0; start <= rest.size();) {
    size_t end = rest.find(':', start);
    if (end == std::string::npos) end = rest.size();
    std::string folder = rest.substr(start, end - start);
    if (folder.empty()) folder = ".";
    const std::string file = folder + "/" + name;
    struct stat st;
    if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(file.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

[[noreturn]] void RunPager(const std::string& command, const char* defaultPager) {
  // The collector's own dispositions are not the pager's.
  std::signal(SIGPIPE, SIG_DFL);
  ::setenv("LESS", "FRX", 0);
  // What comes through the pipe is UTF-8 whatever the locale.
  ::setenv("LESSCHARSET", "utf-8", 0);
  if (defaultPager)
    ::execlp(defaultPager, defaultPager, static_cast<char*>(nullptr));
  else
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
  ::_exit(127);
}

}  // namespace

std::optional<std::string> PagerCommand(const char* systemdPager, const char* pager) {
  const char* value = systemdPager ? systemdPager : pager;
  if (!value) return std::string();
  std::string command = value;
  const size_t start = command.find_first_not_of(" \t\n");
  if (start == std::string::npos) return std::nullopt;
  command.erase(0, start);
  if (command == "cat") return std::nullopt;
  return command;
}

bool Pager::Start() {
  if (pid_ > 0 || !::isatty(STDOUT_FILENO)) return false;
  const char* term = std::getenv("TERM");
  if (term && std::strcmp(term, "dumb") == 0) return false;
  const std::optional<std::string> command = PagerCommand(std::getenv("SYSTEMD_PAGER"), std::getenv("PAGER"));
  if (!command) return false;
  const char* defaultPager = nullptr;
  if (command->empty()) {
    defaultPager = InPath("less") ? "less" : InPath("more") ? "more" : nullptr;
    if (!defaultPager) return false;
  }
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  UniqueFd readEnd(ends[0]), writeEnd(ends[1]);
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    if (::dup2(readEnd.Get(), STDIN_FILENO) < 0) ::_exit(127);
    RunPager(*command, defaultPager);
  }
  pid_ = pid;
  ::dup2(writeEnd.Get(), STDOUT_FILENO);
  // Ctrl-C and Ctrl-\ are the pager's to take: leaving it ends the output
  // (the pipe breaks), and the terminal is never left to a pager whose
  // writer has gone.
  oldInterrupt_ = std::signal(SIGINT, SIG_IGN);
  oldQuit_ = std::signal(SIGQUIT, SIG_IGN);
  return true;
}

void Pager::Finish() {
  if (pid_ <= 0) return;
  ::close(STDOUT_FILENO);
  int status;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  std::signal(SIGINT, oldInterrupt_);
  std::signal(SIGQUIT, oldQuit_);
}

}  // namespace vemlo
