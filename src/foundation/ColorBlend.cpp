/*
 * Blends 32-bit pixels whose top byte is alpha, a row or a rectangle at a time. A static
 * initializer probes the processor once and points two atomic function pointers at either the
 * plain or the table-using row blenders, building the weight table only on the MMX path.
 * AlphaBlendRect works directly in the memory of two 32-bit DIB sections: it maps both rectangles
 * through each DC's window origin and clips them to both sections. Differing sizes or other
 * bitmaps go through AlphaBlendRectStretched, which blends equal-size 32-bit copies and writes the
 * result back. BlendBitmapConstantAlpha applies the same clipping to two 32-bit TBitmaps.
 */
#include "foundation/ColorBlend.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiSurface.h"
#include "vcl/Graphics.h"

namespace {

using RowFn = void (*)(const void*, void*, int);
using RowMasterFn = void (*)(const void*, void*, int, int);

// Set by SetupBlendFunctions; it also decides whether gTableFreer releases the table at exit.
std::atomic<bool> gUseMMX{false};
// Starts at the plain variant, so a call made before the static setup still reaches a valid
// function.
std::atomic<RowFn> gRow{&BlendRowPerPixelPlain};
std::atomic<RowMasterFn> gRowMaster{&BlendRowPerPixelMasterPlain};

// 256 entries of four 16-bit lanes, aligned to 8 bytes inside 257 x 8 bytes.
std::uint16_t* gTableBlock = nullptr;
// Aligned start inside gTableBlock. It is null until InitBlendTables succeeds and again after
// FreeBlendTables, and while it is null lane() falls back to the weight itself.
std::uint16_t* gTable = nullptr;

// Byte i of p: 0 is the lowest byte and 3 is the alpha byte.
inline std::uint32_t channel(std::uint32_t p, int i) { return (p >> (8 * i)) & 0xFF; }

// The weight w as the table holds it (the MMX variant multiplies all four lanes at once).
inline std::uint32_t lane(int w) { return gTable ? gTable[w * 4] : static_cast<std::uint32_t>(w); }

// Runs during static initialization of this file and builds the table only when the MMX path was
// chosen.
const bool gStarted = [] {
  if (SetupBlendFunctions()) InitBlendTables();
  return true;
}();

// Its destructor runs at program exit and frees the table under the same condition that built it.
struct TableFreer {
  ~TableFreer() {
    if (gUseMMX) FreeBlendTables();
  }
} gTableFreer;

}  // namespace

// Reads CPUID leaf 1, where the family is bits 8 to 11 of EAX and MMX is bit 23 of EDX. A failed
// query or a family below 5 counts as no MMX, and other architectures always report false.
bool CPUHasMMX() {
#if defined(__x86_64__) || defined(__i386__)
  // On x86-64 the identification instruction always exists (the flag-register toggle
  // test of older processors is implied).
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  unsigned family = (eax >> 8) & 0xF;
  return family >= 5 && ((edx >> 23) & 1);
#else
  return false;
#endif
}

// Both row pointers are switched together, so gRow and gRowMaster always come from the same
// variant. The table is left to the caller.
bool SetupBlendFunctions() {
  bool mmx = CPUHasMMX();
  gUseMMX = mmx;
  gRow = mmx ? &BlendRowPerPixelMMX : &BlendRowPerPixelPlain;
  gRowMaster = mmx ? &BlendRowPerPixelMasterMMX : &BlendRowPerPixelMasterPlain;
  return mmx;
}

bool BlendUsesMMX() {
  (void)gStarted;
  return gUseMMX;
}

// Does nothing while a table exists. 257 x 8 bytes leave room to round the start up by as much as
// 7 bytes and still hold 256 entries x 4 lanes x 2 bytes = 2048 bytes. Each lane of entry w holds
// w, and a failed allocation leaves gTable null.
void InitBlendTables() {
  if (gTable) return;
  gTableBlock = static_cast<std::uint16_t*>(std::calloc(257, 8));
  if (!gTableBlock) return;
  auto addr = reinterpret_cast<std::uintptr_t>(gTableBlock);
  gTable = reinterpret_cast<std::uint16_t*>((addr + 7) & ~static_cast<std::uintptr_t>(7));
  for (int w = 0; w < 256; ++w)
    for (int l = 0; l < 4; ++l) gTable[w * 4 + l] = static_cast<std::uint16_t>(w);
}

// std::free accepts null, and clearing both pointers lets InitBlendTables build the table again.
void FreeBlendTables() {
  std::free(gTableBlock);
  gTableBlock = nullptr;
  gTable = nullptr;
}

