/*
 * Carries out the queue's file and lock operations with POSIX calls: descriptors held in
 * QueueHandle, positioned pread and pwrite, fdatasync for durability, and flock for the lock
 * between processes. Failures either throw at once through FailWith with strerror's reason, or,
 * for Append, Sync and Truncate, return false and keep errno in error_ for a later Failed.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "forward/queue_file.h"
#include "util/error.h"
#include "util/io_posix.h"
#include "util/texts.h"
#include "util/user_folders_posix.h"

namespace vemlo {
namespace {

[[noreturn]] void FailWith(const std::string& reportAs, int error) {
  Fail(Format(texts::kSyslogQueueFailed, reportAs.c_str(), std::strerror(error)));
}

int Fd(std::intptr_t handle) { return static_cast<int>(handle); }

}  // namespace

QueueFile::QueueFile(const std::string& path, Mode mode, const std::string& reportAs) : reportAs_(reportAs) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case Mode::kRead:
    case Mode::kReadIfThere:
      flags |= O_RDONLY;
      break;
    case Mode::kWrite:
      flags |= O_WRONLY;
      break;
    case Mode::kAppend:
      flags |= O_WRONLY | O_APPEND | O_CREAT;
      break;
    case Mode::kCreate:
      flags |= O_WRONLY | O_CREAT | O_TRUNC;
      break;
  }
  // The 0600 mode applies only when O_CREAT makes the file.
  const int fd = ::open(path.c_str(), flags, 0600);
  if (fd < 0) {
    // Leaves the handle empty, so the object tests false.
    if (mode == Mode::kReadIfThere && errno == ENOENT) return;
    FailWith(reportAs_, errno);
  }
  handle_.Reset(fd);
}

void QueueHandleTraits::Close(std::intptr_t handle) { ::close(static_cast<int>(handle)); }

void QueueFile::Failed() const { FailWith(reportAs_, static_cast<int>(error_)); }

uint64_t QueueFile::Size() const {
  struct stat st;
  if (::fstat(Fd(handle_.Get()), &st) != 0) FailWith(reportAs_, errno);
  return static_cast<uint64_t>(st.st_size);
}

std::string QueueFile::ReadAt(uint64_t offset, size_t size) const {
  std::string bytes(size, '\0');
  size_t got = 0;
  while (got < size) {
    // Loops over short reads; a return of 0 is the end of the file, so the result is shorter only
    // there.
    const ssize_t n = ::pread(Fd(handle_.Get()), bytes.data() + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) FailWith(reportAs_, errno);
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

void QueueFile::WriteAt(uint64_t offset, std::string_view bytes) {
  ssize_t n;
  do n = ::pwrite(Fd(handle_.Get()), bytes.data(), bytes.size(), static_cast<off_t>(offset));
  while (n < 0 && errno == EINTR);
  if (n < 0) FailWith(reportAs_, errno);
  // A short pwrite is not retried: it is reported as EIO.
  if (static_cast<size_t>(n) != bytes.size()) FailWith(reportAs_, EIO);
}

bool QueueFile::Append(std::string_view bytes) {
  if (WriteAll(Fd(handle_.Get()), bytes)) return true;
  // Kept for Failed, which the caller may call after undoing its own work.
  error_ = static_cast<unsigned long>(errno);
  return false;
}

bool QueueFile::Sync() {
  // fdatasync flushes the data and the size needed to read it back, not the times.
  if (::fdatasync(Fd(handle_.Get())) == 0) return true;
  error_ = static_cast<unsigned long>(errno);
  return false;
}

bool QueueFile::Truncate(uint64_t size) {
  if (::ftruncate(Fd(handle_.Get()), static_cast<off_t>(size)) == 0) return true;
  error_ = static_cast<unsigned long>(errno);
  return false;
}

QueueLock::~QueueLock() { Release(false); }

bool QueueLock::Take(const std::string& path, bool wait, const std::string& reportAs) {
  Release(false);
  path_ = path;
  // A lock taken on a file that went meanwhile guards nothing: then again
  // on the one at the path now.
  for (;;) {
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!fd) FailWith(reportAs, errno);
    // With wait false, LOCK_NB turns a lock held elsewhere into EWOULDBLOCK and a false return
    // instead of blocking.
    while (::flock(fd.Get(), wait ? LOCK_EX : LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      if (!wait && errno == EWOULDBLOCK) return false;
      FailWith(reportAs, errno);
    }
    struct stat held, named;
    if (::fstat(fd.Get(), &held) != 0) FailWith(reportAs, errno);
    // Another holder may have unlinked the file between open and flock; the lock then counts only
    // when the path still names the same device and inode, else the loop opens the path again.
    if (::stat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
      handle_.Reset(fd.Release());
      return true;
    }
  }
}

void QueueLock::Release(bool removeFile) noexcept {
  if (!handle_) return;
  // Removed while locked, which the check in Take makes safe.
  if (removeFile) ::unlink(path_.c_str());
  handle_.Reset();
}

namespace queue_files {

void MakeFolderOf(const std::string& file, const std::string& reportAs) {
  if (const int error = MakeFolders(FolderOfPath(file), 0700)) FailWith(reportAs, error);
}

bool Exists(const std::string& path) {
  struct stat st;
  // Any error other than ENOENT counts as present, so an unreadable path keeps the lock file.
  return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

// A file already absent counts as removed.
bool Remove(const std::string& path) noexcept { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

void RemoveOrFail(const std::string& path, const std::string& reportAs) {
  if (!Remove(path)) FailWith(reportAs, errno);
}

bool Truncate(const std::string& path, uint64_t size) noexcept {
  return ::truncate(path.c_str(), static_cast<off_t>(size)) == 0;
}

// Passes to the FailWith of this file's unnamed namespace.
void FailWith(const std::string& reportAs, int error) { vemlo::FailWith(reportAs, static_cast<int>(error)); }

}  // namespace queue_files
}  // namespace vemlo
