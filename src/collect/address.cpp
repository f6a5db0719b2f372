#include "collect/address.h"

#include "util/ascii.h"
#include "util/hex_digit.h"

namespace vemlo {
namespace {

// Bytes that may not stand raw in a request target. "?" only ends the path.
bool NeedsEscape(unsigned char b, bool inPath) {
  // Control bytes, space, DEL and every byte above 0x7F are always escaped.
  if (b <= 0x20 || b >= 0x7F) return true;
  if (inPath && b == '?') return true;
  return std::string_view("\"#%<>\\^`{|}").find(static_cast<char>(b)) != std::string_view::npos;
}

void AppendEscaped(std::string& out, std::string_view text, bool inPath) {
  static const char kHex[] = "0123456789ABCDEF";
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (NeedsEscape(b, inPath)) {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else if (!inPath && c == '+') {
      out += "%2B";
    } else {
      out += c;
    }
  }
}

}  // namespace

std::string NormaliseAddress(const std::string& address) {
  if (address.find("://") == std::string::npos) return "http://" + address;
  return address;
}

int SplitAddress(const std::string& address, AddressParts& parts) {
  parts = AddressParts();
  const size_t schemeEnd = address.find("://");
  // An address starting with "://" has an empty scheme and is refused like an unknown one.
  if (schemeEnd == std::string::npos || schemeEnd == 0) return kErrorUnrecognizedScheme;
  const std::string scheme = AsciiLowered(address.substr(0, schemeEnd));
  int defaultPort;
  if (scheme == "http")
    defaultPort = 80;
  else if (scheme == "https")
    defaultPort = 443;
  else
    return kErrorUnrecognizedScheme;

  const size_t authorityStart = schemeEnd + 3;
  size_t authorityEnd = address.find_first_of("/?#", authorityStart);
  if (authorityEnd == std::string::npos) authorityEnd = address.size();
  std::string authority = address.substr(authorityStart, authorityEnd - authorityStart);
  const size_t at = authority.rfind('@');
  // Only what follows the last '@' is kept, so "user:pw@host:81" leaves "host:81".
  if (at != std::string::npos) authority.erase(0, at + 1);  // credentials in the address are not taken

  std::string host = authority;
  int port = defaultPort;
  const size_t colon = authority.rfind(':');
  // A colon followed later by ']' lies inside a bracketed host: "[::1]" keeps port 80, while
  // "[::1]:8080" gives host "[::1]" and port 8080.
  if (colon != std::string::npos && authority.find(']', colon) == std::string::npos) {
    host = authority.substr(0, colon);
    const std::string digits = authority.substr(colon + 1);
    // "host:" with no digits keeps the scheme's default port.
    if (!digits.empty()) {
      // Six or more digits are refused before the sum, so it never overflows; "65536" passes here
      // and fails below.
      if (digits.size() > 5) return kErrorInvalidUrl;
      port = 0;
      for (char c : digits) {
        if (c < '0' || c > '9') return kErrorInvalidUrl;
        port = port * 10 + (c - '0');
      }
      if (port == 0 || port > 65535) return kErrorInvalidUrl;
    }
  }

  std::string rest = address.substr(authorityEnd);
  const size_t hash = rest.find('#');
  if (hash != std::string::npos) rest.erase(hash);
  const size_t query = rest.find('?');
  std::string path = rest.substr(0, query);
  std::string extra = query == std::string::npos ? std::string() : rest.substr(query);
  if (host.size() > kMaxAddressPart || path.size() > kMaxAddressPart || extra.size() > kMaxAddressPart)
    return kErrorInsufficientBuffer;
  parts.host = std::move(host);
  parts.port = port;
  parts.path = std::move(path);
  parts.extra = std::move(extra);
  return 0;
}

std::string DecodeEscapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Only '%' with two hex digits is decoded; "%zz" or a '%' near the end stays as it is.
    if (text[i] == '%' && i + 2 < text.size() && HexDigitValue(text[i + 1]) >= 0 && HexDigitValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string RequestTarget(const AddressParts& parts) {
  std::string target;
  // Decoding first keeps an escaped path from being escaped twice: "/a%20b" and "/a b" both give
  // "/a%20b".
  const std::string path = DecodeEscapes(parts.path);
  AppendEscaped(target, path.empty() ? std::string_view("/") : std::string_view(path), true);
  AppendEscaped(target, DecodeEscapes(parts.extra), false);
  return target;
}

}  // namespace vemlo
