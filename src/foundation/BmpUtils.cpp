/*
 * Draws a bitmap or DC area into a target DC by a nine-cell rule (fixed corners, stretched edges
 * and centre) in opaque, colour-key or per-pixel alpha mode. It also builds and rescales regions
 * from bitmap pixels, and greys, alpha-fills, copies and loads bitmaps. DrawBitmapPart selects a
 * bitmap into a memory DC and calls DrawDCPart, which either stretches the whole area once or fits
 * the margins, computes each selected cell's rectangles and draws them in a mode-dependent order.
 * BitmapToRegion collects opaque pixel runs, BitmapToRegionData copies them into a malloc'd
 * RGNDATA, and StretchRegionData maps its rectangles by the same margin rule.
 */
#include "foundation/BmpUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "foundation/ColorBlend.h"

namespace {

// ---- Small GDI helpers -------------------------------------------------------------------

// A memory DC with a bitmap selected, released in every case.
class MemDC {
 public:
  // With a null bitmap no DC is created, and the object tests false. owning() hands the bitmap's
  // deletion to the destructor, which deselects the bitmap first because GDI cannot delete a
  // bitmap still selected into a DC. An owned bitmap is deleted even when the DC could not be
  // made.
  MemDC(HDC compatible, HBITMAP bitmap) : bitmap_(bitmap) {
    if (!bitmap_) return;
    dc_ = CreateCompatibleDC(compatible);
    if (dc_) old_ = SelectObject(dc_, bitmap_);
  }
  ~MemDC() {
    if (dc_) {
      SelectObject(dc_, old_);
      DeleteDC(dc_);
    }
    if (owns_ && bitmap_) DeleteObject(bitmap_);
  }
  MemDC(const MemDC&) = delete;
  MemDC& operator=(const MemDC&) = delete;
  // Returns *this so calls can chain. Callers here call it right after construction, before
  // testing the DC, so a failed DC still frees the bitmap.
  MemDC& owning() {
    owns_ = true;
    return *this;
  }
  HDC dc() const { return dc_; }
  explicit operator bool() const { return dc_ != nullptr; }

