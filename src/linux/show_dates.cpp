/*
 * Turns command-line dates and archive file names into days held as the int YYYYMMDD, so that days
 * compare and sort as plain numbers. Text goes through CalendarDay, which checks fixed digit
 * widths with Digits and then IsCalendarDay, so any day it returns exists in the Gregorian
 * calendar. DayBefore steps back across month and year ends using DaysInMonth. LocalToday reads
 * the local clock to supply the today against which ParseShowDate resolves "today" and
 * "yesterday".
 */
#include "linux/show_dates.h"

#include <ctime>

namespace vemlo {
namespace {

// Builds the value while checking each char. Empty text gives false with value 0. There is no
// overflow check, so callers pass only 2- or 4-char parts.
bool Digits(std::string_view text, int& value) {
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return !text.empty();
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // month indexes kDays, so it must be 1..12; IsCalendarDay checks that range before calling.
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Example: 2024, 3, 5 gives 20240305. month*100+day stays below 10000, so a later day is always a
// larger number.
int DayNumber(int year, int month, int day) { return year * 10000 + month * 100 + day; }

// "YYYYMMDD" (or with "-" between the parts) as a calendar day.
std::optional<int> CalendarDay(std::string_view y, std::string_view m, std::string_view d) {
  int year, month, day;
  if (y.size() != 4 || m.size() != 2 || d.size() != 2 || !Digits(y, year) || !Digits(m, month) || !Digits(d, day) ||
      !IsCalendarDay(year, month, day))
    return std::nullopt;
  return DayNumber(year, month, day);
}

}  // namespace

bool IsCalendarDay(int year, int month, int day) {
  return year >= 1 && month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month);
}

int DayBefore(int day) {
  int year = day / 10000, month = day / 100 % 100, d = day % 100;
  // Example: 20240301 brings d to 0 and month to 2, then d becomes 29 (a leap year), giving
  // 20240229. 20240101 gives 20231231.
  if (--d == 0) {
    if (--month == 0) {
      month = 12;
      --year;
    }
    d = DaysInMonth(year, month);
  }
  return DayNumber(year, month, d);
}

int LocalToday() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  return DayNumber(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

std::optional<int> ParseShowDate(std::string_view text, int today) {
  if (text == "today") return today;
  if (text == "yesterday") return DayBefore(today);
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  return CalendarDay(text.substr(0, 4), text.substr(5, 2), text.substr(8, 2));
}

bool IsYearFolderName(std::string_view name) {
  int year;
  return name.size() == 4 && Digits(name, year);
}

std::optional<int> DayOfFileName(std::string_view yearFolder, std::string_view name) {
  // Example: in folder "2024", "20240305.log" gives 20240305, while "20230305.log" and
  // "20240230.log" give nothing.
  if (name.size() != 12 || name.substr(8) != ".log" || name.substr(0, 4) != yearFolder) return std::nullopt;
  return CalendarDay(name.substr(0, 4), name.substr(4, 2), name.substr(6, 2));
}

}  // namespace vemlo
