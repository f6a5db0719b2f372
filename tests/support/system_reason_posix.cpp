/*
 * Builds the expected message with its system reason by passing both to WithReason.
 */
#include "support/test_support.h"
#include "util/io_posix.h"

namespace vemlo::test {

std::string WithSystemReason(const std::string& message, int error) { return WithReason(message, error); }

}  // namespace vemlo::test
