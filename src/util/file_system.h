#pragma once
// The archive's only door to the system's files. Paths are byte strings in the
// system's own spelling (see PathRules).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "util/path_rules.h"

namespace vemlo {

// A file's bytes as read: one buffer that the read fills, not cleared before
// (a day file may be hundreds of megabytes), handed on and never copied.
class FileBuffer {
 public:
  FileBuffer() = default;
  explicit FileBuffer(std::string_view bytes) {
    Resize(bytes.size());
    if (!bytes.empty()) std::memcpy(data_.get(), bytes.data(), bytes.size());
  }

  char* Data() { return data_.get(); }
  size_t Size() const { return size_; }
  std::string_view View() const { return {data_.get(), size_}; }

  // Keeps the first min(n, Size()) bytes; bytes beyond them are unset.
  void Resize(size_t n) {
    if (n > capacity_) {
      std::unique_ptr<char[]> grown(new char[n]);  // uninitialised: the read fills it
      if (size_ > 0) std::memcpy(grown.get(), data_.get(), size_);
      data_ = std::move(grown);
      capacity_ = n;
    }
    size_ = n;
  }

 private:
  std::unique_ptr<char[]> data_;
  size_t size_ = 0, capacity_ = 0;
};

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
  // and no temporary file behind. Throws Error "ファイル %s を作成できません"
  // when the file cannot be created or replaced, "ストリームへの書き込みエラー"
  // when not every byte could be written.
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

// Name of the new file written beside path while it is replaced.
inline std::string TemporaryPathFor(const std::string& path) { return path + ".tmp"; }

}  // namespace vemlo
