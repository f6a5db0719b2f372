// Cost of the cycle's merge and save inside one process, on real files, with
// the system's own keyer (on Windows the sort keys of LCMapStringA): a
// 5,000-line page (half new lines, half case variants of archived ones)
// merged into day files of 10,000, 100,000 and 1,000,000 lines, against
// plainly reading the day file and writing it back with the same flush
// policy (new file, flush, rename), measured in turns in the same round:
//  - new lines: the merge and save against the plain read and write;
//  - nothing new: the same page again on the day file as the merge leaves
//    it, against the same plain read and write.
// Prints medians of the per-round ratios, with their min and max. Then a page
// of 8,000 lines that goes back and forth between two days, merged into an
// empty archive, against the same 8,000 lines all of one day.
//
//   merge_bench [ROUNDS] [DAY_LINES...]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "collect/cycle.h"
#include "collect/lines.h"
#include "figure.h"
#include "util/file_system.h"

namespace {

using Clock = std::chrono::steady_clock;
using vemlo::ResponseLines;

std::string ArchivedLine(long i) {
  char line[128];
  std::snprintf(line, sizeof line, "2024/01/31 %02ld:%02ld:%02ld PPP[%06ld] connection established to 192.0.2.%ld",
                i / 3600 % 24, i / 60 % 60, i % 60, i, i % 250);
  return line;  // about 80 bytes
}

ResponseLines MakePage(long dayLines, int pageLines) {
  ResponseLines page;
  for (long i = 0; i < pageLines; ++i) {
    std::string line = ArchivedLine(i % 2 == 0 ? dayLines + i : (i * 7919) % dayLines);
    if (i % 2 != 0)
      for (char& c : line)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    page.push_back(line);
  }
  return page;
}

double Seconds(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  std::vector<long> sizes;
  for (int i = 2; i < argc; ++i) sizes.push_back(std::atol(argv[i]));
  if (sizes.empty()) sizes = {10000, 100000, 1000000};

  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "vemlo-merge-bench";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "2024");
  const std::string folder = dir.string();
  const std::string path = (dir / "2024" / "20240131.log").string();
  vemlo::FileSystem& fs = vemlo::SystemFileSystem();
  vemlo::Collector collector(fs, vemlo::SystemLineKeyer());
  auto merge = [&](const ResponseLines& page) {
    // A state that names the day file: the cycle reads it, merges, saves.
    vemlo::CollectState state{"20240131", path};
    collector.Merge(state, page, [&] { return folder; });
  };
  auto plain = [&] { fs.ReplaceFile(path, fs.ReadFileBuffer(path, ~size_t{0}).View()); };

  std::printf(
      "%d rounds, in turns: plain read and write, merge with new lines, merge with nothing new.\n"
      "Columns: median, min, max.\n",
      rounds);
  int failures = 0;
  for (const long dayLines : sizes) {
    std::vector<std::string> lines;
    for (long i = 0; i < dayLines; ++i) lines.push_back(ArchivedLine(i));
    const std::string original = vemlo::JoinLines(lines);
    lines.clear();
    const ResponseLines page = MakePage(dayLines, 5000);
    fs.ReplaceFile(path, original);
    merge(page);
    const std::string merged = fs.ReadFile(path, ~size_t{0});

    Figure plainMs, newMs, nothingMs, newRatio, nothingRatio;
    for (int r = -1; r < rounds; ++r) {  // round -1 warms up
      double t[3] = {0, 0, 0};
      for (int k = 0; k < 3; ++k) {
        const int which = (k + r + 1) % 3;  // a different one goes first in each round
        fs.ReplaceFile(path, which == 2 ? merged : original);
        t[which] = Seconds(which == 0 ? std::function<void()>(plain) : [&] { merge(page); });
        if (which == 1 && fs.ReadFile(path, ~size_t{0}).size() != merged.size()) ++failures;
      }
      if (r < 0) continue;
      plainMs.values.push_back(t[0]);
      newMs.values.push_back(t[1]);
      nothingMs.values.push_back(t[2]);
      newRatio.values.push_back(t[1] / t[0]);
      nothingRatio.values.push_back(t[2] / t[0]);
    }
    std::printf("\n%ld-line day file (%.1f MiB), 5000-line page:\n", dayLines, original.size() / 1048576.0);
    PrintFigure(28, "plain read and write", plainMs, "ms", 1e3);
    PrintFigure(28, "merge, new lines", newMs, "ms", 1e3);
    PrintFigure(28, "merge, nothing new", nothingMs, "ms", 1e3);
    PrintFigure(28, "new lines / plain", newRatio, "", 1);
    PrintFigure(28, "nothing new / plain", nothingRatio, "", 1);
    std::fflush(stdout);
  }
  // The alternating page: each day must cost one save, not one per change.
  {
    ResponseLines alternating, oneDay;
    for (long i = 0; i < 8000; ++i) {
      std::string line = ArchivedLine(i);
      oneDay.push_back(line);
      line[9] = i % 2 ? '1' : '0';  // 2024/01/30 and 2024/01/31 by turns
      alternating.push_back(line);
    }
    Figure oneMs, alternatingMs, ratio;
    for (int r = -1; r < rounds; ++r) {
      double t[2] = {0, 0};
      for (int k = 0; k < 2; ++k) {
        const int which = (k + r + 1) % 2;
        std::filesystem::remove_all(dir / "2024");
        vemlo::CollectState state;
        t[which] = Seconds([&] { collector.Merge(state, which ? alternating : oneDay, [&] { return folder; }); });
      }
      if (r < 0) continue;
      oneMs.values.push_back(t[0]);
      alternatingMs.values.push_back(t[1]);
      ratio.values.push_back(t[1] / t[0]);
    }
    std::printf("\n8000-line page into an empty archive:\n");
    PrintFigure(28, "one day", oneMs, "ms", 1e3);
    PrintFigure(28, "two days by turns", alternatingMs, "ms", 1e3);
    PrintFigure(28, "two days / one day", ratio, "", 1);
  }
  std::filesystem::remove_all(dir);
  if (failures) std::fprintf(stderr, "%d merges left a day file of the wrong size\n", failures);
  return failures == 0 ? 0 : 1;
}
