#pragma once
// Where the collector forwards its lines: a syslog address as the user
// writes it in SyslogServer or --syslog, and the facility of SyslogFacility.
#include <cstddef>
#include <string>

namespace vemlo {

enum class SyslogTransport { kUdp, kTcp, kRelp, kUnix };

struct SyslogAddress {
  SyslogTransport transport = SyslogTransport::kUdp;
  std::string host;  // IPv6 without its brackets; empty for kUnix
  std::string port;  // decimal, 514 when udp or tcp leave it out
  std::string path;  // the socket's path, for kUnix
  std::string text;  // as written
};

// udp://HOST[:PORT], tcp://HOST[:PORT] (port 514 by default),
// relp://HOST:PORT and unix:PATH (an absolute path). HOST is a name, an IPv4
// address or an IPv6 address in brackets. On a malformed text returns false
// with the reason (a text of the table) in reason.
bool ParseSyslogAddress(const std::string& text, SyslogAddress& address, std::string& reason);

// The room for a local socket's path with its NUL (sockaddr_un's sun_path
// on Linux).
inline constexpr size_t kMaxSocketPath = 108;

inline constexpr int kDefaultFacility = 16;  // local0
inline constexpr const char* kDefaultFacilityName = "local0";

// A facility by its name in syslog.conf (kern, user, ..., ftp, local0 to
// local7), in any letter case; false for any other text.
bool ParseFacility(const std::string& name, int& code);

}  // namespace vemlo
