#pragma once
// The way a message reaches the syslog receiver: one session per delivery,
// every wait in it bounded. A message counts as held once the transport has
// it: RELP acknowledged it, TCP and the local socket took all its bytes, UDP
// sent it and no refusal came by the end of the session.
#include <chrono>
#include <ctime>
#include <memory>
#include <string>

#include "forward/address.h"
#include "forward/queue.h"

namespace vemlo {

class Transport {
 public:
  virtual ~Transport() = default;
  // Hands one message on. Throws Error.
  virtual void Send(const std::string& message) = 0;
  // Ends the session, waiting for the receiver's last acknowledgements
  // where it gives them. Throws Error.
  virtual void Finish() = 0;
  // How many of the messages sent so far the receiver is known to hold, at
  // least; all of them after a Finish that did not throw.
  virtual size_t Held() const = 0;
};

// Whether this system's program delivers over the transport: all four on
// POSIX systems, UDP and TCP on Windows.
bool TransportAvailable(SyslogTransport transport);

// Connects to the address; timeout bounds the connection and each later
// wait. Throws Error.
std::unique_ptr<Transport> ConnectTransport(const SyslogAddress& address, std::chrono::seconds timeout);

// A queued line as the address's receiver takes it: RFC 5424 over the
// network (octet-counted on TCP; RELP frames it itself), the classic format
// on the local socket.
std::string MessageFor(const SyslogAddress& address, int facility, const QueuedLine& line, std::time_t now);

}  // namespace vemlo
