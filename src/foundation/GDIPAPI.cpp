/*
 * Conversions between the suite's rectangles and GDI+ rectangles, plus the address of one locked
 * bitmap row.
 */
#include "foundation/GDIPAPI.h"

bool SameGUID(const GUID& a, const GUID& b) { return a == b; }

// Left-top-right-bottom to x, y, width and height.
GpRect RectToGPRect(const TRect& r) { return GpRect{r.left, r.top, r.right - r.left, r.bottom - r.top}; }

GpRectF RectToGPRectF(const TRect& r) {
  return GpRectF{static_cast<REAL>(r.left), static_cast<REAL>(r.top), static_cast<REAL>(r.right - r.left),
                 static_cast<REAL>(r.bottom - r.top)};
}

TRect GPRectToRect(INT x, INT y, INT width, INT height) { return TRect{x, y, x + width, y + height}; }

BYTE* ScanlineAddress(const BitmapData& data, INT row) {
  // Row address as Scan0 plus row times Stride.
  return static_cast<BYTE*>(data.Scan0) + static_cast<ptrdiff_t>(row) * data.Stride;
}
