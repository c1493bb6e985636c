/*
 * Drives top-level and child windows with synthetic input and checks the non-client frame, hit
 * tests, painting and captured surfaces. It also checks focus and keys, mouse capture, disabled
 * owners, scroll bars, message boxes, window regions, menus, the clipboard and dropped files.
 * UiTest clears the Recorder before each test, and afterwards releases capture and destroys every
 * top-level window, so no state carries over. Most checks inject input or send a message, run
 * PumpMessages, and then read back window state or the messages the Recorder saw for a window.
 */
#include <gtest/gtest.h>

#include "UserTestSupport.h"
#include "platform/present/Surface.h"
#include "platform/testkit/Input.h"
#include "platform/testkit/Responders.h"
#include "platform/user/UserHooks.h"

using namespace usertest;
using namespace qf::testkit;

namespace {

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override { Recorder::Get().Clear(); }
  void TearDown() override {
    ReleaseCapture();
    EnumWindows([](HWND h, LPARAM) { return DestroyWindow(h), TRUE; }, 0);
    PumpMessages();
  }
};

struct NcCase {
  DWORD style;
  DWORD exStyle;
  RECT client;  // in window coordinates, for a 400x300 window
};

}  // namespace

TEST_F(UiTest, ClientAreaFollowsFrameCaptionEdgesAndScrollBars) {
  // The expected client rectangles show the frame sizes. A sizable overlapped window has 4-pixel
  // edges and its client starts at 23, and a fixed captioned popup has 3-pixel edges and starts at
  // 22. A tool window's caption ends at 18, a client edge takes 2, and each scroll bar takes 17
  // (400 - 17 = 383).
  const NcCase cases[] = {
      {WS_OVERLAPPEDWINDOW, 0, {4, 23, 396, 296}},
      {WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, {3, 22, 397, 297}},
      {WS_POPUP | WS_BORDER, 0, {1, 1, 399, 299}},
      {WS_POPUP, 0, {0, 0, 400, 300}},
      {WS_POPUP | WS_CAPTION, WS_EX_TOOLWINDOW, {3, 18, 397, 297}},
      {WS_POPUP, WS_EX_CLIENTEDGE, {2, 2, 398, 298}},
      {WS_POPUP | WS_VSCROLL | WS_HSCROLL, 0, {0, 0, 383, 283}},
      {WS_POPUP | WS_VSCROLL, WS_EX_LEFTSCROLLBAR, {17, 0, 400, 300}},
      {WS_POPUP | WS_THICKFRAME, WS_EX_DLGMODALFRAME, {4, 4, 396, 296}},
  };
  for (const auto& c : cases) {
    // The window rectangle runs from 100,100 to 500,400, which is 400 x 300.
    HWND h = MakeTopLevel(c.style, RECT{100, 100, 500, 400}, nullptr, c.exStyle);
    POINT origin{0, 0};
    ClientToScreen(h, &origin);
    RECT client;
    GetClientRect(h, &client);
    // The client origin on screen minus the window origin 100,100 puts the client area in window
    // coordinates.
    RECT got{origin.x - 100, origin.y - 100, origin.x - 100 + client.right, origin.y - 100 + client.bottom};
    EXPECT_TRUE(EqualRect(&got, &c.client))
        << std::hex << c.style << " ex " << c.exStyle << std::dec << ": " << got.left << "," << got.top << ","
        << got.right << "," << got.bottom;
    RECT adjusted = client;
    AdjustWindowRectEx(&adjusted, c.style, FALSE, c.exStyle);
    // AdjustWindowRectEx does not count scroll bars, so the round trip back to a 400-wide window
    // is checked only for styles without them.
    if (!(c.style & (WS_VSCROLL | WS_HSCROLL))) {
      EXPECT_EQ(adjusted.right - adjusted.left, 400) << std::hex << c.style;
    }
    DestroyWindow(h);
  }
}

