#include <gtest/gtest.h>

#include "platform/gdi/Gdi.h"
#include "skin/LUCommon.h"

TEST(LUCommon, ScaleByDPIRoundsHalfAwayFromZero) {
  GdiSetScreenDpi(120);
  ResetScreenPixelsPerInch();
  EXPECT_EQ(ScaleByDPI(10), 13);
  GdiSetScreenDpi(96);
  ResetScreenPixelsPerInch();
  EXPECT_EQ(ScaleByDPI(10), 10);
}

TEST(LUCommon, FitRectCentered) {
  struct Case {
    TRect box;
    bool proportional, stretch;
    TRect expected;
  } cases[] = {
      {{0, 0, 200, 200}, true, false, {0, 25, 200, 175}},
      {{0, 0, 800, 800}, true, false, {200, 250, 600, 550}},
      {{0, 0, 800, 800}, true, true, {0, 100, 800, 700}},
      {{10, 10, 110, 60}, false, true, {10, 10, 110, 60}},
  };
  for (const auto& c : cases) {
    const TRect r = FitRectCentered(c.box, 400, 300, c.proportional, c.stretch);
    EXPECT_EQ(r.left, c.expected.left);
    EXPECT_EQ(r.top, c.expected.top);
    EXPECT_EQ(r.right, c.expected.right);
    EXPECT_EQ(r.bottom, c.expected.bottom);
  }
}

TEST(LUCommon, GlyphLeftOfCaptionCentred) {
  for (int offset : {0, 1}) {
    TPoint glyph{}, text{};
    CalcGlyphTextLayout(glGlyphLeft, haCenter, vaCenter, 100, 30, 16, 16, 40, 13, offset, 0, 4, glyph, text);
    EXPECT_EQ(glyph.x, 20 + offset);
    EXPECT_EQ(glyph.y, 7 + offset);
    EXPECT_EQ(text.x, 40 + offset);
    EXPECT_EQ(text.y, 8 + offset);
  }
}

TEST(LUCommon, StackedAndRightAlignedLayouts) {
  TPoint glyph{}, text{};
  // Glyph right of the caption, right-aligned: the glyph sits at the far edge.
  CalcGlyphTextLayout(glGlyphRight, haRight, vaBottom, 100, 30, 16, 16, 40, 13, 0, 2, 4, glyph, text);
  EXPECT_EQ(glyph.x, 100 - 2 - 16);
  EXPECT_EQ(text.x, glyph.x - 4 - 40);
  EXPECT_EQ(text.y, 30 - 2 - 13);
  // Glyph above the caption, centred vertically as a pair.
  CalcGlyphTextLayout(glGlyphTop, haCenter, vaCenter, 60, 60, 16, 16, 40, 13, 0, 0, 4, glyph, text);
  EXPECT_EQ(glyph.x, 22);
  EXPECT_EQ(text.x, 10);
  EXPECT_EQ(glyph.y, (60 - 13 - 16 - 4) / 2);
  EXPECT_EQ(text.y, glyph.y + 16 + 4);
  // An unknown layout keeps the caller's values.
  glyph = {5, 6};
  CalcGlyphTextLayout(7, haCenter, vaCenter, 60, 60, 16, 16, 40, 13, 0, 0, 4, glyph, text);
  EXPECT_EQ(glyph.x, 5);
}
