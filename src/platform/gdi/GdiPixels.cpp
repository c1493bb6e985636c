// Pixel access for every surface format, the raster operations, and brush fills.
#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/gdi/GdiInternal.h"

// Allocates a zero-filled surface with each row padded to a multiple of rowAlign bytes, rejecting
// sizes outside 1..0x8000, any bpp other than 1, 4, 8, 16, 24 or 32, and buffers larger than 1
// GiB; the surface owns its pixels through storage, and bits points at them.
std::shared_ptr<GdiSurface> GdiSurface::create(int width, int height, int bpp, bool topDown, int rowAlign) {
  if (width <= 0 || height <= 0 || width > 0x8000 || height > 0x8000) return nullptr;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return nullptr;
  long long alignBits = rowAlign * 8LL;
  // Rounds the row's bit count up to whole alignment units, so width 3 at 24 bpp with rowAlign 4
  // gives (72 + 31) / 32 = 3 units, which is 12 bytes, while the pixels need only 9.
  long long rowBytes = (static_cast<long long>(width) * bpp + alignBits - 1) / alignBits * rowAlign;
  long long total = rowBytes * height;
  if (total > (1LL << 30)) return nullptr;  // 1 GiB is far beyond any picture the suite handles
  auto s = std::make_shared<GdiSurface>();
  s->width = width;
  s->height = height;
  s->bpp = bpp;
  s->rowBytes = static_cast<int>(rowBytes);
  s->storage.assign(static_cast<std::size_t>(total), 0);
  s->bits = s->storage.data();
  // top is always the first visible row and stride the signed step to the next one, so row(y) can
  // serve both layouts.
  if (topDown) {
    s->top = s->bits;
    s->stride = s->rowBytes;
  } else {
    // For a bottom-up surface the first visible row is the last one in memory, and a negative
    // stride walks back toward bits.
    s->top = s->bits + (height - 1) * rowBytes;
    s->stride = -s->rowBytes;
  }
  // A 1-bpp surface starts with black for index 0 and white for index 1; other indexed depths
  // start with an empty palette.
  if (bpp == 1) s->palette = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
  // The default 16-bit masks give five bits per channel, red highest.
  if (bpp == 16) {
    s->masks[0] = 0x7C00;
    s->masks[1] = 0x03E0;
    s->masks[2] = 0x001F;
  }
  return s;
}

// Views caller-owned 32-bit pixels as a top-down surface with no padding; storage stays empty, so
// the caller must keep the buffer alive for the surface's lifetime.
std::shared_ptr<GdiSurface> GdiSurface::wrap(std::uint32_t* pixels, int width, int height) {
  if (!pixels || width <= 0 || height <= 0) return nullptr;
  auto s = std::make_shared<GdiSurface>();
  s->width = width;
  s->height = height;
  s->bpp = 32;
  s->rowBytes = s->stride = width * 4;
  s->bits = s->top = reinterpret_cast<std::uint8_t*>(pixels);
  return s;
}

