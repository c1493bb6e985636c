// Private to the GDI implementation: the object table, the object records behind the
// handles, device-context state and the pixel helpers shared by the drawing files.
#pragma once

#include <pixman.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiSurface.h"

namespace gdi {

// ---- Regions ---------------------------------------------------------------------------

// A pixman region with value semantics, the representation of every HRGN and clip region.
class Rgn {
 public:
  Rgn() { pixman_region32_init(&r_); }
  Rgn(int l, int t, int r, int b) {
    if (r > l && b > t)
      pixman_region32_init_rect(&r_, l, t, static_cast<unsigned>(r - l), static_cast<unsigned>(b - t));
    else
      pixman_region32_init(&r_);
  }
  Rgn(const Rgn& o) {
    pixman_region32_init(&r_);
    pixman_region32_copy(&r_, const_cast<pixman_region32_t*>(&o.r_));
  }
  Rgn& operator=(const Rgn& o) {
    if (this != &o) pixman_region32_copy(&r_, const_cast<pixman_region32_t*>(&o.r_));
    return *this;
  }
  ~Rgn() { pixman_region32_fini(&r_); }

  pixman_region32_t* get() { return &r_; }
  const pixman_region32_t* get() const { return &r_; }
  pixman_region32_t* mut() const { return const_cast<pixman_region32_t*>(&r_); }
  bool empty() const { return !pixman_region32_not_empty(mut()); }
  int count() const { return pixman_region32_n_rects(mut()); }
  const pixman_box32_t* boxes(int* n) const { return pixman_region32_rectangles(mut(), n); }
  RECT extents() const {
    const pixman_box32_t* e = pixman_region32_extents(mut());
    return RECT{e->x1, e->y1, e->x2, e->y2};
  }
  // NULLREGION, SIMPLEREGION or COMPLEXREGION.
  int complexity() const {
    int n = count();
    return n == 0 ? NULLREGION : n == 1 ? SIMPLEREGION : COMPLEXREGION;
  }
  void intersect(const Rgn& o) { pixman_region32_intersect(&r_, &r_, o.mut()); }
  void unite(const Rgn& o) { pixman_region32_union(&r_, &r_, o.mut()); }
  void subtract(const Rgn& o) { pixman_region32_subtract(&r_, &r_, o.mut()); }
  void intersectRect(int l, int t, int r, int b) {
    if (r <= l || b <= t) {
      pixman_region32_clear(&r_);
      return;
    }
    pixman_region32_intersect_rect(&r_, &r_, l, t, static_cast<unsigned>(r - l),
                                   static_cast<unsigned>(b - t));
  }
  void translate(int dx, int dy) { pixman_region32_translate(&r_, dx, dy); }
  bool contains(int x, int y) const { return pixman_region32_contains_point(mut(), x, y, nullptr); }

 private:
  pixman_region32_t r_;
};

// Builds a region from horizontal spans: spans[i] = {y, x0, x1} with x1 exclusive.
struct Span {
  int y, x0, x1;
};
Rgn regionFromSpans(const std::vector<Span>& spans);
// Shapes as spans: the ellipse in the box [l, r) x [t, b), the rounded rectangle with
// corner ellipses of ew x eh, and polygons by the fill mode.
std::vector<Span> ellipseSpansOf(int l, int t, int r, int b);
std::vector<Span> roundRectSpans(int l, int t, int r, int b, int ew, int eh);
std::vector<Span> polygonSpans(const POINT* pts, const int* counts, int polys, int fillMode);

// ---- Objects ---------------------------------------------------------------------------

enum class Kind { Pen, Brush, Font, Bitmap, Region, Palette, DC };

struct Object {
  explicit Object(Kind k) : kind(k) {}
  virtual ~Object() = default;
  Kind kind;
  bool stock = false;
};

struct Pen : Object {
  Pen() : Object(Kind::Pen) {}
  UINT style = PS_SOLID;  // the whole style word (type, caps, joins, dash style)
  int width = 1;
  COLORREF color = 0;
  bool dcPen = false;  // DC_PEN: takes the DC's pen colour
  std::vector<DWORD> userStyle;
  UINT dash() const { return style & PS_STYLE_MASK; }
};

struct Brush : Object {
  Brush() : Object(Kind::Brush) {}
  UINT style = BS_SOLID;
  COLORREF color = 0;
  int hatch = 0;
  bool dcBrush = false;                 // DC_BRUSH: takes the DC's brush colour
  std::shared_ptr<GdiSurface> pattern;  // BS_PATTERN: the pattern bitmap's pixels (a copy)
};

struct Bitmap : Object {
  Bitmap() : Object(Kind::Bitmap) {}
  std::shared_ptr<GdiSurface> surface;
  bool dib = false;
  BITMAPINFOHEADER header;  // for DIB sections: the header it was made from (sign of height kept)
};

struct Region : Object {
  Region() : Object(Kind::Region) {}
  Rgn rgn;
};

class FontFace;
struct Font : Object {
  Font() : Object(Kind::Font) {}
  LOGFONTW lf;
  std::shared_ptr<FontFace> face;  // resolved on first use
};

struct Palette : Object {
  Palette() : Object(Kind::Palette) {}
  std::vector<RGBQUAD> entries;
};

// Everything SaveDC keeps.
struct DcState {
  std::shared_ptr<Pen> pen;
  std::shared_ptr<Brush> brush;
  std::shared_ptr<Font> font;
  std::shared_ptr<Bitmap> bitmap;
  std::shared_ptr<Palette> palette;
  HGDIOBJ penH = nullptr, brushH = nullptr, fontH = nullptr, bitmapH = nullptr, paletteH = nullptr;
  COLORREF bkColor = 0xFFFFFF;
  COLORREF textColor = 0;
  COLORREF dcBrushColor = 0xFFFFFF;
  COLORREF dcPenColor = 0;
  int bkMode = OPAQUE;
  int rop2 = R2_COPYPEN;
  int stretchMode = BLACKONWHITE;
  int polyFillMode = ALTERNATE;
  UINT textAlign = 0;
  int charExtra = 0;
  POINT winOrg, vpOrg, brushOrg, cur;
  bool hasClip = false;
  Rgn clip;  // device coordinates
};

struct DC : Object {
  DC() : Object(Kind::DC) {}
  DcState s;
  std::vector<DcState> saved;
  // Surface DCs (windows) draw on a surface of their own; memory DCs on their bitmap's.
  std::shared_ptr<GdiSurface> fixedSurface;
  POINT origin;
  bool hasVisible = false;
  Rgn visible;  // device coordinates

