// The queue's system calls on Windows. Every handle shares reading, writing
// and deleting, so that a reader of the delivery thread never stands in the
// way of an append, a cut or a removal by the message thread.
#include <windows.h>

#include "forward/queue_file.h"
#include "util/error.h"
#include "util/handles_win.h"
#include "util/system_error_win.h"
#include "util/texts.h"

namespace vemlo {
namespace {

// Every handle opened here passes all three share flags, so opening a file that another handle
// holds for reading, writing or deleting does not fail with a sharing violation.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Reports the Windows error through Fail, with its system text and the file named by reportAs; it
// never returns.
[[noreturn]] void FailWith(const std::string& reportAs, DWORD error) {
  Fail(Format(texts::kSyslogQueueFailed, reportAs.c_str(), SystemErrorText(error).c_str()));
}

// The queue classes keep a handle as an intptr_t; this turns it back into a HANDLE for the Win32
// calls.
HANDLE Handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// Splits a 64-bit offset into the two 32-bit halves an OVERLAPPED carries, so a read or write goes
// to that offset: 0x100000010 gives Offset 0x10 and OffsetHigh 1.
OVERLAPPED At(uint64_t offset) {
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

// Moves the file pointer to size and makes that the end, shortening or lengthening the file; on
// either failure it returns false and leaves the error for GetLastError.
bool SetSize(HANDLE file, uint64_t size) {
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(size);
  return ::SetFilePointerEx(file, to, nullptr, FILE_BEGIN) && ::SetEndOfFile(file);
}

// Everything before the last backslash or slash, or empty for a bare name: "C:\a\b.queue" gives
// "C:\a".
std::string FolderOf(const std::string& path) {
  const size_t separator = path.find_last_of("\\/");
  return separator == std::string::npos ? std::string() : path.substr(0, separator);
}

}  // namespace

// The read modes open for reading and the others for writing. kWrite needs an existing file,
// kAppend makes the file if it is missing, and kCreate empties or makes it.
QueueFile::QueueFile(const std::string& path, Mode mode, const std::string& reportAs) : reportAs_(reportAs) {
  DWORD access = GENERIC_WRITE, disposition = OPEN_EXISTING;
  switch (mode) {
    case Mode::kRead:
    case Mode::kReadIfThere:
      access = GENERIC_READ;
      break;
    case Mode::kWrite:
      break;
    case Mode::kAppend:
      disposition = OPEN_ALWAYS;
      break;
    case Mode::kCreate:
      disposition = CREATE_ALWAYS;
      break;
  }
  const HANDLE file =
      ::CreateFileA(path.c_str(), access, kShareAll, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    // kReadIfThere takes a missing file or folder as no file: the handle stays empty and nothing
    // is raised.
    if (mode == Mode::kReadIfThere && (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)) return;
    FailWith(reportAs_, error);
  }
  handle_.Reset(reinterpret_cast<std::intptr_t>(file));
}

void QueueHandleTraits::Close(std::intptr_t handle) { ::CloseHandle(reinterpret_cast<HANDLE>(handle)); }

// Raises the code that a bool-returning call below stored in error_.
void QueueFile::Failed() const { FailWith(reportAs_, static_cast<DWORD>(error_)); }

uint64_t QueueFile::Size() const {
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(Handle(handle_.Get()), &size)) FailWith(reportAs_, ::GetLastError());
  return static_cast<uint64_t>(size.QuadPart);
}

// Loops on short reads; end of file, as ERROR_HANDLE_EOF or a zero count, stops early and the
// string is cut to what came: asking 10 bytes at 4 before the end gives 4.
std::string QueueFile::ReadAt(uint64_t offset, size_t size) const {
  std::string bytes(size, '\0');
  size_t got = 0;
  while (got < size) {
    OVERLAPPED at = At(offset + got);
    DWORD n = 0;
    if (!::ReadFile(Handle(handle_.Get()), bytes.data() + got, static_cast<DWORD>(size - got), &n, &at)) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_HANDLE_EOF) break;
      FailWith(reportAs_, error);
    }
    if (n == 0) break;
    got += n;
  }
  bytes.resize(got);
  return bytes;
}

// A single positioned write; a short count is raised as ERROR_WRITE_FAULT, not retried.
void QueueFile::WriteAt(uint64_t offset, std::string_view bytes) {
  OVERLAPPED at = At(offset);
  DWORD n = 0;
  if (!::WriteFile(Handle(handle_.Get()), bytes.data(), static_cast<DWORD>(bytes.size()), &n, &at))
    FailWith(reportAs_, ::GetLastError());
  if (n != bytes.size()) FailWith(reportAs_, ERROR_WRITE_FAULT);
}