namespace gdi {
namespace {

// Packs a palette entry as 0x00RRGGBB, the pixel layout used by every read and write below.
inline std::uint32_t quadToPix(const RGBQUAD& q) {
  return (static_cast<std::uint32_t>(q.rgbRed) << 16) | (static_cast<std::uint32_t>(q.rgbGreen) << 8) |
         q.rgbBlue;
}

// Counts the zero bits below the mask's lowest set bit; a zero mask gives 0.
int shiftOf(DWORD mask) {
  int s = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++s;
  }
  return s;
}
// Counts the set bits, which is the channel width for a contiguous mask.
int bitsOf(DWORD mask) {
  int n = 0;
  for (; mask; mask >>= 1) n += static_cast<int>(mask & 1);
  return n;
}
// Expands a masked channel to 8 bits by repeating its high bits.
inline std::uint32_t expand(std::uint32_t v, DWORD mask) {
  if (!mask) return 0;
  int sh = shiftOf(mask), n = bitsOf(mask);
  std::uint32_t c = (v & mask) >> sh;
  // Channels wider than 8 bits keep only their top 8 bits.
  if (n >= 8) return c >> (n - 8);
  std::uint32_t out = c << (8 - n);
  // Copies the channel's bits downward until all 8 are filled, so a full 5-bit channel 0x1F
  // becomes 0xF8 | (0xF8 >> 5) = 0xFF and white stays white.
  for (int filled = n; filled < 8; filled += n) out |= (c << (8 - n)) >> filled;
  return out & 0xFF;
}
inline std::uint32_t pack(std::uint32_t c8, DWORD mask) {
  if (!mask) return 0;
  int sh = shiftOf(mask), n = bitsOf(mask);
  // Narrowing drops the low bits: 0xFF into the 5-bit mask 0x7C00 becomes 0x1F shifted left by 10,
  // which is 0x7C00.
  std::uint32_t c = n >= 8 ? c8 << (n - 8) : c8 >> (8 - n);
  return (c << sh) & mask;
}

// Picks the entry with the smallest squared RGB distance; ties keep the earlier index, an exact
// match stops the search, and an empty palette yields 0.
int nearestIndex(const std::vector<RGBQUAD>& pal, std::uint32_t v) {
  int best = 0;
  long bestD = std::numeric_limits<long>::max();
  int r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF;
  for (std::size_t i = 0; i < pal.size(); ++i) {
    long dr = r - pal[i].rgbRed, dg = g - pal[i].rgbGreen, db = b - pal[i].rgbBlue;
    long d = dr * dr + dg * dg + db * db;
    if (d < bestD) {
      bestD = d;
      best = static_cast<int>(i);
      if (d == 0) break;
    }
  }
  return best;
}

inline int paletteIndexAt(const std::uint8_t* row, int bpp, int x) {
  switch (bpp) {
    case 1:
      // 1-bpp pixels are packed most significant bit first, so x = 0 is bit 7 of byte 0.
      return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4:
      // At 4 bpp an even x uses the high nibble and an odd x the low nibble.
      return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF;
    default:
      return row[x];
  }
}

inline void setIndexAt(std::uint8_t* row, int bpp, int x, int idx) {
  switch (bpp) {
    case 1: {
      // Uses the same bit order as paletteIndexAt, and only the low bit of idx counts.
      std::uint8_t bit = static_cast<std::uint8_t>(0x80 >> (x & 7));
      if (idx & 1)
        row[x >> 3] |= bit;
      else
        row[x >> 3] &= static_cast<std::uint8_t>(~bit);
      break;
    }
    case 4: {
      std::uint8_t& b = row[x >> 1];
      b = (x & 1) ? static_cast<std::uint8_t>((b & 0xF0) | (idx & 0xF))
                  : static_cast<std::uint8_t>((b & 0x0F) | ((idx & 0xF) << 4));
      break;
    }
    default:
      row[x] = static_cast<std::uint8_t>(idx);
  }
}

}  // namespace

int readIndex(const GdiSurface& s, int x, int y) { return paletteIndexAt(s.row(y), s.bpp, x); }

// Converts n pixels starting at (x, y) into 0x00RRGGBB values without any clipping, so the caller
// must keep x through x + n - 1 inside the row.
void readRow(const GdiSurface& s, int x, int y, int n, std::uint32_t* out) {
  const std::uint8_t* row = s.row(y);
  switch (s.bpp) {
    case 32:
      // When isPlain32 holds, the stored words are copied unchanged; otherwise each word is
      // decoded through the three channel masks.
      if (s.isPlain32()) {
        std::memcpy(out, row + x * 4, static_cast<std::size_t>(n) * 4);
      } else {
        for (int i = 0; i < n; ++i) {
          std::uint32_t v;
          std::memcpy(&v, row + (x + i) * 4, 4);
          out[i] = (expand(v, s.masks[0]) << 16) | (expand(v, s.masks[1]) << 8) | expand(v, s.masks[2]);
        }
      }
      break;
    case 24:
      for (int i = 0; i < n; ++i) {
        const std::uint8_t* p = row + (x + i) * 3;
        // 24-bit pixels are stored blue, green, red in memory order.
        out[i] = p[0] | (p[1] << 8) | (static_cast<std::uint32_t>(p[2]) << 16);
      }
      break;
    case 16:
      for (int i = 0; i < n; ++i) {
        // 16-bit pixels are read as little-endian words before the masks are applied.
        std::uint32_t v = row[(x + i) * 2] | (row[(x + i) * 2 + 1] << 8);
        out[i] = (expand(v, s.masks[0]) << 16) | (expand(v, s.masks[1]) << 8) | expand(v, s.masks[2]);
      }
      break;
    default: {
      int size = static_cast<int>(s.palette.size());
      for (int i = 0; i < n; ++i) {
        int idx = paletteIndexAt(row, s.bpp, x + i);
        // An index past the end of the palette reads as black.
        out[i] = idx < size ? quadToPix(s.palette[static_cast<std::size_t>(idx)]) : 0;
      }
    }
  }
}

