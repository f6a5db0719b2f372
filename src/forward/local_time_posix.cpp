/*
 * Gives the local clock through the C library's time zone: a date and time goes to a moment with
 * mktime and back with localtime_r, and only an exact round trip counts as a time the clock shows,
 * whose offset then comes from tm_gmtoff.
 */
#include "forward/local_time.h"

namespace vemlo {
namespace {

CivilTime CivilOf(const std::tm& tm) {
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

}  // namespace

bool LocalOffsetAt(const CivilTime& local, long& offsetMinutes) {
  std::tm tm{};
  tm.tm_year = local.year - 1900;
  tm.tm_mon = local.month - 1;
  tm.tm_mday = local.day;
  tm.tm_hour = local.hour;
  tm.tm_min = local.minute;
  tm.tm_sec = local.second;
  // -1 lets mktime decide whether daylight saving was in force then.
  tm.tm_isdst = -1;
  const std::time_t when = std::mktime(&tm);
  std::tm shown;
  if (when == static_cast<std::time_t>(-1) || !::localtime_r(&when, &shown)) return false;
  // mktime moves 02/30 to 03/01 and a time in a skipped hour past it.
  if (!(CivilOf(shown) == local)) return false;
  offsetMinutes = shown.tm_gmtoff / 60;
  return true;
}

CivilTime LocalTimeOf(std::time_t when) {
  std::tm tm{};
  ::localtime_r(&when, &tm);
  return CivilOf(tm);
}

}  // namespace vemlo
