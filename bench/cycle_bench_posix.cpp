// Whole-process cost of collection cycles as a user meets them, on a 5,000-line
// page (half new lines, half case variants of archived ones) served from
// 127.0.0.1, merged into a day file of 10,000, 100,000 or 1,000,000 lines.
// Every figure is a ratio against a baseline measured in the same round, the
// two taking turns: plain_rewrite, which reads the day file, writes it to a
// new file, flushes it, renames it over the old one and flushes the folder.
//
// The running collector (`vemlo --config FILE`, cycles paced by
// VEMLO_TEST_MINUTE_MS): CPU time (user + system, all threads) per cycle,
// read from the process's CPU clock at the idle moments between cycles,
// against the CPU time of a plain rewrite of a copy of the day file as the
// collector has it at that moment:
//  - new lines: every cycle's page holds 2,500 lines the archive lacks, so
//    the day file grows by them;
//  - nothing new: the same page again, which the day file already holds;
//  - new lines, day file replaced between cycles: as new lines, but another
//    process puts a copy of the day file in its place before each cycle, so
//    nothing the collector remembers of it may be trusted;
//  - its resident set between cycles (VmRSS), and its peak (VmHWM).
// One collector per round and case: one cycle at start to warm up, then the
// measured cycles.
//
// The whole `vemlo --once` process (start, fetch, merge, save, exit): CPU
// time and wall time against the plain rewrite process, with new lines and
// with nothing new (the same page again on the day file as the cycle leaves
// it), and the peak resident set less that of `vemlo --version`, in day files.
//
// Medians over the rounds; min and max show how noisy the machine was.
//
//   cycle_bench VEMLO PLAIN_REWRITE [ROUNDS] [DAY_LINES...]
//   (CYCLE_BENCH_CYCLES: measured cycles per collector, default 4)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "figure.h"

