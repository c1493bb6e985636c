/*
 * Checks that the X11 presenter shows a framed window with a sunken, scrolled child exactly as the
 * headless surface draws it. It starts its own Xvfb, points DISPLAY at it, and compares both
 * captures on the low 24 bits of each pixel. When QF_BIN_DIR is set, the shown image is also saved
 * as a PNG.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "XvfbServer.h"
#include "platform/present/Surface.h"
#include "platform/testkit/Input.h"
#include "platform/user/WinUser.h"

namespace {

// Leaves all drawing to the default procedure, so both captures come from the same default
// painting.
LRESULT PaintProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

}  // namespace

TEST(X11Presenter, ShowsTheSamePixelsAsTheHeadlessSurface) {
  x11test::XvfbServer server;
  if (server.Display().empty()) GTEST_SKIP() << "Xvfb did not start";
  setenv("DISPLAY", server.Display().c_str(), 1);
  // Skips when Xvfb gives no display name, but fails if the presenter cannot start on a running
  // server.
  ASSERT_TRUE(qf::present::StartX11Presenter());

  WNDCLASSEXW wc;
  wc.lpszClassName = u"QfX11Probe";
  wc.lpfnWndProc = PaintProc;
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(6));
  RegisterClassExW(&wc);
  HWND top = CreateWindowExW(0, u"QfX11Probe", u"Probe", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 60, 320, 200,
                             nullptr, nullptr, nullptr, nullptr);
  CreateWindowExW(WS_EX_CLIENTEDGE, u"QfX11Probe", u"", WS_CHILD | WS_VISIBLE | WS_VSCROLL, 20, 20, 120, 80,
                  top, nullptr, nullptr, nullptr);
  qf::testkit::PumpMessages();

  auto headless = qf::present::CaptureWindow(top);
  auto shown = qf::present::ReadBackX11Window(top);
  ASSERT_EQ(shown.width, headless.width);
  ASSERT_EQ(shown.height, headless.height);
  int differing = 0;
  for (int y = 0; y < shown.height; ++y)
    for (int x = 0; x < shown.width; ++x)
      differing += (shown.Row(y)[x] & 0xFFFFFF) != (headless.Row(y)[x] & 0xFFFFFF);
  EXPECT_EQ(differing, 0);
  if (const char* out = std::getenv("QF_BIN_DIR")) {
    EXPECT_TRUE(qf::present::WritePng(shown, std::string(out) + "/x11_probe.png"));
  }

  DestroyWindow(top);
  qf::present::StopX11Presenter();
}
