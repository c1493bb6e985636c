// Smoothing and pixel offset modes: antialiased or hard edges for lines and shapes, pixel
// centres on integer coordinates or on half-integers, and how a scaled image samples its
// source under each offset mode.
#include <gtest/gtest.h>

#include <set>

#include "gdiplus/TestImages.h"

using namespace testimg;

namespace {

struct Canvas {
  ImagePtr image;
  GpGraphics* g = nullptr;
  Canvas(int w, int h) : image(makeBitmap(w, h, PixelFormat32bppARGB, [](int, int) { return 0u; })) {
    EXPECT_EQ(GdipGetImageGraphicsContext(image.get(), &g), Ok);
  }
  ~Canvas() { GdipDeleteGraphics(g); }
  BYTE alpha(int x, int y) const { return static_cast<BYTE>(pixel(image.get(), x, y) >> 24); }
};

TEST(GdiPlusModes, PixelOffsetDecidesHowAScaledImageSamples) {
  // Two source pixels enlarged three times: with centres on half-integers each covers
  // three destination pixels; with centres on integers the first covers only two.
  ImagePtr src(
      makeBitmap(2, 1, PixelFormat32bppARGB, [](int x, int) { return x ? 0xFF0000FFu : 0xFFFF0000u; }));
  const struct {
    PixelOffsetMode mode;
    ARGB third;
  } cases[] = {{PixelOffsetModeDefault, 0xFF0000FFu},
               {PixelOffsetModeHighSpeed, 0xFF0000FFu},
               {PixelOffsetModeNone, 0xFF0000FFu},
               {PixelOffsetModeHalf, 0xFFFF0000u},
               {PixelOffsetModeHighQuality, 0xFFFF0000u}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    Canvas canvas(6, 1);
    GdipSetInterpolationMode(canvas.g, InterpolationModeNearestNeighbor);
    ASSERT_EQ(GdipSetPixelOffsetMode(canvas.g, c.mode), Ok);
    ASSERT_EQ(GdipDrawImageRectI(canvas.g, src.get(), 0, 0, 6, 1), Ok);
    EXPECT_EQ(pixel(canvas.image.get(), 1, 0), 0xFFFF0000u);
    EXPECT_EQ(pixel(canvas.image.get(), 2, 0), c.third);
    EXPECT_EQ(pixel(canvas.image.get(), 5, 0), 0xFF0000FFu);
  }
  // Unscaled images are drawn pixel for pixel in every mode.
  for (PixelOffsetMode mode : {PixelOffsetModeNone, PixelOffsetModeHalf}) {
    Canvas canvas(2, 1);
    GdipSetPixelOffsetMode(canvas.g, mode);
    GdipDrawImageRectI(canvas.g, src.get(), 0, 0, 2, 1);
    EXPECT_EQ(pixel(canvas.image.get(), 0, 0), 0xFFFF0000u);
    EXPECT_EQ(pixel(canvas.image.get(), 1, 0), 0xFF0000FFu);
  }
}

TEST(GdiPlusModes, LinesSitOnPixelCentresOrBetweenRows) {
  // A one-pixel line along y = 2: on the row's centre it fills row 2 alone; between rows
  // it covers half of rows 1 and 2 when antialiased.
  const struct {
    SmoothingMode smoothing;
    PixelOffsetMode offset;
    BYTE row1, row2, row3;
  } cases[] = {{SmoothingModeNone, PixelOffsetModeNone, 0, 255, 0},
               {SmoothingModeAntiAlias, PixelOffsetModeNone, 0, 255, 0},
               {SmoothingModeAntiAlias, PixelOffsetModeHalf, 128, 128, 0}};
  GpPen* pen = nullptr;
  ASSERT_EQ(GdipCreatePen1(0xFF000000u, 1, UnitWorld, &pen), Ok);
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.smoothing << "/" << c.offset);
    Canvas canvas(8, 5);
    GdipSetSmoothingMode(canvas.g, c.smoothing);
    GdipSetPixelOffsetMode(canvas.g, c.offset);
    ASSERT_EQ(GdipDrawLineI(canvas.g, pen, 0, 2, 8, 2), Ok);
    EXPECT_NEAR(canvas.alpha(4, 1), c.row1, 2);
    EXPECT_NEAR(canvas.alpha(4, 2), c.row2, 2);
    EXPECT_NEAR(canvas.alpha(4, 3), c.row3, 2);
  }
  GdipDeletePen(pen);
}

TEST(GdiPlusModes, SmoothingAntialiasesShapeEdges) {
  GpSolidFill* brush = nullptr;
  ASSERT_EQ(GdipCreateSolidFill(0xFF000000u, &brush), Ok);
  for (SmoothingMode mode : {SmoothingModeDefault, SmoothingModeHighSpeed, SmoothingModeNone,
                             SmoothingModeHighQuality, SmoothingModeAntiAlias}) {
    SCOPED_TRACE(mode);
    Canvas canvas(20, 20);
    GdipSetSmoothingMode(canvas.g, mode);
    ASSERT_EQ(GdipFillEllipse(canvas.g, brush, 2, 2, 15, 13), Ok);
    std::set<int> alphas;
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 20; ++x) alphas.insert(canvas.alpha(x, y));
    const bool smooth = mode == SmoothingModeHighQuality || mode == SmoothingModeAntiAlias;
    EXPECT_EQ(alphas.size() > 2, smooth);  // partial pixels only when antialiased
    EXPECT_EQ(canvas.alpha(10, 9), 255);   // the inside is covered either way
    EXPECT_EQ(canvas.alpha(0, 0), 0);
  }
  // Rectangles on whole pixels have hard edges whatever the mode.
  Canvas canvas(6, 6);
  GdipSetSmoothingMode(canvas.g, SmoothingModeAntiAlias);
  GdipSetPixelOffsetMode(canvas.g, PixelOffsetModeHalf);
  ASSERT_EQ(GdipFillRectangleI(canvas.g, brush, 1, 1, 3, 3), Ok);
  EXPECT_EQ(canvas.alpha(1, 1), 255);
  EXPECT_EQ(canvas.alpha(3, 3), 255);
  EXPECT_EQ(canvas.alpha(4, 4), 0);
  EXPECT_EQ(GdipFillRectangleI(canvas.g, nullptr, 1, 1, 3, 3), InvalidParameter);
  GdipDeleteBrush(brush);
}

}  // namespace
