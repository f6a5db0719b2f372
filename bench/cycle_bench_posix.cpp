// Whole-process cost of one collection cycle as a user meets it: `vemlo
// --once` fetching a 5,000-line page (half new lines, half case variants of
// archived ones) from a server on 127.0.0.1 and merging it into a day file of
// 10,000, 100,000 or 1,000,000 lines. Every figure is a ratio against a
// baseline measured in the same round, the processes taking turns:
//  - new lines: the cycle against plain_rewrite (read the day file, write it
//    to a new file, fsync, rename, fsync the folder);
//  - nothing new: the same page again on the day file as the cycle leaves it,
//    against the same plain rewrite;
//  - memory: the cycle's peak resident set less that of `vemlo --version`, in
//    day files.
// Medians over the rounds; min and max show how noisy the machine was.
//
//   cycle_bench VEMLO PLAIN_REWRITE [ROUNDS] [DAY_LINES...]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kPageLines = 5000;

std::string ArchivedLine(long i) {
  char line[128];
  std::snprintf(line, sizeof line, "2024/01/31 %02ld:%02ld:%02ld PPP[%06ld] connection established to 192.0.2.%ld",
                i / 3600 % 24, i / 60 % 60, i % 60, i, i % 250);
  return line;  // about 80 bytes
}

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

// The page's body, and the bytes its new lines add to the day file.
struct Page {
  std::string body, added;
};

Page MakePage(long dayLines) {
  Page page;
  for (long i = 0; i < kPageLines; ++i) {
    const std::string line = i % 2 == 0 ? ArchivedLine(dayLines + i) : Upper(ArchivedLine((i * 7919) % dayLines));
    page.body += line + "\r\n";
    if (i % 2 == 0) page.added += line + "\r\n";
  }
  return page;
}

// Written line by line, so that this process stays small: its resident set
// counts in the peak of every process it starts.
void WriteDayFile(const std::string& path, long dayLines, const std::string& tail) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::perror(path.c_str());
    std::exit(1);
  }
  for (long i = 0; i < dayLines; ++i) std::fprintf(f, "%s\r\n", ArchivedLine(i).c_str());
  std::fwrite(tail.data(), 1, tail.size(), f);
  std::fclose(f);
}

