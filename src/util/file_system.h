#pragma once
// The archive's only door to the system's files. Paths are byte strings in the
// system's own spelling (see PathRules).
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "util/file_buffer.h"
#include "util/path_rules.h"

namespace vemlo {

// What tells one state of a file from another: a change of its bytes in
// place changes its time stamps (to the system's clock tick), a file put in
// its place by rename has another inode.
struct FileIdentity {
  uint64_t device = 0, inode = 0, size = 0;
  int64_t modifiedNs = 0, changedNs = 0;
  bool operator==(const FileIdentity& o) const {
    return device == o.device && inode == o.inode && size == o.size && modifiedNs == o.modifiedNs &&
           changedNs == o.changedNs;
  }
  bool operator!=(const FileIdentity& o) const { return !(*this == o); }
};

// An open file read piece by piece: the file as it was opened, also when
// another one is renamed over its path meanwhile.
class FileReader {
 public:
  virtual ~FileReader() = default;
  // Up to n bytes from offset into out: fewer only at the end of the file, 0
  // past it. Throws Error "ファイル %s は開けません", or the too-large text when
  // the file has grown past the limit it was opened with.
  virtual size_t ReadAt(uint64_t offset, char* out, size_t n) = 0;
  // The whole file, when it is held in memory.
  virtual std::optional<std::string_view> Bytes() const { return std::nullopt; }
  // The open file as it is now; none where the system does not tell.
  virtual std::optional<FileIdentity> Identity() const { return std::nullopt; }
};

// A file's bytes held in memory, read as a file.
class MemoryFileReader : public FileReader {
 public:
  explicit MemoryFileReader(FileBuffer bytes) : bytes_(std::move(bytes)) {}
  size_t ReadAt(uint64_t offset, char* out, size_t n) override {
    if (offset >= bytes_.Size()) return 0;
    const size_t count = std::min<uint64_t>(n, bytes_.Size() - offset);
    std::memcpy(out, bytes_.View().data() + offset, count);
    return count;
  }
  std::optional<std::string_view> Bytes() const override { return bytes_.View(); }

 private:
  FileBuffer bytes_;
};

// A lock on a file, held until it is destroyed.
class FileLock {
 public:
  virtual ~FileLock() = default;
};

struct LockAttempt {
  // kBusy: another holder kept it for the whole wait. kUnavailable: there is
  // no lock file and none can be made (the folder is missing or closed to
  // this user), or the system cannot lock it.
  enum Result { kLocked, kBusy, kUnavailable } result = kUnavailable;
  std::unique_ptr<FileLock> lock;  // when kLocked
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  virtual PathRules Rules() const = 0;
  // The path names an existing file, not a folder. Throws Error
  // "ファイル %s は開けません" when the system cannot tell (anything but "no
  // such file or folder").
  virtual bool IsFile(const std::string& path) = 0;
  virtual bool IsFolder(const std::string& path) = 0;
  // Creates one folder; false when it could not be made.
  virtual bool MakeFolder(const std::string& path) = 0;
  // An exclusive lock on the file at path, which is made (empty) when missing
  // and never removed: advisory, so it keeps out only those who take it too.
  // Waits up to wait while another process, or another lock of this one,
  // holds it.
  virtual LockAttempt LockFile(const std::string& path, std::chrono::milliseconds wait) = 0;
  // The whole file, readers may share it but no writer. Throws Error
  // "ファイル %s は開けません", or the too-large text past maxBytes.
  virtual std::string ReadFile(const std::string& path, size_t maxBytes) = 0;
  // The same, as FileBuffer. The system's file systems read into it directly.
  virtual FileBuffer ReadFileBuffer(const std::string& path, size_t maxBytes) {
    return FileBuffer(ReadFile(path, maxBytes));
  }
  // The file opened to be read piece by piece, with ReadFile's errors (the
  // too-large one for its size now). By default read whole into memory.
  virtual std::unique_ptr<FileReader> OpenFile(const std::string& path, size_t maxBytes) {
    return std::make_unique<MemoryFileReader>(ReadFileBuffer(path, maxBytes));
  }
  // Replaces the file's content as one step: a new file beside it is written,
  // flushed and renamed over it, so a failure leaves the old content as it was
  // and no temporary file behind (see FileReplacement). Throws Error
  // "ファイル %s を作成できません" when the file cannot be created or
  // replaced, "ストリームへの書き込みエラー" when not every byte could be
  // written.
  virtual void ReplaceFile(const std::string& path, std::string_view bytes) = 0;
  // The same, with the new content given as head followed by tail, written
  // one after the other rather than joined in memory first.
  virtual void ReplaceFileParts(const std::string& path, std::string_view head, std::string_view tail) {
    std::string bytes;
    bytes.reserve(head.size() + tail.size());
    bytes.append(head.data(), head.size()).append(tail.data(), tail.size());
    ReplaceFile(path, bytes);
  }
  // The same, with the first headBytes of source as the head: copied from
  // file to file where the system can, not through memory. Throws as
  // ReplaceFile does, and as source's reads do (a source shorter than
  // headBytes cannot be read).
  virtual void ReplaceFileCopying(const std::string& path, FileReader& source, uint64_t headBytes,
                                  std::string_view tail);
  // The file at path as it is now; none when it cannot be looked at, or
  // where the system does not tell.
  virtual std::optional<FileIdentity> Identity(const std::string&) { return std::nullopt; }
};

FileSystem& SystemFileSystem();

}  // namespace vemlo
