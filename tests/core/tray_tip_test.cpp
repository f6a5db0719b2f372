// The tray icon's tip with the lines that wait for the syslog receiver.
#include "shell/tray_tip.h"

#include <gtest/gtest.h>

#include "forward/queue.h"
#include "util/texts.h"

namespace vemlo {
namespace {

TEST(TrayTip, SaysHowManyLinesWait) {
  EXPECT_EQ(TrayTip(0), texts::kTrayTip);
  std::string twelve = texts::kTrayTipWaiting;
  EXPECT_EQ(TrayTip(12), twelve.replace(twelve.find("%lu"), 3, "12"));
  // The most the queue holds still fits NOTIFYICONDATA's 64 bytes with its NUL.
  EXPECT_LT(TrayTip(kQueueBound).size(), 64u) << TrayTip(kQueueBound);
  EXPECT_NE(TrayTip(kQueueBound).find("100000"), std::string::npos) << TrayTip(kQueueBound);
}

}  // namespace
}  // namespace vemlo
