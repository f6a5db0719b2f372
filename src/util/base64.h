#pragma once
// Base64 (RFC 4648, section 4): the standard alphabet with "=" padding.
#include <string>
#include <string_view>

namespace vemlo {

std::string Base64Encode(std::string_view bytes);

}  // namespace vemlo
