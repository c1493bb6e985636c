/*
 * Shared helpers for skinned controls. They scale by the screen DPI, which is queried once and
 * cached, fit and center rectangles, and place a glyph and caption inside a button. Cursors are
 * looked up by index: a table filled by SetScreenCursor is checked first, then the predefined
 * cursors. The rest maps points between the screen and a window and paints frames, focus
 * rectangles and check boxes or buttons. Those painters draw through the theme hooks when
 * ThemesEnabled says so, otherwise through DrawFrameControl. Painting steps that change a device
 * context wrap it in SavedDC so its state is put back.
 */
#include "skin/LUCommon.h"

#include <atomic>
#include <map>

#include "platform/gdi/Gdi.h"
#include "platform/rtl/SysUtils.h"
#include "platform/user/WinUser.h"
#include "vcl/Controls.h"

namespace {
// 0 means the DPI has not been queried yet, or that ResetScreenPixelsPerInch asked for a new
// query.
std::atomic<int> gPixelsPerInch{0};
}

int IntMin(int a, int b) { return a < b ? a : b; }
int IntMax(int a, int b) { return a > b ? a : b; }

int ScreenPixelsPerInch() {
  int dpi = gPixelsPerInch.load(std::memory_order_relaxed);
  if (dpi == 0) {
    // A race on the first read only repeats the same query.
    dpi = GdiGetScreenDpi();  // what LOGPIXELSY of the screen's device context reports
    // A failed or nonsense query falls back to 96, the value ScaleByDPI treats as unscaled.
    if (dpi <= 0) dpi = 96;
    gPixelsPerInch.store(dpi, std::memory_order_relaxed);
  }
  return dpi;
}

void ResetScreenPixelsPerInch() { gPixelsPerInch.store(0, std::memory_order_relaxed); }

// MulDiv rounds to the nearest integer: 10 at 144 dpi gives 15, and 7 at 120 dpi gives 8.75, so 9.
int ScaleByDPI(int value) { return MulDiv(value, ScreenPixelsPerInch(), 96); }

void ScaleValueByDPI(int& value) { value = ScaleByDPI(value); }

TRect FitRectCentered(const TRect& r, int w, int h, bool proportional, bool stretch) {
  const int boxW = r.right - r.left;
  const int boxH = r.bottom - r.top;
  int fitW = w;
  int fitH = h;
  // The size is changed only when stretching, or when a proportional picture is larger than the
  // box. For example, 40 x 80 in a 100 x 100 box stays 40 x 80 and lands at offset (30, 10) unless
  // stretch is set.
  if (stretch || (proportional && (boxW < w || boxH < h))) {
    if (proportional && w > 0 && h > 0) {
      const double ratio = static_cast<double>(w) / h;
      // Landscape pictures fit the width first, others the height. With stretch, 40 x 80 (ratio
      // 0.5) in 100 x 100 becomes 50 x 100 at left offset 25. If the first guess overflows the
      // other side, that side is fitted instead.
      if (w > h) {
        fitW = boxW;
        fitH = static_cast<int>(boxW / ratio);
        if (boxH < fitH) {
          fitW = static_cast<int>(ratio * boxH);
          fitH = boxH;
        }
      } else {
        fitW = static_cast<int>(ratio * boxH);
        fitH = boxH;
        if (boxW < fitW) {
          fitW = boxW;
          fitH = static_cast<int>(boxW / ratio);
        }
      }
    } else {
      // Without proportion, or with a zero side, stretching fills the whole box.
      fitW = boxW;
      fitH = boxH;
    }
  }
  // C++ integer division rounds toward zero, as the layout needs.
  const int left = r.left + (boxW - fitW) / 2;
  const int top = r.top + (boxH - fitH) / 2;
  return TRect{left, top, left + fitW, top + fitH};
}

