#pragma once
// Where `vemlo show` finds the archive: the folder the settings name, and
// the day files in it.
#include <string>
#include <vector>

#include "linux/show_dates.h"

namespace vemlo {

// SaveFolder of the settings file, as the collector reads it (the user's
// section, the defaults for what it lacks). An empty configFile means the
// default file; when that file is missing, the collector's default folder.
// Nothing is created. Throws Error when a named file cannot be read or the
// home folder is unknown.
std::string ArchiveFolderOf(const std::string& configFile);

struct DayFile {
  int day;
  std::string path;
};

// The day files of folder (YYYY/YYYYMMDD.log) whose days range holds, in
// date order. Other names are no day files and stay unseen; year folders
// outside the range are not opened. Throws Error when folder cannot be
// listed; a year folder that cannot be listed adds a line to problems.
std::vector<DayFile> ListDayFiles(const std::string& folder, const DayRange& range, std::vector<std::string>& problems);

}  // namespace vemlo
