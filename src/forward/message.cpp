#include "forward/message.h"

#include <algorithm>
#include <cstdio>

#include "forward/local_time.h"
#include "util/ascii.h"

namespace vemlo {
namespace {

constexpr char kAppName[] = "vemlo";

bool Digits(std::string_view text, size_t from, size_t count, int& value) {
  value = 0;
  for (size_t i = from; i < from + count; ++i) {
    if (i >= text.size() || !IsAsciiDigit(text[i])) return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

// The line's "YYYY/MM/DD HH:MM:SS" with the local clock's offset then;
// false when it has none, or names a time the local clock skips.
bool LineTime(std::string_view line, CivilTime& time, long& offsetMinutes) {
  if (line.size() < 19 || line[4] != '/' || line[7] != '/' || line[10] != ' ' || line[13] != ':' || line[16] != ':')
    return false;
  if (!Digits(line, 0, 4, time.year) || !Digits(line, 5, 2, time.month) || !Digits(line, 8, 2, time.day) ||
      !Digits(line, 11, 2, time.hour) || !Digits(line, 14, 2, time.minute) || !Digits(line, 17, 2, time.second))
    return false;
  return LocalOffsetAt(time, offsetMinutes);
}

std::string Text(std::string_view line) {
  std::string text = Cp932ToUtf8(line);
  if (text.size() <= kMaxMessageText) return text;
  size_t cut = kMaxMessageText;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text;
}

std::string Priority(int facility) { return "<" + std::to_string(facility * 8 + kSeverityInfo) + ">"; }

}  // namespace

std::string_view CutForMessage(std::string_view line) {
  // A byte of CP932 is at most three of UTF-8, and never less than one: a
  // start one byte past the limit is cut just as the whole line is (its
  // last character, perhaps half, is past the limit), and costs no more to
  // convert than a message.
  if (line.size() * 3 <= kMaxMessageText) return line;
  const std::string_view head = line.substr(0, std::min(line.size(), kMaxMessageText + 1));
  const std::string text = Text(head);
  if (head.size() == line.size() && Cp932ToUtf8(line).size() == text.size()) return line;
  // The longest start of no more text: the text grows with the start.
  size_t low = 0, high = head.size();
  while (low < high) {
    const size_t middle = (low + high + 1) / 2;
    if (Cp932ToUtf8(head.substr(0, middle)).size() <= text.size())
      low = middle;
    else
      high = middle - 1;
  }
  while (low > 0 && Cp932ToUtf8(head.substr(0, low)) != text) --low;
  return head.substr(0, low);
}

std::string Rfc5424Time(std::string_view line) {
  CivilTime local;
  long offset = 0;
  if (!LineTime(line, local, offset)) return "-";
  const long magnitude = offset < 0 ? -offset : offset;
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", local.year, local.month, local.day,
                local.hour, local.minute, local.second, offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
  return text;
}

std::string SyslogHostName(std::string host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host.empty() || host.size() > 255) return "-";
  for (char c : host)
    if (c < 33 || c > 126) return "-";
  return host;
}

std::string Rfc5424Message(int facility, const std::string& host, std::string_view line) {
  return Priority(facility) + "1 " + Rfc5424Time(line) + " " + (host.empty() ? "-" : host) + " " + kAppName +
         " - - - " + Text(line);
}

std::string LocalSocketMessage(int facility, std::string_view line, std::time_t now) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  CivilTime local;
  long offset = 0;
  if (!LineTime(line, local, offset)) local = LocalTimeOf(now);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%s %2d %02d:%02d:%02d", kMonths[local.month - 1], local.day, local.hour,
                local.minute, local.second);
  return Priority(facility) + stamp + " " + kAppName + ": " + Text(line);
}

std::string OctetCounted(std::string_view message) {
  return std::to_string(message.size()) + " " + std::string(message);
}

}  // namespace vemlo
