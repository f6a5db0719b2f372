/*
 * Decodes CP932 to UTF-8 through an iconv converter opened once per decoder and reset on each
 * call; without CP932 on the system, ASCII passes and every other byte becomes U+FFFD.
 */
#include <iconv.h>

#include <cerrno>

#include "util/cp932_utf8.h"
#include "util/unique.h"

namespace vemlo {
namespace {

struct IconvTraits {
  static iconv_t Empty() { return reinterpret_cast<iconv_t>(-1); }
  static void Close(iconv_t cd) { ::iconv_close(cd); }
};
using UniqueIconv = Unique<iconv_t, IconvTraits>;

constexpr std::string_view kReplacement = kReplacementUtf8;

}  // namespace

struct Cp932Decoder::State {
  UniqueIconv cd{::iconv_open("UTF-8", "CP932")};  // empty when the system has no CP932: ASCII only then
};

Cp932Decoder::Cp932Decoder() : state_(std::make_unique<State>()) {}
Cp932Decoder::~Cp932Decoder() = default;

void Cp932Decoder::Append(std::string_view bytes, std::string& out) {
  UniqueIconv& cd_ = state_->cd;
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
    // Output made before an error or a full buffer is kept.
    out.append(buffer, static_cast<size_t>(outPtr - buffer));
    if (result != static_cast<size_t>(-1)) break;
    // The buffer was full and its contents are already appended, so the loop goes on with the
    // rest.
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL (a lead byte at the end): that byte is no character.
    out += kReplacement;
    // Skipping one byte and resetting lets the next byte start a new character.
    ++in;
    --inLeft;
    ::iconv(cd_.Get(), nullptr, nullptr, nullptr, nullptr);
  }
}

}  // namespace vemlo
