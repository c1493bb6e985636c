// Exact update regions, window regions in painting, layered windows on the software
// screen and the drawn, blinking caret.
#include <gtest/gtest.h>

#include "UserTestSupport.h"
#include "platform/gdi/Gdi.h"
#include "platform/present/Surface.h"
#include "platform/testkit/Clock.h"
#include "platform/testkit/Input.h"

using namespace qf::testkit;

namespace {

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kWhite = RGB(255, 255, 255);

std::uint32_t Rgb(COLORREF c) { return qf::present::ToPixel(c) & 0xFFFFFF; }

// Paints its whole client area with the colour in GWLP_USERDATA (through the paint DC,
// so only the update region changes) and remembers the update region it was asked for.
struct PaintLog {
  int paints = 0;
  HRGN lastUpdate = nullptr;
};
PaintLog gLog;

LRESULT ColourProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      if (!gLog.lastUpdate) gLog.lastUpdate = CreateRectRgn(0, 0, 0, 0);
      GetUpdateRgn(h, gLog.lastUpdate, FALSE);
      ++gLog.paints;
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      RECT all;
      GetClientRect(h, &all);
      HBRUSH brush = CreateSolidBrush(static_cast<COLORREF>(GetWindowLongPtrW(h, GWLP_USERDATA)));
      FillRect(dc, &all, brush);
      DeleteObject(brush);
      EndPaint(h, &ps);
      return 0;
    }
    default:
      return DefWindowProcW(h, m, w, l);
  }
}

HWND MakeColoured(HWND parent, RECT r, COLORREF colour, DWORD exStyle = 0) {
  static bool registered = false;
  if (!registered) {
    WNDCLASSEXW wc;
    wc.lpszClassName = u"QfColoured";
    wc.lpfnWndProc = ColourProc;
    RegisterClassExW(&wc);
    registered = true;
  }
  DWORD style = (parent ? WS_CHILD : WS_POPUP) | WS_VISIBLE;
  HWND h = CreateWindowExW(exStyle, u"QfColoured", u"", style, r.left, r.top, r.right - r.left,
                           r.bottom - r.top, parent, nullptr, nullptr, nullptr);
  SetWindowLongPtrW(h, GWLP_USERDATA, static_cast<LONG_PTR>(colour));
  InvalidateRect(h, nullptr, TRUE);
  return h;
}

class PaintTest : public ::testing::Test {
 protected:
  void SetUp() override { gLog.paints = 0; }
  void TearDown() override {
    EnumWindows([](HWND h, LPARAM) { return DestroyWindow(h), TRUE; }, 0);
    PumpMessages();
  }
};

}  // namespace

TEST_F(PaintTest, InvalidateRgnRepaintsOnlyTheRegionsBands) {
  HWND h = MakeColoured(nullptr, RECT{0, 0, 100, 100}, kWhite);
  HWND child = MakeColoured(h, RECT{40, 40, 60, 60}, kBlue);
  PumpMessages();
  SetWindowLongPtrW(h, GWLP_USERDATA, static_cast<LONG_PTR>(kRed));
  SetWindowLongPtrW(child, GWLP_USERDATA, static_cast<LONG_PTR>(kGreen));
  // Two separate squares: the area between them (and the child there) stays valid.
  HRGN rgn = CreateRectRgn(0, 0, 20, 20);
  HRGN second = CreateRectRgn(80, 80, 100, 100);
  CombineRgn(rgn, rgn, second, RGN_OR);
  gLog.paints = 0;
  InvalidateRgn(h, rgn, TRUE);
  PumpMessages();
  EXPECT_EQ(gLog.paints, 1);  // the child between the squares is not touched
  EXPECT_TRUE(EqualRgn(gLog.lastUpdate, rgn));
  auto shot = qf::present::CaptureWindow(h);
  struct Probe {
    int x, y;
    COLORREF expect;
  };
  const Probe probes[] = {{5, 5, kRed}, {90, 90, kRed}, {30, 30, kWhite}, {85, 5, kWhite}, {50, 50, kBlue}};
  for (const auto& p : probes) EXPECT_EQ(shot.Row(p.y)[p.x] & 0xFFFFFF, Rgb(p.expect)) << p.x << "," << p.y;

  // A region over the child reaches the child, for the part over it only; a validated
  // part of the region does not paint.
  SetRectRgn(rgn, 45, 45, 100, 50);
  InvalidateRgn(h, rgn, TRUE);
  ValidateRgn(h, second);
  HRGN left = CreateRectRgn(0, 0, 0, 0);
  GetUpdateRgn(h, left, FALSE);
  HRGN expect = CreateRectRgn(45, 45, 100, 50);
  EXPECT_TRUE(EqualRgn(left, expect));
  PumpMessages();
  shot = qf::present::CaptureWindow(h);
  EXPECT_EQ(shot.Row(47)[50] & 0xFFFFFF, Rgb(kGreen));
  EXPECT_EQ(shot.Row(55)[50] & 0xFFFFFF, Rgb(kBlue));
  for (HRGN r : {rgn, second, left, expect}) DeleteObject(r);
}

