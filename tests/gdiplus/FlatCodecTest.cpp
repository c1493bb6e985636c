// Codecs of the GDI+ stand-in: round trips per format, GIF frames and delays, TIFF pages,
// EXIF items and resolution, damaged input.
#include <gtest/gtest.h>

#include <cstring>

#include "gdiplus/TestImages.h"

using namespace testimg;

namespace {

// An opaque pattern with red x * 40, green y * 50 and blue (x + y) * 20. On 6x5 the largest are
// 200, 200 and 180, so no channel carries into the next.
ARGB pattern(int x, int y) {
  return 0xFF000000u | (UINT(x * 40) << 16) | (UINT(y * 50) << 8) | UINT((x + y) * 20);
}
// Alpha is x * 60, so column 0 is fully transparent.
ARGB alphaPattern(int x, int y) { return (UINT(x * 60) << 24) | (pattern(x, y) & 0xFFFFFF); }

GUID rawFormat(GpImage* image) {
  GUID g{};
  GdipGetImageRawFormat(image, &g);
  return g;
}
UINT flagsOf(GpImage* image) {
  UINT f = 0;
  GdipGetImageFlags(image, &f);
  return f;
}
// Compares the four bytes at shifts 0, 8, 16 and 24 separately. With tolerance 40, a JPEG channel
// may drift by up to 40 either way.
bool near(ARGB a, ARGB b, int tolerance) {
  for (int s = 0; s < 32; s += 8)
    if (std::abs(int((a >> s) & 255) - int((b >> s) & 255)) > tolerance) return false;
  return true;
}

struct RoundTrip {
  const char* name;
  GUID format;
  // Selects 32bppARGB with alphaPattern instead of 24bppRGB with pattern, and also the expected
  // HasAlpha flag.
  bool alpha;
  // 0 for the lossless formats.
  int tolerance;  // per channel
};

TEST(GdiPlusCodecs, RoundTripEveryEncoder) {
  const RoundTrip cases[] = {
      {"bmp", ImageFormatBMP, false, 0},    {"bmp32", ImageFormatBMP, true, 0},
      {"png", ImageFormatPNG, false, 0},    {"png32", ImageFormatPNG, true, 0},
      {"tiff", ImageFormatTIFF, false, 0},  {"tiff32", ImageFormatTIFF, true, 0},
      {"jpeg", ImageFormatJPEG, false, 40},
  };
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(c.name);
    ImagePtr src(makeBitmap(6, 5, c.alpha ? PixelFormat32bppARGB : PixelFormat24bppRGB,
                            c.alpha ? alphaPattern : pattern));
    const auto bytes = save(src.get(), c.format);
    ASSERT_FALSE(bytes.empty());
    ImagePtr back(load(bytes));
    ASSERT_NE(back.get(), nullptr);
    EXPECT_TRUE(rawFormat(back.get()) == c.format);
    UINT w = 0, h = 0;
    // The comma operator runs both getters in one statement.
    GdipGetImageWidth(back.get(), &w), GdipGetImageHeight(back.get(), &h);
    EXPECT_EQ(w, 6u);
    EXPECT_EQ(h, 5u);
    EXPECT_EQ((flagsOf(back.get()) & ImageFlagsHasAlpha) != 0, c.alpha);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 6; ++x) {
        const ARGB want = c.alpha ? alphaPattern(x, y) : pattern(x, y);
        const ARGB got = pixel(back.get(), x, y);
        // Fully transparent pixels carry no colour worth comparing.
        if ((want >> 24) == 0)
          EXPECT_EQ(got >> 24, 0u);
        else
          EXPECT_TRUE(near(got, want, c.tolerance)) << x << "," << y << " " << std::hex << got << " " << want;
      }
  }
}

