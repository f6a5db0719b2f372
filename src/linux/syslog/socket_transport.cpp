// UDP, TCP and the local socket, over plain sockets.
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>

#include "linux/syslog/transport.h"
#include "util/error.h"
#include "util/io_posix.h"
#include "util/sockets_posix.h"
#include "util/texts.h"

namespace vemlo {
namespace {

[[noreturn]] void FailConnect(const std::string& reason) { Fail(Format(texts::kSyslogCannotConnect, reason.c_str())); }

// The send timeout makes a blocked send fail with EAGAIN or EWOULDBLOCK once it has waited that
// long, instead of waiting forever.
void LimitSends(int fd, std::chrono::seconds timeout) {
  timeval limit{static_cast<time_t>(timeout.count()), 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

// Owns one connected socket. Every failure goes through Fail, which does not return, so held_
// counts only messages the socket accepted.
class SocketTransport : public Transport {
 public:
  // stream: TCP, or a local socket of the stream kind, which ends each
  // message with a NUL as syslog(3) does; dgram: one message a datagram.
  SocketTransport(UniqueFd fd, bool stream, bool nulEnded) : fd_(std::move(fd)), stream_(stream), nulEnded_(nulEnded) {}

  void Send(const std::string& message) override {
    // Only a stream-kind local socket needs the NUL, since a stream has no other message boundary.
    std::string bytes = nulEnded_ ? message + '\0' : message;
    if (stream_) {
      // SendAll covers partial writes, so a message is written whole or the send fails.
      if (const int error = SendAll(fd_.Get(), bytes); error != 0) Failed(error);
    } else {
      ssize_t n;
      // MSG_NOSIGNAL turns a closed peer into an EPIPE error rather than a SIGPIPE; an interrupted
      // send is retried.
      do n = ::send(fd_.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
      while (n < 0 && errno == EINTR);
      if (n < 0) Failed(errno);
    }
    ++held_;
  }

  // Closes the socket; held_ keeps its count.
  void Finish() override { fd_.Reset(); }
  size_t Held() const override { return held_; }

 private:
  [[noreturn]] void Failed(int error) {
    // The timeout set by LimitSends shows up as EAGAIN or EWOULDBLOCK, so it is reported as
    // ETIMEDOUT and reads as a timeout.
    if (error == EAGAIN || error == EWOULDBLOCK) error = ETIMEDOUT;
    Fail(Format(texts::kSyslogCannotSend, std::strerror(error)));
  }

  UniqueFd fd_;
  bool stream_;
  bool nulEnded_;
  size_t held_ = 0;
};

std::unique_ptr<Transport> ConnectLocal(const SyslogAddress& address, std::chrono::seconds timeout) {
  sockaddr_un un{};
  un.sun_family = AF_UNIX;
  // Copies the terminating NUL as well, so sun_path holds a C string.
  std::memcpy(un.sun_path, address.path.c_str(), address.path.size() + 1);
  int error = 0;
  // The datagram kind first (journald, rsyslog), then the stream kind, as
  // syslog(3) tries them.
  for (const int type : {SOCK_DGRAM, SOCK_STREAM}) {
    UniqueFd fd(::socket(AF_UNIX, type | SOCK_CLOEXEC, 0));
    if (!fd) FailConnect(std::strerror(errno));
    error = ConnectWithin(fd.Get(), reinterpret_cast<const sockaddr*>(&un), sizeof un, timeout);
    // EPROTOTYPE means the socket exists but is of the other kind, so the next kind is tried; any
    // other error ends the search.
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
  // Held before the lookup result is checked, so the list is in the wrapper's care whatever
  // getaddrinfo returned.
  UniqueAddrInfo list(found);
  if (lookup != 0) FailConnect(address.host + ": " + ::gai_strerror(lookup));
  int error = 0;
  // Addresses are tried in the order the lookup gave; the first that connects wins, and error
  // keeps the last failure for the message.
  for (const addrinfo* a = list.Get(); a; a = a->ai_next) {
    UniqueFd fd(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol));
    if (!fd) {
      error = errno;
      continue;
    }
    error = ConnectWithin(fd.Get(), a->ai_addr, a->ai_addrlen, timeout);
    if (error != 0) continue;
    LimitSends(fd.Get(), timeout);
    // Network messages never get a NUL: TCP sends them as a stream, UDP as one datagram each.
    return std::make_unique<SocketTransport>(std::move(fd), tcp, false);
  }
  FailConnect(address.host + " port " + address.port + ": " + std::strerror(error));
}

}  // namespace

// kUnix goes to the local socket; every other transport, UDP or TCP, goes over the network.
std::unique_ptr<Transport> ConnectSocketTransport(const SyslogAddress& address, std::chrono::seconds timeout) {
  return address.transport == SyslogTransport::kUnix ? ConnectLocal(address, timeout)
                                                     : ConnectNetwork(address, timeout);
}

}  // namespace vemlo
