#include "skin/LUCommon.h"

#include <atomic>

#include "platform/gdi/Gdi.h"
#include "platform/rtl/SysUtils.h"

namespace {
std::atomic<int> gPixelsPerInch{0};
}

int IntMin(int a, int b) { return a < b ? a : b; }
int IntMax(int a, int b) { return a > b ? a : b; }

int ScreenPixelsPerInch() {
  int dpi = gPixelsPerInch.load(std::memory_order_relaxed);
  if (dpi == 0) {
    // A race on the first read only repeats the same query.
    dpi = GdiGetScreenDpi();  // what LOGPIXELSY of the screen's device context reports
    if (dpi <= 0) dpi = 96;
    gPixelsPerInch.store(dpi, std::memory_order_relaxed);
  }
  return dpi;
}

void ResetScreenPixelsPerInch() { gPixelsPerInch.store(0, std::memory_order_relaxed); }

int ScaleByDPI(int value) { return MulDiv(value, ScreenPixelsPerInch(), 96); }

void ScaleValueByDPI(int& value) { value = ScaleByDPI(value); }

TRect FitRectCentered(const TRect& r, int w, int h, bool proportional, bool stretch) {
  const int boxW = r.right - r.left;
  const int boxH = r.bottom - r.top;
  int fitW = w;
  int fitH = h;
  if (stretch || (proportional && (boxW < w || boxH < h))) {
    if (proportional && w > 0 && h > 0) {
      const double ratio = static_cast<double>(w) / h;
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
  const int o = downOffset;
  const int m = margin;
  const int s = spacing;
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
