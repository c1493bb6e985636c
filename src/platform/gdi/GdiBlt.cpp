// Blits: BitBlt, StretchBlt (nearest and halftone), MaskBlt, PatBlt, AlphaBlend,
// TransparentBlt and StretchDIBits, with the monochrome/colour conversion rules.
#include <algorithm>
#include <cstring>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/gdi/GdiInternal.h"

namespace gdi {
std::optional<GdiSurface> dibView(const BITMAPINFO* info, const void* bits, UINT usage, const DC* dc);

namespace {

// Where source pixels come from and how they turn into the destination's colours.
struct Source {
  const GdiSurface* surf = nullptr;
  std::uint32_t bk = 0xFFFFFF;  // the source DC's background colour (colour -> monochrome)
};

// Converts source pixels (already read as colours, or as indexes for monochrome sources)
// into destination colours:
//  - monochrome to colour: 0 bits take the destination's text colour, 1 bits its
//    background colour;
//  - colour to monochrome: the source's background colour becomes white, all else black.
class Converter {
 public:
  Converter(const Source& src, const DC& dst, const GdiSurface& dsurf) {
    monoToColor_ = src.surf->mono && !dsurf.mono;
    colorToMono_ = !src.surf->mono && dsurf.mono;
    fore_ = nearestColor(dsurf, toPix(dst.s.textColor));
    back_ = nearestColor(dsurf, toPix(dst.s.bkColor));
    srcBk_ = src.bk & 0xFFFFFF;
  }
  void row(const GdiSurface& s, int x, int y, int n, std::uint32_t* out) const {
    if (monoToColor_) {
      for (int i = 0; i < n; ++i) out[i] = readIndex(s, x + i, y) ? back_ : fore_;
      return;
    }
    readRow(s, x, y, n, out);
    if (colorToMono_)
      for (int i = 0; i < n; ++i) out[i] = (out[i] & 0xFFFFFF) == srcBk_ ? 0xFFFFFF : 0;
  }

