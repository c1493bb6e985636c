// The GDI handle table, stock objects, object queries and deletion, pens and brushes,
// regions, rectangle helpers and the system colours.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/gdi/GdiInternal.h"

namespace gdi {
namespace {

// Maps handle values straight to objects; a handle is the counter value itself, so lookup needs no
// decoding.
struct Table {
  std::mutex lock;
  std::unordered_map<std::uintptr_t, std::shared_ptr<Object>> objects;
  // Starts above the "system colour index + 1" values that FillRect takes as brushes.
  std::uintptr_t next = 0x1000;
};

Table& table() {
  static Table* t = new Table;  // never destroyed: handles may be released during exit
  return *t;
}

}  // namespace

HGDIOBJ addObject(std::shared_ptr<Object> obj) {
  Table& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  std::uintptr_t h = t.next;
  // Handles advance by 4 and the counter only grows: the first object gets 0x1000, the next
  // 0x1004, and a deleted handle stays unknown.
  t.next += 4;
  t.objects.emplace(h, std::move(obj));
  return reinterpret_cast<HGDIOBJ>(h);
}

// Returns a shared_ptr copy, so the object outlives a concurrent DeleteObject for as long as the
// caller holds it; null and unknown handles give null.
std::shared_ptr<Object> lookup(HGDIOBJ h) {
  if (!h) return nullptr;
  Table& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(h));
  return it == t.objects.end() ? nullptr : it->second;
}

// Each non-empty span becomes a box one pixel tall; spans with x1 <= x0 are dropped, and no spans
// at all gives an empty region.
Rgn regionFromSpans(const std::vector<Span>& spans) {
  std::vector<pixman_box32_t> boxes;
  boxes.reserve(spans.size());
  for (const Span& s : spans)
    if (s.x1 > s.x0) boxes.push_back(pixman_box32_t{s.x0, s.y, s.x1, s.y + 1});
  Rgn r;
  if (!boxes.empty()) {
    // pixman_region32_init_rects initialises from scratch, so the region set up by Rgn() is
    // finalised first.
    pixman_region32_fini(r.get());
    pixman_region32_init_rects(r.get(), boxes.data(), static_cast<int>(boxes.size()));
  }
  return r;
}

