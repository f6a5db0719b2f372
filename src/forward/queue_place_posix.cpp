/*
 * Lists the queues in the given queue's folder that carry its owner hash. The owner part, "-" and
 * 16 hex digits, sits tail characters from the end of the name. Entries that do not match it, do
 * not end in the suffix, or are the queue itself are skipped, and the list is sorted.
 */
#include <dirent.h>

#include <algorithm>

#include "forward/queue_place.h"
#include "util/io_posix.h"

namespace vemlo {

std::vector<std::string> FormerQueuesOf(const std::string& queueFile) {
  std::vector<std::string> found;
  const size_t slash = queueFile.rfind('/');
  const std::string folder = queueFile.substr(0, slash == std::string::npos ? 0 : slash);
  const std::string own = queueFile.substr(slash == std::string::npos ? 0 : slash + 1);
  // "-OWNER-ADDRESS.queue": the owner's hash at a fixed place from the end.
  const size_t tail = 1 + 16 + 1 + 16 + sizeof kQueueSuffix - 1;
  if (own.size() < tail) return found;
  const std::string owner = own.substr(own.size() - tail, 18);
  const UniqueDir dir(::opendir(folder.empty() ? "/" : folder.c_str()));
  if (!dir) return found;
  while (const dirent* entry = ::readdir(dir.Get())) {
    const std::string name = entry->d_name;
    if (name == own || name.size() < tail || name.compare(name.size() - tail, 18, owner) != 0 ||
        name.compare(name.size() - (sizeof kQueueSuffix - 1), std::string::npos, kQueueSuffix) != 0)
      continue;
    found.push_back(folder + "/" + name);
  }
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace vemlo
