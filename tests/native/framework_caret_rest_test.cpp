#include <gtest/gtest.h>

#include "framework/caret_rest.h"

namespace velk::framework {
namespace {

TEST(CaretRest, WebKitsCaretIsStilledWhereTheDesktopDoesNotBlinkOrOnceItRests) {
  struct Case {
    const char* name;
    bool blink, resting;
    bool want_override;
  };
  const Case cases[] = {
      {"blinking desktop, recent input", true, false, false},
      {"blinking desktop, resting", true, true, true},
      // Blinking off would hand WebKit no interval, and its caret timer would spin.
      {"desktop blink off", false, false, true},
  };
  for (const auto& c : cases) {
    auto plan = plan_web_caret({c.blink, 1200, 10}, c.resting);
    EXPECT_EQ(plan.override, c.want_override) << c.name;
    if (plan.override) EXPECT_EQ(plan.time_ms, kStillCaretTime) << c.name;
  }
  // GTK's fields scale the blink time by 2/3 in int arithmetic.
  EXPECT_LT(static_cast<long long>(kStillCaretTime) * 2, 2147483647LL);
}

TEST(CaretRest, RestsAfterTheDesktopsTimeoutSinceTheLastInput) {
  DesktopCaret blinking{true, 1200, 10};
  EXPECT_EQ(ms_until_rest(blinking, 0), 10'000);
  EXPECT_EQ(ms_until_rest(blinking, 9'999), 1);
  EXPECT_EQ(ms_until_rest(blinking, 10'000), 0);
  EXPECT_EQ(ms_until_rest(blinking, 60'000), 0);
  EXPECT_EQ(ms_until_rest({true, 1200, 0}, 0), 1'000);  // a zero timeout is read as GTK's minimum
  EXPECT_LT(ms_until_rest({false, 1200, 10}, 0), 0);     // already still: nothing to wait for
}

}  // namespace
}  // namespace velk::framework
