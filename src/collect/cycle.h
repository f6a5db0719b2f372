#pragma once
// One collection cycle: fetch the router's page, then merge its lines into the
// day files of the archive, adding only lines a day file lacks.
#include <chrono>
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

// The archive folder's lock file: one cycle's archive work at a time, of
// any process on either system. Not a day file's name (those lie in the
// year folders and end in ".log"); never removed.
inline constexpr char kArchiveLockName[] = "vemlo.lock";

// How long a cycle waits for another one's archive work in its folder
// before it fails as busy: several times that work even on a large archive
// (a day file of a million lines, 40 MB, is read, merged and rewritten in
// under a second), yet short enough that the Windows program, which waits in
// its window's thread, does not seem to hang, and that a collector told to
// stop is not kept long.
inline constexpr std::chrono::milliseconds kArchiveLockWait{5000};

class Collector {
 public:
  Collector(FileSystem& fs, const LineKeyer& keyer) : fs_(fs), keyer_(keyer) {}

  // Runs the whole cycle at normal priority and returns to idle priority on
  // every path. fetch yields the response lines; archiveFolder gives the
  // folder's current text at each change of day. Throws Error.
  //
  // The archive work holds the archive folder's lock (kArchiveLockName),
  // so that two processes on one folder never save over each other's lines;
  // the observer hears of lines only while it is held. When another process
  // holds it past the wait, the cycle fails with kArchiveBusy and changes
  // nothing. A folder where no lock file can be
  // made is worked on without one: its saves say what stands in the way.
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
  // kArchiveLockWait by default.
  void SetLockWait(std::chrono::milliseconds wait) { lockWait_ = wait; }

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
  std::chrono::milliseconds lockWait_ = kArchiveLockWait;
  bool remember_ = false;
  std::vector<DayMemory> memories_;  // of the last cycle's day files
};

}  // namespace vemlo
