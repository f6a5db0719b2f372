#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "util/error.h"
#include "util/file_system.h"
#include "util/io_posix.h"
#include "util/texts.h"
#include "util/unique.h"

namespace vemlo {
namespace {

// Writes head and then tail with as few calls as the kernel allows, going on
// after short writes and EINTR.
bool WriteAllParts(int fd, std::string_view head, std::string_view tail) {
  while (!head.empty() || !tail.empty()) {
    iovec parts[2] = {{const_cast<char*>(head.data()), head.size()}, {const_cast<char*>(tail.data()), tail.size()}};
    const ssize_t n = ::writev(fd, head.empty() ? parts + 1 : parts, head.empty() ? 1 : 2);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    size_t done = static_cast<size_t>(n);
    const size_t fromHead = done < head.size() ? done : head.size();
    head.remove_prefix(fromHead);
    tail.remove_prefix(done - fromHead);
  }
  return true;
}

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
    struct stat st;
    const UniqueFd fd = OpenRegular(path, st);
    // Read straight into a buffer of the file's size and one byte more, which
    // sees the end: no second copy, no growing by doubling. A file that grows
    // meanwhile is read on, up to one byte past the limit.
    if (static_cast<uint64_t>(st.st_size) > maxBytes) Fail(Format(texts::kFileTooLarge, path.c_str()));
    const size_t limit = maxBytes < SIZE_MAX ? maxBytes + 1 : maxBytes;
    FileBuffer bytes;
    bytes.Resize(std::min(static_cast<size_t>(st.st_size), limit - 1) + 1);
    size_t size = 0;
    for (;;) {
      if (size == bytes.Size()) {
        if (size >= limit) break;
        bytes.Resize(size + std::min(limit - size, std::max<size_t>(size / 2, 65536)));
      }
      const ssize_t n = ::read(fd.Get(), bytes.Data() + size, bytes.Size() - size);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) Fail(WithReason(Format(texts::kFileCannotOpen, path.c_str()), errno));
      if (n == 0) break;
      size += static_cast<size_t>(n);
    }
    if (size > maxBytes) Fail(Format(texts::kFileTooLarge, path.c_str()));
    bytes.Resize(size);
    return bytes;
  }

  std::unique_ptr<FileReader> OpenFile(const std::string& path, size_t maxBytes) override {
    struct stat st;
    UniqueFd fd = OpenRegular(path, st);
    if (static_cast<uint64_t>(st.st_size) > maxBytes) Fail(Format(texts::kFileTooLarge, path.c_str()));
    return std::make_unique<PosixFileReader>(std::move(fd), path, maxBytes);
  }

  void ReplaceFile(const std::string& path, std::string_view bytes) override { ReplaceFileParts(path, bytes, {}); }

  void ReplaceFileParts(const std::string& path, std::string_view head, std::string_view tail) override {
    Replace(path, [&](int fd) { return WriteAllParts(fd, head, tail); });
  }

  void ReplaceFileCopying(const std::string& path, FileReader& source, uint64_t headBytes,
                          std::string_view tail) override {
    auto* file = dynamic_cast<PosixFileReader*>(&source);
    if (!file) return FileSystem::ReplaceFileCopying(path, source, headBytes, tail);
    Replace(path, [&](int fd) { return CopyHead(*file, fd, headBytes) && WriteAll(fd, tail); });
  }

 private:
  // Writes the new content into a new file beside path (write returns false
  // when not every byte could be written), flushes it and renames it over
  // path, then flushes the folder.
  template <typename Write>
  void Replace(const std::string& path, Write write) {
    const std::string temp = TemporaryPathFor(path);
    UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd) Fail(WithReason(Format(texts::kFileCannotCreate, path.c_str()), errno));
    bool written = false;
    errno = 0;
    try {
      written = write(fd.Get()) && ::fsync(fd.Get()) == 0;
    } catch (...) {
      fd.Reset();
      ::unlink(temp.c_str());
      throw;
    }
    // The failure's errno, before the close and the unlink change it; none
    // when the source ran short.
    int error = written ? 0 : errno;
    const bool closed = ::close(fd.Release()) == 0;
    if (written && !closed) error = errno;
    if (!written || !closed) {
      ::unlink(temp.c_str());
      Fail(error != 0 ? WithReason(Format(texts::kFileCannotWrite, path.c_str()), error) : texts::kStreamWriteError);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
      error = errno;
      ::unlink(temp.c_str());
      Fail(WithReason(Format(texts::kFileCannotCreate, path.c_str()), error));
    }
    // The rename itself is durable only once its folder is flushed.
    UniqueFd folder(::open(FolderOfPath(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder) ::fsync(folder.Get());
  }
};

}  // namespace

FileSystem& SystemFileSystem() {
  static PosixFileSystem fs;
  return fs;
}

}  // namespace vemlo