 private:
  bool monoToColor_ = false, colorToMono_ = false;
  std::uint32_t fore_ = 0, back_ = 0xFFFFFF, srcBk_ = 0xFFFFFF;
};

// For each destination index (0..dn-1), the source index it samples (nearest), or -1
// outside the source. Source starts at s0 with length sn; flip mirrors the mapping.
std::vector<int> nearestMap(int dn, int s0, int sn, bool flip, int limit) {
  std::vector<int> map(static_cast<std::size_t>(dn));
  for (int i = 0; i < dn; ++i) {
    int di = flip ? dn - 1 - i : i;
    long long v = s0 + ((2LL * di + 1) * sn) / (2LL * dn);
    map[static_cast<std::size_t>(i)] = (v >= 0 && v < limit) ? static_cast<int>(v) : -1;
  }
  return map;
}

// Box-filter weights of the halftone stretch: destination pixel i covers the source
// interval [i * sn / dn, (i + 1) * sn / dn); weights are in 1/256 and sum to 256.
struct Taps {
  std::vector<int> first, count;
  std::vector<std::uint16_t> weights;  // flattened
  std::vector<int> offset;
};
Taps boxTaps(int dn, int s0, int sn, bool flip, int limit) {
  Taps t;
  t.first.resize(static_cast<std::size_t>(dn));
  t.count.resize(static_cast<std::size_t>(dn));
  t.offset.resize(static_cast<std::size_t>(dn));
  for (int i = 0; i < dn; ++i) {
    int di = flip ? dn - 1 - i : i;
    // In units of 1/dn source pixels.
    long long a = static_cast<long long>(di) * sn, b = static_cast<long long>(di + 1) * sn;
    int first = static_cast<int>(a / dn), last = static_cast<int>((b - 1) / dn);
    t.offset[static_cast<std::size_t>(i)] = static_cast<int>(t.weights.size());
    int sum = 0, n = 0, kept = -1;
    std::vector<long long> cover;
    for (int k = first; k <= last; ++k) {
      long long lo = std::max(a, static_cast<long long>(k) * dn),
                hi = std::min(b, static_cast<long long>(k + 1) * dn);
      cover.push_back(hi - lo);
    }
    long long total = b - a;
    for (std::size_t k = 0; k < cover.size(); ++k) {
      int w = static_cast<int>(cover[k] * 256 / total);
      t.weights.push_back(static_cast<std::uint16_t>(w));
      sum += w;
      ++n;
      if (kept < 0 || cover[k] > cover[static_cast<std::size_t>(kept)]) kept = static_cast<int>(k);
    }
    // Rounding leftovers go to the tap with the largest share so weights sum to 256.
    t.weights[static_cast<std::size_t>(t.offset[static_cast<std::size_t>(i)] + kept)] =
        static_cast<std::uint16_t>(
            t.weights[static_cast<std::size_t>(t.offset[static_cast<std::size_t>(i)] + kept)] + 256 - sum);
    int f = s0 + first;
    // Clamp taps to the source; the caller rejects rectangles outside it.
    f = std::clamp(f, 0, std::max(0, limit - n));
    t.first[static_cast<std::size_t>(i)] = f;
    t.count[static_cast<std::size_t>(i)] = n;
  }
  return t;
}

// The stretched source for destination rows [0, dh) and columns [c0, c1) of the
// destination rectangle, in destination colours, by the halftone box filter.
void halftoneBlock(const Source& src, const Converter& conv, const Taps& tx, const Taps& ty, int c0, int c1,
                   int r0, int r1, std::vector<std::uint32_t>& out) {
  int w = c1 - c0;
  out.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(r1 - r0), 0);
  int sx0 = tx.first[static_cast<std::size_t>(c0)], sx1 = sx0;
  for (int i = c0; i < c1; ++i) {
    sx0 = std::min(sx0, tx.first[static_cast<std::size_t>(i)]);
    sx1 = std::max(sx1, tx.first[static_cast<std::size_t>(i)] + tx.count[static_cast<std::size_t>(i)]);
  }
  int sw = sx1 - sx0;
  std::vector<std::uint32_t> srow(static_cast<std::size_t>(sw));
  // Horizontal pass of one source row, cached by source row index.
  std::vector<std::uint32_t> hrow(static_cast<std::size_t>(w) * 4);
  std::vector<std::uint32_t> acc(static_cast<std::size_t>(w) * 4);
  int cachedRow = -1;
  std::vector<std::uint32_t> hcache(static_cast<std::size_t>(w) * 4);
  auto horizontal = [&](int sy) {
    if (sy == cachedRow) return;
    conv.row(*src.surf, sx0, sy, sw, srow.data());
    for (int i = c0; i < c1; ++i) {
      std::uint32_t c[4] = {0, 0, 0, 0};
      int f = tx.first[static_cast<std::size_t>(i)] - sx0, n = tx.count[static_cast<std::size_t>(i)];
      const std::uint16_t* wt = &tx.weights[static_cast<std::size_t>(tx.offset[static_cast<std::size_t>(i)])];
      for (int k = 0; k < n; ++k) {
        std::uint32_t p = srow[static_cast<std::size_t>(f + k)];
        c[0] += (p & 0xFF) * wt[k];
        c[1] += ((p >> 8) & 0xFF) * wt[k];
        c[2] += ((p >> 16) & 0xFF) * wt[k];
        c[3] += (p >> 24) * wt[k];
      }
      std::uint32_t* h = &hcache[static_cast<std::size_t>(i - c0) * 4];
      for (int ch = 0; ch < 4; ++ch) h[ch] = c[ch];
    }
    cachedRow = sy;
  };
  for (int j = r0; j < r1; ++j) {
    std::fill(acc.begin(), acc.end(), 0u);
    int f = ty.first[static_cast<std::size_t>(j)], n = ty.count[static_cast<std::size_t>(j)];
    const std::uint16_t* wt = &ty.weights[static_cast<std::size_t>(ty.offset[static_cast<std::size_t>(j)])];
    for (int k = 0; k < n; ++k) {
      horizontal(f + k);
      for (std::size_t q = 0; q < acc.size(); ++q) acc[q] += hcache[q] * wt[k];
    }
    std::uint32_t* o = &out[static_cast<std::size_t>(j - r0) * static_cast<std::size_t>(w)];
    for (int i = 0; i < w; ++i) {
      const std::uint32_t* a = &acc[static_cast<std::size_t>(i) * 4];
      // 65536 = 256 x 256: round to nearest.
      o[i] = ((a[0] + 32768) >> 16) | (((a[1] + 32768) >> 16) << 8) | (((a[2] + 32768) >> 16) << 16) |
             (((a[3] + 32768) >> 16) << 24);
    }
  }
}

// The source pixels each destination pixel stands for along one axis: when shrinking,
// all pixels of its span; when enlarging, the one nearest its centre.
struct Span1 {
  int first, count;
};
std::vector<Span1> sourceSpans(int dn, int s0, int sn, bool flip) {
  std::vector<Span1> v(static_cast<std::size_t>(dn));
  for (int i = 0; i < dn; ++i) {
    long long di = flip ? dn - 1 - i : i;
    if (sn > dn) {
      int first = static_cast<int>(di * sn / dn), last = static_cast<int>((di + 1) * sn / dn);
      v[static_cast<std::size_t>(i)] = {s0 + first, std::max(1, last - first)};
    } else {
      v[static_cast<std::size_t>(i)] = {s0 + static_cast<int>(((2 * di + 1) * sn) / (2LL * dn)), 1};
    }
  }
  return v;
}

// BLACKONWHITE and WHITEONBLACK shrinking: the pixels a destination pixel stands for are
// combined with AND (black wins) or OR (white wins) instead of dropping all but one.
void combineBlock(const Source& src, const Converter& conv, const std::vector<Span1>& cx,
                  const std::vector<Span1>& cy, bool useAnd, int c0, int c1, int r0, int r1,
                  std::vector<std::uint32_t>& out) {
  int w = c1 - c0;
  out.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(r1 - r0), 0);
  std::vector<std::uint32_t> line(static_cast<std::size_t>(src.surf->width));
  for (int j = r0; j < r1; ++j) {
    std::uint32_t* o = &out[static_cast<std::size_t>(j - r0) * static_cast<std::size_t>(w)];
    const Span1& ry = cy[static_cast<std::size_t>(j)];
    for (int k = 0; k < ry.count; ++k) {
      conv.row(*src.surf, 0, ry.first + k, src.surf->width, line.data());
      for (int i = c0; i < c1; ++i) {
        const Span1& rx = cx[static_cast<std::size_t>(i)];
        std::uint32_t acc = (k == 0) ? (useAnd ? 0xFFFFFFFFu : 0u) : o[i - c0];
        for (int q = 0; q < rx.count; ++q) {
          std::uint32_t p = line[static_cast<std::size_t>(rx.first + q)];
          acc = useAnd ? (acc & p) : (acc | p);
        }
        o[i - c0] = acc;
      }
    }
  }
}

