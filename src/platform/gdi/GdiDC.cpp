// Device contexts: creation, selection of objects, attributes, origins, the saved-state
// stack and clipping.
#include <atomic>

#include "platform/gdi/GdiInternal.h"

namespace gdi {

// Builds the drawable area in device coordinates: the surface rectangle shifted by minus the
// origin, then cut by the visible region and the selected clip when each is set. With an 800x600
// surface and origin (100,50) the start is (-100,-50)-(700,550), so device point (0,0) lands on
// surface pixel (100,50), which is how GetPixel and SetPixel address pixels. With no surface the
// result is an empty Rgn.
Rgn DC::effectiveClip() const {
  GdiSurface* surf = surface();
  if (!surf) return Rgn();
  Rgn r(-origin.x, -origin.y, surf->width - origin.x, surf->height - origin.y);
  if (hasVisible) r.intersect(visible);
  if (s.hasClip) r.intersect(s.clip);
  return r;
}

namespace {

// These are read by GetDeviceCaps and GdiGetScreenDpi and written only by the two setters below.
// Atomics let the setters run while other threads query them.
std::atomic<int> gDpi{96};
std::atomic<int> gScreenW{1920}, gScreenH{1080};

// Gives a fresh state the stock black pen, white brush, system font and default palette. Each
// object is stored both as a typed pointer for drawing and as a handle, so SelectObject and
// GetCurrentObject can hand back the handle. The bitmap is left to the caller.
void initState(DcState& st) {
  st.pen = get<Pen>(GetStockObject(BLACK_PEN), Kind::Pen);
  st.penH = GetStockObject(BLACK_PEN);
  st.brush = get<Brush>(GetStockObject(WHITE_BRUSH), Kind::Brush);
  st.brushH = GetStockObject(WHITE_BRUSH);
  st.font = get<Font>(GetStockObject(SYSTEM_FONT), Kind::Font);
  st.fontH = GetStockObject(SYSTEM_FONT);
  st.palette = get<Palette>(GetStockObject(DEFAULT_PALETTE), Kind::Palette);
  st.paletteH = GetStockObject(DEFAULT_PALETTE);
}

}  // namespace
}  // namespace gdi

using namespace gdi;

// The source DC is ignored. The new DC has no fixed surface, so its pixels come from whichever
// bitmap is selected (see GetDCSurface). It starts on the default bitmap.
HDC CreateCompatibleDC(HDC hdc) {
  (void)hdc;  // every DC of this system has the same colour model
  auto dc = std::make_shared<DC>();
  initState(dc->s);
  dc->s.bitmapH = defaultBitmap();
  dc->s.bitmap = getBitmap(dc->s.bitmapH);
  return reinterpret_cast<HDC>(addObject(dc));
}

// A null surface gives a null handle. If the visible region handle is null or not a region,
// hasVisible stays false and only the surface bounds and the clip limit drawing.
HDC CreateSurfaceDC(std::shared_ptr<GdiSurface> surface, POINT origin, HRGN visible) {
  if (!surface) return nullptr;
  auto dc = std::make_shared<DC>();
  initState(dc->s);
  dc->fixedSurface = std::move(surface);
  dc->origin = origin;
  if (auto v = getRgn(visible)) {
    dc->hasVisible = true;
    dc->visible = v->rgn;
  }
  return reinterpret_cast<HDC>(addObject(dc));
}

// GdiSurface::wrap can fail, and then no region is created. The clip rectangle is in surface
// pixels: with origin (100,50), a clip of (100,50,300,250) becomes a visible region of
// (0,0,200,200).
HDC CreatePixelsDC(std::uint32_t* pixels, int width, int height, POINT origin, const RECT& clip) {
  auto surface = GdiSurface::wrap(pixels, width, height);
  if (!surface) return nullptr;
  // The visible region is kept in device coordinates.
  HRGN visible =
      CreateRectRgn(clip.left - origin.x, clip.top - origin.y, clip.right - origin.x, clip.bottom - origin.y);
  HDC dc = CreateSurfaceDC(std::move(surface), origin, visible);
  DeleteObject(visible);
  return dc;
}

