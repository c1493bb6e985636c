// The image half of the flat API: loading, bitmaps, attributes, frames, property items,
// palettes, LockBits, thumbnails, codec lists and saving.
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/gdi/Gdi.h"
#include "platform/gdiplus/ImageCore.h"

using gdip::Frame;

namespace {

// Startup tokens come from this counter, so the first token is 1 and each later startup gets the
// next value; the atomic increment keeps concurrent startups from sharing a token.
std::atomic<ULONG_PTR> gTokens{0};

// Picks a decoder by trying them in turn, so the order of the table decides which format wins when
// several could claim the same bytes.
GpStatus decodeAny(const BYTE* data, size_t size, GpImage* image) {
  using Decoder = GpStatus (*)(const BYTE*, size_t, GpImage*);
  // A leading 0xFF 0xD8 goes straight to the JPEG decoder without consulting the table below.
  if (size >= 2 && data[0] == 0xFF && data[1] == 0xD8) return gdip::decodeJpeg(data, size, image, true);
  static const Decoder decoders[] = {gdip::decodePng, gdip::decodeGif, gdip::decodeTiff,
                                     gdip::decodeBmp, gdip::decodeIco, gdip::decodeMetafileHeader};
  // A decoder that returns UnknownImageFormat passes the bytes on; any other status, success or
  // failure, ends the search and is returned as it stands.
  for (Decoder d : decoders) {
    const GpStatus st = d(data, size, image);
    if (st != UnknownImageFormat) return st;
  }
  return OutOfMemory;  // what GDI+ answers for bytes it cannot read as an image
}

// Allocates the image before decoding and deletes it if the decode fails, so on any failure the
// caller owns nothing.
GpStatus loadBytes(const BYTE* data, size_t size, GpImage** out) {
  if (!out) return InvalidParameter;
  *out = nullptr;
  if (!data || size == 0) return InvalidParameter;
  auto* image = new GpImage;
  const GpStatus st = decodeAny(data, size, image);
  if (st != Ok) {
    delete image;
    return st;
  }
  *out = image;
  return Ok;
}

GpStatus loadFile(const WCHAR* fileName, GpImage** out) {
  if (!out || !fileName) return InvalidParameter;
  *out = nullptr;
  std::vector<BYTE> bytes;
  GpStatus st = Ok;
  // readFile reports its own failure status through st, which is passed back unchanged.
  if (!gdip::readFile(fileName, bytes, st)) return st;
  return loadBytes(bytes.data(), bytes.size(), out);
}

// A bitmap "created from" a file is an editable bitmap: decode everything now.
GpStatus asBitmap(GpStatus st, GpImage* image) {
  if (st != Ok) return st;
  if (image->type != ImageTypeBitmap || !image->frame()) return InvalidParameter;
  return Ok;
}

struct Codec {
  ImageCodecInfo info;
};

// Signature bytes for the codec table, one pattern per encoder; the length of each must agree with
// the signature size given in kEncoders.
constexpr BYTE kSigBmp[] = {'B', 'M'};
constexpr BYTE kSigJpg[] = {0xFF, 0xD8};
constexpr BYTE kSigGif[] = {'G', 'I', 'F'};
constexpr BYTE kSigTif[] = {'I', 'I'};
constexpr BYTE kSigPng[] = {0x89, 'P', 'N', 'G'};
// An all-0xFF mask means every signature byte has to match exactly; four bytes covers the longest
// pattern.
constexpr BYTE kMask[] = {0xFF, 0xFF, 0xFF, 0xFF};

// Every built-in CLSID shares all fields but the first, so one helper builds them all from that
// value.
constexpr CLSID clsidOf(DWORD last) {
  return CLSID{last, 0x1a04, 0x11d3, {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
}
constexpr CLSID kClsidBmp = clsidOf(0x557cf400);
constexpr CLSID kClsidJpeg = clsidOf(0x557cf401);
constexpr CLSID kClsidGif = clsidOf(0x557cf402);
constexpr CLSID kClsidTiff = clsidOf(0x557cf405);
constexpr CLSID kClsidPng = clsidOf(0x557cf406);
constexpr CLSID kClsidIcon = clsidOf(0x557cf407);

// Each entry declares one signature whose size (2, 2, 3, 2, 4) equals the length of its kSig
// array. The string and signature pointers refer to static data, so copies of an entry stay valid
// without owning anything.
const ImageCodecInfo kEncoders[] = {
    {kClsidBmp, ImageFormatBMP, u"Built-in BMP Codec", nullptr, u"BMP", u"*.BMP;*.DIB;*.RLE", u"image/bmp",
     0x10007, 1, 1, 2, kSigBmp, kMask},
    {kClsidJpeg, ImageFormatJPEG, u"Built-in JPEG Codec", nullptr, u"JPEG", u"*.JPG;*.JPEG;*.JPE;*.JFIF",
     u"image/jpeg", 0x10007, 1, 1, 2, kSigJpg, kMask},
    {kClsidGif, ImageFormatGIF, u"Built-in GIF Codec", nullptr, u"GIF", u"*.GIF", u"image/gif", 0x10007, 1, 1,
     3, kSigGif, kMask},
    {kClsidTiff, ImageFormatTIFF, u"Built-in TIFF Codec", nullptr, u"TIFF", u"*.TIF;*.TIFF", u"image/tiff",
     0x10007, 1, 1, 2, kSigTif, kMask},
    {kClsidPng, ImageFormatPNG, u"Built-in PNG Codec", nullptr, u"PNG", u"*.PNG", u"image/png", 0x10007, 1, 1,
     4, kSigPng, kMask},
};
// The icon codec is listed only among decoders and carries no signature (count and size zero, null
// pattern and mask).
const ImageCodecInfo kIconDecoder = {kClsidIcon,
                                     ImageFormatIcon,
                                     u"Built-in ICO Codec",
                                     nullptr,
                                     u"ICO",
                                     u"*.ICO",
                                     u"image/x-icon",
                                     0x10006,
                                     1,
                                     0,
                                     0,
                                     nullptr,
                                     nullptr};

// Reports five entries for encoders and six for decoders; the byte size is just the count times
// the struct size, because the strings are not copied into the caller's block.
GpStatus listCodecs(bool decoders, UINT* count, UINT* size) {
  if (!count || !size) return InvalidParameter;
  const UINT n = static_cast<UINT>(std::size(kEncoders)) + (decoders ? 1 : 0);
  *count = n;
  *size = n * sizeof(ImageCodecInfo);
  return Ok;
}

// The caller must pass back exactly the count and size that the matching Size call gave; any other
// pair, or a null buffer, returns GenericError.
GpStatus copyCodecs(bool decoders, UINT count, UINT size, ImageCodecInfo* out) {
  UINT n = 0, bytes = 0;
  listCodecs(decoders, &n, &bytes);
  if (!out || count != n || size != bytes) return GenericError;
  // The encoder entries always fill the first five slots; for the decoder list the icon entry then
  // takes the sixth and last slot.
  std::memcpy(out, kEncoders, sizeof(kEncoders));
  if (decoders) out[n - 1] = kIconDecoder;
  return Ok;
}

// Collects encoder options, then dispatches on the CLSID; a locked bitmap cannot be saved while
// its pixels may be changing.
GpStatus encode(GpImage* image, const CLSID* encoder, const EncoderParameters* params,
                std::vector<BYTE>& out) {
  if (!image || !encoder) return InvalidParameter;
  if (image->locked) return WrongState;
  gdip::EncodeOptions options;
  if (params) {
    for (UINT i = 0; i < params->Count; ++i) {
      const EncoderParameter& p = params->Parameter[i];
      // Only LONG-typed parameters with a value are used and only their first value is read. A
      // repeated GUID overwrites the earlier one, and GUIDs other than quality and transformation
      // are ignored.
      if (p.NumberOfValues < 1 || !p.Value || p.Type != EncoderParameterValueTypeLong) continue;
      const LONG v = *static_cast<const LONG*>(p.Value);
      if (p.Guid == EncoderQuality)
        options.quality = static_cast<INT>(v);
      else if (p.Guid == EncoderTransformation)
        options.transformation = static_cast<INT>(v);
    }
  }
  // Parameters are parsed before this check, but a metafile is rejected whatever the options.
  if (image->type != ImageTypeBitmap) return NotImplemented;  // metafiles cannot be rasterised here
  // Only the JPEG encoder receives the options; the other formats ignore any parameters.
  if (*encoder == kClsidJpeg) return gdip::encodeJpeg(image, options, out);
  if (*encoder == kClsidPng) return gdip::encodePng(image, out);
  if (*encoder == kClsidGif) return gdip::encodeGif(image, out);
  if (*encoder == kClsidTiff) return gdip::encodeTiff(image, out);
  if (*encoder == kClsidBmp) return gdip::encodeBmp(image, out);
  return FileNotFound;  // no such encoder
}

}  // namespace

GpStatus GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, void*) {
  if (!token || !input) return InvalidParameter;
  // Versions 1 and 2 are accepted; the token is handed out only after the version check passes.
  if (input->GdiplusVersion != 1 && input->GdiplusVersion != 2) return UnsupportedGdiplusVersion;
  *token = ++gTokens;
  return Ok;
}
// Shutdown keeps no per-token state, so the token is accepted and ignored.
void GdiplusShutdown(ULONG_PTR) {}
// A zero-byte request asks malloc for one byte instead of calling malloc(0).
void* GdipAlloc(size_t size) { return std::malloc(size ? size : 1); }
void GdipFree(void* ptr) { std::free(ptr); }

GpStatus GdipLoadImageFromFile(const WCHAR* fileName, GpImage** image) { return loadFile(fileName, image); }
GpStatus GdipLoadImageFromFileICM(const WCHAR* fileName, GpImage** image) {
  return loadFile(fileName, image);
}
GpStatus GdipLoadImageFromMemory(const void* data, size_t size, GpImage** image) {
  return loadBytes(static_cast<const BYTE*>(data), size, image);
}

GpStatus GdipCreateBitmapFromFile(const WCHAR* fileName, GpBitmap** bitmap) {
  GpStatus st = loadFile(fileName, bitmap);
  // asBitmap only runs after a successful load; if it rejects the image, the next line disposes it
  // and clears the output.
  st = st == Ok ? asBitmap(st, *bitmap) : st;
  if (st != Ok && bitmap && *bitmap) GdipDisposeImage(*bitmap), *bitmap = nullptr;
  return st;
}
GpStatus GdipCreateBitmapFromFileICM(const WCHAR* fileName, GpBitmap** bitmap) {
  return GdipCreateBitmapFromFile(fileName, bitmap);
}
GpStatus GdipCreateBitmapFromMemory(const void* data, size_t size, GpBitmap** bitmap) {
  GpStatus st = loadBytes(static_cast<const BYTE*>(data), size, bitmap);
  st = st == Ok ? asBitmap(st, *bitmap) : st;
  if (st != Ok && bitmap && *bitmap) GdipDisposeImage(*bitmap), *bitmap = nullptr;
  return st;
}

// Allocates a new frame and, when scan0 is given, copies the caller's rows into it; the bitmap
// never points at the caller's memory.
GpStatus GdipCreateBitmapFromScan0(INT width, INT height, INT stride, PixelFormat format, BYTE* scan0,
                                   GpBitmap** bitmap) {
  if (!bitmap) return InvalidParameter;
  *bitmap = nullptr;
  Frame f;
  if (width <= 0 || height <= 0 || !gdip::isSupportedFormat(format)) return InvalidParameter;
  if (!f.allocate(width, height, format)) return OutOfMemory;
  if (scan0) {
    // Bytes of real pixel data per row, rounded up to whole bytes: 10 pixels at 1 bpp gives (10 +
    // 7) / 8 = 2.
    const size_t rowBytes = (static_cast<size_t>(width) * GetPixelFormatSize(format) + 7) / 8;
    // A negative stride is allowed, so scan0 + stride * y walks backwards for bottom-up input;
    // only its magnitude has to cover a full row.
    if (std::abs(stride) < static_cast<INT>(rowBytes)) return InvalidParameter;
    for (INT y = 0; y < height; ++y)
      std::memcpy(f.row(y), scan0 + static_cast<ptrdiff_t>(stride) * y, rowBytes);
  }
  *bitmap = gdip::newBitmap(std::move(f));
  return Ok;
}

// The palette handle is ignored; the pixels are always read back as 24-bit or 32-bit RGB.
GpStatus GdipCreateBitmapFromHBITMAP(HBITMAP hbm, HPALETTE, GpBitmap** bitmap) {
  if (!bitmap || !hbm) return InvalidParameter;
  *bitmap = nullptr;
  BITMAP info;
  if (!GetObject(hbm, sizeof info, &info) || info.bmWidth <= 0 || info.bmHeight == 0) return InvalidParameter;
  // A negative bmHeight marks a top-down bitmap, so the absolute value is the row count.
  const INT w = info.bmWidth, h = info.bmHeight < 0 ? -info.bmHeight : info.bmHeight;
  // 32-bit bitmaps become 32bppRGB: their alpha is dropped, as callers that want it copy
  // the bits themselves; everything else is read as 24-bit RGB.
  const PixelFormat format = info.bmBitsPixel == 32 ? PixelFormat32bppRGB : PixelFormat24bppRGB;
  Frame f;
  if (!f.allocate(w, h, format)) return OutOfMemory;
  // Room for the colour masks that GetDIBits may copy after the header.
  struct {
    BITMAPINFO bi;
    RGBQUAD masks[3];
  } query{};
  BITMAPINFO& bi = query.bi;
  bi.bmiHeader.biWidth = w;
  // A negative height asks GetDIBits for top-down rows, so row 0 of the frame receives the top
  // scan line.
  bi.bmiHeader.biHeight = -h;  // top-down rows
  bi.bmiHeader.biBitCount = static_cast<WORD>(format == PixelFormat32bppRGB ? 32 : 24);
  bi.bmiHeader.biCompression = BI_RGB;
  HDC dc = CreateCompatibleDC(nullptr);
  const int lines = GetDIBits(dc, hbm, 0, static_cast<UINT>(h), f.bits.data(), &bi, DIB_RGB_COLORS);
  DeleteDC(dc);
  // Fewer lines than requested means the read failed; the frame is dropped and no bitmap is
  // returned.
  if (lines != h) return InvalidParameter;
  *bitmap = gdip::newBitmap(std::move(f));
  return Ok;
}

// Builds a 32-bit top-down DIB section and fills it from the active frame, converting every row to
// ARGB.
GpStatus GdipCreateHBITMAPFromBitmap(GpBitmap* bitmap, HBITMAP* hbm, ARGB background) {
  if (!bitmap || !hbm) return InvalidParameter;
  *hbm = nullptr;
  Frame* f = bitmap->frame();
  if (!f) return InvalidParameter;
  BITMAPINFO bi{};
  bi.bmiHeader.biWidth = f->width;
  bi.bmiHeader.biHeight = -f->height;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP result = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!result || !bits) return OutOfMemory;
  // Only the background's alpha byte is tested: zero leaves the converted pixels, alpha included,
  // as they are, and any other value flattens each pixel over the background's RGB.
  const UINT bgA = background >> 24;
  for (INT y = 0; y < f->height; ++y) {
    // A 32-bit row is always a multiple of four bytes, so rows in the DIB sit width ARGB values
    // apart with no padding.
    ARGB* row = static_cast<ARGB*>(bits) + static_cast<size_t>(y) * f->width;
    gdip::rowToArgb(*f, y, 0, f->width, row);
    if (bgA == 0) continue;
    for (INT x = 0; x < f->width; ++x) {  // composed over the background colour
      const ARGB c = row[x];
      const UINT a = c >> 24;
      auto mix = [&](int s) {
        // Rounded blend of one channel: a channel of 200 with alpha 128 over a background channel
        // of 0 gives (25600 + 0 + 127) / 255 = 100.
        return ((((c >> s) & 255) * a + ((background >> s) & 255) * (255 - a)) + 127) / 255;
      };
      // The blended pixel is stored fully opaque, since the background has already filled in the
      // transparency.
      row[x] = 0xFF000000u | (mix(16) << 16) | (mix(8) << 8) | mix(0);
    }
  }
  *hbm = result;
  return Ok;
}