namespace {

using Clock = std::chrono::steady_clock;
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

// Page number `serial` of a day file of dayLines lines: its new lines follow
// those of the pages before it.
Page MakePage(long dayLines, long serial = 0) {
  Page page;
  for (long i = 0; i < kPageLines; ++i) {
    const bool fresh = i % 2 == 0;
    const std::string line = fresh ? ArchivedLine(dayLines + serial * kPageLines + i)
                                   : Upper(ArchivedLine((i * 7919 + serial * 31) % dayLines));
    page.body += line + "\r\n";
    if (fresh) page.added += line + "\r\n";
  }
  return page;
}

std::string Response(const std::string& body) {
  return "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
         body;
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

void Flush(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// A copy made and flushed before a run, as a day file written long ago.
void CopyFlushed(const std::string& from, const std::string& to) {
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  Flush(to);
}

// Another process's rewrite of a file: a flushed copy renamed over it.
void ReplaceWithCopy(const std::string& path) {
  const std::string temp = path + ".other";
  CopyFlushed(path, temp);
  std::filesystem::rename(temp, path);
}

// Serves response number n to the n-th GET (the last one again after them),
// one connection at a time, and counts the GETs answered.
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
  void SetBodies(const std::vector<std::string>& bodies) {
    std::vector<std::shared_ptr<const std::string>> responses;
    for (const std::string& body : bodies) responses.push_back(std::make_shared<const std::string>(Response(body)));
    std::lock_guard<std::mutex> lock(mutex_);
    responses_ = std::move(responses);
    served_ = 0;
  }
  void SetBody(const std::string& body) { SetBodies({body}); }
  long Served() const { return served_.load(); }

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
      std::shared_ptr<const std::string> response;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!responses_.empty())
          response = responses_[std::min<size_t>(static_cast<size_t>(served_.load()), responses_.size() - 1)];
      }
      for (size_t done = 0; response && done < response->size();) {
        const ssize_t n = ::write(c, response->data() + done, response->size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      ::close(c);
      ++served_;
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::mutex mutex_;
  std::vector<std::shared_ptr<const std::string>> responses_;
  std::atomic<long> served_{0};
  std::thread thread_;
};

pid_t Start(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& output) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ::dup2(out, 1);
    if (output != "/dev/null") ::dup2(out, 2);
    for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
    ::execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

struct Run {
  double seconds = 0;     // wall time
  double cpuSeconds = 0;  // user + system
  long peakKiB = 0;
  int status = 0;
};

Run Wait(pid_t pid, Clock::time_point start) {
  Run run;
  rusage usage{};
  int status = 0;
  ::wait4(pid, &status, 0, &usage);
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  run.peakKiB = usage.ru_maxrss;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

Run Spawn(const std::vector<std::string>& args) {
  const auto start = Clock::now();
  return Wait(Start(args, {}, "/dev/null"), start);
}

// CPU time of a running process and all its threads, in seconds.
double CpuSeconds(pid_t pid) {
  clockid_t clock;
  timespec t{};
  if (::clock_getcpuclockid(pid, &clock) != 0 || ::clock_gettime(clock, &t) != 0) return -1;
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// A field of /proc/PID/status in KiB ("VmRSS", "VmHWM"); -1 when unknown.
long StatusKiB(pid_t pid, const char* field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line))
    if (line.compare(0, prefix.size(), prefix) == 0) return std::atol(line.c_str() + prefix.size());
  return -1;
}

uintmax_t SizeOf(const std::string& path) {
  std::error_code error;
  const uintmax_t size = std::filesystem::file_size(path, error);
  return error ? 0 : size;
}

void Print(const char* what, const Figure& f, const char* unit, double scale) { PrintFigure(46, what, f, unit, scale); }

int failures = 0;

void Failed(const char* what, long dayLines) {
  std::fprintf(stderr, "%ld lines: %s\n", dayLines, what);
  ++failures;
}

enum class Case { kNewLines, kNothingNew, kReplaced };

// One round of the running collector in one case: CPU time per cycle and the
// plain rewrite's per cycle, the resident set between cycles and the peak.
struct DaemonRound {
  double cyclesCpu = 0, plainCpu = 0;
  int cycles = 0;
  long idleKiB = 0, peakKiB = 0;
  bool ok = false;
};

class DaemonBench {
 public:
  DaemonBench(std::string vemlo, std::string plain, std::filesystem::path dir, PageServer& server)
      : vemlo_(std::move(vemlo)), plain_(std::move(plain)), dir_(std::move(dir)), server_(server) {
    const char* cycles = std::getenv("CYCLE_BENCH_CYCLES");
    cycles_ = cycles ? std::max(1, std::atoi(cycles)) : 4;
    ini_ = (dir_ / "vemlo.ini").string();
    std::ofstream(ini_) << "[bench]\r\nLOGURI=http://127.0.0.1:" << server_.Port()
                        << "/system.log\r\nAtermUserName=\r\nSaveFolder=" << (dir_ / "archive").string()
                        << "/\r\nIntervalTime=1\r\n";
    ::chmod(ini_.c_str(), 0600);
  }

  DaemonRound RunRound(Case c, long dayLines, const std::string& day, const std::string& original,
                       const std::vector<Page>& pages) {
    DaemonRound round;
    const std::string side = (dir_ / "side.log").string();
    std::vector<std::string> bodies;
    for (const Page& p : pages) bodies.push_back(p.body);
    if (c == Case::kNothingNew) bodies.resize(1);
    server_.SetBodies(bodies);
    // Nothing new: the day file holds the first page already.
    std::filesystem::remove(day);
    CopyFlushed(original, day);
    uintmax_t expected = SizeOf(day);
    if (c == Case::kNothingNew) {
      std::ofstream(day, std::ios::app | std::ios::binary) << pages[0].added;
      Flush(day);
      expected = SizeOf(day);
    }
    // A minute long enough for a cycle and a plain rewrite between two.
    const long minuteMs = 250 + dayLines / 1500;
    const std::string log = (dir_ / "vemlo.log").string();
    std::filesystem::remove(log);
    const auto started = Clock::now();
    const pid_t pid = Start({vemlo_, "--config", ini_, "--section", "bench"},
                            {"VEMLO_TEST_MINUTE_MS=" + std::to_string(minuteMs)}, log);
    // After cycle n: its GET answered, its lines in the day file, and the
    // process idle again (its CPU clock still for a while).
    auto idleAfter = [&](long n) {
      const auto limit = Clock::now() + std::chrono::seconds(60);
      if (c != Case::kNothingNew) expected += pages[static_cast<size_t>(n - 1)].added.size();
      while (Clock::now() < limit && (server_.Served() < n || SizeOf(day) != expected))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      if (Clock::now() >= limit) return -1.0;
      double last = CpuSeconds(pid);
      for (int still = 0; still < 3 && Clock::now() < limit;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const double now = CpuSeconds(pid);
        still = now == last ? still + 1 : 0;
        last = now;
      }
      return Clock::now() < limit ? last : -1.0;
    };
    double first = idleAfter(1);
    double plainTotal = 0;
    long idleMax = 0;
    bool ok = first >= 0;
    double last = first;
    for (long n = 2; ok && n <= cycles_ + 1; ++n) {
      // Between two cycles: the baseline on the day file as it is now.
      CopyFlushed(day, side);
      const Run plain = Spawn({plain_, side});
      if (plain.status != 0) ok = false;
      plainTotal += plain.cpuSeconds;
      if (c == Case::kReplaced) ReplaceWithCopy(day);
      last = idleAfter(n);
      ok = ok && last >= 0 && server_.Served() == n;
      idleMax = std::max(idleMax, StatusKiB(pid, "VmRSS"));
    }
    round.peakKiB = StatusKiB(pid, "VmHWM");
    ::kill(pid, SIGTERM);
    const Run daemon = Wait(pid, started);
    if (!ok || daemon.status != 0) {
      std::ifstream in(log);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      std::fprintf(stderr, "collector run failed (status %d, %ld GETs); its log:\n%s\n", daemon.status,
                   server_.Served(), text.c_str());
      return round;
    }
    round.ok = true;
    round.cycles = cycles_;
    round.cyclesCpu = last - first;
    round.plainCpu = plainTotal;
    round.idleKiB = idleMax;
    return round;
  }

  int Cycles() const { return cycles_; }

 private:
  std::string vemlo_, plain_, ini_;
  std::filesystem::path dir_;
  PageServer& server_;
  int cycles_ = 4;
};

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
  DaemonBench daemon(vemlo, plain, dir, server);
  const std::vector<std::string> once = {
      vemlo,    "--once", "--url",    "http://127.0.0.1:" + std::to_string(server.Port()) + "/system.log",
      "--user", "",       "--folder", (dir / "archive").string()};

  std::printf(
      "%d rounds; medians, min, max. The running collector: one per round and case, a cycle at start, then %d\n"
      "measured cycles, each followed by a plain rewrite of a copy of its day file. --once: in turns, plain\n"
      "rewrite, cycle with new lines, cycle with nothing new, vemlo --version.\n",
      rounds, daemon.Cycles());
  for (const long dayLines : sizes) {
    const Page page = MakePage(dayLines);
    std::vector<Page> pages;
    for (long k = 0; k <= daemon.Cycles(); ++k) pages.push_back(MakePage(dayLines, k));
    WriteDayFile(original, dayLines, "");
    WriteDayFile(merged, dayLines, page.added);
    const double fileMiB = static_cast<double>(std::filesystem::file_size(original)) / (1 << 20);

    struct DaemonFigures {
      Figure cycleMs, plainMs, ratio, idleMiB, peakMiB;
    } daemonFigures[3];
    Figure plainMs, plainCpuMs, newMs, nothingMs, newCpuMs, nothingCpuMs, newRatio, nothingRatio, newWall, nothingWall,
        versionMiB, newMiB, nothingMiB, newFiles, nothingFiles;
    for (int r = -1; r < rounds; ++r) {  // round -1 warms up
      // The running collector, the cases in turns.
      for (int k = 0; k < 3; ++k) {
        const int which = (k + r + 1) % 3;
        const DaemonRound d = daemon.RunRound(static_cast<Case>(which), dayLines, day, original, pages);
        if (!d.ok) {
          Failed("a collector run failed", dayLines);
          continue;
        }
        if (r < 0) continue;
        DaemonFigures& f = daemonFigures[which];
        f.cycleMs.Add(d.cyclesCpu / d.cycles);
        f.plainMs.Add(d.plainCpu / d.cycles);
        f.ratio.Add(d.cyclesCpu / d.plainCpu);
        f.idleMiB.Add(d.idleKiB / 1024.0);
        f.peakMiB.Add(d.peakKiB / 1024.0);
      }
      // Whole --once processes.
      server.SetBody(page.body);
      Run runs[4];
      for (int k = 0; k < 4; ++k) {
        const int which = (k + r + 1) % 4;  // a different one goes first in each round
        if (which == 0) {
          CopyFlushed(original, day);
          runs[0] = Spawn({plain, day});
        } else if (which == 1) {
          CopyFlushed(original, day);
          runs[1] = Spawn(once);
          if (std::filesystem::file_size(day) != std::filesystem::file_size(merged))
            Failed("the cycle left a day file of the wrong size", dayLines);
        } else if (which == 2) {
          CopyFlushed(merged, day);
          runs[2] = Spawn(once);
        } else {
          runs[3] = Spawn({vemlo, "--version"});
        }
      }
      for (const Run& run : runs)
        if (run.status != 0) Failed("a run ended with an error status", dayLines);
      if (r < 0) continue;
      plainMs.Add(runs[0].seconds);
      plainCpuMs.Add(runs[0].cpuSeconds);
      newMs.Add(runs[1].seconds);
      nothingMs.Add(runs[2].seconds);
      newCpuMs.Add(runs[1].cpuSeconds);
      nothingCpuMs.Add(runs[2].cpuSeconds);
      newRatio.Add(runs[1].cpuSeconds / runs[0].cpuSeconds);
      nothingRatio.Add(runs[2].cpuSeconds / runs[0].cpuSeconds);
      newWall.Add(runs[1].seconds / runs[0].seconds);
      nothingWall.Add(runs[2].seconds / runs[0].seconds);
      versionMiB.Add(runs[3].peakKiB / 1024.0);
      newMiB.Add(runs[1].peakKiB / 1024.0);
      nothingMiB.Add(runs[2].peakKiB / 1024.0);
      newFiles.Add((runs[1].peakKiB - runs[3].peakKiB) / 1024.0 / fileMiB);
      nothingFiles.Add((runs[2].peakKiB - runs[3].peakKiB) / 1024.0 / fileMiB);
    }
    std::printf("\n%ld-line day file (%.1f MiB), %d-line page:\n", dayLines, fileMiB, kPageLines);
    std::printf("The running collector, CPU time per cycle:\n");
    const char* names[3] = {"new lines", "nothing new", "new lines, file replaced between"};
    for (int k = 0; k < 3; ++k) {
      const DaemonFigures& f = daemonFigures[k];
      const std::string n = names[k];
      Print(("plain rewrite (" + n + ")").c_str(), f.plainMs, "ms", 1e3);
      Print(("cycle, " + n).c_str(), f.cycleMs, "ms", 1e3);
      Print(("cycle / plain rewrite, " + n).c_str(), f.ratio, "", 1);
    }
    for (int k = 0; k < 3; ++k) {
      const std::string n = names[k];
      Print(("resident between cycles, " + n).c_str(), daemonFigures[k].idleMiB, "MiB", 1);
      Print(("peak resident, " + n).c_str(), daemonFigures[k].peakMiB, "MiB", 1);
    }
    std::printf("vemlo --once, the whole process:\n");
    Print("plain rewrite, CPU", plainCpuMs, "ms", 1e3);
    Print("cycle, new lines, CPU", newCpuMs, "ms", 1e3);
    Print("cycle, nothing new, CPU", nothingCpuMs, "ms", 1e3);
    Print("new lines / plain rewrite, CPU", newRatio, "", 1);
    Print("nothing new / plain rewrite, CPU", nothingRatio, "", 1);
    Print("plain rewrite, wall", plainMs, "ms", 1e3);
    Print("cycle, new lines, wall", newMs, "ms", 1e3);
    Print("cycle, nothing new, wall", nothingMs, "ms", 1e3);
    Print("new lines / plain rewrite, wall", newWall, "", 1);
    Print("nothing new / plain rewrite, wall", nothingWall, "", 1);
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
