/*
 * Two socket calls that report failure as an errno value rather than throwing: a connect bounded
 * by a poll for writability, and a send loop that never raises SIGPIPE.
 */
#include "util/sockets_posix.h"

#include <fcntl.h>
#include <poll.h>

#include <cerrno>

namespace vemlo {

int ConnectWithin(int fd, const sockaddr* address, socklen_t length, std::chrono::milliseconds timeout) {
  const int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  int error = 0;
  if (::connect(fd, address, length) != 0) {
    error = errno;
    if (error == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      int ready;
      do ready = ::poll(&p, 1, static_cast<int>(timeout.count()));
      while (ready < 0 && errno == EINTR);
      // A finished nonblocking connect leaves its outcome in SO_ERROR, which getsockopt copies
      // into error, 0 on success.
      socklen_t size = sizeof error;
      if (ready == 0)
        error = ETIMEDOUT;
      else if (ready < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
        error = errno;
    }
  }
  ::fcntl(fd, F_SETFL, flags);
  return error;
}

int SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // A send of zero bytes while bytes remain counts as a broken connection, EPIPE.
    if (n <= 0) return n < 0 ? errno : EPIPE;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

}  // namespace vemlo