 private:
  HBITMAP bitmap_;
  HDC dc_ = nullptr;
  HGDIOBJ old_ = nullptr;
  bool owns_ = false;
};

// A bitmap at the screen's colour depth (32 bits per pixel here), top-down.
HBITMAP screenBitmap(int width, int height) {
  BITMAPINFO bi{};
  bi.bmiHeader.biWidth = width;
  // A negative height makes the DIB top-down, so row 0 is the top row.
  bi.bmiHeader.biHeight = -height;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  return CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
}

// Bits of storage per pixel; 15- and 16-bit formats both take 16. A result of 0 marks the formats
// that CopyBitmapRect refuses.
int bppOf(TPixelFormat f) {
  switch (f) {
    case pf1bit:
      return 1;
    case pf4bit:
      return 4;
    case pf8bit:
      return 8;
    case pf15bit:
    case pf16bit:
      return 16;
    case pf24bit:
      return 24;
    case pf32bit:
      return 32;
    default:
      return 0;
  }
}

// Intersects r with the bitmap's area. The result can be empty or inverted when r lies outside the
// bitmap; callers check it before use.
TRect clipToBitmap(const TRect& r, int width, int height) {
  return TRect{std::max(0, r.left), std::max(0, r.top), std::min(width, r.right), std::min(height, r.bottom)};
}

// Under the default rounding mode, 0.5 gives 0 and both 1.5 and 2.5 give 2.
int roundEven(double v) { return static_cast<int>(std::nearbyint(v)); }  // ties to even

// ---- 9-slice geometry ----------------------------------------------------------------------

struct Slice {
  int l, r, t, b;  // source margins
  int L, R, T, B;  // target margins
  int SW, SH;      // source middle
};

bool inSet(BYTE v, std::initializer_list<int> set) {
  return std::find(set.begin(), set.end(), static_cast<int>(v)) != set.end();
}

// Steps 4 to 6: shrinks the margins when the target is smaller than them.
Slice fitMargins(int W, int H, const TRect& src, const TBorderMargins& tm, const TBorderMargins& sm,
                 BYTE cells) {
  // When the target margins overflow the width, every margin shrinks by the same fraction u and
  // the source middle grows by the overflow. Example: W 10, target margins 8 and 8, source margins
  // 6 and 6, source width 20. TW is -6 and u is 0.375, so l and r become 4 and L and R become 5,
  // and SW goes from 8 to 14. Since 10 - 4 - 4 > 0, l then rises to 5 and L to 6. Height follows
  // the same rule.
  Slice s{sm.Left, sm.Right, sm.Top, sm.Bottom, tm.Left, tm.Right, tm.Top, tm.Bottom, 0, 0};
  s.SW = std::max(0, (src.right - src.left) - s.l - s.r);
  s.SH = std::max(0, (src.bottom - src.top) - s.t - s.b);
  int TW = W - s.L - s.R;
  int TH = H - s.T - s.B;
  // Horizontal shrinking applies only to selections with cells on both sides: all cells (0, 1),
  // the top or bottom row (6, 8) and the middle row (7).
  if (TW < 0 && s.L + s.R > 0 && inSet(cells, {0, 1, 6, 7, 8})) {
    const double u = static_cast<double>(-TW) / (s.L + s.R);
    s.l -= roundEven(s.l * u), s.r -= roundEven(s.r * u);
    s.L -= roundEven(s.L * u), s.R -= roundEven(s.R * u);
    s.SW += -TW;
    if (W - s.l - s.r > 0) ++s.l, ++s.L;
  }
  // Vertical shrinking applies only to selections with a top and a bottom cell: all cells (0, 1),
  // the left or right column (3, 5) and the middle column (4).
  if (TH < 0 && s.T + s.B > 0 && inSet(cells, {0, 1, 3, 4, 5})) {
    const double u = static_cast<double>(-TH) / (s.T + s.B);
    s.t -= roundEven(s.t * u), s.b -= roundEven(s.b * u);
    s.T -= roundEven(s.T * u), s.B -= roundEven(s.B * u);
    s.SH += -TH;
    if (H - s.t - s.b > 0) ++s.t, ++s.T;
  }
  return s;
}

enum Cell { TopLeft, TopRight, BottomLeft, BottomRight, TopEdge, LeftEdge, RightEdge, BottomEdge, Centre };

struct CellRects {
  TRect target;  // x, y, width, height packed as left, top, right = width, bottom = height
  TRect source;
};

// Selection 0 draws all nine cells, 1 the frame without the centre, and 2 the centre alone. 3 and
// 5 draw the left and right columns, 6 and 8 the top and bottom rows. 4 draws the middle column
// (top edge, centre, bottom edge) and 7 the middle row (left edge, centre, right edge).
bool cellDrawn(Cell c, BYTE sel) {
  switch (c) {
    case TopLeft:
      return inSet(sel, {0, 1, 3, 6});
    case TopRight:
      return inSet(sel, {0, 1, 5, 6});
    case BottomLeft:
      return inSet(sel, {0, 1, 3, 8});
    case BottomRight:
      return inSet(sel, {0, 1, 5, 8});
    case TopEdge:
      return inSet(sel, {0, 1, 4, 6});
    case LeftEdge:
      return inSet(sel, {0, 1, 3, 7});
    case RightEdge:
      return inSet(sel, {0, 1, 5, 7});
    case BottomEdge:
      return inSet(sel, {0, 1, 4, 8});
    case Centre:
      return inSet(sel, {0, 2, 4, 7});
  }
  return false;
}

// Target rectangles are relative to the target's top-left and source ones to the source
// rectangle's, both packed as x, y, width, height. For the one-side selections 3, 5, 6 and 8, the
// area G is the margin-wide or margin-high strip at that side. A margin narrows the middle only
// when the selection has that side: with W 100 and L and R of 10, selection 0 gives the top edge x
// 10 and width 80, while selection 4 gives x 0 and width 100.
CellRects cellGeometry(Cell c, BYTE sel, const Slice& s, int W, int H) {
  TRect G{0, 0, W, H};
  if (sel == 3) G = TRect{0, 0, s.L, H};
  if (sel == 5) G = TRect{W - s.R, 0, W, H};
  if (sel == 6) G = TRect{0, 0, W, s.T};
  if (sel == 8) G = TRect{0, H - s.B, W, H};
  const bool left = inSet(sel, {0, 1, 3, 6, 7, 8}), right = inSet(sel, {0, 1, 5, 6, 7, 8});
  const bool top = inSet(sel, {0, 1, 3, 4, 5, 6}), bottom = inSet(sel, {0, 1, 3, 4, 5, 8});
  const int d = left ? s.L : 0, g = right ? s.R : 0, cc = top ? s.T : 0, e = bottom ? s.B : 0;
  const int MW = std::max(0, W - d - g), MH = std::max(0, H - cc - e);
  switch (c) {
    case TopLeft:
      return {{G.left, G.top, s.L, s.T}, {0, 0, s.l, s.t}};
    case TopRight:
      return {{G.right - s.R, G.top, s.R, s.T}, {s.l + s.SW, 0, s.r, s.t}};
    case BottomLeft:
      return {{G.left, G.bottom - s.B, s.L, s.B}, {0, s.t + s.SH, s.l, s.b}};
    case BottomRight:
      return {{G.right - s.R, G.bottom - s.B, s.R, s.B}, {s.l + s.SW, s.t + s.SH, s.r, s.b}};
    case TopEdge:
      return {{G.left + d, G.top, MW, s.T}, {s.l, 0, s.SW, s.t}};
    case LeftEdge:
      return {{G.left, G.top + cc, s.L, MH}, {0, s.t, s.l, s.SH}};
    case RightEdge:
      return {{G.right - s.R, G.top + cc, s.R, MH}, {s.l + s.SW, s.t, s.r, s.SH}};
    case BottomEdge:
      return {{G.left + d, G.bottom - s.B, MW, s.B}, {s.l, s.t + s.SH, s.SW, s.b}};
    case Centre:
      return {{G.left + d, G.top + cc, MW, MH}, {s.l, s.t, s.SW, s.SH}};
  }
  return {};
}

// Restores a DC's window origin when it goes.
class OriginShift {
 public:
  // Moves the window origin so that logical (0, 0) falls on (x, y) of the old coordinates; cell
  // positions can then be given relative to a rectangle's corner. Copying is deleted, so the
  // origin is restored exactly once.
  OriginShift(HDC dc, int x, int y) : dc_(dc) {
    GetWindowOrgEx(dc, &old_);
    SetWindowOrgEx(dc, old_.x - x, old_.y - y, nullptr);
  }
  ~OriginShift() { SetWindowOrgEx(dc_, old_.x, old_.y, nullptr); }
  OriginShift(const OriginShift&) = delete;
  OriginShift& operator=(const OriginShift&) = delete;