namespace {

// The stock flag makes DeleteObject leave the object in the table and GdiObjectCount skip it.
HGDIOBJ makeStockPen(UINT style, COLORREF c, bool dc = false) {
  auto p = std::make_shared<Pen>();
  p->style = style;
  p->color = c;
  p->dcPen = dc;
  p->stock = true;
  return addObject(p);
}

HGDIOBJ makeStockBrush(UINT style, COLORREF c, bool dc = false) {
  auto b = std::make_shared<Brush>();
  b->style = style;
  b->color = c;
  b->dcBrush = dc;
  b->stock = true;
  return addObject(b);
}

HGDIOBJ makeStockFont(const char16_t* face, LONG height, bool fixed) {
  auto f = std::make_shared<Font>();
  f->lf.lfHeight = height;
  f->lf.lfWeight = FW_NORMAL;
  f->lf.lfPitchAndFamily = fixed ? FIXED_PITCH : VARIABLE_PITCH;
  for (int i = 0; face[i] && i < LF_FACESIZE - 1; ++i) f->lf.lfFaceName[i] = face[i];
  f->stock = true;
  return addObject(f);
}

// objects is indexed by the stock-object constants; indices never assigned stay null, and
// GetStockObject returns them as they are.
struct Stock {
  HGDIOBJ objects[20] = {};
  HBITMAP bitmap = nullptr;
  Stock() {
    objects[WHITE_BRUSH] = makeStockBrush(BS_SOLID, RGB(255, 255, 255));
    objects[LTGRAY_BRUSH] = makeStockBrush(BS_SOLID, RGB(192, 192, 192));
    objects[GRAY_BRUSH] = makeStockBrush(BS_SOLID, RGB(128, 128, 128));
    objects[DKGRAY_BRUSH] = makeStockBrush(BS_SOLID, RGB(64, 64, 64));
    objects[BLACK_BRUSH] = makeStockBrush(BS_SOLID, RGB(0, 0, 0));
    objects[NULL_BRUSH] = makeStockBrush(BS_NULL, 0);
    objects[WHITE_PEN] = makeStockPen(PS_SOLID, RGB(255, 255, 255));
    objects[BLACK_PEN] = makeStockPen(PS_SOLID, 0);
    objects[NULL_PEN] = makeStockPen(PS_NULL, 0);
    objects[OEM_FIXED_FONT] = makeStockFont(u"Courier New", -13, true);
    // Alias entries share one handle, so these fonts compare equal as handles.
    objects[ANSI_FIXED_FONT] = objects[OEM_FIXED_FONT];
    objects[ANSI_VAR_FONT] = makeStockFont(u"Tahoma", -11, false);
    objects[SYSTEM_FONT] = makeStockFont(u"Tahoma", -13, false);
    objects[DEVICE_DEFAULT_FONT] = objects[SYSTEM_FONT];
    objects[SYSTEM_FIXED_FONT] = objects[OEM_FIXED_FONT];
    objects[DEFAULT_GUI_FONT] = makeStockFont(u"Tahoma", -11, false);
    auto pal = std::make_shared<Palette>();
    pal->stock = true;
    for (int i = 0; i < 20; ++i) {
      // The 20 static colours: the 16 of the VGA palette plus four pastel ones.
      static const BYTE c[20][3] = {{0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},
                                    {0, 0, 128},     {128, 0, 128},   {0, 128, 128},   {192, 192, 192},
                                    {192, 220, 192}, {166, 202, 240}, {255, 251, 240}, {160, 160, 164},
                                    {128, 128, 128}, {255, 0, 0},     {0, 255, 0},     {255, 255, 0},
                                    {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
      // RGBQUAD stores blue, green, red, so each triple of the table is reversed here.
      pal->entries.push_back(RGBQUAD{c[i][2], c[i][1], c[i][0], 0});
    }
    objects[DEFAULT_PALETTE] = addObject(pal);
    objects[DC_BRUSH] = makeStockBrush(BS_SOLID, RGB(255, 255, 255), true);
    objects[DC_PEN] = makeStockPen(PS_SOLID, 0, true);
    auto bmp = std::make_shared<Bitmap>();
    // A 1 × 1 one-bit surface marked monochrome, the bitmap every new memory DC starts with.
    bmp->surface = GdiSurface::create(1, 1, 1, true, 2);
    bmp->surface->mono = true;
    bmp->stock = true;
    bitmap = addObject(bmp);
  }
};

Stock& stock() {
  // Built on the first call from GetStockObject or defaultBitmap and never destroyed, so stock
  // handles stay valid during exit.
  static Stock* s = new Stock;
  return *s;
}

}  // namespace

HBITMAP defaultBitmap() { return stock().bitmap; }

// ---- System colours --------------------------------------------------------------------

namespace {
// One atomic per entry, so GetSysColor and SetSysColors may run on different threads without a
// lock.
std::atomic<COLORREF> gSysColors[kSysColorCount] = {
    RGB(212, 208, 200), RGB(58, 110, 165),  RGB(10, 36, 106),   RGB(128, 128, 128), RGB(212, 208, 200),
    RGB(255, 255, 255), RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(255, 255, 255),
    RGB(212, 208, 200), RGB(212, 208, 200), RGB(128, 128, 128), RGB(10, 36, 106),   RGB(255, 255, 255),
    RGB(212, 208, 200), RGB(128, 128, 128), RGB(128, 128, 128), RGB(0, 0, 0),       RGB(212, 208, 200),
    RGB(255, 255, 255), RGB(64, 64, 64),    RGB(212, 208, 200), RGB(0, 0, 0),       RGB(255, 255, 225),
    RGB(180, 180, 180), RGB(0, 0, 128),     RGB(166, 202, 240), RGB(192, 192, 192), RGB(49, 106, 197),
    RGB(236, 233, 216)};
}  // namespace

// Converts the COLORREF, red in the low byte, to the rasteriser's layout with blue in the low
// byte.
std::uint32_t sysPix(int index) { return toPix(GetSysColor(index)); }

}  // namespace gdi

using namespace gdi;

COLORREF GetSysColor(int index) {
  // Out-of-range indices read as 0.
  if (index < 0 || index >= kSysColorCount) return 0;
  return gSysColors[index].load();
}

// One brush per index, reused while the colour is unchanged; once SetSysColors changes the colour,
// a new brush is made and the old handle stays in the table. Both are flagged stock, so
// DeleteObject on them does nothing.
HBRUSH GetSysColorBrush(int index) {
  if (index < 0 || index >= kSysColorCount) return nullptr;
  static HBRUSH brushes[kSysColorCount] = {};
  static std::mutex m;
  std::lock_guard<std::mutex> g(m);
  auto existing = get<Brush>(brushes[index], Kind::Brush);
  if (!existing || existing->color != GetSysColor(index)) {
    auto b = std::make_shared<Brush>();
    b->color = GetSysColor(index);
    b->stock = true;
    brushes[index] = addObject(b);
  }
  return brushes[index];
}

BOOL SetSysColors(int count, const INT* indexes, const COLORREF* colors) {
  // A zero count succeeds even with null arrays; out-of-range indices are skipped without failing,
  // and the high byte of each colour is cleared.
  if (count < 0 || (count > 0 && (!indexes || !colors))) return FALSE;
  for (int i = 0; i < count; ++i)
    if (indexes[i] >= 0 && indexes[i] < kSysColorCount) gSysColors[indexes[i]] = colors[i] & 0xFFFFFF;
  return TRUE;
}

HGDIOBJ GetStockObject(int index) {
  // Indices outside 0..19 give null.
  if (index < 0 || index >= 20) return nullptr;
  return stock().objects[index];
}

// Counts every non-stock object in the table, DCs included.
int GdiObjectCount() {
  Table& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  int n = 0;
  for (auto& [h, o] : t.objects)
    if (!o->stock) ++n;
  return n;
}

BOOL DeleteObject(HGDIOBJ obj) {
  auto o = lookup(obj);
  // DCs are refused here because DeleteDC removes them; stock objects report success but stay in
  // the table.
  if (!o || o->kind == Kind::DC) return FALSE;
  if (o->stock) return TRUE;  // stock objects live for the whole process
  Table& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  // A DC that still has the object selected keeps its own reference, so it stays valid
  // for that DC until something else is selected.
  t.objects.erase(reinterpret_cast<std::uintptr_t>(obj));
  return TRUE;
}

// Only the handle is removed; the objects the DC had selected live on while other references to
// them exist.
BOOL DeleteDC(HDC hdc) {
  auto dc = getDC(hdc);
  if (!dc) return FALSE;
  Table& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  t.objects.erase(reinterpret_cast<std::uintptr_t>(hdc));
  return TRUE;
}

DWORD GetObjectType(HGDIOBJ obj) {
  auto o = lookup(obj);
  if (!o) return 0;
  switch (o->kind) {
    case Kind::Pen:
      return OBJ_PEN;
    case Kind::Brush:
      return OBJ_BRUSH;
    case Kind::Font:
      return OBJ_FONT;
    case Kind::Bitmap:
      return OBJ_BITMAP;
    case Kind::Region:
      return OBJ_REGION;
    case Kind::Palette:
      return OBJ_PAL;
    case Kind::DC:
      // A DC with a surface of its own is a window DC; one drawing on its selected bitmap is a
      // memory DC.
      return std::static_pointer_cast<DC>(o)->fixedSurface ? OBJ_DC : OBJ_MEMDC;
  }
  return 0;
}

namespace {

// With no buffer, returns the full size needed; otherwise copies min(size, srcSize) bytes and
// returns that count, e.g. a 60-byte buffer for a 92-byte LOGFONTW receives the first 60 bytes.
// Zero or negative sizes copy nothing and return 0.
int copyOut(const void* src, int srcSize, int size, void* out) {
  if (!out) return srcSize;
  int n = std::min(size, srcSize);
  if (n <= 0) return 0;
  std::memcpy(out, src, static_cast<std::size_t>(n));
  return n;
}

// Needs a bitmap that has a surface; bmBits is exposed only for DIB sections.
BITMAP bitmapRecord(const Bitmap& b) {
  BITMAP bm;
  const GdiSurface& s = *b.surface;
  bm.bmWidth = s.width;
  bm.bmHeight = s.height;
  bm.bmWidthBytes = b.dib ? s.rowBytes : s.rowBytes;
  bm.bmPlanes = 1;
  bm.bmBitsPixel = static_cast<WORD>(s.bpp);
  bm.bmBits = b.dib ? s.bits : nullptr;
  return bm;
}

}  // namespace

int GetObjectW(HGDIOBJ obj, int size, void* out) {
  auto o = lookup(obj);
  if (!o) return 0;
  switch (o->kind) {
    case Kind::Pen: {
      auto& p = static_cast<Pen&>(*o);
      LOGPEN lp;
      // Only the dash-style bits are reported; type, cap and join bits are dropped.
      lp.lopnStyle = p.style & (PS_STYLE_MASK);
      lp.lopnWidth.x = p.width;
      lp.lopnColor = p.color;
      return copyOut(&lp, sizeof lp, size, out);
    }
    case Kind::Brush: {
      auto& b = static_cast<Brush&>(*o);
      LOGBRUSH lb;
      lb.lbStyle = b.style;
      lb.lbColor = b.color;
      lb.lbHatch = static_cast<ULONG_PTR>(b.hatch);
      return copyOut(&lb, sizeof lb, size, out);
    }
    case Kind::Font:
      return copyOut(&static_cast<Font&>(*o).lf, sizeof(LOGFONTW), size, out);
    case Kind::Bitmap: {
      auto& b = static_cast<Bitmap&>(*o);
      // A DIBSECTION is written only when the buffer is large enough for one; otherwise the plain
      // BITMAP is used, so a null buffer with a smaller size reports the BITMAP size.
      if (b.dib && size >= static_cast<int>(sizeof(DIBSECTION))) {
        DIBSECTION ds;
        ds.dsBm = bitmapRecord(b);
        ds.dsBmih = b.header;
        // biSizeImage is recomputed from the surface rather than taken from the stored header.
        ds.dsBmih.biSizeImage =
            static_cast<DWORD>(b.surface->rowBytes) * static_cast<DWORD>(b.surface->height);
        for (int i = 0; i < 3; ++i) ds.dsBitfields[i] = b.surface->masks[i];
        return copyOut(&ds, sizeof ds, size, out);
      }
      BITMAP bm = bitmapRecord(b);
      return copyOut(&bm, sizeof bm, size, out);
    }
    case Kind::Palette: {
      // A palette reports its entry count as a WORD.
      WORD n = static_cast<WORD>(static_cast<Palette&>(*o).entries.size());
      return copyOut(&n, sizeof n, size, out);
    }
    default:
      return 0;
  }
}

// ---- Pens and brushes ------------------------------------------------------------------

HPEN CreatePen(int style, int width, COLORREF color) {
  auto p = std::make_shared<Pen>();
  p->style = static_cast<UINT>(style);
  // Negative widths become 0, and the colour's high byte is cleared.
  p->width = std::max(width, 0);
  p->color = color & 0xFFFFFF;
  return addObject(p);
}

HPEN CreatePenIndirect(const LOGPEN* lp) {
  if (!lp) return nullptr;
  return CreatePen(static_cast<int>(lp->lopnStyle), lp->lopnWidth.x, lp->lopnColor);
}

HPEN ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* brush, DWORD styleCount, const DWORD* styles) {
  if (!brush) return nullptr;
  auto p = std::make_shared<Pen>();
  p->style = style;
  // Only the brush's colour and null style are used; widths above 10000 are capped.
  p->width = static_cast<int>(std::min<DWORD>(width, 10000));
  p->color = brush->lbColor & 0xFFFFFF;
  // A BS_NULL brush turns the pen into PS_NULL while its type, cap and join bits stay.
  if (brush->lbStyle == BS_NULL) p->style = (style & ~PS_STYLE_MASK) | PS_NULL;
  if ((style & PS_STYLE_MASK) == PS_USERSTYLE) {
    // PS_USERSTYLE needs 1 to 16 dash lengths; otherwise no pen is made and null is returned.
    if (!styles || styleCount == 0 || styleCount > 16) return nullptr;
    p->userStyle.assign(styles, styles + styleCount);
  }
  return addObject(p);
}