TEST_F(PaintTest, WindowRegionClipsPaintingAndTheScreen) {
  HWND h = MakeColoured(nullptr, RECT{300, 300, 400, 400}, kRed);
  SetWindowRgn(h, CreateEllipticRgn(0, 0, 100, 100), FALSE);
  HWND child = MakeColoured(h, RECT{0, 0, 100, 20}, kGreen);
  PumpMessages();
  // The corner lies outside the ellipse: nothing of the window or its child is drawn
  // there, on its surface or on the screen.
  auto shot = qf::present::CaptureWindow(h);
  EXPECT_EQ(shot.Row(50)[50] & 0xFFFFFF, Rgb(kRed));
  EXPECT_EQ(shot.Row(15)[50] & 0xFFFFFF, Rgb(kGreen));
  EXPECT_NE(shot.Row(1)[1] & 0xFFFFFF, Rgb(kGreen));
  auto screen = qf::present::ComposeScreen(RECT{300, 300, 400, 400});
  EXPECT_EQ(screen.Row(1)[1] & 0xFFFFFF, Rgb(GetSysColor(COLOR_BACKGROUND)));
  EXPECT_EQ(screen.Row(15)[50] & 0xFFFFFF, Rgb(kGreen));
  EXPECT_EQ(screen.Row(50)[50] & 0xFFFFFF, Rgb(kRed));
  (void)child;
}

TEST_F(PaintTest, LayeredWindowsBlendAndKeyOnTheScreen) {
  struct Case {
    DWORD flags;
    BYTE alpha;
    COLORREF key;
    std::uint32_t left;   // screen pixel over the layered window's red half
    std::uint32_t right;  // over its green half
  };
  const Case cases[] = {
      {LWA_ALPHA, 255, 0, Rgb(kRed), Rgb(kGreen)},
      {LWA_ALPHA, 128, 0, Rgb(RGB(128, 0, 127)), Rgb(RGB(0, 128, 127))},
      {LWA_ALPHA, 0, 0, Rgb(kBlue), Rgb(kBlue)},
      {LWA_COLORKEY, 255, kRed, Rgb(kBlue), Rgb(kGreen)},
      {LWA_COLORKEY | LWA_ALPHA, 128, kRed, Rgb(kBlue), Rgb(RGB(0, 128, 127))},
  };
  HWND below = MakeColoured(nullptr, RECT{500, 100, 600, 200}, kBlue);
  HWND layered = MakeColoured(nullptr, RECT{500, 100, 600, 200}, kRed, WS_EX_LAYERED);
  MakeColoured(layered, RECT{50, 0, 100, 100}, kGreen);
  PumpMessages();
  for (const auto& c : cases) {
    ASSERT_TRUE(SetLayeredWindowAttributes(layered, c.key, c.alpha, c.flags));
    auto screen = qf::present::ComposeScreen(RECT{500, 100, 600, 200});
    EXPECT_EQ(screen.Row(50)[20] & 0xFFFFFF, c.left) << c.flags << "/" << int(c.alpha);
    EXPECT_EQ(screen.Row(50)[80] & 0xFFFFFF, c.right) << c.flags << "/" << int(c.alpha);
    // What lies below the layered window is the lower window alone.
    auto under = qf::present::ComposeBelow(layered, RECT{500, 100, 600, 200});
    EXPECT_EQ(under.Row(50)[20] & 0xFFFFFF, Rgb(kBlue));
  }
  // Only layered windows take the attributes.
  EXPECT_FALSE(SetLayeredWindowAttributes(below, 0, 10, LWA_ALPHA));
}

