#include <gtest/gtest.h>

#include <cstdint>

#include "GdiTestUtil.h"
#include "foundation/ColorBlend.h"
#include "vcl/Graphics.h"

namespace {

std::uint32_t px(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return (a << 24) | (r << 16) | (g << 8) | b;
}

TEST(ColorBlend, MMXVariantIsChosenOnThisProcessor) {
  EXPECT_TRUE(CPUHasMMX());
  EXPECT_TRUE(BlendUsesMMX());
  const std::uint16_t* t = BlendTable();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(t) % 8, 0u);
  EXPECT_EQ(t[128 * 4 + 3], 128);
}

struct RowCase {
  const char* name;
  std::uint32_t f, b;
  int master;  // -1: the blend without master alpha
  std::uint32_t plain, mmx;
};

TEST(ColorBlend, RowFormulasOfBothVariants) {
  const RowCase cases[] = {
      // F = 0, B = 255, a = 1: the two variants round apart (253 against 254).
      {"a=1", px(1, 0, 0, 0), px(255, 255, 255, 255), -1, px(253, 253, 253, 253), px(254, 254, 254, 254)},
      {"a=0 keeps", px(0, 9, 9, 9), px(7, 1, 2, 3), -1, px(7, 1, 2, 3), px(7, 1, 2, 3)},
      {"a=255 copies", px(255, 9, 8, 7), px(7, 1, 2, 3), -1, px(255, 9, 8, 7), px(255, 9, 8, 7)},
      {"a=128", px(128, 200, 0, 100), px(0, 0, 200, 100), -1, px(64, 100, 99, 100), px(64, 100, 100, 100)},
      // Master 255, a 255: weight 255 in both; plain writes alpha 0, MMX blends alpha.
      {"M=255 a=255", px(255, 255, 0, 10), px(255, 0, 255, 10), 255, px(0, 254, 0, 10), px(255, 254, 1, 10)},
      {"M=0", px(255, 255, 0, 10), px(255, 0, 255, 10), 0, px(255, 0, 255, 10), px(255, 0, 255, 10)},
      {"M=128 a=0 keeps", px(0, 255, 0, 10), px(3, 4, 5, 6), 128, px(3, 4, 5, 6), px(3, 4, 5, 6)},
      // M = 128, a = 255: plain w = (129 * 255) >> 8 = 128; MMX w = (256 * 128) >> 8 = 128.
      {"M=128 a=255", px(255, 255, 255, 255), px(0, 0, 0, 0), 128, px(0, 128, 128, 128),
       px(128, 128, 128, 128)},
  };
  for (const RowCase& c : cases) {
    std::uint32_t plain = c.b, mmx = c.b;
    if (c.master < 0) {
      BlendRowPerPixelPlain(&c.f, &plain, 1);
      BlendRowPerPixelMMX(&c.f, &mmx, 1);
    } else {
      BlendRowPerPixelMasterPlain(&c.f, &plain, 1, c.master);
      BlendRowPerPixelMasterMMX(&c.f, &mmx, 1, c.master);
    }
    EXPECT_EQ(plain, c.plain) << c.name << std::hex << " plain " << plain;
    EXPECT_EQ(mmx, c.mmx) << c.name << std::hex << " mmx " << mmx;
    // The dispatching entry is the MMX variant here.
    std::uint32_t d = c.b;
    if (c.master < 0)
      BlendRowPerPixel(&c.f, &d, 1);
    else
      BlendRowPerPixelMaster(&c.f, &d, 1, c.master);
    EXPECT_EQ(d, c.mmx) << c.name;
  }
}

TEST(ColorBlend, ConstantBlendHasNoRounding) {
  std::uint32_t f = px(255, 255, 0, 100), b = px(0, 0, 255, 100);
  BlendRowConstant(&f, &b, 1, 255);  // (255 F + B) >> 8
  EXPECT_EQ(b, px(254, 254, 0, 100));
  std::uint32_t same = px(1, 2, 3, 4);
  BlendRowConstant(&f, &same, 0, 255);
  BlendRowConstant(&f, &same, -3, 255);
  EXPECT_EQ(same, px(1, 2, 3, 4));
}

