// Bitmaps and DIB sections, and moving pixels between bitmaps and caller memory in the
// DIB formats (GetDIBits, SetDIBits).
#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/gdi/GdiInternal.h"

namespace gdi {

// A surface view over caller memory laid out as the BITMAPINFO describes, or nothing
// when the header is not one we read (compressed, odd depth, empty).
std::optional<GdiSurface> dibView(const BITMAPINFO* info, const void* bits, UINT usage, const DC* dc) {
  // A null BITMAPINFO yields no view, so callers such as SetDIBits and CreateDIBSection fail on it
  // instead of reading through it.
  if (!info) return std::nullopt;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  // A negative height marks a top-down DIB. A zero height, a non-positive width or a header
  // shorter than BITMAPINFOHEADER is rejected.
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biWidth <= 0 || h.biHeight == 0) return std::nullopt;
  // The size limits keep the stride arithmetic below within int. At 0x8000 pixels and 32 bpp,
  // width * bpp + 31 is still far below INT_MAX.
  if (h.biWidth > 0x8000 || h.biHeight > 0x8000 || h.biHeight < -0x8000) return std::nullopt;
  int bpp = h.biBitCount;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return std::nullopt;
  bool fields = h.biCompression == BI_BITFIELDS;
  // Only uncompressed data is read: BI_RGB at any accepted depth, or BI_BITFIELDS at 16 or 32
  // bits.
  if (h.biCompression != BI_RGB && !(fields && (bpp == 16 || bpp == 32))) return std::nullopt;
  GdiSurface s;
  s.width = h.biWidth;
  s.height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  s.bpp = bpp;
  // Each row is padded to a whole number of 32-bit words. For example, 10 pixels at 24 bpp is 240
  // bits, and (240 + 31) / 32 = 8 words, or 32 bytes.
  s.rowBytes = ((h.biWidth * bpp + 31) / 32) * 4;
  s.bits = static_cast<std::uint8_t*>(const_cast<void*>(bits));
  // Top-down rows run forward from the buffer start. Bottom-up data keeps the top row last in
  // memory, so top points at the last row and stride is negative.
  if (h.biHeight < 0) {
    s.top = s.bits;
    s.stride = s.rowBytes;
  } else {
    // With null bits, as CreateDIBSection passes, top stays null and only the format, palette and
    // masks of the view are meaningful.
    s.top = s.bits ? s.bits + static_cast<std::ptrdiff_t>(s.height - 1) * s.rowBytes : nullptr;
    s.stride = -s.rowBytes;
  }
  // The colour table or masks start right after biSize bytes, so any extra fields of a larger
  // header are skipped.
  const auto* colors = reinterpret_cast<const unsigned char*>(info) + h.biSize;
  if (fields) {
    std::memcpy(s.masks, colors, sizeof s.masks);
  } else if (bpp == 16) {
    // Uncompressed 16-bit data uses the 5-5-5 layout, with one unused top bit.
    s.masks[0] = 0x7C00;
    s.masks[1] = 0x03E0;
    s.masks[2] = 0x001F;
  }
  if (bpp <= 8) {
    // A biClrUsed of zero means a full table, and larger values are capped. For example, 8 bpp
    // with biClrUsed 300 reads 256 entries.
    std::size_t n = h.biClrUsed ? std::min<std::size_t>(h.biClrUsed, 1u << bpp) : (1u << bpp);
    // The palette always has 1 << bpp entries. Entries beyond those read stay zero, so
    // out-of-table indexes read as black.
    s.palette.resize(1u << bpp);
    for (std::size_t i = 0; i < n; ++i) {
      // With DIB_PAL_COLORS the table holds 16-bit indexes into the DC's selected palette. An
      // index past its end, or a DC without a palette, gives a zero entry.
      if (usage == DIB_PAL_COLORS) {
        WORD idx;
        std::memcpy(&idx, colors + i * 2, 2);
        const auto& pal = dc && dc->s.palette ? dc->s.palette->entries : std::vector<RGBQUAD>{};
        s.palette[i] = idx < pal.size() ? pal[idx] : RGBQUAD{};
      } else {
        std::memcpy(&s.palette[i], colors + i * 4, 4);
      }
    }
  }
  return s;
}

