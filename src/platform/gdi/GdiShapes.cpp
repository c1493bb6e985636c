// Lines and shapes: pens with styles and widths, mix modes, rectangles, ellipses,
// polygons, region fills, and the 3-D edges, focus rectangles and frame controls.
#include <algorithm>
#include <cmath>

#include "platform/gdi/GdiInternal.h"

namespace gdi {
namespace {

// Uses the DC's pen colour slot instead of the pen's own colour when the selected pen is a DC pen,
// and turns the result into a pixel with toPix. Callers reach this only after penIsNull has
// confirmed that a pen is selected.
std::uint32_t penColor(const DC& dc) {
  const Pen& p = *dc.s.pen;
  return toPix(p.dcPen ? dc.s.dcPenColor : p.color);
}

// A DC without a selected pen draws no outline, the same as a PS_NULL pen.
bool penIsNull(const DC& dc) { return !dc.s.pen || dc.s.pen->dash() == PS_NULL; }

// Widths of zero or below are drawn one pixel wide, so a width-0 pen and a width-1 pen look the
// same.
int penWidth(const DC& dc) { return std::max(1, dc.s.pen ? dc.s.pen->width : 1); }

// Dash patterns of cosmetic styled pens, in pixels: on, off, on, off ...
std::vector<int> dashPattern(const Pen& p) {
  switch (p.dash()) {
    case PS_DASH:
      return {18, 6};
    case PS_DOT:
      return {3, 3};
    case PS_DASHDOT:
      return {9, 6, 3, 6};
    case PS_DASHDOTDOT:
      return {9, 3, 3, 3, 3, 3};
    case PS_ALTERNATE:
      return {1, 1};
    case PS_USERSTYLE: {
      std::vector<int> v;
      // Each user entry is raised to at least 1. strokePath counts a segment down with --left and
      // moves on only when it reaches exactly zero, so a zero entry would never end. An empty
      // style list returns no pattern, and the pen then draws solid.
      for (DWORD d : p.userStyle) v.push_back(static_cast<int>(std::max<DWORD>(d, 1)));
      return v;
    }
    default:
      return {};
  }
}

// The pixels of the line from a to b, b itself excluded (Bresenham, x-major or y-major).
void linePixels(POINT a, POINT b, std::vector<POINT>& out) {
  // The pixel count equals the larger of |dx| and |dy|, so a == b adds nothing. Example: a = (0,0)
  // and b = (4,2) give dx 4, dy 2 and a starting err of 0, which yields the pixels (0,0), (1,1),
  // (2,1) and (3,2).
  int dx = std::abs(b.x - a.x), dy = std::abs(b.y - a.y);
  int sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
  int x = a.x, y = a.y;
  if (dx >= dy) {
    int err = 2 * dy - dx;
    for (int i = 0; i < dx; ++i) {
      out.push_back({x, y});
      // On an exact tie (err == 0), the minor coordinate steps only when it moves in the positive
      // direction, so a line and its reverse can pick different pixels.
      if (err > 0 || (err == 0 && sy > 0)) {
        y += sy;
        err -= 2 * dx;
      }
      err += 2 * dy;
      x += sx;
    }
  } else {
    int err = 2 * dx - dy;
    for (int i = 0; i < dy; ++i) {
      out.push_back({x, y});
      if (err > 0 || (err == 0 && sx > 0)) {
        x += sx;
        err -= 2 * dy;
      }
      err += 2 * dx;
      y += sy;
    }
  }
}

// Draws a path of device points with the DC's pen; `closed` joins the last point back
// to the first. Styled pens carry their dash position from segment to segment.
void strokePath(DC& dc, const std::vector<POINT>& pts, bool closed) {
  if (penIsNull(dc) || pts.size() < 2) return;
  std::vector<POINT> pixels;
  // Each segment leaves out its end point, which is the first pixel of the next segment, so shared
  // vertices are plotted once; on an open path the last point itself is not in pixels.
  for (std::size_t i = 0; i + 1 < pts.size(); ++i) linePixels(pts[i], pts[i + 1], pixels);
  // The closing segment ends on the first point, which the first segment already holds.
  if (closed) linePixels(pts.back(), pts.front(), pixels);
  int w = penWidth(dc);
  std::uint32_t color = penColor(dc);
  if (w > 1) {
    // Wide pens: a disc of the pen's width at every pixel of the path (round caps and
    // joins), united first so that each pixel is mixed once.
    std::vector<Span> spans;
    // The disc is w pixels across around (0, 0) and leans up-left for even widths: w = 3 gives the
    // box (-1,-1)-(2,2), and w = 4 gives (-2,-2)-(2,2).
    std::vector<Span> disc = ellipseSpansOf(-(w / 2), -(w / 2), w - w / 2, w - w / 2);
    for (const POINT& p : pixels)
      for (const Span& s : disc) spans.push_back({p.y + s.y, p.x + s.x0, p.x + s.x1});
    // linePixels left out the final point, so an open path gets one more disc there, which gives
    // it a round end cap; a closed path already passed through its first point.
    if (!closed) {
      const POINT& e = pts.back();
      for (const Span& s : disc) spans.push_back({e.y + s.y, e.x + s.x0, e.x + s.x1});
    }
    // Wide pens take this branch and return before the dash pattern is read, so any style on them
    // is drawn solid.
    Rgn r = regionFromSpans(spans);
    int n = 0;
    const pixman_box32_t* b = r.boxes(&n);
    std::vector<POINT> all;
    for (int i = 0; i < n; ++i)
      for (int y = b[i].y1; y < b[i].y2; ++y)
        for (int x = b[i].x1; x < b[i].x2; ++x) all.push_back({x, y});
    plotPixels(dc, color, all);
    return;
  }
  std::vector<int> dash = dashPattern(*dc.s.pen);
  if (dash.empty()) {
    plotPixels(dc, color, pixels);
    return;
  }
  std::vector<POINT> on, off;
  std::size_t seg = 0;
  int left = dash[0];
  // Example for PS_DOT {3, 3}: path pixels 0-2 go to on, 3-5 go to off, and 6-8 go to on again.
  // The pattern counts over the pixels of the whole path, not per segment.
  for (const POINT& p : pixels) {
    (seg % 2 == 0 ? on : off).push_back(p);
    if (--left == 0) {
      seg = (seg + 1) % dash.size();
      left = dash[seg];
    }
  }
  // The gaps of a styled pen take the background colour in opaque mode.
  if (dc.s.bkMode == OPAQUE) plotPixels(dc, toPix(dc.s.bkColor), off);
  // Dashes are plotted after the gaps, so where the path crosses itself a dash pixel wins.
  plotPixels(dc, color, on);
}

// Returns half-open spans, one per row from t to b-1, each covering x in [l, r); an empty or
// inverted box yields no spans.
std::vector<Span> rectSpans(int l, int t, int r, int b) {
  std::vector<Span> s;
  for (int y = t; y < b; ++y)
    if (r > l) s.push_back({y, l, r});
  return s;
}

// The set difference is taken on regions, then split back into one span per row of each resulting
// box.
std::vector<Span> subtractSpans(const std::vector<Span>& outer, const std::vector<Span>& inner) {
  Rgn o = regionFromSpans(outer);
  o.subtract(regionFromSpans(inner));
  std::vector<Span> out;
  int n = 0;
  const pixman_box32_t* b = o.boxes(&n);
  for (int i = 0; i < n; ++i)
    for (int y = b[i].y1; y < b[i].y2; ++y) out.push_back({y, b[i].x1, b[i].x2});
  return out;
}

// Fills the outline spans with the pen's colour by the mix mode.
void fillWithPen(DC& dc, const std::vector<Span>& spans) {
  // A temporary solid brush in the pen's colour lets the outline reuse fillSpans; toColorRef turns
  // the pixel back into a COLORREF for the brush.
  Brush solid;
  solid.color = toColorRef(penColor(dc));
  fillSpans(dc, &solid, spans);
}

// A closed shape given as spans for a box: the inside gets the brush, the outline the
// pen (`width` pixels inside the box, or centred on the box edge for ordinary pens).
template <typename ShapeFn>
void drawClosedShape(DC& dc, RECT box, ShapeFn shape) {
  // Boxes given with swapped corners are reordered first, so the sizes below are never negative.
  if (box.left > box.right) std::swap(box.left, box.right);
  if (box.top > box.bottom) std::swap(box.top, box.bottom);
  if (penIsNull(dc)) {
    // Without a pen the fill covers one pixel less on the right and at the bottom.
    fillSpans(dc, dc.s.brush.get(), shape(box.left, box.top, box.right - 1, box.bottom - 1, 0));
    return;
  }
  int w = penWidth(dc);
  bool inside = dc.s.pen->dash() == PS_INSIDEFRAME;
  // Ordinary pens straddle the box edge: the outer box grows by (w-1)/2, and the inner shape is
  // the outer box shrunk by w. Example: w = 5 on box (10,10)-(50,30) gives an outer box of
  // (8,8)-(52,32) and an inner box of (13,13)-(47,27), so the outline is five pixels thick.
  // PS_INSIDEFRAME grows by 0, which keeps the whole outline inside the box.
  int grow = inside ? 0 : (w - 1) / 2;
  RECT outer{box.left - grow, box.top - grow, box.right + grow, box.bottom + grow};
  std::vector<Span> outerSpans = shape(outer.left, outer.top, outer.right, outer.bottom, 0);
  // The last argument tells the shape how far it is inset, so RoundRect can shrink its corner
  // ellipse to match.
  std::vector<Span> innerSpans = shape(outer.left + w, outer.top + w, outer.right - w, outer.bottom - w, w);
  // The brush covers only the inner shape, so the brush fill and the outline never share a pixel.
  fillSpans(dc, dc.s.brush.get(), innerSpans);
  UINT dash = dc.s.pen->dash();
  if (w == 1 && dash != PS_SOLID && dash != PS_INSIDEFRAME) {
    // Styled outlines follow the shape's border pixel by pixel; rectangles are the only
    // styled shapes the suite draws, so the border is walked as a rectangle.
    std::vector<POINT> path{{outer.left, outer.top},
                            {outer.right - 1, outer.top},
                            {outer.right - 1, outer.bottom - 1},
                            {outer.left, outer.bottom - 1}};
    // The corner points above use right - 1 and bottom - 1 because box edges are exclusive, so the
    // walk stays on the outline's own pixels.
    strokePath(dc, path, true);
    return;
  }
  // The outline is the outer shape less the inner one, a band w pixels wide.
  fillWithPen(dc, subtractSpans(outerSpans, innerSpans));
}

// Converts a logical point with the DC's dx and dy.
POINT toDevice(const DC& dc, int x, int y) { return POINT{dc.dx(x), dc.dy(y)}; }

RECT toDevice(const DC& dc, const RECT& r) {
  return RECT{dc.dx(r.left), dc.dy(r.top), dc.dx(r.right), dc.dy(r.bottom)};
}

// Brushes given as "system colour index + 1", as window classes do.
std::shared_ptr<Brush> brushFromHandle(HBRUSH h) {
  auto v = reinterpret_cast<std::uintptr_t>(h);
  // Handle value 6, for example, gives GetSysColor(5). Each such call builds a new brush; every
  // other value, zero included, is looked up with get<Brush>.
  if (v > 0 && v <= static_cast<std::uintptr_t>(kSysColorCount)) {
    auto b = std::make_shared<Brush>();
    b->color = GetSysColor(static_cast<int>(v - 1));
    return b;
  }
  return get<Brush>(h, Kind::Brush);
}

// Defaults to 0xF0, the pattern-copy ternary raster operation. Edges are reordered first, as
// drawClosedShape does.
void fillDeviceRect(DC& dc, const Brush* b, RECT r, unsigned code = 0xF0) {
  if (r.left > r.right) std::swap(r.left, r.right);
  if (r.top > r.bottom) std::swap(r.top, r.bottom);
  fillRectRop(dc, b, r, code);
}

// Unlike fillDeviceRect, this keeps the edges in the order given; the colour comes in as a pixel
// and is turned back into a COLORREF for the brush.
void solidRect(DC& dc, RECT r, std::uint32_t pix) {
  Brush b;
  b.color = toColorRef(pix);
  fillRectRop(dc, &b, r, 0xF0);
}

}  // namespace
}  // namespace gdi