TEST_F(PaintTest, CaretIsDrawnInvertedAndBlinksOnTheClock) {
  testkit::ScopedVirtualClock clock;
  HWND h = MakeColoured(nullptr, RECT{0, 0, 60, 40}, kWhite);
  PumpMessages();
  SetCaretBlinkTime(500);
  auto at = [&](int x, int y) { return qf::present::CaptureWindow(h).Row(y)[x] & 0xFFFFFF; };
  ASSERT_TRUE(CreateCaret(h, nullptr, 2, 10));
  SetCaretPos(5, 5);
  EXPECT_EQ(at(5, 5), Rgb(kWhite));  // a new caret starts hidden
  ShowCaret(h);
  EXPECT_EQ(at(5, 5), 0u);
  EXPECT_EQ(at(6, 14), 0u);
  EXPECT_EQ(at(7, 5), Rgb(kWhite));
  // Blinks off and on again with the blink time.
  clock->Advance(500);
  PumpMessages();
  EXPECT_EQ(at(5, 5), Rgb(kWhite));
  clock->Advance(500);
  PumpMessages();
  EXPECT_EQ(at(5, 5), 0u);
  // Moving takes it from the old place; painting over it keeps it drawn once.
  SetCaretPos(20, 5);
  EXPECT_EQ(at(5, 5), Rgb(kWhite));
  EXPECT_EQ(at(20, 5), 0u);
  InvalidateRect(h, nullptr, TRUE);
  PumpMessages();
  EXPECT_EQ(at(20, 5), 0u);
  // Hidden, it stays away however long the clock runs; destroyed, it is gone.
  HideCaret(h);
  EXPECT_EQ(at(20, 5), Rgb(kWhite));
  clock->Advance(1500);
  PumpMessages();
  EXPECT_EQ(at(20, 5), Rgb(kWhite));
  ShowCaret(h);
  EXPECT_EQ(at(20, 5), 0u);
  DestroyCaret();
  EXPECT_EQ(at(20, 5), Rgb(kWhite));
  SetCaretBlinkTime(530);
}

TEST_F(PaintTest, DCsTakeOrLeaveACallersRegion) {
  struct Case {
    DWORD flags;
    std::uint32_t inside;   // pixel inside the caller's region after filling the whole DC
    std::uint32_t outside;  // pixel outside it
  };
  const Case cases[] = {
      {DCX_CACHE, Rgb(kRed), Rgb(kRed)},
      {DCX_CACHE | DCX_INTERSECTRGN, Rgb(kRed), Rgb(kWhite)},
      {DCX_CACHE | DCX_EXCLUDERGN, Rgb(kWhite), Rgb(kRed)},
  };
  HWND h = MakeColoured(nullptr, RECT{0, 0, 60, 60}, kWhite);
  for (const auto& c : cases) {
    InvalidateRect(h, nullptr, TRUE);
    PumpMessages();
    HRGN rgn = CreateRectRgn(10, 10, 30, 30);
    HDC dc = GetDCEx(h, rgn, c.flags);
    RECT all{0, 0, 60, 60};
    HBRUSH red = CreateSolidBrush(kRed);
    FillRect(dc, &all, red);
    DeleteObject(red);
    ReleaseDC(h, dc);
    DeleteObject(rgn);
    auto shot = qf::present::CaptureWindow(h);
    EXPECT_EQ(shot.Row(20)[20] & 0xFFFFFF, c.inside) << c.flags;
    EXPECT_EQ(shot.Row(45)[45] & 0xFFFFFF, c.outside) << c.flags;
  }
}