// Copies the image field by field; lock state and any lock buffer are not copied, so the clone
// always starts unlocked.
GpStatus GdipCloneImage(GpImage* image, GpImage** clone) {
  if (!image || !clone) return InvalidParameter;
  auto* copy = new GpImage;
  copy->type = image->type;
  copy->rawFormat = image->rawFormat;
  copy->flags = image->flags;
  copy->dpiX = image->dpiX, copy->dpiY = image->dpiY;
  copy->width = image->width, copy->height = image->height, copy->format = image->format;
  copy->frames = image->frames;
  copy->frameDimension = image->frameDimension;
  copy->activeFrame = image->activeFrame;
  copy->properties = image->properties;
  // The pending JPEG data is copied into a new object, so the clone and the original each own
  // their own.
  if (image->pending) copy->pending = std::make_unique<gdip::PendingJpeg>(*image->pending);
  *clone = copy;
  return Ok;
}

GpStatus GdipDisposeImage(GpImage* image) {
  if (!image) return InvalidParameter;
  delete image;
  return Ok;
}

GpStatus GdipGetImageType(GpImage* image, ImageType* type) {
  if (!image || !type) return InvalidParameter;
  *type = image->type;
  return Ok;
}

GpStatus GdipGetImageFlags(GpImage* image, UINT* flags) {
  if (!image || !flags) return InvalidParameter;
  // Starts from the stored flags and, for bitmaps only, adds the flags that follow from the
  // current pixel format and the active frame's palette.
  UINT f = image->flags;
  if (image->type == ImageTypeBitmap) {
    const bool alpha = (image->format & (PixelFormatAlpha | PixelFormatPAlpha)) != 0;
    bool paletteAlpha = false;
    // An indexed bitmap gets its alpha from its palette: an 8bpp image whose palette has a
    // non-opaque entry reports both HasAlpha and HasTranslucent.
    if (IsIndexedPixelFormat(image->format) && !image->frames.empty())
      paletteAlpha = (image->frames[image->activeFrame].paletteFlags & PaletteFlagsHasAlpha) != 0;
    if (alpha || paletteAlpha) f |= ImageFlagsHasAlpha;
    if (paletteAlpha) f |= ImageFlagsHasTranslucent;
    // A bitmap with no colour space flag yet is reported as RGB.
    if (!(f & (ImageFlagsColorSpaceRGB | ImageFlagsColorSpaceGRAY))) f |= ImageFlagsColorSpaceRGB;
  }
  *flags = f;
  return Ok;
}

