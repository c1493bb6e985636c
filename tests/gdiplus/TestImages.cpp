/*
 * Builds the pictures the tests check. Bitmaps are created and filled pixel by pixel through the
 * flat GDI+ API, encoders are found by format GUID, and images are encoded to and decoded from
 * memory. Animated GIFs are written with giflib into a vector through a write callback, and
 * multi-page TIFFs with libtiff through a file in a per-process temporary directory. Most helpers
 * report failure as a null pointer or an empty vector rather than by throwing.
 */
#include "gdiplus/TestImages.h"

#include <gif_lib.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "platform/rtl/UString.h"

namespace testimg {

// GDI+ allocates the pixels itself, since stride is 0 and there is no scan0 buffer. Returns
// nullptr if creation fails, otherwise an image the caller must dispose, for example through
// ImagePtr. The results of the per-pixel sets are not checked.
GpImage* makeBitmap(int w, int h, PixelFormat format, const std::function<ARGB(int, int)>& fn) {
  GpImage* b = nullptr;
  if (GdipCreateBitmapFromScan0(w, h, 0, format, nullptr, &b) != Ok) return nullptr;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) GdipBitmapSetPixel(b, x, y, fn(x, y));
  return b;
}

// If the read fails, the initial sentinel comes back unchanged, so a failed read shows up as an
// unexpected colour.
ARGB pixel(GpImage* image, int x, int y) {
  ARGB c = 0xDEADBEEF;
  GdipBitmapGetPixel(image, x, y, &c);
  return c;
}

// Uses two calls. The first gives the encoder count and total byte size, and the second fills one
// block holding the ImageCodecInfo array and the strings it points into. Returns the first encoder
// whose FormatID matches, otherwise a value-initialised CLSID.
CLSID encoderFor(const GUID& format) {
  UINT n = 0, size = 0;
  GdipGetImageEncodersSize(&n, &size);
  std::vector<BYTE> buf(size);
  auto* codecs = reinterpret_cast<ImageCodecInfo*>(buf.data());
  GdipGetImageEncoders(n, size, codecs);
  for (UINT i = 0; i < n; ++i)
    if (codecs[i].FormatID == format) return codecs[i].Clsid;
  return CLSID{};
}

// GDI+ allocates the encoded buffer, which is copied out and released with GdipFree. Any failure
// gives an empty vector.
std::vector<BYTE> save(GpImage* image, const GUID& format, const EncoderParameters* params) {
  const CLSID clsid = encoderFor(format);
  BYTE* data = nullptr;
  UINT size = 0;
  if (GdipSaveImageToMemory(image, &clsid, params, &data, &size) != Ok) return {};
  std::vector<BYTE> out(data, data + size);
  GdipFree(data);
  return out;
}

// The status is ignored. The caller gets whatever pointer the call stored, starting from nullptr.
GpImage* load(const std::vector<BYTE>& bytes) {
  GpImage* image = nullptr;
  GdipLoadImageFromMemory(bytes.data(), bytes.size(), &image);
  return image;
}

namespace {
// giflib output callback. It appends to the vector passed to EGifOpen as UserData and reports all
// n bytes as written.
int gifWrite(GifFileType* gif, const GifByteType* data, int n) {
  auto* out = static_cast<std::vector<BYTE>*>(gif->UserData);
  out->insert(out->end(), data, data + n);
  return n;
}
}  // namespace

std::vector<BYTE> makeGif(int w, int h, const std::vector<ARGB>& palette, const std::vector<GifFrame>& frames,
                          int loopCount) {
  std::vector<BYTE> out;
  int err = 0;
  GifFileType* gif = EGifOpen(&out, gifWrite, &err);
  // Picks the smallest power-of-two table of at least 2 entries that holds the palette. For
  // example, 2 colours give bits 1, and 3 colours give bits 2 with 4 slots.
  int bits = 1;
  while ((1u << bits) < palette.size()) ++bits;
  ColorMapObject* map = GifMakeMapObject(1 << bits, nullptr);
  for (int i = 0; i < (1 << bits); ++i) {
    // Slots past the palette are filled with 0. Alpha is dropped, and each channel is one byte of
    // the ARGB value.
    const ARGB c = i < static_cast<int>(palette.size()) ? palette[static_cast<size_t>(i)] : 0;
    map->Colors[i] = GifColorType{static_cast<GifByteType>(c >> 16), static_cast<GifByteType>(c >> 8),
                                  static_cast<GifByteType>(c)};
  }
  // Marks the file as GIF89a, which the extension blocks need.
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, w, h, bits, 0, map);
  // Only multi-frame files get the NETSCAPE2.0 looping block. Its data is sub-block id 1 followed
  // by the loop count as two little-endian bytes.
  if (frames.size() > 1) {
    EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
    EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0");
    const GifByteType loop[3] = {1, static_cast<GifByteType>(loopCount & 255),
                                 static_cast<GifByteType>(loopCount >> 8)};
    EGifPutExtensionBlock(gif, 3, loop);
    EGifPutExtensionTrailer(gif);
  }
  for (const GifFrame& f : frames) {
    // A graphic control block is written only when a delay or a transparent index is set. A frame
    // with only transparency gets a delay of 0.
    if (f.delay >= 0 || f.transparent >= 0) {
      GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, f.delay < 0 ? 0 : f.delay, f.transparent};
      GifByteType ext[4];
      EGifGCBToExtension(&gcb, ext);
      EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
    }
    // Each frame covers the whole canvas at (0, 0), non-interlaced, with the global palette.
    // indices must hold w * h entries, read row by row.
    EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr);
    for (int y = 0; y < h; ++y)
      EGifPutLine(gif, const_cast<BYTE*>(&f.indices[static_cast<size_t>(y) * w]), w);
  }
  EGifCloseFile(gif, &err);
  GifFreeMapObject(map);
  return out;
}

// libtiff writes to a fixed name in tempDir, which each call overwrites, and the file is then read
// back whole. Tags are set again for every page because TIFFWriteDirectory ends the current
// directory and starts a new one.
std::vector<BYTE> makeTiffPages(int w, int h, const std::vector<ARGB>& colours) {
  const auto path = tempDir() / "pages.tif";
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  for (ARGB c : colours) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    // One RGB row filled with the page colour is reused for every scanline.
    std::vector<BYTE> row(static_cast<size_t>(w) * 3);
    for (int x = 0; x < w; ++x)
      row[x * 3] = BYTE(c >> 16), row[x * 3 + 1] = BYTE(c >> 8), row[x * 3 + 2] = BYTE(c);
    for (int y = 0; y < h; ++y) TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0);
    TIFFWriteDirectory(tif);
  }
  TIFFClose(tif);
  std::ifstream in(path, std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

// Created once per process. The process id in the name keeps concurrent test runs apart, and the
// directory is not removed afterwards.
std::filesystem::path tempDir() {
  static const std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() / ("gdiplus-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

void writeBytes(const std::filesystem::path& p, const std::vector<BYTE>& bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::u16string wide(const std::filesystem::path& p) { return UTF8ToWide(p.string()); }

}  // namespace testimg