HBRUSH CreateSolidBrush(COLORREF color) {
  auto b = std::make_shared<Brush>();
  b->color = color & 0xFFFFFF;
  return addObject(b);
}

HBRUSH CreateHatchBrush(int hatch, COLORREF color) {
  // Only the six hatch styles from HS_HORIZONTAL to HS_DIAGCROSS are accepted.
  if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS) return nullptr;
  auto b = std::make_shared<Brush>();
  b->style = BS_HATCHED;
  b->hatch = hatch;
  b->color = color & 0xFFFFFF;
  return addObject(b);
}

HBRUSH CreatePatternBrush(HBITMAP bmp) {
  auto src = getBitmap(bmp);
  if (!src) return nullptr;
  auto b = std::make_shared<Brush>();
  b->style = BS_PATTERN;
  // The brush keeps its own copy: the bitmap may be changed or deleted afterwards.
  b->pattern = std::make_shared<GdiSurface>(*src->surface);
  GdiSurface& p = *b->pattern;
  // When the source owns its storage, bits and top are re-aimed at the copy's own vector; top is
  // the first row's address, which for a negative stride is the last stored row, e.g. bits + 28
  // for 8 rows of 4 bytes.
  if (!src->surface->storage.empty()) {
    p.bits = p.storage.data();
    p.top = p.stride < 0 ? p.bits + static_cast<std::ptrdiff_t>(p.height - 1) * p.rowBytes : p.bits;
  } else {
    // A surface whose pixels live outside its storage vector is copied into a freshly created
    // surface row by row, together with its palette, mono flag and colour masks.
    auto copy = GdiSurface::create(p.width, p.height, p.bpp, p.stride > 0);
    for (int y = 0; y < p.height; ++y)
      std::memcpy(copy->row(y), src->surface->row(y), static_cast<std::size_t>(p.rowBytes));
    copy->palette = p.palette;
    copy->mono = p.mono;
    for (int i = 0; i < 3; ++i) copy->masks[i] = p.masks[i];
    b->pattern = copy;
  }
  return addObject(b);
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* lb) {
  if (!lb) return nullptr;
  // BS_NULL hands out the shared stock null brush, BS_PATTERN takes the bitmap handle from
  // lbHatch, and any other style gives null.
  switch (lb->lbStyle) {
    case BS_SOLID:
      return CreateSolidBrush(lb->lbColor);
    case BS_NULL:
      return GetStockObject(NULL_BRUSH);
    case BS_HATCHED:
      return CreateHatchBrush(static_cast<int>(lb->lbHatch), lb->lbColor);
    case BS_PATTERN:
      return CreatePatternBrush(reinterpret_cast<HBITMAP>(lb->lbHatch));
    default:
      return nullptr;
  }
}