 private:
  HDC dc_;
  POINT old_{};
};

// Rectangles arrive packed as x, y, width, height. Every mode other than opaque and colour key
// goes to AlphaBlendRect.
bool drawCell(HDC dst, HDC src, const CellRects& c, BYTE mode, COLORREF color) {
  const TRect& t = c.target;
  const TRect& s = c.source;
  if (mode == tmOpaque)
    return StretchBlt(dst, t.left, t.top, t.right, t.bottom, src, s.left, s.top, s.right, s.bottom, SRCCOPY);
  if (mode == tmColorKey)
    return TransparentStretchBlt(dst, t.left, t.top, t.right, t.bottom, src, s.left, s.top, s.right, s.bottom,
                                 color);
  return AlphaBlendRect(dst, t.left, t.top, t.right, t.bottom, src, s.left, s.top, s.right, s.bottom,
                        0x01FF0000);
}

// With no margins and no cell selection, the whole source is stretched in one call. In alpha mode,
// an empty source or an unknown mode value returns false. The blend itself happens at the source's
// size, so only plain copies are stretched.
bool simplePath(HDC dst, const TRect& tr, HDC src, const TRect& sr, BYTE mode, COLORREF color) {
  const int W = tr.right - tr.left, H = tr.bottom - tr.top, SW = sr.right - sr.left, SH = sr.bottom - sr.top;
  if (mode == tmOpaque) return StretchBlt(dst, tr.left, tr.top, W, H, src, sr.left, sr.top, SW, SH, SRCCOPY);
  if (mode == tmColorKey)
    return TransparentStretchBlt(dst, tr.left, tr.top, W, H, src, sr.left, sr.top, SW, SH, color);
  if (mode != tmAlpha || SW <= 0 || SH <= 0) return false;
  // The target's pixels at the source's size, the source blended onto them, stretched back.
  MemDC mem(src, screenBitmap(SW, SH));
  // Set before the check below, so the bitmap is freed even when its DC could not be made.
  mem.owning();
  if (!mem) return false;
  SetStretchBltMode(mem.dc(), GetStretchBltMode(dst));
  StretchBlt(mem.dc(), 0, 0, SW, SH, dst, tr.left, tr.top, W, H, SRCCOPY);
  AlphaBlendRect(mem.dc(), 0, 0, SW, SH, src, sr.left, sr.top, SW, SH, 0x01FF0000);
  return StretchBlt(dst, tr.left, tr.top, W, H, mem.dc(), 0, 0, SW, SH, SRCCOPY);
}

}  // namespace

// ---- Drawing -------------------------------------------------------------------------------

bool DrawBitmapPart(HDC targetDC, const TRect& targetRect, HBITMAP bitmap, const TRect* clipRect,
                    BYTE cellSelection, COLORREF transparentColor, BYTE transparentMode,
                    const TBorderMargins& targetMargins, const TBorderMargins& sourceMargins,
                    const TRect& sourceRect) {
  // The caller's bitmap is selected into a memory DC compatible with the target but is not owned,
  // so it is deselected and left alive when mem goes.
  MemDC mem(targetDC, bitmap);
  if (!mem) return false;
  return DrawDCPart(targetDC, targetRect, mem.dc(), clipRect, cellSelection, transparentColor,
                    transparentMode, targetMargins, sourceMargins, sourceRect);
}

