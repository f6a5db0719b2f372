#pragma once
// Files that reach the disk whole: a file replaced in one step under a
// temporary name no other writer shares, and a whole file read with a size
// limit. The day files, the settings file and the syslog queue are all
// written and read this way; each caller turns a failure into its own text.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "util/file_buffer.h"

namespace vemlo {

// The outcome of ReadWholeFile. code: the system's reason (errno on POSIX,
// GetLastError() on Windows) when kMissing or kFailed.
struct WholeFile {
  enum Status { kRead, kMissing, kFailed, kTooLarge } status = kFailed;
  int code = 0;
  FileBuffer bytes;  // when kRead
};

// The whole regular file at path, when it holds at most maxBytes (a file
// that grows while it is read is read on up to one byte past the limit).
// kMissing: no such file or folder. Anything but a regular file is kFailed,
// and is opened without blocking, so a FIFO in its place cannot hang the
// caller. Other readers may share the file, writers not (Windows).
WholeFile ReadWholeFile(const std::string& path, size_t maxBytes);

// The permission bits of a new file (POSIX; Windows has none).
struct FileMode {
  unsigned bits;
  bool exact;  // as given, not narrowed by the umask
  static FileMode Shared() { return {0666, false}; }
  static FileMode Private() { return {0600, false}; }
  static FileMode Exactly(unsigned bits) { return {bits, true}; }
};

// A file's new content, written into a temporary beside it and put in its
// place by Commit: flushed, renamed over it and (POSIX) the rename flushed
// with its folder, so that a crash leaves either the old content or the new.
// The temporary, "path.PID-N.tmp", is made exclusively: no other process or
// replacement ever writes into it. It is removed on every path except a
// Commit that succeeded. Temporaries that killed writers left beside path
// are removed when the next one is made, once their process is gone.
class FileReplacement {
 public:
  enum class Step { kNone, kCreate, kWrite, kReplace };

  FileReplacement(std::string path, FileMode mode);
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // False once a step failed: FailedStep() says which, Code() the system's
  // reason. kCreate: the temporary could not be made; kWrite: not every byte
  // reached it (a write or the flush failed); kReplace: the rename failed.
  bool Ok() const { return failed_ == Step::kNone; }
  Step FailedStep() const { return failed_; }
  int Code() const { return code_; }

  bool Write(std::string_view bytes);
  // A write of the platform's own (see durable_file_posix.h): false records
  // a failed write with the system's reason as it stands.
  bool Wrote(bool ok);
  bool Commit();

  const std::string& Path() const { return path_; }
  const std::string& TemporaryPath() const { return temp_; }

  struct Native;  // the temporary's handle, defined by each platform
  Native& GetNative() { return *native_; }

 private:
  bool Fails(Step step, int code);

  std::string path_, temp_;
  std::unique_ptr<Native> native_;
  Step failed_ = Step::kNone;
  int code_ = 0;
  bool committed_ = false;
};

// For the platform files: the growing read that both systems share. Reads
// with readSome (bytes read, 0 at the end, negative on failure) into bytes,
// starting with room for sizeAtOpen and one more byte, which sees the end:
// no second copy and no doubling for a file that keeps its size.
WholeFile::Status ReadToEnd(FileBuffer& bytes, uint64_t sizeAtOpen, size_t maxBytes,
                            const std::function<int64_t(char*, size_t)>& readSome);

// For the platform files: the name of path's temporary number n of process pid.
std::string TemporaryPathOf(const std::string& path, unsigned long pid, unsigned n);

// For the platform files: whether name, a file in path's folder, is one of
// path's temporaries ("NAME.PID-N.tmp" with path's NAME); then pid is the
// process that made it.
bool IsTemporaryOf(std::string_view name, std::string_view pathName, unsigned long& pid);

}  // namespace vemlo
