#include "linux/run_loop.h"

#include <malloc.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

#include "collect/cycle.h"
#include "collect/fetch.h"
#include "forward/forward_settings.h"
#include "forward/message.h"
#include "forward/queue_place.h"
#include "linux/collection.h"
#include "linux/collector_settings.h"
#include "linux/config_path.h"
#include "linux/cycle_status.h"
#include "linux/instance_lock.h"
#include "linux/log.h"
#include "linux/notify.h"
#include "linux/schedule.h"
#include "linux/signals.h"
#include "util/error.h"
#include "util/file_system.h"
#include "util/login_name.h"
#include "util/module_path.h"
#include "util/texts.h"

namespace vemlo {
namespace {

using Clock = Schedule::Clock;

// The throttle's hour is sixty of the collector's minutes.
constexpr int kMinutesPerHour = 60;

void LogNotices(const LoadedSettings& loaded) {
  for (const std::string& notice : loaded.notices) LogLine(notice, NoticeLevel(notice));
}

Clock::duration Period(const SettingsValues& settings, std::chrono::milliseconds minute) {
  return IntervalMinutes(settings) * minute;
}

// The monotonic clock in microseconds, as RELOADING=1 carries it.
unsigned long long MonotonicMicroseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<unsigned long long>(now.tv_sec) * 1000000ull + static_cast<unsigned long long>(now.tv_nsec) / 1000;
}

class Run {
 public:
  // owner: what names the settings file for the syslog queue (its lock file).
  Run(SettingsPlace place, SettingsValues defaults, std::chrono::milliseconds minute, std::string owner)
      : place_(std::move(place)),
        defaults_(std::move(defaults)),
        minute_(minute),
        owner_(std::move(owner)),
        reporter_(kMinutesPerHour * minute, LogLine) {
    collection_.RememberDayFiles();
  }

  // Loads the settings for the start; false (with the line said) when the
  // file cannot be made.
  bool Start() {
    LoadedSettings loaded;
    try {
      loaded = LoadCollectorSettings(place_, defaults_);
    } catch (const Error& e) {
      SayLine(e.message());
      return false;
    }
    settings_ = loaded.values;
    section_ = loaded.section;
    try {
      UseForwarding(loaded.forward);
    } catch (const Error& e) {
      SayLine(Format(texts::kStartSettingError, e.message().c_str(), place_.file.c_str()));
      return false;
    }
    std::string started =
        Format(texts::kStarted, VEMLO_VERSION_TEXT, place_.file.c_str(), section_.c_str(), IntervalMinutes(settings_));
    if (minute_ != kRealMinute) started += Format(texts::kTestMinute, static_cast<long>(minute_.count()));
    LogLine(started);
    LogNotices(loaded);
    // A file others may read matters only when it holds the password (the
    // system service's /etc/vemlo/vemlo.ini leaves it to a credential).
    if (loaded.filePassword && OthersMayRead(place_.file))
      LogLine(Format(texts::kSettingsReadable, place_.file.c_str()), LogLevel::kWarning);
    LogForwarding();
    return true;
  }

  // A failed re-read keeps the settings in use.
  void Reload() {
    try {
      const LoadedSettings loaded = LoadCollectorSettings(place_, defaults_);
      const bool forwardingChanged = loaded.forward != forward_;
      if (forwardingChanged) UseForwarding(loaded.forward);
      settings_ = loaded.values;
      section_ = loaded.section;
      LogLine(Format(texts::kReloaded, place_.file.c_str(), IntervalMinutes(settings_)));
      LogNotices(loaded);
      if (forwardingChanged) LogForwarding();
    } catch (const Error& e) {
      LogLine(e.message(), LogLevel::kError);
    }
  }

  void Cycle() {
    const Collection::Outcome outcome =
        collection_.Cycle(FetchSettingsOf(settings_), settings_.saveFolder, StopPending);
    if (outcome.failure.empty())
      reporter_.Succeeded(Clock::now());
    else
      reporter_.Failed(outcome.failure, Clock::now());
  }

  Clock::duration Period() const { return vemlo::Period(settings_, minute_); }

 private:
  // Forwarding as the settings ask, or none. Throws Error (the forwarding
  // in use stays) for a malformed address or facility, or a queue that
  // cannot be opened.
  void UseForwarding(const ForwardSettings& forward) {
    std::unique_ptr<Forwarder> forwarder;
    if (!forward.server.empty()) {
      ForwardTarget target = MakeForwardTarget(forward, kSyslogServerKey, QueueHomeOfProcess(), owner_);
      // The same address keeps its queue (and the lock on it): only the
      // facility changed.
      Forwarder* current = collection_.CurrentForwarder();
      if (current && current->Target().queueFile == target.queueFile) {
        current->SetFacility(target.facility);
        forward_ = forward;
        return;
      }
      forwarder = std::make_unique<Forwarder>(std::move(target), kMinutesPerHour * minute_, LogLine);
    }
    collection_.UseForwarder(std::move(forwarder));
    forward_ = forward;
  }