const std::uint16_t* BlendTable() { return gTable; }

// ---- Plain variant ---------------------------------------------------------------------

void BlendRowPerPixelPlain(const void* source, void* dest, int count) {
  const auto* f = static_cast<const std::uint32_t*>(source);
  auto* b = static_cast<std::uint32_t*>(dest);
  // Fully transparent source pixels leave the destination unchanged, and opaque ones are copied.
  // Otherwise all four bytes, alpha included, round the two shares separately: a = 128, F = 200, B
  // = 100 gives 100 + 50 = 150.
  for (int i = 0; i < count; ++i) {
    std::uint32_t a = f[i] >> 24;
    if (a == 0) continue;
    if (a == 255) {
      b[i] = f[i];
      continue;
    }
    std::uint32_t out = 0;
    for (int c = 0; c < 4; ++c)
      out |= (((channel(f[i], c) * a + 128) >> 8) + ((channel(b[i], c) * (255 - a) + 128) >> 8)) << (8 * c);
    b[i] = out;
  }
}

void BlendRowPerPixelMasterPlain(const void* source, void* dest, int count, int masterAlpha) {
  const auto* f = static_cast<const std::uint32_t*>(source);
  auto* b = static_cast<std::uint32_t*>(dest);
  std::uint32_t m = static_cast<std::uint32_t>(std::clamp(masterAlpha, 0, 255));
  for (int i = 0; i < count; ++i) {
    std::uint32_t a = f[i] >> 24;
    if (a == 0) continue;
    // Scales the pixel alpha by the master alpha: m = 127, a = 200 gives (128 x 200) >> 8 = 100.
    // Fully opaque pixels have no copy shortcut here and still go through the formula.
    std::uint32_t w = ((m + 1) * a) >> 8;
    if (w == 0) continue;
    std::uint32_t out = 0;  // the alpha byte of the result is 0 in this variant
    for (int c = 0; c < 3; ++c)
      out |= (((channel(f[i], c) * w + 128) >> 8) + ((channel(b[i], c) * (255 - w) + 128) >> 8)) << (8 * c);
    b[i] = out;
  }
}

// ---- MMX variant -----------------------------------------------------------------------

void BlendRowPerPixelMMX(const void* source, void* dest, int count) {
  const auto* f = static_cast<const std::uint32_t*>(source);
  auto* b = static_cast<std::uint32_t*>(dest);
  for (int i = 0; i < count; ++i) {
    std::uint32_t a = f[i] >> 24;
    if (a == 0) continue;
    if (a == 255) {
      b[i] = f[i];
      continue;
    }
    // lane(a) equals a whether or not the table exists. The weights sum to 256 and one rounding
    // applies to the sum, so a = 128, F = 200, B = 100 gives (25600 + 12800 + 128) >> 8 = 150.
    std::uint32_t wa = lane(static_cast<int>(a)), wb = 256 - wa, out = 0;
    for (int c = 0; c < 4; ++c)
      out |= ((channel(f[i], c) * wa + channel(b[i], c) * wb + 128) >> 8) << (8 * c);
    b[i] = out;
  }
}

void BlendRowPerPixelMasterMMX(const void* source, void* dest, int count, int masterAlpha) {
  const auto* f = static_cast<const std::uint32_t*>(source);
  auto* b = static_cast<std::uint32_t*>(dest);
  std::uint32_t m = static_cast<std::uint32_t>(std::clamp(masterAlpha, 0, 255));
  for (int i = 0; i < count; ++i) {
    std::uint32_t a = f[i] >> 24;
    if (a == 0) continue;
    // Here the + 1 sits on the pixel alpha: a = 200, m = 127 gives (201 x 127) >> 8 = 99, where
    // the plain variant gives 100. All four bytes are blended, alpha included.
    std::uint32_t w = ((a + 1) * m) >> 8;
    if (w == 0) continue;
    std::uint32_t wa = lane(static_cast<int>(w)), wb = 256 - wa, out = 0;
    for (int c = 0; c < 4; ++c)
      out |= ((channel(f[i], c) * wa + channel(b[i], c) * wb + 128) >> 8) << (8 * c);
    b[i] = out;
  }
}

// ---- Dispatch --------------------------------------------------------------------------

void BlendRowPerPixel(const void* source, void* dest, int count) {
  // A count of zero or below does nothing. The pointer is loaded atomically because
  // SetupBlendFunctions may replace it.
  if (count > 0) gRow.load()(source, dest, count);
}