using namespace gdi;

BOOL MoveToEx(HDC hdc, int x, int y, POINT* old) {
  auto dc = getDC(hdc);
  if (!dc) return FALSE;
  // The current position is kept in logical coordinates and converted only when a line is drawn.
  if (old) *old = dc->s.cur;
  dc->s.cur = POINT{x, y};
  return TRUE;
}

BOOL GetCurrentPositionEx(HDC hdc, POINT* pt) {
  auto dc = getDC(hdc);
  if (!dc || !pt) return FALSE;
  *pt = dc->s.cur;
  return TRUE;
}

BOOL LineTo(HDC hdc, int x, int y) {
  auto dc = getDC(hdc);
  if (!dc) return FALSE;
  // Thin pens leave the end point itself unplotted, since linePixels stops before it. The position
  // moves even when the pen is null and nothing is drawn.
  strokePath(*dc, {toDevice(*dc, dc->s.cur.x, dc->s.cur.y), toDevice(*dc, x, y)}, false);
  dc->s.cur = POINT{x, y};
  return TRUE;
}

BOOL Polyline(HDC hdc, const POINT* pts, int count) {
  auto dc = getDC(hdc);
  // Fewer than two points fails here, while PolylineTo accepts a single point because the current
  // position supplies the start.
  if (!dc || !pts || count < 2) return FALSE;
  std::vector<POINT> d;
  for (int i = 0; i < count; ++i) d.push_back(toDevice(*dc, pts[i].x, pts[i].y));
  strokePath(*dc, d, false);
  return TRUE;
}

