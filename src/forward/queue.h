#pragma once
// The lines not yet delivered to the syslog receiver, kept in a file so that
// neither a receiver that is down nor a crash of the collector loses one.
// The file begins with a header line that says where the first waiting line
// starts; one line after it a line of the archive: the router's host, a
// tab, the line's bytes. Appends are flushed to the disk before they
// return. Lines leave by moving the start in the header, written in place
// (no new space on the disk, so a full disk cannot stop it); the bytes before
// the start go when the file empties or is compacted.
#include <cstdint>
#include <string>
#include <vector>

#include "forward/queue_file.h"

namespace vemlo {

struct QueuedLine {
  std::string host;  // the router's host (HOSTNAME), "-" for none
  std::string line;  // the archived line's bytes
  bool operator==(const QueuedLine& o) const { return host == o.host && line == o.line; }
};

// The bounds of a queue: past either the oldest lines go. 64 MiB hold the
// 100,000 lines at up to 670 bytes each, far more than a router's log line,
// so the line bound rules in ordinary use; lines made long on purpose (up
// to the message's 7,680 bytes) cannot take more of the disk than that.
inline constexpr size_t kQueueBound = 100000;
inline constexpr uint64_t kQueueByteBound = 64ull << 20;

class ForwardQueue {
 public:
  // Makes the queue's folder (mode 0700) and takes an exclusive lock on
  // path + ".lock", waiting while another process holds it. Throws Error.
  ForwardQueue(std::string path, size_t bound = kQueueBound, uint64_t byteBound = kQueueByteBound);
  // Only when no other process holds the lock; Opened() says whether.
  struct IfFree {};
  ForwardQueue(std::string path, IfFree);
  // Releases the lock, removing its file when the queue is empty.
  ~ForwardQueue();
  ForwardQueue(const ForwardQueue&) = delete;
  ForwardQueue& operator=(const ForwardQueue&) = delete;

  // Adds lines at the end. Past a bound the oldest lines are dropped;
  // returns how many. Throws Error (the file is as before).
  size_t Append(const std::vector<QueuedLine>& lines);
  // Takes back the lines of the last Append (their day file was not
  // saved), unless that Append dropped lines. Never throws.
  void Retract() noexcept;

  // Every waiting line, oldest first. A last line cut short by a crash is
  // no line. Throws Error.
  std::vector<QueuedLine> Read() const;
  // Takes the count oldest lines off. Throws Error.
  void RemoveFirst(size_t count);

  // Writes the start again: whether progress can be recorded, before
  // anything is sent. Throws Error with the system's reason.
  void CheckWritable();
  // The lines up to the offset end (one of Reader::End's), count of them,
  // leave. In memory even when the file cannot be written, so that this
  // process never sends them again. Throws Error.
  void TakeOff(uint64_t end, size_t count);
  // Copies the waiting lines to a fresh file when the ones gone take more
  // room than they do. Throws Error (the queue is as before).
  void CompactIfWorth();

  // The waiting lines, read a piece at a time from the start on.
  class Reader {
   public:
    explicit Reader(const ForwardQueue& queue);
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    // The next line; false at the end. Throws Error.
    bool Next(QueuedLine& line);
    // The offset just after the line Next gave last.
    uint64_t End() const { return offset_; }

   private:
    const ForwardQueue& queue_;
    QueueFile file_;
    std::string buffer_;
    size_t used_ = 0;
    uint64_t offset_;
    uint64_t fileEnd_;
  };

  size_t Count() const { return count_; }
  uint64_t Bytes() const { return end_ - start_; }
  // Where the first waiting line starts (see Reader::End).
  uint64_t Start() const { return start_; }
  const std::string& Path() const { return path_; }
  bool Opened() const { return static_cast<bool>(lock_); }
  // Takes the queue's file and lock file away (after its lines moved).
  // Throws Error.
  void Remove();

 private:
  void Open();
  void Lock(bool wait);
  // The file's I/O.
  void WriteStart(uint64_t start);
  void CopyFrom(uint64_t offset);
  uint64_t OffsetAfter(size_t lines) const;
  std::string LockPath() const { return path_ + ".lock"; }

  std::string path_;
  size_t bound_ = kQueueBound;
  uint64_t byteBound_ = kQueueByteBound;
  QueueLock lock_;
  size_t count_ = 0;
  uint64_t start_ = 0;  // of the first waiting line; 0 when there is no file
  uint64_t end_ = 0;    // of the last whole line
  // The file's end before the last Append, for Retract; npos when none.
  uint64_t retractTo_ = UINT64_MAX;
  size_t retractCount_ = 0;
  // Readers open now: the file is not compacted under them (a delivery
  // reads while another thread may append).
  mutable int readers_ = 0;
};

}  // namespace vemlo
