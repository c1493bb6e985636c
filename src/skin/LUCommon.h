// Small stateless drawing helpers shared by the skinned forms and controls: integer
// min/max, DPI scaling of skin pixel values, fitting a picture into a rectangle and the
// layout of a glyph and a caption inside a button.
#pragma once

#include "platform/WinDef.h"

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
