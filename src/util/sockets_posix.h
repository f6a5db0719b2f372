#pragma once
// Socket pieces of the syslog transports: an owned
// address list, a connect with a time limit, a send of every byte.
#include <netdb.h>
#include <sys/socket.h>

#include <chrono>
#include <string_view>

#include "util/unique.h"

namespace vemlo {

struct AddrInfoTraits {
  static addrinfo* Empty() { return nullptr; }
  static void Close(addrinfo* list) { ::freeaddrinfo(list); }
};
using UniqueAddrInfo = Unique<addrinfo*, AddrInfoTraits>;

// connect, given at most `timeout`; 0 or the errno of the failure (ETIMEDOUT
// when the time ran out). The socket keeps its blocking mode.
int ConnectWithin(int fd, const sockaddr* address, socklen_t length, std::chrono::milliseconds timeout);

// Sends every byte, going on after short sends and EINTR, never raising
// SIGPIPE; 0 or the errno of the failure.
int SendAll(int fd, std::string_view bytes);

}  // namespace vemlo
