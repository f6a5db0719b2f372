#include "collect/cycle.h"

#include <unordered_map>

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
// Returns whether the file was written.
bool SaveDay(CollectState& state, DayList& day, FileSystem& fs, DayObserver* observer) {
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
      if (fs.IsFile(state.logFile)) return false;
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
  return true;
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

void Collector::RunCycle(CollectState& state, const std::function<PageLines()>& fetch,
                         const std::function<std::string()>& archiveFolder) {
  CyclePriority priority;
  const PageLines page = fetch();
  MergeLines(state, page.Lines(), archiveFolder);
}

void Collector::Merge(CollectState& state, const ResponseLines& lines,
                      const std::function<std::string()>& archiveFolder) {
  MergeLines(state, std::vector<std::string_view>(lines.begin(), lines.end()), archiveFolder);
}

void Collector::MergeLines(CollectState& state, const std::vector<std::string_view>& lines,
                           const std::function<std::string()>& archiveFolder) {
  if (lines.empty() && state.logFile.empty()) return;  // no archive work
  // The page is taken run by run of one day, as it always was, but each day
  // file is read, merged and saved once with all of its runs: a page that
  // goes back and forth between days would otherwise cost a read and a
  // flushed rewrite per change. Merging a file's runs together gives the
  // bytes merging them one after the other gives, and the state ends where
  // the page took it.
  struct Visit {
    CollectState day;  // its key and file
    std::vector<std::string_view> lines;
    bool first = false;  // the day the state named at the start
    std::string folder;  // the archive folder it was reached in
  };
  std::vector<Visit> visits;  // one per day file, in the order first saved
  std::unordered_map<std::string, size_t> visitOfFile;
  // The run under way: the day it is in, and its lines.
  CollectState at = state;
  std::string folder = archiveFolder();
  std::vector<std::string_view> run;
  bool first = !at.logFile.empty();
  // A run is saved when the page leaves it for another day, unless it has no
  // day (the empty key: lines before the first dated one, or undated ones
  // between days, are dropped), and at the end of the page when it has a file.
  auto keep = [&] {
    const auto [found, added] = visitOfFile.emplace(at.logFile, visits.size());
    if (added) visits.push_back({at, {}, first, folder});
    std::vector<std::string_view>& kept = visits[found->second].lines;
    kept.insert(kept.end(), run.begin(), run.end());
  };
  // A day whose key must not reach the file system ends the page: its save
  // fails, after the days before it.
  auto unsafe = [&] { return !at.lastDay.empty() && !IsSafeDayKey(at.lastDay); };
  bool stopped = false;
  // The key comes from a line's first ten bytes: a line that starts as the
  // one before it has its key, the run's, and no key need be made.
  std::string_view keyBytes;
  bool keyed = false;
  for (std::string_view line : lines) {
    if (keyed && line.substr(0, 10) == keyBytes) {
      run.push_back(line);
      continue;
    }
    keyBytes = line.substr(0, 10);
    keyed = true;
    std::string key = DayKey(line);
    if (key != at.lastDay) {
      if (unsafe()) {
        stopped = true;
        break;
      }
      if (!at.lastDay.empty()) keep();
      folder = archiveFolder();
      at.logFile = DayFilePath(folder, key, fs_.Rules());
      at.lastDay = std::move(key);
      run.clear();
      first = false;
    }
    run.push_back(line);
  }
  if (!stopped) {
    if (unsafe())
      stopped = true;
    else if (!at.logFile.empty())
      keep();
  }

  // The archive work holds the archive folder's lock, so that two writers
  // never merge into one day file at the same time.
  std::string lockedFolder = visits.empty() ? folder : visits.front().folder;
  std::unique_ptr<FileLock> lock = LockArchive(lockedFolder, fs_, lockWait_);
  // What the last cycle left of each day file; a file's memory is kept again
  // only when its visit ends well.
  std::vector<DayMemory> previous;
  previous.swap(memories_);
  DayList day(keyer_);
  for (const Visit& v : visits) {
    if (v.folder != lockedFolder) {
      lock.reset();
      lock = LockArchive(v.folder, fs_, lockWait_);
      lockedFolder = v.folder;
    }
    state = v.day;
    if (!v.first) MakeFolderOfFileExist(state.logFile, fs_);
    ReadDayIfPresent(state, day, fs_);
    for (const DayMemory& m : previous)
      if (m.path == state.logFile && day.IdentityAtStart() && *day.IdentityAtStart() == m.identity) day.Trust(m.known);
    // The file's lines go into the day list together, so that the file is
    // read through once for all of them.
    day.AddUnlessPresent(v.lines);
    const bool saved = SaveDay(state, day, fs_, observer_);
    if (remember_) {
      // A file just written is looked at anew: what the save made of it.
      const std::optional<FileIdentity> identity = saved ? fs_.Identity(state.logFile) : day.IdentityAtStart();
      if (identity && (!saved || identity->size == day.SavedBytes()))
        memories_.push_back({state.logFile, *identity, day.TakeKnown()});
    }
  }
  state = at;
  if (stopped) SaveDay(state, day, fs_, observer_);  // fails, and forgets the day
}

}  // namespace vemlo
