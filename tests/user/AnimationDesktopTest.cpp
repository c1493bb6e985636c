// Window animations and the desktop window manager: without animation or compositing,
// the calls reach their end state at once and report success.
#include <gtest/gtest.h>

#include "UserTestSupport.h"
#include "platform/testkit/Input.h"

using namespace usertest;

TEST(AnimationDesktop, AnimateWindowEndsShownOrHiddenAtOnce) {
  HWND h = MakeTopLevel(WS_POPUP, RECT{10, 10, 110, 110});
  struct Case {
    DWORD flags;
    bool visible;
    bool active;
  };
  const Case cases[] = {
      {AW_BLEND | AW_CENTER | AW_ACTIVATE, true, true},
      {AW_BLEND | AW_CENTER | AW_HIDE, false, false},
      {AW_SLIDE | AW_VER_POSITIVE, true, false},
      {AW_SLIDE | AW_VER_NEGATIVE | AW_HIDE, false, false},
  };
  for (const auto& c : cases) {
    // Activation is cleared before each case, so only AW_ACTIVATE can make h the active window.
    SetActiveWindow(nullptr);
    EXPECT_TRUE(AnimateWindow(h, 200, c.flags));
    EXPECT_EQ(IsWindowVisible(h) != FALSE, c.visible) << c.flags;
    EXPECT_EQ(GetActiveWindow() == h, c.active) << c.flags;
  }
  DestroyWindow(h);
  // h is no longer a window, so the call fails.
  EXPECT_FALSE(AnimateWindow(h, 200, AW_HIDE));

  BOOL composed = TRUE;
  // A return of 0 is success, and composition is reported off. A null output pointer gives an
  // error.
  EXPECT_EQ(DwmIsCompositionEnabled(&composed), 0);
  EXPECT_FALSE(composed);
  EXPECT_NE(DwmIsCompositionEnabled(nullptr), 0);
  h = MakeTopLevel(WS_POPUP, RECT{10, 10, 110, 110});
  DWORD policy = DWMNCRP_DISABLED;
  // Setting the attribute succeeds on a live window and fails once that window is destroyed.
  EXPECT_EQ(DwmSetWindowAttribute(h, DWMWA_NCRENDERING_POLICY, &policy, sizeof policy), 0);
  DestroyWindow(h);
  EXPECT_NE(DwmSetWindowAttribute(h, DWMWA_NCRENDERING_POLICY, &policy, sizeof policy), 0);
  qf::testkit::PumpMessages();
}
