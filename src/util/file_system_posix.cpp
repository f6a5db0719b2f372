#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <thread>

#include "util/durable_file_posix.h"
#include "util/error.h"
#include "util/file_system.h"
#include "util/io_posix.h"
#include "util/texts.h"
#include "util/unique.h"

namespace vemlo {
namespace {

// Opens a file to read, refusing anything but a regular file: the open does
// not block, so a FIFO or device in the archive cannot hang the cycle.
UniqueFd OpenRegular(const std::string& path, struct stat& st) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd || ::fstat(fd.Get(), &st) != 0) Fail(WithReason(Format(texts::kFileCannotOpen, path.c_str()), errno));
  if (S_ISDIR(st.st_mode)) Fail(WithReason(Format(texts::kFileCannotOpen, path.c_str()), EISDIR));
  if (!S_ISREG(st.st_mode))
    Fail(Format(texts::kWithReason, Format(texts::kFileCannotOpen, path.c_str()).c_str(), texts::kNotARegularFile));
  return fd;
}

int DescriptorOf(FileReplacement& file) { return file.GetNative().fd.Get(); }

// Between tries for a lock another process holds: short beside a cycle's
// archive work, long enough not to keep a core busy.
constexpr std::chrono::milliseconds kLockPoll{10};

class PosixFileLock : public FileLock {
 public:
  explicit PosixFileLock(UniqueFd fd) : fd_(std::move(fd)) {}

 private:
  UniqueFd fd_;  // closing it releases the lock
};

FileIdentity IdentityOf(const struct stat& st) {
  FileIdentity id;
  id.device = static_cast<uint64_t>(st.st_dev);
  id.inode = static_cast<uint64_t>(st.st_ino);
  id.size = static_cast<uint64_t>(st.st_size);
  id.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  id.changedNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return id;
}

class PosixFileReader : public FileReader {
 public:
  PosixFileReader(UniqueFd fd, std::string path, size_t maxBytes)
      : fd_(std::move(fd)), path_(std::move(path)), maxBytes_(maxBytes) {}

  size_t ReadAt(uint64_t offset, char* out, size_t n) override {
    for (;;) {
      const ssize_t got = ::pread(fd_.Get(), out, n, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) Fail(WithReason(Format(texts::kFileCannotOpen, path_.c_str()), errno));
      if (got > 0 && offset + static_cast<uint64_t>(got) > maxBytes_) Fail(Format(texts::kFileTooLarge, path_.c_str()));
      return static_cast<size_t>(got);
    }
  }

  std::optional<FileIdentity> Identity() const override {
    struct stat st;
    if (::fstat(fd_.Get(), &st) != 0) return std::nullopt;
    return IdentityOf(st);
  }

  int Fd() const { return fd_.Get(); }

 private:
  UniqueFd fd_;
  std::string path_;
  size_t maxBytes_;
};

// Copies count bytes of from, from its start, to the end of to: in the kernel
// where it can (no pass through this process's memory), else by reading and
// writing. False when to could not take them or from ended before.
bool CopyHead(PosixFileReader& from, int to, uint64_t count) {
  loff_t in = 0;
  bool kernel = true;
  while (count > 0) {
    if (kernel) {
      const size_t step = count > (1u << 30) ? (1u << 30) : static_cast<size_t>(count);
      const ssize_t n = ::copy_file_range(from.Fd(), &in, to, nullptr, step, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) {
        kernel = false;  // not between these files: copy through a buffer
        continue;
      }
      if (n <= 0) return false;
      // The kernel has moved in on by n already.
      count -= static_cast<uint64_t>(n);
      continue;
    }
    char buffer[1 << 16];
    const size_t n = from.ReadAt(static_cast<uint64_t>(in), buffer, count < sizeof buffer ? count : sizeof buffer);
    if (n == 0 || !WriteAll(to, std::string_view(buffer, n))) return false;
    in += static_cast<loff_t>(n);
    count -= n;
  }
  return true;
}

class PosixFileSystem : public FileSystem {
 public:
  PathRules Rules() const override { return PathRules::Posix(); }