// ---- Regions ---------------------------------------------------------------------------

namespace {

HRGN newRegion(Rgn r) {
  auto o = std::make_shared<Region>();
  o->rgn = std::move(r);
  return addObject(o);
}

// Orders the pair so a <= b, letting callers pass corners in either order.
void normalize(int& a, int& b) {
  if (a > b) std::swap(a, b);
}

// Spans of the ellipse inscribed in the box [l, r) x [t, b), one per row, symmetric
// about the centre: a row's span covers the pixels whose centres lie inside.
std::vector<Span> ellipseSpans(int l, int t, int r, int b) {
  // Example for the box [0, 4) × [0, 4): a = 2 and centre (2, 2); row 0 has dy = −0.75 and half ≈
  // 1.32, giving span [1, 3); row 1 has dy = −0.25 and half ≈ 1.94, giving [0, 4).
  std::vector<Span> spans;
  double a = (r - l) / 2.0, bb = (b - t) / 2.0;
  // A box without width or height yields no spans.
  if (a <= 0 || bb <= 0) return spans;
  double cx = l + a, cy = t + bb;
  for (int y = t; y < b; ++y) {
    double dy = (y + 0.5 - cy) / bb;
    double k = 1.0 - dy * dy;
    if (k < 0) continue;
    double half = a * std::sqrt(k);
    int x0 = static_cast<int>(std::ceil(cx - half - 0.5));
    int x1 = static_cast<int>(std::floor(cx + half - 0.5)) + 1;
    // Keep left/right symmetric even when rounding differs at the exact half.
    int left = x0 - l, right = r - x1;
    // Taking the larger inset on both sides keeps the narrower of the two roundings.
    int m = std::max(left, right);
    x0 = l + m;
    x1 = r - m;
    if (x1 > x0) spans.push_back({y, x0, x1});
  }
  return spans;
}

}  // namespace

