// Small stateless drawing helpers shared by the skinned forms and controls: integer
// min/max, DPI scaling of skin pixel values, fitting a picture into a rectangle and the
// layout of a glyph and a caption inside a button.
#pragma once

#include "platform/WinDef.h"
#include "vcl/Graphics.h"

class TControl;
class TWinControl;
struct TMessage;

int IntMin(int a, int b);
int IntMax(int a, int b);

// The screen resolution skin values are scaled by; read once and kept for the process.
int ScreenPixelsPerInch();
// Forgets the kept resolution so the next scaling reads it again (a test changes the
// stand-in screen's resolution between cases).
void ResetScreenPixelsPerInch();
// value * pixels per inch / 96, rounded half away from zero.
int ScaleByDPI(int value);
void ScaleValueByDPI(int& value);

// The rectangle a w x h picture takes inside r: natural size, or fitted (keeping its
// proportions when asked) when it is larger or stretching is asked; always centred.
TRect FitRectCentered(const TRect& r, int w, int h, bool proportional, bool stretch);

// Glyph placement relative to the caption.
constexpr int glGlyphLeft = 0, glGlyphRight = 1, glGlyphTop = 2, glGlyphBottom = 3;
// Horizontal alignment: 0 left, 1 right, 2 centre; vertical: 0 top, 1 bottom, 2 centre.
constexpr int haLeft = 0, haRight = 1, haCenter = 2;
constexpr int vaTop = 0, vaBottom = 1, vaCenter = 2;

// Positions of a glyph and a caption in a button of clientWidth x clientHeight. Outputs a
// layout or alignment outside the known values does not cover keep the caller's values.
void CalcGlyphTextLayout(int layout, int hAlign, int vAlign, int clientWidth, int clientHeight,
                         int glyphWidth, int glyphHeight, int textWidth, int textHeight, int downOffset,
                         int margin, int spacing, TPoint& glyphPos, TPoint& textPos);

// ---- Cursors ----------------------------------------------------------------------------

// The screen's cursor table by TCursor index: the predefined cursors at 0 and below, extra
// ones registered by the program. A slot nobody set holds the default cursor (index 0).
HCURSOR GetScreenCursor(int index);
void SetScreenCursor(int index, HCURSOR cursor);
// The first slot still holding the default cursor: from -3 down to -32768, then from 1 up;
// 1 when none is free.
int FindFreeCursorSlot();
// Stores the cursor in a free slot and returns its index.
int AddCustomCursor(HCURSOR cursor);

// ---- Coordinates ------------------------------------------------------------------------

// Screen <-> window (relative to the window rectangle's top-left corner); the point stays
// unchanged when the window rectangle cannot be read.
TPoint ScreenToWindowPoint(HWND wnd, TPoint point);
TPoint WindowToScreenPoint(HWND wnd, TPoint point);
// A client rectangle in window coordinates; false (rectangle unchanged) without a window
// rectangle.
bool ClientRectToWindow(HWND wnd, TRect& rect);

// The icon's colour and mask bitmaps, as GetIconInfo reports them. The window layer does
// not keep icon pictures yet, so the reader is replaceable; the default knows no icon.
struct TIconBitmaps {
  HBITMAP Color = nullptr;
  HBITMAP Mask = nullptr;
};
using TIconBitmapsReader = bool (*)(HICON icon, TIconBitmaps& bitmaps);
void SetIconBitmapsReader(TIconBitmapsReader reader);
// The size of the icon's colour bitmap; 0 x 0 without an icon, without information or
// for a monochrome icon. Both bitmaps of the information are deleted.
SIZE GetIconSize(HICON icon);

// ---- Windows and device contexts ----------------------------------------------------------

// The window's non-client device context, clipped to the region when one (above 1) is given.
HDC GetNCWindowDC(HWND wnd, HRGN region);
LRESULT QueryUIState(HWND wnd);
bool ShowAccelerators(HWND wnd);
bool GetKeyboardCues();
// Redraws the part of a that is not in b.
void RedrawRectDifference(HWND wnd, const TRect& a, const TRect& b, UINT flags);
// Copies the screen area to (0, 0) of the device context.
void CopyScreenToDC(HDC dc, const TRect& screenRect);
// The parent erases and paints itself into dc as if dc were the control's own area: how a
// transparent control shows what lies under it.
void PaintParentBackground(TControl* control, HDC dc);
// WM_PRINT of a form: every windowed child prints itself at its place.
void PrintChildControls(TWinControl* form, TMessage& message);

// ---- Frames -----------------------------------------------------------------------------

void DrawBorderFrame(HDC dc, const TRect& rect, TColor inner, bool threeD, TColor outer);
void DrawWindowBorder(HWND wnd, HRGN region, TColor inner, bool threeD, TColor outer);
void DrawFocusRectDC(HDC dc, const TRect& rect);
void DrawFocusRectOnCanvas(TCanvas* canvas, const TRect& rect);
// At design time only: the control's outline, dashed.
void DrawDesignFrame(TControl* control, TCanvas* canvas);

// Visual-theme drawing of the button elements. The class library has no theme services of
// its own; a theme engine installs these, and without one the classic frames are drawn.
constexpr int kThemeCheckBox = 3, kThemePushButton = 1;
// Push-button states.
constexpr int kPushNormal = 1, kPushHot = 2, kPushPressed = 3, kPushDisabled = 4, kPushDefaulted = 5;
struct TThemeHooks {
  bool (*Enabled)() = nullptr;
  void (*DrawElement)(HDC dc, int part, int state, const TRect& rect) = nullptr;
  void (*DrawParentBackground)(HWND wnd, HDC dc, const TRect* rect) = nullptr;
};
TThemeHooks& ThemeHooks();
bool ThemesEnabled();
// The check-box state number: 15..18 unchecked, 19..22 checked (normal, hot, pressed,
// disabled).
int ThemedCheckBoxState(bool checked, bool pressed, bool hot, bool enabled);
int ThemedButtonState(bool isDefault, bool pressed, bool hot, bool enabled);
void DrawThemedCheckBox(TControl* control, HDC dc, const TRect& rect, bool eraseParent, bool checked,
                        bool pressed, bool hot, bool enabled);
void DrawThemedButtonFrame(TControl* control, HDC dc, const TRect& rect, bool eraseParent, bool isDefault,
                           bool isActiveDefault, bool pressed, bool hot, bool enabled);
