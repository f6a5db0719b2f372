#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "settings/ini_text.h"
#include "settings/profile.h"
#include "util/durable_file.h"
#include "util/error.h"
#include "util/io_posix.h"
#include "util/texts.h"

namespace vemlo {
namespace {

// Far beyond any settings file; a larger file is not read into memory.
constexpr size_t kMaxProfileBytes = 16u << 20;

enum class Loaded { kRead, kMissing, kFailed };

// kFailed leaves the reason in error: an errno, or 0 for something that is
// not a regular file.
Loaded Load(const std::string& path, std::string& bytes, int& error) {
  WholeFile file = ReadWholeFile(path, kMaxProfileBytes);
  error = file.code;
  if (file.status == WholeFile::kMissing && file.code == ENOENT) return Loaded::kMissing;
  if (file.status == WholeFile::kTooLarge) return error = EFBIG, Loaded::kFailed;
  if (file.status != WholeFile::kRead) return Loaded::kFailed;
  bytes.assign(file.bytes.View());
  return Loaded::kRead;
}

// The file's new content as one step; private from the start, then with the
// mode it had. Returns 0, or the errno of the failure.
int Replace(const std::string& path, std::string_view bytes, mode_t mode) {
  FileReplacement file(path, FileMode::Exactly(mode));
  if (file.Write(bytes) && file.Commit()) return 0;
  return file.Code() != 0 ? file.Code() : ENOSPC;  // a write that took nothing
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
