#include "linux/show.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "linux/pager.h"
#include "linux/show_archive.h"
#include "linux/show_lines.h"
#include "linux/show_options.h"
#include "util/error.h"
#include "util/posix_io.h"
#include "util/texts.h"

namespace vemlo {
namespace {

// Day files are read, and the text written, in pieces of this size: a
// year of files streams through a few buffers.
constexpr size_t kPieceBytes = size_t{1} << 16;

// Standard output, collected into pieces.
class Output {
 public:
  Output() { text_.reserve(2 * kPieceBytes); }
  std::string& Text() { return text_; }

  // Writes what was collected once it fills a piece (or always, with
  // force). False when it cannot be written: the reader has gone (EPIPE,
  // the user left the pager) or an error, in error().
  bool Flush(bool force = false) {
    if (text_.size() < kPieceBytes && !force) return true;
    const bool written = WriteAll(STDOUT_FILENO, text_);
    text_.clear();
    if (!written) error_ = errno;
    return written;
  }
  int error() const { return error_; }

 private:
  std::string text_;
  int error_ = 0;
};

// Streams one day file into out. False when writing failed; a file that
// cannot be read adds a line to problems.
bool ShowDayFile(const DayFile& file, std::vector<char>& piece, DayLines& lines, Output& out,
                 std::vector<std::string>& problems) {
  // O_NONBLOCK: a FIFO named like a day file must not hold the command.
  const UniqueFd fd(::open(file.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) {
    problems.push_back(Format(texts::kCannotReadDayFile, file.path.c_str(), std::strerror(errno)));
    return true;
  }
  for (;;) {
    const ssize_t n = ::read(fd.Get(), piece.data(), piece.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The line the error cut stays out.
      problems.push_back(Format(texts::kCannotReadDayFile, file.path.c_str(), std::strerror(errno)));
      return out.Flush();
    }
    if (n == 0) break;
    lines.Feed(std::string_view(piece.data(), static_cast<size_t>(n)), out.Text());
    if (!out.Flush()) return false;
  }
  lines.Finish(out.Text());
  return out.Flush();
}

}  // namespace

int RunShow(const std::vector<std::string>& args) {
  ShowOptions options;
  std::string error;
  if (!ParseShowOptions(args, LocalToday(), options, error)) {
    std::fprintf(stderr, "%s\n%s\n%s\n", Format(texts::kBadOption, error.c_str()).c_str(), texts::kShowUsage,
                 texts::kShowTryHelp);
    return 2;
  }
  if (options.help) {
    std::printf("%s\n%s\n", texts::kShowUsage, texts::kShowHelp);
    return 0;
  }

  std::vector<std::string> problems;
  std::vector<DayFile> days;
  try {
    const std::string folder = options.folder.empty() ? ArchiveFolderOf(options.configFile) : options.folder;
    days = ListDayFiles(folder, options.range, problems);
  } catch (const Error& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }

  // A reader that goes away (the pager left, `| head`) ends the output
  // quietly, as EPIPE, not as a signal.
  std::signal(SIGPIPE, SIG_IGN);
  Pager pager;
  const bool paging = options.pager && pager.Start();
  Output out;
  // Under a pager, what went wrong is said after it, where the user sees it.
  // Elsewhere, in its place among the lines.
  auto say = [&](size_t from) {
    if (paging || from == problems.size()) return true;
    const bool flushed = out.Flush(true);
    for (size_t i = from; i < problems.size(); ++i) std::fprintf(stderr, "%s\n", problems[i].c_str());
    return flushed;
  };
  Cp932Decoder decoder;
  LineMatcher matcher(options.grep);
  std::vector<char> piece(kPieceBytes);
  bool written = say(0);
  for (const DayFile& file : days) {
    if (!written) break;
    const size_t known = problems.size();
    DayLines lines(decoder, matcher);
    written = ShowDayFile(file, piece, lines, out, problems) && say(known);
  }
  if (written) written = out.Flush(true);
  pager.Finish();

  if (paging)
    for (const std::string& problem : problems) std::fprintf(stderr, "%s\n", problem.c_str());
  if (!written && out.error() != EPIPE) {
    std::fprintf(stderr, "%s\n", Format(texts::kCannotWriteOutput, std::strerror(out.error())).c_str());
    return 1;
  }
  return problems.empty() ? 0 : 1;
}

}  // namespace vemlo