GpStatus GdipGetImageRawFormat(GpImage* image, GUID* format) {
  if (!image || !format) return InvalidParameter;
  *format = image->rawFormat;
  return Ok;
}

GpStatus GdipGetImageBounds(GpImage* image, GpRectF* rect, GpUnit* unit) {
  if (!image || !rect || !unit) return InvalidParameter;
  *rect = GpRectF{0, 0, static_cast<REAL>(image->width), static_cast<REAL>(image->height)};
  *unit = UnitPixel;
  return Ok;
}

GpStatus GdipGetImageWidth(GpImage* image, UINT* width) {
  if (!image || !width) return InvalidParameter;
  *width = static_cast<UINT>(image->width);
  return Ok;
}
GpStatus GdipGetImageHeight(GpImage* image, UINT* height) {
  if (!image || !height) return InvalidParameter;
  *height = static_cast<UINT>(image->height);
  return Ok;
}
GpStatus GdipGetImageHorizontalResolution(GpImage* image, REAL* dpi) {
  if (!image || !dpi) return InvalidParameter;
  *dpi = image->dpiX;
  return Ok;
}
GpStatus GdipGetImageVerticalResolution(GpImage* image, REAL* dpi) {
  if (!image || !dpi) return InvalidParameter;
  *dpi = image->dpiY;
  return Ok;
}
GpStatus GdipBitmapSetResolution(GpBitmap* bitmap, REAL dpiX, REAL dpiY) {
  // Written as !(dpi > 0) so that NaN is refused along with zero and negative values.
  if (!bitmap || !(dpiX > 0) || !(dpiY > 0)) return InvalidParameter;
  bitmap->dpiX = dpiX, bitmap->dpiY = dpiY;
  bitmap->flags |= ImageFlagsHasRealDPI;  // a resolution given on purpose is a real one
  return Ok;
}
GpStatus GdipGetImagePixelFormat(GpImage* image, PixelFormat* format) {
  if (!image || !format) return InvalidParameter;
  *format = image->format;
  return Ok;
}