// Writes at the size read now rather than through an append-mode handle; a failure is stored in
// error_ and shown by returning false, not by throwing.
bool QueueFile::Append(std::string_view bytes) {
  // At the end as it is now: one writer at a time (the queue's lock).
  LARGE_INTEGER end;
  if (!::GetFileSizeEx(Handle(handle_.Get()), &end)) {
    error_ = ::GetLastError();
    return false;
  }
  uint64_t offset = static_cast<uint64_t>(end.QuadPart);
  while (!bytes.empty()) {
    OVERLAPPED at = At(offset);
    DWORD n = 0;
    // A zero count is a failure even without an error, else the loop would never end.
    if (!::WriteFile(Handle(handle_.Get()), bytes.data(), static_cast<DWORD>(bytes.size()), &n, &at) || n == 0) {
      error_ = n == 0 && ::GetLastError() == ERROR_SUCCESS ? ERROR_WRITE_FAULT : ::GetLastError();
      return false;
    }
    // After a partial write, the rest goes at the advanced offset.
    bytes.remove_prefix(n);
    offset += n;
  }
  return true;
}

bool QueueFile::Sync() {
  if (::FlushFileBuffers(Handle(handle_.Get()))) return true;
  error_ = ::GetLastError();
  return false;
}

bool QueueFile::Truncate(uint64_t size) {
  if (SetSize(Handle(handle_.Get()), size)) return true;
  error_ = ::GetLastError();
  return false;
}

QueueLock::~QueueLock() { Release(false); }

// Opens or creates the lock file and locks one byte at offset 0 exclusively; the handle is kept
// only once the lock is held, so a failed Take leaves this lock empty.
bool QueueLock::Take(const std::string& path, bool wait, const std::string& reportAs) {
  // Drops any earlier lock, so one QueueLock holds at most one.
  Release(false);
  path_ = path;
  // The lock file stays (see Release): the handle's lock is all there is.
  UniqueFile file(::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) FailWith(reportAs, ::GetLastError());
  OVERLAPPED whole = {};
  const DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
  if (!::LockFileEx(file.Get(), flags, 0, 1, 0, &whole)) {
    const DWORD error = ::GetLastError();
    // With wait false, a lock held elsewhere shows as either code and means false at once; every
    // other failure throws.
    if (!wait && (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING)) return false;
    FailWith(reportAs, error);
  }
  handle_.Reset(reinterpret_cast<std::intptr_t>(file.Release()));
  return true;
}

void QueueLock::Release(bool) noexcept {
  // The lock file is kept: Windows removes a file only once every handle on
  // it is closed, so a removal here could race another process's Take. One
  // queue per user beside the settings file: no lock files pile up.
  handle_.Reset();  // the lock goes with the handle
}

namespace queue_files {

// Creates the missing folders above file, outermost first through recursion; "C:\q\r\f.queue"
// makes C:\q, then C:\q\r. A folder made meanwhile (ERROR_ALREADY_EXISTS) is no failure.
void MakeFolderOf(const std::string& file, const std::string& reportAs) {
  const std::string folder = FolderOf(file);
  // Stops at a bare name or a drive root such as "C:".
  if (folder.empty() || folder.back() == ':') return;
  const DWORD attributes = ::GetFileAttributesA(folder.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
  MakeFolderOf(folder, reportAs);
  if (!::CreateDirectoryA(folder.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
    FailWith(reportAs, ::GetLastError());
}

// Anything but "not found" counts as present, so a path whose attributes cannot be read for
// another reason is taken to exist.
bool Exists(const std::string& path) {
  if (::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  const DWORD error = ::GetLastError();
  return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

// A file that is already gone counts as removed.
bool Remove(const std::string& path) noexcept {
  if (::DeleteFileA(path.c_str())) return true;
  const DWORD error = ::GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

void RemoveOrFail(const std::string& path, const std::string& reportAs) {
  if (!Remove(path)) FailWith(reportAs, ::GetLastError());
}

// Opens the existing file by its path, sets its size and closes it on return; false when the open
// or the sizing fails.
bool Truncate(const std::string& path, uint64_t size) noexcept {
  UniqueFile file(
      ::CreateFileA(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return file && SetSize(file.Get(), size);
}

// Lets callers outside this file raise a stored int code.
void FailWith(const std::string& reportAs, int error) { vemlo::FailWith(reportAs, static_cast<DWORD>(error)); }

}  // namespace queue_files
}  // namespace vemlo