// Inverse of readRow: converts n 0x00RRGGBB values into the surface format, again with no
// clipping.
void writeRow(GdiSurface& s, int x, int y, int n, const std::uint32_t* in) {
  std::uint8_t* row = s.row(y);
  switch (s.bpp) {
    case 32:
      if (s.isPlain32()) {
        std::memcpy(row + x * 4, in, static_cast<std::size_t>(n) * 4);
      } else {
        for (int i = 0; i < n; ++i) {
          std::uint32_t v = pack((in[i] >> 16) & 0xFF, s.masks[0]) | pack((in[i] >> 8) & 0xFF, s.masks[1]) |
                            pack(in[i] & 0xFF, s.masks[2]);
          std::memcpy(row + (x + i) * 4, &v, 4);
        }
      }
      break;
    case 24:
      for (int i = 0; i < n; ++i) {
        std::uint8_t* p = row + (x + i) * 3;
        p[0] = static_cast<std::uint8_t>(in[i]);
        p[1] = static_cast<std::uint8_t>(in[i] >> 8);
        p[2] = static_cast<std::uint8_t>(in[i] >> 16);
      }
      break;
    case 16:
      for (int i = 0; i < n; ++i) {
        std::uint32_t v = pack((in[i] >> 16) & 0xFF, s.masks[0]) | pack((in[i] >> 8) & 0xFF, s.masks[1]) |
                          pack(in[i] & 0xFF, s.masks[2]);
        row[(x + i) * 2] = static_cast<std::uint8_t>(v);
        row[(x + i) * 2 + 1] = static_cast<std::uint8_t>(v >> 8);
      }
      break;
    default: {
      // The start value cannot equal any colour masked to 24 bits, so the first pixel always
      // searches the palette; later runs of one colour reuse the cached index.
      std::uint32_t lastV = 0xFFFFFFFF;
      int lastIdx = 0;
      for (int i = 0; i < n; ++i) {
        // The top byte is ignored when matching a palette entry.
        std::uint32_t v = in[i] & 0xFFFFFF;
        if (v != lastV) {
          lastIdx = nearestIndex(s.palette, v);
          lastV = v;
        }
        setIndexAt(row, s.bpp, x + i, lastIdx);
      }
    }
  }
}

// Single-pixel helpers built on the row routines, so they share the same format rules.
std::uint32_t readPixel(const GdiSurface& s, int x, int y) {
  std::uint32_t v;
  readRow(s, x, y, 1, &v);
  return v;
}

void writePixel(GdiSurface& s, int x, int y, std::uint32_t v) { writeRow(s, x, y, 1, &v); }

