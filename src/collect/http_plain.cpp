/*
 * Decides, without any I/O, whether the plain client may take a request and how it reads the
 * answer. The POSIX exchange uses these in order: PlainClientTakes gates the request,
 * PlainRequestText gives its bytes, HeadLength finds the head's end among the bytes received so
 * far, ParseResponseHead splits that head, and BodyLengthOf tells how the body ends.
 */
#include "collect/http_plain.h"

#include <cstdlib>

#include "util/ascii.h"

namespace vemlo {
namespace {

// A proxy variable counts only when set and not empty, so an empty http_proxy leaves the request
// to the plain client.
bool Set(const char* value) { return value && *value; }

bool HostCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

// libcurl drops a fragment and squeezes "." and ".." segments out of the
// path; a target with either is left to it.
bool TargetSentUnchanged(const std::string& target) {
  if (target.empty() || target[0] != '/') return false;
  // With a signed char, bytes from 0x80 up are negative and fail the first test; with an unsigned
  // char they fail the second, so either way only 0x21 to 0x7E other than '#' pass.
  for (char c : target)
    if (c <= ' ' || c >= 0x7F || c == '#') return false;
  // Dot segments count only in the path before the first '?': "/a?x=/../" still qualifies.
  const std::string_view path = std::string_view(target).substr(0, target.find('?'));
  size_t start = 1;
  // The "<=" gives a trailing slash one last empty segment and still catches "/.." alone: start 1,
  // no slash found, segment "..".
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view segment = path.substr(start, end - start);
    if (segment == "." || segment == "..") return false;
    start = end + 1;
  }
  return true;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

bool Digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool PlainClientTakes(const HttpRequest& r, const ProxyEnvironment& proxies) {
  // Port 443 means TLS, which only libcurl does here.
  if (r.port == 443 || r.port <= 0 || r.port > 65535) return false;
  if (Set(proxies.httpProxy) || Set(proxies.allProxy) || Set(proxies.allProxyUpper)) return false;
  if (r.host.empty()) return false;
  for (char c : r.host)
    if (!HostCharacter(c)) return false;
  return TargetSentUnchanged(r.target);
}

std::string PlainRequestText(const HttpRequest& r, const std::string& authorization) {
  std::string text = "GET " + r.target + " HTTP/1.0\r\nHost: " + r.host;
  // "Host: router:8080" for port 8080, plain "Host: router" for 80.
  if (r.port != 80) text += ":" + std::to_string(r.port);
  text += "\r\n";
  if (!authorization.empty()) text += "Authorization: " + authorization + "\r\n";
  text += "User-Agent: ";
  text += kUserAgent;
  text += "\r\nAccept: */*\r\n\r\n";
  return text;
}

size_t HeadLength(std::string_view bytes) {
  size_t lineStart = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\n') continue;
    const std::string_view line = bytes.substr(lineStart, i - lineStart);
    // "\r" is a CR LF empty line, empty a bare LF one: for "HTTP/1.0 200 OK\r\n\r\nbody" the
    // second '\n' sits at 18, so 19 is returned and the body starts there.
    if (line.empty() || line == "\r") return i + 1;
    lineStart = i + 1;
  }
  return 0;
}

bool ParseResponseHead(std::string_view head, ResponseHead& out) {
  // After a false return, out holds an empty head, not fields of an earlier one.
  out = ResponseHead();
  size_t end = head.find('\n');
  if (end == std::string_view::npos) end = head.size();
  std::string_view status = head.substr(0, end);
  if (!status.empty() && status.back() == '\r') status.remove_suffix(1);
  // "HTTP/1.x NNN reason": the version, then three digits.
  if (status.size() < 12 || status.substr(0, 7) != "HTTP/1." || !Digit(status[7]) || status[8] != ' ' ||
      !Digit(status[9]) || !Digit(status[10]) || !Digit(status[11]) || (status.size() > 12 && status[12] != ' '))
    return false;
  out.statusLine = std::string(status);
  out.status = (status[9] - '0') * 100 + (status[10] - '0') * 10 + (status[11] - '0');
  // "HTTP/1.0 401 Unauthorized" gives 401 and, trimmed from offset 13, "Unauthorized"; a status
  // line of 12 or 13 characters keeps an empty reason.
  if (status.size() > 13) out.reason = std::string(Trimmed(status.substr(13)));
  size_t start = end + 1;
  while (start < head.size()) {
    size_t lineEnd = head.find('\n', start);
    if (lineEnd == std::string_view::npos) lineEnd = head.size();
    const std::string_view line = head.substr(start, lineEnd - start);
    start = lineEnd + 1;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;  // the empty line, or not a field
    const std::string_view name = Trimmed(line.substr(0, colon));
    if (name.empty()) continue;
    out.fields.emplace_back(std::string(name), std::string(Trimmed(line.substr(colon + 1))));
  }
  return true;
}

std::vector<std::string> ResponseHead::Values(std::string_view name) const {
  std::vector<std::string> values;
  for (const auto& [fieldName, value] : fields)
    if (EqualAsciiNoCase(fieldName, name)) values.push_back(value);
  return values;
}

BodyLength BodyLengthOf(const ResponseHead& head, unsigned long long& length) {
  length = 0;
  if (head.status < 200 || head.status == 204 || head.status == 304) return BodyLength::kNone;
  if (head.Has("Transfer-Encoding")) return BodyLength::kUnsupported;
  const std::vector<std::string> lengths = head.Values("Content-Length");
  if (lengths.empty()) return BodyLength::kToClose;
  for (const std::string& value : lengths) {
    // Repeated fields must match as text: "10" twice is known, "10" with "010" unsupported. At
    // most 18 digits stay below 2^64, so strtoull cannot overflow.
    if (value.empty() || value.size() > 18 || value != lengths.front()) return BodyLength::kUnsupported;
    for (char c : value)
      if (!Digit(c)) return BodyLength::kUnsupported;
  }
  length = std::strtoull(lengths.front().c_str(), nullptr, 10);
  return BodyLength::kKnown;
}

}  // namespace vemlo