TEST_F(UiTest, HitTestsOfTheStandardFrame) {
  HWND h = MakeTopLevel(WS_OVERLAPPEDWINDOW, RECT{100, 100, 500, 400});
  HWND dlg = MakeTopLevel(WS_POPUP | WS_CAPTION | WS_SYSMENU, RECT{600, 100, 800, 300});
  // Points are in window coordinates. On the 400-wide window the close, maximise and minimise
  // buttons sit about 20 pixels apart from the right edge, and the outer pixels are sizing edges.
  // The dialog has no sizing frame, so its edge reports HTBORDER instead of HTLEFT.
  struct {
    HWND wnd;
    POINT pt;  // window coordinates
    LRESULT hit;
  } cases[] = {
      {h, {200, 10}, HTCAPTION},   {h, {390, 10}, HTCLOSE},     {h, {370, 10}, HTMAXBUTTON},
      {h, {350, 10}, HTMINBUTTON}, {h, {8, 10}, HTSYSMENU},     {h, {1, 1}, HTTOPLEFT},
      {h, {200, 1}, HTTOP},        {h, {398, 150}, HTRIGHT},    {h, {398, 298}, HTBOTTOMRIGHT},
      {h, {1, 150}, HTLEFT},       {h, {200, 298}, HTBOTTOM},   {h, {1, 290}, HTBOTTOMLEFT},
      {h, {200, 150}, HTCLIENT},   {h, {500, 500}, HTNOWHERE},  {dlg, {1, 100}, HTBORDER},
      {dlg, {190, 10}, HTCLOSE},   {dlg, {170, 10}, HTCAPTION},
  };
  for (auto& c : cases) {
    RECT wr;
    GetWindowRect(c.wnd, &wr);
    // WM_NCHITTEST takes screen coordinates, packed into lParam by MAKELONG.
    POINT s{wr.left + c.pt.x, wr.top + c.pt.y};
    EXPECT_EQ(SendMessageW(c.wnd, WM_NCHITTEST, 0, MAKELONG(s.x, s.y)), c.hit) << c.pt.x << "," << c.pt.y;
  }
}

TEST_F(UiTest, DraggingTheCaptionMovesAndTheFrameSizes) {
  HWND h = MakeTopLevel(WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{100, 100, 500, 400});
  PumpMessages();
  // (300, 110) is 10 pixels into the window's top, in the caption. The 50, 50 drag moves the
  // window from 100,100 to 150,150.
  MouseMove(POINT{300, 110});
  MouseDown(POINT{300, 110});
  MouseMove(POINT{350, 160});
  MouseUp(POINT{350, 160});
  PumpMessages();
  RECT r;
  GetWindowRect(h, &r);
  EXPECT_EQ(r.left, 150);
  EXPECT_EQ(r.top, 150);
  EXPECT_EQ(GetCapture(), nullptr);
  auto seen = Recorder::Get().Messages(h);
  EXPECT_NE(std::find(seen.begin(), seen.end(), WM_ENTERSIZEMOVE), seen.end());
  EXPECT_NE(std::find(seen.begin(), seen.end(), WM_EXITSIZEMOVE), seen.end());

  // Bottom-right corner: sizes, never below the minimum tracking size.
  MouseMove(POINT{548, 448});
  // After the move the window spans 150 to 550 by 150 to 450, so (548, 448) is 2 pixels inside the
  // bottom-right corner, the HTBOTTOMRIGHT spot in the hit test table.
  MouseDown(POINT{548, 448});
  MouseMove(POINT{100, 100});
  MouseUp(POINT{100, 100});
  PumpMessages();
  GetWindowRect(h, &r);
  // Dragging the corner past the top-left would give a negative size. Instead the left edge stays
  // put and the size stops at SM_CXMIN by SM_CYMIN.
  EXPECT_EQ(r.left, 150);
  EXPECT_EQ(r.right - r.left, GetSystemMetrics(SM_CXMIN));
  EXPECT_EQ(r.bottom - r.top, GetSystemMetrics(SM_CYMIN));
}

TEST_F(UiTest, CloseButtonClosesTheWindow) {
  HWND h = MakeTopLevel(WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{100, 100, 500, 400});
  PumpMessages();
  // (490, 110) is (390, 10) in the window at 100,100, the HTCLOSE point in the hit test table.
  Click(POINT{490, 110});
  PumpMessages();
  EXPECT_FALSE(IsWindow(h));
}

