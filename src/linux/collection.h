#pragma once
// One collection path for the collector and for --once: the core's cycle
// with its tally, the forwarding of the lines it adds, and the status line
// that tells the service manager what became of it.
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "collect/cycle.h"
#include "collect/fetch.h"
#include "forward/forwarder.h"
#include "linux/cycle_status.h"

namespace vemlo {

class Collection {
 public:
  Collection();
  Collection(const Collection&) = delete;
  Collection& operator=(const Collection&) = delete;

  // For a collector that runs cycle after cycle: see Collector::RememberDayFiles.
  void RememberDayFiles() { collector_.RememberDayFiles(); }

  // The forwarding of the lines cycles add; nullptr for none.
  void UseForwarder(std::unique_ptr<Forwarder> forwarder);
  Forwarder* CurrentForwarder() const { return forwarder_.get(); }

  struct Outcome {
    std::string failure;  // empty after a good cycle
    bool fetched = false;
  };
  // One cycle: the page at fetch's address merged into folder, then what the
  // forwarding holds delivered (whatever became of the archive work), then
  // STATUS= for the service manager. A failure's message comes back, naming
  // a Windows folder when that is why the save failed. abandon: see
  // HttpRequest.
  Outcome Cycle(const FetchSettings& fetch, const std::string& folder, std::function<bool()> abandon = {});

 private:
  CycleTally tally_;
  std::unique_ptr<Forwarder> forwarder_;
  Collector collector_;
  CollectState state_;
};

}  // namespace vemlo