GpStatus GdipImageRotateFlip(GpImage* image, RotateFlipType type) {
  if (!image) return InvalidParameter;
  Frame* src = image->frame();
  if (!src) return InvalidParameter;
  // Checked after the frame lookup, so an image with no frame reports InvalidParameter even while
  // locked.
  if (image->locked) return WrongState;
  if (type == RotateNoneFlipNone) return Ok;
  // Odd values of the rotate-flip type turn the image by 90 or 270 degrees, so width and height
  // swap.
  const bool swap = (type & 1) != 0;
  Frame dst;
  // Indexed sources are rebuilt as 32bppARGB, so rotating an indexed bitmap changes its pixel
  // format; other formats are kept.
  const PixelFormat fmt = IsIndexedPixelFormat(src->format) ? PixelFormat32bppARGB : src->format;
  if (!dst.allocate(swap ? src->height : src->width, swap ? src->width : src->height, fmt))
    return OutOfMemory;
  std::vector<ARGB> line(static_cast<size_t>(src->width));
  // The whole result is gathered as ARGB first and written to the new frame only after every
  // source pixel has been placed.
  std::vector<ARGB> all(static_cast<size_t>(dst.width) * dst.height);
  for (INT y = 0; y < src->height; ++y) {
    gdip::rowToArgb(*src, y, 0, src->width, line.data());
    for (INT x = 0; x < src->width; ++x) {
      // Types 4 and up mirror x before the rotation. Trace for type 1 on a 3x2 source: pixel (0,0)
      // goes to nx = 2 - 1 - 0 = 1, ny = 0, the top-right of the 2-wide result, which is a
      // clockwise turn.
      INT fx = (type >= 4) ? src->width - 1 - x : x, fy = y;  // flip X first
      INT nx = fx, ny = fy;
      switch (type & 3) {
        case 1:
          nx = src->height - 1 - fy, ny = fx;
          break;
        case 2:
          nx = src->width - 1 - fx, ny = src->height - 1 - fy;
          break;
        case 3:
          nx = fy, ny = src->width - 1 - fx;
          break;
        default:
          break;
      }
      all[static_cast<size_t>(ny) * dst.width + nx] = line[static_cast<size_t>(x)];
    }
  }
  for (INT y = 0; y < dst.height; ++y)
    gdip::argbToRow(dst, y, 0, dst.width, &all[static_cast<size_t>(y) * dst.width]);
  *src = std::move(dst);
  gdip::syncActive(image);
  return Ok;
}