  GdiSurface* surface() const {
    if (fixedSurface) return fixedSurface.get();
    return s.bitmap ? s.bitmap->surface.get() : nullptr;
  }
  // The region drawing may touch, in device coordinates.
  Rgn effectiveClip() const;
  // Logical to device coordinates.
  int dx(int x) const { return x - s.winOrg.x + s.vpOrg.x; }
  int dy(int y) const { return y - s.winOrg.y + s.vpOrg.y; }
};

// The handle table. Every lookup answers null for an unknown or wrong-kind handle.
HGDIOBJ addObject(std::shared_ptr<Object> obj);
std::shared_ptr<Object> lookup(HGDIOBJ h);
template <typename T>
std::shared_ptr<T> get(HGDIOBJ h, Kind k) {
  auto o = lookup(h);
  if (!o || o->kind != k) return nullptr;
  return std::static_pointer_cast<T>(o);
}
inline std::shared_ptr<DC> getDC(HDC h) { return get<DC>(reinterpret_cast<HGDIOBJ>(h), Kind::DC); }
inline std::shared_ptr<Region> getRgn(HRGN h) { return get<Region>(h, Kind::Region); }
inline std::shared_ptr<Bitmap> getBitmap(HBITMAP h) { return get<Bitmap>(h, Kind::Bitmap); }

// The 1 x 1 monochrome bitmap every new memory DC starts with.
HBITMAP defaultBitmap();

// ---- Pixels ----------------------------------------------------------------------------
// Colours inside the rasteriser are 32-bit pixel values: blue in bits 0-7, green 8-15,
// red 16-23, alpha 24-31 (the layout of 32-bit DIBs). COLORREF has red in the low byte.

constexpr std::uint32_t toPix(COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }
constexpr COLORREF toColorRef(std::uint32_t p) {
  return ((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16);
}

// Reads n pixels of row y from x as 32-bit values (palette and mono pixels through the
// colour table, alpha 0 for surfaces without alpha).
void readRow(const GdiSurface& s, int x, int y, int n, std::uint32_t* out);
// Writes n pixels; colours of palette surfaces map to the nearest table entry.
void writeRow(GdiSurface& s, int x, int y, int n, const std::uint32_t* in);
std::uint32_t readPixel(const GdiSurface& s, int x, int y);
void writePixel(GdiSurface& s, int x, int y, std::uint32_t v);
// The colour a surface actually stores for v (nearest palette entry for palette surfaces).
std::uint32_t nearestColor(const GdiSurface& s, std::uint32_t v);
// Raw palette index / bit of a 1, 4 or 8 bit surface.
int readIndex(const GdiSurface& s, int x, int y);

// The ternary raster operation `code` (the index byte of a ROP) on 32-bit words.
std::uint32_t rop3(unsigned code, std::uint32_t p, std::uint32_t s, std::uint32_t d);
// The binary raster operation R2_* on 32-bit words.
std::uint32_t rop2(int mode, std::uint32_t pen, std::uint32_t d);
// Applies `code` to a row: d[i] = rop(p[i], s[i], d[i]); p or s may be null when unused.
void ropRow(unsigned code, std::uint32_t* d, const std::uint32_t* s, const std::uint32_t* p, int n);
inline bool ropUsesSource(unsigned code) { return ((code >> 2) & 0x33) != (code & 0x33); }
inline bool ropUsesPattern(unsigned code) { return ((code >> 4) & 0x0F) != (code & 0x0F); }
inline bool ropUsesDest(unsigned code) { return ((code >> 1) & 0x55) != (code & 0x55); }

// ---- Brushes on a DC -------------------------------------------------------------------

// The pattern of a brush as seen by one DC: colours resolved against the DC's text and
// background colours, aligned to the DC's brush origin.
class PatternSource {
 public:
  PatternSource(const DC& dc, const Brush* brush);
  bool isNull() const { return null_; }
  // Fills n pattern pixels of device row y from device column x; when the brush leaves
  // some pixels untouched (hatches on a transparent background), mask[i] is 0 for those.
  void row(int x, int y, int n, std::uint32_t* out, std::uint8_t* mask) const;
  bool hasMask() const { return transparentHatch_; }
  bool isSolid() const { return solid_; }
  std::uint32_t solidColor() const { return color_; }

 private:
  bool null_ = false, solid_ = true, transparentHatch_ = false;
  std::uint32_t color_ = 0, back_ = 0;
  int hatch_ = 0;
  POINT org_;
  std::shared_ptr<GdiSurface> pattern_;
  bool monoPattern_ = false;
  std::uint32_t fore_ = 0;
};

// Fills the device-coordinate rectangle with the brush and raster operation `code`,
// clipped to the DC's effective clip region.
void fillRectRop(DC& dc, const Brush* brush, RECT device, unsigned code);
// Fills device spans (x1 exclusive) with the brush by the DC's mix mode, clipped.
void fillSpans(DC& dc, const Brush* brush, const std::vector<Span>& spans);
// Paints pixels with a pen colour by the DC's mix mode, clipped (device coordinates).
void plotPixels(DC& dc, std::uint32_t color, const std::vector<POINT>& pts);
// Resolves the brush the DC draws with now.
const Brush* currentBrush(const DC& dc, std::shared_ptr<Brush>& holder);
std::uint32_t mapForSurface(const GdiSurface& s, std::uint32_t v);

// Visits the parts of row y between x0 and x1 (exclusive) inside the region.
template <typename F>
void forClippedSpan(const Rgn& clip, int y, int x0, int x1, F&& f) {
  int n = 0;
  const pixman_box32_t* b = clip.boxes(&n);
  for (int i = 0; i < n; ++i) {
    if (b[i].y2 <= y) continue;
    if (b[i].y1 > y) break;
    int a = std::max(x0, b[i].x1), e = std::min(x1, b[i].x2);
    if (a < e) f(a, e);
  }
}

// Lets fn change the n pixels of device row y from device column x (already clipped):
// fn(pixels, n) works on 32-bit values in place, converted from and to the surface.
template <typename F>
void modifyRow(const DC& dc, GdiSurface& s, int y, int x, int n, F&& fn) {
  int sx = x + dc.origin.x, sy = y + dc.origin.y;
  if (s.isPlain32()) {
    fn(reinterpret_cast<std::uint32_t*>(s.row(sy)) + sx, n);
    return;
  }
  thread_local std::vector<std::uint32_t> buf;
  buf.resize(static_cast<std::size_t>(n));
  readRow(s, sx, sy, n, buf.data());
  fn(buf.data(), n);
  writeRow(s, sx, sy, n, buf.data());
}

// The system colours.
std::uint32_t sysPix(int index);

// ---- Fonts -----------------------------------------------------------------------------

struct GlyphBitmap {
  int width = 0, height = 0;  // coverage bitmap size
  int left = 0, top = 0;      // offset from the pen position on the baseline
  int advance = 0;
  std::vector<std::uint8_t> coverage;  // 0..255, row-major
};

// One face at one pixel size; the real fonts come through FreeType, the test font is
// computed.
class FontFace {
 public:
  virtual ~FontFace() = default;
  virtual void metrics(TEXTMETRICW& tm) const = 0;
  virtual int advance(char16_t ch) const = 0;
  virtual void glyph(char16_t ch, GlyphBitmap& out) const = 0;
  virtual std::u16string faceName() const = 0;
};

std::shared_ptr<FontFace> resolveFont(Font& font);

// Faces computed by the program instead of read from font files (the test font): a
// LOGFONT whose face name matches is served by the factory.
using FaceFactory = std::shared_ptr<FontFace> (*)(const LOGFONTW& lf);
void registerFaceProvider(const std::u16string& name, FaceFactory factory);
Font* currentFont(const DC& dc);

}  // namespace gdi