TEST_F(UiTest, InvalidationPaintsTheUpdateAreaOnce) {
  // Statics, so the captureless window procedure lambda can write them.
  static RECT painted;
  static int paints = 0;
  static BOOL eraseFlag = TRUE;
  WNDCLASSEXW wc;
  wc.lpszClassName = u"QfPainter";
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(6));
  wc.lpfnWndProc = [](HWND hw, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_PAINT) {
      PAINTSTRUCT ps;
      BeginPaint(hw, &ps);
      painted = ps.rcPaint;
      eraseFlag = ps.fErase;
      ++paints;
      EndPaint(hw, &ps);
      return 0;
    }
    return DefWindowProcW(hw, m, w, l);
  };
  RegisterClassExW(&wc);
  HWND h = CreateWindowExW(0, u"QfPainter", u"", WS_POPUP | WS_VISIBLE, 10, 10, 200, 100, nullptr, nullptr,
                           nullptr, nullptr);
  PumpMessages();
  // Showing the window gives one paint before any invalidation.
  EXPECT_EQ(paints, 1);
  RECT a{10, 10, 20, 20};
  RECT b{50, 30, 60, 40};
  InvalidateRect(h, &a, TRUE);
  InvalidateRect(h, &b, FALSE);
  PumpMessages();
  // Both invalidations merge into a single WM_PAINT whose rcPaint is their bounding box, from
  // 10,10 to 60,40.
  EXPECT_EQ(paints, 2);
  RECT expect{10, 10, 60, 40};
  EXPECT_TRUE(EqualRect(&painted, &expect));
  EXPECT_FALSE(eraseFlag);  // the class brush erased it
  // Validated parts do not paint; hidden windows do not paint.
  InvalidateRect(h, &a, TRUE);
  // Validating the whole window removes the pending update, so pumping sends no WM_PAINT.
  ValidateRect(h, nullptr);
  PumpMessages();
  EXPECT_EQ(paints, 2);
  ShowWindow(h, SW_HIDE);
  InvalidateRect(h, nullptr, TRUE);
  PumpMessages();
  EXPECT_EQ(paints, 2);
  // UpdateWindow paints at once, without the queue.
  ShowWindow(h, SW_SHOWNA);
  UpdateWindow(h);
  // Checked without pumping, because UpdateWindow sent WM_PAINT directly.
  EXPECT_EQ(paints, 3);
  DestroyWindow(h);
}

TEST_F(UiTest, SurfaceHoldsFrameAndErasedClient) {
  HWND h = MakeTopLevel(WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{100, 100, 300, 250});
  PumpMessages();
  // The capture covers the whole 200 x 150 window, frame included.
  auto shot = qf::present::CaptureWindow(h);
  ASSERT_EQ(shot.width, 200);
  ASSERT_EQ(shot.height, 150);
  auto rgb = [](COLORREF c) { return qf::present::ToPixel(c) & 0xFFFFFF; };
  // (100, 100) lies in the client area, erased to COLOR_WINDOW. Row 12 falls inside the caption,
  // which the frame table places between 4 and 23 down. Both sides are masked to the low 24 bits,
  // so only the colour is compared.
  EXPECT_EQ(shot.Row(100)[100] & 0xFFFFFF, rgb(GetSysColor(COLOR_WINDOW)));
  EXPECT_EQ(shot.Row(12)[60] & 0xFFFFFF, rgb(GetSysColor(COLOR_ACTIVECAPTION)));
  HWND child = MakeChild(h, RECT{10, 10, 50, 30});
  PumpMessages();
  auto part = qf::present::CaptureWindow(child);
  // Capturing a child gives only the child's own 40 x 20 area.
  EXPECT_EQ(part.width, 40);
  EXPECT_EQ(part.height, 20);
}

