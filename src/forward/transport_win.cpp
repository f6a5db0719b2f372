// UDP and TCP through Winsock; RELP and the local socket are POSIX only (the
// settings refuse them first, see TransportAvailable). Datagrams go on a
// connected socket, where Windows reports a receiver's refusal (ICMP port
// unreachable) as WSAECONNRESET on a later call: they count as held only
// when none came by the end of the session.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>

#include "forward/transport.h"
#include "util/error.h"
#include "util/system_error_win.h"
#include "util/texts.h"
#include "util/unique.h"

namespace vemlo {
namespace {

// How long a delivery by datagrams waits for a refusal of its last ones.
constexpr long kRefusalWaitMs = 250;

struct SocketTraits {
  static SOCKET Empty() { return INVALID_SOCKET; }
  static void Close(SOCKET s) { ::closesocket(s); }
};
using UniqueSocket = Unique<SOCKET, SocketTraits>;

struct AddrInfoTraits {
  static addrinfo* Empty() { return nullptr; }
  static void Close(addrinfo* list) { ::freeaddrinfo(list); }
};
using UniqueAddrInfo = Unique<addrinfo*, AddrInfoTraits>;

std::string Reason(int code) {
  std::string text = SystemErrorText(static_cast<DWORD>(code));
  return text.empty() ? Format(texts::kWinsockError, code) : text;
}

[[noreturn]] void FailConnect(const std::string& reason) { Fail(Format(texts::kSyslogCannotConnect, reason.c_str())); }
[[noreturn]] void FailSend(int code) {
  if (code == WSAEWOULDBLOCK) code = WSAETIMEDOUT;
  Fail(Format(texts::kSyslogCannotSend, Reason(code).c_str()));
}

// Winsock for the process, started at the first connection.
void StartWinsock() {
  static const int started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data);
  }();
  if (started != 0) FailConnect(Reason(started));
}

timeval Timeval(long milliseconds) { return {milliseconds / 1000, (milliseconds % 1000) * 1000}; }

// connect within the time limit; 0 or the Winsock error.
int ConnectWithin(SOCKET s, const sockaddr* address, int length, std::chrono::milliseconds timeout) {
  u_long nonBlocking = 1;
  if (::ioctlsocket(s, FIONBIO, &nonBlocking) != 0) return ::WSAGetLastError();
  if (::connect(s, address, length) != 0) {
    const int error = ::WSAGetLastError();
    if (error != WSAEWOULDBLOCK) return error;
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    timeval limit = Timeval(static_cast<long>(timeout.count()));
    const int ready = ::select(0, nullptr, &writable, &failed, &limit);
    if (ready == 0) return WSAETIMEDOUT;
    if (ready < 0) return ::WSAGetLastError();
    int soError = 0;
    int size = sizeof soError;
    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &size) != 0)
      return ::WSAGetLastError();
    if (soError != 0) return soError;
    if (!FD_ISSET(s, &writable)) return WSAECONNREFUSED;
  }
  u_long blocking = 0;
  if (::ioctlsocket(s, FIONBIO, &blocking) != 0) return ::WSAGetLastError();
  return 0;
}

class WinsockTransport : public Transport {
 public:
  WinsockTransport(UniqueSocket s, bool stream) : socket_(std::move(s)), stream_(stream) {}

  void Send(const std::string& message) override {
    if (!stream_) {
      // A refusal of an earlier datagram waits on the socket: not one
      // datagram of the session is known to have arrived.
      if (const int error = Refusal(0); error != 0) FailSend(error);
    }
    const char* p = message.data();
    size_t left = message.size();
    while (left > 0) {
      const int n = ::send(socket_.Get(), p, static_cast<int>(left), 0);
      if (n == SOCKET_ERROR) FailSend(::WSAGetLastError());
      p += n;
      left -= static_cast<size_t>(n);
    }
    if (stream_)
      ++held_;
    else
      ++sent_;
  }

  void Finish() override {
    if (!stream_ && sent_ > 0) {
      if (const int error = Refusal(kRefusalWaitMs); error != 0) FailSend(error);
      held_ = sent_;
    }
    socket_.Reset();
  }
  size_t Held() const override { return held_; }

 private:
  // The refusal that came within wait ms, or 0: a receiver sends nothing
  // back, so a readable socket holds the error.
  int Refusal(long wait) {
    fd_set readable, failed;
    FD_ZERO(&readable);
    FD_ZERO(&failed);
    FD_SET(socket_.Get(), &readable);
    FD_SET(socket_.Get(), &failed);
    timeval limit = Timeval(wait);
    const int ready = ::select(0, &readable, nullptr, &failed, &limit);
    if (ready < 0) return ::WSAGetLastError();
    if (ready == 0) return 0;
    int pending = 0;
    int size = sizeof pending;
    if (::getsockopt(socket_.Get(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&pending), &size) == 0 &&
        pending != 0)
      return pending;
    char byte;
    if (::recv(socket_.Get(), &byte, 1, 0) == SOCKET_ERROR) {
      const int error = ::WSAGetLastError();
      // A datagram larger than the byte is no refusal.
      return error == WSAEMSGSIZE ? 0 : error;
    }
    return 0;
  }

  UniqueSocket socket_;
  bool stream_;
  size_t held_ = 0;
  size_t sent_ = 0;
};

}  // namespace

bool TransportAvailable(SyslogTransport transport) {
  return transport == SyslogTransport::kUdp || transport == SyslogTransport::kTcp;
}

std::unique_ptr<Transport> ConnectTransport(const SyslogAddress& address, std::chrono::seconds timeout) {
  if (!TransportAvailable(address.transport)) FailConnect(address.text);
  StartWinsock();
  const bool tcp = address.transport == SyslogTransport::kTcp;
  addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = tcp ? SOCK_STREAM : SOCK_DGRAM;
  hints.ai_protocol = tcp ? IPPROTO_TCP : IPPROTO_UDP;
  addrinfo* found = nullptr;
  const int lookup = ::getaddrinfo(address.host.c_str(), address.port.c_str(), &hints, &found);
  UniqueAddrInfo list(found);
  if (lookup != 0) FailConnect(address.host + ": " + Reason(lookup));
  int error = 0;
  for (const addrinfo* a = list.Get(); a; a = a->ai_next) {
    UniqueSocket s(::socket(a->ai_family, a->ai_socktype, a->ai_protocol));
    if (!s) {
      error = ::WSAGetLastError();
      continue;
    }
    error = ConnectWithin(s.Get(), a->ai_addr, static_cast<int>(a->ai_addrlen), timeout);
    if (error != 0) continue;
    // Every later wait bounded: a receiver that takes the connection and
    // never reads fails the send, not the program.
    const DWORD limit = static_cast<DWORD>(std::chrono::milliseconds(timeout).count());
    ::setsockopt(s.Get(), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit);
    return std::make_unique<WinsockTransport>(std::move(s), tcp);
  }
  FailConnect(address.host + " port " + address.port + ": " + Reason(error));
}

}  // namespace vemlo
