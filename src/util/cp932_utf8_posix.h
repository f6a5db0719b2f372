#pragma once
// The archive's code page (CP932, Shift-JIS with the Windows extensions) as
// UTF-8, through iconv. A byte that starts no character becomes U+FFFD and
// the rest goes on; CR and LF never occur inside a character, so lines stay
// lines.
#include <iconv.h>

#include <string>
#include <string_view>

#include "util/unique.h"

namespace vemlo {

struct IconvTraits {
  static iconv_t Empty() { return reinterpret_cast<iconv_t>(-1); }
  static void Close(iconv_t cd) { ::iconv_close(cd); }
};
using UniqueIconv = Unique<iconv_t, IconvTraits>;

class Cp932Decoder {
 public:
  Cp932Decoder();

  // Appends the UTF-8 of bytes to out. Each call stands alone: a character
  // cut at the end of bytes is an unknown byte, not carried to the next call.
  void Append(std::string_view bytes, std::string& out);

 private:
  UniqueIconv cd_;  // empty when the system has no CP932: ASCII only then
};

// The same, with one decoder kept for the process.
std::string Cp932ToUtf8(std::string_view bytes);

}  // namespace vemlo