// Returns the colour the surface would actually store for v, which lets callers compare or combine
// colours as they will read back.
std::uint32_t nearestColor(const GdiSurface& s, std::uint32_t v) {
  switch (s.bpp) {
    case 32:
      // 32-bit values pass through unchanged, top byte included.
      return v;
    case 24:
      return v & 0xFFFFFF;
    case 16: {
      // 16-bit colours round-trip through pack and expand, so 0xFFFFFF stays 0xFFFFFF while low
      // channel bits are lost.
      std::uint32_t p =
          pack((v >> 16) & 0xFF, s.masks[0]) | pack((v >> 8) & 0xFF, s.masks[1]) | pack(v & 0xFF, s.masks[2]);
      return (expand(p, s.masks[0]) << 16) | (expand(p, s.masks[1]) << 8) | expand(p, s.masks[2]);
    }
    default:
      // An indexed surface with no palette entries maps every colour to 0.
      if (s.palette.empty()) return 0;
      return quadToPix(s.palette[static_cast<std::size_t>(nearestIndex(s.palette, v))]);
  }
}

std::uint32_t mapForSurface(const GdiSurface& s, std::uint32_t v) { return nearestColor(s, v); }

// ---- Raster operations -----------------------------------------------------------------

std::uint32_t rop3(unsigned code, std::uint32_t p, std::uint32_t s, std::uint32_t d) {
  // Each bit of the code is the result for one combination of pattern, source and
  // destination bits: bit index = P*4 + S*2 + D.
  std::uint32_t r = 0;
  // Each set code bit ORs in the pixels whose P, S and D bits match that bit's index; for 0xCC
  // bits 2, 3, 6 and 7 are set, all with S = 1, and together they reduce to s.
  for (unsigned i = 0; i < 8; ++i) {
    if (!((code >> i) & 1)) continue;
    r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
  }
  return r;
}

std::uint32_t rop2(int mode, std::uint32_t pen, std::uint32_t d) {
  // For the generic case the bit table is the mode minus one, indexed by P*2 + D.
  unsigned code = static_cast<unsigned>(mode - 1) & 0xF;
  switch (mode) {
    case R2_COPYPEN:
      return pen;
    case R2_NOT:
      return ~d;
    case R2_XORPEN:
      return pen ^ d;
    case R2_NOP:
      return d;
    default: {
      // bit index = P*2 + D
      std::uint32_t r = 0;
      for (unsigned i = 0; i < 4; ++i) {
        if (!((code >> i) & 1)) continue;
        r |= ((i & 2) ? pen : ~pen) & ((i & 1) ? d : ~d);
      }
      return r;
    }
  }
}

// Applies a ternary raster op to n destination pixels in place; common codes have direct loops,
// and any other code goes bit by bit through rop3, with a null s or p read as 0.
void ropRow(unsigned code, std::uint32_t* d, const std::uint32_t* s, const std::uint32_t* p, int n) {
  switch (code & 0xFF) {
    case 0xCC:
      std::memcpy(d, s, static_cast<std::size_t>(n) * 4);
      return;
    case 0x88:
      for (int i = 0; i < n; ++i) d[i] &= s[i];
      return;
    case 0xEE:
      for (int i = 0; i < n; ++i) d[i] |= s[i];
      return;
    case 0x66:
      for (int i = 0; i < n; ++i) d[i] ^= s[i];
      return;
    case 0x44:
      for (int i = 0; i < n; ++i) d[i] = s[i] & ~d[i];
      return;
    case 0x33:
      for (int i = 0; i < n; ++i) d[i] = ~s[i];
      return;
    case 0x11:
      for (int i = 0; i < n; ++i) d[i] = ~(s[i] | d[i]);
      return;
    case 0xBB:
      for (int i = 0; i < n; ++i) d[i] = ~s[i] | d[i];
      return;
    case 0xC0:
      for (int i = 0; i < n; ++i) d[i] = p[i] & s[i];
      return;
    case 0xF0:
      std::memcpy(d, p, static_cast<std::size_t>(n) * 4);
      return;
    case 0x5A:
      for (int i = 0; i < n; ++i) d[i] ^= p[i];
      return;
    case 0x55:
      for (int i = 0; i < n; ++i) d[i] = ~d[i];
      return;
    case 0x00:
      std::fill(d, d + n, 0u);
      return;
    case 0xFF:
      std::fill(d, d + n, 0xFFFFFFFFu);
      return;
    case 0xAA:
      // 0xAA leaves the destination unchanged, because the result equals D for every index.
      return;
    default:
      for (int i = 0; i < n; ++i) d[i] = rop3(code, p ? p[i] : 0, s ? s[i] : 0, d[i]);
  }
}

