#include "collect/cycle.h"

#include "collect/day_list.h"
#include "collect/day_path.h"
#include "collect/folder.h"
#include "collect/priority.h"
#include "util/error.h"
#include "util/texts.h"

namespace vemlo {
namespace {

// A day key that must not reach the file system (see IsSafeDayKey) is a file
// that cannot be created. Its day is forgotten with the error, or every later
// cycle would fail again on saving it.
// firstAdded: the count of lines the day list held as read, so that the
// lines from it on are the ones this cycle added.
void SaveDay(CollectState& state, const DayList& day, size_t firstAdded, FileSystem& fs, DayObserver* observer) {
  if (!IsSafeDayKey(state.lastDay)) {
    const std::string path = state.logFile;
    state = CollectState();
    Fail(Format(texts::kFileCannotCreate, path.c_str()));
  }
  // The year folder is made at the change of day, but it may be gone since
  // (removed, or never made while a file stood in its place): without making
  // it again here every later cycle would fail on this save until a restart.
  // A folder that cannot be made is reported by the save, as at the change.
  try {
    MakeFolderOfFileExist(state.logFile, fs);
  } catch (const Error&) {
  }
  std::vector<std::string_view> added;
  if (observer)
    for (size_t i = firstAdded; i < day.Count(); ++i) added.push_back(day.Line(i));
  if (added.empty()) {
    fs.ReplaceFile(state.logFile, day.FileBytes());
    return;
  }
  observer->LinesAdding(state.logFile, state.lastDay, added);
  try {
    fs.ReplaceFile(state.logFile, day.FileBytes());
  } catch (...) {
    observer->LinesNotSaved();
    throw;
  }
}

void ReadDayIfPresent(const CollectState& state, DayList& day, FileSystem& fs) {
  if (IsSafeDayKey(state.lastDay) && fs.IsFile(state.logFile))
    day.AssignFileBytes(fs.ReadFile(state.logFile, kMaxDayFileBytes));
  else
    day.Clear();
}

}  // namespace

void Collector::RunCycle(CollectState& state, const std::function<ResponseLines()>& fetch,
                         const std::function<std::string()>& archiveFolder) {
  CyclePriority priority;
  const ResponseLines lines = fetch();
  Merge(state, lines, archiveFolder);
}

void Collector::Merge(CollectState& state, const ResponseLines& lines,
                      const std::function<std::string()>& archiveFolder) {
  DayList day(keyer_);
  if (!state.logFile.empty()) ReadDayIfPresent(state, day, fs_);
  size_t asRead = day.Count();
  for (const std::string& line : lines) {
    std::string key = DayKey(line);
    if (key != state.lastDay) {
      if (!state.lastDay.empty()) SaveDay(state, day, asRead, fs_, observer_);
      state.logFile = DayFilePath(archiveFolder(), key, fs_.Rules());
      state.lastDay = std::move(key);
      if (IsSafeDayKey(state.lastDay)) MakeFolderOfFileExist(state.logFile, fs_);
      ReadDayIfPresent(state, day, fs_);
      asRead = day.Count();
    }
    day.AddUnlessPresent(line);
  }
  if (!state.logFile.empty()) SaveDay(state, day, asRead, fs_, observer_);
}

}  // namespace vemlo
