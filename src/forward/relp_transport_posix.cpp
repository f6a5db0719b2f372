// RELP through librelp: every message is acknowledged by the receiver.
// librelp.h is a C header without extern "C", and uses size_t without
// including its header.
#include <cstddef>
extern "C" {
#include <librelp.h>
}

#include <algorithm>

#include "forward/transports_posix.h"
#include "util/error.h"
#include "util/shared_library_posix.h"
#include "util/texts.h"
#include "util/unique.h"

namespace vemlo {
namespace {

// librelp's functions, typed by its header. Loaded at the first RELP
// delivery, not at start: librelp brings GnuTLS and its libraries, which a
// collector without RELP (or a --once cycle with nothing to forward) would
// load for nothing.
struct Relp {
  SharedLibrary library{"librelp.so.0"};
  VEMLO_LIBRARY_FUNCTION(relpEngineConstruct);
  VEMLO_LIBRARY_FUNCTION(relpEngineDestruct);
  VEMLO_LIBRARY_FUNCTION(relpEngineSetDbgprint);
  VEMLO_LIBRARY_FUNCTION(relpEngineSetOnErr);
  VEMLO_LIBRARY_FUNCTION(relpEngineSetEnableCmd);
  VEMLO_LIBRARY_FUNCTION(relpEngineCltConstruct);
  VEMLO_LIBRARY_FUNCTION(relpEngineCltDestruct);
  VEMLO_LIBRARY_FUNCTION(relpCltSetUsrPtr);
  VEMLO_LIBRARY_FUNCTION(relpCltSetTimeout);
  VEMLO_LIBRARY_FUNCTION(relpCltSetConnTimeout);
  VEMLO_LIBRARY_FUNCTION(relpCltSetWindowSize);
  VEMLO_LIBRARY_FUNCTION(relpCltConnect);
  VEMLO_LIBRARY_FUNCTION(relpCltSendSyslog);
};

// Once per process. A failed load throws out of the connection, a delivery
// problem like a refused one, and the next delivery tries again.
const Relp& LoadRelp() {
  static const Relp relp;
  return relp;
}

// The engine and the client are released by librelp, loaded by then: neither
// exists before LoadRelp has returned.
struct RelpEngineTraits {
  static relpEngine_t* Empty() { return nullptr; }
  static void Close(relpEngine_t* engine) { LoadRelp().relpEngineDestruct(&engine); }
};
using UniqueRelpEngine = Unique<relpEngine_t*, RelpEngineTraits>;

// A client is destroyed through its engine, so its owner holds both; it is
// empty without a client.
struct RelpClient {
  relpEngine_t* engine = nullptr;
  relpClt_t* client = nullptr;
  bool operator!=(const RelpClient& other) const { return client != other.client; }
};
struct RelpClientTraits {
  static RelpClient Empty() { return {}; }
  static void Close(RelpClient c) { LoadRelp().relpEngineCltDestruct(c.engine, &c.client); }
};
using UniqueRelpClient = Unique<RelpClient, RelpClientTraits>;

// librelp tells no acknowledgement to its caller, but it sends a message
// only while fewer than the window's messages wait for theirs, and the
// receiver acknowledges in order: so all but the last kWindow - 1 messages
// sent before are held. The close, answered after every message, confirms
// the rest.
constexpr int kWindow = 64;

// librelp calls its debug printer unconditionally: it must be set.
void Quiet(char*, ...) {}

class RelpTransport : public Transport {
 public:
  RelpTransport(const SyslogAddress& address, std::chrono::seconds timeout) : relp_(LoadRelp()) {
    relpEngine_t* engine = nullptr;
    if (relp_.relpEngineConstruct(&engine) != RELP_RET_OK) Fail(Format(texts::kSyslogCannotConnect, "librelp"));
    engine_.Reset(engine);
    relp_.relpEngineSetDbgprint(engine, &Quiet);
    relp_.relpEngineSetOnErr(engine, &RelpTransport::OnError);
    relp_.relpEngineSetEnableCmd(engine, const_cast<unsigned char*>(reinterpret_cast<const unsigned char*>("syslog")),
                                 eRelpCmdState_Required);
    relpClt_t* client = nullptr;
    if (relp_.relpEngineCltConstruct(engine, &client) != RELP_RET_OK)
      Fail(Format(texts::kSyslogCannotConnect, "librelp"));
    client_.Reset({engine, client});
    relp_.relpCltSetUsrPtr(client, this);
    relp_.relpCltSetTimeout(client, static_cast<unsigned>(timeout.count()));
    relp_.relpCltSetConnTimeout(client, static_cast<int>(timeout.count()));
    relp_.relpCltSetWindowSize(client, kWindow);
    std::string port = address.port, host = address.host;
    const relpRetVal result = relp_.relpCltConnect(client, 0, reinterpret_cast<unsigned char*>(port.data()),
                                                   reinterpret_cast<unsigned char*>(host.data()));
    if (result != RELP_RET_OK) {
      const std::string reason = Reason(address.host + " port " + address.port, result);
      Fail(Format(texts::kSyslogCannotConnect, reason.c_str()));
    }
    error_.clear();
  }

  void Send(const std::string& message) override {
    std::string bytes = message;
    const relpRetVal result =
        relp_.relpCltSendSyslog(client_.Get().client, reinterpret_cast<unsigned char*>(bytes.data()), bytes.size());
    if (result != RELP_RET_OK) {
      const std::string reason = Reason("RELP", result);
      Fail(Format(texts::kSyslogCannotSend, reason.c_str()));
    }
    held_ = std::max(held_, sent_ >= kWindow - 1 ? sent_ - (kWindow - 1) : 0);
    ++sent_;
  }

  void Finish() override {
    error_.clear();
    client_.Reset();
    if (!error_.empty()) {
      const std::string reason = error_;
      Fail(Format(texts::kSyslogNotAcknowledged, reason.c_str()));
    }
    held_ = sent_;
  }

  size_t Held() const override { return held_; }

 private:
  static void OnError(void* user, char* /*objinfo*/, char* message, relpRetVal /*code*/) {
    auto* self = static_cast<RelpTransport*>(user);
    if (self && self->error_.empty()) self->error_ = message ? message : "RELP error";
  }

  std::string Reason(const std::string& where, relpRetVal code) const {
    return where + ": " + (error_.empty() ? "RELP error " + std::to_string(code) : error_);
  }

  const Relp& relp_;
  // Before the owners: closing the client still reports through OnError.
  std::string error_;
  size_t sent_ = 0;
  size_t held_ = 0;
  // The client goes before its engine.
  UniqueRelpEngine engine_;
  UniqueRelpClient client_;
};

}  // namespace

std::unique_ptr<Transport> ConnectRelpTransport(const SyslogAddress& address, std::chrono::seconds timeout) {
  return std::make_unique<RelpTransport>(address, timeout);
}

}  // namespace vemlo