TEST_F(UiTest, ClicksAndKeysReachTheRightWindows) {
  HWND top = MakeTopLevel(WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{100, 100, 500, 400});
  HWND child = MakeChild(top, RECT{20, 30, 120, 80});
  HWND other = MakeTopLevel(WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{600, 100, 800, 300});
  PumpMessages();
  // other, the last window made, is active before the click.
  ASSERT_EQ(GetActiveWindow(), other);
  Recorder::Get().Clear();
  ClickWindow(child, POINT{5, 6});
  PumpMessages();
  EXPECT_EQ(GetActiveWindow(), top);  // a click activates the window under it
  auto all = Recorder::Get().All();
  auto down = std::find_if(all.begin(), all.end(),
                           [&](const Seen& s) { return s.wnd == child && s.msg == WM_LBUTTONDOWN; });
  ASSERT_NE(down, all.end());
  // lParam holds the child's client coordinates (5, 6), and wParam the button flag.
  EXPECT_EQ(down->lParam, MAKELONG(5, 6));
  EXPECT_EQ(down->wParam, MK_LBUTTON);

  // A second press in the double-click window of a CS_DBLCLKS class.
  Recorder::Get().Clear();
  MouseDown(ScreenPoint(child, POINT{5, 6}));
  MouseUp(ScreenPoint(child, POINT{5, 6}));
  PumpMessages();
  // The list names messages to leave out. Within the double-click time, the second press arrives
  // as WM_LBUTTONDBLCLK instead of WM_LBUTTONDOWN.
  EXPECT_EQ(Recorder::Get().Messages(child, {WM_SETCURSOR, WM_NCHITTEST, WM_MOUSEMOVE}),
            (std::vector<UINT>{WM_LBUTTONDBLCLK, WM_LBUTTONUP}));

  SetFocus(child);
  Recorder::Get().Clear();
  PressKey('A', {VK_SHIFT});
  PumpMessages();
  auto keys = Recorder::Get().All();
  std::vector<std::pair<UINT, WPARAM>> got;
  for (auto& s : keys)
    if (s.wnd == child) got.emplace_back(s.msg, s.wParam);
  std::vector<std::pair<UINT, WPARAM>> expect = {
      {WM_KEYDOWN, VK_SHIFT}, {WM_KEYDOWN, 'A'}, {WM_CHAR, 'A'}, {WM_KEYUP, 'A'}, {WM_KEYUP, VK_SHIFT}};
  EXPECT_EQ(got, expect);
  // GetKeyState is negative while a key is down, so this shows Shift is up again after PressKey.
  EXPECT_GE(GetKeyState(VK_SHIFT), 0);

  // Capture keeps the mouse on one window, in its client coordinates.
  SetCapture(child);
  Recorder::Get().Clear();
  // (700, 200) is over the other window, yet the move goes to the capturing child.
  MouseMove(POINT{700, 200});
  PumpMessages();
  auto cap = Recorder::Get().All();
  ASSERT_FALSE(cap.empty());
  EXPECT_EQ(cap.back().wnd, child);
  EXPECT_EQ(cap.back().msg, WM_MOUSEMOVE);
  ReleaseCapture();

  // Alt+F4 closes the active window.
  PressKey(VK_F4, {VK_MENU});
  PumpMessages();
  // top became active through the click above, so it is the window that Alt+F4 closes.
  EXPECT_FALSE(IsWindow(top));
}

TEST_F(UiTest, DisabledOwnerIgnoresClicksWhileItsPopupIsUp) {
  HWND owner = MakeTopLevel(WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{100, 100, 500, 400});
  // popup is owned by owner, and while owner is disabled the popup stays the active window.
  HWND popup = MakeTopLevel(WS_POPUP | WS_CAPTION | WS_VISIBLE, RECT{600, 100, 700, 200}, owner);
  EnableWindow(owner, FALSE);
  PumpMessages();
  Recorder::Get().Clear();
  // (300, 300) is inside the disabled owner.
  Click(POINT{300, 300});
  PumpMessages();
  // As in the double-click check, the list names messages to skip, so the owner must have seen
  // nothing but hit tests.
  EXPECT_TRUE(Recorder::Get().Messages(owner, {WM_NCHITTEST}).empty());
  EXPECT_EQ(GetActiveWindow(), popup);
  EnableWindow(owner, TRUE);
  DestroyWindow(popup);
  // Once the popup is gone, activation returns to its re-enabled owner.
  EXPECT_EQ(GetActiveWindow(), owner);
}

