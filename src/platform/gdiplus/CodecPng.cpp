// PNG through libpng: decoded to 32-bit ARGB when the file has alpha (an alpha channel or
// a transparency chunk), else to 24-bit RGB; encoded from 32-bit ARGB or 24-bit RGB.
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "platform/gdiplus/ImageCore.h"

namespace gdip {
namespace {

// Cursor over the input for libpng's read callback; readMem keeps pos at or below size.
struct MemReader {
  const BYTE* data;
  size_t size;
  size_t pos;
};

void readMem(png_structp png, png_bytep out, png_size_t count) {
  auto* r = static_cast<MemReader*>(png_get_io_ptr(png));
  // Written as count > size - pos so the comparison cannot overflow. A short read raises a libpng
  // error, which longjmps out through quietError.
  if (count > r->size - r->pos) png_error(png, "truncated");
  std::memcpy(out, r->data + r->pos, count);
  r->pos += count;
}

void writeMem(png_structp png, png_bytep data, png_size_t count) {
  auto* out = static_cast<std::vector<BYTE>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + count);
}
void flushMem(png_structp) {}
void quietWarning(png_structp, png_const_charp) {}
// libpng requires error handlers not to return; this one jumps to the setjmp in decodePng or
// encodePng.
[[noreturn]] void quietError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

}  // namespace

GpStatus decodePng(const BYTE* data, size_t size, GpImage* image) {
  if (size < 8 || png_sig_cmp(data, 0, 8) != 0) return UnknownImageFormat;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, quietError, quietWarning);
  if (!png) return OutOfMemory;
  png_infop info = png_create_info_struct(png);
  MemReader reader{data, size, 0};
  Frame frame;
  std::vector<png_bytep> rows;
  // After setjmp, every libpng error, truncation included, returns UnknownImageFormat.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return UnknownImageFormat;
  }
  png_set_read_fn(png, &reader, readMem);
  // png_read_info rejects a width or height above kMaxDimension.
  png_set_user_limits(png, kMaxDimension, kMaxDimension);
  png_read_info(png, info);
  const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  const int colorType = png_get_color_type(png, info);
  // Decided from the original colour type before any transforms, so a palette or gray file with a
  // tRNS chunk becomes ARGB.
  const bool alpha = (colorType & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
  // The transforms below turn palettes and low-bit gray into 8-bit samples and tRNS into an alpha
  // channel, cut 16-bit samples to 8 bits, turn gray into RGB, and order bytes as B, G, R(, A)
  // like the frame rows.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_bgr(png);
  if (alpha) {
    // Supplies an opaque alpha byte after the colour bytes when the expanded rows carry no alpha
    // of their own.
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  }
  // Makes png_read_image run every interlace pass into the rows.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (!frame.allocate(static_cast<INT>(w), static_cast<INT>(h),
                      alpha ? PixelFormat32bppARGB : PixelFormat24bppRGB)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return OutOfMemory;
  }
  // The rows libpng is about to write must fit in the frame stride.
  if (png_get_rowbytes(png, info) > static_cast<size_t>(frame.stride)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return UnknownImageFormat;
  }
  rows.resize(h);
  for (png_uint_32 y = 0; y < h; ++y) rows[y] = frame.row(static_cast<INT>(y));
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_uint_32 resX = 0, resY = 0;
  int unit = 0;
  image->flags = ImageFlagsHasRealPixelSize | ImageFlagsReadOnly | ImageFlagsColorSpaceRGB;
  if (png_get_pHYs(png, info, &resX, &resY, &unit) && unit == PNG_RESOLUTION_METER && resX && resY) {
    // Pixels per metre to dpi: 3780 * 0.0254 = 96.01.
    image->dpiX = static_cast<REAL>(resX * 0.0254);
    image->dpiY = static_cast<REAL>(resY * 0.0254);
    image->flags |= ImageFlagsHasRealDPI;
  }
  png_destroy_read_struct(&png, &info, nullptr);
  image->type = ImageTypeBitmap;
  image->rawFormat = ImageFormatPNG;
  image->frames.clear();
  image->frames.push_back(std::move(frame));
  image->activeFrame = 0;
  syncActive(image);
  return Ok;
}

GpStatus encodePng(GpImage* image, std::vector<BYTE>& out) {
  Frame* src = image->frame();
  if (!src) return GenericError;
  // Alpha comes from straight or premultiplied alpha formats, or from an indexed palette flagged
  // as having alpha. Anything else is written as RGB.
  const bool alpha = (src->format & PixelFormatAlpha) || (src->format & PixelFormatPAlpha) ||
                     (IsIndexedPixelFormat(src->format) && (src->paletteFlags & PaletteFlagsHasAlpha));
  Frame conv;
  const PixelFormat want = alpha ? PixelFormat32bppARGB : PixelFormat24bppRGB;
  const Frame* f = src;
  if (src->format != want) {
    if (!conv.allocate(src->width, src->height, want)) return OutOfMemory;
    std::vector<ARGB> line(static_cast<size_t>(src->width));
    for (INT y = 0; y < src->height; ++y) {
      rowToArgb(*src, y, 0, src->width, line.data());
      argbToRow(conv, y, 0, src->width, line.data());
    }
    f = &conv;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, quietError, quietWarning);
  if (!png) return OutOfMemory;
  png_infop info = png_create_info_struct(png);
  out.clear();
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return GenericError;
  }
  png_set_write_fn(png, &out, writeMem, flushMem);
  png_set_IHDR(png, info, static_cast<png_uint_32>(f->width), static_cast<png_uint_32>(f->height), 8,
               alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Dpi to pixels per metre, rounded: 96 / 0.0254 = 3779.53, plus 0.5, truncates to 3780.
  png_set_pHYs(png, info, static_cast<png_uint_32>(image->dpiX / 0.0254 + 0.5),
               static_cast<png_uint_32>(image->dpiY / 0.0254 + 0.5), PNG_RESOLUTION_METER);
  png_write_info(png, info);
  // Tells libpng that the rows are in B, G, R(, A) order, as frames store them.
  png_set_bgr(png);
  for (INT y = 0; y < f->height; ++y) png_write_row(png, const_cast<BYTE*>(f->row(y)));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return Ok;
}

}  // namespace gdip
