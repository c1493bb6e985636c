// BMP and ICO by hand, and the EMF/WMF header check. Bitmaps: 1, 4, 8, 16, 24 and 32 bits,
// uncompressed or bit fields, bottom-up or top-down. Icons: the largest image of the
// directory, stored as PNG or as a DIB with its AND mask.
#include <cstring>

#include "platform/gdiplus/ImageCore.h"

namespace gdip {
namespace {

// Reads a little-endian 16-bit value; the caller must ensure both bytes lie inside the buffer.
UINT le16(const BYTE* p) { return p[0] | (UINT(p[1]) << 8); }
// Reads four bytes with p[0] as the least significant, so bytes 01 02 03 04 give 0x04030201.
UINT le32(const BYTE* p) { return p[0] | (UINT(p[1]) << 8) | (UINT(p[2]) << 16) | (UINT(p[3]) << 24); }
// Appends the low 16 bits of x, low byte first; higher bits are dropped.
void put16(std::vector<BYTE>& v, UINT x) { v.push_back(BYTE(x)), v.push_back(BYTE(x >> 8)); }
// Appends x as four bytes, lowest first.
void put32(std::vector<BYTE>& v, UINT x) {
  for (int i = 0; i < 4; ++i) v.push_back(BYTE(x >> (8 * i)));
}

// Counts the trailing zero bits of a colour mask, which is how far a channel field must be shifted
// right: 0x03E0 gives 5. A zero mask returns before the loop, which would otherwise never end.
int shiftOf(UINT mask) {
  int s = 0;
  if (!mask) return 0;
  while (!(mask & 1)) mask >>= 1, ++s;
  return s;
}
// Rescales a field that is already shifted down to bit 0 into 0..255, rounding to nearest. For
// mask 0x7C00 the field maximum is 31, so v = 16 gives (4080 + 15) / 31 = 132.
UINT scaleTo8(UINT v, UINT mask) {
  if (!mask) return 0;
  const UINT max = mask >> shiftOf(mask);
  return max ? (v * 255 + max / 2) / max : 0;
}

// Expands RLE8/RLE4 data into bottom-up rows; runs that leave the bitmap are cut off.
std::vector<BYTE> expandRle(const BYTE* src, size_t size, int32_t w, int32_t h, UINT bpp, size_t stride) {
  // The output starts zeroed, so pixels that no run writes stay at palette index 0. This covers
  // pixels jumped by a delta and those left when the data ends early.
  std::vector<BYTE> out(stride * static_cast<size_t>(h), 0);
  int32_t x = 0, y = 0;
  // Writes one index at the cursor and always advances x, so a run longer than the row moves the
  // cursor without writing past w. At 4 bpp, even x fills the high nibble of byte x/2 and odd x
  // the low nibble, OR-ed into the zeroed byte.
  auto put = [&](UINT v) {
    if (x < w && y < h) {
      BYTE* row = &out[stride * static_cast<size_t>(y)];
      if (bpp == 8)
        row[x] = static_cast<BYTE>(v);
      else
        row[x / 2] |= static_cast<BYTE>((x & 1) ? (v & 15) : (v & 15) << 4);
    }
    ++x;
  };
  size_t i = 0;
  // Each command is two bytes; decoding stops when fewer than two remain or when the last row has
  // been passed.
  while (i + 1 < size && y < h) {
    const UINT count = src[i], value = src[i + 1];
    i += 2;
    // In an encoded run, count copies of value are written at 8 bpp. At 4 bpp the two nibbles
    // alternate, high first, so count 5 with value 0x12 gives 1,2,1,2,1.
    if (count > 0) {
      for (UINT k = 0; k < count; ++k) put(bpp == 8 ? value : ((k & 1) ? value & 15 : value >> 4));
    } else if (value == 0) {
      // Escape 0 ends the line and moves the cursor to column 0 of the next row.
      x = 0, ++y;
    } else if (value == 1) {
      // Escape 1 ends the bitmap.
      break;
    } else if (value == 2) {
      // Escape 2 is a delta: the next two bytes move the cursor right and down. A truncated delta
      // ends decoding.
      if (i + 1 >= size) break;
      x += src[i], y += src[i + 1];
      i += 2;
    } else {
      // Escape 3 or more starts an absolute run of literal pixels. It takes value bytes at 8 bpp,
      // or half as many rounded up at 4 bpp. A run that would overrun the input stops decoding
      // with what is already written.
      const size_t bytes = bpp == 8 ? value : (value + 1) / 2;
      if (i + bytes > size) break;
      for (UINT k = 0; k < value; ++k)
        put(bpp == 8 ? src[i + k] : ((k & 1) ? src[i + k / 2] & 15 : src[i + k / 2] >> 4));
      i += (bytes + 1) & ~size_t{1};  // absolute runs are padded to 16 bits
    }
  }
  // Rows stay in file order (bottom-up), the same layout as an uncompressed DIB, so the caller
  // reads them with the same stride.
  return out;
}

// Decodes a DIB (BITMAPINFOHEADER and what follows). For icons, height covers the XOR and
// AND images and `icon` applies the mask.
GpStatus decodeDib(const BYTE* dib, size_t size, const BYTE* pixels, size_t pixelBytes, bool icon,
                   Frame& out) {
  // Sixteen bytes covers the header-size field and every core-header field; longer headers are
  // bounded by checking headerSize against size.
  if (size < 16) return UnknownImageFormat;
  const UINT headerSize = le32(dib);
  if (headerSize < 12 || headerSize > size) return UnknownImageFormat;
  int32_t w, h;
  UINT bpp, compression = 0, colorsUsed = 0;
  // A 12-byte core header stores width and height as signed 16-bit values and has no compression
  // or colour-count fields, so those stay 0.
  if (headerSize == 12) {
    w = static_cast<int16_t>(le16(dib + 4)), h = static_cast<int16_t>(le16(dib + 6)), bpp = le16(dib + 10);
  } else {
    if (headerSize < 40) return UnknownImageFormat;
    // Headers of 40 bytes or more use signed 32-bit dimensions; a negative height marks a top-down
    // bitmap.
    w = static_cast<int32_t>(le32(dib + 4)), h = static_cast<int32_t>(le32(dib + 8)), bpp = le16(dib + 14);
    compression = le32(dib + 16), colorsUsed = le32(dib + 32);
  }
  // An icon header gives the combined height of the colour image and the AND mask, so 64 means a
  // 32-row picture. Halving comes before the sign test, so a negative height stays negative.
  if (icon) h /= 2;
  const bool topDown = h < 0;
  // INT32_MIN has no positive counterpart in int32_t, so it cannot be negated.
  if (h == INT32_MIN) return UnknownImageFormat;
  if (topDown) h = -h;
  // Each side is capped at kMaxDimension before any buffer size is computed from it.
  if (w <= 0 || h <= 0 || w > kMaxDimension || h > kMaxDimension) return UnknownImageFormat;
  UINT masks[4] = {0, 0, 0, 0};
  size_t pos = headerSize;
  // The R, G and B masks are read from inside the header when it is at least 52 bytes long, and
  // alpha when it is at least 56. With a 40-byte header the three masks follow it, and pos moves
  // past them to where any palette starts.
  if (compression == 3 || compression == 6) {  // bit fields
    if (headerSize >= 52) {
      for (int i = 0; i < 3; ++i) masks[i] = le32(dib + 40 + 4 * i);
      if (headerSize >= 56) masks[3] = le32(dib + 52);
    } else {
      if (size < pos + 12) return UnknownImageFormat;
      for (int i = 0; i < 3; ++i) masks[i] = le32(dib + pos + 4 * i);
      pos += 12;
    }
  } else if ((compression == 1 && bpp == 8) || (compression == 2 && bpp == 4)) {
    // handled below, after the palette
  } else if (compression != 0) {
    return UnknownImageFormat;  // embedded JPEG/PNG bitmaps are not in use here
  } else if (bpp == 16) {
    // Uncompressed 16-bit pixels default to 5-5-5 masks; 24-bit pixels are read byte by byte and
    // need no masks.
    masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
  } else if (bpp == 32) {
    // Plain 32-bit bitmaps keep no alpha; icons do.
    masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF, masks[3] = icon ? 0xFF000000 : 0;
  }
  std::vector<ARGB> palette;
  if (bpp <= 8) {
    if (bpp != 1 && bpp != 4 && bpp != 8) return UnknownImageFormat;
    // A colorsUsed of zero means a full table of 2^bpp entries, and larger counts are capped, so
    // an 8-bit file claiming 300 colours reads 256.
    const UINT entries = colorsUsed ? std::min(colorsUsed, 1u << bpp) : (1u << bpp);
    // Core headers use 3-byte entries and others 4-byte entries, both stored blue first; every
    // palette entry is made opaque.
    const size_t entrySize = headerSize == 12 ? 3 : 4;
    if (size < pos + entries * entrySize) return UnknownImageFormat;
    for (UINT i = 0; i < entries; ++i) {
      const BYTE* e = dib + pos + i * entrySize;
      palette.push_back(0xFF000000u | (UINT(e[2]) << 16) | (UINT(e[1]) << 8) | e[0]);
    }
    pos += entries * entrySize;
  } else if (bpp != 16 && bpp != 24 && bpp != 32) {
    return UnknownImageFormat;
  }
  // BMP files pass the pixels at the file header's offset. Icons pass none, so their pixels follow
  // the palette and take the rest of the buffer.
  if (!pixels) {
    pixels = dib + pos;
    pixelBytes = size - pos;
  }
  // Rows are padded to 32 bits: 10 pixels at 24 bpp are 240 bits, rounded up to 256 bits, which is
  // 32 bytes.
  const size_t stride = ((static_cast<size_t>(w) * bpp + 31) / 32) * 4;
  std::vector<BYTE> unpacked;
  // RLE data is expanded into an uncompressed buffer first, so the code below reads both kinds the
  // same way. pixels then points into unpacked, which must outlive the loops.
  if (compression == 1 || compression == 2) {
    unpacked = expandRle(pixels, pixelBytes, w, h, bpp, stride);
    pixels = unpacked.data();
    pixelBytes = unpacked.size();
  }
  // Every row must be present; a short image is rejected rather than padded.
  if (pixelBytes < stride * h) return UnknownImageFormat;
  // Only 32-bit data with an alpha mask can carry alpha: 32-bit icons, or bit-field headers of 56
  // bytes or more.
  const bool alphaSource = bpp == 32 && masks[3] != 0;
  // Icons always get ARGB so the AND mask can set alpha. Palette images stay indexed, plain 32-bit
  // becomes RGB, and 16 or 24-bit becomes 24-bit RGB.
  if (!out.allocate(w, h,
                    alphaSource || icon ? PixelFormat32bppARGB
                                        : (bpp <= 8    ? PixelFormat8bppIndexed
                                           : bpp == 32 ? PixelFormat32bppRGB
                                                       : PixelFormat24bppRGB)))
    return OutOfMemory;
  // An indexed frame keeps the file palette as read, and paletteFlags 0 marks it as having no
  // alpha.
  if (out.format == PixelFormat8bppIndexed) {
    out.palette = palette;
    out.paletteFlags = 0;
  }
  std::vector<ARGB> line(static_cast<size_t>(w));
  bool anyAlpha = false;
  for (int32_t y = 0; y < h; ++y) {
    // For bottom-up bitmaps, output row y comes from file row h-1-y, so the first stored row
    // becomes the bottom line.
    const BYTE* src = pixels + stride * static_cast<size_t>(topDown ? y : h - 1 - y);
    if (out.format == PixelFormat8bppIndexed) {
      BYTE* dst = out.row(y);
      for (int32_t x = 0; x < w; ++x) {
        // At 4 bpp the high nibble is the left pixel, and at 1 bpp bit 7 is the leftmost. An index
        // past a short palette is stored as 0.
        UINT idx = bpp == 8   ? src[x]
                   : bpp == 4 ? ((x & 1) ? src[x / 2] & 15 : src[x / 2] >> 4)
                              : (src[x / 8] >> (7 - (x & 7))) & 1;
        dst[x] = static_cast<BYTE>(idx < palette.size() ? idx : 0);
      }
      continue;
    }
    for (int32_t x = 0; x < w; ++x) {
      ARGB c = 0xFF000000u;
      if (bpp <= 8) {
        const UINT idx = bpp == 8   ? src[x]
                         : bpp == 4 ? ((x & 1) ? src[x / 2] & 15 : src[x / 2] >> 4)
                                    : (src[x / 8] >> (7 - (x & 7))) & 1;
        // In ARGB output, an index past a short palette becomes opaque black.
        c = idx < palette.size() ? palette[idx] : 0xFF000000u;
      } else if (bpp == 24) {
        const BYTE* p = src + x * 3;
        // 24-bit pixels are stored blue, green, red.
        c = 0xFF000000u | (UINT(p[2]) << 16) | (UINT(p[1]) << 8) | p[0];
      } else {
        // 16 and 32-bit pixels are split with the masks and each field is scaled to 8 bits, so
        // 5-bit red 31 gives 255. Without an alpha mask the pixel is opaque.
        const UINT v = bpp == 16 ? le16(src + x * 2) : le32(src + x * 4);
        const UINT r = scaleTo8((v & masks[0]) >> shiftOf(masks[0]), masks[0]);
        const UINT g = scaleTo8((v & masks[1]) >> shiftOf(masks[1]), masks[1]);
        const UINT b = scaleTo8((v & masks[2]) >> shiftOf(masks[2]), masks[2]);
        const UINT a = masks[3] ? scaleTo8((v & masks[3]) >> shiftOf(masks[3]), masks[3]) : 255;
        // anyAlpha records whether any pixel has nonzero alpha. It decides both the opaque fix-up
        // below and whether an icon's AND mask is used.
        if (masks[3] && a) anyAlpha = true;
        c = (a << 24) | (r << 16) | (g << 8) | b;
      }
      line[static_cast<size_t>(x)] = c;
    }
    argbToRow(out, y, 0, w, line.data());
  }
  // A 32-bit DIB whose alpha bytes are all zero carries no alpha (common in BMP writers).
  if (alphaSource && !anyAlpha && !icon) {
    // Makes every pixel opaque by writing 255 into the fourth byte of each 4-byte pixel.
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) out.row(y)[x * 4 + 3] = 255;
  }
  if (icon) {
    // The AND mask is 1 bit per pixel, with rows padded to 32 bits, and follows the colour image.
    // A 20-pixel row takes 4 bytes.
    const size_t maskStride = ((static_cast<size_t>(w) + 31) / 32) * 4;
    const BYTE* mask = pixels + stride * h;
    // When the mask is missing or short, m stays null and every pixel becomes opaque.
    const bool haveMask = pixelBytes >= stride * h + maskStride * h;
    for (int32_t y = 0; y < h; ++y) {
      BYTE* row = out.row(y);
      const BYTE* m = haveMask ? mask + maskStride * static_cast<size_t>(topDown ? y : h - 1 - y) : nullptr;
      for (int32_t x = 0; x < w; ++x) {
        if (bpp == 32 && anyAlpha) continue;  // the alpha channel rules
        // A set mask bit makes the pixel fully transparent, and a clear bit makes it opaque.
        const bool transparent = m && ((m[x / 8] >> (7 - (x & 7))) & 1);
        row[x * 4 + 3] = transparent ? 0 : 255;
      }
    }
  }
  return Ok;
}

}  // namespace

