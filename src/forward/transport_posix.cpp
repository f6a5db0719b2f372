/*
 * On POSIX systems every transport is available: RELP addresses go to the librelp transport, and
 * every other kind to the plain-socket one.
 */
#include "forward/transports_posix.h"

namespace vemlo {

bool TransportAvailable(SyslogTransport) { return true; }

std::unique_ptr<Transport> ConnectTransport(const SyslogAddress& address, std::chrono::seconds timeout) {
  return address.transport == SyslogTransport::kRelp ? ConnectRelpTransport(address, timeout)
                                                     : ConnectSocketTransport(address, timeout);
}

}  // namespace vemlo
