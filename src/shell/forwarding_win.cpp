/*
 * Forwards lines to a syslog receiver through two threads that share a mutex-guarded state. Start
 * reads the settings, builds a Forwarder and starts the delivery thread (Deliveries). CycleEnded
 * sets due_ and wakes that thread, which runs Deliver and posts kBacklogChanged to a message-only
 * window. Report may run on either thread: it queues a text and posts kReportsWaiting. Dispatch
 * then shows the queued reports and backlog changes on the message thread. The destructor sets
 * stopping_, wakes and stops the forwarder, and joins the thread before destroying the window.
 */
#include "shell/forwarding_win.h"

#include <utility>

#include "forward/forward_settings.h"
#include "forward/queue_place.h"
#include "shell/application_win.h"
#include "shell/window_win.h"
#include "util/error.h"
#include "util/file_system.h"

namespace vemlo {
namespace {

constexpr char kWindowClass[] = "VemloForwarding";
// Posted by the delivery thread (and by Start, before the loop runs).
constexpr UINT kReportsWaiting = WM_APP + 1;
constexpr UINT kBacklogChanged = WM_APP + 2;
// A problem that stays is told again at most once an hour (see Forwarder).
constexpr auto kReportWindow = std::chrono::hours(1);

}  // namespace

Forwarding::Forwarding(BacklogChanged backlogChanged) : backlogChanged_(std::move(backlogChanged)) {
  RegisterWindowClass(kWindowClass, WindowProcOf<Forwarding>);
  // HWND_MESSAGE makes a message-only window that is never shown; `this` goes as the creation
  // parameter.
  window_ =
      ::CreateWindowExA(0, kWindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, ::GetModuleHandleA(nullptr), this);
  if (!window_) Fail(Format(texts::kCannotCreateNamedWindow, kWindowClass));
}

Forwarding::~Forwarding() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // Set under the lock, so the thread's wait predicate cannot miss it between its check and its
    // sleep.
    stopping_ = true;
  }
  wake_.notify_all();
  // Stopped before the join, so a delivery under way ends instead of running out its waits while
  // the destructor blocks.
  if (forwarder_) forwarder_->Stop();
  if (thread_.joinable()) thread_.join();
  ::SetWindowLongPtrA(window_, GWLP_USERDATA, 0);
  ::DestroyWindow(window_);
}

void Forwarding::Start(const std::string& settingsFile, const std::string& section) {
  try {
    const ForwardSettings settings = ReadForwardSettings(settingsFile, section);
    // An empty server leaves forwarder_ null: Active() is false and Observer() gives nullptr.
    if (settings.server.empty()) return;
    ForwardTarget target = ParseForwardTarget(settings, kSyslogServerKey);
    target.queueFile = QueueFileBeside(settingsFile, section, SystemFileSystem().Rules());
    target.timeout = kTimeout;
    target.budget = kBudget;
    queueFile_ = target.queueFile;
    forwarder_ =
        std::make_unique<Forwarder>(std::move(target), kReportWindow,
                                    [this](const std::string& message, LogLevel level) { Report(message, level); });
    // Started only after forwarder_ is set, because Deliveries uses forwarder_ without checking
    // it.
    thread_ = std::thread([this] { Deliveries(); });
    // Lines a former run left wait: they go at once, not a cycle later.
    CycleEnded();
  } catch (const Error& e) {
    // Reset so that after a failed start the cycle gets no observer and Active() reports false.
    forwarder_.reset();
    Report(e.message(), LogLevel::kError);
  }
}

void Forwarding::SetRouterHost(const std::string& host) {
  if (forwarder_) forwarder_->SetRouterHost(host);
}

void Forwarding::CycleEnded() {
  if (!forwarder_) return;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // A flag, not a count: several CycleEnded calls before the thread wakes lead to a single
    // Deliver.
    due_ = true;
  }
  wake_.notify_one();
  if (backlogChanged_) backlogChanged_(forwarder_->Backlog());
}

void Forwarding::Deliveries() {
  for (;;) {
    {
      std::unique_lock<std::mutex> hold(mutex_);
      // The predicate guards against spurious wake-ups; the wait returns with the lock held.
      wake_.wait(hold, [this] { return due_ || stopping_; });
      if (stopping_) return;
      due_ = false;
    }
    // Run outside the lock: the forwarder's report callback calls Report, which takes mutex_, and
    // a non-recursive std::mutex held here would deadlock.
    forwarder_->Deliver();
    ::PostMessageA(window_, kBacklogChanged, 0, 0);
  }
}

void Forwarding::Report(std::string message, LogLevel level) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    reports_.emplace_back(std::move(message), level);
  }
  ::PostMessageA(window_, kReportsWaiting, 0, 0);
}

void Forwarding::ShowReports() {
  std::deque<std::pair<std::string, LogLevel>> reports;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // Swapped out under the lock and shown after it. A modal box below runs its own loop, and the
    // delivery thread's Report must not block on mutex_ meanwhile.
    reports.swap(reports_);
  }
  // Problems go through the one-report-at-a-time rule; the good news that
  // ends them (how many lines came late) as a notice.
  Application& app = Application::Instance();
  for (const auto& [message, level] : reports) {
    // Errors and warnings fold into the single error report; any other level comes up as a plain
    // notice.
    if (level == LogLevel::kError || level == LogLevel::kWarning)
      app.ShowErrorReport(message);
    else
      app.ShowNotice(message);
  }
}

LRESULT Forwarding::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kReportsWaiting:
      ShowReports();
      return 0;
    case kBacklogChanged:
      if (forwarder_ && backlogChanged_) backlogChanged_(forwarder_->Backlog());
      return 0;
  }
  return ::DefWindowProcA(window_, message, wParam, lParam);
}

}  // namespace vemlo