  void LogForwarding() {
    const Forwarder* forwarder = collection_.CurrentForwarder();
    if (!forwarder) return;
    const ForwardTarget& target = forwarder->Target();
    const std::string facility = forward_.facility.empty() ? kDefaultFacilityName : forward_.facility;
    LogLine(Format(texts::kForwarding, target.address.text.c_str(), facility.c_str(), target.queueFile.c_str()));
  }

  SettingsPlace place_;
  SettingsValues defaults_;
  std::chrono::milliseconds minute_;
  std::string owner_;
  SettingsValues settings_;
  std::string section_;
  ForwardSettings forward_;
  Collection collection_;
  CycleReporter reporter_;
};

}  // namespace

int RunCollector(const RunRequest& request) {
  // First of all, so that a signal during the start waits for the loop.
  SignalWaiter signals;

  const UserFolders folders = UserFoldersOfProcess();
  std::string configFile = request.configFile;
  if (configFile.empty()) {
    configFile = DefaultConfigFile(folders);
    if (configFile.empty()) {
      SayLine(texts::kNoHomeFolder);
      return 1;
    }
    // The default folder is ours to make; one named with --config must exist.
    const std::string folder = FolderOfPath(configFile);
    if (const int error = MakeFolders(folder, 0700)) {
      SayLine(Format(texts::kCannotMakeConfigFolder, folder.c_str(), std::strerror(error)));
      return 1;
    }
  }

  InstanceLock lock;
  // The name stays the settings file's (it names the syslog queue too);
  // the file itself may have to live in the service's state folder.
  const std::string lockFile = LockFileFor(configFile);
  std::string lockPlace = lockFile;
  InstanceLock::Result taken = lock.Take(lockPlace);
  const std::string service = ServiceStateFolder(std::getenv("STATE_DIRECTORY"));
  const bool readOnly = lock.error() == EACCES || lock.error() == EROFS || lock.error() == EPERM;
  if (taken == InstanceLock::Result::kFailed && readOnly && !service.empty()) {
    lockPlace = LockFileIn(service, lockFile);
    taken = lock.Take(lockPlace);
  }
  switch (taken) {
    case InstanceLock::Result::kTaken:
      break;
    case InstanceLock::Result::kHeldElsewhere:
      SayLine(Format(texts::kAlreadyRunning, configFile.c_str()), LogLevel::kInfo);
      return 0;
    case InstanceLock::Result::kFailed:
      SayLine(Format(texts::kCannotLock, lockPlace.c_str(), std::strerror(lock.error())));
      return 1;
  }

  Run run(SettingsPlaceOfProcess(configFile, request.section), CollectorDefaults(ArchiveFolderOfProcess(folders)),
          request.minute, lockFile);
  if (!run.Start()) return 1;
  NotifyServiceManager("READY=1");
  // Until the first cycle's own status: what the collector is about.
  NotifyServiceManager("STATUS=" + StartStatus(std::time(nullptr), static_cast<long>(run.Period() / request.minute)));

  // The first cycle at once: the status and the archive are up to date from
  // the start, not one interval later.
  Schedule schedule(Clock::now(), run.Period(), true);
  for (;;) {
    // Signals first: one that came during a cycle ends the run before a
    // cycle that fell due meanwhile.
    int signalNumber = 0;
    switch (signals.Wait(schedule.Left(Clock::now()), signalNumber)) {
      case SignalEvent::kStop:
        NotifyServiceManager("STOPPING=1");
        LogLine(Format(texts::kStopping, SignalName(signalNumber)));
        return 0;
      case SignalEvent::kReload:
        // One datagram: systemd 253 and later want the time with the state.
        NotifyServiceManager("RELOADING=1\nMONOTONIC_USEC=" + std::to_string(MonotonicMicroseconds()));
        run.Reload();
        schedule.Retime(Clock::now(), run.Period());
        NotifyServiceManager("READY=1");
        continue;
      case SignalEvent::kTimeout:
        break;
    }
    if (!schedule.Due(Clock::now())) continue;
    run.Cycle();
    // The page and the day file's pieces are freed, but the allocator keeps
    // such memory for the next use: between cycles it goes back to the system.
    ::malloc_trim(0);
    schedule.CycleDone(Clock::now());
  }
}

}  // namespace vemlo