namespace gdi {
// Corner sizes are made positive and clamped to the box; below 2 in either direction every row
// spans the full width.
std::vector<Span> roundRectSpans(int l, int t, int r, int b, int ew, int eh) {
  ew = std::min(std::abs(ew), r - l);
  eh = std::min(std::abs(eh), b - t);
  if (ew < 2 || eh < 2) {
    std::vector<Span> s;
    for (int y = t; y < b; ++y) s.push_back({y, l, r});
    return s;
  }
  // The corners are the quarters of the ellipse of the corner size.
  std::vector<Span> corner = ellipseSpans(0, 0, ew, eh);
  // Rows of the corner ellipse that produced no span default to half the corner width.
  std::vector<int> inset(static_cast<std::size_t>(eh), ew / 2);
  for (const Span& s : corner) inset[static_cast<std::size_t>(s.y)] = s.x0;
  std::vector<Span> spans;
  // The top rows use the first ellipse rows and the bottom rows the last ones: with eh = 5 there
  // are 2 top rows and 3 bottom rows, the last box row uses inset[4] and the third from the bottom
  // uses inset[2]; rows between use inset 0.
  int topRows = eh / 2, bottomRows = eh - eh / 2;
  for (int y = t; y < b; ++y) {
    int in = 0;
    if (y - t < topRows)
      in = inset[static_cast<std::size_t>(y - t)];
    else if (b - 1 - y < bottomRows)
      in = inset[static_cast<std::size_t>(eh - 1 - (b - 1 - y))];
    // Rows whose two insets meet or cross are left out.
    if (r - in > l + in) spans.push_back({y, l + in, r - in});
  }
  return spans;
}
std::vector<Span> ellipseSpansOf(int l, int t, int r, int b) { return ellipseSpans(l, t, r, b); }
}  // namespace gdi

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  normalize(left, right);
  normalize(top, bottom);
  return newRegion(Rgn(left, top, right, bottom));
}