// Only DCs with a fixed surface accept this call. Passing a null or invalid region clears the
// visible region instead of keeping the previous one.
BOOL SetSurfaceDCOrigin(HDC hdc, POINT origin, HRGN visible) {
  auto dc = getDC(hdc);
  if (!dc || !dc->fixedSurface) return FALSE;
  dc->origin = origin;
  dc->hasVisible = false;
  if (auto v = getRgn(visible)) {
    dc->hasVisible = true;
    dc->visible = v->rgn;
  }
  return TRUE;
}

// A fixed surface takes precedence. Otherwise the surface of the selected bitmap is used, or
// nullptr when no bitmap is selected.
std::shared_ptr<GdiSurface> GetDCSurface(HDC hdc) {
  auto dc = getDC(hdc);
  if (!dc) return nullptr;
  if (dc->fixedSurface) return dc->fixedSurface;
  return dc->s.bitmap ? dc->s.bitmap->surface : nullptr;
}

std::shared_ptr<GdiSurface> GetBitmapSurface(HBITMAP bmp) {
  auto b = getBitmap(bmp);
  return b ? b->surface : nullptr;
}

// Pushes a copy of the whole per-state block: objects, origins, attributes and clip. The DC origin
// and visible region live outside it, so they are not saved. The result is the new depth, so the
// first save returns 1.
int SaveDC(HDC hdc) {
  auto dc = getDC(hdc);
  if (!dc) return 0;
  dc->saved.push_back(dc->s);
  return static_cast<int>(dc->saved.size());
}

// A negative level counts back from the top. With three saves, -1 restores level 3 and -3 restores
// level 1. Zero or any level out of range fails and leaves everything unchanged.
BOOL RestoreDC(HDC hdc, int savedDC) {
  auto dc = getDC(hdc);
  if (!dc) return FALSE;
  int n = static_cast<int>(dc->saved.size());
  int level = savedDC < 0 ? n + savedDC + 1 : savedDC;
  if (level < 1 || level > n) return FALSE;
  dc->s = dc->saved[static_cast<std::size_t>(level - 1)];
  // The restored level and every level above it are dropped, so the same level cannot be restored
  // twice.
  dc->saved.resize(static_cast<std::size_t>(level - 1));
  return TRUE;
}

// Returns the previously selected handle of the same kind. It returns null if the DC or object is
// unknown or the kind cannot be selected.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ obj) {
  auto dc = getDC(hdc);
  auto o = lookup(obj);
  if (!dc || !o) return nullptr;
  HGDIOBJ old = nullptr;
  switch (o->kind) {
    case Kind::Pen:
      old = dc->s.penH;
      dc->s.pen = std::static_pointer_cast<Pen>(o);
      dc->s.penH = obj;
      return old;
    case Kind::Brush:
      old = dc->s.brushH;
      dc->s.brush = std::static_pointer_cast<Brush>(o);
      dc->s.brushH = obj;
      return old;
    case Kind::Font:
      old = dc->s.fontH;
      dc->s.font = std::static_pointer_cast<Font>(o);
      dc->s.fontH = obj;
      return old;
    case Kind::Bitmap: {
      // Bitmaps are refused on surface DCs because their pixels come from fixedSurface.
      if (dc->fixedSurface) return nullptr;  // only memory DCs take bitmaps
      old = dc->s.bitmapH;
      dc->s.bitmap = std::static_pointer_cast<Bitmap>(o);
      dc->s.bitmapH = obj;
      // A new bitmap resets clipping to the whole bitmap.
      dc->s.hasClip = false;
      dc->s.clip = Rgn();
      return old;
    }
    case Kind::Region: {
      // A region selects a clip instead of being stored. The caller gets the region complexity
      // from SelectClipRgn cast to a handle, not a previous object.
      int r = SelectClipRgn(hdc, reinterpret_cast<HRGN>(obj));
      return reinterpret_cast<HGDIOBJ>(static_cast<std::intptr_t>(r));
    }
    case Kind::Palette:
      old = dc->s.paletteH;
      dc->s.palette = std::static_pointer_cast<Palette>(o);
      dc->s.paletteH = obj;
      return old;
    default:
      return nullptr;
  }
}

