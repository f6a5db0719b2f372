#include "util/cp932_utf8_posix.h"

#include <cerrno>

namespace vemlo {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace

Cp932Decoder::Cp932Decoder() : cd_(::iconv_open("UTF-8", "CP932")) {}

void Cp932Decoder::Append(std::string_view bytes, std::string& out) {
  if (!cd_) {
    for (char c : bytes) {
      if (static_cast<unsigned char>(c) < 0x80)
        out += c;
      else
        out += kReplacement;
    }
    return;
  }
  ::iconv(cd_.Get(), nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  char buffer[16384];
  while (inLeft > 0) {
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    const size_t result = ::iconv(cd_.Get(), &in, &inLeft, &outPtr, &outLeft);
    out.append(buffer, static_cast<size_t>(outPtr - buffer));
    if (result != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL (a lead byte at the end): that byte is no character.
    out += kReplacement;
    ++in;
    --inLeft;
    ::iconv(cd_.Get(), nullptr, nullptr, nullptr, nullptr);
  }
}

std::string Cp932ToUtf8(std::string_view bytes) {
  static Cp932Decoder decoder;
  std::string out;
  decoder.Append(bytes, out);
  return out;
}

}  // namespace vemlo
