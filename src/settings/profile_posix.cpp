#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "settings/ini_text.h"
#include "settings/profile.h"
#include "util/error.h"
#include "util/io_posix.h"
#include "util/texts.h"
#include "util/unique.h"

namespace vemlo {
namespace {

// Far beyond any settings file; a larger file is not read into memory.
constexpr size_t kMaxProfileBytes = 16u << 20;

enum class Loaded { kRead, kMissing, kFailed };

// kFailed leaves the reason in error: an errno, or 0 for something that is
// not a regular file.
Loaded Load(const std::string& path, std::string& bytes, int& error) {
  // Non-blocking: a FIFO in the file's place must not hang the program.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  error = errno;
  if (!fd) return error == ENOENT ? Loaded::kMissing : Loaded::kFailed;
  struct stat st;
  if (::fstat(fd.Get(), &st) != 0) return error = errno, Loaded::kFailed;
  if (!S_ISREG(st.st_mode)) return error = S_ISDIR(st.st_mode) ? EISDIR : 0, Loaded::kFailed;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return error = errno, Loaded::kFailed;
    if (n == 0) return Loaded::kRead;
    if (bytes.size() + static_cast<size_t>(n) > kMaxProfileBytes) return error = EFBIG, Loaded::kFailed;
    bytes.append(buffer, static_cast<size_t>(n));
  }
}

// The file's new content as one step: a new file beside it, flushed and
// renamed over it, so a failure leaves the old file whole. Not the archive's
// ReplaceFile: this one needs a private mode from the start and a temporary
// name of its own for each writer. Returns 0, or the errno of the failure.
int Replace(const std::string& path, std::string_view bytes, mode_t mode) {
  std::string temp = path + ".XXXXXX";
  UniqueFd fd(::mkostemp(&temp[0], O_CLOEXEC));  // mode 0600
  if (!fd) return errno;
  errno = 0;
  bool ok = ::fchmod(fd.Get(), mode) == 0 && WriteAll(fd.Get(), bytes) && ::fsync(fd.Get()) == 0;
  int error = ok ? 0 : (errno != 0 ? errno : ENOSPC);  // a write that took nothing
  if (::close(fd.Release()) != 0 && ok) ok = false, error = errno;
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) ok = false, error = errno;
  if (!ok) {
    ::unlink(temp.c_str());
    return error;
  }
  UniqueFd folder(::open(FolderOfPath(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder) ::fsync(folder.Get());
  return 0;
}

[[noreturn]] void CannotWrite(const std::string& path, int error) {
  const std::string what = Format(texts::kCannotWriteIni, path.c_str());
  Fail(error != 0 ? WithReason(what, error) : Format(texts::kWithReason, what.c_str(), texts::kNotARegularFile));
}

}  // namespace

std::optional<std::string> FileProfile::Read(const std::string& section, const std::string& key) {
  std::string bytes;
  int error = 0;
  // A file that cannot be read gives the defaults, as on Windows.
  if (Load(path_, bytes, error) != Loaded::kRead) return std::nullopt;
  return IniText(std::move(bytes), SystemDbcs()).Get(section, key);
}

void FileProfile::Write(const std::string& section, const std::string& key, const std::string& value) {
  std::string bytes;
  int error = 0;
  const Loaded loaded = Load(path_, bytes, error);
  // A file that is there but cannot be read is never replaced by one that
  // would lose its other sections. A read-only file stays as it is, though
  // the rename could replace it.
  mode_t mode = 0600;
  if (loaded == Loaded::kRead) {
    struct stat st;
    if (::stat(path_.c_str(), &st) != 0 || ::faccessat(AT_FDCWD, path_.c_str(), W_OK, AT_EACCESS) != 0)
      CannotWrite(path_, errno);
    mode = st.st_mode & 07777;
  } else if (loaded == Loaded::kFailed) {
    CannotWrite(path_, error);
  }
  IniText ini(std::move(bytes), SystemDbcs());
  ini.Set(section, key, value);
  if (const int failed = Replace(path_, ini.Bytes(), mode)) CannotWrite(path_, failed);
}

}  // namespace vemlo
