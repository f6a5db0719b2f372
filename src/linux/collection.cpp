#include "linux/collection.h"

#include <new>

#include "collect/body.h"
#include "collect/lines.h"
#include "forward/message.h"
#include "linux/collector_settings.h"
#include "linux/notify.h"
#include "util/error.h"
#include "util/file_system.h"
#include "util/texts.h"

namespace vemlo {

Collection::Collection() : collector_(SystemFileSystem(), SystemLineKeyer()) { collector_.SetObserver(&tally_); }

void Collection::UseForwarder(std::unique_ptr<Forwarder> forwarder) {
  forwarder_ = std::move(forwarder);
  tally_.SetNext(forwarder_.get());
}

Collection::Outcome Collection::Cycle(const FetchSettings& fetch, const std::string& folder,
                                      std::function<bool()> abandon) {
  Outcome outcome;
  tally_.Reset();
  try {
    collector_.RunCycle(
        state_,
        [&] {
          HttpRequest request = BuildLogRequest(fetch);
          request.abandon = abandon;
          // HOSTNAME of the lines: the router's host as the request has it.
          if (forwarder_) forwarder_->SetRouterHost(SyslogHostName(request.host));
          PageLines page = FetchPage(request);
          outcome.fetched = true;
          return page;
        },
        [&] { return folder; });
  } catch (const Error& e) {
    outcome.failure = e.message();
    // The core's message of a failed save does not say why a folder
    // written for Windows fails here.
    if (outcome.fetched && LooksLikeWindowsPath(folder))
      outcome.failure += Format(texts::kWindowsFolderHint, folder.c_str());
  } catch (const std::bad_alloc&) {
    outcome.failure = texts::kOutOfMemory;
  }
  // After the archive work, whatever became of it: the lines of earlier
  // cycles still wait.
  if (forwarder_) forwarder_->Deliver();
  NotifyServiceManager(
      "STATUS=" + CycleStatus(std::time(nullptr), tally_, outcome.failure, forwarder_ ? forwarder_->Backlog() : 0));
  return outcome;
}

}  // namespace vemlo
