#pragma once
// The days of `vemlo show`: a day as the number YYYYMMDD (so that days
// compare as numbers, in the order of their file names), the dates of the
// command line, and which names in the archive are day files.
#include <optional>
#include <string_view>

namespace vemlo {

// Whether the numbers name a day of the (Gregorian) calendar.
bool IsCalendarDay(int year, int month, int day);
// The day before a calendar day.
int DayBefore(int day);
// Today in the local time zone.
int LocalToday();

// A date of --since or --until: "YYYY-MM-DD", "today" or "yesterday"
// (relative to today); nothing for any other text or a day the calendar
// lacks.
std::optional<int> ParseShowDate(std::string_view text, int today);

// A year folder of the archive: four digits.
bool IsYearFolderName(std::string_view name);
// The day of a file in year folder yearFolder: "YYYYMMDD.log" with the
// folder's year and a calendar day; nothing for any other name (lock files,
// a save's temporary file, a day key that is no date).
std::optional<int> DayOfFileName(std::string_view yearFolder, std::string_view name);

// Inclusive bounds, every day by default.
struct DayRange {
  int first = 0;
  int last = 99991231;

  bool Holds(int day) const { return day >= first && day <= last; }
  bool HoldsYear(int year) const { return year * 10000 + 1231 >= first && year * 10000 + 101 <= last; }
};

}  // namespace vemlo