// ---- Brushes ---------------------------------------------------------------------------

namespace {
// Tests one cell of an 8x8 hatch tile: the horizontal and vertical lines lie on row and column 3,
// and the diagonals lie where x == y or x + y == 7.
bool hatchBit(int hatch, int x, int y) {
  x &= 7;
  y &= 7;
  bool h = y == 3, v = x == 3, f = x == y, b = x + y == 7;
  switch (hatch) {
    case HS_HORIZONTAL:
      return h;
    case HS_VERTICAL:
      return v;
    case HS_FDIAGONAL:
      return f;
    case HS_BDIAGONAL:
      return b;
    case HS_CROSS:
      return h || v;
    case HS_DIAGCROSS:
      return f || b;
    default:
      return false;
  }
}
// Modulo that is never negative for a positive m, so wrap(-1, 8) is 7 and patterns tile to the
// left of and above the origin.
inline int wrap(int v, int m) {
  int r = v % m;
  return r < 0 ? r + m : r;
}
}  // namespace

// holder keeps the DC's brush alive while the caller uses the raw pointer it returns.
const Brush* currentBrush(const DC& dc, std::shared_ptr<Brush>& holder) {
  holder = dc.s.brush;
  return holder.get();
}

// Captures the brush together with the DC colours it depends on, so later row calls do not depend
// on further DC changes to those colours.
PatternSource::PatternSource(const DC& dc, const Brush* brush) {
  org_ = dc.s.brushOrg;
  if (!brush || brush->style == BS_NULL) {
    null_ = true;
    return;
  }
  switch (brush->style) {
    case BS_HATCHED:
      solid_ = false;
      hatch_ = brush->hatch;
      fore_ = toPix(brush->color);
      back_ = toPix(dc.s.bkColor);
      transparentHatch_ = dc.s.bkMode == TRANSPARENT;
      break;
    case BS_PATTERN:
    case BS_DIBPATTERN:
      // A pattern brush without a bitmap falls through to a solid fill in the brush's colour.
      if (brush->pattern) {
        solid_ = false;
        pattern_ = brush->pattern;
        monoPattern_ = pattern_->mono;
        // A monochrome pattern paints its 0 bits in the text colour and its 1 bits in the
        // background colour of the DC it is used on.
        fore_ = toPix(dc.s.textColor);
        back_ = toPix(dc.s.bkColor);
        break;
      }
      [[fallthrough]];
    default:
      // A dcBrush takes its colour from the DC rather than from the brush.
      color_ = toPix(brush->dcBrush ? dc.s.dcBrushColor : brush->color);
  }
}

// Fills out with brush colours for n pixels starting at (x, y); mask gets 1 where the pixel should
// be painted.
void PatternSource::row(int x, int y, int n, std::uint32_t* out, std::uint8_t* mask) const {
  if (solid_) {
    std::fill(out, out + n, color_);
    if (mask) std::fill(mask, mask + n, 1);
    return;
  }
  if (pattern_) {
    // Offsets by the brush origin before tiling, so with origin x 2 and an 8-wide pattern, pixel x
    // = 2 reads pattern column 0.
    int py = wrap(y - org_.y, pattern_->height);
    for (int i = 0; i < n; ++i) {
      int px = wrap(x + i - org_.x, pattern_->width);
      if (monoPattern_)
        out[i] = readIndex(*pattern_, px, py) ? back_ : fore_;
      else
        out[i] = readPixel(*pattern_, px, py);
      if (mask) mask[i] = 1;
    }
    return;
  }
  for (int i = 0; i < n; ++i) {
    bool on = hatchBit(hatch_, x + i - org_.x, y - org_.y);
    out[i] = on ? fore_ : back_;
    // Background hatch pixels are masked out only when the background mode is TRANSPARENT.
    if (mask) mask[i] = on || !transparentHatch_;
  }
}