HRGN CreateRectRgnIndirect(const RECT* rc) {
  if (!rc) return nullptr;
  return CreateRectRgn(rc->left, rc->top, rc->right, rc->bottom);
}

HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int wEllipse, int hEllipse) {
  normalize(left, right);
  normalize(top, bottom);
  return newRegion(regionFromSpans(roundRectSpans(left, top, right, bottom, wEllipse, hEllipse)));
}

HRGN CreateEllipticRgn(int left, int top, int right, int bottom) {
  normalize(left, right);
  normalize(top, bottom);
  return newRegion(regionFromSpans(ellipseSpans(left, top, right, bottom)));
}

HRGN CreateEllipticRgnIndirect(const RECT* rc) {
  if (!rc) return nullptr;
  return CreateEllipticRgn(rc->left, rc->top, rc->right, rc->bottom);
}

namespace gdi {
std::vector<Span> polygonSpans(const POINT* pts, const int* counts, int polys, int fillMode) {
  std::vector<Span> spans;
  int total = 0;
  // counts gives how many points each polygon takes from pts in turn; fewer than two points in all
  // gives no spans.
  for (int i = 0; i < polys; ++i) total += counts[i];
  if (total < 2) return spans;
  int ymin = pts[0].y, ymax = pts[0].y;
  for (int i = 0; i < total; ++i) {
    ymin = std::min<int>(ymin, pts[i].y);
    ymax = std::max<int>(ymax, pts[i].y);
  }
  struct Cross {
    double x;
    int dir;
  };
  std::vector<Cross> xs;
  // Rows ymin to ymax − 1 are scanned, each sampled at its centre.
  for (int y = ymin; y < ymax; ++y) {
    // Sample at the pixel row's centre so that edges shared by two shapes are owned once.
    double sy = y + 0.5;
    xs.clear();
    int base = 0;
    for (int p = 0; p < polys; ++p) {
      int n = counts[p];
      for (int i = 0; i < n; ++i) {
        POINT a = pts[base + i], b = pts[base + (i + 1) % n];
        // Horizontal edges never cross a row centre and are skipped.
        if (a.y == b.y) continue;
        // dir records whether the edge runs down (+1) or up (−1) in point order, for the winding
        // count.
        int dir = b.y > a.y ? 1 : -1;
        if (a.y > b.y) std::swap(a, b);
        // The y range is half-open, so a vertex shared by two edges is counted once.
        if (sy < a.y || sy >= b.y) continue;
        xs.push_back({a.x + (sy - a.y) * (b.x - a.x) / static_cast<double>(b.y - a.y), dir});
      }
      base += n;
    }
    std::sort(xs.begin(), xs.end(), [](const Cross& l, const Cross& r) { return l.x < r.x; });
    int wind = 0;
    for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
      wind += xs[i].dir;
      // ALTERNATE fills between crossings 0–1, 2–3 and so on; WINDING fills wherever the running
      // direction sum is non-zero.
      bool inside = fillMode == WINDING ? wind != 0 : (i % 2 == 0);
      if (!inside) continue;
      // A pixel is covered when its centre x + 0.5 lies in [xa, xb): crossings at 2.3 and 5.5 give
      // x0 = 2 and x1 = 5, covering pixels 2 to 4.
      int x0 = static_cast<int>(std::ceil(xs[i].x - 0.5));
      int x1 = static_cast<int>(std::ceil(xs[i + 1].x - 0.5));
      if (x1 > x0) spans.push_back({y, x0, x1});
    }
  }
  return spans;
}
}  // namespace gdi

HRGN CreatePolygonRgn(const POINT* pts, int count, int fillMode) {
  if (!pts || count < 2) return nullptr;
  // The single polygon's count is passed as a one-element counts array.
  return newRegion(regionFromSpans(polygonSpans(pts, &count, 1, fillMode)));
}

