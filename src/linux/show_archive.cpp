/*
 * Finds the archive folder a settings file names and lists the day files in it. ArchiveFolderOf
 * picks the settings file (the default one when none is named). It falls back to the default
 * archive folder when that default file does not exist; otherwise it reads the file as the
 * collector would. ListDayFiles keeps the year folders inside the range, collects the day files in
 * them whose days the range holds, and sorts them by day. A top folder that cannot be listed
 * throws, while a year folder that cannot be listed becomes a problem line, so the other years
 * still show.
 */
#include "linux/show_archive.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "linux/collector_settings.h"
#include "linux/config_path.h"
#include "settings/profile.h"
#include "util/error.h"
#include "util/io_posix.h"
#include "util/login_name.h"
#include "util/module_path.h"
#include "util/texts.h"

namespace vemlo {
namespace {

// An empty folder yields the bare name, which is relative to the current folder. A trailing slash
// is not doubled: "a/" and "2024" give "a/2024".
std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// stat follows symbolic links, so a link to a folder counts as a folder.
bool IsFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The names in a folder; false (errno set) when it cannot be listed.
bool ListNames(const std::string& folder, std::vector<std::string>& names) {
  UniqueDir dir(::opendir(folder.empty() ? "." : folder.c_str()));
  if (!dir) return false;
  // readdir returns null both at the end and on an error, so errno is cleared first and only errno
  // tells the two apart.
  errno = 0;
  while (const dirent* entry = ::readdir(dir.Get())) names.emplace_back(entry->d_name);
  return errno == 0;
}

}  // namespace

std::string ArchiveFolderOf(const std::string& configFile) {
  const UserFolders folders = UserFoldersOfProcess();
  std::string file = configFile;
  // Only the default file gets the fallback; a named file that is missing fails at the open below.
  if (file.empty()) {
    file = DefaultConfigFile(folders);
    if (file.empty()) Fail(texts::kShowNoHomeFolder);
    struct stat st;
    // No settings yet: the collector would make them, with this folder.
    if (::stat(file.c_str(), &st) != 0 && errno == ENOENT) {
      const std::string folder = DefaultArchiveFolder(folders);
      if (folder.empty()) Fail(texts::kShowNoHomeFolder);
      return folder;
    }
  }
  // The profile reads a file it cannot open as an empty one: say why here.
  const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) Fail(Format(texts::kCannotReadSettings, file.c_str(), std::strerror(errno)));
  // The defaults are filled in first and LoadSettings overwrites them with what the section holds,
  // so keys the file lacks keep their defaults.
  SettingsValues values = CollectorDefaults(DefaultArchiveFolder(folders));
  FileProfile profile(file);
  LoadSettings(profile, SettingsSection(GetLoginUserName(), ExecutablePath()), values);
  return values.saveFolder;
}

std::vector<DayFile> ListDayFiles(const std::string& folder, const DayRange& range,
                                  std::vector<std::string>& problems) {
  std::vector<std::string> years;
  if (!ListNames(folder, years)) {
    std::string message = Format(texts::kCannotReadArchive, folder.c_str(), std::strerror(errno));
    if (LooksLikeWindowsPath(folder)) message += Format(texts::kWindowsFolderHint, folder.c_str());
    Fail(message);
  }
  std::vector<DayFile> days;
  for (const std::string& year : years) {
    // The range is tested before the year folder is opened, so years outside it are never listed.
    if (!IsYearFolderName(year) || !range.HoldsYear(std::stoi(year))) continue;
    const std::string yearFolder = Join(folder, year);
    // A plain file with a year's name is skipped rather than reported.
    if (!IsFolder(yearFolder)) continue;
    std::vector<std::string> names;
    if (!ListNames(yearFolder, names)) {
      problems.push_back(Format(texts::kCannotReadArchive, yearFolder.c_str(), std::strerror(errno)));
      continue;
    }
    for (const std::string& name : names) {
      const std::optional<int> day = DayOfFileName(year, name);
      if (day && range.Holds(*day)) days.push_back({*day, Join(yearFolder, name)});
    }
  }
  // Year folders and their names arrive in directory order, so this sort is what puts the output
  // in date order.
  std::sort(days.begin(), days.end(), [](const DayFile& a, const DayFile& b) { return a.day < b.day; });
  return days;
}

}  // namespace vemlo