bool DrawDCPart(HDC targetDC, const TRect& targetRect, HDC sourceDC, const TRect* clipRect,
                BYTE cellSelection, COLORREF transparentColor, BYTE transparentMode,
                const TBorderMargins& targetMargins, const TBorderMargins& sourceMargins,
                const TRect& sourceRect) {
  // COLORONCOLOR stays set on the target after return, and the alpha buffers copy this mode from
  // it.
  SetStretchBltMode(targetDC, COLORONCOLOR);  // left so
  const int W = targetRect.right - targetRect.left, H = targetRect.bottom - targetRect.top;
  if (W <= 0 || H <= 0) return false;
  // Selection 0 with no source margins needs no slicing; the target margins are then ignored.
  if (cellSelection == 0 && sourceMargins.Empty())
    return simplePath(targetDC, targetRect, sourceDC, sourceRect, transparentMode, transparentColor);
  // Mode values above tmAlpha are not handled by the nine-cell path.
  if (transparentMode > tmAlpha) return false;
  const Slice s = fitMargins(W, H, sourceRect, targetMargins, sourceMargins, cellSelection);
  // The clip is applied before the origin shift below, so clipRect is given in the target DC's
  // original coordinates.
  if (clipRect) IntersectClipRect(targetDC, clipRect->left, clipRect->top, clipRect->right, clipRect->bottom);
  // Source (0, 0) becomes sourceRect's corner and target (0, 0) becomes targetRect's, which is the
  // frame cellGeometry works in. Both origins are restored in reverse order on return.
  OriginShift srcShift(sourceDC, sourceRect.left, sourceRect.top);
  OriginShift dstShift(targetDC, targetRect.left, targetRect.top);

  static constexpr Cell kCorners[] = {TopLeft, TopRight, BottomLeft, BottomRight};
  static constexpr Cell kOrder0[] = {Centre, TopEdge, LeftEdge, RightEdge, BottomEdge};
  static constexpr Cell kOrder1[] = {TopEdge, LeftEdge, Centre, RightEdge, BottomEdge};
  static constexpr Cell kOrder2[] = {TopEdge, BottomEdge, LeftEdge, RightEdge, Centre};
  // Corners come first in every mode; the order of the edges and centre then depends on the mode.
  std::vector<Cell> order(std::begin(kCorners), std::end(kCorners));
  const Cell* rest = transparentMode == tmOpaque     ? kOrder0
                     : transparentMode == tmColorKey ? kOrder1
                                                     : kOrder2;
  order.insert(order.end(), rest, rest + 5);

  if (transparentMode != tmAlpha) {
    // result holds only the last drawn cell's outcome; a selection that draws no cell returns
    // false.
    bool result = false;
    for (Cell c : order)
      if (cellDrawn(c, cellSelection))
        result = drawCell(targetDC, sourceDC, cellGeometry(c, cellSelection, s, W, H), transparentMode,
                          transparentColor);
    return result;
  }
  // Per-pixel alpha: the cells are blended onto a copy of the target, copied back at once.
  MemDC mem(sourceDC, screenBitmap(W, H));
  mem.owning();
  if (!mem) return false;
  SetStretchBltMode(mem.dc(), GetStretchBltMode(targetDC));
  // Copies targetRect's current pixels (the target origin is shifted) into the buffer, whose
  // origin stays 0, 0, so cellGeometry's coordinates fit both.
  BitBlt(mem.dc(), 0, 0, W, H, targetDC, 0, 0, SRCCOPY);
  for (Cell c : order)
    if (cellDrawn(c, cellSelection))
      drawCell(mem.dc(), sourceDC, cellGeometry(c, cellSelection, s, W, H), tmAlpha, 0);
  // Only this final copy's success is reported; the per-cell blends are not checked.
  return BitBlt(targetDC, 0, 0, W, H, mem.dc(), 0, 0, SRCCOPY);
}

// A zero target size, a non-positive source size or any scratch bitmap that could not be made
// returns false. Target width and height may be negative, and the stretched scratch bitmaps use
// their absolute values.
bool TransparentStretchBlt(HDC targetDC, int x, int y, int width, int height, HDC sourceDC, int sourceX,
                           int sourceY, int sourceWidth, int sourceHeight, COLORREF transparentColor) {
  if (width == 0 || height == 0 || sourceWidth <= 0 || sourceHeight <= 0) return false;
  const int aw = std::abs(width), ah = std::abs(height);
  MemDC copy(nullptr, screenBitmap(sourceWidth, sourceHeight));
  copy.owning();
  MemDC mask(nullptr, CreateBitmap(sourceWidth, sourceHeight, 1, 1, nullptr));
  mask.owning();
  MemDC bigMask(nullptr, screenBitmap(aw, ah));
  bigMask.owning();
  MemDC bigCopy(nullptr, screenBitmap(aw, ah));
  bigCopy.owning();
  if (!copy || !mask || !bigMask || !bigCopy) return false;
  BitBlt(copy.dc(), 0, 0, sourceWidth, sourceHeight, sourceDC, sourceX, sourceY, SRCCOPY);
  // The mask is white exactly where the copy has the transparent colour.
  PatBlt(mask.dc(), 0, 0, sourceWidth, sourceHeight, BLACKNESS);
  SetBkColor(copy.dc(), transparentColor);
  // In a colour-to-monochrome blit, pixels equal to the source DC's background colour become white
  // and all others black; XOR onto the black mask leaves just that result.
  BitBlt(mask.dc(), 0, 0, sourceWidth, sourceHeight, copy.dc(), 0, 0, SRCINVERT);
  // Transparent pixels of the copy turn black.
  SetBkColor(copy.dc(), RGB(0, 0, 0));
  SetTextColor(copy.dc(), RGB(255, 255, 255));
  // A monochrome-to-colour blit turns white mask bits into the background colour (black) and black
  // bits into the text colour (white), so AND blackens transparent pixels and keeps the rest.
  BitBlt(copy.dc(), 0, 0, sourceWidth, sourceHeight, mask.dc(), 0, 0, SRCAND);
  SetStretchBltMode(bigMask.dc(), COLORONCOLOR);
  StretchBlt(bigMask.dc(), 0, 0, aw, ah, mask.dc(), 0, 0, sourceWidth, sourceHeight, SRCCOPY);
  StretchBlt(bigCopy.dc(), 0, 0, aw, ah, copy.dc(), 0, 0, sourceWidth, sourceHeight, SRCCOPY);
  // AND with the stretched mask keeps the target under transparent pixels and blackens it under
  // opaque ones. OR with the stretched copy then fills those pixels with the source colours, while
  // the black transparent pixels leave the target unchanged.
  BitBlt(targetDC, x, y, width, height, bigMask.dc(), 0, 0, SRCAND);
  return BitBlt(targetDC, x, y, width, height, bigCopy.dc(), 0, 0, SRCPAINT);
}

// ---- Regions -------------------------------------------------------------------------------

