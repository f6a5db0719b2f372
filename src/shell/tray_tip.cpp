/*
 * Picks the tip text: the plain tip at zero, else the waiting count formatted in.
 */
#include "shell/tray_tip.h"

#include "util/error.h"
#include "util/texts.h"

namespace vemlo {

std::string TrayTip(size_t waiting) {
  return waiting == 0 ? std::string(texts::kTrayTip)
                      : Format(texts::kTrayTipWaiting, static_cast<unsigned long>(waiting));
}

}  // namespace vemlo