// Unknown object types return null rather than failing the DC lookup.
HGDIOBJ GetCurrentObject(HDC hdc, UINT type) {
  auto dc = getDC(hdc);
  if (!dc) return nullptr;
  switch (type) {
    case OBJ_PEN:
      return dc->s.penH;
    case OBJ_BRUSH:
      return dc->s.brushH;
    case OBJ_FONT:
      return dc->s.fontH;
    case OBJ_BITMAP:
      return dc->s.bitmapH;
    case OBJ_PAL:
      return dc->s.paletteH;
    default:
      return nullptr;
  }
}

// Non-positive values fall back to 96, which keeps gDpi positive for the size divisions in
// GetDeviceCaps.
void GdiSetScreenDpi(int dpi) { gDpi = dpi > 0 ? dpi : 96; }
int GdiGetScreenDpi() { return gDpi; }
void GdiSetScreenSize(int width, int height) {
  gScreenW = width;
  gScreenH = height;
}

// Most answers describe the screen and do not need a valid DC. Only BITSPIXEL looks at the DC's
// surface, reporting 1 for a mono surface and 32 otherwise.
int GetDeviceCaps(HDC hdc, int index) {
  auto dc = getDC(hdc);
  GdiSurface* s = dc ? dc->surface() : nullptr;
  switch (index) {
    case DRIVERVERSION:
      return 0x4000;
    case TECHNOLOGY:
      return DT_RASDISPLAY;
    case HORZRES:
      return gScreenW;
    case VERTRES:
      return gScreenH;
    case HORZSIZE:
      // Millimetres as width * 25.4 / dpi in integer arithmetic: 1920 pixels at 96 dpi gives
      // 487680 / 960 = 508.
      return gScreenW * 254 / (gDpi * 10);
    case VERTSIZE:
      return gScreenH * 254 / (gDpi * 10);
    case BITSPIXEL:
      return (s && s->mono) ? 1 : 32;
    case PLANES:
      return 1;
    case NUMCOLORS:
      return -1;
    case RASTERCAPS:
      return RC_BITBLT | RC_STRETCHBLT | RC_DI_BITMAP;
    case LOGPIXELSX:
    case LOGPIXELSY:
      return gDpi;
    case SIZEPALETTE:
      return 0;
    case SHADEBLENDCAPS:
      return 0xFF;
    default:
      return 0;
  }
}

// Each expansion defines a Set function that reports the old origin before overwriting it, and a
// Get function that fails when the output pointer is null.
#define QF_ORIGIN_FUNCS(Name, field)                         \
  BOOL Set##Name##OrgEx(HDC hdc, int x, int y, POINT* old) { \
    auto dc = getDC(hdc);                                    \
    if (!dc) return FALSE;                                   \
    if (old) *old = dc->s.field;                             \
    dc->s.field = POINT{x, y};                               \
    return TRUE;                                             \
  }                                                          \
  BOOL Get##Name##OrgEx(HDC hdc, POINT* pt) {                \
    auto dc = getDC(hdc);                                    \
    if (!dc || !pt) return FALSE;                            \
    *pt = dc->s.field;                                       \
    return TRUE;                                             \
  }
// All three origins live in the saved state, so SaveDC and RestoreDC carry them.
QF_ORIGIN_FUNCS(Window, winOrg)
QF_ORIGIN_FUNCS(Viewport, vpOrg)
QF_ORIGIN_FUNCS(Brush, brushOrg)
#undef QF_ORIGIN_FUNCS