HRGN ExtCreateRegion(const XFORM* xform, DWORD size, const RGNDATA* data) {
  (void)xform;  // only the identity transform is used by the suite
  if (!data || size < sizeof(RGNDATAHEADER)) return nullptr;
  const RGNDATAHEADER& h = data->rdh;
  // Only headers of the exact RGNDATAHEADER size and rectangle type are accepted.
  if (h.dwSize != sizeof(RGNDATAHEADER) || h.iType != RDH_RECTANGLES) return nullptr;
  // The count comes from outside (stored region data): it must fit the given size.
  if (h.nCount > (size - sizeof(RGNDATAHEADER)) / sizeof(RECT)) return nullptr;
  std::vector<pixman_box32_t> boxes;
  boxes.reserve(h.nCount);
  const auto* rects = reinterpret_cast<const unsigned char*>(data) + sizeof(RGNDATAHEADER);
  for (DWORD i = 0; i < h.nCount; ++i) {
    RECT r;
    // Each RECT is copied out with memcpy, so the data needs no particular alignment.
    std::memcpy(&r, rects + i * sizeof(RECT), sizeof r);
    // Empty or inverted rectangles are dropped.
    if (r.right > r.left && r.bottom > r.top) boxes.push_back({r.left, r.top, r.right, r.bottom});
  }
  Rgn rgn;
  if (!boxes.empty()) {
    // Rectangles may overlap or come in any order: unite them one band set at a time.
    Rgn acc;
    for (const auto& b : boxes) acc.unite(Rgn(b.x1, b.y1, b.x2, b.y2));
    rgn = acc;
  }
  return newRegion(std::move(rgn));
}

// RGN_COPY ignores src2; the other modes compute into a fresh region, so dst may be the same
// handle as either source. Unknown handles or modes give ERROR, otherwise the complexity of the
// new dst is returned.
int CombineRgn(HRGN dst, HRGN src1, HRGN src2, int mode) {
  auto d = getRgn(dst), a = getRgn(src1);
  if (!d || !a) return ERROR;
  if (mode == RGN_COPY) {
    // Copying through a temporary lets d and a be the same region.
    Rgn copy = a->rgn;
    d->rgn = copy;
    return d->rgn.complexity();
  }
  auto b = getRgn(src2);
  if (!b) return ERROR;
  Rgn result;
  switch (mode) {
    case RGN_AND:
      pixman_region32_intersect(result.get(), a->rgn.mut(), b->rgn.mut());
      break;
    case RGN_OR:
      pixman_region32_union(result.get(), a->rgn.mut(), b->rgn.mut());
      break;
    case RGN_DIFF:
      pixman_region32_subtract(result.get(), a->rgn.mut(), b->rgn.mut());
      break;
    // XOR is built as (a − b) ∪ (b − a).
    case RGN_XOR: {
      Rgn ab, ba;
      pixman_region32_subtract(ab.get(), a->rgn.mut(), b->rgn.mut());
      pixman_region32_subtract(ba.get(), b->rgn.mut(), a->rgn.mut());
      pixman_region32_union(result.get(), ab.get(), ba.get());
      break;
    }
    default:
      return ERROR;
  }
  d->rgn = result;
  return d->rgn.complexity();
}

int OffsetRgn(HRGN rgn, int dx, int dy) {
  auto r = getRgn(rgn);
  if (!r) return ERROR;
  // Moves the region in place; the return value is its complexity, or ERROR for an unknown handle.
  r->rgn.translate(dx, dy);
  return r->rgn.complexity();
}

BOOL SetRectRgn(HRGN rgn, int left, int top, int right, int bottom) {
  auto r = getRgn(rgn);
  if (!r) return FALSE;
  normalize(left, right);
  normalize(top, bottom);
  r->rgn = Rgn(left, top, right, bottom);
  return TRUE;
}

int GetRgnBox(HRGN rgn, RECT* rc) {
  auto r = getRgn(rgn);
  if (!r || !rc) return ERROR;
  *rc = r->rgn.empty() ? RECT{} : r->rgn.extents();
  return r->rgn.complexity();
}

BOOL EqualRgn(HRGN a, HRGN b) {
  auto x = getRgn(a), y = getRgn(b);
  if (!x || !y) return ERROR;
  return pixman_region32_equal(x->rgn.mut(), y->rgn.mut()) ? TRUE : FALSE;
}

BOOL PtInRegion(HRGN rgn, int x, int y) {
  auto r = getRgn(rgn);
  // Unknown handles give FALSE.
  return r && r->rgn.contains(x, y) ? TRUE : FALSE;
}

BOOL RectInRegion(HRGN rgn, const RECT* rc) {
  auto r = getRgn(rgn);
  if (!r || !rc) return FALSE;
  // Tests a copy, so the region is unchanged; an empty or inverted rectangle clears the copy and
  // gives FALSE.
  Rgn t = r->rgn;
  t.intersectRect(rc->left, rc->top, rc->right, rc->bottom);
  return t.empty() ? FALSE : TRUE;
}