// Frames.
GpStatus GdipImageGetFrameDimensionsCount(GpImage* image, UINT* count) {
  if (!image || !count) return InvalidParameter;
  *count = 1;
  return Ok;
}
GpStatus GdipImageGetFrameDimensionsList(GpImage* image, GUID* dimensions, UINT count) {
  if (!image || !dimensions || count != 1) return InvalidParameter;
  dimensions[0] = image->frameDimension;
  return Ok;
}
GpStatus GdipImageGetFrameCount(GpImage* image, const GUID* dimension, UINT* count) {
  if (!image || !dimension || !count) return InvalidParameter;
  if (!(*dimension == image->frameDimension)) return InvalidParameter;
  *count = image->pending || image->frames.empty() ? 1 : static_cast<UINT>(image->frames.size());
  return Ok;
}
GpStatus GdipImageSelectActiveFrame(GpImage* image, const GUID* dimension, UINT index) {
  if (!image || !dimension) return InvalidParameter;
  if (!(*dimension == image->frameDimension)) return InvalidParameter;
  if (image->locked) return WrongState;
  // Uses the same count as GdipImageGetFrameCount, so index 0 is the only value accepted for
  // pending or frameless images.
  const UINT n = image->pending || image->frames.empty() ? 1 : static_cast<UINT>(image->frames.size());
  if (index >= n) return InvalidParameter;
  // Selecting frame 0 of a pending or frameless image succeeds but changes nothing.
  if (!image->pending && !image->frames.empty()) {
    image->activeFrame = index;
    gdip::syncActive(image);
  }
  return Ok;
}

