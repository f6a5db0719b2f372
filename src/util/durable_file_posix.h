#pragma once
// The POSIX side of FileReplacement, for writers that need the descriptor
// (a copy inside the kernel).
#include "util/durable_file.h"
#include "util/io_posix.h"

namespace vemlo {

struct FileReplacement::Native {
  UniqueFd fd;
};

}  // namespace vemlo