void BlendRowPerPixelMaster(const void* source, void* dest, int count, int masterAlpha) {
  if (count > 0) gRowMaster.load()(source, dest, count, masterAlpha);
}

void BlendRowConstant(const void* source, void* dest, int count, int constantAlpha) {
  const auto* f = static_cast<const std::uint32_t*>(source);
  auto* b = static_cast<std::uint32_t*>(dest);
  // k = 0 gives (B x 256) >> 8 = B, leaving the destination unchanged. Every pixel gets the same
  // weight whatever its own alpha byte holds.
  std::uint32_t k = static_cast<std::uint32_t>(std::clamp(constantAlpha, 0, 255));
  // No rounding term: k = 255 gives (255 F + B) >> 8, not a copy.
  for (int i = 0; i < count; ++i) {
    std::uint32_t out = 0;
    for (int c = 0; c < 4; ++c)
      out |= ((channel(f[i], c) * k + channel(b[i], c) * (256 - k)) >> 8) << (8 * c);
    b[i] = out;
  }
}

// ---- Rectangles ------------------------------------------------------------------------

void* GetDCDIBits(HDC dc, int& width, int& height) {
  // Both sizes are zeroed first, so a failure reports an empty area along with null.
  width = height = 0;
  HGDIOBJ bmp = GetCurrentObject(dc, OBJ_BITMAP);
  DIBSECTION ds;
  // GetObject fills the whole DIBSECTION only for a DIB section; any other bitmap returns fewer
  // bytes and is rejected here.
  if (!bmp || GetObject(bmp, sizeof ds, &ds) != static_cast<int>(sizeof ds)) return nullptr;
  width = ds.dsBmih.biWidth;
  height = ds.dsBmih.biHeight;
  return ds.dsBm.bmBits;
}

int GetDCDIBBitCount(HDC dc) {
  HGDIOBJ bmp = GetCurrentObject(dc, OBJ_BITMAP);
  DIBSECTION ds;
  // A DC without a selected DIB section gives 0, which section32 treats as not 32-bit.
  if (!bmp || GetObject(bmp, sizeof ds, &ds) != static_cast<int>(sizeof ds)) return 0;
  return ds.dsBmih.biBitCount;
}

namespace {

// A view of a 32-bit DIB section. One row is exactly width pixels because 32-bit rows already end
// on a 4-byte boundary.
struct Section {
  std::uint32_t* bits = nullptr;
  int width = 0, height = 0;  // height as the section stores it (negative: top-down)
  // Row s counts from the top: with height = 10 (bottom-up), s = 0 maps to stored row 9.
  std::uint32_t* row(int s) const {
    int rows = std::abs(height);
    int r = height > 0 ? rows - s - 1 : s;  // bottom-up sections store the last row first
    return bits + static_cast<std::ptrdiff_t>(r) * width;
  }
};

// Only 32-bit DIB sections are blended in place; everything else takes the stretched path.
bool section32(HDC dc, Section& s) {
  s.bits = static_cast<std::uint32_t*>(GetDCDIBits(dc, s.width, s.height));
  return s.bits && GetDCDIBBitCount(dc) == 32;
}

}  // namespace

