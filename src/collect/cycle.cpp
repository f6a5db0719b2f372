#include "collect/cycle.h"

#include "collect/day_list.h"
#include "collect/day_path.h"
#include "collect/folder.h"
#include "collect/priority.h"
#include "util/error.h"
#include "util/texts.h"

namespace vemlo {
namespace {

// The one place where a day file is written; the observer hears of the lines
// it adds before the file is replaced. A day key that must not reach the file
// system (see IsSafeDayKey) is a file that cannot be created. Its day is
// forgotten with the error, or every later cycle would fail again on saving it.
void SaveDay(CollectState& state, DayList& day, FileSystem& fs, DayObserver* observer) {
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
  // Nothing added to a file already in the stored form: writing would give
  // the same bytes. Unless it went away since it was read; then the save
  // makes it again, and reports what stands in the way.
  if (!day.Changed()) {
    try {
      if (fs.IsFile(state.logFile)) return;
    } catch (const Error&) {
    }
  }
  std::vector<std::string_view> added;
  if (observer) added = day.Added();
  if (!added.empty()) observer->LinesAdding(state.logFile, state.lastDay, added);
  try {
    day.Save(fs, state.logFile);
  } catch (...) {
    if (!added.empty()) observer->LinesNotSaved();
    throw;
  }
}

void ReadDayIfPresent(const CollectState& state, DayList& day, FileSystem& fs) {
  if (IsSafeDayKey(state.lastDay) && fs.IsFile(state.logFile))
    day.AssignFile(fs.OpenFile(state.logFile, kMaxDayFileBytes));
  else
    day.Clear();
}

// The lock of the archive folder, for the archive work in it. The folder is
// made first, as a save would make it; one that cannot be made is reported
// by the saves.
std::unique_ptr<FileLock> LockArchive(const std::string& folder, FileSystem& fs, std::chrono::milliseconds wait) {
  try {
    if (!folder.empty()) MakeFolderExist(folder, fs);
  } catch (const Error&) {
  }
  LockAttempt attempt = fs.LockFile(fs.Rules().WithSeparator(folder) + kArchiveLockName, wait);
  if (attempt.result == LockAttempt::kBusy) Fail(Format(texts::kArchiveBusy, folder.c_str()));
  return std::move(attempt.lock);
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
  if (lines.empty() && state.logFile.empty()) return;  // no archive work
  std::string folder = archiveFolder();
  std::unique_ptr<FileLock> lock = LockArchive(folder, fs_, lockWait_);
  DayList day(keyer_);
  if (!state.logFile.empty()) ReadDayIfPresent(state, day, fs_);
  std::vector<std::string_view> run;
  // Each line's day key is taken once: the line that ends a run starts the next.
  std::string key = lines.empty() ? std::string() : DayKey(lines[0]);
  for (size_t i = 0; i < lines.size();) {
    if (key != state.lastDay) {
      if (!state.lastDay.empty()) SaveDay(state, day, fs_, observer_);
      std::string now = archiveFolder();
      if (now != folder) {
        lock.reset();
        lock = LockArchive(now, fs_, lockWait_);
        folder = std::move(now);
      }
      state.logFile = DayFilePath(folder, key, fs_.Rules());
      state.lastDay = std::move(key);
      if (IsSafeDayKey(state.lastDay)) MakeFolderOfFileExist(state.logFile, fs_);
      ReadDayIfPresent(state, day, fs_);
    }
    // The lines up to the next change of day go into the day list together,
    // so that its file is read through once for all of them.
    run.clear();
    do run.push_back(lines[i++]);
    while (i < lines.size() && (key = DayKey(lines[i])) == state.lastDay);
    day.AddUnlessPresent(run);
  }
  if (!state.logFile.empty()) SaveDay(state, day, fs_, observer_);
}

}  // namespace vemlo
