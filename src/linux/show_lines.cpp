#include "linux/show_lines.h"

#include <cstring>

namespace vemlo {

void FoldCase(std::string_view text, std::string& out) {
  out.assign(text);
  const size_t size = out.size();
  for (size_t i = 0; i < size; ++i) {
    const auto b = static_cast<unsigned char>(out[i]);
    if (b >= 'A' && b <= 'Z') {
      out[i] = static_cast<char>(b + ('a' - 'A'));
    } else if (b == 0xEF && i + 2 < size && static_cast<unsigned char>(out[i + 1]) == 0xBC &&
               static_cast<unsigned char>(out[i + 2]) >= 0xA1 && static_cast<unsigned char>(out[i + 2]) <= 0xBA) {
      // U+FF21..U+FF3A (EF BC A1..BA) to U+FF41..U+FF5A (EF BD 81..9A).
      out[i + 1] = static_cast<char>(0xBD);
      out[i + 2] = static_cast<char>(static_cast<unsigned char>(out[i + 2]) - 0x20);
      i += 2;
    }
  }
}

LineMatcher::LineMatcher(std::string_view text) { FoldCase(text, folded_); }

bool LineMatcher::Matches(std::string_view line) {
  if (folded_.empty()) return true;
  FoldCase(line, line_);
  return ::memmem(line_.data(), line_.size(), folded_.data(), folded_.size()) != nullptr;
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
  std::string_view rest = utf8_;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!matcher_.Matches(line)) continue;
    out.append(line);
    out += '\n';
  }
}

}  // namespace vemlo
