// JPEG through libjpeg-turbo: header-only load (pixels decoded on first use), reduced-scale
// decode for thumbnails, EXIF and JFIF resolution, and the encoder with quality and the
// lossless-looking transformations (applied to the pixels before encoding).
#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "platform/gdiplus/ImageCore.h"

namespace gdip {
namespace {

// Wraps libjpeg's error manager with a jump buffer. pub must stay the first member because onError
// casts cinfo->err, which points at pub, back to ErrorMgr.
struct ErrorMgr {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

// Replaces libjpeg's default error_exit, which would end the process, and never returns. It jumps
// to the setjmp in run or encodeJpeg, which destroy the codec object and return a failure status.
void onError(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorMgr*>(cinfo->err);
  std::longjmp(err->jump, 1);
}
void onMessage(j_common_ptr) {}  // warnings of damaged files are not printed

// Header facts gathered by run even when no pixels are decoded, so callers can size and describe
// the image before decoding it, or without decoding it at all.
struct HeaderInfo {
  INT width = 0;
  INT height = 0;
  REAL dpiX = 0;
  REAL dpiY = 0;
  // Set only when a JFIF density with a known unit was found; otherwise dpiX and dpiY stay 0.
  bool realDpi = false;
  std::vector<BYTE> exif;  // the EXIF block after its "Exif\0\0" header
  bool gray = false;
};

// Converts the JFIF density to dots per inch. Unit 1 is per inch and unit 2 is per centimetre, so
// 118 per cm gives 118 * 2.54 = 299.72 dpi. Unit 0 (aspect ratio only) or a zero density leaves
// the HeaderInfo untouched.
void readJfifDensity(const jpeg_decompress_struct& c, HeaderInfo& h) {
  if (!c.saw_JFIF_marker || c.X_density == 0 || c.Y_density == 0) return;
  if (c.density_unit == 1) {
    h.dpiX = c.X_density, h.dpiY = c.Y_density, h.realDpi = true;
  } else if (c.density_unit == 2) {
    h.dpiX = c.X_density * 2.54f, h.dpiY = c.Y_density * 2.54f, h.realDpi = true;
  }
}

// Decodes into an ARGB-free 24-bit frame. scaleDenom 1, 2, 4 or 8; header only when out
// is null.
GpStatus run(const BYTE* data, size_t size, HeaderInfo& info, Frame* out, int scaleDenom) {
  jpeg_decompress_struct cinfo;
  ErrorMgr err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = onError;
  err.pub.output_message = onMessage;
  // Any libjpeg error below lands here, whether it comes from reading the header or the scanlines.
  // Each such error yields UnknownImageFormat, even after the header was accepted.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return UnknownImageFormat;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  // Keeps APP1 markers in memory, up to 0xFFFF bytes each, so the EXIF block can be found in
  // marker_list once the header is read.
  jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
  // TRUE makes a tables-only stream an error, which reaches the setjmp branch.
  jpeg_read_header(&cinfo, TRUE);
  info.width = static_cast<INT>(cinfo.image_width);
  info.height = static_cast<INT>(cinfo.image_height);
  info.gray = cinfo.jpeg_color_space == JCS_GRAYSCALE;
  readJfifDensity(cinfo, info);
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
    // Only the first APP1 that starts with the six-byte identifier is taken; other APP1 payloads
    // are skipped. The length must exceed 6 so that at least one byte follows the identifier.
    if (m->marker == JPEG_APP0 + 1 && m->data_length > 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0) {
      info.exif.assign(m->data + 6, m->data + m->data_length);
      break;
    }
  }
  // Dimensions are checked after EXIF is collected but before anything is allocated.
  if (info.width <= 0 || info.height <= 0 || info.width > kMaxDimension || info.height > kMaxDimension) {
    jpeg_destroy_decompress(&cinfo);
    return UnknownImageFormat;
  }
  if (!out) {
    jpeg_destroy_decompress(&cinfo);
    return Ok;
  }
  // YCCK is requested as CMYK and converted by hand below. Every other colour space is requested
  // in B, G, R byte order, which matches the 24bpp frame rows directly.
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
  cinfo.scale_num = 1;
  // libjpeg scales during the IDCT, so output_width and output_height after jpeg_start_decompress
  // are the reduced sizes: 1000 pixels wide at denominator 4 gives 250.
  cinfo.scale_denom = static_cast<unsigned>(scaleDenom);
  cinfo.dct_method = JDCT_ISLOW;
  jpeg_start_decompress(&cinfo);
  // The frame is sized from the output dimensions rather than image_width, so scaled decodes get a
  // smaller frame.
  if (!out->allocate(static_cast<INT>(cinfo.output_width), static_cast<INT>(cinfo.output_height),
                     PixelFormat24bppRGB)) {
    jpeg_destroy_decompress(&cinfo);
    return OutOfMemory;
  }
  std::vector<BYTE> cmykRow(cmyk ? static_cast<size_t>(cinfo.output_width) * 4 : 0);
  // Files with an Adobe marker already store CMYK inverted and are used as they are; all others
  // are inverted below. After that step, 255 in a channel means no ink.
  const bool inverted = cmyk && cinfo.saw_Adobe_marker;
  while (cinfo.output_scanline < cinfo.output_height) {
    const INT y = static_cast<INT>(cinfo.output_scanline);
    // Non-CMYK scanlines decode straight into the frame row; CMYK goes through cmykRow first.
    JSAMPROW row = cmyk ? cmykRow.data() : out->row(y);
    jpeg_read_scanlines(&cinfo, &row, 1);
    if (cmyk) {
      BYTE* d = out->row(y);
      for (JDIMENSION x = 0; x < cinfo.output_width; ++x) {
        UINT c = cmykRow[x * 4], m = cmykRow[x * 4 + 1], yy = cmykRow[x * 4 + 2], k = cmykRow[x * 4 + 3];
        if (!inverted) c = 255 - c, m = 255 - m, yy = 255 - yy, k = 255 - k;
        // Each colour is its channel times the black factor divided by 255: c = 200 and k = 128
        // give 200 * 128 / 255 = 100. Output order is B, G, R, so yellow feeds blue and cyan feeds
        // red.
        d[x * 3 + 0] = static_cast<BYTE>(yy * k / 255);
        d[x * 3 + 1] = static_cast<BYTE>(m * k / 255);
        d[x * 3 + 2] = static_cast<BYTE>(c * k / 255);
      }
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return Ok;
}

}  // namespace

// Requires the FF D8 start marker. In lazy mode only the header is parsed and the bytes are copied
// into image->pending, so frames stays empty.
GpStatus decodeJpeg(const BYTE* data, size_t size, GpImage* image, bool lazy) {
  if (size < 3 || data[0] != 0xFF || data[1] != 0xD8) return UnknownImageFormat;
  HeaderInfo info;
  Frame frame;
  GpStatus st = run(data, size, info, lazy ? nullptr : &frame, 1);
  if (st != Ok) return st;
  image->type = ImageTypeBitmap;
  image->rawFormat = ImageFormatJPEG;
  // Grayscale JPEGs still get a 24bpp format; only the colour-space flag records that they are
  // gray.
  image->flags = ImageFlagsHasRealPixelSize | ImageFlagsReadOnly |
                 (info.gray ? ImageFlagsColorSpaceGRAY : ImageFlagsColorSpaceRGB);
  // Without a JFIF density, image->dpiX and image->dpiY keep their previous values.
  if (info.realDpi) {
    image->dpiX = info.dpiX, image->dpiY = info.dpiY;
    image->flags |= ImageFlagsHasRealDPI;
  }
  // Cleared before parsing so that tags from an earlier load do not survive.
  image->properties.clear();
  if (!info.exif.empty()) parseExif(info.exif.data(), info.exif.size(), image);
  image->frameDimension = FrameDimensionPage;
  image->width = info.width;
  image->height = info.height;
  image->format = PixelFormat24bppRGB;
  image->frames.clear();
  if (lazy) {
    image->pending = std::make_unique<PendingJpeg>();
    image->pending->bytes.assign(data, data + size);
  } else {
    image->frames.push_back(std::move(frame));
    image->activeFrame = 0;
  }
  return Ok;
}

// Parses the header once to learn the full size, then decodes a second time at the chosen scale;
// the second run refills info.
GpStatus decodeJpegScaled(const BYTE* data, size_t size, INT minWidth, INT minHeight, Frame* out) {
  HeaderInfo info;
  GpStatus st = run(data, size, info, nullptr, 1);
  if (st != Ok) return st;
  // The largest reduction that still leaves at least the wanted size (libjpeg's DCT
  // scaling is far cheaper than decoding everything and shrinking afterwards).
  int denom = 1;
  // For 4000x3000 with a minimum of 600x400: denominator 1 passes (2000 >= 600, 1500 >= 400), so
  // it becomes 2. Denominator 2 passes (1000, 750), so it becomes 4. At 4 the check is 4000/8 =
  // 500 < 600, so the loop stops and the decode is 1000x750. A minimum of zero or less always
  // reaches 8.
  while (denom < 8 && (info.width / (denom * 2)) >= minWidth && (info.height / (denom * 2)) >= minHeight)
    denom *= 2;
  return run(data, size, info, out, denom);
}

namespace {

// Applies an encoder transformation to an ARGB copy of the frame.
bool transformed(const Frame& src, INT transformation, Frame& dst) {
  // A rotation by 90 or 270 swaps width and height. Pixels go through rowToArgb and argbToRow, so
  // any source format ends as 24bpp.
  const bool rotate =
      transformation == EncoderValueTransformRotate90 || transformation == EncoderValueTransformRotate270;
  const INT w = rotate ? src.height : src.width, h = rotate ? src.width : src.height;
  if (!dst.allocate(w, h, PixelFormat24bppRGB)) return false;
  std::vector<ARGB> line(static_cast<size_t>(src.width));
  std::vector<ARGB> out(static_cast<size_t>(w) * h);
  for (INT y = 0; y < src.height; ++y) {
    rowToArgb(src, y, 0, src.width, line.data());
    for (INT x = 0; x < src.width; ++x) {
      INT nx = x, ny = y;
      switch (transformation) {
        case EncoderValueTransformRotate90:
          // Source (x, y) goes to column srcHeight-1-y, row x. In a 4x3 image the pixel at (0,0)
          // lands at (2,0), the top-right of the 3x4 result.
          nx = src.height - 1 - y, ny = x;
          break;
        case EncoderValueTransformRotate180:
          nx = src.width - 1 - x, ny = src.height - 1 - y;
          break;
        case EncoderValueTransformRotate270:
          // Source (x, y) goes to (y, srcWidth-1-x). In a 4x3 image the pixel at (0,0) lands at
          // (0,3), the bottom-left of the result.
          nx = y, ny = src.width - 1 - x;
          break;
        case EncoderValueTransformFlipHorizontal:
          nx = src.width - 1 - x;
          break;
        case EncoderValueTransformFlipVertical:
          ny = src.height - 1 - y;
          break;
        default:
          break;
      }
      // Indexed with the destination width w, not the source width.
      out[static_cast<size_t>(ny) * w + nx] = line[static_cast<size_t>(x)];
    }
  }
  // Every pixel is placed in out before any row is written, because a rotated destination row
  // gathers pixels from many source rows.
  for (INT y = 0; y < h; ++y) argbToRow(dst, y, 0, w, &out[static_cast<size_t>(y) * w]);
  return true;
}

}  // namespace

GpStatus encodeJpeg(GpImage* image, const EncodeOptions& options, std::vector<BYTE>& outBytes) {
  Frame* src = image->frame();
  if (!src) return GenericError;
  Frame rgb;
  // Transformation values in the closed range Rotate90 to FlipVertical go through transformed; any
  // other value is ignored.
  if (options.transformation >= EncoderValueTransformRotate90 &&
      options.transformation <= EncoderValueTransformFlipVertical) {
    if (!transformed(*src, options.transformation, rgb)) return OutOfMemory;
  } else if (src->format != PixelFormat24bppRGB) {
    // Transparent pixels are flattened onto black, as the colour channels hold them.
    if (!rgb.allocate(src->width, src->height, PixelFormat24bppRGB)) return OutOfMemory;
    std::vector<ARGB> line(static_cast<size_t>(src->width));
    for (INT y = 0; y < src->height; ++y) {
      rowToArgb(*src, y, 0, src->width, line.data());
      argbToRow(rgb, y, 0, src->width, line.data());
    }
  }
  // rgb stays empty when the source is already 24bpp and untransformed; in that case the source
  // rows are encoded directly.
  const Frame& f = rgb.bits.empty() ? *src : rgb;
  const std::vector<BYTE> exif = buildExif(image);

  jpeg_compress_struct cinfo;
  ErrorMgr err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = onError;
  err.pub.output_message = onMessage;
  // jpeg_mem_dest allocates this buffer with malloc, so it is released with free on both the
  // success and the error path.
  unsigned char* mem = nullptr;
  unsigned long memSize = 0;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::free(mem);
    return GenericError;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &mem, &memSize);
  cinfo.image_width = static_cast<JDIMENSION>(f.width);
  cinfo.image_height = static_cast<JDIMENSION>(f.height);
  cinfo.input_components = 3;
  // Rows are fed as three components in B, G, R byte order, matching the frame layout.
  cinfo.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&cinfo);
  // Quality is clamped to 0..100. TRUE limits the quantization tables to baseline (8-bit) values.
  jpeg_set_quality(&cinfo, std::clamp(options.quality, 0, 100), TRUE);
  // Density is always written per inch, rounded and clamped to 1..65535: 0 dpi writes 1, and
  // 299.72 writes 300.
  cinfo.density_unit = 1;
  cinfo.X_density = static_cast<UINT16>(std::clamp(image->dpiX, 1.0f, 65535.0f) + 0.5f);
  cinfo.Y_density = static_cast<UINT16>(std::clamp(image->dpiY, 1.0f, 65535.0f) + 0.5f);
  jpeg_start_compress(&cinfo, TRUE);
  // A marker payload can be at most 65533 bytes because its two-byte length counts itself; a
  // larger EXIF block is dropped. Markers go after jpeg_start_compress and before the first
  // scanline.
  if (!exif.empty() && exif.size() <= 65533)
    jpeg_write_marker(&cinfo, JPEG_APP0 + 1, exif.data(), static_cast<unsigned>(exif.size()));
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<BYTE*>(f.row(static_cast<INT>(cinfo.next_scanline)));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  outBytes.assign(mem, mem + memSize);
  std::free(mem);
  return Ok;
}

}  // namespace gdip
