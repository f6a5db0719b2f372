/*
 * Parses the syslog address and facility texts of the forwarding settings. ParseSyslogAddress
 * tries the udp, tcp and relp prefixes in turn and hands the rest to SplitHostPort, then tries
 * unix:, and on failure leaves a table text in reason. ParseFacility maps syslog.conf names to
 * their numeric codes.
 */
#include "forward/address.h"

#include <cstring>

#include "util/ascii.h"
#include "util/texts.h"

namespace vemlo {
namespace {

bool IsNameChar(char c) { return IsAsciiAlnum(c) || c == '.' || c == '-' || c == '_'; }

// At most five digits, so stol cannot overflow; "0" and "65536" then fail the range check.
bool IsPort(const std::string& text) {
  if (text.empty() || text.size() > 5) return false;
  for (char c : text)
    if (!IsAsciiDigit(c)) return false;
  const long value = std::stol(text);
  return value >= 1 && value <= 65535;
}

// HOST[:PORT] after the scheme; port stays empty when it is left out.
bool SplitHostPort(const std::string& rest, SyslogAddress& address, std::string& reason) {
  std::string port;
  size_t hostEnd;
  // An IPv6 host comes in brackets: "[::1]:514" gives host "::1" and hostEnd 5, where the port's
  // colon must follow.
  if (!rest.empty() && rest[0] == '[') {
    const size_t close = rest.find(']');
    if (close == std::string::npos) {
      reason = texts::kSyslogBadHost;
      return false;
    }
    address.host = rest.substr(1, close - 1);
    for (char c : address.host)
      if (!IsAsciiHexDigit(c) && c != ':' && c != '.') address.host.clear();
    hostEnd = close + 1;
  } else {
    hostEnd = rest.find(':');
    if (hostEnd == std::string::npos) hostEnd = rest.size();
    address.host = rest.substr(0, hostEnd);
    for (char c : address.host)
      if (!IsNameChar(c)) {
        reason = c == '/' ? texts::kSyslogNoPath : texts::kSyslogBadHost;
        return false;
      }
  }
  if (address.host.empty()) {
    reason = texts::kSyslogBadHost;
    return false;
  }
  // Only ":PORT" may follow the host, so "[::1]x" is a bad host and "[::1]/x" a path.
  if (hostEnd < rest.size()) {
    if (rest[hostEnd] != ':') {
      reason = rest[hostEnd] == '/' ? texts::kSyslogNoPath : texts::kSyslogBadHost;
      return false;
    }
    port = rest.substr(hostEnd + 1);
    if (!IsPort(port)) {
      reason = port.find('/') != std::string::npos ? texts::kSyslogNoPath : texts::kSyslogBadPort;
      return false;
    }
  }
  address.port = port;
  return true;
}

}  // namespace

bool ParseSyslogAddress(const std::string& text, SyslogAddress& address, std::string& reason) {
  // Reset first, so no field of an earlier parse survives into this one.
  address = SyslogAddress();
  address.text = text;
  struct Scheme {
    const char* prefix;
    SyslogTransport transport;
  };
  static const Scheme kSchemes[] = {
      {"udp://", SyslogTransport::kUdp}, {"tcp://", SyslogTransport::kTcp}, {"relp://", SyslogTransport::kRelp}};
  for (const Scheme& scheme : kSchemes) {
    if (!StartsWithAsciiNoCase(text, scheme.prefix)) continue;
    address.transport = scheme.transport;
    if (!SplitHostPort(text.substr(std::strlen(scheme.prefix)), address, reason)) return false;
    // relp must name its port; udp and tcp fall back to 514.
    if (address.port.empty()) {
      if (scheme.transport == SyslogTransport::kRelp) {
        reason = texts::kSyslogRelpPort;
        return false;
      }
      address.port = "514";
    }
    return true;
  }
  if (StartsWithAsciiNoCase(text, "unix:")) {
    address.transport = SyslogTransport::kUnix;
    address.path = text.substr(5);
    if (address.path.empty() || address.path[0] != '/') {
      reason = texts::kSyslogUnixPath;
      return false;
    }
    // The path and its NUL must fit kMaxSocketPath, so 107 bytes is the longest accepted.
    if (address.path.size() >= kMaxSocketPath) {
      reason = texts::kSyslogUnixPathLong;
      return false;
    }
    return true;
  }
  reason = texts::kSyslogBadScheme;
  return false;
}

bool ParseFacility(const std::string& name, int& code) {
  static const char* const kNames[] = {"kern", "user", "mail", "daemon", "auth",     "syslog",
                                       "lpr",  "news", "uucp", "cron",   "authpriv", "ftp"};
  const std::string lower = AsciiLowered(name);
  // A name's index in kNames is its facility code: kern is 0, ftp is 11.
  for (int i = 0; i < static_cast<int>(sizeof kNames / sizeof kNames[0]); ++i)
    if (lower == kNames[i]) {
      code = i;
      return true;
    }
  if (lower.size() == 6 && lower.compare(0, 5, "local") == 0 && lower[5] >= '0' && lower[5] <= '7') {
    // local0 to local7 are codes 16 to 23; "Local3" gives 19.
    code = 16 + (lower[5] - '0');
    return true;
  }
  return false;
}

}  // namespace vemlo