struct BltArgs {
  int x, y, w, h;      // destination, device coordinates
  int xs, ys, ws, hs;  // source, surface coordinates
  unsigned fore = 0xCC, back = 0xCC;
  const GdiSurface* mask = nullptr;
  int xm = 0, ym = 0;
  bool useKey = false;  // TransparentBlt: leave pixels of this source colour
  std::uint32_t key = 0;
  int stretchMode = COLORONCOLOR;
};

// Turns a signed rectangle (x, w) into its leftmost pixel and positive extent; a
// negative extent counts from x towards the left, x itself included.
bool normalizeAxis(int& x, int& w) {
  if (w < 0) {
    x += w + 1;
    w = -w;
    return true;
  }
  return false;
}

BOOL bltCore(DC& dst, const Source* src, BltArgs a) {
  GdiSurface* ds = dst.surface();
  if (!ds) return FALSE;
  bool needS = ropUsesSource(a.fore) || ropUsesSource(a.back);
  bool needP = ropUsesPattern(a.fore) || ropUsesPattern(a.back);
  if (needS && (!src || !src->surf)) return FALSE;
  bool flipX = normalizeAxis(a.x, a.w), flipY = normalizeAxis(a.y, a.h);
  if (needS) {
    flipX ^= normalizeAxis(a.xs, a.ws);
    flipY ^= normalizeAxis(a.ys, a.hs);
  }
  if (a.w == 0 || a.h == 0) return TRUE;
  if (needS && (a.ws == 0 || a.hs == 0)) return TRUE;

  // Blitting within one surface: take a copy of the source first so that overlapping
  // rectangles read the pixels as they were.
  std::shared_ptr<GdiSurface> copy;
  Source local;
  if (needS) {
    local = *src;
    if (src->surf == ds) {
      copy = GdiSurface::create(ds->width, ds->height, ds->bpp, true, ds->rowBytes % 4 == 0 ? 4 : 2);
      if (!copy) return FALSE;
      copy->palette = ds->palette;
      copy->mono = ds->mono;
      std::memcpy(copy->masks, ds->masks, sizeof ds->masks);
      for (int y = 0; y < ds->height; ++y)
        std::memcpy(copy->row(y), ds->row(y), static_cast<std::size_t>(ds->rowBytes));
      local.surf = copy.get();
    }
  }
  const GdiSurface* ss = needS ? local.surf : nullptr;

  Rgn clip = dst.effectiveClip();
  clip.intersectRect(a.x, a.y, a.x + a.w, a.y + a.h);
  if (clip.empty()) return TRUE;

  std::vector<int> colMap, rowMap;
  std::optional<Converter> conv;
  bool halftone = false, combine = false;
  Taps tx, ty;
  std::vector<Span1> spansX, spansY;
  if (needS) {
    conv.emplace(local, dst, *ds);
    bool stretched = a.ws != a.w || a.hs != a.h;
    // Halftone reads whole boxes, so it needs the source rectangle inside the source;
    // a rectangle reaching outside is sampled pixel by pixel instead.
    bool inside = a.xs >= 0 && a.ys >= 0 && a.xs + a.ws <= ss->width && a.ys + a.hs <= ss->height;
    halftone = stretched && a.stretchMode == HALFTONE && !a.useKey && inside;
    combine = (a.ws > a.w || a.hs > a.h) && !a.useKey && inside &&
              (a.stretchMode == BLACKONWHITE || a.stretchMode == WHITEONBLACK);
    if (halftone) {
      tx = boxTaps(a.w, a.xs, a.ws, flipX, ss->width);
      ty = boxTaps(a.h, a.ys, a.hs, flipY, ss->height);
    } else if (combine) {
      spansX = sourceSpans(a.w, a.xs, a.ws, flipX);
      spansY = sourceSpans(a.h, a.ys, a.hs, flipY);
    } else {
      colMap = nearestMap(a.w, a.xs, a.ws, flipX, ss->width);
      rowMap = nearestMap(a.h, a.ys, a.hs, flipY, ss->height);
    }
  }
  // A null brush takes part as a pattern of zeros.
  PatternSource pat(dst, dst.s.brush.get());

  RECT ext = clip.extents();
  std::vector<std::uint32_t> block;
  if (halftone)
    halftoneBlock(local, *conv, tx, ty, ext.left - a.x, ext.right - a.x, ext.top - a.y, ext.bottom - a.y,
                  block);
  if (combine) {
    combineBlock(local, *conv, spansX, spansY, a.stretchMode == BLACKONWHITE, ext.left - a.x, ext.right - a.x,
                 ext.top - a.y, ext.bottom - a.y, block);
    halftone = true;  // from here on both read the prepared block
  }

  int nb = 0;
  const pixman_box32_t* boxes = clip.boxes(&nb);
  std::vector<std::uint32_t> srow, prow, rawSrc;
  std::vector<std::uint8_t> pmask, skip;
  std::vector<std::uint32_t> srcLine;
  int srcLineY = -1;
  bool needSkip = false;
  for (int b = 0; b < nb; ++b) {
    int bw = boxes[b].x2 - boxes[b].x1;
    srow.resize(static_cast<std::size_t>(bw));
    prow.assign(static_cast<std::size_t>(bw), 0);
    pmask.assign(static_cast<std::size_t>(bw), 1);
    skip.assign(static_cast<std::size_t>(bw), 0);
    for (int y = boxes[b].y1; y < boxes[b].y2; ++y) {
      int j = y - a.y;
      needSkip = false;
      if (needS) {
        if (halftone) {
          const std::uint32_t* src0 =
              &block[static_cast<std::size_t>(y - ext.top) * static_cast<std::size_t>(ext.right - ext.left) +
                     static_cast<std::size_t>(boxes[b].x1 - ext.left)];
          std::memcpy(srow.data(), src0, static_cast<std::size_t>(bw) * 4);
        } else {
          int sy = rowMap[static_cast<std::size_t>(j)];
          if (sy < 0) continue;
          if (sy != srcLineY) {
            srcLine.resize(static_cast<std::size_t>(ss->width));
            conv->row(*ss, 0, sy, ss->width, srcLine.data());
            if (a.useKey) {
              rawSrc.resize(static_cast<std::size_t>(ss->width));
              readRow(*ss, 0, sy, ss->width, rawSrc.data());
            }
            srcLineY = sy;
          }
          for (int i = 0; i < bw; ++i) {
            int sx = colMap[static_cast<std::size_t>(boxes[b].x1 + i - a.x)];
            if (sx < 0 || (a.useKey && (rawSrc[static_cast<std::size_t>(sx)] & 0xFFFFFF) == a.key)) {
              skip[static_cast<std::size_t>(i)] = 1;
              needSkip = true;
              srow[static_cast<std::size_t>(i)] = 0;
            } else {
              skip[static_cast<std::size_t>(i)] = 0;
              srow[static_cast<std::size_t>(i)] = srcLine[static_cast<std::size_t>(sx)];
            }
          }
        }
      }
      if (needP && !pat.isNull()) {
        pat.row(boxes[b].x1, y, bw, prow.data(), pmask.data());
        for (auto& v : prow) v = nearestColor(*ds, v);
      }
      bool perPixel = needSkip || a.mask || (pat.hasMask() && needP);
      modifyRow(dst, *ds, y, boxes[b].x1, bw, [&](std::uint32_t* d, int n) {
        if (!perPixel) {
          ropRow(a.fore, d, srow.data(), prow.data(), n);
          return;
        }
        for (int i = 0; i < n; ++i) {
          std::size_t k = static_cast<std::size_t>(i);
          if (skip[k] || !pmask[k]) continue;
          unsigned code = a.fore;
          if (a.mask) {
            int mx = a.xm + boxes[b].x1 + i - a.x, my = a.ym + j;
            bool on =
                mx >= 0 && my >= 0 && mx < a.mask->width && my < a.mask->height && readIndex(*a.mask, mx, my);
            code = on ? a.fore : a.back;
          }
          d[i] = rop3(code, prow[k], srow[k], d[i]);
        }
      });
    }
  }
  return TRUE;
}

