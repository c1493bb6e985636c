// TIFF through libtiff over memory: every directory is a page of the Page dimension,
// decoded through libtiff's RGBA interface (any photometric, compression and depth it
// knows); encoded as one LZW-compressed RGB or RGBA page.
#include <tiffio.h>

#include <cstring>

#include "platform/gdiplus/ImageCore.h"

namespace gdip {
namespace {

// One struct serves both directions: data and size for reading, out for writing, with pos shared.
// When writing, the vector's size is the file size.
struct MemFile {
  const BYTE* data = nullptr;
  std::vector<BYTE>* out = nullptr;
  toff_t size = 0;
  toff_t pos = 0;
};

// Returns 0 at or past the end and clips each read to the remaining bytes.
tsize_t memRead(thandle_t h, tdata_t buf, tsize_t n) {
  auto* m = static_cast<MemFile*>(h);
  if (!m->data || m->pos >= m->size || n <= 0) return 0;
  const toff_t count = std::min<toff_t>(static_cast<toff_t>(n), m->size - m->pos);
  std::memcpy(buf, m->data + m->pos, count);
  m->pos += count;
  return static_cast<tsize_t>(count);
}
tsize_t memWrite(thandle_t h, tdata_t buf, tsize_t n) {
  auto* m = static_cast<MemFile*>(h);
  if (!m->out || n < 0) return -1;
  // Writing past the end grows the vector; resize zero-fills any gap left by an earlier seek
  // beyond the end.
  if (m->pos + static_cast<toff_t>(n) > m->out->size()) m->out->resize(m->pos + static_cast<toff_t>(n));
  std::memcpy(m->out->data() + m->pos, buf, static_cast<size_t>(n));
  m->pos += static_cast<toff_t>(n);
  m->size = m->out->size();
  return n;
}
// Positions are not bounded, so a seek past the end succeeds; reads there return 0 and writes grow
// the buffer.
toff_t memSeek(thandle_t h, toff_t off, int whence) {
  auto* m = static_cast<MemFile*>(h);
  const toff_t size = m->out ? m->out->size() : m->size;
  toff_t base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? size : 0;
  m->pos = base + off;
  return m->pos;
}
int memClose(thandle_t) { return 0; }
toff_t memSize(thandle_t h) {
  auto* m = static_cast<MemFile*>(h);
  return m->out ? m->out->size() : m->size;
}
// Returning 0 means no mapping is offered, so libtiff reads through memRead.
int memMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void memUnmap(thandle_t, tdata_t, toff_t) {}

// Installed as both the error and the warning handler; libtiff keeps these handlers globally, not
// per file.
void quiet(const char*, const char*, va_list) {}

// 8-bit RGB and RGB + unassociated alpha in strips, top-left: read rows as they are.
bool readPlainRgb(TIFF* tif, uint16_t extra, const uint16_t* extraTypes, Frame& f) {
  // Orientation defaults to top-left. Returning false sends the caller to libtiff's RGBA interface
  // instead. This path accepts only contiguous 8-bit RGB in strips, top-left, with 3 samples or
  // with 4 samples whose single extra one is unassociated alpha. Photometric must be present in
  // the file.
  uint16_t bps = 0, spp = 0, photometric = 0, planar = 0, orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric)) return false;
  const bool alpha = extra == 1 && extraTypes && extraTypes[0] == EXTRASAMPLE_UNASSALPHA && spp == 4;
  if (TIFFIsTiled(tif) || bps != 8 || photometric != PHOTOMETRIC_RGB || planar != PLANARCONFIG_CONTIG ||
      orientation != ORIENTATION_TOPLEFT || !(spp == 3 || alpha))
    return false;
  // Each scanline must hold at least width * spp bytes.
  if (TIFFScanlineSize(tif) < static_cast<tmsize_t>(f.width) * spp) return false;
  std::vector<BYTE> row(static_cast<size_t>(TIFFScanlineSize(tif)));
  std::vector<ARGB> line(static_cast<size_t>(f.width));
  for (INT y = 0; y < f.height; ++y) {
    if (TIFFReadScanline(tif, row.data(), static_cast<uint32_t>(y), 0) < 0) return false;
    for (INT x = 0; x < f.width; ++x) {
      const BYTE* p = &row[static_cast<size_t>(x) * spp];
      // Packs R, G, B(, A) samples into ARGB with alpha in the top byte; 3-sample pixels get 255.
      line[static_cast<size_t>(x)] =
          (UINT(alpha ? p[3] : 255) << 24) | (UINT(p[0]) << 16) | (UINT(p[1]) << 8) | p[2];
    }
    argbToRow(f, y, 0, f.width, line.data());
  }
  return true;
}

}  // namespace

