#pragma once
// Forwarding of the lines the cycles add to the syslog receiver that the
// user's SyslogServer names, as the Linux collector does: every line queued
// (beside the settings file, one queue per Windows user) before its day file
// is replaced, delivered oldest first after the cycle. The delivery runs on
// a thread of its own, so that a receiver that is down, slow or never reads
// holds neither the tray icon nor its menu; the forwarder's reports reach
// the program's one-report-at-a-time error report, and the number of lines
// waiting reaches the tray icon's tip.
#include <windows.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "collect/cycle.h"
#include "forward/forwarder.h"
#include "shell/component.h"

namespace vemlo {

class Forwarding : public Component {
 public:
  // Told on the message thread whenever the lines waiting may have changed.
  using BacklogChanged = std::function<void(size_t waiting)>;

  explicit Forwarding(BacklogChanged backlogChanged);
  // Ends a delivery under way at its next line (its waits are bounded) and
  // waits for the thread. Lines not yet held stay in the queue.
  ~Forwarding() override;
  Forwarding(const Forwarding&) = delete;
  Forwarding& operator=(const Forwarding&) = delete;

  // Reads SyslogServer and SyslogFacility of section in settingsFile and
  // starts the forwarding they ask for; none when SyslogServer is empty or
  // absent. A bad key or a queue that cannot be opened is reported once the
  // message loop runs, and the program collects without forwarding.
  void Start(const std::string& settingsFile, const std::string& section);
  bool Active() const { return forwarder_ != nullptr; }
  const std::string& QueuePath() const { return queueFile_; }

  // For the cycle: the observer that queues its lines (nullptr when not
  // forwarding), the router's host (HOSTNAME) of its lines, and its end,
  // which wakes the delivery.
  DayObserver* Observer() { return forwarder_.get(); }
  void SetRouterHost(const std::string& host);
  void CycleEnded();

  // How long one delivery may wait on the receiver at each step.
  static constexpr std::chrono::seconds kTimeout{5};
  static constexpr std::chrono::seconds kBudget{20};

 private:
  template <typename T>
  friend LRESULT CALLBACK WindowProcOf(HWND, UINT, WPARAM, LPARAM);
  LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam);
  void Report(std::string message, LogLevel level);
  void Deliveries();  // the delivery thread
  void ShowReports();

  HWND window_ = nullptr;  // takes the delivery thread's news to the message thread
  BacklogChanged backlogChanged_;
  std::string queueFile_;
  std::unique_ptr<Forwarder> forwarder_;
  std::mutex mutex_;  // over the members below
  std::condition_variable wake_;
  bool due_ = false;
  bool stopping_ = false;
  std::deque<std::pair<std::string, LogLevel>> reports_;
  std::thread thread_;
};

}  // namespace vemlo