GpStatus decodeBmp(const BYTE* data, size_t size, GpImage* image) {
  // Requires the 14-byte file header plus a 12-byte core header.
  if (size < 26 || data[0] != 'B' || data[1] != 'M') return UnknownImageFormat;
  const UINT offBits = le32(data + 10);
  // offBits must point past those headers and inside the file; decodeDib then checks that the rows
  // fit in the bytes after it.
  if (offBits >= size || offBits < 26) return UnknownImageFormat;
  Frame f;
  GpStatus st = decodeDib(data + 14, size - 14, data + offBits, size - offBits, false, f);
  if (st != Ok) return st;
  // Resolution comes only from info headers, as pixels per metre at DIB offsets 24 and 28;
  // multiplying by 0.0254 gives per inch, so 3780 becomes about 96 dpi. A zero in either field
  // leaves dpi untouched.
  if (size >= 14 + 40 && le32(data + 14) >= 40) {
    const UINT ppmX = le32(data + 14 + 24), ppmY = le32(data + 14 + 28);
    if (ppmX && ppmY) {
      image->dpiX = static_cast<REAL>(ppmX * 0.0254), image->dpiY = static_cast<REAL>(ppmY * 0.0254);
      image->flags |= ImageFlagsHasRealDPI;
    }
  }
  image->type = ImageTypeBitmap;
  image->rawFormat = ImageFormatBMP;
  // Flags are OR-ed in, which keeps ImageFlagsHasRealDPI if it was set just above.
  image->flags |= ImageFlagsHasRealPixelSize | ImageFlagsReadOnly | ImageFlagsColorSpaceRGB;
  image->frames.clear();
  image->frames.push_back(std::move(f));
  image->activeFrame = 0;
  syncActive(image);
  return Ok;
}

