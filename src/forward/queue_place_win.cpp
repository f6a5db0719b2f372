/*
 * Lists the sibling queues with the same owner hash as the given one, by a "*.queue" search in its
 * folder, and returns them sorted. Unlike on POSIX systems, the owner part must also begin with
 * '-', so a name without that hash layout yields none.
 */
#include <windows.h>

#include <algorithm>

#include "forward/queue_place.h"
#include "util/handles_win.h"

namespace vemlo {

std::vector<std::string> FormerQueuesOf(const std::string& queueFile) {
  // The same names as on POSIX systems ("-OWNER-ADDRESS.queue"); the Windows
  // program's own queue, one per user and not per address, has none.
  std::vector<std::string> found;
  const size_t separator = queueFile.find_last_of("\\/");
  // The folder keeps its trailing separator, so found names are appended directly; a bare name
  // searches the current folder.
  const std::string folder = separator == std::string::npos ? std::string() : queueFile.substr(0, separator + 1);
  const std::string own = queueFile.substr(separator == std::string::npos ? 0 : separator + 1);
  const size_t tail = 1 + 16 + 1 + 16 + sizeof kQueueSuffix - 1;
  if (own.size() < tail || own[own.size() - tail] != '-') return found;
  const std::string owner = own.substr(own.size() - tail, 18);
  WIN32_FIND_DATAA entry;
  const UniqueFind find(::FindFirstFileA((folder + "*" + kQueueSuffix).c_str(), &entry));
  if (!find) return found;
  do {
    const std::string name = entry.cFileName;
    if (name == own || name.size() < tail || name.compare(name.size() - tail, 18, owner) != 0 ||
        name.compare(name.size() - (sizeof kQueueSuffix - 1), std::string::npos, kQueueSuffix) != 0)
      continue;
    found.push_back(folder + name);
  } while (::FindNextFileA(find.Get(), &entry));
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace vemlo