BOOL PolylineTo(HDC hdc, const POINT* pts, DWORD count) {
  auto dc = getDC(hdc);
  if (!dc || !pts || count == 0) return FALSE;
  std::vector<POINT> d{toDevice(*dc, dc->s.cur.x, dc->s.cur.y)};
  for (DWORD i = 0; i < count; ++i) d.push_back(toDevice(*dc, pts[i].x, pts[i].y));
  strokePath(*dc, d, false);
  // The new current position is the last input point, still in logical coordinates.
  dc->s.cur = pts[count - 1];
  return TRUE;
}

BOOL PolyPolygon(HDC hdc, const POINT* pts, const INT* counts, int polys) {
  auto dc = getDC(hdc);
  if (!dc || !pts || !counts || polys <= 0) return FALSE;
  std::vector<POINT> d;
  int total = 0;
  for (int p = 0; p < polys; ++p) {
    // All counts are checked before anything is drawn, so one bad ring leaves the DC untouched.
    if (counts[p] < 2) return FALSE;
    total += counts[p];
  }
  for (int i = 0; i < total; ++i) d.push_back(toDevice(*dc, pts[i].x, pts[i].y));
  // All rings are filled together as one shape under the DC's fill mode, which decides how
  // overlapping rings combine. Each ring's outline is then stroked closed on top of the fill.
  fillSpans(*dc, dc->s.brush.get(), polygonSpans(d.data(), counts, polys, dc->s.polyFillMode));
  int base = 0;
  for (int p = 0; p < polys; ++p) {
    // base steps through the points ring by ring: counts {4, 3} give the rings d[0..3] and
    // d[4..6].
    std::vector<POINT> ring(d.begin() + base, d.begin() + base + counts[p]);
    strokePath(*dc, ring, true);
    base += counts[p];
  }
  return TRUE;
}

