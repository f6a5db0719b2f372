// The local clock through the time zone Windows is set to (under Wine the
// TZ of its environment): a line's time turned to UTC and back must give
// the same time, or the local clock never shows it.
#include <windows.h>

#include <cstdint>

#include "forward/local_time.h"

namespace vemlo {
namespace {

SYSTEMTIME SystemTimeOf(const CivilTime& t) {
  SYSTEMTIME s = {};
  s.wYear = static_cast<WORD>(t.year);
  s.wMonth = static_cast<WORD>(t.month);
  s.wDay = static_cast<WORD>(t.day);
  s.wHour = static_cast<WORD>(t.hour);
  s.wMinute = static_cast<WORD>(t.minute);
  s.wSecond = static_cast<WORD>(t.second);
  return s;
}

CivilTime CivilOf(const SYSTEMTIME& s) { return {s.wYear, s.wMonth, s.wDay, s.wHour, s.wMinute, s.wSecond}; }

int64_t Seconds(const SYSTEMTIME& s) {
  FILETIME f;
  if (!::SystemTimeToFileTime(&s, &f)) return 0;
  ULARGE_INTEGER u;
  u.LowPart = f.dwLowDateTime;
  u.HighPart = f.dwHighDateTime;
  return static_cast<int64_t>(u.QuadPart / 10000000);
}

}  // namespace

bool LocalOffsetAt(const CivilTime& local, long& offsetMinutes) {
  if (local.year < 1601 || local.year > 30827 || local.month < 1 || local.month > 12) return false;
  const SYSTEMTIME asked = SystemTimeOf(local);
  FILETIME check;
  if (!::SystemTimeToFileTime(&asked, &check)) return false;  // 02/30 and the like
  SYSTEMTIME utc, back;
  if (!::TzSpecificLocalTimeToSystemTime(nullptr, &asked, &utc)) return false;
  if (!::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &back)) return false;
  back.wDayOfWeek = 0;
  back.wMilliseconds = 0;
  if (!(CivilOf(back) == local)) return false;
  offsetMinutes = static_cast<long>((Seconds(asked) - Seconds(utc)) / 60);
  return true;
}

CivilTime LocalTimeOf(std::time_t when) {
  // Seconds since 1970 to the FILETIME's 100 ns since 1601.
  ULARGE_INTEGER u;
  u.QuadPart = (static_cast<uint64_t>(when) + 11644473600ull) * 10000000ull;
  FILETIME utcFile = {u.LowPart, u.HighPart};
  SYSTEMTIME utc, local;
  if (!::FileTimeToSystemTime(&utcFile, &utc) || !::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) return {};
  return CivilOf(local);
}

}  // namespace vemlo
