/*
 * Keeps the lines not yet forwarded in one file, as one "\n"-ended record of host and line each,
 * with count_ kept in step in memory. The constructor takes an exclusive flock on a side lock file
 * and cuts off a torn last record. Append adds records with O_APPEND and fdatasync; past bound_,
 * it instead rewrites the file without the oldest records. Retract can undo only the latest plain
 * Append, since every Append and RemoveFirst clears retractTo_. Failures throw through Failed with
 * the path and the errno text.
 */
#include "linux/syslog/queue.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cstring>

#include "linux/config_path.h"
#include "util/durable_file.h"
#include "util/error.h"
#include "util/texts.h"

namespace vemlo {
namespace {

// One record per line, from index from on: host, tab, line, newline.
std::string Encode(const std::vector<QueuedLine>& lines, size_t from) {
  std::string bytes;
  for (size_t i = from; i < lines.size(); ++i) bytes += lines[i].host + '\t' + lines[i].line + '\n';
  return bytes;
}

// The lines of the file's bytes; a last line without its "\n" was cut
// short by a crash (its day file was then never saved) and is left out.
std::vector<QueuedLine> Decode(const std::string& bytes) {
  std::vector<QueuedLine> lines;
  size_t start = 0;
  for (size_t end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1) {
    const size_t tab = bytes.find('\t', start);
    // A record with no tab before its newline gets host "-" and the whole record as its line.
    if (tab == std::string::npos || tab > end)
      lines.push_back({"-", bytes.substr(start, end - start)});
    else
      lines.push_back({bytes.substr(start, tab - start), bytes.substr(tab + 1, end - tab - 1)});
  }
  return lines;
}

// The length through the last "\n". It is 0 when there is none, so a file without any newline is
// all torn tail.
size_t CompleteLength(const std::string& bytes) {
  const size_t last = bytes.rfind('\n');
  return last == std::string::npos ? 0 : last + 1;
}

}  // namespace

ForwardQueue::ForwardQueue(std::string path, size_t bound) : path_(std::move(path)), bound_(bound) {
  // Failed throws, so a constructor that fails never reaches the lock.
  if (const int error = MakeFolders(FolderOfPath(path_), 0700)) Failed(error);
  const std::string lockPath = path_ + ".lock";
  lock_.Reset(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!lock_) Failed(errno);
  // Blocks while another process holds the lock; only EINTR is retried.
  while (::flock(lock_.Get(), LOCK_EX) != 0)
    if (errno != EINTR) Failed(errno);
  // A line cut short by a crash goes now, before anything is appended to it.
  const std::string bytes = ReadBytes();
  const size_t complete = CompleteLength(bytes);
  // Truncates only when there is a torn tail; a file that is missing, empty or ends in "\n" is not
  // touched.
  if (complete != bytes.size() && ::truncate(path_.c_str(), static_cast<off_t>(complete)) != 0) Failed(errno);
  count_ = Decode(bytes).size();
}

void ForwardQueue::Failed(int error) const {
  Fail(Format(texts::kSyslogQueueFailed, path_.c_str(), std::strerror(error)));
}

std::string ForwardQueue::ReadBytes() const {
  const WholeFile file = ReadWholeFile(path_, SIZE_MAX);
  // A missing file is an empty queue.
  if (file.status == WholeFile::kMissing && file.code == ENOENT) return std::string();
  if (file.status != WholeFile::kRead) Failed(file.code);
  return std::string(file.bytes.View());
}

std::vector<QueuedLine> ForwardQueue::Read() const { return Decode(ReadBytes()); }

size_t ForwardQueue::Append(const std::vector<QueuedLine>& lines) {
  // Any Append, even an empty or failing one, ends the chance to Retract the one before.
  retractTo_ = std::string::npos;
  if (lines.empty()) return 0;
  // Example: bound 100000 with 99990 queued and 20 added reads all 100010, then the rewrite leaves
  // out the 10 oldest.
  if (count_ + lines.size() > bound_) {
    std::vector<QueuedLine> all = Read();
    all.insert(all.end(), lines.begin(), lines.end());
    const size_t dropped = all.size() > bound_ ? all.size() - bound_ : 0;
    Rewrite(all, dropped);
    return dropped;
  }
  UniqueFd fd(::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
  if (!fd) Failed(errno);
  struct stat st;
  // The size before writing is where a failed write, and later Retract, truncates back to.
  if (::fstat(fd.Get(), &st) != 0) Failed(errno);
  if (!WriteAll(fd.Get(), Encode(lines, 0)) || ::fdatasync(fd.Get()) != 0) {
    const int error = errno;
    // Back to the lines it held, so that no half line stays behind.
    if (::ftruncate(fd.Get(), st.st_size) != 0) {
    }
    Failed(error);
  }
  // Set only once the records are on disk.
  retractTo_ = static_cast<size_t>(st.st_size);
  retractCount_ = lines.size();
  count_ += lines.size();
  return 0;
}

void ForwardQueue::Retract() noexcept {
  if (retractTo_ == std::string::npos) return;
  // count_ shrinks only if the truncate worked, but the undo is used up either way.
  if (::truncate(path_.c_str(), static_cast<off_t>(retractTo_)) == 0) count_ -= retractCount_;
  retractTo_ = std::string::npos;
}

void ForwardQueue::RemoveFirst(size_t count) {
  retractTo_ = std::string::npos;
  if (count == 0) return;
  const std::vector<QueuedLine> all = Read();
  // Clamped, so asking for more lines than remain empties the queue.
  Rewrite(all, count < all.size() ? count : all.size());
}

void ForwardQueue::Rewrite(const std::vector<QueuedLine>& lines, size_t from) {
  if (from >= lines.size()) {
    // An empty queue is no file at all; ENOENT means it is already gone.
    if (::unlink(path_.c_str()) != 0 && errno != ENOENT) Failed(errno);
    count_ = 0;
    return;
  }
  FileReplacement file(path_, FileMode::Private());
  if (!file.Write(Encode(lines, from)) || !file.Commit()) Failed(file.Code());
  // count_ changes only after Commit, so a throw leaves it as it was.
  count_ = lines.size() - from;
}

}  // namespace vemlo
