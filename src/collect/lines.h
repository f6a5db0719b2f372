#pragma once
// Splitting text into lines, the same for day files and for the router's page:
// the bytes up to the first NUL, cut at CR, LF or CR LF; after a line one CR
// and then one LF are skipped, so LF CR yields an empty line after it; a final
// line break yields no empty last line.
#include <cstdint>
#include <cstring>
#include <memory>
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

// Index of the first CR or LF in text[from, to), or to: both in one pass, as
// lines are short and a search call per break byte costs more than the search.
#ifdef __SSE2__
inline size_t FindBreak(std::string_view text, size_t from, size_t to) {
  const char* p = text.data();
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
  auto breaks = [&](size_t at) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf))));
  };
  size_t i = from;
  for (; i + 16 <= to; i += 16)
    if (const unsigned m = breaks(i)) return i + static_cast<size_t>(__builtin_ctz(m));
  if (i < to && to - from >= 16) {
    // The last sixteen bytes, less those already searched.
    if (const unsigned m = breaks(to - 16) >> (i - (to - 16))) return i + static_cast<size_t>(__builtin_ctz(m));
    return to;
  }
  for (; i < to; ++i)
    if (p[i] == '\r' || p[i] == '\n') return i;
  return to;
}
#else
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
  return stored;
}

// The same, for the lines alone.
template <typename Sink>
bool ForEachLine(std::string_view text, Sink&& sink) {
  bool cutAtNul = false;
  return ForEachLine(text, sink, cutAtNul);
}

std::vector<std::string> SplitLines(std::string_view text);

// A page as fetched: its body, and its lines as views into it - no string of
// its own per line. Moving it keeps the views valid.
class PageLines {
 public:
  explicit PageLines(std::string body);
  const std::vector<std::string_view>& Lines() const { return lines_; }

 private:
  std::unique_ptr<const std::string> body_;
  std::vector<std::string_view> lines_;
};

// Every line followed by CR LF, as the archive stores it.
std::string JoinLines(const std::vector<std::string>& lines);

}  // namespace vemlo
