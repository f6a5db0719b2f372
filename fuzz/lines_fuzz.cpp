// Line splitting of day files and router pages: the same lines as the rules
// read the plainest way, no break byte inside a line, and the archive's CR LF
// form splitting back into the same lines, as the day list reads it too -
// also in pieces of any size from an open file - and equal keys hashing
// alike.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "collect/day_list.h"
#include "collect/line_key.h"
#include "collect/lines.h"
#include "fuzz/check.h"

namespace {

using vemlo::fuzz::Check;

// The rules as a rewrite: the text up to its first NUL; every CR LF, then
// every lone CR, is a line break; a final break ends the last line and opens
// no new one.
std::vector<std::string> PlainSplit(std::string_view text) {
  std::string t(text.substr(0, text.find('\0')));
  std::string breaks;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n') continue;  // the LF stands for both
    breaks += t[i] == '\r' ? '\n' : t[i];
  }
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < breaks.size()) {
    const size_t end = breaks.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(breaks.substr(start));
      break;
    }
    lines.push_back(breaks.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The bytes of a file served as from an open file, never whole.
class PieceReader : public vemlo::FileReader {
 public:
  explicit PieceReader(std::string_view bytes) : bytes_(bytes) {}
  size_t ReadAt(uint64_t offset, char* out, size_t n) override {
    if (offset >= bytes_.size()) return 0;
    const std::string_view part = std::string_view(bytes_).substr(static_cast<size_t>(offset), n);
    std::copy(part.begin(), part.end(), out);
    return part.size();
  }

 private:
  std::string bytes_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> lines = vemlo::SplitLines(text);
  Check(lines == PlainSplit(text), "SplitLines follows the line rules");
  for (const std::string& line : lines)
    Check(line.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos, "no CR, LF or NUL in a line");

  const std::string joined = vemlo::JoinLines(lines);
  Check(vemlo::SplitLines(joined) == lines, "lines joined with CR LF split back into the same lines");
  size_t bytes = 0;
  for (const std::string& line : lines) bytes += line.size() + 2;
  Check(joined.size() == bytes, "JoinLines adds exactly CR LF per line");

  // A day file read into the day list is written back as the joined lines.
  vemlo::DayList day(vemlo::SystemLineKeyer());
  day.AssignFileBytes(text);
  Check(day.Count() == lines.size(), "the day list holds every line of the file");
  Check(day.FileBytes() == joined, "the day list writes back the lines it read");
  for (size_t i = 0; i < lines.size(); ++i) Check(day.Line(i) == lines[i], "the day list keeps each line");

  // Read in pieces (the size from the first byte), with the page of the file's
  // own lines put in the other case: nothing is new, and the bytes saved are
  // the same as from memory.
  const size_t piece = size == 0 ? 1 : data[0] % 64 + 1;
  vemlo::DayList pieces(vemlo::SystemLineKeyer(), piece);
  pieces.AssignFile(std::make_unique<PieceReader>(text));
  std::vector<std::string> others;
  for (std::string line : lines) {
    for (char& c : line)
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) c = static_cast<char>(c ^ 0x20);
    others.push_back(line);
  }
  std::string key, otherKey, scratch;
  for (size_t i = 0; i < lines.size(); ++i) {
    vemlo::SystemLineKeyer().Key(lines[i], key);
    vemlo::SystemLineKeyer().Key(others[i], otherKey);
    if (key == otherKey)
      Check(vemlo::SystemLineKeyer().KeyHash(lines[i], scratch) == vemlo::SystemLineKeyer().KeyHash(others[i], scratch),
            "lines with equal keys hash alike");
  }
  const std::vector<std::string_view> page(others.begin(), others.end());
  pieces.AddUnlessPresent(page);
  day.AddUnlessPresent(page);
  Check(pieces.Added() == day.Added(), "a file read in pieces holds the lines it holds in memory");
  Check(pieces.Count() == day.Count(), "a file read in pieces has as many lines as in memory");
  Check(pieces.Changed() == day.Changed(), "a file read in pieces is in the stored form as in memory");
  Check(pieces.FileBytes() == day.FileBytes(), "a file read in pieces is saved as from memory");
  return 0;
}