namespace {

// A null surface, from a failed allocation, gives a null handle. The header is kept only when one
// is passed, which CreateDIBSection does.
HBITMAP addBitmap(std::shared_ptr<GdiSurface> surface, bool dib, const BITMAPINFOHEADER* header) {
  if (!surface) return nullptr;
  auto b = std::make_shared<Bitmap>();
  b->surface = std::move(surface);
  b->dib = dib;
  if (header) b->header = *header;
  return addObject(b);
}

std::shared_ptr<GdiSurface> monoSurface(int w, int h) {
  auto s = GdiSurface::create(w, h, 1, true, 2);
  // The mono flag is what CreateCompatibleBitmap and the blit colour conversions test, not the bit
  // depth.
  if (s) s->mono = true;
  return s;
}

// The palette GetDIBits writes for a depth the bitmap does not have itself.
std::vector<RGBQUAD> defaultPalette(int bpp) {
  std::vector<RGBQUAD> pal;
  // For monochrome, index 0 is black and index 1 is white.
  if (bpp == 1) return {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
  if (bpp == 4) {
    static const BYTE c[16][3] = {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                                  {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {128, 128, 128},
                                  {192, 192, 192}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                                  {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
    // The table is written red, green, blue, while RGBQUAD stores blue first, hence the reversed
    // order.
    for (auto& e : c) pal.push_back(RGBQUAD{e[2], e[1], e[0], 0});
    return pal;
  }
  // 8 bits: a 6 x 6 x 6 colour cube and 40 greys.
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b)
        pal.push_back(
            RGBQUAD{static_cast<BYTE>(b * 51), static_cast<BYTE>(g * 51), static_cast<BYTE>(r * 51), 0});
  // The cube gives 6 * 6 * 6 = 216 entries in steps of 51, and 40 greys fill the rest of the 256.
  // For example, i = 20 gives 20 * 255 / 39 = 130.
  for (int i = 0; i < 40; ++i) {
    BYTE v = static_cast<BYTE>(i * 255 / 39);
    pal.push_back(RGBQUAD{v, v, v, 0});
  }
  return pal;
}

}  // namespace
}  // namespace gdi

using namespace gdi;

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitCount, const void* bits) {
  // Only single-plane bitmaps are made, and negative sizes fail.
  if (planes != 1 || width < 0 || height < 0) return nullptr;
  // An empty size returns defaultBitmap() rather than allocating a surface.
  if (width == 0 || height == 0) return defaultBitmap();
  std::shared_ptr<GdiSurface> s;
  if (bitCount == 1) {
    s = monoSurface(width, height);
    // The caller's bits are copied as raw storage, so they must match the surface's own row layout
    // and size.
    if (s && bits) std::memcpy(s->bits, bits, s->storage.size());
  } else {
    // Device bitmaps of any colour depth are 32-bit on this display.
    s = GdiSurface::create(width, height, 32, true);
    // Initial bits are copied only at 32 bpp. At other depths they are ignored and the surface
    // keeps its initial contents.
    if (s && bits && bitCount == 32) std::memcpy(s->bits, bits, s->storage.size());
  }
  return addBitmap(s, false, nullptr);
}

HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height) {
  if (width < 0 || height < 0) return nullptr;
  if (width == 0 || height == 0) return defaultBitmap();
  auto dc = getDC(hdc);
  // As on the real system, a memory DC that still holds its initial 1 x 1 monochrome
  // bitmap makes monochrome bitmaps; no DC means the screen.
  bool mono = dc && dc->surface() && dc->surface()->mono;
  return addBitmap(mono ? monoSurface(width, height) : GdiSurface::create(width, height, 32, true), false,
                   nullptr);
}

HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD offset) {
  (void)section;
  (void)offset;
  // Clearing *bits first leaves it null on every failure path.
  if (bits) *bits = nullptr;
  auto dc = getDC(hdc);
  // The view is built without pixel memory, only to check the header and obtain the palette and
  // masks.
  auto view = dibView(info, nullptr, usage, dc.get());
  if (!view) return nullptr;
  // The header's sign picks the row order, so memory handed back through *bits has the layout the
  // caller described.
  auto s = GdiSurface::create(view->width, view->height, view->bpp, info->bmiHeader.biHeight < 0);
  if (!s) return nullptr;
  s->palette = view->palette;
  std::memcpy(s->masks, view->masks, sizeof s->masks);
  if (bits) *bits = s->bits;
  BITMAPINFOHEADER h = info->bmiHeader;
  // Only a plain BITMAPINFOHEADER is stored, so biSize is set to its size whatever the caller
  // passed.
  h.biSize = sizeof(BITMAPINFOHEADER);
  return addBitmap(s, true, &h);
}

HBITMAP CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                       const BITMAPINFO* info, UINT usage) {
  if (!header) return nullptr;
  // The result is a device-compatible bitmap of the absolute height, not a DIB section.
  int w = header->biWidth, h = header->biHeight < 0 ? -header->biHeight : header->biHeight;
  HBITMAP bmp = CreateCompatibleBitmap(hdc ? hdc : nullptr, w, h);
  if (bmp && (init & CBM_INIT) && bits && info)
    SetDIBits(hdc, bmp, 0, static_cast<UINT>(h), bits, info, usage);
  return bmp;
}

