#pragma once
// Splitting text into lines, the same for day files and for the router's page:
// the bytes up to the first NUL, cut at CR, LF or CR LF; after a line one CR
// and then one LF are skipped, so LF CR yields an empty line after it; a final
// line break yields no empty last line.
#include <cstdint>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <string>
#include <string_view>
#include <vector>

namespace vemlo {

// Index of the first byte c in text[from, to), or to.
inline size_t FindByte(std::string_view text, char c, size_t from, size_t to) {
  const void* hit = from < to ? std::memchr(text.data() + from, c, to - from) : nullptr;
  return hit ? static_cast<size_t>(static_cast<const char*>(hit) - text.data()) : to;
}

#ifdef __SSE2__
// Bit i set where text[at + i] is CR or LF, for the 64 bytes from at (those
// past the end of text count as neither).
inline uint64_t BreakMask(std::string_view text, size_t at) {
  const char* p = text.data() + at;
  char tail[64];
  if (text.size() - at < 64) {
    std::memset(tail, 0, sizeof tail);
    std::memcpy(tail, p, text.size() - at);
    p = tail;
  }
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
  uint64_t mask = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    const auto m = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf))));
    mask |= uint64_t{m} << (16 * k);
  }
  return mask;
}
#else
// Index of the first CR or LF in text[from, to), or to.
// Eight bytes at a time: a byte of w ^ c is zero where w holds c.
inline size_t FindBreak(std::string_view text, size_t from, size_t to) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
  const char* p = text.data();
  size_t i = from;
  for (; i + 8 <= to; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    const uint64_t a = w ^ (kOnes * '\r'), b = w ^ (kOnes * '\n');
    if ((((a - kOnes) & ~a) | ((b - kOnes) & ~b)) & kHighs) break;  // a break among these eight
  }
  for (; i < to; ++i)
    if (p[i] == '\r' || p[i] == '\n') return i;
  return to;
}
#endif

// Calls sink with each line of text. Returns whether text is already in the
// form the archive stores: every line followed by CR LF, no other break, no
// NUL - so that writing its lines back would give the same bytes.
// Tells in cutAtNul whether a NUL ended the text early.
template <typename Sink>
bool ForEachLine(std::string_view text, Sink&& sink, bool& cutAtNul) {
  bool stored = true;
  const size_t nul = FindByte(text, '\0', 0, text.size());
  cutAtNul = nul != text.size();
  if (cutAtNul) {
    text = text.substr(0, nul);
    stored = false;
  }
  const size_t n = text.size();
  size_t pos = 0;
#ifdef __SSE2__
  // The breaks of 64 bytes at a time as one mask, taken in order: a day file
  // of 80-byte lines costs a block and a bit or two per line, not a search.
  size_t block = 0;
  uint64_t breaks = n > 0 ? BreakMask(text, 0) : 0;
  while (pos < n) {
    while (breaks == 0) {
      block += 64;
      if (block >= n) {
        sink(text.substr(pos));
        return false;  // a last line without a break
      }
      breaks = BreakMask(text, block);
    }
    const size_t end = block + static_cast<size_t>(__builtin_ctzll(breaks));
    breaks &= breaks - 1;
    if (end < pos) continue;  // the LF of a CR LF already taken
    sink(text.substr(pos, end - pos));
    if (text[end] == '\r' && end + 1 < n && text[end + 1] == '\n') {
      pos = end + 2;
      continue;
    }
    stored = false;
    pos = end + 1;  // a lone CR or LF
  }
#else
  while (pos < n) {
    const size_t end = FindBreak(text, pos, n);
    sink(text.substr(pos, end - pos));
    if (end == n) return false;  // a last line without a break
    if (text[end] == '\r' && end + 1 < n && text[end + 1] == '\n') {
      pos = end + 2;
      continue;
    }
    stored = false;
    pos = end + 1;  // a lone CR or LF
  }
#endif
  return stored;
}

// The same, for the lines alone.
template <typename Sink>
bool ForEachLine(std::string_view text, Sink&& sink) {
  bool cutAtNul = false;
  return ForEachLine(text, sink, cutAtNul);
}

std::vector<std::string> SplitLines(std::string_view text);

// Every line followed by CR LF, as the archive stores it.
std::string JoinLines(const std::vector<std::string>& lines);

}  // namespace vemlo
