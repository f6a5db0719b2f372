#pragma once
// The rules of the small HTTP/1.0 client that fetches plain http:// pages
// itself, so that a plain cycle never loads libcurl and TLS: what it may take
// on, the request it sends, and how it reads the answer's head. Whatever it
// does not do exactly as libcurl would goes to libcurl instead.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "collect/http.h"

namespace vemlo {

// Proxies from the environment, as libcurl reads them for http:// addresses.
struct ProxyEnvironment {
  const char* httpProxy = nullptr;      // http_proxy (libcurl ignores HTTP_PROXY)
  const char* allProxy = nullptr;       // all_proxy
  const char* allProxyUpper = nullptr;  // ALL_PROXY
};

// True when the plain client fetches this request exactly as libcurl would:
// not the TLS port, no proxy, a host name or IPv4 address of plain letters,
// digits, '-', '.' and '_', and a target that libcurl would send unchanged
// (printable ASCII, starting with "/", no "." or ".." segments).
bool PlainClientTakes(const HttpRequest& request, const ProxyEnvironment& proxies);

// The request as it goes on the wire; authorization empty for none.
std::string PlainRequestText(const HttpRequest& request, const std::string& authorization);

// A head larger than this is not a router's answer.
inline constexpr size_t kMaxHeadBytes = 100u << 10;

// The bytes of the head through its empty line (CR LF or a bare LF ending
// each line), or 0 while that line has not arrived.
size_t HeadLength(std::string_view bytes);

struct ResponseHead {
  std::string statusLine;  // without its line end
  int status = 0;
  std::string reason;
  std::vector<std::pair<std::string, std::string>> fields;  // names as sent, values trimmed

  // The values of every field of this name (case-insensitive), in order.
  std::vector<std::string> Values(std::string_view name) const;
  bool Has(std::string_view name) const { return !Values(name).empty(); }
};

// False when the head does not begin with an HTTP/1.x status line.
bool ParseResponseHead(std::string_view head, ResponseHead& out);

enum class BodyLength { kNone, kKnown, kToClose, kUnsupported };
// How the body after this head ends, as libcurl reads it for a GET: none for
// 1xx, 204 and 304; Content-Length when one valid value is given; else the
// connection's end. Several different lengths, a malformed one or any
// Transfer-Encoding: unsupported (libcurl's business).
BodyLength BodyLengthOf(const ResponseHead& head, unsigned long long& length);

}  // namespace vemlo