Source sourceOf(const DC& src) {
  Source s;
  s.surf = src.surface();
  s.bk = toPix(src.s.bkColor);
  return s;
}

}  // namespace
}  // namespace gdi

using namespace gdi;

BOOL PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop) {
  auto dc = getDC(hdc);
  if (!dc) return FALSE;
  unsigned code = (rop >> 16) & 0xFF;
  if (ropUsesSource(code)) return FALSE;
  int dx = dc->dx(x), dy = dc->dy(y);
  normalizeAxis(dx, w);
  normalizeAxis(dy, h);
  fillRectRop(*dc, dc->s.brush.get(), RECT{dx, dy, dx + w, dy + h}, code);
  return TRUE;
}

BOOL StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int xs, int ys, int ws, int hs, DWORD rop) {
  auto d = getDC(dst);
  if (!d) return FALSE;
  unsigned code = (rop >> 16) & 0xFF;
  BltArgs a{d->dx(x), d->dy(y), w, h, 0, 0, ws, hs};
  a.fore = a.back = code;
  a.stretchMode = d->s.stretchMode;
  Source s;
  if (ropUsesSource(code)) {
    auto sd = getDC(src);
    if (!sd || !sd->surface()) return FALSE;
    s = sourceOf(*sd);
    a.xs = sd->dx(xs) + sd->origin.x;
    a.ys = sd->dy(ys) + sd->origin.y;
  } else {
    a.ws = w;
    a.hs = h;
  }
  return bltCore(*d, ropUsesSource(code) ? &s : nullptr, a);
}

