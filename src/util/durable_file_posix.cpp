#include "util/durable_file_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "util/io_posix.h"

namespace vemlo {
namespace {

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Removes the temporaries of path whose writer is gone (killed during a
// save): its process id is in the name. A live process of that id, ours
// included, keeps its file; a reused id only keeps a stale file longer.
void RemoveStaleTemporaries(const std::string& path) {
  const std::string folder = FolderOfPath(path), name = NameOf(path);
  const UniqueDir dir(::opendir(folder.c_str()));
  if (!dir) return;
  const pid_t self = ::getpid();
  while (const dirent* entry = ::readdir(dir.Get())) {
    unsigned long pid = 0;
    if (!IsTemporaryOf(entry->d_name, name, pid) || pid == static_cast<unsigned long>(self)) continue;
    if (pid > 0 && pid <= 0x7fffffff && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
      ::unlink((folder + "/" + entry->d_name).c_str());
  }
}

}  // namespace

WholeFile ReadWholeFile(const std::string& path, size_t maxBytes) {
  WholeFile file;
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st;
  if (!fd) {
    file.code = errno;
    file.status = errno == ENOENT || errno == ENOTDIR ? WholeFile::kMissing : WholeFile::kFailed;
    return file;
  }
  if (::fstat(fd.Get(), &st) != 0) {
    file.code = errno;
    return file;
  }
  if (!S_ISREG(st.st_mode)) {
    file.code = S_ISDIR(st.st_mode) ? EISDIR : 0;  // 0: no errno says "not a regular file"
    return file;
  }
  file.status = ReadToEnd(file.bytes, static_cast<uint64_t>(st.st_size), maxBytes, [&](char* out, size_t n) {
    for (;;) {
      const ssize_t got = ::read(fd.Get(), out, n);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) file.code = errno;
      return static_cast<int64_t>(got);
    }
  });
  return file;
}

FileReplacement::FileReplacement(std::string path, FileMode mode)
    : path_(std::move(path)), native_(std::make_unique<Native>()) {
  RemoveStaleTemporaries(path_);
  static std::atomic<unsigned> next{0};
  // The number only keeps this process's temporaries apart; a name left by
  // an earlier process of the same id is passed over.
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_ = TemporaryPathOf(path_, static_cast<unsigned long>(::getpid()), next++);
    native_->fd.Reset(::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                             static_cast<mode_t>(mode.exact ? mode.bits & 0600 : mode.bits)));
    if (native_->fd || errno != EEXIST) break;
  }
  if (!native_->fd) {
    Fails(Step::kCreate, errno);
    temp_.clear();
    return;
  }
  if (mode.exact && ::fchmod(native_->fd.Get(), static_cast<mode_t>(mode.bits)) != 0) Fails(Step::kCreate, errno);
}

FileReplacement::~FileReplacement() {
  native_->fd.Reset();
  if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
}

bool FileReplacement::Write(std::string_view bytes) {
  errno = 0;
  return Ok() && Wrote(WriteAll(native_->fd.Get(), bytes));
}

// errno 0: the source ran short, or a write took nothing (no system reason).
bool FileReplacement::Wrote(bool ok) { return ok || Fails(Step::kWrite, errno); }

bool FileReplacement::Commit() {
  if (!Ok()) return false;
  if (::fsync(native_->fd.Get()) != 0) return Fails(Step::kWrite, errno);
  if (::close(native_->fd.Release()) != 0) return Fails(Step::kWrite, errno);
  if (::rename(temp_.c_str(), path_.c_str()) != 0) return Fails(Step::kReplace, errno);
  committed_ = true;
  // The rename itself is durable only once its folder is flushed.
  UniqueFd folder(::open(FolderOfPath(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder) ::fsync(folder.Get());
  return true;
}

}  // namespace vemlo
