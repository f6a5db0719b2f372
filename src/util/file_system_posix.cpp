#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "util/error.h"
#include "util/file_system.h"
#include "util/texts.h"
#include "util/unique.h"
#include "util/posix_io.h"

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

class PosixFileSystem : public FileSystem {
 public:
  PathRules Rules() const override { return PathRules::Posix(); }

  bool IsFile(const std::string& path) override {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) return !S_ISDIR(st.st_mode);
    // Only "no such file" means absent: a day file that cannot be looked at
    // must not pass for an empty day and be saved over.
    if (errno == ENOENT || errno == ENOTDIR) return false;
    Fail(Format(texts::kFileCannotOpen, path.c_str()));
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
    // Non-blocking open and a regular-file check: a FIFO or device in the
    // archive must not hang the cycle.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st;
    if (!fd || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) Fail(Format(texts::kFileCannotOpen, path.c_str()));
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
      if (n < 0) Fail(Format(texts::kFileCannotOpen, path.c_str()));
      if (n == 0) break;
      size += static_cast<size_t>(n);
    }
    if (size > maxBytes) Fail(Format(texts::kFileTooLarge, path.c_str()));
    bytes.Resize(size);
    return bytes;
  }

  void ReplaceFile(const std::string& path, std::string_view bytes) override { ReplaceFileParts(path, bytes, {}); }

  void ReplaceFileParts(const std::string& path, std::string_view head, std::string_view tail) override {
    const std::string temp = TemporaryPathFor(path);
    UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd) Fail(Format(texts::kFileCannotCreate, path.c_str()));
    const bool written = WriteAllParts(fd.Get(), head, tail) && ::fsync(fd.Get()) == 0;
    const bool closed = ::close(fd.Release()) == 0;
    if (!written || !closed) {
      ::unlink(temp.c_str());
      Fail(texts::kStreamWriteError);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
      ::unlink(temp.c_str());
      Fail(Format(texts::kFileCannotCreate, path.c_str()));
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
