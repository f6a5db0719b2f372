/*
 * Chooses the wire form of a queued line: the classic format, stamped with now, on the local
 * socket, octet-counted RFC 5424 on TCP, and plain RFC 5424 for UDP and RELP.
 */
#include "forward/transport.h"

#include "forward/message.h"

namespace vemlo {

std::string MessageFor(const SyslogAddress& address, int facility, const QueuedLine& line, std::time_t now) {
  switch (address.transport) {
    case SyslogTransport::kUnix:
      return LocalSocketMessage(facility, line.line, now);
    case SyslogTransport::kTcp:
      return OctetCounted(Rfc5424Message(facility, line.host, line.line));
    case SyslogTransport::kUdp:
    case SyslogTransport::kRelp:
      break;
  }
  return Rfc5424Message(facility, line.host, line.line);
}

}  // namespace vemlo
