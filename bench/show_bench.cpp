// Whole-process cost of reading a year of the archive: `vemlo show` over 365
// day files of N lines (Shift-JIS, CR LF, a third of the lines Japanese)
// against what a user would type without it, measured in the same round,
// the processes taking turns:
//  - everything: `vemlo show` against `cat` of the day files piped through
//    `iconv -f CP932 -t UTF-8` (which keeps the CRs);
//  - --grep: the same with `grep -iF` after iconv;
//  - one month (--since/--until): against cat | iconv of that month's files,
//    so that a range costs what its days cost, not what the year does;
//  - memory: the peak resident set of `vemlo show` over the year less that of
//    `vemlo --version`, against the year's bytes: it streams, so it does not
//    grow with the archive.
// Medians over the rounds; min and max show how noisy the machine was.
//
//   show_bench VEMLO [ROUNDS] [DAY_LINES...]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "figure.h"

namespace {

constexpr int kDays = 365;
constexpr char kPattern[] = "lcp echo";  // a third of the lines, in another case

// The day's lines as the collector stores them, written line by line.
// "接続しました" and "切断しました" in CP932.
void WriteDay(const std::string& path, int year, int month, int day, long lines) {
  static const char* const kTexts[] = {
      "PPP[%04ld] \x90\xDA\x91\xB1\x82\xB5\x82\xDC\x82\xB5\x82\xBD 192.0.2.%ld",
      "DHCP[%04ld] lease renewed for 192.0.2.%ld",
      "PPP[%04ld] \x90\xD8\x92\x66\x82\xB5\x82\xDC\x82\xB5\x82\xBD (LCP echo) 198.51.100.%ld",
  };
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::perror(path.c_str());
    std::exit(1);
  }
  char text[120];
  for (long i = 0; i < lines; ++i) {
    std::snprintf(text, sizeof text, kTexts[i % 3], i % 10000, i % 250);
    std::fprintf(f, "%04d/%02d/%02d %02ld:%02ld:%02ld %s\r\n", year, month, day, i / 3600 % 24, i / 60 % 60, i % 60,
                 text);
  }
  std::fclose(f);
}

struct Run {
  double seconds = 0;
  long peakKiB = 0;
  int status = 0;
};