BOOL OffsetWindowOrgEx(HDC hdc, int dx, int dy, POINT* old) {
  // The old origin is reported before the shift, matching the Set form.
  auto dc = getDC(hdc);
  if (!dc) return FALSE;
  if (old) *old = dc->s.winOrg;
  dc->s.winOrg.x += dx;
  dc->s.winOrg.y += dy;
  return TRUE;
}

BOOL OffsetViewportOrgEx(HDC hdc, int dx, int dy, POINT* old) {
  auto dc = getDC(hdc);
  if (!dc) return FALSE;
  if (old) *old = dc->s.vpOrg;
  dc->s.vpOrg.x += dx;
  dc->s.vpOrg.y += dy;
  return TRUE;
}

// A null array is accepted only when count is zero or negative, and then nothing is converted.
BOOL LPtoDP(HDC hdc, POINT* pts, int count) {
  auto dc = getDC(hdc);
  if (!dc || (!pts && count > 0)) return FALSE;
  for (int i = 0; i < count; ++i) pts[i] = POINT{dc->dx(pts[i].x), dc->dy(pts[i].y)};
  return TRUE;
}

BOOL DPtoLP(HDC hdc, POINT* pts, int count) {
  auto dc = getDC(hdc);
  if (!dc || (!pts && count > 0)) return FALSE;
  // Device to logical adds winOrg and subtracts vpOrg. With winOrg (10,0) and vpOrg (0,20), device
  // (5,25) becomes (15,5).
  for (int i = 0; i < count; ++i)
    pts[i] = POINT{pts[i].x + dc->s.winOrg.x - dc->s.vpOrg.x, pts[i].y + dc->s.winOrg.y - dc->s.vpOrg.y};
  return TRUE;
}

#define QF_ATTR(Set, Get, Type, field, invalid) \
  Type Set(HDC hdc, Type v) {                   \
    auto dc = getDC(hdc);                       \
    if (!dc) return invalid;                    \
    Type old = dc->s.field;                     \
    dc->s.field = v;                            \
    return old;                                 \
  }                                             \
  Type Get(HDC hdc) {                           \
    auto dc = getDC(hdc);                       \
    return dc ? dc->s.field : invalid;          \
  }
// The invalid value is returned both for an unknown DC and by the getters. The new value itself is
// stored without any range check.
QF_ATTR(SetBkColor, GetBkColor, COLORREF, bkColor, CLR_INVALID)
QF_ATTR(SetTextColor, GetTextColor, COLORREF, textColor, CLR_INVALID)
QF_ATTR(SetTextAlign, GetTextAlign, UINT, textAlign, 0xFFFFFFFF)
QF_ATTR(SetTextCharacterExtra, GetTextCharacterExtra, int, charExtra, 0x80000000)
#undef QF_ATTR

#define QF_MODE(Set, Get, field, lo, hi)   \
  int Set(HDC hdc, int v) {                \
    auto dc = getDC(hdc);                  \
    if (!dc || v < lo || v > hi) return 0; \
    int old = dc->s.field;                 \
    dc->s.field = v;                       \
    return old;                            \
  }                                        \
  int Get(HDC hdc) {                       \
    auto dc = getDC(hdc);                  \
    return dc ? dc->s.field : 0;           \
  }
QF_MODE(SetBkMode, GetBkMode, bkMode, TRANSPARENT, OPAQUE)
QF_MODE(SetROP2, GetROP2, rop2, R2_BLACK, R2_WHITE)
QF_MODE(SetStretchBltMode, GetStretchBltMode, stretchMode, BLACKONWHITE, HALFTONE)
QF_MODE(SetPolyFillMode, GetPolyFillMode, polyFillMode, ALTERNATE, WINDING)
#undef QF_MODE

COLORREF SetDCBrushColor(HDC hdc, COLORREF color) {
  // Only the low 24 bits are stored, so any flag byte in the top byte is dropped. The returned old
  // value is always already masked.
  auto dc = getDC(hdc);
  if (!dc) return CLR_INVALID;
  COLORREF old = dc->s.dcBrushColor;
  dc->s.dcBrushColor = color & 0xFFFFFF;
  return old;
}

