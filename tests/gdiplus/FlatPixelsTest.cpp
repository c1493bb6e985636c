// LockBits, palettes, thumbnails and Graphics drawing of the GDI+ stand-in.
#include <gtest/gtest.h>

#include <cstring>

#include "gdiplus/TestImages.h"

using namespace testimg;

namespace {

// Source pixel (x, y) holds x * 10 + y in its blue byte, so the locked 2-wide view of columns 1
// and 2 has source (2, 1) = 21 at row 1, column 1.
TEST(GdiPlusPixels, LockBitsConvertsAndWritesBack) {
  ImagePtr bmp(
      makeBitmap(3, 2, PixelFormat24bppRGB, [](int x, int y) { return 0xFF000000u | UINT(x * 10 + y); }));
  BitmapData data;
  GpRect r{1, 0, 2, 2};
  ASSERT_EQ(
      GdipBitmapLockBits(bmp.get(), &r, ImageLockModeRead | ImageLockModeWrite, PixelFormat32bppARGB, &data),
      Ok);
  EXPECT_EQ(data.Width, 2u);
  // Two 32-bit pixels take exactly 8 bytes, so the row needs no padding.
  EXPECT_EQ(data.Stride, 8);
  auto* row1 = reinterpret_cast<ARGB*>(static_cast<BYTE*>(data.Scan0) + data.Stride);
  EXPECT_EQ(row1[1], 0xFF000000u | 21u);
  // While the bitmap is locked, a second lock is refused with WrongState.
  EXPECT_EQ(GdipBitmapLockBits(bmp.get(), &r, ImageLockModeRead, PixelFormat32bppARGB, &data), WrongState);
  row1[0] = 0xFF123456;
  // With write access, unlocking copies the buffer back, so locked (0, 1) lands at source (1, 1);
  // column 0 lay outside the rectangle and keeps its value 1.
  ASSERT_EQ(GdipBitmapUnlockBits(bmp.get(), &data), Ok);
  EXPECT_EQ(pixel(bmp.get(), 1, 1), 0xFF123456u);
  EXPECT_EQ(pixel(bmp.get(), 0, 1), 0xFF000001u);
}

TEST(GdiPlusPixels, LockBitsRejectsBadRectanglesAndIndexedViewsOfRgb) {
  ImagePtr bmp(makeBitmap(4, 4, PixelFormat32bppARGB, [](int, int) { return 0xFFFFFFFFu; }));
  BitmapData data;
  // Rejected in turn: negative x, a right edge past the 4-pixel width, zero width, a bottom edge
  // past the height, and an x so large that x + width passes the int range.
  const GpRect bad[] = {{-1, 0, 2, 2}, {3, 0, 2, 2}, {0, 0, 0, 1}, {0, 3, 4, 2}, {0x7FFFFFFF, 0, 2, 2}};
  for (const GpRect& r : bad)
    EXPECT_EQ(GdipBitmapLockBits(bmp.get(), &r, ImageLockModeRead, PixelFormat32bppARGB, &data),
              InvalidParameter);
  // Asking for an 8bpp indexed view of a 32bpp ARGB bitmap is refused too.
  EXPECT_EQ(GdipBitmapLockBits(bmp.get(), nullptr, ImageLockModeRead, PixelFormat8bppIndexed, &data),
            InvalidParameter);
}

TEST(GdiPlusPixels, IndexedBitmapPaletteAndDirectLock) {
  GpImage* raw = nullptr;
  // A stride of 0 with a null buffer lets the bitmap allocate its own pixel memory.
  ASSERT_EQ(GdipCreateBitmapFromScan0(5, 2, 0, PixelFormat8bppIndexed, nullptr, &raw), Ok);
  ImagePtr bmp(raw);
  INT size = 0;
  GdipGetImagePaletteSize(bmp.get(), &size);
  // The size is an 8-byte header (flags and count) plus 256 four-byte entries for an 8bpp format.
  EXPECT_EQ(size, 8 + 256 * 4);
  // The buffer is sized from the reported size because ColorPalette declares Entries with one
  // element and the real entries run past the struct.
  std::vector<BYTE> buf(static_cast<size_t>(size));
  auto* pal = reinterpret_cast<ColorPalette*>(buf.data());
  ASSERT_EQ(GdipGetImagePalette(bmp.get(), pal, size), Ok);
  // Entry 7 is made green so that writing index 7 into the pixels can be checked through the
  // palette.
  pal->Entries[7] = 0xFF00FF00;
  ASSERT_EQ(GdipSetImagePalette(bmp.get(), pal), Ok);
  BitmapData data;
  ASSERT_EQ(GdipBitmapLockBits(bmp.get(), nullptr, ImageLockModeWrite, PixelFormat8bppIndexed, &data), Ok);
  // Five 1-byte pixels round up to 8 bytes because rows are padded to a multiple of 4.
  EXPECT_EQ(data.Stride, 8);
  // Index 7 goes to row 1, column 4: one stride into the buffer, then four bytes on.
  static_cast<BYTE*>(data.Scan0)[data.Stride + 4] = 7;
  GdipBitmapUnlockBits(bmp.get(), &data);
  EXPECT_EQ(pixel(bmp.get(), 4, 1), 0xFF00FF00u);
  // An indexed bitmap round-trips through GIF with its palette.
  ImagePtr gif(load(save(bmp.get(), ImageFormatGIF)));
  ASSERT_NE(gif.get(), nullptr);
  EXPECT_EQ(pixel(gif.get(), 4, 1), 0xFF00FF00u);
}

TEST(GdiPlusPixels, ThumbnailsAreExactSizeFromDecodedAndLazyImages) {
  // Left half red, right half blue, so the two halves can still be told apart after scaling and
  // JPEG loss.
  ImagePtr src(makeBitmap(400, 200, PixelFormat24bppRGB,
                          [](int x, int) { return x < 200 ? 0xFFFF0000u : 0xFF0000FFu; }));
  const auto jpeg = save(src.get(), ImageFormatJPEG);
  // A bitmap built in memory and one loaded from JPEG bytes must each give a thumbnail of exactly
  // the requested size.
  for (bool lazy : {false, true}) {
    SCOPED_TRACE(lazy);
    // When lazy is false, img stays empty and the thumbnail is taken straight from src.
    ImagePtr img(lazy ? load(jpeg) : nullptr);
    GpImage* from = lazy ? img.get() : src.get();
    ImagePtr thumb;
    ASSERT_EQ(GdipGetImageThumbnail(from, 100, 50, thumb.out(), nullptr, nullptr), Ok);
    UINT w = 0, h = 0;
    GdipGetImageWidth(thumb.get(), &w), GdipGetImageHeight(thumb.get(), &h);
    EXPECT_EQ(w, 100u);
    EXPECT_EQ(h, 50u);
    const ARGB left = pixel(thumb.get(), 10, 25), right = pixel(thumb.get(), 90, 25);
    // Red and blue are only required to pass 200, which leaves room for blur from JPEG and
    // scaling.
    EXPECT_GT((left >> 16) & 255, 200u);
    EXPECT_GT(right & 255, 200u);
  }
  ImagePtr thumb;
  // A 0 × 0 request is accepted and yields a default size, whose width is checked as 120.
  EXPECT_EQ(GdipGetImageThumbnail(src.get(), 0, 0, thumb.out(), nullptr, nullptr), Ok);
  UINT w = 0;
  GdipGetImageWidth(thumb.get(), &w);
  EXPECT_EQ(w, 120u);
}

// Columns alternate opaque white and transparent black, and halving the width to 4 averages each
// pair.
TEST(GdiPlusPixels, ThumbnailOfTransparentEdgesKeepsColour) {
  // Premultiplied averaging: transparent black must not darken the opaque half.
  ImagePtr src(
      makeBitmap(8, 2, PixelFormat32bppARGB, [](int x, int) { return x % 2 ? 0x00000000u : 0xFFFFFFFFu; }));
  ImagePtr thumb;
  ASSERT_EQ(GdipGetImageThumbnail(src.get(), 4, 1, thumb.out(), nullptr, nullptr), Ok);
  const ARGB c = pixel(thumb.get(), 1, 0);
  // Alpha averages to (255 + 0) / 2, about 128.
  EXPECT_NEAR(int(c >> 24), 128, 2);
  // In premultiplied form the pair averages to roughly (128, 128, 128, 128), which converts back
  // to full white; averaging the straight colours would give grey near 0x7F7F7F.
  EXPECT_EQ(c & 0xFFFFFF, 0xFFFFFFu);
}

struct DrawCase {
  InterpolationMode mode;
};

TEST(GdiPlusGraphics, NearestNeighbourScalesExactly) {
  // Red and green on the top row, blue and white below; at 4 × 4 each source pixel becomes a 2 × 2
  // block, so (3, 0) is green and (1, 3) is blue.
  ImagePtr src(makeBitmap(2, 2, PixelFormat32bppARGB, [](int x, int y) {
    const ARGB c[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    return c[y * 2 + x];
  }));
  ImagePtr dst(makeBitmap(4, 4, PixelFormat32bppARGB, [](int, int) { return 0u; }));
  GpGraphics* g = nullptr;
  ASSERT_EQ(GdipGetImageGraphicsContext(dst.get(), &g), Ok);
  GdipSetInterpolationMode(g, InterpolationModeNearestNeighbor);
  ASSERT_EQ(GdipDrawImageRectI(g, src.get(), 0, 0, 4, 4), Ok);
  GdipDeleteGraphics(g);
  EXPECT_EQ(pixel(dst.get(), 0, 0), 0xFFFF0000u);
  EXPECT_EQ(pixel(dst.get(), 3, 0), 0xFF00FF00u);
  EXPECT_EQ(pixel(dst.get(), 1, 3), 0xFF0000FFu);
  EXPECT_EQ(pixel(dst.get(), 3, 3), 0xFFFFFFFFu);
}

TEST(GdiPlusGraphics, EveryInterpolationModeFillsTheRectangleOnly) {
  ImagePtr src(makeBitmap(7, 5, PixelFormat24bppRGB, [](int, int) { return 0xFF336699u; }));
  // Counts through the enum values from Default to HighQualityBicubic as consecutive integers.
  for (int mode = InterpolationModeDefault; mode <= InterpolationModeHighQualityBicubic; ++mode) {
    SCOPED_TRACE(mode);
    ImagePtr dst(makeBitmap(20, 20, PixelFormat32bppARGB, [](int, int) { return 0xFF000000u; }));
    GpGraphics* g = nullptr;
    GdipGetImageGraphicsContext(dst.get(), &g);
    ASSERT_EQ(GdipSetInterpolationMode(g, static_cast<InterpolationMode>(mode)), Ok);
    // The rectangle starts at (2, 3) and is 13 × 11, so its last pixel is (14, 13); the checks
    // test both corners and the pixels just left, right and below.
    GdipDrawImageRectI(g, src.get(), 2, 3, 13, 11);
    GdipDeleteGraphics(g);
    // A uniform source gives the same colour under any filter, so an exact match at the corners
    // shows the edges are not blended with the black background.
    EXPECT_EQ(pixel(dst.get(), 2, 3), 0xFF336699u);
    EXPECT_EQ(pixel(dst.get(), 14, 13), 0xFF336699u);
    EXPECT_EQ(pixel(dst.get(), 1, 3), 0xFF000000u);
    EXPECT_EQ(pixel(dst.get(), 15, 13), 0xFF000000u);
    EXPECT_EQ(pixel(dst.get(), 14, 14), 0xFF000000u);
  }
}

TEST(GdiPlusGraphics, ColourKeyAndColourMatrix) {
  ImagePtr src(
      makeBitmap(2, 1, PixelFormat24bppRGB, [](int x, int) { return x ? 0xFFFF0000u : 0xFF00FF00u; }));
  ImagePtr dst(makeBitmap(2, 1, PixelFormat32bppARGB, [](int, int) { return 0x00FFFFFFu; }));
  GpImageAttributes* attr = nullptr;
  ASSERT_EQ(GdipCreateImageAttributes(&attr), Ok);
  // The key range covers exactly green and is set for the default adjust type.
  GdipSetImageAttributesColorKeys(attr, ColorAdjustTypeDefault, TRUE, 0xFF00FF00, 0xFF00FF00);
  ColorMatrix grey{};
  // Each output colour channel gets 0.299 R + 0.587 G + 0.114 B (rows are input channels, columns
  // output channels), while alpha and the translation row stay identity.
  for (int j = 0; j < 3; ++j) grey.m[0][j] = 0.299f, grey.m[1][j] = 0.587f, grey.m[2][j] = 0.114f;
  grey.m[3][3] = 1, grey.m[4][4] = 1;
  GdipSetImageAttributesColorMatrix(attr, ColorAdjustTypeBitmap, TRUE, &grey, nullptr,
                                    ColorMatrixFlagsDefault);
  GpGraphics* g = nullptr;
  GdipGetImageGraphicsContext(dst.get(), &g);
  GdipSetInterpolationMode(g, InterpolationModeNearestNeighbor);
  // The bitmap-specific setting (the matrix) replaces the default one (the key).
  ASSERT_EQ(GdipDrawImageRectRectI(g, src.get(), 0, 0, 2, 1, 0, 0, 2, 1, UnitPixel, attr, nullptr, nullptr),
            Ok);
  EXPECT_EQ(pixel(dst.get(), 1, 0), 0xFF4C4C4Cu);  // 0.299 * 255 = 76
  // With the bitmap matrix switched off, no bitmap-specific setting is left, so the default colour
  // key applies again.
  GdipSetImageAttributesColorMatrix(attr, ColorAdjustTypeBitmap, FALSE, nullptr, nullptr,
                                    ColorMatrixFlagsDefault);
  // Clears to transparent white so the keyed-out pixel reads back with alpha 0 rather than the
  // earlier grey.
  GdipGraphicsClear(g, 0x00FFFFFF);
  GdipDrawImageRectRectI(g, src.get(), 0, 0, 2, 1, 0, 0, 2, 1, UnitPixel, attr, nullptr, nullptr);
  GdipDeleteGraphics(g);
  GdipDisposeImageAttributes(attr);
  EXPECT_EQ(pixel(dst.get(), 0, 0) >> 24, 0u);  // keyed out
  EXPECT_EQ(pixel(dst.get(), 1, 0), 0xFFFF0000u);
}

TEST(GdiPlusGraphics, StateSaveRestoreAndModes) {
  ImagePtr dst(makeBitmap(1, 1, PixelFormat32bppARGB, [](int, int) { return 0u; }));
  GpGraphics* g = nullptr;
  GdipGetImageGraphicsContext(dst.get(), &g);
  GraphicsState s1 = 0, s2 = 0;
  GdipSetInterpolationMode(g, InterpolationModeNearestNeighbor);
  GdipSaveGraphics(g, &s1);
  GdipSetInterpolationMode(g, InterpolationModeHighQualityBicubic);
  GdipSetPixelOffsetMode(g, PixelOffsetModeHalf);
  GdipSaveGraphics(g, &s2);
  GdipSetSmoothingMode(g, SmoothingModeAntiAlias);
  // Restoring s1 undoes every change made after it, including the smoothing set after s2 was
  // saved.
  GdipRestoreGraphics(g, s1);
  InterpolationMode im{};
  PixelOffsetMode pm{};
  SmoothingMode sm{};
  GdipGetInterpolationMode(g, &im), GdipGetPixelOffsetMode(g, &pm), GdipGetSmoothingMode(g, &sm);
  EXPECT_EQ(im, InterpolationModeNearestNeighbor);
  // These are the values the graphics held before s1 was saved.
  EXPECT_EQ(pm, PixelOffsetModeDefault);
  EXPECT_EQ(sm, SmoothingModeNone);
  GdipDeleteGraphics(g);
}

TEST(GdiPlusGraphics, IndexedImagesHaveNoGraphics) {
  GpImage* raw = nullptr;
  GdipCreateBitmapFromScan0(2, 2, 0, PixelFormat8bppIndexed, nullptr, &raw);
  ImagePtr bmp(raw);
  GpGraphics* g = nullptr;
  // No graphics can be made for an indexed bitmap; the call reports OutOfMemory and leaves g null.
  EXPECT_EQ(GdipGetImageGraphicsContext(bmp.get(), &g), OutOfMemory);
  EXPECT_EQ(g, nullptr);
}

}  // namespace

#include "platform/gdi/Gdi.h"

namespace {

// A 24-bit DIB section selected into a memory DC; bits are bottom-up.
struct DibDC {
  HDC dc = nullptr;
  HBITMAP bmp = nullptr;
  HGDIOBJ old = nullptr;
  BYTE* bits = nullptr;
  int w, h, stride;
  // Rows are padded to a multiple of 4 bytes; for 8 pixels at 24 bpp that is (8·24 + 31) / 32 · 4
  // = 24 bytes.
  DibDC(int width, int height, int bpp) : w(width), h(height), stride(((width * bpp + 31) / 32) * 4) {
    BITMAPINFO bi{};
    bi.bmiHeader.biWidth = width;
    // A positive height makes the DIB bottom-up, so image row 0 comes last in memory.
    bi.bmiHeader.biHeight = height;
    bi.bmiHeader.biBitCount = static_cast<WORD>(bpp);
    void* p = nullptr;
    bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
    bits = static_cast<BYTE*>(p);
    dc = CreateCompatibleDC(nullptr);
    // The previous object is kept so the destructor can select it back before deleting the DC and
    // the bitmap.
    old = SelectObject(dc, bmp);
  }
  ~DibDC() {
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bmp);
  }
  COLORREF at(int x, int y) const {
    // Flips y for bottom-up storage and reads the blue, green, red byte order of a 24-bit DIB.
    const BYTE* p = bits + static_cast<size_t>(h - 1 - y) * stride + x * 3;
    return RGB(p[2], p[1], p[0]);
  }
};

TEST(GdiPlusGraphics, DrawsOnADeviceContextThroughItsOrigin) {
  DibDC target(8, 6, 24);
  ImagePtr red(makeBitmap(2, 2, PixelFormat24bppRGB, [](int, int) { return 0xFFFF0000u; }));
  ImagePtr half(makeBitmap(1, 1, PixelFormat32bppARGB, [](int, int) { return 0x800000FFu; }));
  // With window origin (2, 1), logical (x, y) maps to device (x − 2, y − 1).
  SetWindowOrgEx(target.dc, 2, 1, nullptr);
  GpGraphics* g = nullptr;
  ASSERT_EQ(GdipCreateFromHDC(target.dc, &g), Ok);
  GdipGraphicsClear(g, 0xFFFFFFFF);
  GdipSetInterpolationMode(g, InterpolationModeNearestNeighbor);
  ASSERT_EQ(GdipDrawImageRectI(g, red.get(), 3, 2, 4, 2), Ok);   // device (1, 1) to (5, 3)
  ASSERT_EQ(GdipDrawImageRectI(g, half.get(), 2, 1, 1, 1), Ok);  // device (0, 0), blended
  GdipDeleteGraphics(g);
  EXPECT_EQ(target.at(1, 1), RGB(255, 0, 0));
  EXPECT_EQ(target.at(4, 2), RGB(255, 0, 0));
  // Device (5, 2) lies just right of the red area and (1, 3) just below it, so both keep the
  // cleared white.
  EXPECT_EQ(target.at(5, 2), RGB(255, 255, 255));
  EXPECT_EQ(target.at(1, 3), RGB(255, 255, 255));
  const COLORREF blended = target.at(0, 0);
  // Blue at alpha 0x80 over white: red drops to about 255 · (1 − 128/255) ≈ 127, while blue stays
  // 255.
  EXPECT_NEAR(GetRValue(blended), 127, 2);
  EXPECT_EQ(GetBValue(blended), 255);
}

TEST(GdiPlusPixels, HBitmapRoundTrip) {
  ImagePtr src(makeBitmap(3, 2, PixelFormat32bppARGB, [](int x, int y) {
    // Column 0 is fully transparent; every other pixel is opaque with blue x·50 + y, so (2, 1) has
    // 101.
    return x == 0 ? 0x00000000u : 0xFF000000u | UINT(x * 50 + y);
  }));
  HBITMAP hbm = nullptr;
  // The last argument is the background colour, green here.
  ASSERT_EQ(GdipCreateHBITMAPFromBitmap(src.get(), &hbm, 0xFF00FF00), Ok);
  ImagePtr back;
  ASSERT_EQ(GdipCreateBitmapFromHBITMAP(hbm, nullptr, back.out()), Ok);
  DeleteObject(hbm);
  PixelFormat pf = 0;
  GdipGetImagePixelFormat(back.get(), &pf);
  EXPECT_EQ(pf, PixelFormat32bppRGB);               // alpha is not carried over
  EXPECT_EQ(pixel(back.get(), 0, 0), 0xFF00FF00u);  // transparent pixels took the background
  // Opaque pixels keep their colour: 2·50 + 1 = 101 in blue.
  EXPECT_EQ(pixel(back.get(), 2, 1), 0xFF000000u | 101u);
}

}  // namespace