namespace {

// One axis where the glyph and the caption follow each other: returns the positions of
// the first and the second item.
void placePair(int align, int extent, int firstSize, int secondSize, int o, int m, int s, bool firstIsGlyph,
               int& glyph, int& text) {
  int first = 0;
  int second = 0;
  // Example with align 2, extent 100, sizes 16 and 40, spacing 4: c = (100-16-40-4)/2 = 20, so the
  // first item sits at 20+o and the second at 40+o. Any other align value leaves glyph and text
  // untouched.
  switch (align) {
    case 0:  // left / top
      first = m + o;
      second = first + firstSize + s;
      break;
    case 1:  // right / bottom: the second item sits at the far edge
      second = extent - m - secondSize + o;
      first = second - s - firstSize;
      break;
    case 2: {
      const int c = (extent - firstSize - secondSize - s) / 2;
      first = c + o;
      second = first + firstSize + s;
      break;
    }
    default:
      return;
  }
  glyph = firstIsGlyph ? first : second;
  text = firstIsGlyph ? second : first;
}

// One axis where each item is aligned on its own.
void placeEach(int align, int extent, int glyphSize, int textSize, int o, int m, int& glyph, int& text) {
  // Each item is flush with the margin or centered on its own; an unknown align value leaves both
  // outputs unchanged.
  switch (align) {
    case 0:
      glyph = text = m + o;
      break;
    case 1:
      text = extent - m - textSize + o;
      glyph = extent - m - glyphSize + o;
      break;
    case 2:
      text = (extent - textSize) / 2 + o;
      glyph = (extent - glyphSize) / 2 + o;
      break;
    default:
      break;
  }
}

}  // namespace

void CalcGlyphTextLayout(int layout, int hAlign, int vAlign, int clientWidth, int clientHeight,
                         int glyphWidth, int glyphHeight, int textWidth, int textHeight, int downOffset,
                         int margin, int spacing, TPoint& glyphPos, TPoint& textPos) {
  // The down offset is added to every position on both axes. The spacing applies only on the axis
  // where the glyph and caption follow each other.
  const int o = downOffset;
  const int m = margin;
  const int s = spacing;
  // The glyph sits beside or above or below the caption, on the axis given by the layout. A layout
  // value outside these four leaves both points unchanged.
  if (layout == glGlyphLeft || layout == glGlyphRight) {
    const bool glyphFirst = layout == glGlyphLeft;
    placePair(hAlign, clientWidth, glyphFirst ? glyphWidth : textWidth, glyphFirst ? textWidth : glyphWidth,
              o, m, s, glyphFirst, glyphPos.x, textPos.x);
    placeEach(vAlign, clientHeight, glyphHeight, textHeight, o, m, glyphPos.y, textPos.y);
  } else if (layout == glGlyphTop || layout == glGlyphBottom) {
    const bool glyphFirst = layout == glGlyphTop;
    placeEach(hAlign, clientWidth, glyphWidth, textWidth, o, m, glyphPos.x, textPos.x);
    placePair(vAlign, clientHeight, glyphFirst ? glyphHeight : textHeight,
              glyphFirst ? textHeight : glyphHeight, o, m, s, glyphFirst, glyphPos.y, textPos.y);
  }
}

// ---- Cursors ----------------------------------------------------------------------------