COLORREF SetDCPenColor(HDC hdc, COLORREF color) {
  auto dc = getDC(hdc);
  if (!dc) return CLR_INVALID;
  COLORREF old = dc->s.dcPenColor;
  dc->s.dcPenColor = color & 0xFFFFFF;
  return old;
}

// Coordinates go logical to device through dx and dy, are tested against the effective clip, and
// only then are shifted by the origin into surface pixels. Points outside the clip read as
// CLR_INVALID.
COLORREF GetPixel(HDC hdc, int x, int y) {
  auto dc = getDC(hdc);
  if (!dc || !dc->surface()) return CLR_INVALID;
  int px = dc->dx(x), py = dc->dy(y);
  if (!dc->effectiveClip().contains(px, py)) return CLR_INVALID;
  return toColorRef(readPixel(*dc->surface(), px + dc->origin.x, py + dc->origin.y));
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
  auto dc = getDC(hdc);
  if (!dc || !dc->surface()) return CLR_INVALID;
  int px = dc->dx(x), py = dc->dy(y);
  if (!dc->effectiveClip().contains(px, py)) return CLR_INVALID;
  GdiSurface& s = *dc->surface();
  // The colour is snapped to what the surface can hold, and that snapped value is what is written
  // and returned.
  std::uint32_t v = nearestColor(s, toPix(color));
  writePixel(s, px + dc->origin.x, py + dc->origin.y, v);
  return toColorRef(v);
}

// Succeeds exactly when SetPixel wrote a pixel.
BOOL SetPixelV(HDC hdc, int x, int y, COLORREF color) {
  return SetPixel(hdc, x, y, color) != CLR_INVALID ? TRUE : FALSE;
}

// Always returns TRUE without doing anything.
BOOL GdiFlush() { return TRUE; }

// ---- Clipping --------------------------------------------------------------------------

namespace {

// Reports complexity of the effective clip, so the surface bounds and visible region count too,
// not only the selected clip.
int clipResult(const DC& dc) { return dc.effectiveClip().complexity(); }

// The clip region as it stands, or the whole surface when there is none.
Rgn currentClip(const DC& dc) {
  // The fallback is the same surface rectangle effectiveClip starts from, without the visible
  // region.
  if (dc.s.hasClip) return dc.s.clip;
  GdiSurface* s = dc.surface();
  return s ? Rgn(-dc.origin.x, -dc.origin.y, s->width - dc.origin.x, s->height - dc.origin.y) : Rgn();
}

}  // namespace

// Regions are taken as device coordinates and are not mapped through the origins. Combining modes
// start from currentClip, so with no clip set, RGN_AND with a region yields that region cut to the
// surface.
int ExtSelectClipRgn(HDC hdc, HRGN rgn, int mode) {
  auto dc = getDC(hdc);
  if (!dc) return ERROR;
  auto r = getRgn(rgn);
  // A missing region is allowed only with RGN_COPY, where it removes the clip altogether.
  if (!r) {
    if (mode != RGN_COPY) return ERROR;
    dc->s.hasClip = false;
    dc->s.clip = Rgn();
    return clipResult(*dc);
  }
  Rgn cur = currentClip(*dc);
  Rgn result;
  switch (mode) {
    case RGN_COPY:
      result = r->rgn;
      break;
    case RGN_AND:
      pixman_region32_intersect(result.get(), cur.get(), r->rgn.mut());
      break;
    case RGN_OR:
      pixman_region32_union(result.get(), cur.get(), r->rgn.mut());
      break;
    case RGN_DIFF:
      pixman_region32_subtract(result.get(), cur.get(), r->rgn.mut());
      break;
    case RGN_XOR: {
      // XOR is built as (cur minus region) united with (region minus cur).
      Rgn a, b;
      pixman_region32_subtract(a.get(), cur.get(), r->rgn.mut());
      pixman_region32_subtract(b.get(), r->rgn.mut(), cur.get());
      pixman_region32_union(result.get(), a.get(), b.get());
      break;
    }
    default:
      // Unknown modes fail before the clip is touched.
      return ERROR;
  }
  dc->s.clip = result;
  dc->s.hasClip = true;
  return clipResult(*dc);
}

