#pragma once
// One collection cycle: fetch the router's page, then merge its lines into the
// day files of the archive, adding only lines a day file lacks.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "collect/day_list.h"
#include "collect/line_key.h"
#include "collect/lines.h"
#include "util/file_system.h"

namespace vemlo {

// Kept from one cycle to the next (FLastDay, FLogFile); changed together.
struct CollectState {
  std::string lastDay;  // day key of the last line handled
  std::string logFile;  // day file the day list belongs to
};

using ResponseLines = std::vector<std::string>;

// Told of the lines a cycle adds to a day file, just before the day file is
// replaced with them, so that a copy kept elsewhere never lags behind the
// archive. Not called for a save that adds nothing. It must not throw: what
// it does never changes the archive work.
class DayObserver {
 public:
  virtual ~DayObserver() = default;
  // lines: the added lines in the order they were added, without line ends.
  virtual void LinesAdding(const std::string& dayFile, const std::string& dayKey,
                           const std::vector<std::string_view>& lines) noexcept = 0;
  // The replace that followed LinesAdding failed: those lines are not in
  // the archive (the next cycle adds them again).
  virtual void LinesNotSaved() noexcept {}
};

// Day files above this size are refused rather than read into memory.
inline constexpr size_t kMaxDayFileBytes = 256u << 20;

class Collector {
 public:
  Collector(FileSystem& fs, const LineKeyer& keyer) : fs_(fs), keyer_(keyer) {}

  // Runs the whole cycle at normal priority and returns to idle priority on
  // every path. fetch yields the response lines; archiveFolder gives the
  // folder's current text at each change of day. Throws Error.
  void RunCycle(CollectState& state, const std::function<ResponseLines()>& fetch,
                const std::function<std::string()>& archiveFolder);
  // The same with the page kept whole, its lines views into it.
  void RunCycle(CollectState& state, const std::function<PageLines()>& fetch,
                const std::function<std::string()>& archiveFolder);

  // The merge alone, for a page already fetched.
  void Merge(CollectState& state, const ResponseLines& lines, const std::function<std::string()>& archiveFolder);
  // The same for lines that are views into a page held elsewhere.
  void MergeLines(CollectState& state, const std::vector<std::string_view>& lines,
                  const std::function<std::string()>& archiveFolder);

  // nullptr (the default) for none; the observer outlives the cycles.
  void SetObserver(DayObserver* observer) { observer_ = observer; }

  // From now on each cycle remembers the day files it worked on, for the
  // next: while a file stays exactly as the cycle left it (the same inode,
  // size and time stamps), the page lines that cycle found in it or added
  // need no pass over it, so a page with nothing new costs no read of the
  // file. For a collector that runs cycle after cycle; a file changed or
  // replaced by anyone else is read again.
  void RememberDayFiles() { remember_ = true; }

 private:
  struct DayMemory {
    std::string path;
    FileIdentity identity;  // as the cycle left the file
    KnownKeys known;
  };

  FileSystem& fs_;
  const LineKeyer& keyer_;
  DayObserver* observer_ = nullptr;
  bool remember_ = false;
  std::vector<DayMemory> memories_;  // of the last cycle's day files
};

}  // namespace vemlo
