#include "util/report_throttle.h"

#include <iterator>

#include "util/ascii.h"

namespace vemlo {
namespace {

// The message with every run of digits as one "#".
std::string ThrottleKey(const std::string& message) {
  std::string key;
  for (size_t i = 0; i < message.size(); ++i) {
    if (!IsAsciiDigit(message[i]))
      key += message[i];
    else if (i == 0 || !IsAsciiDigit(message[i - 1]))
      key += '#';
  }
  return key;
}

}  // namespace

bool ReportThrottle::Admit(const std::string& message, Clock::time_point now, int& heldBack) {
  const std::string key = ThrottleKey(message);
  // Records past the window are dropped, so that they cannot pile up.
  for (auto it = entries_.begin(); it != entries_.end();)
    it = now - it->second.reported >= window_ && it->first != key ? entries_.erase(it) : std::next(it);
  auto [entry, isNew] = entries_.try_emplace(key);
  if (!isNew && now - entry->second.reported < window_) {
    ++entry->second.heldBack;
    return false;
  }
  heldBack = isNew ? 0 : entry->second.heldBack;
  entry->second.reported = now;
  entry->second.heldBack = 0;
  return true;
}

}  // namespace vemlo