namespace {

constexpr int kLowestPredefinedCursor = -22;

// The predefined cursors: the system's where it has one; the class library's own (drag,
// splitters ...) get private tags of their own until their cursor pictures exist.
HCURSOR predefinedCursor(int index) {
  static const WORD kSystemIds[] = {
      32512,  //  0 default
      0,      // -1 none
      32512,  // -2 arrow
      32515,  // -3 cross
      32513,  // -4 I-beam
      32640,  // -5 size
      32643,  // -6 size NE-SW
      32645,  // -7 size N-S
      32642,  // -8 size NW-SE
      32644,  // -9 size W-E
      32516,  // -10 up arrow
      32514,  // -11 hourglass
      0,      // -12 drag
      32648,  // -13 no drop
      0,      // -14 horizontal split
      0,      // -15 vertical split
      0,      // -16 multi-drag
      0,      // -17 SQL wait
      32648,  // -18 no
      32650,  // -19 app start
      32651,  // -20 help
      32649,  // -21 hand point
      32646,  // -22 size all
  };
  // index must be in 0..-22 so that -index fits the 23 entries; GetScreenCursor checks this before
  // calling.
  const WORD id = kSystemIds[-index];
  if (id != 0) return MakeIntCursor(id);
  if (index == -1) return nullptr;
  // Entries without a system id get a tag made from the index, as in 0x7E00 - (-12) = 0x7E0C for
  // the drag cursor, so each one is distinct.
  return MakeIntCursor(static_cast<WORD>(0x7E00 - index));
}

std::map<int, HCURSOR>& cursorTable() {
  static std::map<int, HCURSOR> table;
  return table;
}

}  // namespace

HCURSOR GetScreenCursor(int index) {
  auto& table = cursorTable();
  // Entries set through SetScreenCursor come first, so they replace predefined cursors too.
  // Unknown indices outside -22..0 fall back to the default cursor.
  if (auto it = table.find(index); it != table.end()) return it->second;
  if (index <= 0 && index >= kLowestPredefinedCursor) return predefinedCursor(index);
  return predefinedCursor(0);
}

void SetScreenCursor(int index, HCURSOR cursor) { cursorTable()[index] = cursor; }

// A slot is free when it gives back the same handle as index 0, which holds for any index outside
// the table and the predefined range. Negative indices from -3 downward are tried before positive
// ones. If none is free, 1 is returned, and AddCustomCursor then overwrites slot 1.
int FindFreeCursorSlot() {
  const HCURSOR def = GetScreenCursor(0);
  for (int i = -3; i >= -32768; --i)
    if (GetScreenCursor(i) == def) return i;
  for (int i = 1; i <= 32767; ++i)
    if (GetScreenCursor(i) == def) return i;
  return 1;
}

int AddCustomCursor(HCURSOR cursor) {
  const int index = FindFreeCursorSlot();
  SetScreenCursor(index, cursor);
  return index;
}

// ---- Coordinates ------------------------------------------------------------------------

TPoint ScreenToWindowPoint(HWND wnd, TPoint point) {
  // Coordinates are taken relative to the window's outer rectangle, non-client area included. When
  // GetWindowRect fails, the point comes back unchanged.
  RECT r;
  if (!GetWindowRect(wnd, &r)) return point;
  return TPoint{point.x - r.left, point.y - r.top};
}

TPoint WindowToScreenPoint(HWND wnd, TPoint point) {
  RECT r;
  if (!GetWindowRect(wnd, &r)) return point;
  return TPoint{point.x + r.left, point.y + r.top};
}

// The corners are mapped to the screen and then made relative to the window's outer corner, so a
// client rectangle gains the border and caption offsets. On failure it returns false and leaves
// rect untouched.
bool ClientRectToWindow(HWND wnd, TRect& rect) {
  RECT window;
  if (!GetWindowRect(wnd, &window)) return false;
  POINT corners[2] = {{rect.left, rect.top}, {rect.right, rect.bottom}};
  MapWindowPoints(wnd, nullptr, corners, 2);
  rect = TRect{corners[0].x - window.left, corners[0].y - window.top, corners[1].x - window.left,
               corners[1].y - window.top};
  return true;
}

namespace {
TIconBitmapsReader gIconReader = nullptr;
}

void SetIconBitmapsReader(TIconBitmapsReader reader) { gIconReader = reader; }

SIZE GetIconSize(HICON icon) {
  SIZE size{0, 0};
  TIconBitmaps bitmaps;
  // Gives 0 x 0 for a null icon, when no reader has been set through SetIconBitmapsReader, or when
  // the reader fails.
  if (!icon || !gIconReader || !gIconReader(icon, bitmaps)) return size;
  BITMAP info{};
  if (bitmaps.Color && GetObjectW(bitmaps.Color, sizeof info, &info) != 0)
    size = SIZE{info.bmWidth, info.bmHeight};
  // The information hands the caller both bitmaps to free.
  if (bitmaps.Color) DeleteObject(bitmaps.Color);
  if (bitmaps.Mask) DeleteObject(bitmaps.Mask);
  return size;
}