HRGN BitmapToRegion(TBitmap* bitmap, const TRect& rect, TColor color) {
  if (!bitmap || bitmap->GetEmpty()) return nullptr;
  const TPixelFormat pf = bitmap->GetPixelFormat();
  if (pf != pf24bit && pf != pf32bit) return nullptr;
  const int w = rect.right - rect.left, h = rect.bottom - rect.top;
  if (w <= 0 || h <= 0) return nullptr;
  // Alpha decides only for 32-bit bitmaps given clNone: a pixel is solid when its alpha byte is
  // nonzero. Otherwise a pixel is solid when its colour, read in blue, green, red byte order,
  // differs from the key.
  const bool alphaMode = pf == pf32bit && color == clNone;
  const COLORREF key = ColorToRGB(color);
  const int bpp = pf == pf32bit ? 4 : 3;
  const TRect inside = clipToBitmap(rect, bitmap->GetWidth(), bitmap->GetHeight());
  // The region is exactly the rectangle's pixels; every transparent run is cut out. Pixels
  // of the rectangle outside the bitmap have no colour and count as transparent.
  std::vector<RECT> opaque;
  for (int y = 0; y < h; ++y) {
    const int by = rect.top + y;
    if (by < inside.top || by >= inside.bottom) continue;
    const BYTE* row = static_cast<const BYTE*>(bitmap->ScanLine(by));
    int runStart = -1;
    // x runs one past the last column, where solid stays false, so a run that reaches the right
    // edge is still closed. Example: solid pixels at x 2 to 4 in row y give RECT{2, y, 5, y + 1};
    // rectangles are relative to rect's top-left.
    for (int x = 0; x <= w; ++x) {
      const int bx = rect.left + x;
      bool solid = false;
      if (x < w && bx >= inside.left && bx < inside.right) {
        const BYTE* p = row + static_cast<size_t>(bx) * bpp;
        solid = alphaMode ? p[3] != 0 : RGB(p[2], p[1], p[0]) != key;
      }
      if (solid && runStart < 0) runStart = x;
      if (!solid && runStart >= 0) {
        opaque.push_back(RECT{runStart, y, x, y + 1});
        runStart = -1;
      }
    }
  }
  // RGNDATA is the header followed directly by the rectangles, so one byte block holds both; the
  // bound is the whole rectangle.
  std::vector<BYTE> block(sizeof(RGNDATAHEADER) + opaque.size() * sizeof(RECT));
  auto* data = reinterpret_cast<RGNDATA*>(block.data());
  data->rdh = RGNDATAHEADER{};
  data->rdh.iType = RDH_RECTANGLES;
  data->rdh.nCount = static_cast<DWORD>(opaque.size());
  data->rdh.nRgnSize = static_cast<DWORD>(opaque.size() * sizeof(RECT));
  data->rdh.rcBound = RECT{0, 0, w, h};
  if (!opaque.empty()) std::memcpy(data->Buffer, opaque.data(), opaque.size() * sizeof(RECT));
  return ExtCreateRegion(nullptr, static_cast<DWORD>(block.size()), data);
}

// Asks GetRegionData for the size first, then fills a malloc'd block of that size; a size mismatch
// frees the block and returns null. The caller frees the result with free. The temporary region is
// deleted on every path.
RGNDATA* BitmapToRegionData(TBitmap* bitmap, const TRect& rect, TColor color) {
  HRGN rgn = BitmapToRegion(bitmap, rect, color);
  if (!rgn) return nullptr;
  const DWORD size = GetRegionData(rgn, 0, nullptr);
  RGNDATA* data = nullptr;
  if (size > 0) {
    data = static_cast<RGNDATA*>(std::malloc(size));
    if (data && GetRegionData(rgn, size, data) != size) {
      std::free(data);
      data = nullptr;
    }
  }
  DeleteObject(rgn);
  return data;
}

// The header size plus 16 bytes per rectangle, the size of a RECT of four 32-bit values. Null or
// non-rectangle data gives 0.
DWORD RegionDataSize(const RGNDATA* data) {
  if (!data || data->rdh.iType != RDH_RECTANGLES) return 0;
  return data->rdh.dwSize + 16 * data->rdh.nCount;
}

namespace {

// One axis of the 9-slice rule for region coordinates.
struct AxisMap {
  // s1, s2 and s3 are the source's low margin, middle and high margin along one axis, and t1 to t3
  // are the target's. k1 to k3 are the scale factors of each part, 1.0 for an empty source part.
  int s1, s2, s3, t1, t2, t3;
  double k1, k2, k3;

