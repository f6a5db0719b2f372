#pragma once
// The lines `vemlo show` prints: a day file's bytes (CP932, CR LF), read in
// pieces, as UTF-8 lines ending in LF, and the --grep test on them.
#include <string>
#include <string_view>

#include "util/cp932_utf8.h"

namespace vemlo {

// The UTF-8 text with its letters in lower case, for a match that ignores
// case: the ASCII letters and the full-width Latin ones (Ａ-Ｚ, the router's
// messages hold both). Same length: every other byte stays as it is.
void FoldCase(std::string_view text, std::string& out);

// --grep: the lines that hold a text, upper and lower case alike. Plain
// text, no pattern; an empty text keeps every line.
class LineMatcher {
 public:
  explicit LineMatcher(std::string_view text);

  // Appends to out the lines of text (UTF-8, each ending in LF, a CR before
  // it dropped) that hold the text. The CR and LF are no part of a line.
  void AppendMatching(std::string_view text, std::string& out);

 private:
  std::string folded_;
  std::string text_;  // the folded text, kept for its capacity
};

// One day file's lines. Its bytes come in pieces of any size: a line is
// converted when its LF has come, as UTF-8 (bytes that are no character as
// U+FFFD) with LF for its CR LF or LF; a last line without a break gets one.
class DayLines {
 public:
  DayLines(Cp932Decoder& decoder, LineMatcher& matcher) : decoder_(decoder), matcher_(matcher) {}

  // Appends to out the matching lines that piece completes.
  void Feed(std::string_view piece, std::string& out);
  // The file's end: appends its unfinished last line, when it has one and
  // it matches.
  void Finish(std::string& out);

 private:
  void Emit(std::string_view complete, std::string& out);

  Cp932Decoder& decoder_;
  LineMatcher& matcher_;
  std::string pending_;  // bytes of a line whose LF has not come yet
  std::string utf8_;
};

}  // namespace vemlo
