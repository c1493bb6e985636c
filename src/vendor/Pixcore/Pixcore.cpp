/*
 * Loads pictures, turns them upright by their orientation tag, scales them with a Lanczos-3 filter
 * and writes them as JPEG. decodeFile reads the whole file and sniffs its signature: JPEGs go to
 * libjpeg from memory, which can decode at 1/2, 1/4 or 1/8 size when a ShrinkFn allows it, and
 * every other format goes to the GDI+ flat API by path. loadUpright then applies the orientation,
 * resample filters in two separable passes, and writeJpeg encodes the result and replaces the
 * target atomically. The exported PX/Px functions return 1 on success and 0 on failure. The
 * PXCreate handle is shared by PXLoadImage and PXSaveJpg and must be released with PXDestroy.
 */
#include "vendor/Pixcore/Pixcore.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// libjpeg's header needs FILE and size_t declared before it.
#include <jpeglib.h>

#include "platform/gdiplus/GdiPlusFlat.h"
#include "platform/kernel/Paths.h"
#include "platform/shell/ShellFolders.h"

namespace {

// Caps on untrusted headers: each side at most 65535 and at most 2^28 pixels in total, which is
// about 805 MB of RGB. Files may be at most 1 GiB.
constexpr int kMaxSide = 65535;
constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 28;  // a damaged header cannot ask for more
constexpr std::uint64_t kMaxFileBytes = std::uint64_t{1} << 30;

// An upright RGB picture, rows top-down without padding.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
  // On false nothing is assigned, so the picture keeps its previous size and pixels. On success
  // the buffer is zero-filled.
  bool allocate(int w, int h) {
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide ||
        static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) > kMaxPixels)
      return false;
    width = w;
    height = h;
    rgb.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * 3, 0);
    return true;
  }
  // The offset is computed in size_t so that y * width * 3 cannot overflow int on large pictures.
  // y itself is not range-checked.
  std::uint8_t* row(int y) { return rgb.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 3; }
  const std::uint8_t* row(int y) const {
    return rgb.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 3;
  }
};

// A null pointer from a caller becomes an empty path, which then fails to open.
WideString textOf(const WCHAR* s) { return s ? WideString(s) : WideString(); }

// The stream is opened at its end so tellg gives the size. A failed tellg (-1) turns into a huge
// unsigned value and fails the limit, as do empty files and short reads.
bool readFile(const WideString& file, std::vector<std::uint8_t>& bytes) {
  std::ifstream in(ToNativePath(file), std::ios::binary | std::ios::ate);
  if (!in) return false;
  const auto size = static_cast<std::uint64_t>(in.tellg());
  if (size == 0 || size > kMaxFileBytes) return false;
  bytes.resize(static_cast<size_t>(size));
  in.seekg(0);
  return static_cast<bool>(
      in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)));
}

// Checks the SOI marker FF D8 and the FF that starts the next marker. Anything else is sent to
// GDI+.
bool isJpeg(const std::vector<std::uint8_t>& b) {
  return b.size() > 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF;
}

// Tags 5 to 8 transpose the picture. For example, tag 6 on a stored 4000x3000 picture gives an
// upright 3000x4000.
bool swapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }

// The orientation tag of an EXIF block (APP1 "Exif\0\0" + TIFF header + IFD0); 1 when
// there is none or the block is damaged. Every read is bounded by the block's length.
int exifOrientation(const std::uint8_t* data, size_t size) {
  // 14 bytes is "Exif\0\0" plus an 8-byte TIFF header: byte order, 42, and the IFD0 offset. All
  // TIFF offsets count from t, the byte-order mark.
  if (size < 14 || std::memcmp(data, "Exif\0\0", 6) != 0) return 1;
  const std::uint8_t* t = data + 6;
  const size_t len = size - 6;
  const bool le = t[0] == 'I' && t[1] == 'I';
  if (!le && !(t[0] == 'M' && t[1] == 'M')) return 1;
  // Out-of-range reads give 0 from u16, which never matches 42 or tag 0x0112. u32 returns len,
  // which then fails the IFD bounds check.
  auto u16 = [&](size_t o) -> unsigned {
    if (o + 2 > len) return 0;
    return le ? (t[o] | (t[o + 1] << 8)) : ((t[o] << 8) | t[o + 1]);
  };
  auto u32 = [&](size_t o) -> size_t {
    if (o + 4 > len) return len;
    return le ? (size_t{t[o]} | (size_t{t[o + 1]} << 8) | (size_t{t[o + 2]} << 16) | (size_t{t[o + 3]} << 24))
              : ((size_t{t[o]} << 24) | (size_t{t[o + 1]} << 16) | (size_t{t[o + 2]} << 8) |
                 size_t{t[o + 3]});
  };
  if (u16(2) != 42) return 1;
  const size_t ifd = u32(4);
  if (ifd + 2 > len) return 1;
  const unsigned count = u16(ifd);
  // Each IFD entry is 12 bytes: tag, type, count and value. A SHORT value sits at offset 8 of the
  // entry. An entry cut off by the end of the block ends the search.
  for (unsigned i = 0; i < count; ++i) {
    const size_t entry = ifd + 2 + 12 * size_t{i};
    if (entry + 12 > len) break;
    if (u16(entry) == 0x0112) {
      const unsigned v = u16(entry + 8);
      return v >= 1 && v <= 8 ? static_cast<int>(v) : 1;
    }
  }
  return 1;
}