  bool IsFile(const std::string& path) override {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) return !S_ISDIR(st.st_mode);
    // Only "no such file" means absent: a day file that cannot be looked at
    // must not pass for an empty day and be saved over.
    if (errno == ENOENT || errno == ENOTDIR) return false;
    Fail(WithReason(Format(texts::kFileCannotOpen, path.c_str()), errno));
  }

  std::optional<FileIdentity> Identity(const std::string& path) override {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return IdentityOf(st);
  }

  bool IsFolder(const std::string& path) override {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }

  bool MakeFolder(const std::string& path) override { return ::mkdir(path.c_str(), 0777) == 0; }

  std::string ReadFile(const std::string& path, size_t maxBytes) override {
    return std::string(ReadFileBuffer(path, maxBytes).View());
  }

  FileBuffer ReadFileBuffer(const std::string& path, size_t maxBytes) override {
    WholeFile file = ReadWholeFile(path, maxBytes);
    if (file.status == WholeFile::kTooLarge) Fail(Format(texts::kFileTooLarge, path.c_str()));
    if (file.status != WholeFile::kRead) {
      const std::string what = Format(texts::kFileCannotOpen, path.c_str());
      Fail(file.code != 0 ? WithReason(what, file.code)
                          : Format(texts::kWithReason, what.c_str(), texts::kNotARegularFile));
    }
    return std::move(file.bytes);
  }

  LockAttempt LockFile(const std::string& path, std::chrono::milliseconds wait) override {
    // Read-only will do where the file is there but closed to writing.
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666));
    const bool writable = static_cast<bool>(fd);
    if (!writable) fd.Reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st;
    if (!fd || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    // A lock of the open file (OFD), not of the process: two opens in one
    // process keep each other out, as LockFileEx does, and closing some other
    // descriptor of the file does not drop it. Its first byte, the range the
    // Windows program locks.
    struct flock range = {};
    range.l_type = writable ? F_WRLCK : F_RDLCK;
    range.l_whence = SEEK_SET;
    range.l_len = 1;
    const auto end = std::chrono::steady_clock::now() + wait;
    for (;;) {
      if (::fcntl(fd.Get(), F_OFD_SETLK, &range) == 0) {
        LockAttempt attempt;
        attempt.result = LockAttempt::kLocked;
        attempt.lock = std::make_unique<PosixFileLock>(std::move(fd));
        return attempt;
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EACCES) return {};
      if (std::chrono::steady_clock::now() >= end) {
        LockAttempt attempt;
        attempt.result = LockAttempt::kBusy;
        return attempt;
      }
      std::this_thread::sleep_for(kLockPoll);
    }
  }

  std::unique_ptr<FileReader> OpenFile(const std::string& path, size_t maxBytes) override {
    struct stat st;
    UniqueFd fd = OpenRegular(path, st);
    if (static_cast<uint64_t>(st.st_size) > maxBytes) Fail(Format(texts::kFileTooLarge, path.c_str()));
    return std::make_unique<PosixFileReader>(std::move(fd), path, maxBytes);
  }

  void ReplaceFile(const std::string& path, std::string_view bytes) override { ReplaceFileParts(path, bytes, {}); }

  void ReplaceFileParts(const std::string& path, std::string_view head, std::string_view tail) override {
    Replace(path, [&](int fd) { return WriteAll(fd, head) && WriteAll(fd, tail); });
  }

  void ReplaceFileCopying(const std::string& path, FileReader& source, uint64_t headBytes,
                          std::string_view tail) override {
    auto* file = dynamic_cast<PosixFileReader*>(&source);
    if (!file) return FileSystem::ReplaceFileCopying(path, source, headBytes, tail);
    Replace(path, [&](int fd) { return CopyHead(*file, fd, headBytes) && WriteAll(fd, tail); });
  }

 private:
  // Writes the new content beside path (write returns false when not every
  // byte could be written) and puts it in path's place.
  template <typename Write>
  void Replace(const std::string& path, Write write) {
    FileReplacement file(path, FileMode::Shared());
    if (!file.Ok()) Fail(WithReason(Format(texts::kFileCannotCreate, path.c_str()), file.Code()));
    errno = 0;
    if (file.Wrote(write(DescriptorOf(file)))) file.Commit();
    // A write that took nothing, or a source that ran short, has no reason.
    if (file.FailedStep() == FileReplacement::Step::kWrite)
      Fail(file.Code() != 0 ? WithReason(Format(texts::kFileCannotWrite, path.c_str()), file.Code())
                            : texts::kStreamWriteError);
    if (!file.Ok()) Fail(WithReason(Format(texts::kFileCannotCreate, path.c_str()), file.Code()));
  }
};

}  // namespace

FileSystem& SystemFileSystem() {
  static PosixFileSystem fs;
  return fs;
}

}  // namespace vemlo
