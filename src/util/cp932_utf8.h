#pragma once
// The archive's code page (CP932, Shift-JIS with the Windows extensions) as
// UTF-8: through iconv on POSIX systems, through the system's code page 932
// on Windows, with the same result byte for byte. A byte that starts no
// character becomes U+FFFD and the rest goes on; CR and LF never occur
// inside a character, so lines stay lines.
#include <memory>
#include <string>
#include <string_view>

namespace vemlo {

class Cp932Decoder {
 public:
  Cp932Decoder();
  ~Cp932Decoder();
  Cp932Decoder(const Cp932Decoder&) = delete;
  Cp932Decoder& operator=(const Cp932Decoder&) = delete;

  // Appends the UTF-8 of bytes to out. Each call stands alone: a character
  // cut at the end of bytes is an unknown byte, not carried to the next call.
  void Append(std::string_view bytes, std::string& out);

 private:
  struct State;  // the system's converter
  std::unique_ptr<State> state_;
};

// The same, with one decoder kept for each thread.
std::string Cp932ToUtf8(std::string_view bytes);

inline constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace vemlo