BOOL BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int xs, int ys, DWORD rop) {
  return StretchBlt(dst, x, y, w, h, src, xs, ys, w, h, rop);
}

BOOL MaskBlt(HDC dst, int x, int y, int w, int h, HDC src, int xs, int ys, HBITMAP mask, int xm, int ym,
             DWORD rop4) {
  if (!mask) return BitBlt(dst, x, y, w, h, src, xs, ys, rop4 & 0x00FFFFFF);
  auto d = getDC(dst);
  auto m = getBitmap(mask);
  if (!d || !m || m->surface->bpp != 1) return FALSE;
  BltArgs a{d->dx(x), d->dy(y), w, h, 0, 0, w, h};
  a.fore = (rop4 >> 16) & 0xFF;
  a.back = (rop4 >> 24) & 0xFF;
  a.mask = m->surface.get();
  a.xm = xm;
  a.ym = ym;
  Source s;
  bool needS = ropUsesSource(a.fore) || ropUsesSource(a.back);
  if (needS) {
    auto sd = getDC(src);
    if (!sd || !sd->surface()) return FALSE;
    s = sourceOf(*sd);
    a.xs = sd->dx(xs) + sd->origin.x;
    a.ys = sd->dy(ys) + sd->origin.y;
  }
  // The mask must cover the whole destination rectangle.
  if (xm < 0 || ym < 0 || xm + std::abs(w) > m->surface->width || ym + std::abs(h) > m->surface->height)
    return FALSE;
  return bltCore(*d, needS ? &s : nullptr, a);
}

