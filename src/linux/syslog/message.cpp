/*
 * Turns an archived CP932 line into a syslog message: RFC 5424 for a network receiver, or the
 * older BSD form for a local socket, plus octet-counted framing. Both forms take their time from
 * the line's leading "YYYY/MM/DD HH:MM:SS", read as local time by LineTime. They take their text
 * from Text, which converts to UTF-8 and cuts the result at a character boundary. The priority is
 * facility times 8 plus kSeverityInfo. SyslogHostOf turns the router's log address into the
 * HOSTNAME field, or "-" when no usable host comes out.
 */
#include "linux/syslog/message.h"

#include <cctype>
#include <cstdio>

#include "collect/address.h"

namespace vemlo {
namespace {

constexpr char kAppName[] = "vemlo";

// Reads exactly count digits starting at from. It fails on a non-digit or on running past the end.
bool Digits(std::string_view text, size_t from, size_t count, int& value) {
  value = 0;
  for (size_t i = from; i < from + count; ++i) {
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

// The line's "YYYY/MM/DD HH:MM:SS" as local time; false when it has none,
// or names a time the local clock skips.
bool LineTime(std::string_view line, std::tm& local, std::time_t& when) {
  int year, month, day, hour, minute, second;
  // Fixed positions: "2024/03/05 14:07:09" is 19 chars, and anything after it is the message.
  if (line.size() < 19 || line[4] != '/' || line[7] != '/' || line[10] != ' ' || line[13] != ':' || line[16] != ':')
    return false;
  if (!Digits(line, 0, 4, year) || !Digits(line, 5, 2, month) || !Digits(line, 8, 2, day) ||
      !Digits(line, 11, 2, hour) || !Digits(line, 14, 2, minute) || !Digits(line, 17, 2, second))
    return false;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // -1 lets mktime decide whether daylight saving applies to that local time.
  tm.tm_isdst = -1;
  when = std::mktime(&tm);
  if (when == static_cast<std::time_t>(-1) || !::localtime_r(&when, &local)) return false;
  // mktime moves 02/30 to 03/01 and a time in a skipped hour past it.
  return local.tm_year == year - 1900 && local.tm_mon == month - 1 && local.tm_mday == day && local.tm_hour == hour &&
         local.tm_min == minute && local.tm_sec == second;
}

std::string Text(std::string_view line) {
  std::string text = Cp932ToUtf8(line);
  // kMaxMessageText is counted in bytes of the UTF-8 text.
  if (text.size() <= kMaxMessageText) return text;
  // The loop backs off over continuation bytes (10xxxxxx) so that no character is split. text[cut]
  // is in range because the text is longer than the cut.
  size_t cut = kMaxMessageText;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text;
}

// Example: facility 16 gives "<", then 128 + kSeverityInfo, then ">".
std::string Priority(int facility) { return "<" + std::to_string(facility * 8 + kSeverityInfo) + ">"; }

}  // namespace

std::string Rfc5424Time(std::string_view line) {
  std::tm local;
  std::time_t when;
  // "-" is RFC 5424's nil value, used for a line without a valid local time.
  if (!LineTime(line, local, when)) return "-";
  // tm_gmtoff is seconds east of UTC, turned into minutes here. Example: 32400 s gives 540, so
  // "+09:00"; -16200 s gives -270, so "-04:30".
  const long offset = local.tm_gmtoff / 60;
  const long magnitude = offset < 0 ? -offset : offset;
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, offset < 0 ? '-' : '+', magnitude / 60,
                magnitude % 60);
  return text;
}

std::string SyslogHostOf(const std::string& logAddress) {
  AddressParts parts;
  // Any failure to take the address apart gives "-" rather than part of a host.
  if (logAddress.empty() || CrackAddress(NormaliseAddress(logAddress), parts) != 0) return "-";
  std::string host = parts.host;
  // An IPv6 literal loses its brackets.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  // Only 1 to 255 printable ASCII chars without space pass as a host.
  if (host.empty() || host.size() > 255) return "-";
  for (char c : host)
    if (c < 33 || c > 126) return "-";
  return host;
}

std::string Rfc5424Message(int facility, const std::string& host, std::string_view line) {
  // Version 1, then time, host and app name, with "-" for process id, message id and structured
  // data.
  return Priority(facility) + "1 " + Rfc5424Time(line) + " " + (host.empty() ? "-" : host) + " " + kAppName +
         " - - - " + Text(line);
}

std::string LocalSocketMessage(int facility, std::string_view line, std::time_t now) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm local;
  std::time_t when;
  // A line without a usable time is stamped with now instead.
  if (!LineTime(line, local, when)) ::localtime_r(&now, &local);
  char stamp[32];
  // %2d pads the day with a space, as in "Mar  5 14:07:09".
  std::snprintf(stamp, sizeof stamp, "%s %2d %02d:%02d:%02d", kMonths[local.tm_mon], local.tm_mday, local.tm_hour,
                local.tm_min, local.tm_sec);
  return Priority(facility) + stamp + " " + kAppName + ": " + Text(line);
}

std::string OctetCounted(std::string_view message) {
  // Example: a 42-byte message becomes "42 " followed by the message; the length counts bytes, not
  // characters.
  return std::to_string(message.size()) + " " + std::string(message);
}

}  // namespace vemlo