// ---- JPEG through libjpeg-turbo ----

struct JpegError {
  // mgr must stay first, because onJpegError casts libjpeg's err pointer back to JpegError.
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

// error_exit must not return into libjpeg. The jump lands in the caller's setjmp branch, which
// destroys the codec and reports failure.
void onJpegError(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }
void onJpegMessage(j_common_ptr, int) {}  // warnings of damaged but readable files stay quiet

// The allowed reduction of a picture whose upright full size is given: 1 keeps every
// pixel, 4 lets the decoder hand a quarter-size picture.
using ShrinkFn = std::function<double(int uprightWidth, int uprightHeight)>;

struct Decoded {
  Picture raw;  // as stored, before the orientation is applied
  int orientation = 1;
  int fullWidth = 0;  // upright full size
  int fullHeight = 0;
};

// Decodes a JPEG; with headerOnly only the sizes and the orientation are read.
bool decodeJpeg(const std::vector<std::uint8_t>& bytes, const ShrinkFn& shrink, bool headerOnly,
                Decoded& out) {
  jpeg_decompress_struct info;
  JpegError err;
  info.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = onJpegError;
  err.mgr.emit_message = onJpegMessage;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  // APP1 markers are kept in full (up to 0xFFFF bytes) so that the EXIF block can be parsed after
  // jpeg_read_header.
  jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
  jpeg_read_header(&info, TRUE);
  // The first APP1 whose orientation is not 1 wins. An XMP APP1 yields 1, so the loop moves on to
  // later markers.
  for (jpeg_saved_marker_ptr m = info.marker_list; m; m = m->next)
    if (m->marker == JPEG_APP0 + 1 && (out.orientation = exifOrientation(m->data, m->data_length)) != 1)
      break;
  const int w = static_cast<int>(info.image_width), h = static_cast<int>(info.image_height);
  out.fullWidth = swapsSides(out.orientation) ? h : w;
  out.fullHeight = swapsSides(out.orientation) ? w : h;
  if (headerOnly) {
    jpeg_destroy_decompress(&info);
    return w > 0 && h > 0;
  }
  // Picks the largest power-of-two denominator up to 8 that does not exceed the allowed reduction.
  // For example, allowed 5.0 doubles 1→2 (5≥2) and 2→4 (5≥4), then stops because 5<8, so the
  // picture decodes at quarter size. Allowed 1.9 keeps full size.
  const double allowed = shrink ? shrink(out.fullWidth, out.fullHeight) : 1.0;
  unsigned denom = 1;
  while (denom < 8 && allowed >= 2.0 * denom) denom *= 2;
  info.scale_num = 1;
  info.scale_denom = denom;
  // CMYK and YCCK are decoded to four bytes per pixel and folded to RGB below. libjpeg converts
  // every other colour space straight to RGB.
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_start_decompress(&info);
  // The output size already includes the scale denominator, and allocate rejects oversized
  // results.
  const int ow = static_cast<int>(info.output_width), oh = static_cast<int>(info.output_height);
  if (!out.raw.allocate(ow, oh)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  // line is used only by CMYK rows. RGB rows decode straight into the picture.
  std::vector<std::uint8_t> line(static_cast<size_t>(ow) * 4);
  while (info.output_scanline < info.output_height) {
    const int y = static_cast<int>(info.output_scanline);
    if (!cmyk) {
      JSAMPROW row = out.raw.row(y);
      jpeg_read_scanlines(&info, &row, 1);
      continue;
    }
    JSAMPROW row = line.data();
    jpeg_read_scanlines(&info, &row, 1);
    // Photoshop writes CMYK JPEGs inverted; the common files of cameras never are CMYK.
    std::uint8_t* dst = out.raw.row(y);
    for (int x = 0; x < ow; ++x) {
      // Each stored channel is scaled by K/255. For example, C=200 with K=128 gives 200*128/255 =
      // 100.
      const unsigned k = line[size_t(x) * 4 + 3];
      for (int c = 0; c < 3; ++c)
        dst[x * 3 + c] = static_cast<std::uint8_t>(line[size_t(x) * 4 + c] * k / 255);
    }
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

// libjpeg mallocs mem through jpeg_mem_dest, and it is freed on both the success and the error
// path. Quality is clamped to 1..100.
bool encodeJpeg(const Picture& pic, int quality, std::string& bytes) {
  jpeg_compress_struct info;
  JpegError err;
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  info.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = onJpegError;
  err.mgr.emit_message = onJpegMessage;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&info);
    std::free(mem);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &mem, &size);
  info.image_width = static_cast<JDIMENSION>(pic.width);
  info.image_height = static_cast<JDIMENSION>(pic.height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, std::clamp(quality, 1, 100), TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    // jpeg_write_scanlines takes non-const rows, but the encoder only reads them.
    JSAMPROW row = const_cast<std::uint8_t*>(pic.row(static_cast<int>(info.next_scanline)));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  bytes.assign(reinterpret_cast<const char*>(mem), size);
  jpeg_destroy_compress(&info);
  std::free(mem);
  return true;
}

// ---- Other formats through the GDI+ stand-in ----

void startGdiplus() {
  // GDI+ must be started before any Gdip call. call_once runs the startup for the first caller on
  // any thread. The token is discarded, so no shutdown follows.
  static std::once_flag once;
  std::call_once(once, [] {
    ULONG_PTR token = 0;
    GdiplusStartupInput input;
    GdiplusStartup(&token, &input, nullptr);
  });
}

int propertyOrientation(GpImage* image) {
  UINT size = 0;
  // The item must hold the PropertyItem header plus a two-byte SHORT value. Values outside 1..8
  // count as 1.
  if (GdipGetPropertyItemSize(image, PropertyTagOrientation, &size) != Ok || size < sizeof(PropertyItem) + 2)
    return 1;
  std::vector<std::uint8_t> buffer(size);
  auto* item = reinterpret_cast<PropertyItem*>(buffer.data());
  if (GdipGetPropertyItem(image, PropertyTagOrientation, size, item) != Ok || item->length < 2) return 1;
  WORD v = 0;
  std::memcpy(&v, item->value, 2);
  return v >= 1 && v <= 8 ? v : 1;
}

// Transparent pixels are laid on white: a JPEG has no alpha, and white is what the
// player's pages show behind pictures.
bool decodeGdip(const WideString& file, bool headerOnly, Decoded& out) {
  // The file is loaded again by path, not from the bytes decodeFile read. headerOnly skips the
  // pixel copy.
  startGdiplus();
  GpImage* image = nullptr;
  if (GdipLoadImageFromFile(file.c_str(), &image) != Ok || !image) return false;
  UINT w = 0, h = 0;
  GdipGetImageWidth(image, &w);
  GdipGetImageHeight(image, &h);
  out.orientation = propertyOrientation(image);
  out.fullWidth = static_cast<int>(swapsSides(out.orientation) ? h : w);
  out.fullHeight = static_cast<int>(swapsSides(out.orientation) ? w : h);
  bool ok = w > 0 && h > 0;
  if (ok && !headerOnly) {
    GpRect rect;
    rect.Width = static_cast<INT>(w);
    rect.Height = static_cast<INT>(h);
    BitmapData data;
    ok = out.raw.allocate(rect.Width, rect.Height) &&
         GdipBitmapLockBits(image, &rect, ImageLockModeRead, PixelFormat32bppARGB, &data) == Ok;
    if (ok) {
      for (int y = 0; y < rect.Height; ++y) {
        const auto* src =
            static_cast<const std::uint8_t*>(data.Scan0) + static_cast<ptrdiff_t>(y) * data.Stride;
        std::uint8_t* dst = out.raw.row(y);
        for (int x = 0; x < rect.Width; ++x, src += 4, dst += 3) {
          const unsigned a = src[3];
          for (int c = 0; c < 3; ++c)
            dst[c] = static_cast<std::uint8_t>((src[2 - c] * a + 255 * (255 - a) + 127) / 255);
        }
      }
      GdipBitmapUnlockBits(image, &data);
    }
  }
  GdipDisposeImage(image);
  return ok;
}

// Even a header-only request reads the whole file to sniff it. For non-JPEG files the bytes are
// dropped before GDI+ reopens the file.
bool decodeFile(const WideString& file, const ShrinkFn& shrink, bool headerOnly, Decoded& out) {
  std::vector<std::uint8_t> bytes;
  if (!readFile(file, bytes)) return false;
  if (isJpeg(bytes)) return decodeJpeg(bytes, shrink, headerOnly, out);
  bytes.clear();
  return decodeGdip(file, headerOnly, out);
}

// ---- Orientation ----

// The stored picture turned upright: source pixel (x, y) of a w x h picture goes to the
// place the orientation tag names.
Picture uprightOf(Picture&& raw, int orientation) {
  // Tag 1, or any value out of range, returns the stored picture unchanged. A failed allocation
  // returns an empty picture, which loadUpright treats as failure.
  if (orientation <= 1 || orientation > 8) return std::move(raw);
  const int w = raw.width, h = raw.height;
  Picture out;
  if (!out.allocate(swapsSides(orientation) ? h : w, swapsSides(orientation) ? w : h)) return Picture{};
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* src = raw.row(y);
    for (int x = 0; x < w; ++x, src += 3) {
      // Example for tag 6 (clockwise turn) with w=4 and h=3: source (0,0) goes to dx = h-1-y = 2,
      // dy = 0, the top-right corner of the 3x4 output.
      int dx = x, dy = y;
      switch (orientation) {
        case 2:
          dx = w - 1 - x;
          break;
        case 3:
          dx = w - 1 - x, dy = h - 1 - y;
          break;
        case 4:
          dy = h - 1 - y;
          break;
        case 5:
          dx = y, dy = x;
          break;
        case 6:
          dx = h - 1 - y, dy = x;
          break;
        case 7:
          dx = h - 1 - y, dy = w - 1 - x;
          break;
        case 8:
          dx = y, dy = w - 1 - x;
          break;
        default:
          break;
      }
      std::memcpy(out.row(dy) + size_t(dx) * 3, src, 3);
    }
  }
  return out;
}

// fullWidth and fullHeight give the upright size of the file, which is larger than pic's size when
// the JPEG decoder shrank it.
bool loadUpright(const WideString& file, const ShrinkFn& shrink, Picture& pic, int& fullWidth,
                 int& fullHeight) {
  Decoded d;
  if (!decodeFile(file, shrink, false, d)) return false;
  fullWidth = d.fullWidth;
  fullHeight = d.fullHeight;
  pic = uprightOf(std::move(d.raw), d.orientation);
  return pic.width > 0;
}

// ---- Lanczos-3 resampling ----

constexpr int kWeightBits = 14;

struct Taps {
  std::vector<int> first;            // first source index of each output pixel
  std::vector<int> count;            // taps of each output pixel
  // Each output pixel's weights add up to exactly 1 << kWeightBits (16384).
  std::vector<std::int32_t> weight;  // count[i] fixed-point weights each, packed
  int stride = 0;                    // weights per output pixel in `weight`
};

// sinc(x)·sinc(x/3) for |x| < 3, with the limit value 1 at zero.
double lanczos3(double x) {
  x = std::fabs(x);
  if (x < 1e-8) return 1.0;
  if (x >= 3.0) return 0.0;
  const double px = M_PI * x;
  return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

// Output pixel i covers source span [start + i * step, start + (i + 1) * step); the
// filter widens with the reduction so that every source pixel contributes.
Taps makeTaps(int sourceSize, double start, double span, int outSize) {
  Taps t;
  // Example, 1000 source pixels to 250: step is 4, support 12, stride 25. Output 0 is centred at 0
  // + 0.5*4 - 0.5 = 1.5, so its taps span source pixels 0..13 after clamping.
  const double step = span / outSize;
  const double scale = std::max(step, 1.0);
  const double support = 3.0 * scale;
  t.stride = static_cast<int>(std::ceil(support)) * 2 + 1;
  t.first.resize(static_cast<size_t>(outSize));
  t.count.resize(static_cast<size_t>(outSize));
  t.weight.assign(static_cast<size_t>(outSize) * static_cast<size_t>(t.stride), 0);
  std::vector<double> w(static_cast<size_t>(t.stride));
  for (int i = 0; i < outSize; ++i) {
    const double center = start + (i + 0.5) * step - 0.5;
    int lo = static_cast<int>(std::floor(center - support)) + 1;
    int hi = static_cast<int>(std::floor(center + support));
    lo = std::max(lo, 0);
    hi = std::min(hi, sourceSize - 1);
    // If clamping empties the window, the nearest edge pixel is used alone.
    if (hi < lo) lo = hi = std::clamp(static_cast<int>(std::lround(center)), 0, sourceSize - 1);
    hi = std::min(hi, lo + t.stride - 1);
    double sum = 0;
    for (int j = lo; j <= hi; ++j) sum += (w[size_t(j - lo)] = lanczos3((j - center) / scale));
    // When the weights cancel to about zero, a single tap of weight 1 at the nearest pixel
    // replaces them.
    if (std::fabs(sum) < 1e-12) {
      std::fill(w.begin(), w.end(), 0.0);
      w[size_t(std::clamp(static_cast<int>(std::lround(center)), lo, hi) - lo)] = sum = 1.0;
    }
    std::int32_t total = 0;
    int peak = 0;
    std::int32_t* dst = &t.weight[size_t(i) * size_t(t.stride)];
    for (int k = 0; k <= hi - lo; ++k) {
      dst[k] = static_cast<std::int32_t>(std::lround(w[size_t(k)] / sum * (1 << kWeightBits)));
      total += dst[k];
      if (dst[k] > dst[peak]) peak = k;
    }
    // The rounding residue goes to the largest weight. For example, a flat gray of 128 accumulates
    // 128*16384 and comes back as exactly 128.
    dst[peak] += (1 << kWeightBits) - total;  // an exact unit sum: flat areas keep their value
    t.first[size_t(i)] = lo;
    t.count[size_t(i)] = hi - lo + 1;
  }
  return t;
}

inline std::uint8_t clampPixel(std::int32_t v) {
  // Adds half a unit before shifting to round. Overshoot from the negative lobes is clamped to
  // 0..255.
  v = (v + (1 << (kWeightBits - 1))) >> kWeightBits;
  return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// The source rectangle (x, y, w, h), in the source's pixels, scaled to outW x outH.
bool resample(const Picture& src, double x, double y, double w, double h, int outW, int outH, Picture& out) {
  // Runs two passes: horizontal filtering into mid, then vertical filtering from mid into out. An
  // empty source rectangle fails.
  if (!out.allocate(outW, outH) || w <= 0 || h <= 0) return false;
  const Taps tx = makeTaps(src.width, x, w, outW);
  const Taps ty = makeTaps(src.height, y, h, outH);
  // Only the source rows some output row reads are filtered horizontally.
  const int rowLo = ty.first.front();
  const int rowHi = ty.first.back() + ty.count.back() - 1;
  Picture mid;
  if (!mid.allocate(outW, rowHi - rowLo + 1)) return false;
  for (int sy = rowLo; sy <= rowHi; ++sy) {
    const std::uint8_t* s = src.row(sy);
    std::uint8_t* d = mid.row(sy - rowLo);
    for (int ox = 0; ox < outW; ++ox) {
      const std::int32_t* wt = &tx.weight[size_t(ox) * size_t(tx.stride)];
      const std::uint8_t* p = s + size_t(tx.first[size_t(ox)]) * 3;
      std::int32_t r = 0, g = 0, b = 0;
      for (int k = 0; k < tx.count[size_t(ox)]; ++k, p += 3) {
        r += wt[k] * p[0];
        g += wt[k] * p[1];
        b += wt[k] * p[2];
      }
      d[ox * 3] = clampPixel(r);
      d[ox * 3 + 1] = clampPixel(g);
      d[ox * 3 + 2] = clampPixel(b);
    }
  }
  const size_t rowBytes = size_t(outW) * 3;
  std::vector<std::int32_t> acc(rowBytes);
  for (int oy = 0; oy < outH; ++oy) {
    std::fill(acc.begin(), acc.end(), 0);
    const std::int32_t* wt = &ty.weight[size_t(oy) * size_t(ty.stride)];
    for (int k = 0; k < ty.count[size_t(oy)]; ++k) {
      const std::uint8_t* m = mid.row(ty.first[size_t(oy)] + k - rowLo);
      const std::int32_t wk = wt[k];
      for (size_t i = 0; i < rowBytes; ++i) acc[i] += wk * m[i];
    }
    std::uint8_t* d = out.row(oy);
    for (size_t i = 0; i < rowBytes; ++i) d[i] = clampPixel(acc[i]);
  }
  return true;
}

// Passes file mode 0644 to WriteFileAtomic.
bool writeJpeg(const Picture& pic, const WideString& target, int quality) {
  std::string bytes;
  return encodeJpeg(pic, quality, bytes) && WriteFileAtomic(ToNativePath(target), bytes, 0644);
}

// The size of a w x h picture fitted into a box with its proportions kept, never larger.
void fitInto(int w, int h, int boxW, int boxH, int& outW, int& outH) {
  // Example, 4000x3000 into an 800x800 box: scale = min(1, 0.2, 0.267) = 0.2, giving 800x600.
  // Pictures are never enlarged, and each side is at least 1.
  const double scale = std::min({1.0, static_cast<double>(boxW) / w, static_cast<double>(boxH) / h});
  outW = std::max(1, static_cast<int>(std::lround(w * scale)));
  outH = std::max(1, static_cast<int>(std::lround(h * scale)));
}

// ---- Rotation in place ----

Picture rotated(const Picture& src, int quarterTurns) {
  // Tag 6 is one clockwise quarter turn, 3 is a half turn and 8 is three quarter turns.
  // quarterTurns & 3 wraps the count, so 5 behaves like 1.
  const int orientation[] = {1, 6, 3, 8};  // clockwise quarter turns as orientation tags
  Picture copy = src;
  return uprightOf(std::move(copy), orientation[quarterTurns & 3]);
}

bool rotateWithGdip(const WideString& file, int quarterTurns) {
  startGdiplus();
  GpImage* image = nullptr;
  if (GdipLoadImageFromFile(file.c_str(), &image) != Ok || !image) return false;
  const RotateFlipType turns[] = {RotateNoneFlipNone, Rotate90FlipNone, Rotate180FlipNone, Rotate270FlipNone};
  GUID format{};
  UINT count = 0, size = 0;
  // The picture is re-encoded in its own format, found by matching its raw-format GUID against the
  // installed encoders.
  bool ok = GdipImageRotateFlip(image, turns[quarterTurns & 3]) == Ok &&
            GdipGetImageRawFormat(image, &format) == Ok && GdipGetImageEncodersSize(&count, &size) == Ok &&
            count > 0;
  const CLSID* encoder = nullptr;
  std::vector<std::uint8_t> buffer(size);
  if (ok && GdipGetImageEncoders(count, size, reinterpret_cast<ImageCodecInfo*>(buffer.data())) == Ok) {
    const auto* codecs = reinterpret_cast<const ImageCodecInfo*>(buffer.data());
    for (UINT i = 0; i < count; ++i)
      if (codecs[i].FormatID == format) encoder = &codecs[i].Clsid;
  }
  const WideString temp = file + u".~rotate";
  ok = ok && encoder && GdipSaveImageToFile(image, temp.c_str(), encoder, nullptr) == Ok;
  GdipDisposeImage(image);
  const std::string nativeTemp = ToNativePath(temp);
  if (ok && std::rename(nativeTemp.c_str(), ToNativePath(file).c_str()) == 0) return true;
  std::remove(nativeTemp.c_str());
  return false;
}

}  // namespace

// A picture handle for PXLoadImage and PXSaveJpg. Release it with PXDestroy.
void* PXCreate() { return new Picture; }

// The two int arguments are ignored. The picture is loaded upright at full size.
int PXLoadImage(void* handle, const WCHAR* file, int, int) {
  if (!handle) return 0;
  auto* pic = static_cast<Picture*>(handle);
  int w = 0, h = 0;
  return loadUpright(textOf(file), nullptr, *pic, w, h) ? 1 : 0;
}

int PXSaveJpg(void* handle, const WCHAR* file, int quality) {
  const auto* pic = static_cast<const Picture*>(handle);
  // Fails for a null handle or a picture that never loaded.
  return pic && pic->width > 0 && writeJpeg(*pic, textOf(file), quality) ? 1 : 0;
}

void PXDestroy(void* handle) { delete static_cast<Picture*>(handle); }

// JPEGs only have their header parsed. The size returned is the upright one.
int PxGetImageWH(const WCHAR* file, int* width, int* height) {
  Decoded d;
  if (!decodeFile(textOf(file), nullptr, true, d)) return 0;
  if (width) *width = d.fullWidth;
  if (height) *height = d.fullHeight;
  return 1;
}

int PxImageSizeRate(const WCHAR* source, const WCHAR* target, int width, int height, int quality) {
  if (width <= 0 || height <= 0) return 0;
  int outW = 0, outH = 0;
  // Only decodeJpeg calls this. Example: 4000x3000 into 800x800 gives 800x600 and an allowed
  // reduction of 5, so the file decodes at 1000x750 and is then resampled.
  const ShrinkFn shrink = [&](int fw, int fh) {
    fitInto(fw, fh, width, height, outW, outH);
    return std::min(static_cast<double>(fw) / outW, static_cast<double>(fh) / outH);
  };
  Picture pic;
  int fw = 0, fh = 0;
  if (!loadUpright(textOf(source), shrink, pic, fw, fh)) return 0;
  // Recomputed because the shrink callback never runs for GDI+ files, which would leave outW and
  // outH at 0.
  fitInto(fw, fh, width, height, outW, outH);
  Picture out;
  // A decode that already has the target size is written without resampling.
  if (pic.width == outW && pic.height == outH) return writeJpeg(pic, textOf(target), quality) ? 1 : 0;
  return resample(pic, 0, 0, pic.width, pic.height, outW, outH, out) &&
                 writeJpeg(out, textOf(target), quality)
             ? 1
             : 0;
}

int PxSaveImageSizeEx(const WCHAR* source, const WCHAR* target, int x, int y, int width, int height,
                      int newWidth, int newHeight, int, int quality) {
  // The unnamed int is ignored. The rectangle is given in the picture's upright full-size
  // coordinates.
  if (width <= 0 || height <= 0 || newWidth <= 0 || newHeight <= 0 || x < 0 || y < 0) return 0;
  // The allowed reduction is the rectangle's own reduction. For example, a 2000x1500 region to
  // 500x375 allows 4.
  const ShrinkFn shrink = [&](int, int) {
    return std::min(static_cast<double>(width) / newWidth, static_cast<double>(height) / newHeight);
  };
  Picture pic;
  int fw = 0, fh = 0;
  if (!loadUpright(textOf(source), shrink, pic, fw, fh)) return 0;
  if (x + width > fw || y + height > fh) return 0;  // the rectangle must lie inside the picture
  // Converts full-size coordinates to those of the decoded picture, which is smaller when the JPEG
  // decoder shrank it.
  const double sx = static_cast<double>(pic.width) / fw, sy = static_cast<double>(pic.height) / fh;
  Picture out;
  return resample(pic, x * sx, y * sy, width * sx, height * sy, newWidth, newHeight, out) &&
                 writeJpeg(out, textOf(target), quality)
             ? 1
             : 0;
}

int PxRotateFile(const WCHAR* file, int degrees) {
  if (degrees % 90 != 0) return 0;
  // Normalises negative angles. For example, -90 gives ((-1 % 4) + 4) % 4 = 3 clockwise quarter
  // turns.
  const int turns = ((degrees / 90) % 4 + 4) % 4;
  const WideString path = textOf(file);
  std::vector<std::uint8_t> bytes;
  if (!readFile(path, bytes)) return 0;
  if (!isJpeg(bytes)) return rotateWithGdip(path, turns) ? 1 : 0;
  bytes.clear();
  Picture pic;
  int fw = 0, fh = 0;
  // The decoded JPEG is already upright by its orientation tag, so the turn is applied on top of
  // the upright picture.
  if (!loadUpright(path, nullptr, pic, fw, fh)) return 0;
  // Written upright without an orientation tag, at a quality that keeps the photo's detail.
  return writeJpeg(turns ? rotated(pic, turns) : pic, path, 95) ? 1 : 0;
}