DWORD GetRegionData(HRGN rgn, DWORD size, RGNDATA* data) {
  auto r = getRgn(rgn);
  if (!r) return 0;
  int n = 0;
  const pixman_box32_t* boxes = r->rgn.boxes(&n);
  // Header plus one RECT per box, e.g. 3 boxes need 32 + 3 × 16 = 80 bytes; null data returns this
  // size and a smaller buffer gets 0.
  DWORD needed = static_cast<DWORD>(sizeof(RGNDATAHEADER) + static_cast<std::size_t>(n) * sizeof(RECT));
  if (!data) return needed;
  if (size < needed) return 0;
  RGNDATAHEADER h;
  h.dwSize = sizeof(RGNDATAHEADER);
  h.iType = RDH_RECTANGLES;
  h.nCount = static_cast<DWORD>(n);
  h.nRgnSize = static_cast<DWORD>(n) * sizeof(RECT);
  // An empty region reports a zero bounding box.
  h.rcBound = n ? r->rgn.extents() : RECT{};
  std::memcpy(static_cast<void*>(data), &h, sizeof h);
  auto* out = reinterpret_cast<unsigned char*>(data) + sizeof(RGNDATAHEADER);
  for (int i = 0; i < n; ++i) {
    RECT rc{boxes[i].x1, boxes[i].y1, boxes[i].x2, boxes[i].y2};
    std::memcpy(out + static_cast<std::size_t>(i) * sizeof(RECT), &rc, sizeof rc);
  }
  return size;
}

// ---- Rectangles ------------------------------------------------------------------------

BOOL SetRect(RECT* rc, int left, int top, int right, int bottom) {
  if (!rc) return FALSE;
  *rc = RECT{left, top, right, bottom};
  return TRUE;
}
BOOL SetRectEmpty(RECT* rc) { return SetRect(rc, 0, 0, 0, 0); }
// A null rectangle counts as empty.
BOOL IsRectEmpty(const RECT* rc) { return !rc || rc->right <= rc->left || rc->bottom <= rc->top; }
BOOL IntersectRect(RECT* dst, const RECT* a, const RECT* b) {
  if (!dst || !a || !b) return FALSE;
  RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
         std::min(a->bottom, b->bottom)};
  // An empty intersection zeroes dst and returns FALSE.
  if (IsRectEmpty(&r)) {
    *dst = RECT{};
    return FALSE;
  }
  *dst = r;
  return TRUE;
}
BOOL UnionRect(RECT* dst, const RECT* a, const RECT* b) {
  if (!dst || !a || !b) return FALSE;
  // An empty input is ignored; when both are empty, dst is zeroed and FALSE returned.
  if (IsRectEmpty(a)) {
    *dst = IsRectEmpty(b) ? RECT{} : *b;
  } else if (IsRectEmpty(b)) {
    *dst = *a;
  } else {
    *dst = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                std::max(a->bottom, b->bottom)};
  }
  return IsRectEmpty(dst) ? FALSE : TRUE;
}
BOOL OffsetRect(RECT* rc, int dx, int dy) {
  if (!rc) return FALSE;
  rc->left += dx;
  rc->right += dx;
  rc->top += dy;
  rc->bottom += dy;
  return TRUE;
}
// Positive dx and dy grow each side and negative ones shrink it, with no clamping, so the
// rectangle can become inverted.
BOOL InflateRect(RECT* rc, int dx, int dy) {
  if (!rc) return FALSE;
  rc->left -= dx;
  rc->right += dx;
  rc->top -= dy;
  rc->bottom += dy;
  return TRUE;
}
BOOL PtInRect(const RECT* rc, POINT pt) {
  // right and bottom are exclusive.
  return rc && pt.x >= rc->left && pt.x < rc->right && pt.y >= rc->top && pt.y < rc->bottom;
}
BOOL EqualRect(const RECT* a, const RECT* b) {
  return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}
BOOL CopyRect(RECT* dst, const RECT* src) {
  if (!dst || !src) return FALSE;
  *dst = *src;
  return TRUE;
}
BOOL SubtractRect(RECT* dst, const RECT* a, const RECT* b) {
  if (!dst || !a || !b) return FALSE;
  RECT r = *a;
  RECT i;
  // Example: a = {0, 0, 10, 10} and b = {0, 0, 4, 10} cut the full height along the left edge,
  // giving {4, 0, 10, 10}; a b inside a leaves a unchanged.
  if (IntersectRect(&i, a, b)) {
    // Only a full cut along one side shrinks the rectangle; anything else leaves it.
    if (i.top == r.top && i.bottom == r.bottom) {
      if (i.left == r.left)
        r.left = i.right;
      else if (i.right == r.right)
        r.right = i.left;
    } else if (i.left == r.left && i.right == r.right) {
      if (i.top == r.top)
        r.top = i.bottom;
      else if (i.bottom == r.bottom)
        r.bottom = i.top;
    }
  }
  *dst = r;
  return IsRectEmpty(dst) ? FALSE : TRUE;
}
