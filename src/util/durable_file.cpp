/*
 * Holds the shared parts of durable files: the growing whole-file read, naming and recognising
 * temporaries, and recording a replacement's first failure.
 */
#include "util/durable_file.h"

#include <algorithm>

namespace vemlo {

WholeFile::Status ReadToEnd(FileBuffer& bytes, uint64_t sizeAtOpen, size_t maxBytes,
                            const std::function<int64_t(char*, size_t)>& readSome) {
  if (sizeAtOpen > maxBytes) return WholeFile::kTooLarge;
  // At most one byte past maxBytes is ever read, so a file over the limit is noticed: maxBytes 100
  // gives limit 101.
  const size_t limit = maxBytes < SIZE_MAX ? maxBytes + 1 : maxBytes;
  // A 10-byte file gets room for 11; the read that returns 0 there ends the loop without growing.
  bytes.Resize(std::min(static_cast<size_t>(sizeAtOpen), limit - 1) + 1);
  size_t size = 0;
  for (;;) {
    if (size == bytes.Size()) {
      if (size >= limit) break;
      // Grows by half the current size, at least 65536 bytes, never past limit.
      bytes.Resize(size + std::min(limit - size, std::max<size_t>(size / 2, 65536)));
    }
    const int64_t n = readSome(bytes.Data() + size, bytes.Size() - size);
    if (n < 0) return WholeFile::kFailed;
    if (n == 0) break;
    size += static_cast<size_t>(n);
  }
  if (size > maxBytes) return WholeFile::kTooLarge;
  bytes.Resize(size);
  return WholeFile::kRead;
}

std::string TemporaryPathOf(const std::string& path, unsigned long pid, unsigned n) {
  return path + "." + std::to_string(pid) + "-" + std::to_string(n) + ".tmp";
}

bool IsTemporaryOf(std::string_view name, std::string_view pathName, unsigned long& pid) {
  constexpr std::string_view kEnd = ".tmp";
  if (name.size() <= pathName.size() + 1 + kEnd.size() || name.compare(0, pathName.size(), pathName) != 0 ||
      name[pathName.size()] != '.' || name.compare(name.size() - kEnd.size(), kEnd.size(), kEnd) != 0)
    return false;
  // For "log.txt.1234-7.tmp" and "log.txt", middle is "1234-7" and pid becomes 1234.
  const std::string_view middle = name.substr(pathName.size() + 1, name.size() - pathName.size() - 1 - kEnd.size());
  const size_t dash = middle.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == middle.size() || dash > 10) return false;
  for (size_t i = 0; i < middle.size(); ++i)
    if (i != dash && (middle[i] < '0' || middle[i] > '9')) return false;
  uint64_t id = 0;  // at most ten digits: no overflow
  for (size_t i = 0; i < dash; ++i) id = id * 10 + static_cast<unsigned>(middle[i] - '0');
  if (id > 0xffffffffu) return false;
  pid = static_cast<unsigned long>(id);
  return true;
}

bool FileReplacement::Fails(Step step, int code) {
  // Only the first failure is kept; returning false lets callers return this call's result
  // directly.
  if (failed_ == Step::kNone) {
    failed_ = step;
    code_ = code;
  }
  return false;
}

}  // namespace vemlo
