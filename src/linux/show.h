#pragma once
// `vemlo show`: the archive as UTF-8 text, in date order.
#include <string>
#include <vector>

namespace vemlo {

// Runs `vemlo show` with the arguments after "show"; returns the exit code:
// 0, 1 when a day file or folder could not be read or the output written,
// 2 for a bad command line.
int RunShow(const std::vector<std::string>& args);

}  // namespace vemlo