// Fills a device rectangle through the DC clip with a raster op; empty rectangles, a DC with no
// surface, and pattern-using codes with a null brush draw nothing.
void fillRectRop(DC& dc, const Brush* brush, RECT r, unsigned code) {
  GdiSurface* s = dc.surface();
  if (!s || r.right <= r.left || r.bottom <= r.top) return;
  PatternSource pat(dc, brush);
  code &= 0xFF;
  bool usesP = ropUsesPattern(code);
  if (usesP && pat.isNull()) return;
  // Clip boxes are iterated directly, so each one is already inside both the clip and r.
  Rgn clip = dc.effectiveClip();
  clip.intersectRect(r.left, r.top, r.right, r.bottom);
  int nb = 0;
  const pixman_box32_t* boxes = clip.boxes(&nb);
  std::vector<std::uint32_t> prow;
  std::vector<std::uint8_t> mask;
  for (int b = 0; b < nb; ++b) {
    int w = boxes[b].x2 - boxes[b].x1;
    prow.resize(static_cast<std::size_t>(w));
    mask.resize(static_cast<std::size_t>(w));
    for (int y = boxes[b].y1; y < boxes[b].y2; ++y) {
      if (usesP) {
        pat.row(boxes[b].x1, y, w, prow.data(), mask.data());
        // Pattern colours are snapped to what the surface can store before combining, so bitwise
        // ops act on stored values.
        for (auto& v : prow) v = nearestColor(*s, v);
      }
      modifyRow(dc, *s, y, boxes[b].x1, w, [&](std::uint32_t* d, int n) {
        // Pixels whose mask byte is 0 keep their destination value; without a mask the whole row
        // goes through ropRow.
        if (pat.hasMask() && usesP) {
          for (int i = 0; i < n; ++i)
            if (mask[static_cast<std::size_t>(i)])
              d[i] = rop3(code, prow[static_cast<std::size_t>(i)], 0, d[i]);
        } else {
          ropRow(code, d, nullptr, prow.data(), n);
        }
      });
    }
  }
}

// Fills horizontal spans with the brush, combining pixels through the DC's rop2 mode; a null brush
// paints nothing.
void fillSpans(DC& dc, const Brush* brush, const std::vector<Span>& spans) {
  GdiSurface* s = dc.surface();
  if (!s || spans.empty()) return;
  PatternSource pat(dc, brush);
  if (pat.isNull()) return;
  Rgn clip = dc.effectiveClip();
  int mode = dc.s.rop2;
  std::vector<std::uint32_t> prow;
  std::vector<std::uint8_t> mask;
  for (const Span& sp : spans) {
    // Each clipped piece of the span gets its own pattern row, starting at its left edge a.
    forClippedSpan(clip, sp.y, sp.x0, sp.x1, [&](int a, int e) {
      int w = e - a;
      prow.resize(static_cast<std::size_t>(w));
      mask.resize(static_cast<std::size_t>(w));
      pat.row(a, sp.y, w, prow.data(), mask.data());
      for (auto& v : prow) v = nearestColor(*s, v);
      modifyRow(dc, *s, sp.y, a, w, [&](std::uint32_t* d, int n) {
        for (int i = 0; i < n; ++i)
          if (mask[static_cast<std::size_t>(i)]) d[i] = rop2(mode, prow[static_cast<std::size_t>(i)], d[i]);
      });
    });
  }
}

// Plots individual points in one colour through the DC's rop2 mode, snapping the colour to the
// surface only once.
void plotPixels(DC& dc, std::uint32_t color, const std::vector<POINT>& pts) {
  GdiSurface* s = dc.surface();
  if (!s || pts.empty()) return;
  Rgn clip = dc.effectiveClip();
  std::uint32_t c = nearestColor(*s, color);
  int mode = dc.s.rop2;
  for (const POINT& p : pts) {
    // The clip test uses the point as given; the DC origin is added only to address the surface.
    if (!clip.contains(p.x, p.y)) continue;
    int sx = p.x + dc.origin.x, sy = p.y + dc.origin.y;
    writePixel(*s, sx, sy, rop2(mode, c, readPixel(*s, sx, sy)));
  }
}

}  // namespace gdi
