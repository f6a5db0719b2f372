#pragma once
// The lines not yet delivered to the syslog receiver, kept in a file so that
// neither a receiver that is down nor a crash of the collector loses one.
// One line of the file a line of the archive: the router's host, a tab, the
// line's bytes. Appends are flushed to the disk before they return; the
// file is rewritten whole (new file, then rename) when lines leave it.
#include <string>
#include <vector>

#include "util/posix_io.h"

namespace vemlo {

struct QueuedLine {
  std::string host;  // the router's host (HOSTNAME), "-" for none
  std::string line;  // the archived line's bytes
  bool operator==(const QueuedLine& o) const { return host == o.host && line == o.line; }
};

inline constexpr size_t kQueueBound = 100000;

class ForwardQueue {
 public:
  // Makes the queue's folder (mode 0700) and takes an exclusive lock on
  // path + ".lock", waiting while another process holds it. Throws Error.
  ForwardQueue(std::string path, size_t bound = kQueueBound);
  // Releases the lock, removing its file when the queue is empty.
  ~ForwardQueue();
  ForwardQueue(const ForwardQueue&) = delete;
  ForwardQueue& operator=(const ForwardQueue&) = delete;

  // Adds lines at the end. Past the bound the oldest lines are dropped;
  // returns how many. Throws Error (the file is as before).
  size_t Append(const std::vector<QueuedLine>& lines);
  // Takes back the lines of the last Append (their day file was not
  // saved), unless that Append dropped lines. Never throws.
  void Retract() noexcept;

  // Every line, oldest first. A last line cut short by a crash is no line.
  // Throws Error.
  std::vector<QueuedLine> Read() const;
  // Takes the count oldest lines off. Throws Error.
  void RemoveFirst(size_t count);

  size_t Count() const { return count_; }
  const std::string& Path() const { return path_; }

 private:
  void Rewrite(const std::vector<QueuedLine>& lines, size_t from);
  std::string ReadBytes() const;
  [[noreturn]] void Failed(int error) const;
  std::string LockPath() const { return path_ + ".lock"; }

  std::string path_;
  size_t bound_;
  UniqueFd lock_;
  size_t count_ = 0;
  // The file's size before the last Append, for Retract; npos when none.
  size_t retractTo_ = std::string::npos;
  size_t retractCount_ = 0;
};

}  // namespace vemlo
