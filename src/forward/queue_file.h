#pragma once
// The system calls of the syslog queue (forward/queue.h): positioned reads
// and writes, appends made durable before they return, an exclusive lock of
// one process, and a file replaced by another in one step. Every failure
// throws Error "syslog queue PATH: REASON" with the system's reason.
#include <cstdint>
#include <string>
#include <string_view>

#include "util/unique.h"

namespace vemlo {

// The system's handle of an open queue or lock file (a descriptor, or a
// HANDLE), closed by each platform's file.
struct QueueHandleTraits {
  static std::intptr_t Empty() { return -1; }
  static void Close(std::intptr_t handle);
};
using QueueHandle = Unique<std::intptr_t, QueueHandleTraits>;

class QueueFile {
 public:
  enum class Mode {
    kRead,         // an existing file
    kReadIfThere,  // the same, or none opened (false) when it is absent
    kWrite,        // an existing file, written in place
    kAppend,       // writes go to the end; made when absent
    kCreate,       // a new, empty file (an old one is emptied)
  };
  QueueFile() = default;
  // reportAs names the queue in errors (the file itself for most).
  QueueFile(const std::string& path, Mode mode, const std::string& reportAs);

  explicit operator bool() const { return static_cast<bool>(handle_); }
  uint64_t Size() const;
  // Up to size bytes from offset: fewer only at the end of the file.
  std::string ReadAt(uint64_t offset, size_t size) const;
  void WriteAt(uint64_t offset, std::string_view bytes);
  // Every byte at the end; false (nothing thrown) when the system refused,
  // with the reason left for Fail.
  bool Append(std::string_view bytes);
  // The file's data on the disk (not its times). False when it failed.
  bool Sync();
  // Cuts the file to size bytes; false when that failed.
  bool Truncate(uint64_t size);
  // Throws the error of the last failed call.
  [[noreturn]] void Failed() const;

 private:
  QueueHandle handle_;
  std::string reportAs_;
  mutable unsigned long error_ = 0;  // of the last failed call: errno, or GetLastError
};

// An exclusive lock on a lock file, held by one queue of one process.
class QueueLock {
 public:
  QueueLock() = default;
  ~QueueLock();
  QueueLock(const QueueLock&) = delete;
  QueueLock& operator=(const QueueLock&) = delete;

  // Takes the lock on path (made when absent), waiting while another
  // process holds it unless wait is false; false when it is held elsewhere
  // and wait is false. A lock file removed by its last holder meanwhile is
  // taken again at the path. Throws Error naming reportAs.
  bool Take(const std::string& path, bool wait, const std::string& reportAs);
  // Lets it go; removes its file too when removeFile (where the system
  // lets a held file go: the lock files of addresses once used do not pile
  // up).
  void Release(bool removeFile) noexcept;
  explicit operator bool() const { return static_cast<bool>(handle_); }

 private:
  QueueHandle handle_;
  std::string path_;
};

// The file system around the queue, path by path.
namespace queue_files {
// Makes the folder of file and those above it (only the user may enter
// them where the system has modes). Throws Error naming reportAs.
void MakeFolderOf(const std::string& file, const std::string& reportAs);
bool Exists(const std::string& path);
// Removes the file; true when it is gone (or was never there).
bool Remove(const std::string& path) noexcept;
// Throws Error naming reportAs when the file is there and stays.
void RemoveOrFail(const std::string& path, const std::string& reportAs);
// Cuts the file at path to size bytes; false when that failed.
bool Truncate(const std::string& path, uint64_t size) noexcept;
// Throws Error naming reportAs with the system's reason for error (an errno,
// or GetLastError), as the queue's other failures read.
[[noreturn]] void FailWith(const std::string& reportAs, int error);
}  // namespace queue_files

}  // namespace vemlo