GpStatus decodeIco(const BYTE* data, size_t size, GpImage* image) {
  // An icon directory needs a reserved word of 0 and a type of 1; any other type is rejected.
  if (size < 6 || le16(data) != 0 || le16(data + 2) != 1) return UnknownImageFormat;
  const UINT count = le16(data + 4);
  // Each directory entry is 16 bytes after the 6-byte header, and all of them must fit.
  if (count == 0 || size < 6 + 16 * static_cast<size_t>(count)) return UnknownImageFormat;
  // The entry with the most pixels, then the deepest colour.
  UINT best = 0;
  uint64_t bestScore = 0;
  for (UINT i = 0; i < count; ++i) {
    const BYTE* e = data + 6 + 16 * i;
    // A stored width or height of 0 means 256.
    const uint64_t w = e[0] ? e[0] : 256, h = e[1] ? e[1] : 256;
    // The pixel count sits above the bit count, which is capped at 255, so any larger image beats
    // a deeper smaller one. A 32x32 entry at 32 bits scores 1024*256+32 = 262176. Only a strictly
    // higher score replaces the best, so ties keep the earliest entry.
    const uint64_t score = (w * h) << 8 | std::min<UINT>(le16(e + 6), 255);
    if (score > bestScore) bestScore = score, best = i;
  }
  const BYTE* e = data + 6 + 16 * best;
  const size_t bytes = le32(e + 8), offset = le32(e + 12);
  // The data must lie wholly inside the file, and testing bytes against size - offset after offset
  // < size cannot overflow. At least 8 bytes keeps the 4-byte signature compare in bounds.
  if (offset >= size || bytes > size - offset || bytes < 8) return UnknownImageFormat;
  const BYTE* body = data + offset;
  Frame f;
  // An entry may hold a complete PNG, recognised by its signature, and only its first frame is
  // kept.
  if (std::memcmp(body, "\x89PNG", 4) == 0) {
    GpImage png;
    GpStatus st = decodePng(body, bytes, &png);
    if (st != Ok) return st;
    f = std::move(png.frames[0]);
  } else {
    // Other entries are a bare DIB with no file header; passing nullptr makes decodeDib take the
    // pixels that follow the palette.
    GpStatus st = decodeDib(body, bytes, nullptr, 0, true, f);
    if (st != Ok) return st;
  }
  image->type = ImageTypeBitmap;
  image->rawFormat = ImageFormatIcon;
  // Flags are assigned here, not OR-ed, so any earlier flags on the image are replaced.
  image->flags = ImageFlagsHasRealPixelSize | ImageFlagsReadOnly | ImageFlagsColorSpaceRGB;
  image->frames.clear();
  image->frames.push_back(std::move(f));
  image->activeFrame = 0;
  syncActive(image);
  return Ok;
}

