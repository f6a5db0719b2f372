// UDP, TCP and the local socket, over plain sockets. Datagrams go on a
// connected socket, where the system reports a receiver's refusal (ICMP
// port unreachable) as an error on a later call: they count as held only
// when none came by the end of the session.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "forward/transports_posix.h"
#include "util/error.h"
#include "util/io_posix.h"
#include "util/sockets_posix.h"
#include "util/texts.h"

namespace vemlo {
namespace {

[[noreturn]] void FailConnect(const std::string& reason) { Fail(Format(texts::kSyslogCannotConnect, reason.c_str())); }

// How long a delivery by datagrams waits for a refusal of its last ones: a
// round trip in a home's network, with room.
constexpr int kRefusalWaitMs = 250;

void LimitSends(int fd, std::chrono::seconds timeout) {
  timeval limit{static_cast<time_t>(timeout.count()), 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

class SocketTransport : public Transport {
 public:
  // stream: TCP, or a local socket of the stream kind, which ends each
  // message with a NUL as syslog(3) does; dgram: one message a datagram.
  // refusedLater: a refusal comes as an error after the send (UDP); the
  // local socket refuses in the send itself.
  SocketTransport(UniqueFd fd, bool stream, bool nulEnded, bool refusedLater = false)
      : fd_(std::move(fd)), stream_(stream), nulEnded_(nulEnded), refusedLater_(refusedLater) {}

  void Send(const std::string& message) override {
    std::string bytes = nulEnded_ ? message + '\0' : message;
    if (stream_) {
      if (const int error = SendAll(fd_.Get(), bytes); error != 0) Failed(error);
      ++held_;
      return;
    }
    // A refusal of an earlier datagram (ICMP port unreachable) waits on
    // the socket: not one datagram of the session is known to have arrived.
    if (const int error = PendingError(); error != 0) Failed(error);
    ssize_t n;
    do n = ::send(fd_.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    if (n < 0) Failed(errno);
    ++sent_;
  }

  void Finish() override {
    if (!stream_ && sent_ > 0) {
      // The refusal of the last datagrams comes a round trip later.
      pollfd p{fd_.Get(), POLLIN, 0};
      while (refusedLater_ && ::poll(&p, 1, kRefusalWaitMs) < 0 && errno == EINTR) {
      }
      if (const int error = PendingError(); error != 0) Failed(error);
      held_ = sent_;
    }
    fd_.Reset();
  }
  size_t Held() const override { return held_; }

 private:
  // The error the system holds for the socket (and clears), 0 for none.
  int PendingError() const {
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(fd_.Get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
    return error;
  }

  [[noreturn]] void Failed(int error) {
    if (error == EAGAIN || error == EWOULDBLOCK) error = ETIMEDOUT;
    Fail(Format(texts::kSyslogCannotSend, std::strerror(error)));
  }

  UniqueFd fd_;
  bool stream_;
  bool nulEnded_;
  bool refusedLater_;
  size_t held_ = 0;
  size_t sent_ = 0;  // datagrams, held only once no refusal came
};

static_assert(sizeof(sockaddr_un{}.sun_path) == kMaxSocketPath);

std::unique_ptr<Transport> ConnectLocal(const SyslogAddress& address, std::chrono::seconds timeout) {
  sockaddr_un un{};
  un.sun_family = AF_UNIX;
  std::memcpy(un.sun_path, address.path.c_str(), address.path.size() + 1);
  int error = 0;
  // The datagram kind first (journald, rsyslog), then the stream kind, as
  // syslog(3) tries them.
  for (const int type : {SOCK_DGRAM, SOCK_STREAM}) {
    UniqueFd fd(::socket(AF_UNIX, type | SOCK_CLOEXEC, 0));
    if (!fd) FailConnect(std::strerror(errno));
    error = ConnectWithin(fd.Get(), reinterpret_cast<const sockaddr*>(&un), sizeof un, timeout);
    if (error == EPROTOTYPE) continue;
    if (error != 0) break;
    LimitSends(fd.Get(), timeout);
    return std::make_unique<SocketTransport>(std::move(fd), type == SOCK_STREAM, type == SOCK_STREAM);
  }
  FailConnect(address.path + ": " + std::strerror(error));
}

std::unique_ptr<Transport> ConnectNetwork(const SyslogAddress& address, std::chrono::seconds timeout) {
  const bool tcp = address.transport == SyslogTransport::kTcp;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = tcp ? SOCK_STREAM : SOCK_DGRAM;
  addrinfo* found = nullptr;
  const int lookup = ::getaddrinfo(address.host.c_str(), address.port.c_str(), &hints, &found);
  UniqueAddrInfo list(found);
  if (lookup != 0) FailConnect(address.host + ": " + ::gai_strerror(lookup));
  int error = 0;
  for (const addrinfo* a = list.Get(); a; a = a->ai_next) {
    UniqueFd fd(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol));
    if (!fd) {
      error = errno;
      continue;
    }
    error = ConnectWithin(fd.Get(), a->ai_addr, a->ai_addrlen, timeout);
    if (error != 0) continue;
    LimitSends(fd.Get(), timeout);
    return std::make_unique<SocketTransport>(std::move(fd), tcp, false, !tcp);
  }
  FailConnect(address.host + " port " + address.port + ": " + std::strerror(error));
}

}  // namespace

std::unique_ptr<Transport> ConnectSocketTransport(const SyslogAddress& address, std::chrono::seconds timeout) {
  return address.transport == SyslogTransport::kUnix ? ConnectLocal(address, timeout)
                                                     : ConnectNetwork(address, timeout);
}

}  // namespace vemlo