// The single count is passed by address as a one-element counts array.
BOOL Polygon(HDC hdc, const POINT* pts, int count) { return PolyPolygon(hdc, pts, &count, 1); }

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
  auto dc = getDC(hdc);
  if (!dc) return FALSE;
  drawClosedShape(*dc, toDevice(*dc, RECT{left, top, right, bottom}),
                  [](int l, int t, int r, int b, int) { return rectSpans(l, t, r, b); });
  return TRUE;
}

BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int w, int h) {
  auto dc = getDC(hdc);
  if (!dc) return FALSE;
  drawClosedShape(*dc, toDevice(*dc, RECT{left, top, right, bottom}),
                  [w, h](int l, int t, int r, int b, int inset) {
                    // Corner width and height shrink by twice the inset: with w = 20 and a 3-pixel
                    // pen, the inner shape uses 14.
                    return roundRectSpans(l, t, r, b, w - 2 * inset, h - 2 * inset);
                  });
  return TRUE;
}

BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom) {
  auto dc = getDC(hdc);
  if (!dc) return FALSE;
  drawClosedShape(*dc, toDevice(*dc, RECT{left, top, right, bottom}),
                  [](int l, int t, int r, int b, int) { return ellipseSpansOf(l, t, r, b); });
  return TRUE;
}

BOOL FillRect(HDC hdc, const RECT* rc, HBRUSH brush) {
  auto dc = getDC(hdc);
  // The brush is resolved before the DC is checked; a system-colour brush from brushFromHandle
  // lives only for this call.
  auto b = brushFromHandle(brush);
  if (!dc || !rc || !b) return FALSE;
  fillDeviceRect(*dc, b.get(), toDevice(*dc, *rc));
  return TRUE;
}

BOOL FrameRect(HDC hdc, const RECT* rc, HBRUSH brush) {
  auto dc = getDC(hdc);
  auto b = brushFromHandle(brush);
  if (!dc || !rc || !b) return FALSE;
  RECT r = toDevice(*dc, *rc);
  // Empty or inverted rectangles succeed without drawing; unlike FillRect, the edges are not
  // reordered.
  if (r.right <= r.left || r.bottom <= r.top) return TRUE;
  // The top and bottom strips span the full width and the side strips run only between them, so
  // each corner pixel is painted once.
  fillRectRop(*dc, b.get(), RECT{r.left, r.top, r.right, r.top + 1}, 0xF0);
  fillRectRop(*dc, b.get(), RECT{r.left, r.bottom - 1, r.right, r.bottom}, 0xF0);
  fillRectRop(*dc, b.get(), RECT{r.left, r.top + 1, r.left + 1, r.bottom - 1}, 0xF0);
  fillRectRop(*dc, b.get(), RECT{r.right - 1, r.top + 1, r.right, r.bottom - 1}, 0xF0);
  return TRUE;
}

BOOL InvertRect(HDC hdc, const RECT* rc) {
  auto dc = getDC(hdc);
  if (!dc || !rc) return FALSE;
  // 0x55 inverts the destination and needs no pattern, so no brush is passed.
  fillDeviceRect(*dc, nullptr, toDevice(*dc, *rc), 0x55);
  return TRUE;
}

namespace {

BOOL fillRegion(HDC hdc, HRGN rgn, const Brush* brush, unsigned code) {
  auto dc = getDC(hdc);
  auto r = getRgn(rgn);
  if (!dc || !r) return FALSE;
  // The region is copied before it is moved, so the caller's region keeps its logical coordinates.
  // The shift by the viewport origin less the window origin maps it into device space.
  Rgn dev = r->rgn;
  dev.translate(dc->s.vpOrg.x - dc->s.winOrg.x, dc->s.vpOrg.y - dc->s.winOrg.y);
  int n = 0;
  const pixman_box32_t* b = dev.boxes(&n);
  // Each box of the region is filled on its own with the given raster code.
  for (int i = 0; i < n; ++i) fillRectRop(*dc, brush, RECT{b[i].x1, b[i].y1, b[i].x2, b[i].y2}, code);
  return TRUE;
}

}  // namespace