TEST(ColorBlend, AlphaBlendRectAddressesBottomUpSectionsAndOrigins) {
  DibCanvas dst(4, 3, px(0, 0, 0, 0), 32, false);  // bottom-up
  DibCanvas src(2, 2, px(255, 10, 20, 30), 32, true);
  SetWindowOrgEx(dst.dc, -1, -1, nullptr);  // logical (0,0) is pixel (1,1)
  ASSERT_TRUE(AlphaBlendRect(dst.dc, 0, 0, 2, 2, src.dc, 0, 0, 2, 2, 0x01FF0000));
  // In a bottom-up section memory row 0 is the picture's bottom row (y = 2).
  auto at = [&](int x, int y) { return dst.bits[(2 - y) * 4 + x]; };
  EXPECT_EQ(at(1, 1), px(255, 10, 20, 30));
  EXPECT_EQ(at(2, 2), px(255, 10, 20, 30));
  EXPECT_EQ(at(0, 0), 0u);
  EXPECT_EQ(at(3, 2), 0u);
}

TEST(ColorBlend, AlphaBlendRectSoundForms) {
  DibCanvas dst(2, 2, px(0, 1, 1, 1));
  DibCanvas src(2, 2, px(255, 9, 9, 9));
  // An alpha format of 2 or more draws nothing and says so.
  EXPECT_FALSE(AlphaBlendRect(dst.dc, 0, 0, 2, 2, src.dc, 0, 0, 2, 2, 0x02FF0000));
  EXPECT_EQ(dst.at(0, 0), px(0, 1, 1, 1));
  EXPECT_FALSE(AlphaBlendRect(dst.dc, 0, 0, 0, 2, src.dc, 0, 0, 0, 2, 0x01FF0000));
  // A rectangle reaching past the section is clipped to it.
  EXPECT_TRUE(AlphaBlendRect(dst.dc, 1, 1, 5, 5, src.dc, 0, 0, 5, 5, 0x01FF0000));
  EXPECT_EQ(dst.at(1, 1), px(255, 9, 9, 9));
  EXPECT_EQ(dst.at(0, 0), px(0, 1, 1, 1));
  // A 24-bit section is not addressed as 32-bit: it goes through the stretched path.
  DibCanvas d24(2, 1, 0, 24);
  std::uint8_t* bytes = reinterpret_cast<std::uint8_t*>(d24.bits);
  for (int i = 0; i < 6; ++i) bytes[i] = 0;
  EXPECT_TRUE(AlphaBlendRect(d24.dc, 0, 0, 2, 1, src.dc, 0, 0, 2, 1, 0x01FF0000));
  EXPECT_EQ(GetPixel(d24.dc, 1, 0), RGB(9, 9, 9));
}

TEST(ColorBlend, EqualSizesOnADeviceBitmapGoThroughTemporaryBitmaps) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP ddb = CreateCompatibleBitmap(nullptr, 2, 2);
  HGDIOBJ old = SelectObject(dc, ddb);
  PatBlt(dc, 0, 0, 2, 2, BLACKNESS);
  DibCanvas src(2, 2, px(128, 255, 255, 255));
  EXPECT_TRUE(AlphaBlendRect(dc, 0, 0, 2, 2, src.dc, 0, 0, 2, 2, 0x01FF0000));
  EXPECT_EQ(GetPixel(dc, 1, 1), RGB(128, 128, 128));
  // Different sizes stretch the source first.
  DibCanvas big(4, 4, 0);
  EXPECT_TRUE(AlphaBlendRect(big.dc, 0, 0, 4, 4, src.dc, 0, 0, 2, 2, 0x00800000));
  SelectObject(dc, old);
  DeleteObject(ddb);
  DeleteDC(dc);
}

TEST(ColorBlend, BlendBitmapConstantAlphaNeedsTwo32BitBitmaps) {
  TBitmap a, b;
  a.SetPixelFormat(pf32bit);
  a.SetSize(3, 2);
  b.SetPixelFormat(pf24bit);
  b.SetSize(3, 2);
  auto* row = static_cast<std::uint32_t*>(a.ScanLine(0));
  std::uint32_t before = row[0];
  EXPECT_FALSE(BlendBitmapConstantAlpha(&a, &b, 0, 0, 0, 0, 3, 2, 255));
  EXPECT_EQ(static_cast<std::uint32_t*>(a.ScanLine(0))[0], before);
  TBitmap c;
  c.SetPixelFormat(pf32bit);
  c.SetSize(3, 2);
  static_cast<std::uint32_t*>(c.ScanLine(1))[2] = px(255, 1, 2, 3);
  EXPECT_TRUE(BlendBitmapConstantAlpha(&a, &c, 0, 0, 0, 0, 3, 2, 255));
  // Master 255 has no copy shortcut: onto white with alpha 0 it leaves a trace of white.
  EXPECT_EQ(static_cast<std::uint32_t*>(a.ScanLine(1))[2], px(254, 2, 3, 4));
  // Rectangles reaching outside either bitmap are clipped.
  EXPECT_TRUE(BlendBitmapConstantAlpha(&a, &c, 2, 1, 0, 0, 10, 10, 255));
}

}  // namespace
