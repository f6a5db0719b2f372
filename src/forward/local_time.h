#pragma once
// The local clock as the syslog messages need it: the offset from UTC at a
// line's own date and time, and the date and time of a moment.
#include <ctime>

namespace vemlo {

struct CivilTime {
  int year = 0, month = 0, day = 0;  // month and day from 1
  int hour = 0, minute = 0, second = 0;
  bool operator==(const CivilTime& o) const {
    return year == o.year && month == o.month && day == o.day && hour == o.hour && minute == o.minute &&
           second == o.second;
  }
};

// The local clock's offset from UTC in minutes at that local date and time
// (+540 in Japan); false when the local clock never shows it (02/30, or a
// time in an hour skipped for daylight saving).
bool LocalOffsetAt(const CivilTime& local, long& offsetMinutes);

// The local date and time of a moment.
CivilTime LocalTimeOf(std::time_t when);

}  // namespace vemlo