// Recognises metafiles from their header only, reports their size in pixels at 96 dpi, and decodes
// no frames.
GpStatus decodeMetafileHeader(const BYTE* data, size_t size, GpImage* image) {
  // EMF: record type 1 with " EMF" at offset 40; the frame rectangle (0.01 mm) gives the size.
  if (size >= 88 && le32(data) == 1 && std::memcmp(data + 40, " EMF", 4) == 0) {
    // The frame rectangle fields sit at offsets 24 to 36; a frame 25400 units wide gives
    // 25400*96/2540 = 960 pixels.
    const int32_t l = static_cast<int32_t>(le32(data + 24)), t = static_cast<int32_t>(le32(data + 28));
    const int32_t r = static_cast<int32_t>(le32(data + 32)), b = static_cast<int32_t>(le32(data + 36));
    image->type = ImageTypeMetafile;
    image->rawFormat = ImageFormatEMF;
    // The product is computed in 64 bits so it cannot overflow 32.
    image->width = static_cast<INT>((static_cast<int64_t>(r) - l) * 96 / 2540);
    image->height = static_cast<INT>((static_cast<int64_t>(b) - t) * 96 / 2540);
  } else if (size >= 22 && le32(data) == 0x9AC6CDD7) {
    // Placeable WMF: bounding box in units per inch.
    const int16_t l = static_cast<int16_t>(le16(data + 6)), t = static_cast<int16_t>(le16(data + 8));
    const int16_t r = static_cast<int16_t>(le16(data + 10)), b = static_cast<int16_t>(le16(data + 12));
    // A units-per-inch value of zero falls back to 1440.
    const UINT inch = le16(data + 14) ? le16(data + 14) : 1440;
    image->type = ImageTypeMetafile;
    image->rawFormat = ImageFormatWMF;
    // Coordinates are signed 16-bit; at 1440 units per inch, a box 2880 units wide gives 192
    // pixels.
    image->width = (r - l) * 96 / static_cast<INT>(inch);
    image->height = (b - t) * 96 / static_cast<INT>(inch);
  } else if (size >= 18 && (le16(data) == 1 || le16(data) == 2) && le16(data + 2) == 9 &&
             (le16(data + 4) == 0x300 || le16(data + 4) == 0x100)) {
    // A plain WMF header (type 1 or 2, header size 9, version 0x100 or 0x300) carries no bounds,
    // so the size is 0 by 0.
    image->type = ImageTypeMetafile;
    image->rawFormat = ImageFormatWMF;
    image->width = image->height = 0;
  } else {
    return UnknownImageFormat;
  }
  // A reversed rectangle gives negative sizes, which are reported as 0 by 0.
  if (image->width < 0 || image->height < 0) image->width = image->height = 0;
  image->flags = ImageFlagsScalable | ImageFlagsReadOnly;
  image->format = PixelFormat32bppRGB;
  image->frames.clear();
  return Ok;
}

