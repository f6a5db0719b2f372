#include "forward/queue.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "util/durable_file.h"
#include "util/error.h"
#include "util/texts.h"

namespace vemlo {
namespace {

// "vemlo-queue ", the start and its complement as 16 hex digits each: one
// size for every start, so that it is written in place, and a write torn
// by a crash shows (the two then disagree).
constexpr char kMagic[] = "vemlo-queue ";
constexpr size_t kMagicSize = sizeof kMagic - 1;
constexpr size_t kHeaderSize = kMagicSize + 16 + 1 + 16 + 1;
// Reads go a piece at a time, so that memory does not grow with the queue.
constexpr size_t kPiece = 1 << 20;
// The bytes of lines gone are copied away only past this, and only when
// they are more than the waiting ones: a copy costs the waiting lines' size.
constexpr uint64_t kCompactFrom = 1 << 20;

std::string Header(uint64_t start) {
  char header[kHeaderSize + 1];
  std::snprintf(header, sizeof header, "%s%016" PRIx64 " %016" PRIx64 "\n", kMagic, start, ~start);
  return header;
}

bool Hex(const std::string& bytes, size_t from, uint64_t& value) {
  value = 0;
  for (size_t i = from; i < from + 16; ++i) {
    const char c = bytes[i];
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return false;
    value = value * 16 + static_cast<uint64_t>(digit);
  }
  return true;
}

bool HasHeader(const std::string& bytes) { return bytes.compare(0, kMagicSize, kMagic) == 0; }

// The start the header says; 0 when it is torn.
uint64_t ParseStart(const std::string& bytes) {
  uint64_t start = 0, complement = 0;
  if (bytes.size() < kHeaderSize || bytes[kHeaderSize - 1] != '\n' || !Hex(bytes, kMagicSize, start) ||
      !Hex(bytes, kMagicSize + 17, complement) || complement != ~start)
    return 0;
  return start;
}

std::string Encode(const std::vector<QueuedLine>& lines) {
  std::string bytes;
  for (const QueuedLine& l : lines) bytes += l.host + '\t' + l.line + '\n';
  return bytes;
}

QueuedLine Decode(std::string_view bytes) {
  const size_t tab = bytes.find('\t');
  if (tab == std::string_view::npos) return {"-", std::string(bytes)};
  return {std::string(bytes.substr(0, tab)), std::string(bytes.substr(tab + 1))};
}

}  // namespace

ForwardQueue::ForwardQueue(std::string path, size_t bound, uint64_t byteBound)
    : path_(std::move(path)), bound_(bound), byteBound_(byteBound) {
  queue_files::MakeFolderOf(path_, path_);
  Lock(true);
  Open();
}

ForwardQueue::ForwardQueue(std::string path, IfFree) : path_(std::move(path)) {
  Lock(false);
  if (lock_) Open();
}

void ForwardQueue::Lock(bool wait) { lock_.Take(LockPath(), wait, path_); }

void ForwardQueue::Open() {
  QueueFile file(path_, QueueFile::Mode::kReadIfThere, path_);
  if (!file) return;
  const uint64_t size = file.Size();
  // A line cut short by a crash goes now, before anything is appended to it.
  uint64_t complete = size;
  while (complete > 0) {
    const uint64_t from = complete > kPiece ? complete - kPiece : 0;
    const std::string piece = file.ReadAt(from, static_cast<size_t>(complete - from));
    const size_t last = piece.rfind('\n');
    if (last != std::string::npos) {
      complete = from + last + 1;
      break;
    }
    complete = from;
  }
  if (complete != size) {
    // Through a handle that may write: the read one stays for the rest.
    QueueFile cut(path_, QueueFile::Mode::kWrite, path_);
    if (!cut.Truncate(complete)) cut.Failed();
  }
  if (complete == 0) return;
  end_ = complete;
  const std::string header = file.ReadAt(0, kHeaderSize);
  uint64_t start = ParseStart(header);
  if (!HasHeader(header)) {
    // A queue of a version without the header: every line still waits.
    file = QueueFile();
    CopyFrom(0);
    file = QueueFile(path_, QueueFile::Mode::kRead, path_);
    start = kHeaderSize;
  }
  // A start that is no line's (a torn header) sends every line again
  // rather than lose one.
  if (start < kHeaderSize || start > end_ || file.ReadAt(start - 1, 1) != "\n") start = kHeaderSize;
  start_ = start;
  for (uint64_t at = start_; at < end_; at += kPiece) {
    const std::string piece = file.ReadAt(at, static_cast<size_t>(std::min<uint64_t>(kPiece, end_ - at)));
    count_ += static_cast<size_t>(std::count(piece.begin(), piece.end(), '\n'));
  }
}

ForwardQueue::~ForwardQueue() {
  // Nothing left to guard: the lock file goes, so that the lock files of
  // addresses once used do not pile up. Removed while locked, which the
  // check in Lock makes safe.
  lock_.Release(count_ == 0 && !queue_files::Exists(path_));
}

void ForwardQueue::WriteStart(uint64_t start) {
  // In place: the same bytes of the same block, no new space on the disk.
  QueueFile file(path_, QueueFile::Mode::kWrite, path_);
  file.WriteAt(0, Header(start));
  if (!file.Sync()) file.Failed();
}

void ForwardQueue::CopyFrom(uint64_t offset) {
  FileReplacement fresh(path_, FileMode::Private());
  {
    QueueFile in(path_, QueueFile::Mode::kRead, path_);
    bool written = fresh.Write(Header(kHeaderSize));
    for (uint64_t at = offset; written && at < end_; at += kPiece)
      written = fresh.Write(in.ReadAt(at, static_cast<size_t>(std::min<uint64_t>(kPiece, end_ - at))));
    if (!written) queue_files::FailWith(path_, fresh.Code());
  }
  // The old file is closed first: Windows renames over no open file.
  if (!fresh.Commit()) queue_files::FailWith(path_, fresh.Code());
  end_ = kHeaderSize + (end_ - offset);
  start_ = kHeaderSize;
}

ForwardQueue::Reader::Reader(const ForwardQueue& queue) : queue_(queue), offset_(queue.start_), fileEnd_(queue.end_) {
  if (fileEnd_ == 0) return;
  file_ = QueueFile(queue.path_, QueueFile::Mode::kRead, queue.path_);
  ++queue_.readers_;
}

ForwardQueue::Reader::~Reader() {
  if (file_) --queue_.readers_;
}

bool ForwardQueue::Reader::Next(QueuedLine& line) {
  for (;;) {
    const size_t newline = buffer_.find('\n', used_);
    if (newline != std::string::npos) {
      line = Decode(std::string_view(buffer_).substr(used_, newline - used_));
      offset_ += newline + 1 - used_;
      used_ = newline + 1;
      return true;
    }
    const uint64_t readTo = offset_ + (buffer_.size() - used_);
    if (readTo >= fileEnd_) return false;
    buffer_.erase(0, used_);
    used_ = 0;
    const std::string piece = file_.ReadAt(readTo, static_cast<size_t>(std::min<uint64_t>(kPiece, fileEnd_ - readTo)));
    if (piece.empty()) return false;
    buffer_ += piece;
  }
}

std::vector<QueuedLine> ForwardQueue::Read() const {
  std::vector<QueuedLine> lines;
  Reader reader(*this);
  for (QueuedLine line; reader.Next(line);) lines.push_back(std::move(line));
  return lines;
}

uint64_t ForwardQueue::OffsetAfter(size_t lines) const {
  Reader reader(*this);
  QueuedLine line;
  for (size_t i = 0; i < lines && reader.Next(line); ++i) {
  }
  return reader.End();
}

size_t ForwardQueue::Append(const std::vector<QueuedLine>& lines) {
  retractTo_ = UINT64_MAX;
  if (lines.empty()) return 0;
  const bool created = end_ == 0;
  const std::string bytes = (created ? Header(kHeaderSize) : std::string()) + Encode(lines);
  QueueFile file(path_, QueueFile::Mode::kAppend, path_);
  const uint64_t before = created ? 0 : end_;
  const auto undo = [&] {
    // Back to the lines it held, so that no half line stays behind.
    if (created)
      queue_files::Remove(path_);
    else
      queue_files::Truncate(path_, before);
  };
  if (!file.Append(bytes) || !file.Sync()) {
    undo();
    file.Failed();
  }
  if (created) start_ = kHeaderSize;
  end_ = before + bytes.size();
  count_ += lines.size();
  // Past a bound the oldest go: the start moves past them.
  size_t dropped = 0;
  if (count_ > bound_ || end_ - start_ > byteBound_) {
    Reader reader(*this);
    QueuedLine line;
    uint64_t start = start_;
    while ((count_ - dropped > bound_ || end_ - start > byteBound_) && reader.Next(line)) {
      ++dropped;
      start = reader.End();
    }
    try {
      WriteStart(start);
    } catch (const Error&) {
      undo();
      end_ = before;
      count_ -= lines.size();
      if (created) start_ = end_ = 0;
      throw;
    }
    start_ = start;
    count_ -= dropped;
    // The dropped lines' room; a failure leaves them where they are.
    try {
      CompactIfWorth();
    } catch (const Error&) {
    }
    return dropped;
  }
  retractTo_ = before;
  retractCount_ = lines.size();
  return 0;
}

void ForwardQueue::Retract() noexcept {
  // Lines a reader may have sent already stay: sent twice rather than cut
  // from under it.
  if (readers_ > 0) retractTo_ = UINT64_MAX;
  if (retractTo_ == UINT64_MAX) return;
  const bool done = retractTo_ == 0 ? queue_files::Remove(path_) : queue_files::Truncate(path_, retractTo_);
  if (done) {
    count_ -= retractCount_;
    end_ = retractTo_;
    if (end_ == 0) start_ = 0;
  }
  retractTo_ = UINT64_MAX;
}

void ForwardQueue::RemoveFirst(size_t count) {
  retractTo_ = UINT64_MAX;
  if (count == 0) return;
  TakeOff(OffsetAfter(count), std::min(count, count_));
}

void ForwardQueue::CheckWritable() {
  if (end_ != 0) WriteStart(start_);
}

void ForwardQueue::TakeOff(uint64_t end, size_t count) {
  retractTo_ = UINT64_MAX;
  if (count == 0 || end <= start_) return;
  start_ = std::min(end, end_);
  count_ -= std::min(count, count_);
  if (start_ >= end_) {
    if (queue_files::Remove(path_)) {
      start_ = end_ = 0;
      count_ = 0;
      return;
    }
  }
  WriteStart(start_);
}

void ForwardQueue::CompactIfWorth() {
  // Not under a reader, whose offsets are those of the file as it is.
  if (end_ == 0 || readers_ > 0) return;
  const uint64_t gone = start_ - kHeaderSize;
  if (gone < kCompactFrom || gone < end_ - start_) return;
  CopyFrom(start_);
}

void ForwardQueue::Remove() {
  queue_files::RemoveOrFail(path_, path_);
  lock_.Release(true);
  start_ = end_ = 0;
  count_ = 0;
}

}  // namespace vemlo