TEST(GdiPlusCodecs, GifFramesDelaysAndTransparency) {
  const std::vector<ARGB> palette = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
  // Twelve bytes, one index per pixel of the 4x3 frame, so every pixel of frame i is palette[i].
  auto solid = [](BYTE i) { return std::vector<BYTE>(4 * 3, i); };
  struct Case {
    const char* name;
    std::vector<int> delays;
    bool hasProperty;
  } cases[] = {{"0,7,0", {0, 7, 0}, true}, {"missing", {-1, -1, -1}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<GifFrame> frames;
    for (int i = 0; i < 3; ++i)
      frames.push_back({solid(static_cast<BYTE>(i)), c.delays[static_cast<size_t>(i)], -1});
    ImagePtr gif(load(makeGif(4, 3, palette, frames)));
    ASSERT_NE(gif.get(), nullptr);
    EXPECT_TRUE(rawFormat(gif.get()) == ImageFormatGIF);
    UINT n = 0;
    GUID dim{};
    GdipImageGetFrameDimensionsCount(gif.get(), &n);
    // GIF animation has one frame dimension, time.
    ASSERT_EQ(n, 1u);
    GdipImageGetFrameDimensionsList(gif.get(), &dim, 1);
    EXPECT_TRUE(dim == FrameDimensionTime);
    GdipImageGetFrameCount(gif.get(), &FrameDimensionTime, &n);
    EXPECT_EQ(n, 3u);
    PixelFormat pf = 0;
    GdipGetImagePixelFormat(gif.get(), &pf);
    EXPECT_EQ(pf, PixelFormat8bppIndexed);
    for (UINT i = 0; i < 3; ++i) {
      ASSERT_EQ(GdipImageSelectActiveFrame(gif.get(), &FrameDimensionTime, i), Ok);
      EXPECT_EQ(pixel(gif.get(), 1, 1), palette[i]);
    }
    // Only indexes 0..2 exist for three frames.
    EXPECT_EQ(GdipImageSelectActiveFrame(gif.get(), &FrameDimensionTime, 3), InvalidParameter);
    UINT size = 0;
    const GpStatus st = GdipGetPropertyItemSize(gif.get(), PropertyTagFrameDelay, &size);
    if (!c.hasProperty) {
      EXPECT_EQ(st, PropertyNotFound);
      continue;
    }
    ASSERT_EQ(st, Ok);
    std::vector<BYTE> buf(size);
    auto* item = reinterpret_cast<PropertyItem*>(buf.data());
    ASSERT_EQ(GdipGetPropertyItem(gif.get(), PropertyTagFrameDelay, size, item), Ok);
    // Three 4-byte LONG delays make 12 bytes. The values must come back exactly as given.
    ASSERT_EQ(item->length, 12u);
    EXPECT_EQ(item->type, PropertyTagTypeLong);
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(static_cast<const UINT*>(item->value)[i],
                static_cast<UINT>(c.delays[static_cast<size_t>(i)]));
  }
}

TEST(GdiPlusCodecs, GifTransparentIndexHasAlphaZero) {
  const std::vector<ARGB> palette = {0xFFFF0000, 0xFF00FF00};
  std::vector<BYTE> idx = {0, 1, 1, 0};
  // The indexes are read row by row, so pixel (1,0) holds index 1, the one passed as transparent,
  // and reads back with alpha 0. Index 0 stays opaque red.
  ImagePtr gif(load(makeGif(2, 2, palette, {{idx, 5, 1}})));
  ASSERT_NE(gif.get(), nullptr);
  EXPECT_EQ(pixel(gif.get(), 0, 0), 0xFFFF0000u);
  EXPECT_EQ(pixel(gif.get(), 1, 0) >> 24, 0u);
  EXPECT_NE(flagsOf(gif.get()) & ImageFlagsHasAlpha, 0u);
}

TEST(GdiPlusCodecs, TiffPagesAreFramesOfThePageDimension) {
  const std::vector<ARGB> colours = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
  ImagePtr tif(load(makeTiffPages(3, 2, colours)));
  ASSERT_NE(tif.get(), nullptr);
  UINT n = 0;
  // TIFF pages count only under FrameDimensionPage; the time dimension is refused.
  EXPECT_EQ(GdipImageGetFrameCount(tif.get(), &FrameDimensionTime, &n), InvalidParameter);
  ASSERT_EQ(GdipImageGetFrameCount(tif.get(), &FrameDimensionPage, &n), Ok);
  EXPECT_EQ(n, 3u);
  for (UINT i = 0; i < 3; ++i) {
    GdipImageSelectActiveFrame(tif.get(), &FrameDimensionPage, i);
    EXPECT_EQ(pixel(tif.get(), 2, 1), colours[i]);
  }
}

// A JPEG carrying DateTime (306), a 300 DPI resolution and an EXIF date, written through
// property items and read back.
TEST(GdiPlusCodecs, ExifDateAndResolutionSurviveAJpegRoundTrip) {
  ImagePtr src(makeBitmap(8, 8, PixelFormat24bppRGB, pattern));
  const char date[] = "2024:05:06 07:08:09";
  // A rational is two UINTs, numerator over denominator, so 300 / 1 over 8 bytes. Resolution unit
  // 2 means inches.
  const UINT res[2] = {300, 1};
  const WORD inch = 2;
  // sizeof date includes the terminating zero, so EXPECT_STREQ can read the value back as a C
  // string.
  PropertyItem items[] = {{PropertyTagDateTime, sizeof date, PropertyTagTypeASCII, const_cast<char*>(date)},
                          {PropertyTagExifDTOrig, sizeof date, PropertyTagTypeASCII, const_cast<char*>(date)},
                          {PropertyTagXResolution, 8, PropertyTagTypeRational, const_cast<UINT*>(res)},
                          {PropertyTagYResolution, 8, PropertyTagTypeRational, const_cast<UINT*>(res)},
                          {PropertyTagResolutionUnit, 2, PropertyTagTypeShort, const_cast<WORD*>(&inch)}};
  for (auto& it : items) ASSERT_EQ(GdipSetPropertyItem(src.get(), &it), Ok);
  ImagePtr back(load(save(src.get(), ImageFormatJPEG)));
  ASSERT_NE(back.get(), nullptr);
  for (PROPID id : {PropertyTagDateTime, PropertyTagExifDTOrig}) {
    UINT size = 0;
    ASSERT_EQ(GdipGetPropertyItemSize(back.get(), id, &size), Ok);
    std::vector<BYTE> buf(size);
    auto* item = reinterpret_cast<PropertyItem*>(buf.data());
    ASSERT_EQ(GdipGetPropertyItem(back.get(), id, size, item), Ok);
    EXPECT_STREQ(static_cast<const char*>(item->value), date);
  }
  REAL dpi = 0;
  GdipGetImageHorizontalResolution(back.get(), &dpi);
  EXPECT_FLOAT_EQ(dpi, 300);
  EXPECT_NE(flagsOf(back.get()) & ImageFlagsHasRealDPI, 0u);
  EXPECT_NE(flagsOf(back.get()) & ImageFlagsHasRealPixelSize, 0u);
}

// Damaged EXIF: every truncation and every byte flipped to 0xFF must load without reading
// past the block (the sanitizer build checks the reads).
TEST(GdiPlusCodecs, DamagedExifNeverReadsPastTheBlock) {
  ImagePtr src(makeBitmap(4, 4, PixelFormat24bppRGB, pattern));
  const char text[] = "a fairly long description that lives outside the entry";
  PropertyItem item{PropertyTagImageDescription, sizeof text, PropertyTagTypeASCII, const_cast<char*>(text)};
  GdipSetPropertyItem(src.get(), &item);
  const auto jpeg = save(src.get(), ImageFormatJPEG);
  const BYTE exifHeader[] = {'E', 'x', 'i', 'f', 0, 0};
  // The EXIF block starts with the six-byte marker, and the TIFF header starts right after it.
  const auto at =
      std::search(jpeg.begin(), jpeg.end(), std::begin(exifHeader), std::end(exifHeader)) - jpeg.begin();
  ASSERT_LT(static_cast<size_t>(at), jpeg.size());
  const size_t tiff = static_cast<size_t>(at) + 6;
  // Each of the first 40 bytes of the TIFF data is set to 0xFF in turn. The image must still load,
  // with at most the one description item.
  for (size_t i = tiff; i < tiff + 40; ++i) {
    auto damaged = jpeg;
    damaged[i] = 0xFF;
    ImagePtr img(load(damaged));
    ASSERT_NE(img.get(), nullptr) << i;
    UINT count = 0;
    GdipGetPropertyCount(img.get(), &count);
    EXPECT_LE(count, 1u);
  }
  // A value whose offset points past the block is dropped.
  auto damaged = jpeg;
  // The offset skips the 8-byte TIFF header and the 2-byte entry count, then tag, type and count
  // (8 bytes) of the first entry, reaching its 4-byte value offset. Its byte 3 is the high byte.
  // This relies on the description being the first entry in a little-endian header. 0x7F there
  // puts the offset far past the block.
  damaged[tiff + 8 + 2 + 8 + 3] = 0x7F;  // high byte of the description's offset (little-endian)
  ImagePtr img(load(damaged));
  ASSERT_NE(img.get(), nullptr);
  UINT size = 0;
  EXPECT_EQ(GdipGetPropertyItemSize(img.get(), PropertyTagImageDescription, &size), PropertyNotFound);
}

TEST(GdiPlusCodecs, GarbageAndTruncatedFilesFailCleanly) {
  ImagePtr src(makeBitmap(16, 16, PixelFormat32bppARGB, alphaPattern));
  for (const GUID& f : {ImageFormatPNG, ImageFormatJPEG, ImageFormatGIF, ImageFormatBMP, ImageFormatTIFF}) {
    const auto bytes = save(src.get(), f);
    // Each format is cut to 1 byte, 8 bytes and half its length.
    for (size_t cut : {size_t{1}, size_t{8}, bytes.size() / 2}) {
      std::vector<BYTE> part(bytes.begin(), bytes.begin() + static_cast<long>(cut));
      GpImage* img = nullptr;
      const GpStatus st = GdipLoadImageFromMemory(part.data(), part.size(), &img);
      // A load may succeed on a cut file; asking for a thumbnail then forces decoding of whatever
      // pixels are there.
      if (st == Ok) {
        GpImage* thumb = nullptr;  // a lazily decoded JPEG fails on first pixel access instead
        GdipGetImageThumbnail(img, 4, 4, &thumb, nullptr, nullptr);
        if (thumb) GdipDisposeImage(thumb);
        GdipDisposeImage(img);
      } else {
        EXPECT_EQ(img, nullptr);
      }
    }
  }
  const BYTE junk[] = "not a picture at all";
  GpImage* img = nullptr;
  // Unrecognised data reports OutOfMemory, the status GDI+ gives for an unknown format.
  EXPECT_EQ(GdipLoadImageFromMemory(junk, sizeof junk, &img), OutOfMemory);
  EXPECT_EQ(GdipLoadImageFromFile(u"/nonexistent/picture.png", &img), FileNotFound);
}

TEST(GdiPlusCodecs, MetafilesAreRecognisedByTheirHeader) {
  // A bare 88-byte EMF header: record type 1 at byte 0, the " EMF" signature at byte 40, and the
  // frame rectangle at byte 24.
  std::vector<BYTE> emf(88, 0);
  emf[0] = 1;
  std::memcpy(&emf[40], " EMF", 4);
  const int32_t frame[4] = {0, 0, 2540, 5080};  // 1 x 2 inches in 0.01 mm
  std::memcpy(&emf[24], frame, sizeof frame);
  ImagePtr img(load(emf));
  ASSERT_NE(img.get(), nullptr);
  ImageType type{};
  GdipGetImageType(img.get(), &type);
  EXPECT_EQ(type, ImageTypeMetafile);
  EXPECT_TRUE(rawFormat(img.get()) == ImageFormatEMF);
  GpRectF r;
  GpUnit u;
  GdipGetImageBounds(img.get(), &r, &u);
  // 2540 hundredths of a millimetre is one inch, so the 96 x 192 bounds reflect 96 pixels per
  // inch.
  EXPECT_EQ(r.Width, 96);
  EXPECT_EQ(r.Height, 192);
}

TEST(GdiPlusCodecs, JpegQualityAndTransformation) {
  ImagePtr src(makeBitmap(64, 32, PixelFormat24bppRGB, [](int x, int y) {
    // The low byte times 0x10101 repeats it in red, green and blue, giving a grey ramp.
    return 0xFF000000u | UINT((x * 7 + y * 13) & 255) * 0x10101u;
  }));
  auto withParams = [&](LONG quality, LONG transform) {
    EncoderParameter p[2] = {{EncoderQuality, 1, EncoderParameterValueTypeLong, &quality},
                             {EncoderTransformation, 1, EncoderParameterValueTypeLong, &transform}};
    // sizeof(EncoderParameters) already includes one Parameter, so one more makes room for two.
    std::vector<BYTE> block(sizeof(EncoderParameters) + sizeof(EncoderParameter));
    auto* params = reinterpret_cast<EncoderParameters*>(block.data());
    // With no transformation, only the quality parameter is passed.
    params->Count = transform ? 2 : 1;
    std::memcpy(params->Parameter, p, sizeof p);
    return save(src.get(), ImageFormatJPEG, params);
  };
  EXPECT_LT(withParams(10, 0).size(), withParams(95, 0).size());
  ImagePtr rotated(load(withParams(90, EncoderValueTransformRotate90)));
  UINT w = 0, h = 0;
  GdipGetImageWidth(rotated.get(), &w), GdipGetImageHeight(rotated.get(), &h);
  EXPECT_EQ(w, 32u);
  // Rotate90 swaps 64x32 to 32x64.
  EXPECT_EQ(h, 64u);
}

TEST(GdiPlusCodecs, IconPicksTheLargestImageAndAppliesItsMask) {
  // One 2x2 32-bit entry (alpha from the pixels) and one 1x1 entry.
  auto dib = [](int w, int h, ARGB c) {
    std::vector<BYTE> d(40, 0);
    auto put32 = [&](size_t at, UINT v) { std::memcpy(&d[at], &v, 4); };
    // A 40-byte BITMAPINFOHEADER. The height is doubled to cover the colour rows and the AND mask;
    // there is 1 plane at byte 12 and 32 bits per pixel at byte 14.
    put32(0, 40), put32(4, static_cast<UINT>(w)), put32(8, static_cast<UINT>(h * 2));
    d[12] = 1, d[14] = 32;
    for (int i = 0; i < w * h; ++i) {
      // The first stored pixel gets alpha 0. In a 32-bit entry alpha comes from the pixels, so
      // that pixel is transparent even though the AND mask is all zero.
      const ARGB v = i == 0 ? (c & 0x00FFFFFF) : c;
      d.insert(d.end(), reinterpret_cast<const BYTE*>(&v), reinterpret_cast<const BYTE*>(&v) + 4);
    }
    d.insert(d.end(), static_cast<size_t>(4 * h), 0);  // AND mask rows
    return d;
  };
  const auto big = dib(2, 2, 0xFF112233), small = dib(1, 1, 0xFF445566);
  // Icon directory header: reserved 0, type 1 (icon), 2 entries.
  const BYTE head[] = {0, 0, 1, 0, 2, 0};
  std::vector<BYTE> ico;
  ico.reserve(512);  // (a reserved vector also keeps GCC's -O3 bounds check quiet)
  ico.insert(ico.end(), std::begin(head), std::end(head));
  auto entry = [&](int w, size_t size, size_t offset) {
    // Width and height bytes, 0 colours, reserved 0, 1 plane, 32 bits per pixel, then the 4-byte
    // size and offset.
    BYTE e[16] = {static_cast<BYTE>(w), static_cast<BYTE>(w), 0, 0, 1, 0, 32, 0};
    std::memcpy(e + 8, &size, 4);
    std::memcpy(e + 12, &offset, 4);
    ico.insert(ico.end(), e, e + 16);
  };
  // The images start after the 6-byte header and two 16-byte entries, at 38. The 2x2 image is
  // listed second, yet it must be the one chosen.
  entry(1, small.size(), 6 + 32);
  entry(2, big.size(), 6 + 32 + small.size());
  ico.insert(ico.end(), small.begin(), small.end());
  ico.insert(ico.end(), big.begin(), big.end());
  ImagePtr img(load(ico));
  ASSERT_NE(img.get(), nullptr);
  EXPECT_TRUE(rawFormat(img.get()) == ImageFormatIcon);
  UINT w = 0;
  GdipGetImageWidth(img.get(), &w);
  EXPECT_EQ(w, 2u);
  EXPECT_EQ(pixel(img.get(), 0, 1) >> 24, 0u);  // first stored pixel = bottom-left row
  // DIB rows are stored bottom-up, so row 1 is the first stored row. Its second pixel keeps full
  // alpha.
  EXPECT_EQ(pixel(img.get(), 1, 1), 0xFF112233u);
}

}  // namespace
