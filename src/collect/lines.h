#pragma once
// Splitting text into lines, the same for day files and for the router's page:
// the bytes up to the first NUL, cut at CR, LF or CR LF; after a line one CR
// and then one LF are skipped, so LF CR yields an empty line after it; a final
// line break yields no empty last line.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace vemlo {

// Index of the first byte c in text[from, to), or to.
inline size_t FindByte(std::string_view text, char c, size_t from, size_t to) {
  const void* hit = from < to ? std::memchr(text.data() + from, c, to - from) : nullptr;
  return hit ? static_cast<size_t>(static_cast<const char*>(hit) - text.data()) : to;
}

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
  // memchr finds the breaks; the next LF is kept until the scan passes it,
  // so a text of lone CRs is not searched again for every line.
  size_t pos = 0, lf = FindByte(text, '\n', 0, n);
  while (pos < n) {
    if (lf < pos) lf = FindByte(text, '\n', pos, n);
    const size_t end = FindByte(text, '\r', pos, lf);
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

// Every line followed by CR LF, as the archive stores it.
std::string JoinLines(const std::vector<std::string>& lines);

}  // namespace vemlo