// Property items.
GpStatus GdipGetPropertyCount(GpImage* image, UINT* count) {
  if (!image || !count) return InvalidParameter;
  *count = static_cast<UINT>(image->properties.size());
  return Ok;
}
GpStatus GdipGetPropertyIdList(GpImage* image, UINT count, PROPID* list) {
  if (!image || !list) return InvalidParameter;
  // The caller's count must equal the number of properties exactly, not just be large enough.
  if (count != image->properties.size()) return InvalidParameter;
  for (UINT i = 0; i < count; ++i) list[i] = image->properties[i].id;
  return Ok;
}
GpStatus GdipGetPropertyItemSize(GpImage* image, PROPID id, UINT* size) {
  if (!image || !size) return InvalidParameter;
  const gdip::OwnedProperty* p = image->findProperty(id);
  if (!p) return PropertyNotFound;
  *size = static_cast<UINT>(sizeof(PropertyItem) + p->value.size());
  return Ok;
}
GpStatus GdipGetPropertyItem(GpImage* image, PROPID id, UINT size, PropertyItem* buffer) {
  if (!image || !buffer) return InvalidParameter;
  const gdip::OwnedProperty* p = image->findProperty(id);
  if (!p) return PropertyNotFound;
  // The size must match GdipGetPropertyItemSize exactly.
  if (size != sizeof(PropertyItem) + p->value.size()) return InvalidParameter;
  buffer->id = p->id;
  buffer->length = static_cast<ULONG>(p->value.size());
  buffer->type = p->type;
  // value points just past the header inside the caller's buffer, so the returned item is
  // self-contained and lives as long as that buffer.
  buffer->value = reinterpret_cast<BYTE*>(buffer) + sizeof(PropertyItem);
  if (!p->value.empty()) std::memcpy(buffer->value, p->value.data(), p->value.size());
  return Ok;
}
GpStatus GdipSetPropertyItem(GpImage* image, const PropertyItem* item) {
  // A zero-length item may carry a null value; any non-zero length needs data.
  if (!image || !item || (item->length && !item->value)) return InvalidParameter;
  image->setProperty(item->id, item->type, item->value, item->length);
  return Ok;
}
GpStatus GdipRemovePropertyItem(GpImage* image, PROPID id) {
  if (!image) return InvalidParameter;
  // Only the first property with this id is removed; returning right after erase keeps the loop
  // from touching the invalidated iterator.
  for (auto it = image->properties.begin(); it != image->properties.end(); ++it)
    if (it->id == id) {
      image->properties.erase(it);
      return Ok;
    }
  return PropertyNotFound;
}

// Palettes.
GpStatus GdipGetImagePaletteSize(GpImage* image, INT* size) {
  if (!image || !size) return InvalidParameter;
  Frame* f = image->frame();
  const size_t n = f ? f->palette.size() : 0;
  *size = static_cast<INT>(sizeof(UINT) * 2 + sizeof(ARGB) * std::max<size_t>(n, 1));
  return Ok;
}
GpStatus GdipGetImagePalette(GpImage* image, ColorPalette* palette, INT size) {
  if (!image || !palette) return InvalidParameter;
  Frame* f = image->frame();
  const size_t n = f ? f->palette.size() : 0;
  // Needs only the header and the actual entries, so the size from GdipGetImagePaletteSize is
  // always large enough.
  if (size < static_cast<INT>(sizeof(UINT) * 2 + sizeof(ARGB) * n)) return InvalidParameter;
  palette->Flags = f ? f->paletteFlags : 0;
  palette->Count = static_cast<UINT>(n);
  if (n) std::memcpy(palette->Entries, f->palette.data(), n * sizeof(ARGB));
  return Ok;
}
GpStatus GdipSetImagePalette(GpImage* image, const ColorPalette* palette) {
  // Accepts 1 to 256 entries; an empty palette cannot be set.
  if (!image || !palette || palette->Count == 0 || palette->Count > 256) return InvalidParameter;
  Frame* f = image->frame();
  if (!f) return InvalidParameter;
  f->palette.assign(palette->Entries, palette->Entries + palette->Count);
  f->paletteFlags = palette->Flags;
  // HasAlpha is added whenever an entry is not fully opaque; the flags the caller passed are kept
  // and this never clears them.
  for (ARGB c : f->palette)
    if ((c >> 24) != 255) f->paletteFlags |= PaletteFlagsHasAlpha;
  return Ok;
}