// ---- Windows and device contexts ----------------------------------------------------------

namespace {
// Keyboard-cue state query and its "hide accelerators" bit.
constexpr UINT kWmQueryUIState = 0x0129;
constexpr LRESULT kUISFHideAccel = 0x2;

// Saves the device context's state for a scope and puts it back, also on an exception.
class SavedDC {
 public:
  // RestoreDC with the number from SaveDC also drops any states saved after it. Copying is deleted
  // so that a state is never restored twice.
  explicit SavedDC(HDC dc) : dc_(dc), saved_(SaveDC(dc)) {}
  ~SavedDC() { RestoreDC(dc_, saved_); }
  SavedDC(const SavedDC&) = delete;
  SavedDC& operator=(const SavedDC&) = delete;

 private:
  HDC dc_;
  int saved_;
};
}  // namespace

HDC GetNCWindowDC(HWND wnd, HRGN region) {
  // The values 0 and 1 both mean "no region" and give the plain window DC. DCX_NODELETERGN leaves
  // the region to the caller, and the DC must be released with ReleaseDC.
  if (reinterpret_cast<std::uintptr_t>(region) > 1)
    return GetDCEx(wnd, region, DCX_WINDOW | DCX_CACHE | DCX_INTERSECTRGN | DCX_USESTYLE | DCX_NODELETERGN);
  return GetWindowDC(wnd);
}

LRESULT QueryUIState(HWND wnd) { return SendMessageW(wnd, kWmQueryUIState, 0, 0); }

bool ShowAccelerators(HWND wnd) { return (QueryUIState(wnd) & kUISFHideAccel) == 0; }

bool GetKeyboardCues() {
  BOOL cues = FALSE;
  // If the query fails, cues stays FALSE and the result is false.
  SystemParametersInfoW(SPI_GETKEYBOARDCUES, 0, &cues, 0);
  return cues != FALSE;
}

void RedrawRectDifference(HWND wnd, const TRect& a, const TRect& b, UINT flags) {
  HRGN region = CreateRectRgnIndirect(&a);
  HRGN cut = CreateRectRgnIndirect(&b);
  // Only the part of a not covered by b is redrawn; the region is empty when b covers a. Both
  // regions are deleted here after use.
  CombineRgn(region, region, cut, RGN_DIFF);
  RedrawWindow(wnd, nullptr, region, flags);
  DeleteObject(cut);
  DeleteObject(region);
}

void CopyScreenToDC(HDC dc, const TRect& screenRect) {
  HDC screen = GetDC(nullptr);
  if (!screen) return;
  // The screen area is copied to the DC's origin, at its own size.
  BitBlt(dc, 0, 0, screenRect.right - screenRect.left, screenRect.bottom - screenRect.top, screen,
         screenRect.left, screenRect.top, SRCCOPY);
  ReleaseDC(nullptr, screen);
}