Run Spawn(const std::vector<std::string>& args, const char* output = "/dev/null") {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = ::open(output, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, 1);
    ::execvp(argv[0], argv.data());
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

void Print(const char* what, const Figure& f, const char* unit, double scale) { PrintFigure(38, what, f, unit, scale); }

// sh -c 'cat "$@" | iconv ... [| grep ...]' with the files as arguments.
std::vector<std::string> Baseline(const std::vector<std::string>& files, bool grep) {
  std::vector<std::string> args = {
      "/bin/sh", "-c",
      std::string("cat \"$@\" | iconv -f CP932 -t UTF-8") + (grep ? std::string(" | grep -iF '") + kPattern + "'" : ""),
      "sh"};
  args.insert(args.end(), files.begin(), files.end());
  return args;
}

// Whether file a, without its CRs, holds the bytes of file b. Read in
// pieces: this process stays small, since its resident set counts in the
// peak of every process it starts.
bool SameButCr(const std::string& a, const std::string& b) {
  FILE* fa = std::fopen(a.c_str(), "rb");
  FILE* fb = std::fopen(b.c_str(), "rb");
  bool same = fa && fb;
  for (int ca = 0, cb = 0; same && ca != EOF;) {
    do ca = std::fgetc(fa);
    while (ca == '\r');
    cb = std::fgetc(fb);
    same = ca == cb;
  }
  if (fa) std::fclose(fa);
  if (fb) std::fclose(fb);
  return same;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: show_bench VEMLO [ROUNDS] [DAY_LINES...]\n");
    return 2;
  }
  const std::string vemlo = std::filesystem::absolute(argv[1]).string();
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
  std::vector<long> sizes;
  for (int i = 3; i < argc; ++i) sizes.push_back(std::atol(argv[i]));
  if (sizes.empty()) sizes = {500, 2000};

  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("vemlo-show-bench-" + std::to_string(::getpid()));
  const std::filesystem::path archive = dir / "archive";
  std::filesystem::create_directories(archive / "2023");
  std::filesystem::create_directories(archive / "2024");
  const std::string check = (dir / "check.txt").string(), expected = (dir / "expected.txt").string();
  int failures = 0;

  std::printf(
      "%d rounds of %d day files; each round runs, in turns: cat | iconv and vemlo show over the year,\n"
      "the same with a grep, and one month of each. Columns: median, min, max.\n",
      rounds, kDays);
  for (const long dayLines : sizes) {
    // 2023-02-01 to 2024-01-31: two year folders; January 2024 is the month.
    std::vector<std::string> files, month;
    static const int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (int year = 2023, m = 2, d = 1; files.size() < kDays;) {
      char name[64];
      std::snprintf(name, sizeof name, "%04d/%04d%02d%02d.log", year, year, m, d);
      const std::string path = (archive / name).string();
      WriteDay(path, year, m, d, dayLines);
      files.push_back(path);
      if (year == 2024) month.push_back(path);
      if (++d <= kMonthDays[m - 1]) continue;
      d = 1;
      if (++m > 12) {
        m = 1;
        ++year;
      }
    }
    uintmax_t yearBytes = 0;
    for (const std::string& f : files) yearBytes += std::filesystem::file_size(f);

    const std::vector<std::string> showAll = {vemlo, "show", "--no-pager", "--folder", archive.string()};
    std::vector<std::string> showGrep = showAll, showMonth = showAll;
    showGrep.insert(showGrep.end(), {"--grep", kPattern});
    showMonth.insert(showMonth.end(), {"--since", "2024-01-01", "--until", "2024-01-31"});
    const std::vector<std::vector<std::string>> commands = {
        Baseline(files, false), showAll,   Baseline(files, true), showGrep,
        Baseline(month, false), showMonth, {vemlo, "--version"}};

    // The same text, but for the CRs: each pair once, before the timing.
    for (size_t k = 0; k + 1 < commands.size(); k += 2) {
      Spawn(commands[k], expected.c_str());
      Spawn(commands[k + 1], check.c_str());
      if (!SameButCr(expected, check)) {
        std::fprintf(stderr, "%ld lines: %s printed other text than its baseline\n", dayLines,
                     commands[k + 1].back().c_str());
        ++failures;
      }
    }

    Figure ratio[3], showMs[3], baseMs[3], showMiB, versionMiB, perYear;
    for (int r = -1; r < rounds; ++r) {  // round -1 warms the page cache
      std::vector<Run> runs(commands.size());
      for (size_t k = 0; k < commands.size(); ++k) {
        const size_t which = (k + static_cast<size_t>(r + 1)) % commands.size();  // a different one first
        runs[which] = Spawn(commands[which]);
      }
      for (size_t k = 0; k < runs.size(); ++k)
        if (runs[k].status != 0 && !(k == 2 && runs[k].status == 1)) {  // grep: 1 for no line
          std::fprintf(stderr, "%ld lines: %s ended with status %d\n", dayLines, commands[k][0].c_str(),
                       runs[k].status);
          ++failures;
        }
      if (r < 0) continue;
      for (int i = 0; i < 3; ++i) {
        baseMs[i].Add(runs[2 * i].seconds);
        showMs[i].Add(runs[2 * i + 1].seconds);
        ratio[i].Add(runs[2 * i + 1].seconds / runs[2 * i].seconds);
      }
      showMiB.Add(runs[1].peakKiB / 1024.0);
      versionMiB.Add(runs[6].peakKiB / 1024.0);
      perYear.Add((runs[1].peakKiB - runs[6].peakKiB) * 1024.0 / static_cast<double>(yearBytes));
    }
    std::printf("\n%d day files of %ld lines (%.1f MiB in all):\n", kDays, dayLines,
                static_cast<double>(yearBytes) / (1 << 20));
    Print("cat | iconv, the year", baseMs[0], "ms", 1e3);
    Print("vemlo show, the year", showMs[0], "ms", 1e3);
    Print("cat | iconv | grep -iF, the year", baseMs[1], "ms", 1e3);
    Print("vemlo show --grep, the year", showMs[1], "ms", 1e3);
    Print("cat | iconv, one month", baseMs[2], "ms", 1e3);
    Print("vemlo show, one month", showMs[2], "ms", 1e3);
    Print("show / cat | iconv", ratio[0], "", 1);
    Print("show --grep / cat | iconv | grep", ratio[1], "", 1);
    Print("show one month / cat | iconv", ratio[2], "", 1);
    Print("vemlo --version peak", versionMiB, "MiB", 1);
    Print("vemlo show peak, the year", showMiB, "MiB", 1);
    Print("(show - version) / the year's bytes", perYear, "", 1);
    std::fflush(stdout);
  }
  std::filesystem::remove_all(dir);
  return failures == 0 ? 0 : 1;
}
