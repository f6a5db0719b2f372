#include "linux/show_lines.h"

#include <cstring>

namespace vemlo {

namespace {

// ASCII to lower case, byte for byte; every byte from 0x80 stays.
struct LowerTable {
  unsigned char lower[256];
  constexpr LowerTable() : lower() {
    for (int b = 0; b < 256; ++b) lower[b] = static_cast<unsigned char>(b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b);
  }
};
constexpr LowerTable kLower;

}  // namespace

void FoldCase(std::string_view text, std::string& out) {
  out.resize(text.size());
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  auto* folded = reinterpret_cast<unsigned char*>(out.data());
  const size_t size = text.size();
  for (size_t i = 0; i < size; ++i) folded[i] = kLower.lower[in[i]];
  // U+FF21..U+FF3A (EF BC A1..BA) to U+FF41..U+FF5A (EF BD 81..9A).
  for (size_t i = 0; i + 2 < size; ++i) {
    const void* lead = std::memchr(folded + i, 0xEF, size - 2 - i);
    if (!lead) break;
    i = static_cast<size_t>(static_cast<const unsigned char*>(lead) - folded);
    if (folded[i + 1] == 0xBC && folded[i + 2] >= 0xA1 && folded[i + 2] <= 0xBA) {
      folded[i + 1] = 0xBD;
      folded[i + 2] = static_cast<unsigned char>(folded[i + 2] - 0x20);
      i += 2;
    }
  }
}

namespace {

// The line of text around offset at: [start, end) without its CR, and the
// offset after its LF.
struct LineAt {
  size_t start, end, next;
};

LineAt FindLine(std::string_view text, size_t at) {
  const void* before = at == 0 ? nullptr : ::memrchr(text.data(), '\n', at);
  const size_t start = before ? static_cast<size_t>(static_cast<const char*>(before) - text.data()) + 1 : 0;
  size_t end = text.find('\n', at);
  const size_t next = end == std::string_view::npos ? text.size() : end + 1;
  if (end == std::string_view::npos) end = text.size();
  if (end > start && text[end - 1] == '\r') --end;
  return {start, end, next};
}

}  // namespace

LineMatcher::LineMatcher(std::string_view text) { FoldCase(text, folded_); }

void LineMatcher::AppendMatching(std::string_view text, std::string& out) {
  if (folded_.empty()) {
    for (size_t at = 0; at < text.size();) {
      const LineAt line = FindLine(text, at);
      out.append(text.substr(line.start, line.end - line.start));
      out += '\n';
      at = line.next;
    }
    return;
  }
  // One search through the whole folded text, not one per line: most lines
  // hold no match, and memmem skips them fast. Folding keeps every offset.
  FoldCase(text, text_);
  for (size_t at = 0; at < text_.size();) {
    const void* hit = ::memmem(text_.data() + at, text_.size() - at, folded_.data(), folded_.size());
    if (!hit) break;
    const size_t found = static_cast<size_t>(static_cast<const char*>(hit) - text_.data());
    const LineAt line = FindLine(text, found);
    // A hit that runs into the line's CR or LF is none; nor is any later
    // one that starts in the same line.
    if (found + folded_.size() <= line.end) {
      out.append(text.substr(line.start, line.end - line.start));
      out += '\n';
    }
    at = line.next;
  }
}

void DayLines::Feed(std::string_view piece, std::string& out) {
  const size_t lastBreak = piece.rfind('\n');
  if (lastBreak == std::string_view::npos) {
    pending_.append(piece);
    return;
  }
  if (pending_.empty()) {
    Emit(piece.substr(0, lastBreak + 1), out);
  } else {
    pending_.append(piece.substr(0, lastBreak + 1));
    Emit(pending_, out);
  }
  pending_.assign(piece.substr(lastBreak + 1));
}

void DayLines::Finish(std::string& out) {
  if (pending_.empty()) return;
  pending_ += '\n';
  Emit(pending_, out);
  pending_.clear();
}

void DayLines::Emit(std::string_view complete, std::string& out) {
  utf8_.clear();
  decoder_.Append(complete, utf8_);
  matcher_.AppendMatching(utf8_, out);
}

}  // namespace vemlo
