#include "forward/forwarder.h"

#include <algorithm>
#include <ctime>
#include <memory>
#include <new>

#include "forward/message.h"
#include "forward/queue_place.h"
#include "forward/transport.h"
#include "util/error.h"
#include "util/texts.h"

namespace vemlo {
namespace {

// Lets the forwarder's lock go for a wait on the transport, and takes it
// again however the wait ends.
class Unheld {
 public:
  explicit Unheld(std::unique_lock<std::mutex>& hold) : hold_(hold) { hold_.unlock(); }
  ~Unheld() { hold_.lock(); }
  Unheld(const Unheld&) = delete;
  Unheld& operator=(const Unheld&) = delete;

 private:
  std::unique_lock<std::mutex>& hold_;
};

}  // namespace

Forwarder::Forwarder(ForwardTarget target, Clock::duration throttleWindow, Write write)
    : target_(std::move(target)), queue_(target_.queueFile), throttle_(throttleWindow), write_(std::move(write)) {}

void Forwarder::Report(const std::string& message, LogLevel level) {
  int heldBack = 0;
  if (!throttle_.Admit(message, Clock::now(), heldBack)) return;
  write_(heldBack > 0 ? message + Format(texts::kHeldBack, heldBack) : message, level);
}

void Forwarder::Failed(const std::string& message) {
  failing_ = true;
  Report(Format(texts::kSyslogDeliveryFailed, target_.address.text.c_str(), message.c_str(),
                static_cast<unsigned long>(queue_.Count())));
}

void Forwarder::LinesAdding(const std::string&, const std::string&,
                            const std::vector<std::string_view>& lines) noexcept {
  std::lock_guard<std::mutex> hold(mutex_);
  try {
    std::vector<QueuedLine> queued;
    queued.reserve(lines.size());
    // Cut now: the queue holds what will be sent, and its bounds count that.
    for (std::string_view line : lines) queued.push_back({host_, std::string(CutForMessage(line))});
    droppedThisCycle_ += queue_.Append(queued);
    addedThisCycle_ += lines.size();
  } catch (const Error& e) {
    failing_ = true;
    Report(Format(texts::kSyslogLinesNotQueued, static_cast<unsigned long>(lines.size()), e.message().c_str()));
  } catch (const std::bad_alloc&) {
    Report(texts::kOutOfMemory);
  }
}

void Forwarder::LinesNotSaved() noexcept {
  std::lock_guard<std::mutex> hold(mutex_);
  queue_.Retract();
}

void Forwarder::Dropped(size_t count) {
  // Once until the queue empties, with the whole drop of the cycle.
  if (!dropping_)
    write_(Format(texts::kSyslogQueueFull, queue_.Path().c_str(), static_cast<unsigned long>(count),
                  static_cast<unsigned long>(kQueueBound), static_cast<unsigned long>(kQueueByteBound >> 20)),
           LogLevel::kWarning);
  dropping_ = true;
  dropped_ += count;
}

void Forwarder::TakeOverFormerQueues() {
  bool done = true;
  for (const std::string& path : FormerQueuesOf(queue_.Path())) {
    try {
      ForwardQueue former(path, ForwardQueue::IfFree{});
      // One that another process holds is that process's to deliver.
      if (!former.Opened()) continue;
      ForwardQueue::Reader reader(former);
      std::vector<QueuedLine> batch;
      size_t bytes = 0, moved = 0;
      QueuedLine line;
      for (bool more = true; more;) {
        more = reader.Next(line);
        if (more) {
          bytes += line.host.size() + line.line.size() + 2;
          batch.push_back(std::move(line));
        }
        if (batch.empty() || (more && bytes < (1u << 20))) continue;
        droppedThisCycle_ += queue_.Append(batch);
        // Off the former queue at once, so that a failure later moves
        // none of them twice.
        former.TakeOff(reader.End(), batch.size());
        moved += batch.size();
        batch.clear();
        bytes = 0;
      }
      former.Remove();
      write_(Format(texts::kSyslogBacklogMoved, static_cast<unsigned long>(moved), path.c_str(), queue_.Path().c_str()),
             LogLevel::kNotice);
    } catch (const Error& e) {
      done = false;
      Report(e.message());
    } catch (const std::bad_alloc&) {
      done = false;
      Report(texts::kOutOfMemory);
    }
  }
  formerTaken_ = done;
}

size_t Forwarder::Send(std::string& problem, bool& allSent, std::unique_lock<std::mutex>& hold) {
  std::unique_ptr<Transport> transport;
  // Where each line sent ends in the queue: the held ones leave up to there.
  std::vector<uint64_t> ends;
  size_t held = 0;
  try {
    // Nothing goes that the queue could not take off again: lines sent
    // and kept would go again every cycle.
    queue_.CheckWritable();
    const ForwardTarget target = target_;
    {
      Unheld wait(hold);
      transport = ConnectTransport(target.address, target.timeout);
    }
    // The lines there now; those appended meanwhile wait for the next turn.
    ForwardQueue::Reader reader(queue_);
    const size_t waiting = queue_.Count();
    const auto deadline = Clock::now() + target.budget;
    const std::time_t now = std::time(nullptr);
    for (QueuedLine line; Clock::now() < deadline && !stopping_ && reader.Next(line);) {
      const std::string message = MessageFor(target.address, target.facility, line, now);
      {
        Unheld wait(hold);
        transport->Send(message);
      }
      ends.push_back(reader.End());
    }
    allSent = ends.size() >= waiting;
    {
      Unheld wait(hold);
      transport->Finish();
    }
    held = transport->Held();
  } catch (const Error& e) {
    problem = e.message();
    if (transport) held = transport->Held();
  } catch (const std::bad_alloc&) {
    problem = texts::kOutOfMemory;
  }
  held = std::min(held, ends.size());
  if (held == 0) return 0;
  // Lines dropped from a full queue meanwhile are off it already.
  const size_t off = static_cast<size_t>(std::count_if(ends.begin(), ends.begin() + static_cast<std::ptrdiff_t>(held),
                                                       [start = queue_.Start()](uint64_t end) { return end > start; }));
  try {
    queue_.TakeOff(ends[held - 1], off);
  } catch (const Error& e) {
    // Off in memory all the same: not sent again by this process.
    problem = problem.empty() ? e.message() : problem + "; " + e.message();
  }
  return held;
}

void Forwarder::Deliver() noexcept {
  std::unique_lock<std::mutex> hold(mutex_);
  const size_t addedNow = std::exchange(addedThisCycle_, 0);
  // Here, not at the start: the forwarder of the former address holds its
  // queue until this one replaces it.
  if (!formerTaken_) TakeOverFormerQueues();
  if (const size_t dropped = std::exchange(droppedThisCycle_, 0)) Dropped(dropped);
  if (queue_.Count() == 0) return;
  // Lines of earlier cycles come first; only they are late.
  const size_t older = queue_.Count() > addedNow ? queue_.Count() - addedNow : 0;
  std::string problem;
  bool allSent = false;
  const size_t held = Send(problem, allSent, hold);
  if (failing_) late_ += std::min(held, older);
  try {
    queue_.CompactIfWorth();
  } catch (const Error& e) {
    // The lines gone keep their room; delivery goes on all the same.
    Report(e.message());
  }
  if (!problem.empty()) return Failed(problem);
  if (!allSent) return Failed(Format(texts::kSyslogBehind, static_cast<long>(target_.budget.count())));
  if (queue_.Count() != 0) return;
  if (failing_) {
    std::string message =
        Format(texts::kSyslogWorksAgain, target_.address.text.c_str(), static_cast<unsigned long>(late_));
    if (dropped_ > 0) message += Format(texts::kSyslogDroppedMeanwhile, static_cast<unsigned long>(dropped_));
    Report(message, LogLevel::kNotice);
  }
  failing_ = false;
  late_ = 0;
  dropping_ = false;
  dropped_ = 0;
}

}  // namespace vemlo