TEST_F(UiTest, ScrollApiShowsBarsAndClampsPositions) {
  HWND h = MakeTopLevel(WS_POPUP | WS_VISIBLE, RECT{0, 0, 200, 100});
  SCROLLINFO si;
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  si.nMin = 0;
  si.nMax = 99;
  si.nPage = 10;
  si.nPos = 95;
  // With range 0 to 99 and page 10, the highest position is 99 - 10 + 1 = 90, so 95 is clamped and
  // 90 is returned. A range that needs the bar adds WS_VSCROLL.
  EXPECT_EQ(SetScrollInfo(h, SB_VERT, &si, TRUE), 90);  // the last page starts at 90
  EXPECT_TRUE(GetWindowLongPtrW(h, GWL_STYLE) & WS_VSCROLL);
  RECT rc;
  GetClientRect(h, &rc);
  // The vertical bar takes its width out of the client area.
  EXPECT_EQ(rc.right, 200 - GetSystemMetrics(SM_CXVSCROLL));
  // SetScrollPos returns the old position, 90, and clamps -5 to 0.
  EXPECT_EQ(SetScrollPos(h, SB_VERT, -5, FALSE), 90);
  EXPECT_EQ(GetScrollPos(h, SB_VERT), 0);
  si.fMask = SIF_PAGE;
  si.nPage = 200;  // the page covers the range: the bar goes away
  SetScrollInfo(h, SB_VERT, &si, TRUE);
  EXPECT_FALSE(GetWindowLongPtrW(h, GWL_STYLE) & WS_VSCROLL);
  SCROLLINFO got;
  got.fMask = SIF_ALL;
  ASSERT_TRUE(GetScrollInfo(h, SB_VERT, &got));
  // The stored page is cut to the size of the range, 99 - 0 + 1 = 100.
  EXPECT_EQ(got.nPage, 100u);
  EXPECT_TRUE(ShowScrollBar(h, SB_HORZ, TRUE));
  GetClientRect(h, &rc);
  EXPECT_EQ(rc.bottom, 100 - GetSystemMetrics(SM_CYHSCROLL));
}

TEST_F(UiTest, MessageBoxesTakeScriptedAnswers) {
  EXPECT_EQ(MessageBoxW(nullptr, u"Save?", u"Q", MB_YESNO | MB_DEFBUTTON2), IDNO);  // nobody answers: default
  MessageBoxResponder responder;
  // There is one scripted answer: the first box returns IDYES, and the next falls back to its
  // default button, OK.
  responder.Answer({IDYES});
  EXPECT_EQ(MessageBoxW(nullptr, u"Save?", u"Q", MB_YESNOCANCEL), IDYES);
  EXPECT_EQ(MessageBoxW(nullptr, u"Again?", nullptr, MB_OKCANCEL), IDOK);
  auto shown = responder.Shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].text, u"Save?");
  // A null caption is recorded as Error.
  EXPECT_EQ(shown[1].caption, u"Error");
}

TEST_F(UiTest, WindowRegionsShapeHitTesting) {
  HWND h = MakeTopLevel(WS_POPUP | WS_VISIBLE, RECT{100, 100, 200, 200});
  // (102, 102) is (2, 2) in the window: inside its rectangle but outside the ellipse set next.
  // (150, 150), the ellipse's centre, is inside it.
  EXPECT_EQ(WindowFromPoint(POINT{102, 102}), h);
  // After a successful SetWindowRgn the system owns the region, so the test does not delete it.
  SetWindowRgn(h, CreateEllipticRgn(0, 0, 100, 100), TRUE);
  EXPECT_EQ(WindowFromPoint(POINT{102, 102}), nullptr);  // outside the ellipse
  EXPECT_EQ(WindowFromPoint(POINT{150, 150}), h);
  HRGN copy = CreateRectRgn(0, 0, 0, 0);
  // GetWindowRgn copies the window's region, in window coordinates, into the caller's region.
  EXPECT_NE(GetWindowRgn(h, copy), ERROR);
  EXPECT_TRUE(PtInRegion(copy, 50, 50));
  EXPECT_FALSE(PtInRegion(copy, 2, 2));
  DeleteObject(copy);
  SetWindowRgn(h, nullptr, FALSE);
  EXPECT_EQ(WindowFromPoint(POINT{102, 102}), h);
  EXPECT_EQ(GetWindowRgn(h, nullptr), ERROR);
}

