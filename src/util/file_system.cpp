/*
 * Default ReplaceFileCopying: the source's first headBytes are taken from memory when held, else
 * read piece by piece, and go with tail to ReplaceFileParts.
 */
#include "util/file_system.h"

#include "util/error.h"
#include "util/texts.h"

namespace vemlo {

void FileSystem::ReplaceFileCopying(const std::string& path, FileReader& source, uint64_t headBytes,
                                    std::string_view tail) {
  if (const auto bytes = source.Bytes()) {
    if (bytes->size() < headBytes) Fail(texts::kStreamWriteError);
    ReplaceFileParts(path, bytes->substr(0, static_cast<size_t>(headBytes)), tail);
    return;
  }
  FileBuffer head;
  head.Resize(static_cast<size_t>(headBytes));
  for (size_t done = 0; done < head.Size();) {
    const size_t n = source.ReadAt(done, head.Data() + done, head.Size() - done);
    // ReadAt returns 0 only past the end, so a source shorter than headBytes stops here instead of
    // looping forever.
    if (n == 0) Fail(texts::kStreamWriteError);
    done += n;
  }
  ReplaceFileParts(path, head.View(), tail);
}

}  // namespace vemlo