// Writes the active frame as an uncompressed bottom-up BMP. Alpha formats become 32-bit, 8-bit
// indexed frames keep a 256-entry palette, and everything else becomes 24-bit.
GpStatus encodeBmp(GpImage* image, std::vector<BYTE>& out) {
  Frame* src = image->frame();
  if (!src) return GenericError;
  const bool alpha = (src->format & (PixelFormatAlpha | PixelFormatPAlpha)) != 0;
  const bool indexed = src->format == PixelFormat8bppIndexed;
  // Indexed formats other than 8-bit are written as 24-bit.
  const UINT bpp = alpha ? 32 : indexed ? 8 : 24;
  const size_t stride = ((static_cast<size_t>(src->width) * bpp + 31) / 32) * 4;
  const UINT paletteBytes = indexed ? 256 * 4 : 0;
  // 32-bit pictures get a V4 header with an alpha mask, so their alpha survives a reload.
  const UINT headerSize = alpha ? 108 : 40;
  const UINT offBits = 14 + headerSize + paletteBytes;
  // For a 10x2 frame at 24 bpp, stride is 32, offBits 54 and fileSize 118.
  const size_t fileSize = offBits + stride * src->height;
  out.clear();
  out.reserve(fileSize);
  out.push_back('B'), out.push_back('M');
  // The file header holds the file size, a 32-bit zero for the two reserved words, and the offset
  // to the pixels.
  put32(out, static_cast<UINT>(fileSize)), put32(out, 0), put32(out, offBits);
  // A positive height marks bottom-up rows, which matches the loop below that writes the last row
  // first.
  put32(out, headerSize), put32(out, static_cast<UINT>(src->width)),
      put32(out, static_cast<UINT>(src->height));
  // Writes planes 1, the bit count, compression 3 (bit fields) for 32-bit only, and the size of
  // the pixel data.
  put16(out, 1), put16(out, bpp), put32(out, alpha ? 3 : 0),
      put32(out, static_cast<UINT>(stride * src->height));
  // dpi is converted back to pixels per metre and rounded, so 96 dpi gives 3780.
  put32(out, static_cast<UINT>(image->dpiX / 0.0254 + 0.5)),
      put32(out, static_cast<UINT>(image->dpiY / 0.0254 + 0.5));
  // The colours-used field is 256 for indexed frames; the important-colours field is 0.
  put32(out, indexed ? 256 : 0), put32(out, 0);
  // V4 fields follow the 40-byte part: four channel masks, the colour-space type, and 48 zero
  // bytes, for 108 bytes in all.
  if (alpha) {
    put32(out, 0x00FF0000), put32(out, 0x0000FF00), put32(out, 0x000000FF), put32(out, 0xFF000000);
    put32(out, 0x73524742);               // 'sRGB'
    out.resize(out.size() + 36 + 12, 0);  // end points and gamma, unused for sRGB
  }
  if (indexed)
    for (UINT i = 0; i < 256; ++i) put32(out, (i < src->palette.size() ? src->palette[i] : 0) & 0x00FFFFFFu);
  std::vector<ARGB> line(static_cast<size_t>(src->width));
  std::vector<BYTE> row(stride, 0);
  // Frame row height-1 is written first, as the bottom-up layout requires.
  for (INT y = src->height - 1; y >= 0; --y) {
    if (indexed) {
      // Indexed rows are copied one byte per pixel. No row write ever reaches the padding bytes at
      // the end of row, so they stay zero.
      std::memcpy(row.data(), src->row(y), static_cast<size_t>(src->width));
    } else {
      rowToArgb(*src, y, 0, src->width, line.data());
      for (INT x = 0; x < src->width; ++x) {
        const ARGB c = line[static_cast<size_t>(x)];
        BYTE* p = &row[static_cast<size_t>(x) * (bpp / 8)];
        // Pixels are written blue, green, red, then alpha at 32 bpp.
        p[0] = BYTE(c), p[1] = BYTE(c >> 8), p[2] = BYTE(c >> 16);
        if (bpp == 32) p[3] = BYTE(c >> 24);
      }
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  return Ok;
}

}  // namespace gdip