void PaintParentBackground(TControl* control, HDC dc) {
  TWinControl* parent = control ? control->Parent() : nullptr;
  if (!parent) return;
  SavedDC saved(dc);
  const int left = control->Left();
  const int top = control->Top();
  POINT old{};
  // Moving the origin by the control's position makes the parent draw its own coordinates with the
  // control's top-left at (0,0). The clip keeps that painting within the control's area, and the
  // parent erases before it paints.
  OffsetWindowOrgEx(dc, left, top, &old);
  IntersectClipRect(dc, left, top, left + control->Width(), top + control->Height());
  parent->Perform(WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  parent->Perform(WM_PAINT, reinterpret_cast<WPARAM>(dc), 0);
  SetWindowOrgEx(dc, old.x, old.y, nullptr);
}

void PrintChildControls(TWinControl* form, TMessage& message) {
  HDC dc = reinterpret_cast<HDC>(message.WParam);
  for (int i = 0; i < form->ControlCount(); ++i) {
    auto* child = dynamic_cast<TWinControl*>(form->Controls(i));
    if (!child) continue;
    // With PRF_CHECKVISIBLE set, hidden children are skipped. The origin shift puts each child's
    // (0,0) at its position on the form.
    if ((message.LParam & PRF_CHECKVISIBLE) != 0 && !child->Visible()) continue;
    SavedDC saved(dc);
    OffsetWindowOrgEx(dc, -child->Left(), -child->Top(), nullptr);
    IntersectClipRect(dc, 0, 0, child->Width(), child->Height());
    // A double-buffered child would print into its buffer instead of this DC.
    struct BufferingOff {
      TWinControl* c;
      bool was;
      ~BufferingOff() { c->DoubleBuffered = was; }
    } off{child, child->DoubleBuffered};
    child->DoubleBuffered = false;
    child->Perform(WM_PRINT, message.WParam, message.LParam | PRF_NONCLIENT | PRF_ERASEBKGND);
  }
}

// ---- Frames -----------------------------------------------------------------------------

namespace {
void frameRect(HDC dc, const TRect& r, TColor color) {
  HBRUSH brush = CreateSolidBrush(ColorToRGB(color));
  FrameRect(dc, &r, brush);
  DeleteObject(brush);
}
}  // namespace

void DrawBorderFrame(HDC dc, const TRect& rect, TColor inner, bool threeD, TColor outer) {
  TRect r = rect;
  // The outer frame is drawn on the rectangle itself, even when inner is clNone. The inner one
  // sits one pixel inside, and clWindowFrame as inner also means no inner frame.
  if (outer != clNone) frameRect(dc, r, outer);
  if (inner == clNone || inner == clWindowFrame) return;
  r = TRect{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
  frameRect(dc, r, inner);
  if (!threeD) return;
  HPEN pen = CreatePen(PS_SOLID, 1, ColorToRGB(inner));
  HGDIOBJ old = SelectObject(dc, pen);
  // For rect 0,0,10,10 the inner frame is 1,1,9,9, and this line runs from (2,7) to (2,2) to
  // (8,2), in the inner colour along the left and top edges. LineTo leaves out its end point.
  MoveToEx(dc, r.left + 1, r.bottom - 2, nullptr);
  LineTo(dc, r.left + 1, r.top + 1);
  LineTo(dc, r.right - 1, r.top + 1);
  SelectObject(dc, old);
  DeleteObject(pen);
}

void DrawWindowBorder(HWND wnd, HRGN region, TColor inner, bool threeD, TColor outer) {
  // The frame covers the whole window, non-client area included, at the size GetWindowRect
  // reports.
  if (inner == clNone && outer == clNone) return;
  RECT window;
  if (!GetWindowRect(wnd, &window)) return;
  HDC dc = GetNCWindowDC(wnd, region);
  if (!dc) return;
  DrawBorderFrame(dc, TRect{0, 0, window.right - window.left, window.bottom - window.top}, inner, threeD,
                  outer);
  ReleaseDC(wnd, dc);
}

void DrawFocusRectDC(HDC dc, const TRect& rect) {
  SavedDC saved(dc);
  // DrawFocusRect combines with XOR, so drawing it again removes it. Fixed white and black make
  // the dotted pattern the same whatever colours the DC held, and SavedDC puts those back.
  SetBkColor(dc, RGB(255, 255, 255));
  SetTextColor(dc, RGB(0, 0, 0));
  DrawFocusRect(dc, &rect);
}

void DrawFocusRectOnCanvas(TCanvas* canvas, const TRect& rect) { DrawFocusRectDC(canvas->GetHandle(), rect); }

void DrawDesignFrame(TControl* control, TCanvas* canvas) {
  // Drawn only while the control is being designed. The dashed pen and clear brush stay set on the
  // canvas afterwards.
  if (!control->ComponentState().Contains(csDesigning)) return;
  canvas->Pen()->SetStyle(psDash);
  canvas->Pen()->SetColor(clBlack);
  canvas->Brush()->SetStyle(bsClear);
  canvas->Rectangle(0, 0, control->Width(), control->Height());
}

TThemeHooks& ThemeHooks() {
  static TThemeHooks hooks;
  return hooks;
}

// Themes count as on only when an Enabled callback is set and returns true and DrawElement is set.
// DrawParentBackground is optional.
bool ThemesEnabled() { return ThemeHooks().Enabled && ThemeHooks().Enabled() && ThemeHooks().DrawElement; }

int ThemedCheckBoxState(bool checked, bool pressed, bool hot, bool enabled) {
  // Unchecked states run 15..18 and checked ones 19..22. Disabled wins over pressed, which wins
  // over hot: a checked, hot, enabled box gives 20.
  const int base = checked ? 19 : 15;
  if (!enabled) return base + 3;
  if (pressed) return base + 2;
  if (hot) return base + 1;
  return base;
}

int ThemedButtonState(bool isDefault, bool pressed, bool hot, bool enabled) {
  // Same priority as the check box; the default flag matters only for an enabled button that is
  // neither pressed nor hot.
  if (!enabled) return kPushDisabled;
  if (pressed) return kPushPressed;
  if (hot) return kPushHot;
  if (isDefault) return kPushDefaulted;
  return kPushNormal;
}

namespace {
// Under a themed element: the parent's own painting, or the theme's parent background
// for a windowed control whose parent paints straight to the screen.
void eraseUnderElement(TControl* control, HDC dc, const TRect& rect) {
  auto* windowed = dynamic_cast<TWinControl*>(control);
  TWinControl* parent = control->Parent();
  // The framework's own parent painting is used for graphic controls, under a double-buffered
  // parent, or when no theme hook draws parent backgrounds.
  if (!windowed || (parent && parent->DoubleBuffered) || !ThemeHooks().DrawParentBackground)
    PaintParentBackground(control, dc);
  else
    ThemeHooks().DrawParentBackground(windowed->Handle(), dc, &rect);
}
}  // namespace

void DrawThemedCheckBox(TControl* control, HDC dc, const TRect& rect, bool eraseParent, bool checked,
                        bool pressed, bool hot, bool enabled) {
  if (ThemesEnabled()) {
    if (eraseParent) eraseUnderElement(control, dc, rect);
    ThemeHooks().DrawElement(dc, kThemeCheckBox, ThemedCheckBoxState(checked, pressed, hot, enabled), rect);
    return;
  }
  UINT state = DFCS_BUTTONCHECK;
  if (eraseParent) state |= DFCS_TRANSPARENT;
  // DFCS_CHECKED is added only for an enabled box.
  if (!enabled)
    state |= DFCS_INACTIVE;
  else if (checked)
    state |= DFCS_CHECKED;
  RECT r = rect;
  DrawFrameControl(dc, &r, DFC_BUTTON, state);
}

void DrawThemedButtonFrame(TControl* control, HDC dc, const TRect& rect, bool eraseParent, bool isDefault,
                           bool isActiveDefault, bool pressed, bool hot, bool enabled) {
  if (ThemesEnabled()) {
    if (eraseParent) eraseUnderElement(control, dc, rect);
    ThemeHooks().DrawElement(dc, kThemePushButton,
                             ThemedButtonState(isDefault || isActiveDefault, pressed, hot, enabled), rect);
    return;
  }
  RECT r = rect;
  // Without themes, only the pressed state changes the drawing; default, hot and enabled take
  // effect only on the themed path.
  DrawFrameControl(dc, &r, DFC_BUTTON, DFCS_BUTTONPUSH | (pressed ? DFCS_PUSHED : 0));
}
