#pragma once
// The sample programs that tests/win/version_samples builds, for the tests
// of version texts and resources (their target defines where they lie).
#include <algorithm>
#include <string>

#include "support/test_support.h"

namespace vemlo::test {

// The sample programs that tests/win/version_samples builds.
inline std::string Sample(const std::string& name) {
  return test::NativePath(std::string(VEMLO_VERSION_SAMPLES) + "/" + name + ".exe");
}

// The project's version in the four parts a file version has.
inline std::string FourPartVersion() {
  std::string version = VEMLO_PROJECT_VERSION;
  for (size_t dots = std::count(version.begin(), version.end(), '.'); dots < 3; ++dots) version += ".0";
  return version;
}

}  // namespace vemlo::test