  AxisMap(int sourceSize, int sLow, int sHigh, int targetSize, int tLow, int tHigh) {
    s1 = sLow, s2 = std::max(0, sourceSize - sLow - sHigh), s3 = sHigh;
    t1 = tLow, t2 = targetSize - tLow - tHigh, t3 = tHigh;
    // An overflowing target shrinks the margins as fitMargins does, but for every layout, and
    // clamps the target middle to 0.
    if (t2 < 0) {
      const double u = static_cast<double>(-t2) / (t1 + t3);
      s1 -= roundEven(s1 * u), s3 -= roundEven(s3 * u);
      t1 -= roundEven(t1 * u), t3 -= roundEven(t3 * u);
      s2 += -t2;
      t2 = 0;
      if (targetSize - s1 - s3 >= 1) ++t1, ++s1;
    }
    k1 = s1 ? static_cast<double>(t1) / s1 : 1.0;
    k2 = s2 ? static_cast<double>(t2) / s2 : 1.0;
    k3 = s3 ? static_cast<double>(t3) / s3 : 1.0;
  }
  // The high part is measured back from the far end, so the source end maps to the target end.
  // Example: source 30 and target 50, with margins of 10 on both sides, give t2 30 and k2 3. x 15
  // then maps to 10 + 15 = 25, and x 25 to 50 - 5 = 45.
  LONG map(LONG x) const {
    if (x < s1) return roundEven(x * k1);
    if (x < s1 + s2) return t1 + roundEven((x - s1) * k2);
    return t1 + t2 + t3 - roundEven((s1 + s2 + s3 - x) * k3);
  }
};

}  // namespace

bool StretchRegionData(RGNDATA* data, const TRect& sourceRect, const TBorderMargins& sourceMargins,
                       int targetWidth, int targetHeight, const TBorderMargins& targetMargins) {
  // Null data counts as success; otherwise the rectangles are edited in place.
  if (!data) return true;
  // Left and right edges map through the left and right margins, top and bottom edges through the
  // top and bottom margins, each edge on its own.
  const AxisMap hx(sourceRect.right - sourceRect.left, sourceMargins.Left, sourceMargins.Right, targetWidth,
                   targetMargins.Left, targetMargins.Right);
  const AxisMap vy(sourceRect.bottom - sourceRect.top, sourceMargins.Top, sourceMargins.Bottom, targetHeight,
                   targetMargins.Top, targetMargins.Bottom);
  auto* rects = reinterpret_cast<RECT*>(data->Buffer);
  for (DWORD i = 0; i < data->rdh.nCount; ++i) {
    rects[i].left = hx.map(rects[i].left);
    rects[i].right = hx.map(rects[i].right);
    rects[i].top = vy.map(rects[i].top);
    rects[i].bottom = vy.map(rects[i].bottom);
  }
  return true;
}

// ---- Grey, alpha and copies ----------------------------------------------------------------

void GrayscaleBitmap(TBitmap* bitmap, TColor color) {
  // Formats other than 24 and 32 bit are converted to 24 bit first, so the bitmap's format can
  // change. The alpha byte of 32-bit pixels is left alone.
  if (!bitmap || bitmap->GetEmpty()) return;
  if (bitmap->GetPixelFormat() != pf24bit && bitmap->GetPixelFormat() != pf32bit)
    bitmap->SetPixelFormat(pf24bit);
  const int bpp = bitmap->GetPixelFormat() == pf32bit ? 4 : 3;
  const COLORREF key = ColorToRGB(color);
  for (int y = 0; y < bitmap->GetHeight(); ++y) {
    BYTE* row = static_cast<BYTE*>(bitmap->ScanLine(y));
    for (int x = 0; x < bitmap->GetWidth(); ++x) {
      BYTE* p = row + static_cast<size_t>(x) * bpp;
      // When a key colour is given, pixels of that colour keep their colour.
      if (color != clNone && RGB(p[2], p[1], p[0]) == key) continue;
      // The weights 77, 150 and 29 sum to 256, and adding 128 before the shift rounds to nearest:
      // pure red (255, 0, 0) gives (19635 + 128) >> 8 = 77.
      const BYTE g = static_cast<BYTE>((77 * p[2] + 150 * p[1] + 29 * p[0] + 128) >> 8);
      p[0] = p[1] = p[2] = g;
    }
  }
}

// The caller owns the result. Alpha mode copies the 32-bit pixels and greys all of them. Other
// modes copy through the canvas into 24 bit and leave the result's transparent colour ungreyed. A
// negative rectangle size gives an empty bitmap.
TBitmap* CreateGrayedBitmap(TBitmap* bitmap, const TRect& rect, BYTE transparentMode) {
  if (!bitmap) return nullptr;
  const int w = rect.right - rect.left, h = rect.bottom - rect.top;
  auto result = std::make_unique<TBitmap>();
  result->SetPixelFormat(transparentMode == tmAlpha ? pf32bit : pf24bit);
  result->SetSize(std::max(0, w), std::max(0, h));
  if (transparentMode == tmAlpha) {
    CopyBitmapRect32(bitmap, result.get(), rect, 0, 0);
    GrayscaleBitmap(result.get(), clNone);
  } else {
    result->Canvas()->CopyRect(TRect{0, 0, w, h}, bitmap->Canvas(), rect);
    GrayscaleBitmap(result.get(), result->GetTransparentColor());
  }
  return result.release();
}

