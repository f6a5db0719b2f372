#include "linux/notify.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "util/io_posix.h"

namespace vemlo {

// The service manager's protocol done here rather than through libsystemd:
// with --once every cycle is a new process, and libsystemd brings libraries
// that cost more to load than the notification itself.
void NotifyServiceManager(const std::string& state) {
  const char* name = std::getenv("NOTIFY_SOCKET");
  if (!name) return;
  // As sd_notify takes it: an absolute path, or '@' for the abstract
  // namespace; room left for a final NUL either way.
  sockaddr_un address{};
  const size_t length = std::strlen(name);
  if (length < 2 || (name[0] != '/' && name[0] != '@') || length >= sizeof address.sun_path) return;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, name, length);
  // An abstract name is exactly its bytes, a path's length counts its NUL.
  socklen_t size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length);
  if (name[0] == '@')
    address.sun_path[0] = '\0';
  else
    ++size;
  const UniqueFd fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd) return;
  // The manager may be gone or refuse: the collector's work goes on. A
  // signal during the send is no refusal.
  const auto* to = reinterpret_cast<const sockaddr*>(&address);
  while (::sendto(fd.Get(), state.data(), state.size(), MSG_NOSIGNAL, to, size) < 0 && errno == EINTR) {
  }
}

}  // namespace vemlo
