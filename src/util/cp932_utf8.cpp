#include "util/cp932_utf8.h"

namespace vemlo {

std::string Cp932ToUtf8(std::string_view bytes) {
  // One per thread: the Windows program builds messages on its delivery
  // thread too, and a converter keeps state between its calls.
  thread_local Cp932Decoder decoder;
  std::string out;
  decoder.Append(bytes, out);
  return out;
}

}  // namespace vemlo
