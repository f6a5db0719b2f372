/*
 * Passes archived lines to a syslog receiver through a ForwardQueue file. LinesAdding queues each
 * batch as it is added, and LinesNotSaved takes that batch back when its day file was not saved.
 * Deliver, once per cycle, sends the queue oldest first within a time budget and removes only as
 * many lines as the transport reports held. Problems go out through write_ via Report, whose
 * throttle folds repeats. failing_, late_, dropping_ and dropped_ carry an outage across cycles
 * until a Deliver empties the queue and logs the recovery.
 */
#include "linux/syslog/forwarder.h"

#include <algorithm>
#include <ctime>
#include <memory>
#include <new>

#include "linux/syslog/transport.h"
#include "util/error.h"
#include "util/texts.h"

namespace vemlo {

Forwarder::Forwarder(ForwardTarget target, Clock::duration throttleWindow, Write write)
    : target_(std::move(target)), queue_(target_.queueFile), throttle_(throttleWindow), write_(std::move(write)) {}

void Forwarder::Report(const std::string& message, LogLevel level) {
  int heldBack = 0;
  // A message the throttle lets through says how many were held back since the last one that went
  // out.
  if (!throttle_.Admit(message, Clock::now(), heldBack)) return;
  write_(heldBack > 0 ? message + Format(texts::kHeldBack, heldBack) : message, level);
}

void Forwarder::Failed(const std::string& message) {
  // Set before Report, so recovery is still announced later even when this message is throttled.
  failing_ = true;
  Report(Format(texts::kSyslogDeliveryFailed, target_.address.text.c_str(), message.c_str(), queue_.Count()));
}

void Forwarder::LinesAdding(const std::string&, const std::string&,
                            const std::vector<std::string_view>& lines) noexcept {
  try {
    std::vector<QueuedLine> queued;
    queued.reserve(lines.size());
    // Each line is copied out of its view with host_ attached, because the queue keeps lines after
    // this call.
    for (std::string_view line : lines) queued.push_back({host_, std::string(line)});
    const size_t dropped = queue_.Append(queued);
    addedThisCycle_ += lines.size();
    if (dropped > 0) {
      dropped_ += dropped;
      // Only the first drop of an outage is logged; dropping_ stays set until a Deliver empties
      // the queue.
      if (!dropping_)
        write_(Format(texts::kSyslogQueueFull, queue_.Path().c_str(), dropped, kQueueBound), LogLevel::kWarning);
      dropping_ = true;
    }
  } catch (const Error& e) {
    failing_ = true;
    Report(Format(texts::kSyslogLinesNotQueued, lines.size(), e.message().c_str()));
  } catch (const std::bad_alloc&) {
    // Running out of memory does not set failing_, so no recovery message follows it.
    Report(texts::kOutOfMemory);
  }
}

void Forwarder::LinesNotSaved() noexcept { queue_.Retract(); }

void Forwarder::Deliver() noexcept {
  // Cleared whatever happens below, so the next cycle counts only its own additions.
  const size_t addedNow = std::exchange(addedThisCycle_, 0);
  if (queue_.Count() == 0) return;
  // Lines of earlier cycles come first; only they are late.
  const size_t older = queue_.Count() > addedNow ? queue_.Count() - addedNow : 0;
  std::unique_ptr<Transport> transport;
  size_t held = 0;
  bool allSent = false;
  std::string problem;
  try {
    const std::vector<QueuedLine> lines = queue_.Read();
    transport = ConnectTransport(target_.address, target_.timeout);
    const auto deadline = Clock::now() + target_.budget;
    const std::time_t now = std::time(nullptr);
    size_t sent = 0;
    // Stops at the budget's deadline; the unsent lines stay queued for a later Deliver.
    for (; sent < lines.size() && Clock::now() < deadline; ++sent)
      transport->Send(MessageFor(target_.address, target_.facility, lines[sent], now));
    transport->Finish();
    allSent = sent == lines.size();
    held = transport->Held();
  } catch (const Error& e) {
    problem = e.message();
    // Whatever the transport held before the error still leaves the queue below.
    if (transport) held = transport->Held();
  } catch (const std::bad_alloc&) {
    problem = texts::kOutOfMemory;
  }
  try {
    // Runs after a failed send too, and removes the transport's held count rather than the sent
    // count.
    queue_.RemoveFirst(held);
  } catch (const Error& e) {
    // Kept, so sent again next time: at least once, never lost.
    if (problem.empty()) problem = e.message();
  }
  // late_ counts held lines that were queued before this cycle, and only during an outage.
  if (failing_) late_ += std::min(held, older);
  if (!problem.empty()) return Failed(problem);
  // The budget ran out with no error; treated as a failure so that recovery is logged only once
  // everything is sent.
  if (!allSent) return Failed(Format(texts::kSyslogBehind, static_cast<long>(target_.budget.count())));
  // Lines are left, so the outage state stays for a later cycle to clear.
  if (queue_.Count() != 0) return;
  if (failing_) {
    std::string message = Format(texts::kSyslogWorksAgain, target_.address.text.c_str(), late_);
    if (dropped_ > 0) message += Format(texts::kSyslogDroppedMeanwhile, dropped_);
    Report(message, LogLevel::kNotice);
  }
  failing_ = false;
  late_ = 0;
  dropping_ = false;
  dropped_ = 0;
}

}  // namespace vemlo
