#pragma once
// MD5 (RFC 1321), for HTTP Digest authentication: not for anything that
// needs a hash that resists collisions.
#include <string>
#include <string_view>

namespace vemlo {

// The MD5 digest of the bytes as 32 lowercase hexadecimal digits.
std::string Md5Hex(std::string_view bytes);

}  // namespace vemlo