// A copy made and flushed before a run, as a day file written long ago.
void CopyFlushed(const std::string& from, const std::string& to) {
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  const int fd = ::open(to.c_str(), O_RDONLY);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// Serves the current page to every GET, one connection at a time.
class PageServer {
 public:
  PageServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      std::perror("server");
      std::exit(1);
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~PageServer() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  int Port() const { return port_; }
  void SetBody(const std::string& body) {
    std::lock_guard<std::mutex> lock(mutex_);
    response_ = std::make_shared<std::string>("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                                              std::to_string(body.size()) + "\r\n\r\n" + body);
  }

 private:
  void Serve() {
    for (;;) {
      const int c = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::read(c, buffer, sizeof buffer);
        if (n <= 0) break;
        request.append(buffer, static_cast<size_t>(n));
      }
      std::shared_ptr<std::string> response;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        response = response_;
      }
      for (size_t done = 0; response && done < response->size();) {
        const ssize_t n = ::write(c, response->data() + done, response->size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      ::close(c);
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::mutex mutex_;
  std::shared_ptr<std::string> response_;
  std::thread thread_;
};

struct Run {
  double seconds = 0;
  long peakKiB = 0;
  int status = 0;
};

Run Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::execv(argv[0], argv.data());
    _exit(127);
  }
  Run run;
  rusage usage{};
  int status = 0;
  ::wait4(pid, &status, 0, &usage);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peakKiB = usage.ru_maxrss;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

struct Figure {
  std::vector<double> values;
  void Add(double v) { values.push_back(v); }
  double Median() const {
    std::vector<double> v = values;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }
  double Min() const { return *std::min_element(values.begin(), values.end()); }
  double Max() const { return *std::max_element(values.begin(), values.end()); }
};

void Print(const char* what, const Figure& f, const char* unit, double scale) {
  std::printf("  %-34s %9.2f %9.2f %9.2f %s\n", what, f.Median() * scale, f.Min() * scale, f.Max() * scale, unit);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: cycle_bench VEMLO PLAIN_REWRITE [ROUNDS] [DAY_LINES...]\n");
    return 2;
  }
  const std::string vemlo = std::filesystem::absolute(argv[1]).string();
  const std::string plain = std::filesystem::absolute(argv[2]).string();
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 9;
  std::vector<long> sizes;
  for (int i = 4; i < argc; ++i) sizes.push_back(std::atol(argv[i]));
  if (sizes.empty()) sizes = {10000, 100000, 1000000};

  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("vemlo-cycle-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "archive" / "2024");
  const std::string day = (dir / "archive" / "2024" / "20240131.log").string();
  const std::string original = (dir / "original.log").string();
  const std::string merged = (dir / "merged.log").string();
  PageServer server;
  const std::vector<std::string> once = {
      vemlo,    "--once", "--url",    "http://127.0.0.1:" + std::to_string(server.Port()) + "/system.log",
      "--user", "",       "--folder", (dir / "archive").string()};
  int failures = 0;

  std::printf(
      "%d rounds; each round runs, in turns: plain rewrite, cycle with new lines, cycle with nothing new,\n"
      "vemlo --version. Columns: median, min, max.\n",
      rounds);
  for (const long dayLines : sizes) {
    const Page page = MakePage(dayLines);
    server.SetBody(page.body);
    WriteDayFile(original, dayLines, "");
    WriteDayFile(merged, dayLines, page.added);
    const double fileMiB = static_cast<double>(std::filesystem::file_size(original)) / (1 << 20);

    Figure plainMs, newMs, nothingMs, newRatio, nothingRatio, versionMiB, newMiB, nothingMiB, newFiles, nothingFiles;
    for (int r = -1; r < rounds; ++r) {  // round -1 warms up
      Run runs[4];
      for (int k = 0; k < 4; ++k) {
        const int which = (k + r + 1) % 4;  // a different one goes first in each round
        if (which == 0) {
          CopyFlushed(original, day);
          runs[0] = Spawn({plain, day});
        } else if (which == 1) {
          CopyFlushed(original, day);
          runs[1] = Spawn(once);
          if (std::filesystem::file_size(day) != std::filesystem::file_size(merged)) {
            std::fprintf(stderr, "%ld lines: the cycle left %ju bytes, not %ju\n", dayLines,
                         static_cast<uintmax_t>(std::filesystem::file_size(day)),
                         static_cast<uintmax_t>(std::filesystem::file_size(merged)));
            ++failures;
          }
        } else if (which == 2) {
          CopyFlushed(merged, day);
          runs[2] = Spawn(once);
        } else {
          runs[3] = Spawn({vemlo, "--version"});
        }
      }
      for (const Run& run : runs)
        if (run.status != 0) {
          std::fprintf(stderr, "%ld lines: a run ended with status %d\n", dayLines, run.status);
          ++failures;
        }
      if (r < 0) continue;
      plainMs.Add(runs[0].seconds);
      newMs.Add(runs[1].seconds);
      nothingMs.Add(runs[2].seconds);
      newRatio.Add(runs[1].seconds / runs[0].seconds);
      nothingRatio.Add(runs[2].seconds / runs[0].seconds);
      versionMiB.Add(runs[3].peakKiB / 1024.0);
      newMiB.Add(runs[1].peakKiB / 1024.0);
      nothingMiB.Add(runs[2].peakKiB / 1024.0);
      newFiles.Add((runs[1].peakKiB - runs[3].peakKiB) / 1024.0 / fileMiB);
      nothingFiles.Add((runs[2].peakKiB - runs[3].peakKiB) / 1024.0 / fileMiB);
    }
    std::printf("\n%ld-line day file (%.1f MiB), %d-line page:\n", dayLines, fileMiB, kPageLines);
    Print("plain rewrite", plainMs, "ms", 1e3);
    Print("cycle, new lines", newMs, "ms", 1e3);
    Print("cycle, nothing new", nothingMs, "ms", 1e3);
    Print("new lines / plain rewrite", newRatio, "", 1);
    Print("nothing new / plain rewrite", nothingRatio, "", 1);
    Print("vemlo --version peak", versionMiB, "MiB", 1);
    Print("cycle peak, new lines", newMiB, "MiB", 1);
    Print("cycle peak, nothing new", nothingMiB, "MiB", 1);
    Print("(new lines - version) / day file", newFiles, "", 1);
    Print("(nothing new - version) / day file", nothingFiles, "", 1);
    std::fflush(stdout);
  }
  std::filesystem::remove_all(dir);
  return failures == 0 ? 0 : 1;
}
