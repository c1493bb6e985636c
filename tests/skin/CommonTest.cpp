/*
 * Tests LUCommon helpers used by skinned controls: DPI scaling, rectangle fitting and
 * glyph-caption layout arithmetic, screen cursor slots, icon sizes, window-coordinate conversions,
 * painting a parent's background, printing child windows, frame drawing and themed element states.
 * The CommonWindows fixture builds a form with a visible windowed child, a hidden windowed child
 * and a graphic control. Recorder replaces a control's WindowProc to capture paint-related
 * messages and puts the old one back when destroyed. Several tests change process-wide state
 * (screen DPI, cursor table, icon reader, theme hooks) and set it back to a neutral value before
 * they end.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/gdi/Gdi.h"
#include "platform/user/WinUser.h"
#include "skin/LUCommon.h"
#include "vcl/Forms.h"

// At 120 dpi, 10 × 120 / 96 = 12.5, which rounds up to 13; at 96 dpi the value stays 10.
TEST(LUCommon, ScaleByDPIRoundsHalfAwayFromZero) {
  GdiSetScreenDpi(120);
  ResetScreenPixelsPerInch();
  EXPECT_EQ(ScaleByDPI(10), 13);
  GdiSetScreenDpi(96);
  ResetScreenPixelsPerInch();
  EXPECT_EQ(ScaleByDPI(10), 10);
}

// Fitting a 400×300 source: into 200×200 it shrinks to 200×150, centred at top 25; into 800×800
// without stretch it keeps 400×300, centred at (200, 250); with stretch it grows to 800×600,
// centred at top 100; non-proportional stretch fills the box.
TEST(LUCommon, FitRectCentered) {
  struct Case {
    TRect box;
    bool proportional, stretch;
    TRect expected;
  } cases[] = {
      {{0, 0, 200, 200}, true, false, {0, 25, 200, 175}},
      {{0, 0, 800, 800}, true, false, {200, 250, 600, 550}},
      {{0, 0, 800, 800}, true, true, {0, 100, 800, 700}},
      {{10, 10, 110, 60}, false, true, {10, 10, 110, 60}},
  };
  for (const auto& c : cases) {
    const TRect r = FitRectCentered(c.box, 400, 300, c.proportional, c.stretch);
    EXPECT_EQ(r.left, c.expected.left);
    EXPECT_EQ(r.top, c.expected.top);
    EXPECT_EQ(r.right, c.expected.right);
    EXPECT_EQ(r.bottom, c.expected.bottom);
  }
}

// Glyph 16 + spacing 4 + text 40 = 60 of the 100-wide box, so the pair starts at 20 and the text
// at 40; vertically (30 - 16) / 2 = 7 and (30 - 13) / 2 = 8; the offset argument shifts all four
// by the same amount.
TEST(LUCommon, GlyphLeftOfCaptionCentred) {
  for (int offset : {0, 1}) {
    TPoint glyph{}, text{};
    CalcGlyphTextLayout(glGlyphLeft, haCenter, vaCenter, 100, 30, 16, 16, 40, 13, offset, 0, 4, glyph, text);
    EXPECT_EQ(glyph.x, 20 + offset);
    EXPECT_EQ(glyph.y, 7 + offset);
    EXPECT_EQ(text.x, 40 + offset);
    EXPECT_EQ(text.y, 8 + offset);
  }
}

TEST(LUCommon, StackedAndRightAlignedLayouts) {
  TPoint glyph{}, text{};
  // Glyph right of the caption, right-aligned: the glyph sits at the far edge.
  CalcGlyphTextLayout(glGlyphRight, haRight, vaBottom, 100, 30, 16, 16, 40, 13, 0, 2, 4, glyph, text);
  // The 2 passed before the spacing of 4 keeps the glyph 2 pixels from the right edge and the text
  // 2 pixels from the bottom.
  EXPECT_EQ(glyph.x, 100 - 2 - 16);
  EXPECT_EQ(text.x, glyph.x - 4 - 40);
  EXPECT_EQ(text.y, 30 - 2 - 13);
  // Glyph above the caption, centred vertically as a pair.
  CalcGlyphTextLayout(glGlyphTop, haCenter, vaCenter, 60, 60, 16, 16, 40, 13, 0, 0, 4, glyph, text);
  // Each is centred on its own width: (60 - 16) / 2 = 22 and (60 - 40) / 2 = 10.
  EXPECT_EQ(glyph.x, 22);
  EXPECT_EQ(text.x, 10);
  EXPECT_EQ(glyph.y, (60 - 13 - 16 - 4) / 2);
  EXPECT_EQ(text.y, glyph.y + 16 + 4);
  // An unknown layout keeps the caller's values.
  glyph = {5, 6};
  // 7 is not a layout value the function handles, so the glyph position passed in comes back
  // unchanged.
  CalcGlyphTextLayout(7, haCenter, vaCenter, 60, 60, 16, 16, 40, 13, 0, 0, 4, glyph, text);
  EXPECT_EQ(glyph.x, 5);
}

namespace {

// Records the messages a control's window procedure sees, with the DC's window origin.
struct Recorder {
  TControl* control;
  // The procedure that was installed before, restored by the destructor.
  std::function<void(TMessage&)> previous;
  // Each captured message with its LParam.
  std::vector<std::pair<UINT, LPARAM>> seen;
  std::function<void(TMessage&)> onMessage;
  explicit Recorder(TControl* c) : control(c), previous(c->WindowProc) {
    // Captured messages are not passed to the previous procedure, so the control's own painting
    // never runs; the lambda holds this, so a Recorder must stay in place while installed.
    c->WindowProc = [this](TMessage& m) {
      if (m.Msg == WM_ERASEBKGND || m.Msg == WM_PAINT || m.Msg == WM_PRINT) {
        seen.emplace_back(m.Msg, m.LParam);
        if (onMessage) onMessage(m);
        return;
      }
      previous(m);
    };
  }
  ~Recorder() { control->WindowProc = previous; }
};

class CommonWindows : public ::testing::Test {
 protected:
  // Form client positions used later: first at (5, 6), 50×40; hidden is windowed but invisible;
  // label has no window of its own.
  void SetUp() override {
    form = new TForm(Application);
    form->SetBounds(100, 50, 300, 200);
    first = new TCustomControl(form);
    first->SetParent(form);
    first->SetBounds(5, 6, 50, 40);
    hidden = new TCustomControl(form);
    hidden->SetParent(form);
    hidden->SetVisible(false);
    label = new TGraphicControl(form);
    label->SetParent(form);
  }
  // The form owns the child controls, so deleting it frees them too.
  void TearDown() override { delete form; }

  TForm* form = nullptr;
  TCustomControl* first = nullptr;
  TCustomControl* hidden = nullptr;
  TGraphicControl* label = nullptr;
};

}  // namespace

// Custom cursors go in the first free slot below the predefined negative ids: -23 here, after
// which -24 is the next free one.
TEST(LUCommonCursors, FreeSlotsLieBelowThePredefinedCursors) {
  const int slot = FindFreeCursorSlot();
  EXPECT_EQ(slot, -23);
  HCURSOR mine = MakeIntCursor(1);
  EXPECT_EQ(AddCustomCursor(mine), -23);
  EXPECT_EQ(GetScreenCursor(-23), mine);
  EXPECT_EQ(FindFreeCursorSlot(), -24);
  SetScreenCursor(-23, GetScreenCursor(0));             // free again for later runs
  EXPECT_NE(GetScreenCursor(-12), GetScreenCursor(0));  // the drag cursor is taken
}

// The stubbed reader gives icon 1 a 32×32 colour bitmap and a 32×64 mask, icon 2 only a mask, and
// fails for icon 3. GetIconSize must take the size from the colour bitmap only, giving 0×0 without
// one, and delete every bitmap the reader handed out, which GetObjectW returning 0 confirms.
TEST(LUCommonIcons, SizeComesFromTheColourBitmapAndBothBitmapsAreFreed) {
  // Static, so the lambda can reach it without captures.
  static std::vector<HBITMAP> handedOut;
  SetIconBitmapsReader([](HICON icon, TIconBitmaps& b) {
    const auto id = reinterpret_cast<std::uintptr_t>(icon);
    if (id == 3) return false;
    b.Mask = CreateBitmap(32, 64, 1, 1, nullptr);
    if (id == 1) b.Color = CreateBitmap(32, 32, 1, 32, nullptr);
    handedOut = {b.Color, b.Mask};
    return true;
  });
  struct Case {
    std::uintptr_t icon;
    LONG cx, cy;
  } cases[] = {{1, 32, 32}, {2, 0, 0}, {3, 0, 0}, {0, 0, 0}};
  for (const auto& c : cases) {
    handedOut.clear();
    const SIZE size = GetIconSize(reinterpret_cast<HICON>(c.icon));
    EXPECT_EQ(size.cx, c.cx) << c.icon;
    EXPECT_EQ(size.cy, c.cy) << c.icon;
    BITMAP info;
    for (HBITMAP b : handedOut) {
      if (b) {
        EXPECT_EQ(GetObjectW(b, sizeof info, &info), 0) << "not deleted, icon " << c.icon;
      }
    }
  }
  SetIconBitmapsReader(nullptr);
}

// These conversions work relative to the window rectangle, which includes the non-client area, not
// the client origin; a client rectangle moves into window coordinates and keeps its size, and a
// null window changes nothing and returns false.
TEST_F(CommonWindows, CoordinatesFollowTheWindowRectangle) {
  HWND wnd = form->Handle();
  RECT window;
  ASSERT_TRUE(GetWindowRect(wnd, &window));
  const TPoint p = ScreenToWindowPoint(wnd, TPoint{window.left + 7, window.top + 9});
  EXPECT_EQ(p.x, 7);
  EXPECT_EQ(p.y, 9);
  const TPoint back = WindowToScreenPoint(wnd, p);
  EXPECT_EQ(back.x, window.left + 7);
  TRect client{0, 0, 10, 10};
  ASSERT_TRUE(ClientRectToWindow(wnd, client));
  POINT origin{0, 0};
  ClientToScreen(wnd, &origin);
  EXPECT_EQ(client.left, origin.x - window.left);
  EXPECT_EQ(client.bottom - client.top, 10);
  // Without a window nothing changes.
  const TPoint same = ScreenToWindowPoint(nullptr, TPoint{3, 4});
  EXPECT_EQ(same.x, 3);
  TRect untouched{1, 2, 3, 4};
  EXPECT_FALSE(ClientRectToWindow(nullptr, untouched));
  EXPECT_EQ(untouched.left, 1);
}

// PaintParentBackground sends the parent WM_ERASEBKGND then WM_PAINT on the child's DC, shifted by
// the child's position (5, 6): parent (10, 10) lands at child (5, 4), and parent (20, 20) at (15,
// 14) stays unpainted because FillRect excludes the right and bottom edges.
TEST_F(CommonWindows, ParentPaintsUnderTheControlInItsOwnCoordinates) {
  Recorder parent(form);
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateBitmap(50, 40, 1, 32, nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  // The parent paints a blue square at (10, 10)..(20, 20) of its client area.
  parent.onMessage = [](TMessage& m) {
    if (m.Msg != WM_PAINT) return;
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    RECT r{10, 10, 20, 20};
    // WParam carries the DC being painted.
    FillRect(reinterpret_cast<HDC>(m.WParam), &r, blue);
    DeleteObject(blue);
  };
  PaintParentBackground(first, dc);
  ASSERT_EQ(parent.seen.size(), 2u);
  EXPECT_EQ(parent.seen[0].first, static_cast<UINT>(WM_ERASEBKGND));
  EXPECT_EQ(parent.seen[1].first, static_cast<UINT>(WM_PAINT));
  EXPECT_EQ(GetPixel(dc, 5, 4), RGB(0, 0, 255));    // parent (10, 10)
  EXPECT_NE(GetPixel(dc, 15, 14), RGB(0, 0, 255));  // parent (20, 20)
  POINT origin;
  GetWindowOrgEx(dc, &origin);
  // The DC's window origin must be back at 0 after the shifted paint.
  EXPECT_EQ(origin.x, 0);
  PaintParentBackground(form, dc);  // no parent: nothing
  EXPECT_EQ(parent.seen.size(), 2u);
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

// With PRF_CHECKVISIBLE, only the visible windowed child gets WM_PRINT, with PRF_NONCLIENT and
// PRF_ERASEBKGND added to its flags; its DoubleBuffered is off while it prints and restored
// afterwards. Without that flag the hidden child is printed too.
TEST_F(CommonWindows, PrintingAFormPrintsItsVisibleWindowedChildren) {
  Recorder one(first), two(hidden);
  first->DoubleBuffered = true;
  bool bufferedDuringPrint = true;
  one.onMessage = [&](TMessage&) { bufferedDuringPrint = first->DoubleBuffered; };
  HDC dc = CreateCompatibleDC(nullptr);
  TMessage print{WM_PRINT, reinterpret_cast<WPARAM>(dc), PRF_CHECKVISIBLE | PRF_CLIENT, 0};
  PrintChildControls(form, print);
  ASSERT_EQ(one.seen.size(), 1u);
  EXPECT_EQ(one.seen[0].second, PRF_CHECKVISIBLE | PRF_CLIENT | PRF_NONCLIENT | PRF_ERASEBKGND);
  EXPECT_FALSE(bufferedDuringPrint);
  EXPECT_TRUE(first->DoubleBuffered);
  EXPECT_TRUE(two.seen.empty());
  print.LParam = PRF_CLIENT;
  PrintChildControls(form, print);
  EXPECT_EQ(two.seen.size(), 1u);
  DeleteDC(dc);
}

// On a 20×20 bitmap the outer ring is clRed and the next ring clLime; with the true flag a further
// clLime line runs inside it on the left and top, while the bottom at (10, 17) stays unpainted by
// it.
TEST(LUCommonFrames, BorderFrameDrawsOuterInnerAnd3DLine) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateBitmap(20, 20, 1, 32, nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  DrawBorderFrame(dc, TRect{0, 0, 20, 20}, clLime, true, clRed);
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(dc, 1, 10), RGB(0, 255, 0));
  EXPECT_EQ(GetPixel(dc, 2, 10), RGB(0, 255, 0));  // the 3D line inside the inner frame
  EXPECT_EQ(GetPixel(dc, 10, 2), RGB(0, 255, 0));
  EXPECT_NE(GetPixel(dc, 10, 17), RGB(0, 255, 0));
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

// Checkbox states go 15 normal, 16 hot, 17 pressed, 18 disabled while unchecked, and from 19 when
// checked; pressed wins over hot and disabled wins over both. For buttons, hot wins over defaulted
// and disabled wins over all.
TEST(LUCommonFrames, ThemedElementStates) {
  struct {
    bool checked, pressed, hot, enabled;
    int state;
  } boxes[] = {{false, false, false, true, 15}, {false, false, true, true, 16},
               {false, true, true, true, 17},   {false, true, true, false, 18},
               {true, false, false, true, 19},  {true, true, false, false, 22}};
  for (const auto& b : boxes)
    EXPECT_EQ(ThemedCheckBoxState(b.checked, b.pressed, b.hot, b.enabled), b.state) << b.state;
  EXPECT_EQ(ThemedButtonState(true, false, false, true), kPushDefaulted);
  EXPECT_EQ(ThemedButtonState(true, false, true, true), kPushHot);
  EXPECT_EQ(ThemedButtonState(true, true, true, false), kPushDisabled);

  // With a theme engine the element is drawn through it, with its state.
  static std::vector<std::pair<int, int>> drawn;
  drawn.clear();
  // The hooks make drawing record (part, state) pairs instead of painting; assigning {} afterwards
  // removes them for later tests.
  ThemeHooks().Enabled = [] { return true; };
  ThemeHooks().DrawElement = [](HDC, int part, int state, const TRect&) { drawn.emplace_back(part, state); };
  TGraphicControl control(nullptr);
  DrawThemedCheckBox(&control, nullptr, TRect{0, 0, 13, 13}, false, true, false, true, true);
  DrawThemedButtonFrame(&control, nullptr, TRect{0, 0, 75, 23}, false, false, true, false, false, true);
  ThemeHooks() = {};
  EXPECT_EQ(drawn,
            (std::vector<std::pair<int, int>>{{kThemeCheckBox, 20}, {kThemePushButton, kPushDefaulted}}));
}