int GetDIBits(HDC hdc, HBITMAP bmp, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT usage) {
  auto b = getBitmap(bmp);
  auto dc = getDC(hdc);
  // Both the bitmap and a header of at least BITMAPINFOHEADER size are required.
  if (!b || !info || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER)) return 0;
  const GdiSurface& src = *b->surface;
  BITMAPINFOHEADER& h = info->bmiHeader;
  // A zero bit count asks only for the bitmap's format. It is filled in and 1 is returned, with no
  // pixels moved.
  if (h.biBitCount == 0) {
    // Asked only for the format.
    h.biWidth = src.width;
    // A negative height is reported only for DIB sections that were created top-down.
    h.biHeight = b->dib && b->header.biHeight < 0 ? -src.height : src.height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(src.bpp);
    // 16-bit surfaces always report BI_BITFIELDS with their masks. 32-bit surfaces report it only
    // when the masks are not the plain layout.
    h.biCompression = (src.bpp == 16 || (src.bpp == 32 && !src.isPlain32())) ? BI_BITFIELDS : BI_RGB;
    h.biSizeImage = static_cast<DWORD>(src.rowBytes * src.height);
    if (h.biCompression == BI_BITFIELDS) std::memcpy(info->bmiColors, src.masks, sizeof src.masks);
    return 1;
  }
  int bpp = h.biBitCount;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return 0;
  if (h.biCompression != BI_RGB && h.biCompression != BI_BITFIELDS) return 0;
  if (h.biWidth <= 0) h.biWidth = src.width;
  // The stride comes from the bitmap's width, not the caller's. For example, width 10 at 4 bpp
  // gives (40 + 31) / 32 * 4 = 8 bytes.
  int rowBytes = ((src.width * bpp + 31) / 32) * 4;
  // The colour table goes out with the pixels: the bitmap's own when the depth matches.
  if (bpp <= 8 && usage == DIB_RGB_COLORS) {
    // The bitmap's own table is used only when the requested depth matches its depth; otherwise
    // the default palette for that depth is used.
    std::vector<RGBQUAD> pal = (src.bpp == bpp && !src.palette.empty()) ? src.palette : defaultPalette(bpp);
    // The table is padded or cut to exactly 1 << bpp entries, matching biClrUsed = 0 below.
    pal.resize(1u << bpp);
    std::memcpy(info->bmiColors, pal.data(), pal.size() * sizeof(RGBQUAD));
    h.biClrUsed = 0;
  }
  // 24 bpp is always BI_RGB, while 16 and 32 keep BI_BITFIELDS if the caller asked for it.
  if (h.biCompression == BI_RGB || bpp == 24) h.biCompression = BI_RGB;
  h.biSizeImage = static_cast<DWORD>(rowBytes * src.height);
  // With no buffer, only the header and colour table are filled, and the full height is returned.
  if (!bits) return src.height;
  bool topDown = h.biHeight < 0;
  BITMAPINFOHEADER outHeader = h;
  outHeader.biWidth = src.width;
  outHeader.biHeight = topDown ? -static_cast<LONG>(lines) : static_cast<LONG>(lines);
  // No lines, or a start at or past the bitmap's height, copies nothing.
  if (lines == 0 || start >= static_cast<UINT>(src.height)) return 0;
  lines = std::min<UINT>(lines, static_cast<UINT>(src.height) - start);
  outHeader.biHeight = topDown ? -static_cast<LONG>(lines) : static_cast<LONG>(lines);
  // The scratch header describes only the lines copied, so the view covers exactly that part of
  // the caller's buffer.
  std::vector<unsigned char> infoCopy(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
  std::memcpy(infoCopy.data(), &outHeader, sizeof outHeader);
  // Only what the caller's header says follows it: a colour table, or three masks.
  if (bpp <= 8)
    std::memcpy(infoCopy.data() + sizeof outHeader, info->bmiColors, 4u << bpp);
  else if (h.biCompression == BI_BITFIELDS)
    std::memcpy(infoCopy.data() + sizeof outHeader, info->bmiColors, 12);
  // DIB_RGB_COLORS is passed because the table copied into the scratch header holds RGB entries.
  auto view = dibView(reinterpret_cast<BITMAPINFO*>(infoCopy.data()), bits, DIB_RGB_COLORS, dc.get());
  if (!view) return 0;
  std::vector<std::uint32_t> row(static_cast<std::size_t>(src.width));
  for (UINT i = 0; i < lines; ++i) {
    UINT scan = start + i;
    // Scan lines count from the bottom of a bottom-up DIB and from the top otherwise.
    int sy = topDown ? static_cast<int>(scan) : src.height - 1 - static_cast<int>(scan);
    int vy = topDown ? static_cast<int>(i) : static_cast<int>(lines - 1 - i);
    readRow(src, 0, sy, src.width, row.data());
    writeRow(*view, 0, vy, src.width, row.data());
  }
  return static_cast<int>(lines);
}

int SetDIBits(HDC hdc, HBITMAP bmp, UINT start, UINT lines, const void* bits, const BITMAPINFO* info,
              UINT usage) {
  auto b = getBitmap(bmp);
  auto dc = getDC(hdc);
  // SetDIBits reports 0 lines when there is no bitmap or no pixel data.
  if (!b || !bits) return 0;
  auto view = dibView(info, bits, usage, dc.get());
  if (!view) return 0;
  GdiSurface& dst = *b->surface;
  bool topDown = info->bmiHeader.biHeight < 0;
  // Only the overlap of the DIB and the bitmap is written. Extra DIB columns are dropped.
  int w = std::min(view->width, dst.width);
  // For example, a 50-row DIB into a 40-row bitmap can set at most 40 lines.
  UINT maxLines = static_cast<UINT>(std::min(view->height, dst.height));
  if (start >= maxLines) return 0;
  lines = std::min(lines, maxLines - start);
  std::vector<std::uint32_t> row(static_cast<std::size_t>(w));
  for (UINT i = 0; i < lines; ++i) {
    UINT scan = start + i;
    // Bottom-up scan lines count from the bottom of both the DIB and the bitmap, so their bottom
    // edges line up.
    int vy = topDown ? static_cast<int>(scan) : view->height - 1 - static_cast<int>(scan);
    int dy = topDown ? static_cast<int>(scan) : dst.height - 1 - static_cast<int>(scan);
    if (dy < 0 || dy >= dst.height) continue;
    readRow(*view, 0, vy, w, row.data());
    // Pixels from shallower DIBs have their top byte cleared before going into a 32-bit bitmap.
    if (dst.bpp == 32 && view->bpp != 32)
      for (auto& v : row) v &= 0xFFFFFF;
    writeRow(dst, 0, dy, w, row.data());
  }
  return static_cast<int>(lines);
}