void DrawGraphicGrayscale(TCanvas* canvas, TGraphic* picture, const TRect& rect) {
  if (!canvas || !picture) return;
  if (auto* gp = dynamic_cast<TGPGraphic*>(picture)) {
    TGPImage* image = gp->GetGPImage();
    if (!image) return;
    try {
      TGPGraphics graphics(canvas->GetHandle());
      TGPImageAttributes attributes;
      ColorMatrix m{};
      // Each of the red, green and blue input rows feeds all three output channels with 0.299,
      // 0.587 and 0.114, so every channel receives the same luminance. The alpha row passes
      // through unchanged, and m[4][4] is the homogeneous term.
      for (int j = 0; j < 3; ++j) m.m[0][j] = 0.299f, m.m[1][j] = 0.587f, m.m[2][j] = 0.114f;
      m.m[3][3] = 1, m.m[4][4] = 1;
      attributes.SetColorMatrix(m, ColorAdjustTypeBitmap);
      graphics.DrawImageRectRectI(image, RectToGPRect(rect), 0, 0, image->GetWidth(), image->GetHeight(),
                                  UnitPixel, &attributes);
    } catch (const Exception&) {
      // drawing answers nothing
    }
    return;
  }
  TBitmap copy;
  try {
    copy.Assign(picture);
    copy.SetPixelFormat(pf24bit);
  } catch (const Exception&) {
    // a failing copy is drawn as far as it was made
  }
  canvas->StretchDraw(rect, &copy);
}

void StretchDrawToDC(TGraphic* picture, HDC dc, const TRect& rect) {
  // The canvas only borrows dc; its handle is cleared before the canvas goes out of scope, so it
  // no longer refers to dc.
  TCanvas canvas;
  canvas.SetHandle(dc);
  canvas.StretchDraw(rect, picture);
  canvas.SetHandle(nullptr);
}

void SetBitmapAlpha(TBitmap* bitmap, BYTE alpha) {
  if (!bitmap) return;
  SetBitmapAlphaRect(bitmap, TRect{0, 0, bitmap->GetWidth(), bitmap->GetHeight()}, alpha);
}

// Only 32-bit bitmaps are changed. The rectangle is clipped to the bitmap, and byte 3 of each
// four-byte pixel in it is set.
void SetBitmapAlphaRect(TBitmap* bitmap, const TRect& rect, BYTE alpha) {
  if (!bitmap || bitmap->GetEmpty() || bitmap->GetPixelFormat() != pf32bit) return;
  const TRect r = clipToBitmap(rect, bitmap->GetWidth(), bitmap->GetHeight());
  for (int y = r.top; y < r.bottom; ++y) {
    BYTE* row = static_cast<BYTE*>(bitmap->ScanLine(y));
    for (int x = r.left; x < r.right; ++x) row[x * 4 + 3] = alpha;
  }
}

void CopyBitmapPixels(TBitmap* destination, TBitmap* source) {
  if (!destination || !source || source->GetEmpty() || destination->GetEmpty()) return;
  if (destination->GetWidth() != source->GetWidth() || destination->GetHeight() != source->GetHeight() ||
      destination->GetPixelFormat() != source->GetPixelFormat())
    return;
  const TPixelFormat pf = source->GetPixelFormat();
  if (pf != pf24bit && pf != pf32bit) return;
  // 24-bit rows are padded to whole 4-byte units: width 5 needs (120 + 31) / 32 * 4 = 16 bytes, 15
  // of pixels and one of padding. Both bitmaps share size and format, so whole padded rows can be
  // copied.
  const size_t bytes = pf == pf24bit ? ((static_cast<size_t>(source->GetWidth()) * 24 + 31) / 32) * 4
                                     : static_cast<size_t>(source->GetWidth()) * 4;
  for (int y = 0; y < source->GetHeight(); ++y)
    std::memcpy(destination->ScanLine(y), source->ScanLine(y), bytes);
}

bool CopyBitmapRect(TBitmap* source, const TRect& rect, TBitmap* destination) {
  if (!source || !destination || source->GetEmpty()) return false;
  const TPixelFormat pf = source->GetPixelFormat();
  const int bpp = bppOf(pf);
  if (bpp == 0) return false;  // device-dependent or custom
  const TRect r = clipToBitmap(rect, source->GetWidth(), source->GetHeight());
  const int w = r.right - r.left, h = r.bottom - r.top;
  if (w <= 0 || h <= 0) return false;
  if (bpp < 8 && r.left != 0) return false;  // sub-byte pixels are copied from column 0 only
  // The destination takes the source's format and the clipped size; a destination still empty
  // after that fails.
  destination->SetPixelFormat(pf);
  destination->SetSize(w, h);
  if (destination->GetEmpty()) return false;
  // Only the rectangle's bytes: a padded row starting at Left could run past the source row.
  const size_t bytes = (static_cast<size_t>(w) * bpp + 7) / 8;
  // bytes rounds a partial byte up: 5 pixels at 4 bits need 3 bytes. offset is exact for 8 bits
  // per pixel and more: left 3 at 24 bits starts at byte 9.
  const size_t offset = static_cast<size_t>(r.left) * bpp / 8;
  for (int i = 0; i < h; ++i)
    std::memcpy(destination->ScanLine(i), static_cast<const BYTE*>(source->ScanLine(r.top + i)) + offset,
                bytes);
  return true;
}

