#pragma once
// The syslog messages of archived lines: the line's Shift-JIS bytes as UTF-8,
// framed for the network (RFC 5424) or for the local socket (the classic
// format its readers, journald and rsyslog, parse).
#include <ctime>
#include <string>
#include <string_view>

#include "util/cp932_utf8.h"  // Cp932ToUtf8

namespace vemlo {

inline constexpr int kSeverityInfo = 6;
// The text of a message is cut (at a character) beyond this many bytes, so
// that one overlong line can never be refused for ever and stop the queue:
// receivers take 8 KiB by default.
inline constexpr size_t kMaxMessageText = 7680;

// The line as far as its message carries it: the longest start whose text
// is the message's (at most kMaxMessageText bytes of UTF-8), so that the
// queue holds no byte that would not be sent.
std::string_view CutForMessage(std::string_view line);

// The line's own time, "YYYY/MM/DD HH:MM:SS" at its start, as an RFC 5424
// timestamp in the local time zone with its offset
// ("2024-01-30T23:59:58+09:00"); "-" (the nil value) when the line starts
// with no such time, or one the local clock never shows.
std::string Rfc5424Time(std::string_view line);

// The router's host as the log request has it (HttpRequest::host), for
// HOSTNAME: an IPv6 address without its brackets; "-" when it is none that
// RFC 5424 allows.
std::string SyslogHostName(std::string host);

// <PRI>1 TIMESTAMP HOSTNAME vemlo - - - MSG
std::string Rfc5424Message(int facility, const std::string& host, std::string_view line);

// <PRI>Mmm dd HH:MM:SS vemlo: MSG, with the line's own time, else now.
std::string LocalSocketMessage(int facility, std::string_view line, std::time_t now);

// RFC 6587 octet counting: "LENGTH SP MESSAGE".
std::string OctetCounted(std::string_view message);

}  // namespace vemlo