// Pixels.
GpStatus GdipBitmapLockBits(GpBitmap* bitmap, const GpRect* rect, UINT flags, PixelFormat format,
                            BitmapData* data) {
  if (!bitmap || !data) return InvalidParameter;
  if (!(flags & (ImageLockModeRead | ImageLockModeWrite))) return InvalidParameter;
  if (bitmap->locked) return WrongState;
  Frame* f = bitmap->frame();
  if (!f) return InvalidParameter;
  const GpRect r = rect ? *rect : GpRect{0, 0, f->width, f->height};
  // Written as X > width - Width rather than X + Width > width so the sum cannot overflow for
  // large inputs.
  if (r.X < 0 || r.Y < 0 || r.Width <= 0 || r.Height <= 0 || r.X > f->width - r.Width ||
      r.Y > f->height - r.Height)
    return InvalidParameter;
  if (!gdip::isSupportedFormat(format)) return InvalidParameter;
  // Indexed views exist only of indexed bitmaps of that depth.
  if (IsIndexedPixelFormat(format) && format != f->format) return InvalidParameter;
  const UINT bpp = GetPixelFormatSize(format);
  const bool userBuffer = (flags & ImageLockModeUserInputBuf) != 0;
  // The lock's rectangle, mode and format are saved here because GdipBitmapUnlockBits uses these
  // saved values, not the fields of the caller's BitmapData.
  bitmap->lockRect = r;
  bitmap->lockMode = flags;
  bitmap->lockFormat = format;
  bitmap->lockDirect = false;
  data->Width = static_cast<UINT>(r.Width);
  data->Height = static_cast<UINT>(r.Height);
  data->PixelFormat = format;
  // Locks the frame memory directly when no conversion is needed; sub-byte formats also need the
  // rectangle to start on a byte boundary, so at 1 bpp X = 8 starts one byte into the row but X =
  // 3 goes through the copy path.
  if (format == f->format && !userBuffer && (bpp >= 8 || (r.X * bpp) % 8 == 0)) {
    data->Stride = f->stride;
    data->Scan0 = f->row(r.Y) + (static_cast<size_t>(r.X) * bpp) / 8;
    bitmap->lockDirect = true;
  } else {
    if (!userBuffer) {
      data->Stride = gdip::strideFor(r.Width, format);
      // The internal buffer is zeroed, so a write-only lock starts from zero pixels rather than
      // the bitmap's contents.
      bitmap->lockBuffer.assign(static_cast<size_t>(data->Stride) * r.Height, 0);
      data->Scan0 = bitmap->lockBuffer.data();
    } else if (!data->Scan0 || std::abs(data->Stride) < gdip::strideFor(r.Width, format) - 3) {
      return InvalidParameter;
    }
    if (flags & ImageLockModeRead) {
      std::vector<ARGB> line(static_cast<size_t>(r.Width));
      // Each row is converted through ARGB into this one-row frame of the requested format, which
      // shares the source palette so indexed values stay consistent.
      Frame tmp;
      tmp.width = r.Width, tmp.height = 1, tmp.format = format, tmp.stride = data->Stride,
      tmp.palette = f->palette;
      for (INT y = 0; y < r.Height; ++y) {
        gdip::rowToArgb(*f, r.Y + y, r.X, r.Width, line.data());
        tmp.bits.assign(static_cast<size_t>(std::abs(data->Stride)), 0);
        gdip::argbToRow(tmp, 0, 0, r.Width, line.data());
        // Only the row's pixel bytes are copied, so any padding in the caller's stride is left
        // untouched.
        std::memcpy(static_cast<BYTE*>(data->Scan0) + static_cast<ptrdiff_t>(data->Stride) * y,
                    tmp.bits.data(), (static_cast<size_t>(r.Width) * bpp + 7) / 8);
      }
    }
  }
  // Set last, once nothing can fail; while it is set, saving, rotating, frame selection and
  // per-pixel access all refuse the bitmap.
  bitmap->locked = true;
  data->Reserved = 1;
  return Ok;
}

GpStatus GdipBitmapUnlockBits(GpBitmap* bitmap, BitmapData* data) {
  if (!bitmap || !data) return InvalidParameter;
  if (!bitmap->locked) return WrongState;
  bitmap->locked = false;
  // Direct locks already changed the frame and read-only locks changed nothing, so neither has
  // anything to write back.
  if (bitmap->lockDirect || !(bitmap->lockMode & ImageLockModeWrite)) {
    bitmap->lockBuffer.clear();
    return Ok;
  }
  Frame* f = bitmap->frame();
  const GpRect r = bitmap->lockRect;
  const PixelFormat format = bitmap->lockFormat;
  Frame tmp;
  tmp.width = r.Width, tmp.height = 1, tmp.format = format, tmp.stride = gdip::strideFor(r.Width, format);
  tmp.palette = f->palette;
  std::vector<ARGB> line(static_cast<size_t>(r.Width));
  const size_t rowBytes = (static_cast<size_t>(r.Width) * GetPixelFormatSize(format) + 7) / 8;
  for (INT y = 0; y < r.Height; ++y) {
    tmp.bits.assign(static_cast<size_t>(tmp.stride), 0);
    // Rows are read using the caller's Scan0 and Stride, so data must still describe the buffer
    // returned by the matching lock.
    std::memcpy(tmp.bits.data(),
                static_cast<const BYTE*>(data->Scan0) + static_cast<ptrdiff_t>(data->Stride) * y, rowBytes);
    gdip::rowToArgb(tmp, 0, 0, r.Width, line.data());
    // Each row goes through ARGB into the saved lock rectangle, which converts back to the frame's
    // own format.
    gdip::argbToRow(*f, r.Y + y, r.X, r.Width, line.data());
  }
  bitmap->lockBuffer.clear();
  return Ok;
}