void CopyBitmapRect32(TBitmap* source, TBitmap* destination, const TRect& rect, int destinationRow,
                      int destinationColumn) {
  if (!source || !destination || source->GetPixelFormat() != pf32bit ||
      destination->GetPixelFormat() != pf32bit || source->GetEmpty() || destination->GetEmpty())
    return;
  // Clipped to both bitmaps.
  TRect r = clipToBitmap(rect, source->GetWidth(), source->GetHeight());
  // Clipping moves the destination by as much as the source start moved: rect.left -5 with column
  // 0 clips r.left to 0 and gives dx 5, so source column 0 lands where it would have anyway. A
  // negative dx or dy moves the source start instead. destinationRow comes before
  // destinationColumn in the parameters.
  int dx = destinationColumn + (r.left - rect.left), dy = destinationRow + (r.top - rect.top);
  if (dx < 0) r.left -= dx, dx = 0;
  if (dy < 0) r.top -= dy, dy = 0;
  // Width and height are cut to what remains of the destination from dx and dy.
  r.right = std::min(r.right, r.left + destination->GetWidth() - dx);
  r.bottom = std::min(r.bottom, r.top + destination->GetHeight() - dy);
  if (r.right <= r.left || r.bottom <= r.top) return;
  for (int y = r.top; y < r.bottom; ++y)
    std::memcpy(static_cast<BYTE*>(destination->ScanLine(dy + y - r.top)) + static_cast<size_t>(dx) * 4,
                static_cast<const BYTE*>(source->ScanLine(y)) + static_cast<size_t>(r.left) * 4,
                static_cast<size_t>(r.right - r.left) * 4);
}

// ---- GDI+ and files ------------------------------------------------------------------------

bool GPBitmapFromHBITMAP(HBITMAP bitmap, TGPBitmap*& result) {
  // result is nulled first, so every failure leaves it null. The first GetDIBits, without a
  // buffer, only fills the header, and only 32-bit bitmaps go on. The second call reads all h
  // rows; anything short of h fails.
  result = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return false;
  // Room for the three colour masks a bit-field header query writes after the header.
  struct {
    BITMAPINFO bi;
    RGBQUAD masks[3];
  } query{};
  BITMAPINFO& info = query.bi;
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bool ok =
      GetDIBits(dc, bitmap, 0, 0, nullptr, &info, DIB_RGB_COLORS) != 0 && info.bmiHeader.biBitCount == 32;
  const int w = info.bmiHeader.biWidth, h = std::abs(info.bmiHeader.biHeight);
  std::vector<BYTE> buffer;
  if (ok && w > 0 && h > 0) {
    buffer.resize(static_cast<size_t>(w) * h * 4);
    info.bmiHeader.biCompression = BI_RGB;
    ok = GetDIBits(dc, bitmap, 0, static_cast<UINT>(h), buffer.data(), &info, DIB_RGB_COLORS) == h;
  } else {
    ok = false;
  }
  DeleteDC(dc);
  if (!ok) return false;
  // A positive height means bottom-up rows, so output row i is taken from buffer row h - i - 1.
  // The four bytes of each pixel are copied unchanged.
  const bool bottomUp = info.bmiHeader.biHeight > 0;
  std::unique_ptr<TGPBitmap> out;
  try {
    out.reset(TGPBitmap::CreateWithFormat(w, h, PixelFormat32bppARGB));
    BitmapData data;
    out->LockBits(GpRect{0, 0, w, h}, ImageLockModeWrite, PixelFormat32bppARGB, data);
    for (int i = 0; i < h; ++i)
      std::memcpy(ScanlineAddress(data, i),
                  buffer.data() + static_cast<size_t>(bottomUp ? h - i - 1 : i) * w * 4,
                  static_cast<size_t>(w) * 4);
    out->UnlockBits(data);
  } catch (...) {
    // The half-made bitmap goes before the error is raised; the result stays null.
    out.reset();
    throw;
  }
  // The caller owns the result.
  result = out.release();
  return true;
}

// Any exception, from construction or from loading, gives null; on success the caller owns the
// result.
TGPGraphic* LoadGPGraphicFile(const WideString& fileName) {
  try {
    auto picture = std::make_unique<TGPGraphic>();
    picture->SetAsBitmap(true);
    picture->LoadThroughStream = true;  // read through the file, writing denied to others
    picture->LoadFromFile(fileName);
    return picture.release();
  } catch (...) {
    return nullptr;
  }
}

TGraphic* LoadImageFileAsBitmap(const WideString& fileName) {
  std::unique_ptr<TPNGImage> picture;
  try {
    picture = std::make_unique<TPNGImage>();
    picture->LoadFromFile(fileName);
  } catch (...) {
    return nullptr;
  }
  try {
    TGPImage* image = picture->GetGPImage();
    if (!image) return nullptr;
    UINT dims = 0;
    image->CheckStatus(GdipImageGetFrameDimensionsCount(image->NativeImage(), &dims));
    // An image with more than one frame dimension is returned as the loaded TPNGImage itself.
    // Otherwise it is converted to a TBitmap, 32-bit when GDI+ flags alpha and 24-bit otherwise,
    // and the TPNGImage is freed on return.
    if (dims > 1) return picture.release();
    auto bitmap = std::make_unique<TBitmap>();
    picture->AssignTo(bitmap.get());
    bitmap->SetPixelFormat((image->GetFlags() & ImageFlagsHasAlpha) ? pf32bit : pf24bit);
    return bitmap.release();
  } catch (...) {
    return nullptr;  // a half-made bitmap is no result
  }
}

// Unlike the loaders above, this one lets errors propagate to the caller, after the unique_ptr has
// freed the bitmap. The result is always 24-bit and owned by the caller.
TBitmap* LoadBitmapFile(const WideString& fileName) {
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->LoadFromFile(fileName);
  bitmap->SetPixelFormat(pf24bit);
  return bitmap.release();
}
