#include <windows.h>

#include "util/cp932_utf8.h"

namespace vemlo {
namespace {

constexpr UINT kCodePage = 932;

// Single bytes that iconv's CP932 has no character for, while Windows maps
// them (0x80 to U+0080, the others to private use): unknown here too, so
// that both systems give the same text.
bool UnknownSingle(unsigned char c) { return c == 0x80 || c == 0xA0 || c >= 0xFD; }

void AppendUtf8(unsigned code, std::string& out) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The one UTF-16 unit of the character of length bytes at p; false when
// code page 932 has none (CP932's characters are all in the BMP).
bool Decode(const char* p, int length, wchar_t& unit) {
  return ::MultiByteToWideChar(kCodePage, MB_ERR_INVALID_CHARS, p, length, &unit, 1) == 1;
}

}  // namespace

struct Cp932Decoder::State {};

Cp932Decoder::Cp932Decoder() = default;
Cp932Decoder::~Cp932Decoder() = default;

void Cp932Decoder::Append(std::string_view bytes, std::string& out) {
  size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      // An ASCII run goes as it is.
      const size_t from = i;
      while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
      out.append(bytes.substr(from, i - from));
      continue;
    }
    wchar_t unit = 0;
    if (::IsDBCSLeadByteEx(kCodePage, c)) {
      // A lead byte without a trail that makes a character is unknown by
      // itself; the next byte starts afresh, as iconv goes on.
      if (i + 1 < bytes.size() && Decode(bytes.data() + i, 2, unit)) {
        AppendUtf8(unit, out);
        i += 2;
        continue;
      }
    } else if (!UnknownSingle(c) && Decode(bytes.data() + i, 1, unit)) {
      AppendUtf8(unit, out);
      ++i;
      continue;
    }
    out += kReplacementUtf8;
    ++i;
  }
}

}  // namespace vemlo
