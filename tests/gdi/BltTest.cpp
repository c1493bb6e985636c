/*
 * Exercises the GDI layer's blit, stretch, blend and bitmap calls on DibCanvas surfaces whose
 * pixels each test reads straight from memory. Each test builds its own canvases and sets DC state
 * such as brushes, text colours, stretch modes, origins or clip regions. It then makes one or more
 * calls and compares raw 32-bit pixels with values worked out by hand or by a lambda. Later groups
 * check bitmap round trips, object counting and DPI. They also compare AlphaBlend with a reference
 * formula on random pixels, and send random rectangles to every blit so a sanitizer build can
 * catch stray memory access.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "GdiTestUtil.h"
#include "platform/gdi/Gdi.h"

namespace {

// kP must match the brush selected in the loop below; green sits in the same byte of a COLORREF
// and of a 32-bit DIB pixel, so one value serves both.
constexpr std::uint32_t kS = 0x00F0CC0F, kD = 0x003355AA, kP = 0x0000FF00;  // P = RGB(0,255,0)

// One row of the raster-operation table: expect recomputes, from the brush, source and destination
// pixel values, what the operator must leave in the destination.
struct RopCase {
  const char* name;
  DWORD rop;
  std::function<std::uint32_t(std::uint32_t, std::uint32_t, std::uint32_t)> expect;  // (P, S, D)
};

// The last entry passes a raw operation code that has no named constant, so the lambda spells out
// the expression it stands for.
TEST(Blt, EachRasterOperationOnColourPixels) {
  const std::vector<RopCase> cases = {
      {"SRCCOPY", SRCCOPY, [](auto, auto s, auto) { return s; }},
      {"SRCPAINT", SRCPAINT, [](auto, auto s, auto d) { return s | d; }},
      {"SRCAND", SRCAND, [](auto, auto s, auto d) { return s & d; }},
      {"SRCINVERT", SRCINVERT, [](auto, auto s, auto d) { return s ^ d; }},
      {"SRCERASE", SRCERASE, [](auto, auto s, auto d) { return s & ~d; }},
      {"NOTSRCCOPY", NOTSRCCOPY, [](auto, auto s, auto) { return ~s; }},
      {"NOTSRCERASE", NOTSRCERASE, [](auto, auto s, auto d) { return ~(s | d); }},
      {"MERGECOPY", MERGECOPY, [](auto p, auto s, auto) { return p & s; }},
      {"MERGEPAINT", MERGEPAINT, [](auto, auto s, auto d) { return ~s | d; }},
      {"PATCOPY", PATCOPY, [](auto p, auto, auto) { return p; }},
      {"PATPAINT", PATPAINT, [](auto p, auto s, auto d) { return p | ~s | d; }},
      {"PATINVERT", PATINVERT, [](auto p, auto, auto d) { return p ^ d; }},
      {"DSTINVERT", DSTINVERT, [](auto, auto, auto d) { return ~d; }},
      {"BLACKNESS", BLACKNESS, [](auto, auto, auto) { return 0u; }},
      {"WHITENESS", WHITENESS, [](auto, auto, auto) { return 0xFFFFFFFFu; }},
      {"0xB8 (P ^ (S & (D ^ P)))", 0x00B8074A, [](auto p, auto s, auto d) { return p ^ (s & (d ^ p)); }},
  };
  // The source is shared by all cases because none of the operations writes to it; the destination
  // is rebuilt per case so every case starts from kD.
  DibCanvas src(4, 4, kS);
  for (const auto& c : cases) {
    DibCanvas dst(4, 4, kD);
    // The previous brush is selected back before this one is deleted, so the DC is never left
    // holding a deleted brush.
    HBRUSH brush = CreateSolidBrush(RGB(0, 255, 0));
    HGDIOBJ old = SelectObject(dst.dc, brush);
    // The 2x2 rectangle at (1,1) covers pixels (1,1) to (2,2); the corner pixels (0,0) and (3,3)
    // checked below lie outside it and must keep kD.
    EXPECT_TRUE(BitBlt(dst.dc, 1, 1, 2, 2, src.dc, 0, 0, c.rop)) << c.name;
    EXPECT_EQ(dst.at(1, 1), c.expect(kP, kS, kD)) << c.name;
    EXPECT_EQ(dst.at(2, 2), c.expect(kP, kS, kD)) << c.name;
    EXPECT_EQ(dst.at(0, 0), kD) << c.name << ": outside the rectangle";
    EXPECT_EQ(dst.at(3, 3), kD) << c.name << ": outside the rectangle";
    SelectObject(dst.dc, old);
    DeleteObject(brush);
  }
}

// SRCCOPY needs a source, which PatBlt has not got, so it is refused; DSTINVERT uses only the
// destination and inverts every bit of kD, alpha byte included.
TEST(Blt, PatBltRefusesRopsWithASource) {
  DibCanvas dst(2, 2, kD);
  EXPECT_FALSE(PatBlt(dst.dc, 0, 0, 2, 2, SRCCOPY));
  EXPECT_TRUE(PatBlt(dst.dc, 0, 0, 2, 2, DSTINVERT));
  EXPECT_EQ(dst.at(0, 0), ~kD);
}

// A 4 x 1 monochrome bitmap with bits 1010.
HBITMAP monoStripe() {
  // Only the high byte is stored, 0xA0, whose top four bits are the 1010 pattern; the zero second
  // byte fills out the row.
  const WORD row = 0xA000;  // rows of monochrome bitmaps are WORD-aligned
  const BYTE bits[2] = {static_cast<BYTE>(row >> 8), 0};
  return CreateBitmap(4, 1, 1, 1, bits);
}

TEST(Blt, MonochromeToColourTakesTextAndBackgroundColours) {
  HBITMAP mono = monoStripe();
  HDC mdc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(mdc, mono);
  DibCanvas dst(4, 1, 0);
  SetTextColor(dst.dc, RGB(255, 0, 0));  // 0 bits
  SetBkColor(dst.dc, RGB(0, 0, 255));    // 1 bits
  // The colours come from the destination DC; the memory DC holding the monochrome bitmap has none
  // set.
  ASSERT_TRUE(BitBlt(dst.dc, 0, 0, 4, 1, mdc, 0, 0, SRCCOPY));
  // RGB(0,0,255) reads back as 0x0000FF because a 32-bit DIB pixel keeps blue in its low byte, the
  // reverse order of a COLORREF.
  EXPECT_EQ(dst.at(0, 0), 0x0000FFu);  // bit 1 -> background (blue)
  EXPECT_EQ(dst.at(1, 0), 0xFF0000u);  // bit 0 -> text (red)
  EXPECT_EQ(dst.at(2, 0), 0x0000FFu);
  EXPECT_EQ(dst.at(3, 0), 0xFF0000u);
  SelectObject(mdc, old);
  DeleteObject(mono);
  DeleteDC(mdc);
}

TEST(Blt, ColourToMonochromeMarksTheSourceBackgroundWhite) {
  DibCanvas src(3, 1, 0);
  src.at(0, 0) = 0x00FF00FF;  // magenta: the key
  src.at(1, 0) = 0x00FFFFFF;  // white is not special
  src.at(2, 0) = 0x00FF00FF;
  // Source pixels equal to the source DC's background colour become white in the mask and all
  // others black, so magenta at x = 0 and 2 turns white and the white pixel at x = 1 turns black.
  SetBkColor(src.dc, RGB(255, 0, 255));
  HDC mdc = CreateCompatibleDC(nullptr);
  HBITMAP mask = CreateCompatibleBitmap(mdc, 3, 1);  // monochrome: the DC still has its 1x1 bitmap
  BITMAP bm;
  ASSERT_EQ(GetObject(mask, sizeof bm, &bm), static_cast<int>(sizeof bm));
  EXPECT_EQ(bm.bmBitsPixel, 1);
  HGDIOBJ old = SelectObject(mdc, mask);
  ASSERT_TRUE(BitBlt(mdc, 0, 0, 3, 1, src.dc, 0, 0, SRCCOPY));
  EXPECT_EQ(GetPixel(mdc, 0, 0), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(mdc, 1, 0), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(mdc, 2, 0), RGB(255, 255, 255));
  SelectObject(mdc, old);
  DeleteObject(mask);
  DeleteDC(mdc);
}

TEST(Blt, MaskBltTakesForegroundRopWhereTheMaskIsWhite) {
  DibCanvas src(4, 1, 0x00112233);
  DibCanvas dst(4, 1, 0x00445566);
  HBITMAP mask = monoStripe();  // 1010
  // 0xCCAA0000 = MAKEROP4(dest, SRCCOPY): white mask bits keep the destination, black
  // ones copy the source.
  EXPECT_EQ(MAKEROP4(0x00AA0029, SRCCOPY), 0xCCAA0029u);
  ASSERT_TRUE(MaskBlt(dst.dc, 0, 0, 4, 1, src.dc, 0, 0, mask, 0, 0, 0xCCAA0000));
  // x = 0 has mask bit 1, so the low operation byte 0xAA keeps 0x445566; x = 1 has bit 0 and takes
  // 0xCC, copying 0x112233.
  EXPECT_EQ(dst.at(0, 0), 0x00445566u);
  EXPECT_EQ(dst.at(1, 0), 0x00112233u);
  EXPECT_EQ(dst.at(2, 0), 0x00445566u);
  EXPECT_EQ(dst.at(3, 0), 0x00112233u);
  // A mask that does not cover the rectangle fails and draws nothing.
  EXPECT_FALSE(MaskBlt(dst.dc, 0, 0, 4, 1, src.dc, 0, 0, mask, 1, 0, 0xCCAA0000));
  DeleteObject(mask);
}

TEST(Blt, StretchColorOnColorRepeatsAndMirrors) {
  DibCanvas src(2, 1, 0);
  src.at(0, 0) = 1;
  src.at(1, 0) = 2;
  DibCanvas dst(4, 1, 0);
  SetStretchBltMode(dst.dc, COLORONCOLOR);
  // COLORONCOLOR repeats each of the 2 source pixels twice: destination x = 0 and 1 read source 0,
  // x = 2 and 3 read source 1.
  ASSERT_TRUE(StretchBlt(dst.dc, 0, 0, 4, 1, src.dc, 0, 0, 2, 1, SRCCOPY));
  EXPECT_EQ((std::vector<std::uint32_t>{dst.at(0, 0), dst.at(1, 0), dst.at(2, 0), dst.at(3, 0)}),
            (std::vector<std::uint32_t>{1, 1, 2, 2}));
  // A negative destination width mirrors: the rectangle runs left from x = 3.
  ASSERT_TRUE(StretchBlt(dst.dc, 3, 0, -4, 1, src.dc, 0, 0, 2, 1, SRCCOPY));
  // Mirrored, destination x = 3 and 2 take source pixel 0 and x = 1 and 0 take pixel 1.
  EXPECT_EQ((std::vector<std::uint32_t>{dst.at(0, 0), dst.at(1, 0), dst.at(2, 0), dst.at(3, 0)}),
            (std::vector<std::uint32_t>{2, 2, 1, 1}));
}

TEST(Blt, StretchHalftoneAveragesBoxes) {
  DibCanvas src(4, 2, 0);
  // Two 2x2 blocks: left one has values 0, 100, 200, 100 (mean 100), right one all 255.
  src.at(0, 0) = 0x00000000;
  src.at(1, 0) = 0x00646464;
  src.at(0, 1) = 0x00C8C8C8;
  src.at(1, 1) = 0x00646464;
  for (int y = 0; y < 2; ++y)
    for (int x = 2; x < 4; ++x) src.at(x, y) = 0xFFFFFFFF;
  DibCanvas dst(2, 1, 0);
  SetStretchBltMode(dst.dc, HALFTONE);
  // HALFTONE averages each 2x2 box: (0 + 100 + 200 + 100) / 4 = 100 = 0x64 per channel, while the
  // right box of 0xFFFFFFFF stays 0xFFFFFFFF, alpha byte included.
  ASSERT_TRUE(StretchBlt(dst.dc, 0, 0, 2, 1, src.dc, 0, 0, 4, 2, SRCCOPY));
  EXPECT_EQ(dst.at(0, 0), 0x00646464u);
  EXPECT_EQ(dst.at(1, 0), 0xFFFFFFFFu);
  // Nearest sampling picks one pixel of each box instead.
  SetStretchBltMode(dst.dc, COLORONCOLOR);
  ASSERT_TRUE(StretchBlt(dst.dc, 0, 0, 2, 1, src.dc, 0, 0, 4, 2, SRCCOPY));
  EXPECT_EQ(dst.at(0, 0), 0x00646464u);  // centre sample (1, 1)
}

TEST(Blt, BlackOnWhiteShrinkKeepsBlackAndWhiteOnBlackKeepsWhite) {
  DibCanvas src(4, 1, 0x00FFFFFF);
  src.at(1, 0) = 0;  // one black pixel in the first pair
  src.at(2, 0) = 0;  // and one in the second pair
  src.at(3, 0) = 0;
  DibCanvas dst(2, 1, 0x00123456);
  struct Case {
    int mode;
    std::uint32_t left, right;
  };
  // Each destination pixel covers a pair of source pixels, (white, black) then (black, black).
  // BLACKONWHITE keeps black from either pair; WHITEONBLACK keeps the white of the left pair;
  // COLORONCOLOR samples each pair at its centre, (0.5 x 2) = source x = 1 and (1.5 x 2) = x = 3,
  // both black.
  for (Case c : {Case{BLACKONWHITE, 0, 0}, Case{WHITEONBLACK, 0x00FFFFFF, 0}, Case{COLORONCOLOR, 0, 0}}) {
    SetStretchBltMode(dst.dc, c.mode);
    ASSERT_TRUE(StretchBlt(dst.dc, 0, 0, 2, 1, src.dc, 0, 0, 4, 1, SRCCOPY));
    EXPECT_EQ(dst.at(0, 0), c.left) << c.mode;
    EXPECT_EQ(dst.at(1, 0), c.right) << c.mode;
  }
}

TEST(Blt, OverlappingBlitWithinOneBitmapReadsTheOldPixels) {
  DibCanvas c(5, 1, 0);
  for (int x = 0; x < 5; ++x) c.at(x, 0) = static_cast<std::uint32_t>(x + 1);
  // Source and destination overlap in one bitmap; copying pixel by pixel from the left would
  // spread pixel 1 along the row as 1,1,1,1,1, so 1,1,2,3,4 shows the old values were read.
  ASSERT_TRUE(BitBlt(c.dc, 1, 0, 4, 1, c.dc, 0, 0, SRCCOPY));
  EXPECT_EQ((std::vector<std::uint32_t>{c.at(0, 0), c.at(1, 0), c.at(2, 0), c.at(3, 0), c.at(4, 0)}),
            (std::vector<std::uint32_t>{1, 1, 2, 3, 4}));
}

TEST(Blt, WindowOriginsMoveBothEnds) {
  DibCanvas src(4, 4, 0);
  src.at(2, 3) = 0x00ABCDEF;
  DibCanvas dst(4, 4, 0);
  SetWindowOrgEx(src.dc, -2, -3, nullptr);  // logical (0,0) is pixel (2,3)
  SetWindowOrgEx(dst.dc, -1, -1, nullptr);  // logical (0,0) is pixel (1,1)
  // Device point = logical point minus window origin: the source gives 0 - (-2, -3) = (2, 3), the
  // destination 0 - (-1, -1) = (1, 1).
  ASSERT_TRUE(BitBlt(dst.dc, 0, 0, 1, 1, src.dc, 0, 0, SRCCOPY));
  EXPECT_EQ(dst.at(1, 1), 0x00ABCDEFu);
}

TEST(Blt, ClipRegionLimitsDrawing) {
  DibCanvas dst(4, 1, 0);
  HRGN clip = CreateRectRgn(1, 0, 3, 1);
  EXPECT_EQ(SelectClipRgn(dst.dc, clip), SIMPLEREGION);
  DeleteObject(clip);  // the DC keeps its own copy
  // The clip spans x = 1 to 2 (right edge exclusive), so WHITENESS over all four pixels paints
  // only those two.
  PatBlt(dst.dc, 0, 0, 4, 1, WHITENESS);
  EXPECT_EQ(dst.art(0xFFFFFF), ".##.\n");
  EXPECT_EQ(ExcludeClipRect(dst.dc, 2, 0, 3, 1), SIMPLEREGION);
  // Excluding x = 2 leaves x = 1 alone in the clip; BLACKNESS clears it while x = 2 keeps its
  // white.
  PatBlt(dst.dc, 0, 0, 4, 1, BLACKNESS);
  EXPECT_EQ(dst.art(0xFFFFFF), "..#.\n");
  int saved = SaveDC(dst.dc);
  // Intersecting with an empty rectangle empties the clip; RestoreDC then brings back the
  // one-pixel clip saved above, box 1 to 2.
  IntersectClipRect(dst.dc, 0, 0, 0, 0);
  RECT box;
  EXPECT_EQ(GetClipBox(dst.dc, &box), NULLREGION);
  RestoreDC(dst.dc, saved);
  EXPECT_EQ(GetClipBox(dst.dc, &box), SIMPLEREGION);
  EXPECT_EQ(box.left, 1);
  EXPECT_EQ(box.right, 2);
}

TEST(Blt, AlphaBlendPerPixelAndConstant) {
  DibCanvas src(1, 1, 0x80400000);  // premultiplied: alpha 128, red 64
  DibCanvas dst(1, 1, 0xFF0000FF);  // opaque blue
  BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  ASSERT_TRUE(AlphaBlend(dst.dc, 0, 0, 1, 1, src.dc, 0, 0, 1, 1, bf));
  // d = s + d * (255 - 128) / 255 per channel
  EXPECT_EQ(dst.at(0, 0), 0xFF40007Fu);
  DibCanvas dst2(1, 1, 0x00000000);
  // Constant alpha 128 without AC_SRC_ALPHA scales the source by 128/255: 255 * 128 / 255 = 128 =
  // 0x80 per colour channel onto a zero destination, and the source's alpha 0 leaves alpha 0.
  BLENDFUNCTION half{AC_SRC_OVER, 0, 128, 0};
  DibCanvas src2(1, 1, 0x00FFFFFF);
  ASSERT_TRUE(AlphaBlend(dst2.dc, 0, 0, 1, 1, src2.dc, 0, 0, 1, 1, half));
  EXPECT_EQ(dst2.at(0, 0), 0x00808080u);
  // A source rectangle outside the source fails.
  EXPECT_FALSE(AlphaBlend(dst.dc, 0, 0, 1, 1, src.dc, 0, 0, 2, 1, bf));
}

TEST(Blt, TransparentBltSkipsTheKeyColour) {
  DibCanvas src(3, 1, 0x00FF00FF);
  src.at(1, 0) = 0x00123456;
  DibCanvas dst(3, 1, 0x00000001);
  // Magenta reads the same as COLORREF and as DIB pixel because red and blue are equal; only x = 1
  // differs from the key and is copied.
  ASSERT_TRUE(TransparentBlt(dst.dc, 0, 0, 3, 1, src.dc, 0, 0, 3, 1, RGB(255, 0, 255)));
  EXPECT_EQ(dst.at(0, 0), 1u);
  EXPECT_EQ(dst.at(1, 0), 0x00123456u);
  EXPECT_EQ(dst.at(2, 0), 1u);
}

TEST(Bitmaps, DibSectionsOfEveryDepthRoundTripThroughGetDIBits) {
  for (int bpp : {1, 4, 8, 16, 24, 32}) {
    for (bool topDown : {true, false}) {
      // The table has room for 256 entries so the 8-bit case fits; only entries 0 (black) and 1
      // (white) are set, and the rest stay zero.
      struct {
        BITMAPINFOHEADER h;
        RGBQUAD colors[256];
      } bi{};
      bi.h.biWidth = 3;
      bi.h.biHeight = topDown ? -2 : 2;
      bi.h.biBitCount = static_cast<WORD>(bpp);
      bi.colors[0] = RGBQUAD{0, 0, 0, 0};
      bi.colors[1] = RGBQUAD{255, 255, 255, 0};
      HDC dc = CreateCompatibleDC(nullptr);
      void* bits = nullptr;
      HBITMAP bmp =
          CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS, &bits, nullptr, 0);
      ASSERT_NE(bmp, nullptr) << bpp;
      HGDIOBJ old = SelectObject(dc, bmp);
      // Whatever the storage order, logical row 0 is the top, so the white pixel must come back at
      // the top-right in both orientations.
      SetPixel(dc, 2, 0, RGB(255, 255, 255));  // top-right pixel
      DIBSECTION ds;
      ASSERT_EQ(GetObject(bmp, sizeof ds, &ds), static_cast<int>(sizeof ds));
      // BITMAP reports the height as positive while the DIB header keeps the sign the section was
      // created with.
      EXPECT_EQ(ds.dsBm.bmHeight, 2);
      EXPECT_EQ(ds.dsBmih.biHeight, topDown ? -2 : 2);
      EXPECT_EQ(ds.dsBm.bmBits, bits);
      // Read back as a top-down 32-bit DIB.
      BITMAPINFO out{};
      out.bmiHeader.biWidth = 3;
      out.bmiHeader.biHeight = -2;
      out.bmiHeader.biBitCount = 32;
      std::uint32_t px[6] = {};
      // Read back top-down at 3 pixels a row, px[2] is the top-right pixel and px[5] the
      // bottom-right one; the mask below leaves the fourth byte out of the check.
      EXPECT_EQ(GetDIBits(dc, bmp, 0, 2, px, &out, DIB_RGB_COLORS), 2) << bpp;
      EXPECT_EQ(px[2] & 0xFFFFFF, 0xFFFFFFu) << bpp << (topDown ? " top-down" : " bottom-up");
      EXPECT_EQ(px[5] & 0xFFFFFF, 0u) << bpp;
      SelectObject(dc, old);
      DeleteObject(bmp);
      DeleteDC(dc);
    }
  }
}

TEST(Bitmaps, SetDIBitsFromBottomUp24Bit) {
  // A 32-bit device bitmap with no initial bits, filled through SetDIBits with a null DC.
  HBITMAP bmp = CreateBitmap(2, 2, 1, 32, nullptr);
  // Bottom-up 24-bit rows, padded to 4 bytes: bottom row first.
  const BYTE rows[16] = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
  BITMAPINFO bi{};
  bi.bmiHeader.biWidth = 2;
  bi.bmiHeader.biHeight = 2;
  bi.bmiHeader.biBitCount = 24;
  EXPECT_EQ(SetDIBits(nullptr, bmp, 0, 2, rows, &bi, DIB_RGB_COLORS), 2);
  std::uint32_t px[4];
  // GetBitmapBits returns the rows top first, 2 pixels each, so px[0] is top-left and px[3]
  // bottom-right.
  EXPECT_EQ(GetBitmapBits(bmp, sizeof px, px), static_cast<LONG>(sizeof px));
  EXPECT_EQ(px[0], 0x00090807u);  // top-left: first pixel of the last stored row
  // Bottom-right is the second pixel of the first stored row, bytes 4, 5, 6 as blue, green, red.
  EXPECT_EQ(px[3], 0x00060504u);
  DeleteObject(bmp);
}

TEST(Bitmaps, StockObjectsAndDeletion) {
  // The count rises by one per created object and must fall back to it at the end, which also
  // shows the stock brush survived its deletion.
  int before = GdiObjectCount();
  HBRUSH b = CreateSolidBrush(RGB(1, 2, 3));
  EXPECT_EQ(GdiObjectCount(), before + 1);
  EXPECT_EQ(GetObjectType(b), OBJ_BRUSH);
  LOGBRUSH lb;
  EXPECT_EQ(GetObject(b, sizeof lb, &lb), static_cast<int>(sizeof lb));
  EXPECT_EQ(lb.lbColor, RGB(1, 2, 3));
  EXPECT_TRUE(DeleteObject(b));
  EXPECT_EQ(GetObjectType(b), 0u);
  // Deleting a stock object reports success but leaves it in place, as the next check shows.
  EXPECT_TRUE(DeleteObject(GetStockObject(WHITE_BRUSH)));
  EXPECT_EQ(GetObjectType(GetStockObject(WHITE_BRUSH)), OBJ_BRUSH);
  EXPECT_EQ(GdiObjectCount(), before);
}

TEST(Bitmaps, DeviceCapsReportTheConfiguredDpi) {
  HDC dc = CreateCompatibleDC(nullptr);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 96);
  // The new value reaches a DC made before it; 96 is put back so later tests see the default.
  GdiSetScreenDpi(120);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 120);
  GdiSetScreenDpi(96);
  DeleteDC(dc);
}

}  // namespace

namespace {

TEST(Blt, AlphaBlendMatchesTheFormulaOnManyPixels) {
  // Odd width, so both the four-pixel steps and the single-pixel tail are checked.
  constexpr int kW = 37, kH = 29;
  DibCanvas src(kW, kH, 0), dst(kW, kH, 0);
  std::uint32_t seed = 12345;
  // A linear congruential step; the comma returns the new seed shifted right by 8, dropping the
  // low bits, which repeat with short periods in a generator with a power-of-two modulus.
  auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  std::vector<std::uint32_t> expect(kW * kH);
  for (int i = 0; i < kW * kH; ++i) {
    // Each colour channel is drawn no larger than the alpha, so the source stays a valid
    // premultiplied pixel.
    std::uint32_t a = next() & 0xFF, s = a << 24, d = next();
    for (int sh = 0; sh < 24; sh += 8) s |= (next() % (a + 1)) << sh;
    if (i % 7 == 0) s = 0xFF000000u | (s & 0xFFFFFF);
    src.bits[i] = s;
    dst.bits[i] = d;
    std::uint32_t e = 0;
    // The reference runs over all four bytes, alpha included: s + round(d * (255 - a) / 255),
    // capped at 255; with d = 255 and a = 128 the term is (32385 + 127) / 255 = 127.
    for (int sh = 0; sh < 32; sh += 8) {
      std::uint32_t x = ((d >> sh) & 0xFF) * (255 - (s >> 24));
      std::uint32_t v = ((s >> sh) & 0xFF) + (x + 127) / 255;
      e |= std::min<std::uint32_t>(v, 255) << sh;
    }
    expect[i] = e;
  }
  BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  ASSERT_TRUE(AlphaBlend(dst.dc, 0, 0, kW, kH, src.dc, 0, 0, kW, kH, bf));
  int wrong = 0;
  for (int i = 0; i < kW * kH; ++i) wrong += dst.bits[i] != expect[i];
  EXPECT_EQ(wrong, 0);
}

}  // namespace

namespace {

// Odd rectangles (negative, empty, partly or wholly outside either surface) never touch
// memory outside the surfaces; the sanitizer build checks the reads and writes.
TEST(Blt, OddRectanglesStayInsideTheSurfaces) {
  DibCanvas src(7, 5, 0x00112233), dst(6, 4, 0);
  std::uint32_t seed = 99;
  // Returns a value from lo to hi inclusive.
  auto rnd = [&](int lo, int hi) {
    seed = seed * 1664525u + 1013904223u;
    return lo + static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(hi - lo + 1));
  };
  for (int i = 0; i < 400; ++i) {
    // Alternating the mode sends half the stretches through each sampling path.
    SetStretchBltMode(dst.dc, i % 2 ? HALFTONE : COLORONCOLOR);
    // The ranges reach past both surfaces (6x4 and 7x5) on every side and include negative and
    // zero sizes.
    int x = rnd(-8, 8), y = rnd(-8, 8), w = rnd(-12, 12), h = rnd(-12, 12);
    int xs = rnd(-8, 10), ys = rnd(-8, 10), ws = rnd(-12, 12), hs = rnd(-12, 12);
    // Return values are ignored: only memory access is under test here.
    StretchBlt(dst.dc, x, y, w, h, src.dc, xs, ys, ws, hs, i % 3 ? SRCCOPY : SRCINVERT);
    BitBlt(dst.dc, x, y, w, h, src.dc, xs, ys, SRCAND);
    AlphaBlend(dst.dc, x, y, w, h, src.dc, xs, ys, ws, hs, BLENDFUNCTION{AC_SRC_OVER, 0, 200, AC_SRC_ALPHA});
    TransparentBlt(dst.dc, x, y, w, h, src.dc, xs, ys, ws, hs, RGB(0x11, 0x22, 0x33));
    PatBlt(dst.dc, x, y, w, h, PATINVERT);
  }
  // Reaching this point is the pass condition; no pixel values are checked.
  SUCCEED();
}

}  // namespace