BOOL TransparentBlt(HDC dst, int x, int y, int w, int h, HDC src, int xs, int ys, int ws, int hs,
                    UINT transparent) {
  auto d = getDC(dst);
  auto sd = getDC(src);
  if (!d || !sd || !sd->surface() || w < 0 || h < 0 || ws < 0 || hs < 0) return FALSE;
  BltArgs a{d->dx(x), d->dy(y), w, h, sd->dx(xs) + sd->origin.x, sd->dy(ys) + sd->origin.y, ws, hs};
  a.useKey = true;
  a.key = nearestColor(*sd->surface(), toPix(transparent)) & 0xFFFFFF;
  Source s = sourceOf(*sd);
  return bltCore(*d, &s, a);
}

int StretchDIBits(HDC hdc, int x, int y, int w, int h, int xs, int ys, int ws, int hs, const void* bits,
                  const BITMAPINFO* info, UINT usage, DWORD rop) {
  auto d = getDC(hdc);
  if (!d || !bits) return 0;
  auto view = dibView(info, bits, usage, d.get());
  if (!view) return 0;
  // DIB source coordinates count rows from the bottom for bottom-up DIBs.
  int sy = info->bmiHeader.biHeight > 0 ? view->height - ys - hs : ys;
  BltArgs a{d->dx(x), d->dy(y), w, h, xs, sy, ws, hs};
  a.fore = a.back = (rop >> 16) & 0xFF;
  a.stretchMode = d->s.stretchMode;
  Source s;
  s.surf = &*view;
  s.bk = toPix(d->s.bkColor);
  return bltCore(*d, &s, a) ? std::abs(h) : 0;
}

int SetDIBitsToDevice(HDC hdc, int x, int y, DWORD w, DWORD h, int xs, int ys, UINT start, UINT lines,
                      const void* bits, const BITMAPINFO* info, UINT usage) {
  (void)start;
  (void)lines;
  return StretchDIBits(hdc, x, y, static_cast<int>(w), static_cast<int>(h), xs, ys, static_cast<int>(w),
                       static_cast<int>(h), bits, info, usage, SRCCOPY)
             ? static_cast<int>(h)
             : 0;
}