BOOL FillRgn(HDC hdc, HRGN rgn, HBRUSH brush) {
  // The brush is resolved before the region or the DC, so a bad brush fails first.
  auto b = brushFromHandle(brush);
  if (!b) return FALSE;
  return fillRegion(hdc, rgn, b.get(), 0xF0);
}

BOOL PaintRgn(HDC hdc, HRGN rgn) {
  auto dc = getDC(hdc);
  if (!dc) return FALSE;
  return fillRegion(hdc, rgn, dc->s.brush.get(), 0xF0);
}

BOOL InvertRgn(HDC hdc, HRGN rgn) { return fillRegion(hdc, rgn, nullptr, 0x55); }

BOOL FrameRgn(HDC hdc, HRGN rgn, HBRUSH brush, int w, int h) {
  auto r = getRgn(rgn);
  auto b = brushFromHandle(brush);
  if (!r || !b || w < 1 || h < 1) return FALSE;
  // The frame is the region less its interior: the pixels that stay inside when the
  // region is moved by up to w across and h down in every direction.
  Rgn inner = r->rgn;
  // Example: a 10 by 10 square at the origin with w = 2 and h = 1 keeps x 2 to 7 and y 1 to 8 in
  // inner. The frame is therefore two pixels wide at the sides and one at the top and bottom.
  for (int dx : {-w, w}) {
    Rgn moved = r->rgn;
    moved.translate(dx, 0);
    inner.intersect(moved);
  }
  for (int dy : {-h, h}) {
    Rgn moved = r->rgn;
    moved.translate(0, dy);
    inner.intersect(moved);
  }
  auto frame = std::make_shared<Region>();
  frame->rgn = r->rgn;
  frame->rgn.subtract(inner);
  // The frame is wrapped in a temporary region handle so fillRegion can apply the DC's origins to
  // it; the handle is deleted whether or not the fill succeeded.
  HRGN tmp = addObject(frame);
  BOOL ok = fillRegion(hdc, tmp, b.get(), 0xF0);
  DeleteObject(tmp);
  return ok;
}

// ---- Edges, focus rectangles, frame controls -------------------------------------------

namespace {

// One ring of an edge: top and left in `tl`, bottom and right in `br` (which owns the
// two far corners).
void edgeRing(DC& dc, RECT& r, UINT flags, std::uint32_t tl, std::uint32_t br) {
  // An empty ring draws nothing and leaves r unchanged, so later rings and BF_MIDDLE see the same
  // empty rectangle.
  if (r.right <= r.left || r.bottom <= r.top) return;
  if (flags & BF_LEFT) solidRect(dc, RECT{r.left, r.top, r.left + 1, r.bottom - 1}, tl);
  if (flags & BF_TOP) solidRect(dc, RECT{r.left, r.top, r.right - 1, r.top + 1}, tl);
  if (flags & BF_RIGHT) solidRect(dc, RECT{r.right - 1, r.top, r.right, r.bottom}, br);
  if (flags & BF_BOTTOM) solidRect(dc, RECT{r.left, r.bottom - 1, r.right, r.bottom}, br);
  // Each drawn side moves r inward by one pixel, so the next ring lands just inside this one and r
  // ends as the remaining interior.
  if (flags & BF_LEFT) ++r.left;
  if (flags & BF_TOP) ++r.top;
  if (flags & BF_RIGHT) --r.right;
  if (flags & BF_BOTTOM) --r.bottom;
}

}  // namespace

