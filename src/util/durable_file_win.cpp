#include <windows.h>

#include <atomic>

#include "util/dbcs.h"
#include "util/durable_file.h"
#include "util/handles_win.h"

namespace vemlo {

struct FileReplacement::Native {
  UniqueFile file;
};

namespace {

// The part of path up to and including its last separator or drive colon,
// found as characters (a trail byte is no separator).
std::string FolderPartOf(const std::string& path) {
  const size_t last = SystemDbcs().LastOf(path, "\\/:");
  return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

bool ProcessIsGone(unsigned long pid) {
  UniqueHandle process(::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid)));
  if (!process) return ::GetLastError() == ERROR_INVALID_PARAMETER;  // no such process
  return ::WaitForSingleObject(process.Get(), 0) == WAIT_OBJECT_0;
}

// Removes the temporaries of path whose writer is gone (killed during a
// save): its process id is in the name. One that is still being written
// cannot be deleted anyway (it is open without sharing).
void RemoveStaleTemporaries(const std::string& path) {
  const std::string folder = FolderPartOf(path), name = path.substr(folder.size());
  WIN32_FIND_DATAA data;
  UniqueFind find(::FindFirstFileA((path + ".*.tmp").c_str(), &data));
  if (!find) return;
  const DWORD self = ::GetCurrentProcessId();
  do {
    unsigned long pid = 0;
    if (IsTemporaryOf(data.cFileName, name, pid) && pid != self && ProcessIsGone(pid))
      ::DeleteFileA((folder + data.cFileName).c_str());
  } while (::FindNextFileA(find.Get(), &data));
}

}  // namespace

WholeFile ReadWholeFile(const std::string& path, size_t maxBytes) {
  WholeFile result;
  UniqueFile file(::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    const DWORD error = ::GetLastError();
    result.code = static_cast<int>(error);
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) result.status = WholeFile::kMissing;
    return result;
  }
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(file.Get(), &size)) {
    result.code = static_cast<int>(::GetLastError());
    return result;
  }
  result.status =
      ReadToEnd(result.bytes, static_cast<uint64_t>(size.QuadPart), maxBytes, [&](char* out, size_t n) -> int64_t {
        DWORD got = 0;
        if (!::ReadFile(file.Get(), out, n > 0x10000000 ? 0x10000000 : static_cast<DWORD>(n), &got, nullptr)) {
          result.code = static_cast<int>(::GetLastError());
          return -1;
        }
        return got;
      });
  return result;
}

FileReplacement::FileReplacement(std::string path, FileMode)
    : path_(std::move(path)), native_(std::make_unique<Native>()) {
  RemoveStaleTemporaries(path_);
  static std::atomic<unsigned> next{0};
  // The number only keeps this process's temporaries apart; a name left by
  // an earlier process of the same id is passed over. No sharing while it is
  // written, as for the day file itself.
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_ = TemporaryPathOf(path_, ::GetCurrentProcessId(), next++);
    native_->file.Reset(::CreateFileA(temp_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (native_->file || ::GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (!native_->file) {
    Fails(Step::kCreate, static_cast<int>(::GetLastError()));
    temp_.clear();
  }
}

FileReplacement::~FileReplacement() {
  native_->file.Reset();
  if (!committed_ && !temp_.empty()) ::DeleteFileA(temp_.c_str());
}

bool FileReplacement::Write(std::string_view bytes) {
  while (Ok() && !bytes.empty()) {
    const DWORD chunk = bytes.size() > 0x10000000 ? 0x10000000 : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!::WriteFile(native_->file.Get(), bytes.data(), chunk, &written, nullptr) || written == 0) return Wrote(false);
    bytes.remove_prefix(written);
  }
  return Ok();
}

bool FileReplacement::Wrote(bool ok) {
  return ok || Fails(Step::kWrite, static_cast<int>(::GetLastError() ? ::GetLastError() : ERROR_WRITE_FAULT));
}

bool FileReplacement::Commit() {
  if (!Ok()) return false;
  if (!::FlushFileBuffers(native_->file.Get())) return Fails(Step::kWrite, static_cast<int>(::GetLastError()));
  native_->file.Reset();
  // MoveFileEx rather than ReplaceFile: Wine's ReplaceFile deletes the
  // target before renaming, leaving a moment with no file at all.
  if (!::MoveFileExA(temp_.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return Fails(Step::kReplace, static_cast<int>(::GetLastError()));
  committed_ = true;
  return true;
}

}  // namespace vemlo