// ---- AlphaBlend ------------------------------------------------------------------------

namespace {

inline std::uint32_t div255(std::uint32_t v) { return (v + 128 + ((v + 128) >> 8)) >> 8; }

// Blends n source pixels onto the destination as the blend function says. With per-pixel
// alpha the source is premultiplied: d = s * k + d * (1 - sa * k).
// Two channels at once (bits 0-7 and 16-23): x * a / 255 rounded, as div255 does.
inline std::uint32_t mulPair(std::uint32_t x, std::uint32_t a) {
  std::uint32_t t = (x & 0xFF00FF) * a + 0x800080;
  return ((t + ((t >> 8) & 0xFF00FF)) >> 8) & 0xFF00FF;
}
// Per-byte saturating add of two channel pairs.
inline std::uint32_t addPair(std::uint32_t x, std::uint32_t y) {
  std::uint32_t t = x + y;
  t |= 0x1000100 - ((t >> 8) & 0x10001);
  return t & 0xFF00FF;
}

// The common case, per-pixel alpha at full constant alpha: d = s + d * (255 - sa) / 255.
void alphaRowOver(std::uint32_t* d, const std::uint32_t* s, int n) {
  int i = 0;
#if defined(__SSE2__)
  // Four pixels at a time in 16-bit lanes; the same rounding as the scalar loop below.
  const __m128i zero = _mm_setzero_si128(), c128 = _mm_set1_epi16(128), c255 = _mm_set1_epi16(255);
  auto half = [&](__m128i s16, __m128i d16) {
    __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s16, 0xFF), 0xFF);
    __m128i t = _mm_add_epi16(_mm_mullo_epi16(d16, _mm_sub_epi16(c255, a)), c128);
    return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
  };
  for (; i + 4 <= n; i += 4) {
    __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    __m128i lo = half(_mm_unpacklo_epi8(sv, zero), _mm_unpacklo_epi8(dv, zero));
    __m128i hi = half(_mm_unpackhi_epi8(sv, zero), _mm_unpackhi_epi8(dv, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_adds_epu8(sv, _mm_packus_epi16(lo, hi)));
  }
#endif
  for (; i < n; ++i) {
    std::uint32_t sp = s[i], sa = sp >> 24;
    if (sa == 255) {
      d[i] = sp;
      continue;
    }
    if (sp == 0) continue;
    std::uint32_t inv = 255 - sa, dp = d[i];
    std::uint32_t lo = addPair(sp & 0xFF00FF, mulPair(dp, inv));
    std::uint32_t hi = addPair((sp >> 8) & 0xFF00FF, mulPair(dp >> 8, inv));
    d[i] = lo | (hi << 8);
  }
}

void alphaRow(std::uint32_t* d, const std::uint32_t* s, int n, std::uint32_t sca, bool perPixel) {
  if (perPixel && sca == 255) {
    alphaRowOver(d, s, n);
    return;
  }
  if (perPixel) {
    for (int i = 0; i < n; ++i) {
      std::uint32_t sp = s[i];
      std::uint32_t sa = sp >> 24;
      if (sca != 255) sa = div255(sa * sca);
      if (sa == 0 && sca == 255 && (sp & 0xFFFFFF) == 0) continue;
      std::uint32_t inv = 255 - sa, dp = d[i], out = 0;
      for (int sh = 0; sh < 32; sh += 8) {
        std::uint32_t sc = (sp >> sh) & 0xFF;
        if (sca != 255) sc = div255(sc * sca);
        std::uint32_t v = sc + div255(((dp >> sh) & 0xFF) * inv);
        out |= std::min<std::uint32_t>(v, 255) << sh;
      }
      d[i] = out;
    }
    return;
  }
  std::uint32_t inv = 255 - sca;
  for (int i = 0; i < n; ++i) {
    std::uint32_t sp = s[i], dp = d[i], out = 0;
    for (int sh = 0; sh < 32; sh += 8)
      out |= div255(((sp >> sh) & 0xFF) * sca + ((dp >> sh) & 0xFF) * inv) << sh;
    d[i] = out;
  }
}

}  // namespace