LONG GetBitmapBits(HBITMAP bmp, LONG size, void* bits) {
  auto b = getBitmap(bmp);
  if (!b) return 0;
  const GdiSurface& s = *b->surface;
  // The size is that of the surface's own storage rows, not of any DIB layout.
  LONG total = static_cast<LONG>(s.rowBytes) * s.height;
  // A null buffer asks for the size needed.
  if (!bits) return total;
  LONG n = std::min(size, total);
  // Rows go out top row first through row(y), whatever the storage's stride, and the last row may
  // be cut short. For example, with 8-byte rows and n = 20, rows 0 and 1 are whole and row 2 gets
  // 4 bytes.
  for (int y = 0; y < s.height && n > 0; ++y) {
    LONG k = std::min<LONG>(n - y * s.rowBytes, s.rowBytes);
    if (k <= 0) break;
    std::memcpy(static_cast<char*>(bits) + y * s.rowBytes, s.row(y), static_cast<std::size_t>(k));
  }
  return n;
}

LONG SetBitmapBits(HBITMAP bmp, DWORD size, const void* bits) {
  auto b = getBitmap(bmp);
  if (!b || !bits) return 0;
  GdiSurface& s = *b->surface;
  LONG total = static_cast<LONG>(s.rowBytes) * s.height;
  // Input beyond the surface's size is ignored, and the return value is the number of bytes taken.
  LONG n = std::min<LONG>(static_cast<LONG>(size), total);
  for (int y = 0; y < s.height; ++y) {
    LONG k = std::min<LONG>(n - y * s.rowBytes, s.rowBytes);
    if (k <= 0) break;
    std::memcpy(s.row(y), static_cast<const char*>(bits) + y * s.rowBytes, static_cast<std::size_t>(k));
  }
  return n;
}

UINT GetDIBColorTable(HDC hdc, UINT start, UINT count, RGBQUAD* colors) {
  auto dc = getDC(hdc);
  // Colour tables exist only for a DC that has a DIB section selected.
  if (!dc || !dc->s.bitmap || !dc->s.bitmap->dib || !colors) return 0;
  const auto& pal = dc->s.bitmap->surface->palette;
  if (start >= pal.size()) return 0;
  // The count is clipped to the table. For example, 16 entries with start 10 and count 10 copies
  // 6.
  UINT n = std::min<UINT>(count, static_cast<UINT>(pal.size()) - start);
  std::memcpy(colors, pal.data() + start, n * sizeof(RGBQUAD));
  return n;
}

UINT SetDIBColorTable(HDC hdc, UINT start, UINT count, const RGBQUAD* colors) {
  auto dc = getDC(hdc);
  if (!dc || !dc->s.bitmap || !dc->s.bitmap->dib || !colors) return 0;
  auto& pal = dc->s.bitmap->surface->palette;
  if (start >= pal.size()) return 0;
  UINT n = std::min<UINT>(count, static_cast<UINT>(pal.size()) - start);
  // The entries are written into the surface's palette in place, so the change applies to the
  // selected DIB section itself.
  std::memcpy(pal.data() + start, colors, n * sizeof(RGBQUAD));
  return n;
}