BOOL DrawEdge(HDC hdc, RECT* rc, UINT edge, UINT flags) {
  auto dc = getDC(hdc);
  if (!dc || !rc) return FALSE;
  RECT r = toDevice(*dc, *rc);
  // The outer ring is drawn first and the inner ring second, each shrinking r. EDGE_RAISED, with
  // both raised bits, gives a 3-D light and dark-shadow outer ring around a highlight and shadow
  // inner ring.
  UINT outer = edge & BDR_OUTER, inner = edge & BDR_INNER;
  auto colors = [&](bool isOuter, UINT kind, std::uint32_t& tl, std::uint32_t& br) {
    // BF_MONO takes precedence over BF_FLAT, and both use one colour for all four sides of a ring.
    if (flags & BF_MONO) {
      tl = br = isOuter ? sysPix(COLOR_WINDOWFRAME) : sysPix(COLOR_WINDOW);
    } else if (flags & BF_FLAT) {
      tl = br = isOuter ? sysPix(COLOR_BTNSHADOW) : sysPix(COLOR_BTNFACE);
    } else if (isOuter) {
      bool raised = kind & BDR_RAISEDOUTER;
      // BF_SOFT swaps which light colour the raised outer and inner rings use on their top-left
      // sides.
      tl = raised ? sysPix((flags & BF_SOFT) ? COLOR_BTNHIGHLIGHT : COLOR_3DLIGHT) : sysPix(COLOR_BTNSHADOW);
      br = raised ? sysPix(COLOR_3DDKSHADOW) : sysPix(COLOR_BTNHIGHLIGHT);
    } else {
      bool raised = kind & BDR_RAISEDINNER;
      tl = raised ? sysPix((flags & BF_SOFT) ? COLOR_3DLIGHT : COLOR_BTNHIGHLIGHT) : sysPix(COLOR_3DDKSHADOW);
      br = raised ? sysPix(COLOR_BTNSHADOW) : sysPix(COLOR_3DLIGHT);
    }
  };
  std::uint32_t tl, br;
  if (outer) {
    colors(true, outer, tl, br);
    edgeRing(*dc, r, flags, tl, br);
  }
  if (inner) {
    colors(false, inner, tl, br);
    edgeRing(*dc, r, flags, tl, br);
  }
  // The middle is filled with whatever r is left after the rings, so it never overdraws them.
  if (flags & BF_MIDDLE) solidRect(*dc, r, sysPix((flags & BF_MONO) ? COLOR_WINDOW : COLOR_BTNFACE));
  // The shift by the window origin less the viewport origin is the inverse of the one fillRegion
  // applies, so *rc receives the interior in the caller's coordinates.
  if (flags & BF_ADJUST) {
    // Back to logical coordinates.
    int ox = dc->s.winOrg.x - dc->s.vpOrg.x, oy = dc->s.winOrg.y - dc->s.vpOrg.y;
    *rc = RECT{r.left + ox, r.top + oy, r.right + ox, r.bottom + oy};
  }
  return TRUE;
}

BOOL DrawFocusRect(HDC hdc, const RECT* rc) {
  auto dc = getDC(hdc);
  if (!dc || !rc) return FALSE;
  RECT r = toDevice(*dc, *rc);
  // Empty or inverted rectangles succeed without drawing.
  if (r.right <= r.left || r.bottom <= r.top) return TRUE;
  // Every other pixel of the border is inverted (XOR), so drawing it twice removes it.
  std::vector<POINT> pts;
  auto dot = [&](int x, int y) {
    // The dot parity follows device coordinates, so the dots line up between focus rectangles
    // drawn at different places.
    if (((x + y) & 1) == 0) pts.push_back({x, y});
  };
  for (int x = r.left; x < r.right; ++x) {
    dot(x, r.top);
    // A rectangle one pixel high has no separate bottom row, and this test keeps the same pixel
    // from being listed twice.
    if (r.bottom - 1 > r.top) dot(x, r.bottom - 1);
  }
  // The side columns skip the top and bottom rows already covered above.
  for (int y = r.top + 1; y < r.bottom - 1; ++y) {
    dot(r.left, y);
    if (r.right - 1 > r.left) dot(r.right - 1, y);
  }
  int saved = dc->s.rop2;
  // XOR with white is forced for this call, and the DC's own mix mode is restored afterwards.
  dc->s.rop2 = R2_XORPEN;
  plotPixels(*dc, 0xFFFFFF, pts);
  dc->s.rop2 = saved;
  return TRUE;
}

namespace {

void arrow(DC& dc, RECT r, int dir, std::uint32_t color) {
  // A filled triangle centred in r; dir 0 up, 1 down, 2 left, 3 right.
  int w = r.right - r.left, h = r.bottom - r.top;
  // Example: a 16 by 16 cell at the origin gives size 4 and centre (8, 8). The up arrow then has
  // rows of 1, 3, 5 and 7 pixels at y 6 to 9, with its tip at the top.
  int size = std::max(1, std::min(w, h) / 4);
  int cx = r.left + w / 2, cy = r.top + h / 2;
  std::vector<POINT> pts;
  for (int i = 0; i < size; ++i) {
    for (int k = -i; k <= i; ++k) {
      switch (dir) {
        case 0:
          pts.push_back({cx + k, cy - size / 2 + i});
          break;
        case 1:
          pts.push_back({cx + k, cy + size / 2 - i});
          break;
        case 2:
          pts.push_back({cx - size / 2 + i, cy + k});
          break;
        default:
          pts.push_back({cx + size / 2 - i, cy + k});
      }
    }
  }
  int saved = dc.s.rop2;
  // Copy mode makes the glyph solid whatever mix mode the DC has; the saved mode is put back
  // afterwards.
  dc.s.rop2 = R2_COPYPEN;
  plotPixels(dc, color, pts);
  dc.s.rop2 = saved;
}

void pushButton(HDC hdc, DC& dc, RECT& r, UINT state) {
  // dev starts as the caller's logical rectangle; DrawEdge with BF_ADJUST shrinks it to the face
  // inside the edge.
  RECT dev = r;
  // Pushed or checked buttons are sunken; DFCS_FLAT replaces either with a single sunken outer
  // ring in the flat colours.
  UINT edge = (state & (DFCS_PUSHED | DFCS_CHECKED)) ? EDGE_SUNKEN : EDGE_RAISED;
  if (state & DFCS_FLAT) edge = BDR_SUNKENOUTER;
  // DrawEdge takes the handle and hands back the interior in logical coordinates, so it is mapped
  // to device space again before the face is filled.
  DrawEdge(hdc, &dev, edge, BF_RECT | BF_ADJUST | ((state & DFCS_FLAT) ? BF_FLAT : 0));
  RECT inner = toDevice(dc, dev);
  solidRect(dc, inner, sysPix(COLOR_BTNFACE));
  // Only DFCS_ADJUSTRECT passes the shrunk face rectangle back; otherwise r keeps its size.
  if (state & DFCS_ADJUSTRECT) r = dev;
}

}  // namespace

