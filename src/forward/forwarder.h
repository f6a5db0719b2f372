#pragma once
// Every line a cycle adds to the archive, forwarded to a syslog receiver:
// queued on disk before its day file is replaced, delivered oldest first
// after the cycle's archive work, taken off the queue only once the
// transport holds it, and sent only when the queue can record that. The
// lines an earlier address's queue of the same settings file holds follow
// to this one at the first delivery. Problems are reported like failed cycles: one line,
// throttled, and the first success after them says how many lines came late.
// Deliver may run on a thread of its own while the cycles call the
// observer's functions: the queue is held only while it is read or written,
// never while the transport waits.
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>

#include "collect/cycle.h"
#include "forward/address.h"
#include "forward/queue.h"
#include "util/log_level.h"
#include "util/report_throttle.h"

namespace vemlo {

struct ForwardTarget {
  SyslogAddress address;
  int facility = kDefaultFacility;
  std::string queueFile;
  std::chrono::seconds timeout{5};  // the connection and each later wait
  std::chrono::seconds budget{30};  // one delivery at most, the rest waits
};

class Forwarder : public DayObserver {
 public:
  using Clock = ReportThrottle::Clock;
  using Write = std::function<void(const std::string&, LogLevel)>;

  // Opens the queue (see ForwardQueue). Throws Error.
  Forwarder(ForwardTarget target, Clock::duration throttleWindow, Write write);

  // The router's host for the lines of the next cycle (HOSTNAME).
  void SetRouterHost(std::string host) {
    std::lock_guard<std::mutex> hold(mutex_);
    host_ = std::move(host);
  }

  void LinesAdding(const std::string& dayFile, const std::string& dayKey,
                   const std::vector<std::string_view>& lines) noexcept override;
  void LinesNotSaved() noexcept override;

  // Delivers what the queue holds. Never throws: problems are reported.
  void Deliver() noexcept;
  // Ends a Deliver under way (on another thread) before its next line;
  // the lines it has not sent stay queued.
  void Stop() { stopping_ = true; }

  void SetFacility(int facility) {
    std::lock_guard<std::mutex> hold(mutex_);
    target_.facility = facility;
  }

  size_t Backlog() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return queue_.Count();
  }
  const ForwardTarget& Target() const { return target_; }

 private:
  void Report(const std::string& message, LogLevel level = LogLevel::kError);
  void Failed(const std::string& message);
  void Dropped(size_t count);
  void TakeOverFormerQueues();
  size_t Send(std::string& problem, bool& allSent, std::unique_lock<std::mutex>& hold);

  mutable std::mutex mutex_;  // over everything below
  ForwardTarget target_;
  ForwardQueue queue_;
  ReportThrottle throttle_;
  Write write_;
  std::string host_ = "-";
  size_t addedThisCycle_ = 0;
  bool failing_ = false;
  size_t late_ = 0;  // delivered since the problem began
  bool dropping_ = false;
  size_t dropped_ = 0;           // dropped since the queue was last empty
  size_t droppedThisCycle_ = 0;  // said once, with the cycle's whole count
  bool formerTaken_ = false;
  std::atomic<bool> stopping_{false};
};

}  // namespace vemlo