GpStatus decodeTiff(const BYTE* data, size_t size, GpImage* image) {
  // The value 42 sits in byte 2 for little-endian "II" and in byte 3 for big-endian "MM", since
  // the 16-bit number is stored high byte first there.
  if (size < 8 || !((data[0] == 'I' && data[1] == 'I' && data[2] == 42) ||
                    (data[0] == 'M' && data[1] == 'M' && data[3] == 42)))
    return UnknownImageFormat;
  TIFFSetErrorHandler(quiet);
  TIFFSetWarningHandler(quiet);
  MemFile mf;
  mf.data = data;
  mf.size = size;
  TIFF* tif =
      TIFFClientOpen("memory", "rm", &mf, memRead, memWrite, memSeek, memClose, memSize, memMap, memUnmap);
  if (!tif) return UnknownImageFormat;
  image->frames.clear();
  int pages = 0;
  do {
    // At most 4096 directories are loaded; the rest are ignored.
    if (++pages > 4096) break;
    uint32_t w = 0, h = 0;
    uint16_t extra = 0;
    uint16_t* extraTypes = nullptr;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra, &extraTypes);
    Frame f;
    // Any extra sample, not only alpha, selects 32bpp ARGB. A failure on the first page rejects
    // the file; a failure on a later page keeps the pages read so far and stops.
    if (!f.allocate(static_cast<INT>(w), static_cast<INT>(h),
                    extra > 0 ? PixelFormat32bppARGB : PixelFormat24bppRGB)) {
      if (image->frames.empty()) {
        TIFFClose(tif);
        return UnknownImageFormat;
      }
      break;
    }
    if (readPlainRgb(tif, extra, extraTypes, f)) {
      // read exactly, without the RGBA interface's premultiplication
    } else if (std::vector<uint32_t> raster(static_cast<size_t>(w) * h);
               !TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0)) {
      if (image->frames.empty()) {
        TIFFClose(tif);
        return UnknownImageFormat;
      }
      break;
    } else {
      std::vector<ARGB> line(w);
      for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
          const uint32_t p = raster[static_cast<size_t>(y) * w + x];  // A B G R from the top byte
          const UINT a = TIFFGetA(p);
          UINT r = TIFFGetR(p), g = TIFFGetG(p), b = TIFFGetB(p);
          // libtiff's RGBA interface answers premultiplied colours whatever the file holds.
          if (extra > 0 && a > 0 && a < 255) {
            // Undoes premultiplication: r = 64 with a = 128 gives 64 * 255 / 128 = 127, and min
            // caps any overshoot at 255. Alpha 0 is skipped, which avoids dividing by zero.
            r = std::min(255u, r * 255 / a), g = std::min(255u, g * 255 / a), b = std::min(255u, b * 255 / a);
          }
          line[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
        argbToRow(f, static_cast<INT>(y), 0, static_cast<INT>(w), line.data());
      }
    }
    // Resolution is taken from the first directory only.
    if (image->frames.empty()) {
      float rx = 0, ry = 0;
      uint16_t unit = RESUNIT_INCH;
      TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
      if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &rx) && TIFFGetField(tif, TIFFTAG_YRESOLUTION, &ry) &&
          rx > 0 && ry > 0 && unit != RESUNIT_NONE) {
        // Per-centimetre values are multiplied by 2.54; a file with no resolution unit keeps the
        // previous dpi.
        const float k = unit == RESUNIT_CENTIMETER ? 2.54f : 1.0f;
        image->dpiX = rx * k, image->dpiY = ry * k;
        image->flags |= ImageFlagsHasRealDPI;
      }
    }
    image->frames.push_back(std::move(f));
  } while (TIFFReadDirectory(tif));
  TIFFClose(tif);
  image->type = ImageTypeBitmap;
  image->rawFormat = ImageFormatTIFF;
  // Uses |= so that a HasRealDPI flag set above survives.
  image->flags |= ImageFlagsHasRealPixelSize | ImageFlagsReadOnly | ImageFlagsColorSpaceRGB;
  image->frameDimension = FrameDimensionPage;
  image->activeFrame = 0;
  syncActive(image);
  return Ok;
}

GpStatus encodeTiff(GpImage* image, std::vector<BYTE>& out) {
  // Only the active frame is written, as a single page.
  Frame* src = image->frame();
  if (!src) return GenericError;
  const bool alpha = (src->format & (PixelFormatAlpha | PixelFormatPAlpha)) != 0;
  const int spp = alpha ? 4 : 3;
  TIFFSetErrorHandler(quiet);
  TIFFSetWarningHandler(quiet);
  out.clear();
  MemFile mf;
  mf.out = &out;
  TIFF* tif =
      TIFFClientOpen("memory", "w", &mf, memRead, memWrite, memSeek, memClose, memSize, memMap, memUnmap);
  if (!tif) return GenericError;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(src->width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(src->height));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spp);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, image->dpiX);
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, image->dpiY);
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  if (alpha) {
    uint16_t types[1] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, types);
  }
  // Passing 0 lets libtiff choose the rows per strip from the scanline size, so this comes after
  // width and samples per pixel are set.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
  std::vector<ARGB> line(static_cast<size_t>(src->width));
  std::vector<BYTE> row(static_cast<size_t>(src->width) * spp);
  bool ok = true;
  for (INT y = 0; ok && y < src->height; ++y) {
    rowToArgb(*src, y, 0, src->width, line.data());
    for (INT x = 0; x < src->width; ++x) {
      const ARGB c = line[static_cast<size_t>(x)];
      BYTE* p = &row[static_cast<size_t>(x) * spp];
      // ARGB is split into R, G, B(, A) bytes, with alpha stored unassociated as declared above.
      p[0] = static_cast<BYTE>(c >> 16), p[1] = static_cast<BYTE>(c >> 8), p[2] = static_cast<BYTE>(c);
      if (alpha) p[3] = static_cast<BYTE>(c >> 24);
    }
    // Writing stops at the first failed scanline; the result is then GenericError, although out
    // may already hold partial bytes.
    ok = TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0) >= 0;
  }
  // TIFFClose writes the directory and flushes through memWrite, so out is complete only after
  // this call.
  TIFFClose(tif);
  return ok ? Ok : GenericError;
}

}  // namespace gdip