GpStatus GdipBitmapGetPixel(GpBitmap* bitmap, INT x, INT y, ARGB* color) {
  if (!bitmap || !color) return InvalidParameter;
  if (bitmap->locked) return WrongState;
  Frame* f = bitmap->frame();
  if (!f || x < 0 || y < 0 || x >= f->width || y >= f->height) return InvalidParameter;
  gdip::rowToArgb(*f, y, x, 1, color);
  return Ok;
}
GpStatus GdipBitmapSetPixel(GpBitmap* bitmap, INT x, INT y, ARGB color) {
  if (!bitmap) return InvalidParameter;
  if (bitmap->locked) return WrongState;
  Frame* f = bitmap->frame();
  if (!f || x < 0 || y < 0 || x >= f->width || y >= f->height) return InvalidParameter;
  // Indexed bitmaps are refused, because a colour would first have to be matched to a palette
  // index.
  if (IsIndexedPixelFormat(f->format)) return InvalidParameter;
  gdip::argbToRow(*f, y, x, 1, &color);
  return Ok;
}

GpStatus GdipGetImageThumbnail(GpImage* image, UINT width, UINT height, GpImage** thumb,
                               GetThumbnailImageAbort, void*) {
  if (!image || !thumb) return InvalidParameter;
  *thumb = nullptr;
  // A request of 0 by 0 means a 120 by 120 thumbnail; only one side being zero is rejected.
  if (width == 0 && height == 0) width = height = 120;
  if (width == 0 || height == 0 || width > static_cast<UINT>(gdip::kMaxDimension) ||
      height > static_cast<UINT>(gdip::kMaxDimension))
    return InvalidParameter;
  if (image->type != ImageTypeBitmap) return NotImplemented;
  Frame out;
  // Pending JPEG data is decoded at reduced size here instead of fully first. For a 120-wide
  // thumbnail of a 1000-wide image the decode asks for 240 wide, capped at the image's own size.
  if (image->pending) {
    // Decode at the smallest DCT scale that still gives at least twice the box.
    Frame reduced;
    const GpStatus st =
        gdip::decodeJpegScaled(image->pending->bytes.data(), image->pending->bytes.size(),
                               static_cast<INT>(std::min<UINT>(width * 2, image->width)),
                               static_cast<INT>(std::min<UINT>(height * 2, image->height)), &reduced);
    if (st != Ok) return st;
    // Both paths resize to exactly width by height, so the thumbnail does not keep the source's
    // aspect ratio.
    if (!gdip::resizeArgb(reduced, static_cast<INT>(width), static_cast<INT>(height), out))
      return OutOfMemory;
  } else {
    Frame* f = image->frame();
    if (!f) return InvalidParameter;
    if (!gdip::resizeArgb(*f, static_cast<INT>(width), static_cast<INT>(height), out)) return OutOfMemory;
  }
  GpImage* t = gdip::newBitmap(std::move(out));
  // The thumbnail keeps the source image's resolution.
  t->dpiX = image->dpiX, t->dpiY = image->dpiY;
  *thumb = t;
  return Ok;
}

GpStatus GdipGetImageEncodersSize(UINT* count, UINT* size) { return listCodecs(false, count, size); }
GpStatus GdipGetImageEncoders(UINT count, UINT size, ImageCodecInfo* encoders) {
  return copyCodecs(false, count, size, encoders);
}
GpStatus GdipGetImageDecodersSize(UINT* count, UINT* size) { return listCodecs(true, count, size); }
GpStatus GdipGetImageDecoders(UINT count, UINT size, ImageCodecInfo* decoders) {
  return copyCodecs(true, count, size, decoders);
}

GpStatus GdipSaveImageToFile(GpImage* image, const WCHAR* fileName, const CLSID* encoder,
                             const EncoderParameters* params) {
  if (!fileName) return InvalidParameter;
  std::vector<BYTE> bytes;
  const GpStatus st = encode(image, encoder, params, bytes);
  if (st != Ok) return st;
  // The image is fully encoded in memory before writeFileAtomic is called, so encoding errors
  // never reach the file.
  return gdip::writeFileAtomic(fileName, bytes) ? Ok : Win32Error;
}

GpStatus GdipSaveImageToMemory(GpImage* image, const CLSID* encoder, const EncoderParameters* params,
                               BYTE** data, UINT* size) {
  if (!data || !size) return InvalidParameter;
  *data = nullptr;
  *size = 0;
  std::vector<BYTE> bytes;
  const GpStatus st = encode(image, encoder, params, bytes);
  if (st != Ok) return st;
  // The size is returned as a UINT, so output larger than its range is refused.
  if (bytes.size() > 0xFFFFFFFFu) return ValueOverflow;
  *data = static_cast<BYTE*>(GdipAlloc(bytes.size()));
  std::memcpy(*data, bytes.data(), bytes.size());
  *size = static_cast<UINT>(bytes.size());
  return Ok;
}