int SelectClipRgn(HDC hdc, HRGN rgn) { return ExtSelectClipRgn(hdc, rgn, RGN_COPY); }

// Corners are mapped to device space and sorted, so a rectangle given right-to-left still clips.
// For example, left 50 and right 10 under identity mapping yield x from 10 to 50.
int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
  auto dc = getDC(hdc);
  if (!dc) return ERROR;
  Rgn cur = currentClip(*dc);
  cur.intersectRect(std::min(dc->dx(left), dc->dx(right)), std::min(dc->dy(top), dc->dy(bottom)),
                    std::max(dc->dx(left), dc->dx(right)), std::max(dc->dy(top), dc->dy(bottom)));
  dc->s.clip = cur;
  dc->s.hasClip = true;
  return clipResult(*dc);
}

// With no clip set, the rectangle is cut out of the whole surface, which then becomes an explicit
// clip.
int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom) {
  auto dc = getDC(hdc);
  if (!dc) return ERROR;
  Rgn cur = currentClip(*dc);
  cur.subtract(Rgn(std::min(dc->dx(left), dc->dx(right)), std::min(dc->dy(top), dc->dy(bottom)),
                   std::max(dc->dx(left), dc->dx(right)), std::max(dc->dy(top), dc->dy(bottom))));
  dc->s.clip = cur;
  dc->s.hasClip = true;
  return clipResult(*dc);
}

// The offset is applied in device units. Without a clip there is nothing to move, and only the
// complexity is reported.
int OffsetClipRgn(HDC hdc, int dx, int dy) {
  auto dc = getDC(hdc);
  if (!dc) return ERROR;
  if (dc->s.hasClip) dc->s.clip.translate(dx, dy);
  return clipResult(*dc);
}

// Returns -1 for a bad DC or region handle. It returns 0 when no clip is set and leaves the region
// untouched then. Only the selected clip is copied, not the visible region or surface bounds.
int GetClipRgn(HDC hdc, HRGN rgn) {
  auto dc = getDC(hdc);
  auto r = getRgn(rgn);
  if (!dc || !r) return -1;
  if (!dc->s.hasClip) return 0;
  r->rgn = dc->s.clip;
  return 1;
}

// The bounding box of the effective clip, moved back to logical coordinates by the same winOrg
// minus vpOrg offset used in DPtoLP. An empty clip gives a zero rectangle and NULLREGION.
int GetClipBox(HDC hdc, RECT* rc) {
  auto dc = getDC(hdc);
  if (!dc || !rc) return ERROR;
  Rgn clip = dc->effectiveClip();
  if (clip.empty()) {
    *rc = RECT{};
    return NULLREGION;
  }
  RECT e = clip.extents();
  // Back to logical coordinates.
  int ox = dc->s.winOrg.x - dc->s.vpOrg.x, oy = dc->s.winOrg.y - dc->s.vpOrg.y;
  *rc = RECT{e.left + ox, e.top + oy, e.right + ox, e.bottom + oy};
  return clip.complexity();
}

// An unknown DC counts as nothing visible.
BOOL PtVisible(HDC hdc, int x, int y) {
  auto dc = getDC(hdc);
  return dc && dc->effectiveClip().contains(dc->dx(x), dc->dy(y)) ? TRUE : FALSE;
}

// TRUE when any part of the mapped rectangle overlaps the effective clip.
BOOL RectVisible(HDC hdc, const RECT* rc) {
  auto dc = getDC(hdc);
  if (!dc || !rc) return FALSE;
  Rgn clip = dc->effectiveClip();
  clip.intersectRect(dc->dx(rc->left), dc->dy(rc->top), dc->dx(rc->right), dc->dy(rc->bottom));
  return clip.empty() ? FALSE : TRUE;
}
