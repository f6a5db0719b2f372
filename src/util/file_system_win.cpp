#include <windows.h>

#include <algorithm>
#include <cstdint>

#include "util/durable_file.h"
#include "util/error.h"
#include "util/file_system.h"
#include "util/handles_win.h"
#include "util/texts.h"

namespace vemlo {
namespace {

// Between tries for a lock another process holds: short beside a cycle's
// archive work, long enough not to keep a core busy.
constexpr DWORD kLockPollMilliseconds = 10;

class WinFileLock : public FileLock {
 public:
  explicit WinFileLock(UniqueFile file) : file_(std::move(file)) {}

 private:
  UniqueFile file_;  // closing it releases the lock
};

class WinFileSystem : public FileSystem {
 public:
  PathRules Rules() const override { return PathRules::Windows(SystemDbcs()); }

  bool IsFile(const std::string& path) override {
    WIN32_FIND_DATAA data;
    UniqueFind find(::FindFirstFileA(path.c_str(), &data));
    if (find) return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    // Only "no such file" means absent: a day file that cannot be looked at
    // must not pass for an empty day and be saved over.
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME) return false;
    Fail(Format(texts::kFileCannotOpen, path.c_str()));
  }

  bool IsFolder(const std::string& path) override {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }

  bool MakeFolder(const std::string& path) override { return ::CreateDirectoryA(path.c_str(), nullptr) != FALSE; }

  std::string ReadFile(const std::string& path, size_t maxBytes) override {
    return std::string(ReadFileBuffer(path, maxBytes).View());
  }

  FileBuffer ReadFileBuffer(const std::string& path, size_t maxBytes) override {
    WholeFile file = ReadWholeFile(path, maxBytes);
    if (file.status == WholeFile::kTooLarge) Fail(Format(texts::kFileTooLarge, path.c_str()));
    if (file.status != WholeFile::kRead) Fail(Format(texts::kFileCannotOpen, path.c_str()));
    return std::move(file.bytes);
  }

  LockAttempt LockFile(const std::string& path, std::chrono::milliseconds wait) override {
    // Every sharing allowed: the lock, not the open, keeps the others out.
    // Read-only will do where the file is there but closed to writing.
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    UniqueFile file(::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
      file.Reset(
          ::CreateFileA(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return {};
    const auto end = std::chrono::steady_clock::now() + wait;
    for (;;) {
      OVERLAPPED at = {};
      if (::LockFileEx(file.Get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        LockAttempt attempt;
        attempt.result = LockAttempt::kLocked;
        attempt.lock = std::make_unique<WinFileLock>(std::move(file));
        return attempt;
      }
      if (::GetLastError() != ERROR_LOCK_VIOLATION) return {};
      if (std::chrono::steady_clock::now() >= end) {
        LockAttempt attempt;
        attempt.result = LockAttempt::kBusy;
        return attempt;
      }
      ::Sleep(kLockPollMilliseconds);
    }
  }

  void ReplaceFile(const std::string& path, std::string_view bytes) override { ReplaceFileParts(path, bytes, {}); }

  void ReplaceFileParts(const std::string& path, std::string_view head, std::string_view tail) override {
    FileReplacement file(path, FileMode::Shared());
    if (!file.Ok()) Fail(Format(texts::kFileCannotCreate, path.c_str()));
    if (file.Write(head) && file.Write(tail)) file.Commit();
    if (file.FailedStep() == FileReplacement::Step::kWrite) Fail(texts::kStreamWriteError);
    if (!file.Ok()) Fail(Format(texts::kFileCannotCreate, path.c_str()));
  }
};

}  // namespace

FileSystem& SystemFileSystem() {
  static WinFileSystem fs;
  return fs;
}

}  // namespace vemlo