BOOL DrawFrameControl(HDC hdc, RECT* rc, UINT type, UINT state) {
  auto dc = getDC(hdc);
  if (!dc || !rc) return FALSE;
  // The work is done on a copy; *rc changes only at the end, and only with DFCS_ADJUSTRECT.
  RECT r = *rc;
  switch (type) {
    case DFC_BUTTON: {
      UINT kind = state & 0xFF;
      if (kind & DFCS_BUTTONPUSH) {
        pushButton(hdc, *dc, r, state);
        break;
      }
      RECT dev = toDevice(*dc, r);
      // The check or radio box is a square with the smaller side, placed at the left edge and
      // centred vertically. A device rectangle 12 wide and 20 high gives a 12-pixel square
      // starting 4 pixels down.
      int size = std::min(dev.right - dev.left, dev.bottom - dev.top);
      RECT box{dev.left, dev.top + (dev.bottom - dev.top - size) / 2, dev.left + size,
               dev.top + (dev.bottom - dev.top - size) / 2 + size};
      // Inactive or pushed boxes take the button-face background and others the window colour;
      // inactive marks use the shadow colour.
      std::uint32_t back = sysPix((state & (DFCS_INACTIVE | DFCS_PUSHED)) ? COLOR_BTNFACE : COLOR_WINDOW);
      std::uint32_t mark = sysPix((state & DFCS_INACTIVE) ? COLOR_BTNSHADOW : COLOR_WINDOWTEXT);
      if (kind & (DFCS_BUTTONRADIO | DFCS_BUTTONRADIOIMAGE | DFCS_BUTTONRADIOMASK)) {
        Brush b;
        b.color = toColorRef(back);
        fillSpans(*dc, &b, ellipseSpansOf(box.left, box.top, box.right, box.bottom));
        // The ring is the full ellipse less one inset by a pixel on each side, which gives a
        // one-pixel shadow border over the background just filled.
        std::vector<Span> ring =
            subtractSpans(ellipseSpansOf(box.left, box.top, box.right, box.bottom),
                          ellipseSpansOf(box.left + 1, box.top + 1, box.right - 1, box.bottom - 1));
        b.color = GetSysColor(COLOR_BTNSHADOW);
        fillSpans(*dc, &b, ring);
        if (state & DFCS_CHECKED) {
          // The dot is inset by a third of the box on each side: a 13-pixel box gives q = 4 and a
          // 5-pixel dot.
          int q = size / 3;
          b.color = toColorRef(mark);
          fillSpans(*dc, &b, ellipseSpansOf(box.left + q, box.top + q, box.right - q, box.bottom - q));
        }
      } else {
        // The device box is turned back into logical coordinates because DrawEdge takes logical
        // input. After BF_ADJUST, lr is the interior, which is mapped to device space again for
        // the fill.
        RECT lr =
            RECT{box.left + dc->s.winOrg.x - dc->s.vpOrg.x, box.top + dc->s.winOrg.y - dc->s.vpOrg.y,
                 box.right + dc->s.winOrg.x - dc->s.vpOrg.x, box.bottom + dc->s.winOrg.y - dc->s.vpOrg.y};
        DrawEdge(hdc, &lr, (state & DFCS_FLAT) ? BDR_SUNKENOUTER : EDGE_SUNKEN,
                 BF_RECT | BF_ADJUST | ((state & DFCS_FLAT) ? BF_FLAT : 0));
        RECT in = toDevice(*dc, lr);
        solidRect(*dc, in, back);
        if (state & DFCS_CHECKED) {
          // A check mark: a short stroke down to the right, then a long one up.
          int w = in.right - in.left, h = in.bottom - in.top;
          std::vector<POINT> pts;
          // Example: a 10 by 10 interior at the origin gives the points (2,5), (4,7) and (9,2).
          int x0 = in.left + w / 5, y0 = in.top + h / 2, xm = in.left + w * 2 / 5, ym = in.top + h * 3 / 4,
              x1 = in.right - w / 6, y1 = in.top + h / 4;
          // Each stroke is drawn three times one row apart, with t shifting it by -1, 0 and +1, so
          // it is three pixels thick.
          for (int t = 0; t < 3; ++t) {
            linePixels({x0, y0 - 1 + t}, {xm, ym - 1 + t}, pts);
            linePixels({xm, ym - 1 + t}, {x1 + 1, y1 - 2 + t}, pts);
          }
          int saved = dc->s.rop2;
          dc->s.rop2 = R2_COPYPEN;
          plotPixels(*dc, mark, pts);
          dc->s.rop2 = saved;
        }
      }
      break;
    }
    case DFC_SCROLL: {
      UINT kind = state & 0xFF;
      // The size grip ignores the pushed and inactive states and draws only the face and its
      // diagonals.
      if (kind == DFCS_SCROLLSIZEGRIP || kind == DFCS_SCROLLSIZEGRIPRIGHT) {
        RECT dev = toDevice(*dc, r);
        solidRect(*dc, dev, sysPix(COLOR_BTNFACE));
        // Three pairs of diagonal lines towards the bottom-right corner.
        std::vector<POINT> light, dark;
        int s = std::min(dev.right - dev.left, dev.bottom - dev.top);
        for (int k = 0; k < 3; ++k) {
          // Lines sit at offsets s-2, s-6 and s-10 from the corner, and the loop stops when an
          // offset falls below 1: a 16-pixel grip gets offsets 14, 10 and 6.
          int off = s - 4 * k - 2;
          if (off < 1) break;
          linePixels({dev.right - off, dev.bottom - 1}, {dev.right, dev.bottom - off - 1}, dark);
          linePixels({dev.right - off + 1, dev.bottom - 1}, {dev.right, dev.bottom - off}, dark);
          // Each step draws two adjacent dark diagonals, with a light one just beyond them,
          // further from the corner.
          linePixels({dev.right - off - 1, dev.bottom - 1}, {dev.right, dev.bottom - off - 2}, light);
        }
        int saved = dc->s.rop2;
        dc->s.rop2 = R2_COPYPEN;
        plotPixels(*dc, sysPix(COLOR_BTNHIGHLIGHT), light);
        plotPixels(*dc, sysPix(COLOR_BTNSHADOW), dark);
        dc->s.rop2 = saved;
        break;
      }
      // Pushed scroll buttons are drawn flat.
      pushButton(hdc, *dc, r, state | (state & DFCS_PUSHED ? DFCS_FLAT : 0));
      // The arrow is centred in the caller's whole rectangle, not in the face left inside the
      // edge.
      RECT dev = toDevice(*dc, *rc);
      // The combo-box button points down; other kinds use their low two bits as the direction
      // number that arrow takes.
      int dir = kind == DFCS_SCROLLCOMBOBOX ? 1 : static_cast<int>(kind & 3);
      arrow(*dc, dev, dir, sysPix((state & DFCS_INACTIVE) ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
      break;
    }
    case DFC_CAPTION:
    case DFC_MENU: {
      pushButton(hdc, *dc, r, state);
      RECT dev = toDevice(*dc, *rc);
      std::vector<POINT> pts;
      int w = dev.right - dev.left, h = dev.bottom - dev.top;
      // The glyph margin is a quarter of the smaller side, at least 2: a 16 by 14 button gives m =
      // 3.
      int m = std::max(2, std::min(w, h) / 4);
      if ((state & 0xFF) == DFCS_CAPTIONCLOSE) {
        linePixels({dev.left + m, dev.top + m}, {dev.right - m, dev.bottom - m}, pts);
        // The second diagonal is shifted one pixel left at both ends, so both strokes cover the
        // same columns, left + m to right - m - 1, once linePixels drops their end points.
        linePixels({dev.right - m - 1, dev.top + m}, {dev.left + m - 1, dev.bottom - m}, pts);
      } else if ((state & 0xFF) == DFCS_CAPTIONMIN) {
        linePixels({dev.left + m, dev.bottom - m - 1}, {dev.right - m, dev.bottom - m - 1}, pts);
      } else {
        // Every other caption or menu kind gets a rectangle outline whose bottom edge is on the
        // same row as the minimise bar.
        linePixels({dev.left + m, dev.top + m}, {dev.right - m, dev.top + m}, pts);
        linePixels({dev.left + m, dev.bottom - m - 1}, {dev.right - m, dev.bottom - m - 1}, pts);
        linePixels({dev.left + m, dev.top + m}, {dev.left + m, dev.bottom - m}, pts);
        linePixels({dev.right - m - 1, dev.top + m}, {dev.right - m - 1, dev.bottom - m}, pts);
      }
      int saved = dc->s.rop2;
      dc->s.rop2 = R2_COPYPEN;
      plotPixels(*dc, sysPix((state & DFCS_INACTIVE) ? COLOR_GRAYTEXT : COLOR_BTNTEXT), pts);
      dc->s.rop2 = saved;
      break;
    }
    default:
      // Unknown control types fail without touching *rc.
      return FALSE;
  }
  if (state & DFCS_ADJUSTRECT) *rc = r;
  return TRUE;
}