bool AlphaBlendRect(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
                    int sourceWidth, int sourceHeight, DWORD blendFunction) {
  // Empty sizes fail. Differing sizes go to the stretched path before the format is checked.
  if (sourceWidth <= 0 || sourceHeight <= 0 || width <= 0 || height <= 0) return false;
  if (sourceWidth != width || sourceHeight != height)
    return AlphaBlendRectStretched(dest, x, y, width, height, source, sourceX, sourceY, sourceWidth,
                                   sourceHeight, blendFunction);
  // The top byte of blendFunction is the alpha format and the byte below it is the constant alpha.
  int format = static_cast<int>((blendFunction >> 24) & 0xFF);
  // Formats other than constant (0) and per-pixel (1) alpha are not drawn: say so.
  if (format > 1) return false;
  int k = static_cast<int>((blendFunction >> 16) & 0xFF);
  Section ds, ss;
  if (!section32(dest, ds) || !section32(source, ss))
    return AlphaBlendRectStretched(dest, x, y, width, height, source, sourceX, sourceY, sourceWidth,
                                   sourceHeight, blendFunction);
  POINT dorg{}, sorg{};
  // Rectangles become section pixels by subtracting each DC's window origin alone; no other
  // mapping is applied.
  GetWindowOrgEx(dest, &dorg);
  GetWindowOrgEx(source, &sorg);
  // Section coordinates of the two rectangles, then clipped to both sections.
  int dx = x - dorg.x, dy = y - dorg.y, sx = sourceX - sorg.x, sy = sourceY - sorg.y;
  int w = width, h = height;
  // A negative offset is cut from both rectangles together: dx = -3, sx = 2 gives cut = 3, so dx =
  // 0, sx = 5 and w shrinks by 3.
  int cut = std::max({0, -dx, -sx});
  dx += cut, sx += cut, w -= cut;
  cut = std::max({0, -dy, -sy});
  dy += cut, sy += cut, h -= cut;
  w = std::min({w, ds.width - dx, ss.width - sx});
  h = std::min({h, std::abs(ds.height) - dy, std::abs(ss.height) - sy});
  // A rectangle that lies wholly outside either section counts as success, with nothing drawn.
  if (w <= 0 || h <= 0) return true;
  for (int r = 0; r < h; ++r) {
    const std::uint32_t* sp = ss.row(sy + r) + sx;
    std::uint32_t* dp = ds.row(dy + r) + dx;
    // Constant format ignores pixel alpha, and per-pixel format with k = 255 skips the master
    // scaling.
    if (format == 0)
      BlendRowConstant(sp, dp, w, k);
    else if (k == 255)
      BlendRowPerPixel(sp, dp, w);
    else
      BlendRowPerPixelMaster(sp, dp, w, k);
  }
  return true;
}

bool AlphaBlendRectStretched(HDC dest, int x, int y, int width, int height, HDC source, int sourceX,
                             int sourceY, int sourceWidth, int sourceHeight, DWORD blendFunction) {
  if (width <= 0 || height <= 0) return false;
  // Both copies are 32-bit at the target size, so the inner AlphaBlendRect call sees equal sizes.
  TBitmap destCopy, sourceCopy;
  destCopy.SetPixelFormat(pf32bit);
  sourceCopy.SetPixelFormat(pf32bit);
  destCopy.SetSize(width, height);
  sourceCopy.SetSize(width, height);
  TCanvas* dc = destCopy.Canvas();
  TCanvas* sc = sourceCopy.Canvas();
  dc->Lock();
  sc->Lock();
  // The && chain stops at the first failure. Only the last BitBlt writes to the target DC, and it
  // runs only after the blend has succeeded.
  bool ok = BitBlt(dc->GetHandle(), 0, 0, width, height, dest, x, y, SRCCOPY) &&
            StretchBlt(sc->GetHandle(), 0, 0, width, height, source, sourceX, sourceY, sourceWidth,
                       sourceHeight, SRCCOPY) &&
            AlphaBlendRect(dc->GetHandle(), 0, 0, width, height, sc->GetHandle(), 0, 0, width, height,
                           blendFunction) &&
            BitBlt(dest, x, y, width, height, dc->GetHandle(), 0, 0, SRCCOPY);
  sc->Unlock();
  dc->Unlock();
  return ok;
}

bool BlendBitmapConstantAlpha(TBitmap* dest, TBitmap* source, int destX, int destY, int sourceX, int sourceY,
                              int width, int height, int masterAlpha) {
  // Rows go through BlendRowPerPixelMaster, so pixel alpha is scaled by masterAlpha. Unless both
  // bitmaps are 32-bit, nothing is drawn and false is returned.
  if (!dest || !source || dest->GetPixelFormat() != pf32bit || source->GetPixelFormat() != pf32bit)
    return false;
  // Clipped to both bitmaps, so a rectangle reaching outside never touches other memory.
  int cut = std::max({0, -destX, -sourceX});
  destX += cut, sourceX += cut, width -= cut;
  cut = std::max({0, -destY, -sourceY});
  destY += cut, sourceY += cut, height -= cut;
  width = std::min({width, dest->GetWidth() - destX, source->GetWidth() - sourceX});
  height = std::min({height, dest->GetHeight() - destY, source->GetHeight() - sourceY});
  // A rectangle clipped to nothing leaves width or height at zero or below. The loop then skips,
  // yet true is still returned.
  for (int i = 0; i < height && width > 0; ++i) {
    const auto* sp = static_cast<const std::uint32_t*>(source->ScanLine(sourceY + i)) + sourceX;
    auto* dp = static_cast<std::uint32_t*>(dest->ScanLine(destY + i)) + destX;
    BlendRowPerPixelMaster(sp, dp, width, masterAlpha);
  }
  return true;
}