BOOL AlphaBlend(HDC dst, int x, int y, int w, int h, HDC src, int xs, int ys, int ws, int hs,
                BLENDFUNCTION blend) {
  auto d = getDC(dst);
  auto sd = getDC(src);
  if (!d || !sd || !d->surface() || !sd->surface()) return FALSE;
  if (w < 0 || h < 0 || ws < 0 || hs < 0 || blend.BlendOp != AC_SRC_OVER) return FALSE;
  const GdiSurface& ss = *sd->surface();
  GdiSurface& ds = *d->surface();
  bool perPixel = (blend.AlphaFormat & AC_SRC_ALPHA) != 0;
  if (perPixel && ss.bpp != 32) return FALSE;
  int sx = sd->dx(xs) + sd->origin.x, sy = sd->dy(ys) + sd->origin.y;
  // The source rectangle must lie inside the source surface.
  if (sx < 0 || sy < 0 || sx + ws > ss.width || sy + hs > ss.height) return FALSE;
  if (w == 0 || h == 0 || ws == 0 || hs == 0) return TRUE;
  int dx = d->dx(x), dy = d->dy(y);
  Rgn clip = d->effectiveClip();
  clip.intersectRect(dx, dy, dx + w, dy + h);
  if (clip.empty()) return TRUE;
  std::uint32_t sca = blend.SourceConstantAlpha;
  bool stretched = ws != w || hs != h;
  RECT ext = clip.extents();
  std::vector<std::uint32_t> block;
  std::vector<int> colMap, rowMap;
  if (stretched) {
    if (d->s.stretchMode == HALFTONE) {
      Source s = sourceOf(*sd);
      Converter conv(s, *d, ss);  // keeps source colours: 32-bit source onto itself
      Taps tx = boxTaps(w, sx, ws, false, ss.width), ty = boxTaps(h, sy, hs, false, ss.height);
      halftoneBlock(s, conv, tx, ty, ext.left - dx, ext.right - dx, ext.top - dy, ext.bottom - dy, block);
    } else {
      colMap = nearestMap(w, sx, ws, false, ss.width);
      rowMap = nearestMap(h, sy, hs, false, ss.height);
    }
  }
  int nb = 0;
  const pixman_box32_t* boxes = clip.boxes(&nb);
  std::vector<std::uint32_t> srow, line(static_cast<std::size_t>(ss.width));
  for (int b = 0; b < nb; ++b) {
    int bw = boxes[b].x2 - boxes[b].x1;
    srow.resize(static_cast<std::size_t>(bw));
    for (int yy = boxes[b].y1; yy < boxes[b].y2; ++yy) {
      const std::uint32_t* sp = nullptr;
      if (!stretched) {
        int ry = sy + yy - dy, rx = sx + boxes[b].x1 - dx;
        if (ss.isPlain32()) {
          sp = reinterpret_cast<const std::uint32_t*>(ss.row(ry)) + rx;
        } else {
          readRow(ss, rx, ry, bw, srow.data());
          sp = srow.data();
        }
      } else if (!block.empty()) {
        sp = &block[static_cast<std::size_t>(yy - ext.top) * static_cast<std::size_t>(ext.right - ext.left) +
                    static_cast<std::size_t>(boxes[b].x1 - ext.left)];
      } else {
        readRow(ss, 0, rowMap[static_cast<std::size_t>(yy - dy)], ss.width, line.data());
        for (int i = 0; i < bw; ++i)
          srow[static_cast<std::size_t>(i)] =
              line[static_cast<std::size_t>(colMap[static_cast<std::size_t>(boxes[b].x1 + i - dx)])];
        sp = srow.data();
      }
      modifyRow(*d, ds, yy, boxes[b].x1, bw,
                [&](std::uint32_t* dp, int n) { alphaRow(dp, sp, n, sca, perPixel); });
    }
  }
  return TRUE;
}