TEST_F(UiTest, PopupAndSystemMenusClipboardAndDroppedFiles) {
  HWND h = MakeTopLevel(WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{100, 100, 400, 300});
  HMENU popup = CreatePopupMenu();
  HMENU sub = CreatePopupMenu();
  AppendMenuW(sub, MF_STRING, 301, u"Deep");
  AppendMenuW(popup, MF_STRING, 101, u"&Open");
  AppendMenuW(popup, MF_STRING | MF_GRAYED, 102, u"Gone");
  AppendMenuW(popup, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), u"More");
  EXPECT_EQ(GetMenuItemCount(popup), 3);
  EXPECT_EQ(GetSubMenu(popup, 2), sub);
  MenuResponder menus;
  // Each scripted choice serves one TrackPopupMenuEx call. 301 is picked from the submenu and
  // returned, and the disabled 102 gives 0. 101 is sent as WM_COMMAND because the third call lacks
  // TPM_RETURNCMD.
  menus.Choose(301);
  menus.Choose(102);  // disabled: nothing chosen
  menus.Choose(101);
  EXPECT_EQ(TrackPopupMenuEx(popup, TPM_RETURNCMD, 150, 150, h, nullptr), 301);
  EXPECT_EQ(TrackPopupMenuEx(popup, TPM_RETURNCMD, 150, 150, h, nullptr), 0);
  PumpMessages();
  Recorder::Get().Clear();
  TrackPopupMenuEx(popup, 0, 150, 150, h, nullptr);
  PumpMessages();
  auto all = Recorder::Get().All();
  auto cmd = std::find_if(all.begin(), all.end(), [](const Seen& s) { return s.msg == WM_COMMAND; });
  ASSERT_NE(cmd, all.end());
  EXPECT_EQ(cmd->wParam, 101u);
  DestroyMenu(popup);
  // Destroying the popup also destroys the submenu attached to it.
  EXPECT_FALSE(IsMenu(sub));

  // The system menu's commands come back as WM_SYSCOMMAND: close ends the window.
  HMENU sys = GetSystemMenu(h, FALSE);
  // Maximize is not greyed in the system menu of an overlapped window.
  EXPECT_EQ(GetMenuState(sys, SC_MAXIMIZE, MF_BYCOMMAND) & MF_GRAYED, 0u);
  menus.Choose(SC_CLOSE);
  TrackPopupMenuEx(sys, 0, 110, 110, h, nullptr);
  PumpMessages();
  EXPECT_FALSE(IsWindow(h));

  // Text set through the helper shows up as CF_UNICODETEXT, and EmptyClipboard removes it.
  qf::user::SetClipboardText(u"copied");
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  EXPECT_EQ(qf::user::GetClipboardText(), u"copied");
  EmptyClipboard();
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));

  // Files dropped on a child reach the parent that accepts them, in its coordinates.
  HWND target = MakeTopLevel(WS_POPUP | WS_VISIBLE, RECT{0, 0, 200, 200}, nullptr, WS_EX_ACCEPTFILES);
  HWND child = MakeChild(target, RECT{20, 30, 80, 90});
  // A window without WS_EX_ACCEPTFILES, and with no parent that accepts files, takes no drop.
  EXPECT_FALSE(qf::user::DropFiles(MakeTopLevel(WS_POPUP), {u"/x"}, POINT{0, 0}));  // refuses files
  ASSERT_TRUE(qf::user::DropFiles(child, {u"/photos/a.jpg", u"/photos/b.png"}, POINT{5, 5}));
  Recorder::Get().Clear();
  // The drop arrives through the queue, so the Recorder sees it only after pumping.
  PumpMessages();
  all = Recorder::Get().All();
  auto drop = std::find_if(all.begin(), all.end(), [](const Seen& s) { return s.msg == WM_DROPFILES; });
  ASSERT_NE(drop, all.end());
  EXPECT_EQ(drop->wnd, target);
  auto hdrop = reinterpret_cast<HDROP>(drop->wParam);
  // The index 0xFFFFFFFF asks for the number of files.
  EXPECT_EQ(DragQueryFileW(hdrop, 0xFFFFFFFF, nullptr, 0), 2u);
  char16_t name[MAX_PATH];
  // With no buffer, the call returns the name's length without the terminator: /photos/b.png is 13
  // characters.
  EXPECT_EQ(DragQueryFileW(hdrop, 1, nullptr, 0), 13u);
  DragQueryFileW(hdrop, 1, name, MAX_PATH);
  EXPECT_EQ(std::u16string(name), u"/photos/b.png");
  POINT pt;
  DragQueryPoint(hdrop, &pt);
  // The drop point (5, 5) in the child at 20,30 becomes (25, 35) in the target's client area.
  EXPECT_EQ(pt.x, 25);
  EXPECT_EQ(pt.y, 35);
  DragFinish(hdrop);
  // After DragFinish the handle lists no files.
  EXPECT_EQ(DragQueryFileW(hdrop, 0xFFFFFFFF, nullptr, 0), 0u);
}
