/*
 * Splits text into lines through ForEachLine, either as owned strings or as views kept beside
 * their page body, and joins lines back with CR LF after each.
 */
#include "collect/lines.h"

namespace vemlo {

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  ForEachLine(text, [&](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

// The body is held on the heap so that the views in lines_ keep pointing at the same bytes when a
// PageLines is moved.
PageLines::PageLines(std::string body) : body_(std::make_unique<const std::string>(std::move(body))) {
  ForEachLine(*body_, [&](std::string_view line) { lines_.push_back(line); });
}

std::string JoinLines(const std::vector<std::string>& lines) {
  size_t size = 0;
  for (const auto& line : lines) size += line.size() + 2;
  std::string out;
  out.reserve(size);
  for (const auto& line : lines) {
    out += line;
    out += "\r\n";
  }
  return out;
}

}  // namespace vemlo
