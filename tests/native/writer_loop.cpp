// One of several processes that run collection cycles on one archive
// folder at the same time, for writers_test.py. Each cycle merges a page of
// one day: the same shared lines for every writer, then this writer's last
// kWindow lines, the newest one new in this cycle. Standard output gets, per
// cycle, the lines its observer was told of (what a forwarder would send)
// as "+ LINE", then "ok N" or "error N: MESSAGE".
//
//   writer_loop FOLDER ID CYCLES SHARED_LINES
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "collect/cycle.h"
#include "util/error.h"
#include "util/file_system.h"

namespace {

constexpr long kWindow = 20;

class Told : public vemlo::DayObserver {
 public:
  void LinesAdding(const std::string&, const std::string&,
                   const std::vector<std::string_view>& lines) noexcept override {
    for (std::string_view line : lines) pending.emplace_back(line);
  }
  void LinesNotSaved() noexcept override { pending.clear(); }
  std::vector<std::string> pending;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: writer_loop FOLDER ID CYCLES SHARED_LINES\n");
    return 2;
  }
  const std::string folder = argv[1];
  const int id = std::atoi(argv[2]);
  const long cycles = std::atol(argv[3]), shared = std::atol(argv[4]);
  vemlo::ResponseLines base;
  char text[120];
  for (long i = 0; i < shared; ++i) {
    std::snprintf(text, sizeof text, "2024/03/01 00:%02ld:%02ld shared line %06ld", i / 60 % 60, i % 60, i);
    base.push_back(text);
  }
  vemlo::Collector collector(vemlo::SystemFileSystem(), vemlo::SystemLineKeyer());
  Told told;
  collector.SetObserver(&told);
  vemlo::CollectState state;
  for (long n = 0; n < cycles; ++n) {
    vemlo::ResponseLines page = base;
    for (long i = n >= kWindow ? n - kWindow + 1 : 0; i <= n; ++i) {
      std::snprintf(text, sizeof text, "2024/03/01 12:00:00 writer %d line %05ld", id, i);
      page.push_back(text);
    }
    told.pending.clear();
    std::string result = "ok " + std::to_string(n);
    try {
      collector.RunCycle(
          state, [&] { return page; }, [&] { return folder; });
    } catch (const vemlo::Error& e) {
      result = "error " + std::to_string(n) + ": " + e.what();
    }
    for (const std::string& line : told.pending) std::printf("+ %s\n", line.c_str());
    std::printf("%s\n", result.c_str());
    std::fflush(stdout);
  }
  return 0;
}
