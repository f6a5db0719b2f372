#include "support/test_support.h"

namespace vemlo::test {

// The Windows program's file messages carry no reason, as they always have.
std::string WithSystemReason(const std::string& message, int) { return message; }

}  // namespace vemlo::test
