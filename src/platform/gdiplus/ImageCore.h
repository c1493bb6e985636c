// Inside the GDI+ stand-in: the image record, its frames and pixel-format conversions,
// shared by the codecs, LockBits and the drawing code. Not part of the public API.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/gdiplus/GdiPlusFlat.h"

namespace gdip {

// Limits for decoded images: a damaged header must not make us allocate gigabytes.
constexpr INT kMaxDimension = 65535;
constexpr size_t kMaxPixels = size_t{1} << 28;  // 256 megapixels

struct Frame {
  INT width = 0;
  INT height = 0;
  PixelFormat format = PixelFormat32bppARGB;
  INT stride = 0;
  std::vector<BYTE> bits;     // top-down rows of `stride` bytes
  std::vector<ARGB> palette;  // indexed formats only
  UINT paletteFlags = 0;

  // Allocates zeroed rows; false when the size is out of range.
  bool allocate(INT w, INT h, PixelFormat f);
  BYTE* row(INT y) { return bits.data() + static_cast<size_t>(y) * stride; }
  const BYTE* row(INT y) const { return bits.data() + static_cast<size_t>(y) * stride; }
};

struct OwnedProperty {
  PROPID id = 0;
  WORD type = 0;
  std::vector<BYTE> value;
};

// A JPEG keeps its bytes and is decoded on first pixel access, so that a thumbnail can be
// made from a reduced-scale decode without ever holding the full-size pixels.
struct PendingJpeg {
  std::vector<BYTE> bytes;
};

}  // namespace gdip

struct GpImage {
  ImageType type = ImageTypeBitmap;
  GUID rawFormat = ImageFormatMemoryBMP;
  UINT flags = 0;  // only the "real" flags; alpha flags are derived from the format
  REAL dpiX = 96;
  REAL dpiY = 96;
  INT width = 0;  // of the active frame (also valid before a pending decode)
  INT height = 0;
  PixelFormat format = PixelFormat32bppARGB;
  std::vector<gdip::Frame> frames;
  GUID frameDimension = FrameDimensionPage;
  UINT activeFrame = 0;
  std::vector<gdip::OwnedProperty> properties;
  std::unique_ptr<gdip::PendingJpeg> pending;

  // LockBits state.
  bool locked = false;
  GpRect lockRect{};
  UINT lockMode = 0;
  PixelFormat lockFormat = 0;
  bool lockDirect = false;
  std::vector<BYTE> lockBuffer;

  gdip::Frame* frame();  // decodes a pending JPEG; null when decoding failed
  const gdip::OwnedProperty* findProperty(PROPID id) const;
  void setProperty(PROPID id, WORD type, const void* data, size_t size);
};

namespace gdip {

// Pixel conversions between a row in `format` and straight (not premultiplied) ARGB.
void rowToArgb(const Frame& f, INT y, INT x0, INT count, ARGB* out);
void argbToRow(Frame& f, INT y, INT x0, INT count, const ARGB* in);
bool isSupportedFormat(PixelFormat format);
INT strideFor(INT width, PixelFormat format);

// A new single-frame bitmap image of the given ARGB frame.
GpImage* newBitmap(Frame&& frame);
// Recomputes width/height/format from the active frame.
void syncActive(GpImage* image);

// Codecs. Decoders fill `image` (frames, raw format, properties, resolution) and answer
// Ok, UnknownImageFormat (not theirs / damaged) or OutOfMemory.
GpStatus decodeJpeg(const BYTE* data, size_t size, GpImage* image, bool lazy);
GpStatus decodeJpegScaled(const BYTE* data, size_t size, INT minWidth, INT minHeight, Frame* out);
GpStatus decodePng(const BYTE* data, size_t size, GpImage* image);
GpStatus decodeGif(const BYTE* data, size_t size, GpImage* image);
GpStatus decodeTiff(const BYTE* data, size_t size, GpImage* image);
GpStatus decodeBmp(const BYTE* data, size_t size, GpImage* image);
GpStatus decodeIco(const BYTE* data, size_t size, GpImage* image);
GpStatus decodeMetafileHeader(const BYTE* data, size_t size, GpImage* image);

struct EncodeOptions {
  INT quality = 75;
  INT transformation = 0;  // EncoderValueTransform*; 0 none
};
GpStatus encodeJpeg(GpImage* image, const EncodeOptions& options, std::vector<BYTE>& out);
GpStatus encodePng(GpImage* image, std::vector<BYTE>& out);
GpStatus encodeGif(GpImage* image, std::vector<BYTE>& out);
GpStatus encodeTiff(GpImage* image, std::vector<BYTE>& out);
GpStatus encodeBmp(GpImage* image, std::vector<BYTE>& out);

// EXIF: parses a TIFF-structured block (after the "Exif\0\0" header) into property items,
// reading every value within the block's bounds; sets the resolution when it is given.
void parseExif(const BYTE* data, size_t size, GpImage* image);
// Builds an "Exif\0\0" APP1 payload from the image's TIFF/EXIF property items; empty when
// there are none worth writing.
std::vector<BYTE> buildExif(const GpImage* image);

// Box-filter reduction of an ARGB frame (premultiplied averaging, so transparent pixels
// do not bleed their colour) followed by bilinear sampling to the exact size.
bool resizeArgb(const Frame& src, INT width, INT height, Frame& dst);

bool readFile(const WCHAR* fileName, std::vector<BYTE>& out, GpStatus& status);
bool writeFileAtomic(const WCHAR* fileName, const std::vector<BYTE>& data);
std::string nativePath(const WCHAR* fileName);

}  // namespace gdip
