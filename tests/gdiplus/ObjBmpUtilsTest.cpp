// Bitmap utilities: 9-slice geometry and rounding, transparency modes, regions and their
// stretching, grey, alpha and copies, GDI+ conversion and file loading.
#include <gtest/gtest.h>

#include <cstdlib>

#include "foundation/BmpUtils.h"
#include "gdiplus/TestImages.h"

using namespace testimg;

namespace {

// A bitmap of the format whose pixel (x, y) is fn(x, y) as 0xAARRGGBB.
std::unique_ptr<TBitmap> bitmapOf(int w, int h, TPixelFormat pf, const std::function<ARGB(int, int)>& fn) {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(pf);
  b->SetSize(w, h);
  // Pixels are written blue, green, red, then alpha only for pf32bit; any other format is treated
  // as 3 bytes per pixel, so the tests pass only pf24bit or pf32bit here. Example: 0xFF102030
  // stores 0x30, 0x20, 0x10 and, at 32 bits, 0xFF.
  const int bpp = pf == pf32bit ? 4 : 3;
  for (int y = 0; y < h; ++y) {
    BYTE* row = static_cast<BYTE*>(b->ScanLine(y));
    for (int x = 0; x < w; ++x) {
      const ARGB c = fn(x, y);
      BYTE* p = row + x * bpp;
      p[0] = BYTE(c), p[1] = BYTE(c >> 8), p[2] = BYTE(c >> 16);
      if (bpp == 4) p[3] = BYTE(c >> 24);
    }
  }
  return b;
}

// Reverses bitmapOf's byte order. A 24-bit pixel has no alpha byte and reads with 0xFF on top, so
// opaque constants such as 0xFFFF0000u compare equal for both formats.
ARGB at(TBitmap* b, int x, int y) {
  const int bpp = b->GetPixelFormat() == pf32bit ? 4 : 3;
  const BYTE* p = static_cast<const BYTE*>(b->ScanLine(y)) + x * bpp;
  return (bpp == 4 ? UINT(p[3]) << 24 : 0xFF000000u) | UINT(p[2]) << 16 | UINT(p[1]) << 8 | p[0];
}

// GetRegionData is called twice: with a null buffer it returns the byte count needed, then it
// fills that many bytes; nCount RECTs follow the header in Buffer.
std::vector<RECT> rectsOf(HRGN rgn) {
  const DWORD size = GetRegionData(rgn, 0, nullptr);
  std::vector<BYTE> buf(size);
  auto* data = reinterpret_cast<RGNDATA*>(buf.data());
  GetRegionData(rgn, size, data);
  const auto* r = reinterpret_cast<const RECT*>(data->Buffer);
  return std::vector<RECT>(r, r + data->rdh.nCount);
}

// Rectangles are compared pairwise by index, so expected lists must be written in the order the
// region returns them.
bool sameRects(const std::vector<RECT>& a, const std::vector<RECT>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].left != b[i].left || a[i].top != b[i].top || a[i].right != b[i].right ||
        a[i].bottom != b[i].bottom)
      return false;
  return true;
}

// Arguments go left, right, top, bottom, with the last field of TBorderMargins set to false.
TBorderMargins margins(int l, int r, int t, int b) { return TBorderMargins{l, r, t, b, false}; }

// Target 9 wide, margins 8 + 8 on both sides: u = 7/16, every margin becomes 4, then the
// left ones 5; the right cells come from the source's last four columns.
TEST(BmpUtils, NarrowTargetShrinksTheMarginsWithEvenRounding) {
  // Each source column x carries x * 10 in its blue byte, so a target pixel's low byte tells which
  // source column was drawn there.
  auto src = bitmapOf(24, 1, pf24bit, [](int x, int) { return 0xFF000000u | UINT(x * 10); });
  auto dst = bitmapOf(9, 1, pf24bit, [](int, int) { return 0xFFFFFFFFu; });
  ASSERT_TRUE(DrawBitmapPart(dst->Canvas()->GetHandle(), TRect{0, 0, 9, 1}, src->GetHandle(), nullptr, 0, 0,
                             tmOpaque, margins(8, 8, 0, 0), margins(8, 8, 0, 0), TRect{0, 0, 24, 1}));
  for (int x = 0; x < 5; ++x) EXPECT_EQ(at(dst.get(), x, 0) & 0xFF, UINT(x * 10)) << x;
  // Worked values: x = 5 must read 200 and x = 8 must read 230.
  for (int x = 5; x < 9; ++x) EXPECT_EQ(at(dst.get(), x, 0) & 0xFF, UINT((x + 15) * 10)) << x;
}

// The call passes 3 where the other tests pass 0, and the test expects only the left column drawn:
// target cells 5 wide and 4, 40 - 4 - 6 = 30 and 6 tall.
TEST(BmpUtils, LeftColumnSelectionPlacesItsThreeCells) {
  // Source 10 x 12 with margins left 5, top 4, bottom 6: top-left red, left edge green,
  // bottom-left blue, the rest grey.
  auto src = bitmapOf(10, 12, pf24bit, [](int x, int y) {
    if (x >= 5) return 0xFF808080u;
    // The left edge is only source rows 4 and 5, because the bottom margin of 6 starts at row 12 -
    // 6 = 6; those two green rows are stretched over the 30 middle target rows.
    return y < 4 ? 0xFFFF0000u : y < 6 ? 0xFF00FF00u : 0xFF0000FFu;
  });
  auto dst = bitmapOf(30, 40, pf24bit, [](int, int) { return 0xFFFFFFFFu; });
  ASSERT_TRUE(DrawBitmapPart(dst->Canvas()->GetHandle(), TRect{0, 0, 30, 40}, src->GetHandle(), nullptr, 3, 0,
                             tmOpaque, margins(5, 0, 4, 6), margins(5, 0, 4, 6), TRect{0, 0, 10, 12}));
  EXPECT_EQ(at(dst.get(), 2, 1), 0xFFFF0000u);   // (0, 0, 5, 4)
  EXPECT_EQ(at(dst.get(), 2, 20), 0xFF00FF00u);  // (0, 4, 5, 30)
  EXPECT_EQ(at(dst.get(), 2, 37), 0xFF0000FFu);  // (0, 34, 5, 6)
  // (4, 33) is the cell's last column and the last row before the bottom cell at 34, so the
  // stretched edge must fill its cell to both borders.
  EXPECT_EQ(at(dst.get(), 4, 33), 0xFF00FF00u);
  EXPECT_EQ(at(dst.get(), 5, 20), 0xFFFFFFFFu);  // nothing right of the column
}

TEST(BmpUtils, TransparencyModes) {
  // Stretched from 2 x 1 to 4 x 2, target columns 0 and 1 come from pixel 0 (0x102030) and columns
  // 2 and 3 from pixel 1 (fuchsia).
  auto src = bitmapOf(2, 1, pf24bit, [](int x, int) { return x ? 0xFFFF00FFu : 0xFF102030u; });
  for (bool keyPresent : {true, false}) {
    SCOPED_TRACE(keyPresent);
    auto dst = bitmapOf(4, 2, pf24bit, [](int, int) { return 0xFFFFFFFFu; });
    // RGB packs bytes as 0x00BBGGRR; fuchsia reads the same either way, so RGB(255, 0, 255)
    // matches pixel 1, while RGB(1, 2, 3) matches nothing and everything is drawn.
    const COLORREF key = keyPresent ? RGB(255, 0, 255) : RGB(1, 2, 3);
    ASSERT_TRUE(DrawBitmapPart(dst->Canvas()->GetHandle(), TRect{0, 0, 4, 2}, src->GetHandle(), nullptr, 0,
                               key, tmColorKey, TBorderMargins{}, TBorderMargins{}, TRect{0, 0, 2, 1}));
    EXPECT_EQ(at(dst.get(), 0, 1), 0xFF102030u);
    EXPECT_EQ(at(dst.get(), 3, 0), keyPresent ? 0xFFFFFFFFu : 0xFFFF00FFu);  // key: the target shows through
  }
  // Pixel 0 is opaque blue, pixel 1 red with alpha 0, over a green target; results are masked to
  // RGB so only the blended colour is checked.
  auto alpha = bitmapOf(2, 1, pf32bit, [](int x, int) { return x ? 0x00FF0000u : 0xFF0000FFu; });
  auto dst = bitmapOf(2, 1, pf32bit, [](int, int) { return 0xFF00FF00u; });
  ASSERT_TRUE(DrawBitmapPart(dst->Canvas()->GetHandle(), TRect{0, 0, 2, 1}, alpha->GetHandle(), nullptr, 0, 0,
                             tmAlpha, TBorderMargins{}, TBorderMargins{}, TRect{0, 0, 2, 1}));
  EXPECT_EQ(at(dst.get(), 0, 0) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(at(dst.get(), 1, 0) & 0xFFFFFF, 0x00FF00u);
  // A raw mode value of 3 is expected to be refused with false; below, a zero-width target
  // rectangle is refused too, even in tmOpaque.
  EXPECT_FALSE(DrawBitmapPart(dst->Canvas()->GetHandle(), TRect{0, 0, 2, 1}, alpha->GetHandle(), nullptr, 0,
                              0, 3, TBorderMargins{}, TBorderMargins{}, TRect{0, 0, 2, 1}));
  EXPECT_FALSE(DrawBitmapPart(dst->Canvas()->GetHandle(), TRect{0, 0, 0, 1}, alpha->GetHandle(), nullptr, 0,
                              0, tmOpaque, TBorderMargins{}, TBorderMargins{}, TRect{0, 0, 2, 1}));
}

TEST(BmpUtils, NineSliceAlphaBlendsEveryCell) {
  // Only source pixel (0, 0) is transparent; every other pixel is opaque red.
  auto src =
      bitmapOf(6, 6, pf32bit, [](int x, int y) { return (x == 0 && y == 0) ? 0x00000000u : 0xFFFF0000u; });
  auto dst = bitmapOf(12, 12, pf32bit, [](int, int) { return 0xFF00FF00u; });
  ASSERT_TRUE(DrawBitmapPart(dst->Canvas()->GetHandle(), TRect{0, 0, 12, 12}, src->GetHandle(), nullptr, 0, 0,
                             tmAlpha, margins(2, 2, 2, 2), margins(2, 2, 2, 2), TRect{0, 0, 6, 6}));
  // Target (0, 0) lies in the unstretched 2 x 2 top-left corner, so it takes the transparent pixel
  // and keeps the green.
  EXPECT_EQ(at(dst.get(), 0, 0) & 0xFFFFFF, 0x00FF00u);  // transparent corner pixel
  // With 2-pixel margins the centre cell spans 2 to 10 on the 12 x 12 target, so (6, 6) is drawn
  // from the source's stretched 2 x 2 centre.
  EXPECT_EQ(at(dst.get(), 6, 6) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(at(dst.get(), 11, 11) & 0xFFFFFF, 0xFF0000u);
}

// The region is exactly the opaque pixels of the w x h rectangle: a fully opaque picture
// gives the one rectangle (0, 0, w, h), the window rectangle of a skinned form of that
// size, and its 9-slice stretch gives the stretched window rectangle.
TEST(BmpUtils, RegionOfOpaquePixels) {
  auto opaque = bitmapOf(10, 8, pf32bit, [](int, int) { return 0xFF123456u; });
  HRGN rgn = BitmapToRegion(opaque.get(), TRect{0, 0, 10, 8}, clNone);
  ASSERT_NE(rgn, nullptr);
  EXPECT_TRUE(sameRects(rectsOf(rgn), {RECT{0, 0, 10, 8}}));
  DeleteObject(rgn);

  RGNDATA* data = BitmapToRegionData(opaque.get(), TRect{0, 0, 10, 8}, clNone);
  ASSERT_NE(data, nullptr);
  // One rectangle: a 32-byte RGNDATAHEADER plus one 16-byte RECT gives 48.
  EXPECT_EQ(RegionDataSize(data), 32u + 16u);
  // Stretching 10 x 8 to 25 x 17 with equal margins moves the far edges with the size: right 10 to
  // 25, bottom 8 to 17.
  ASSERT_TRUE(StretchRegionData(data, TRect{0, 0, 10, 8}, margins(3, 3, 2, 2), 25, 17, margins(3, 3, 2, 2)));
  const auto* r = reinterpret_cast<const RECT*>(data->Buffer);
  EXPECT_EQ(r[0].right, 25);
  EXPECT_EQ(r[0].bottom, 17);
  // The data is a plain buffer, not a region handle, so it is released with std::free rather than
  // DeleteObject.
  std::free(data);

  // Rows: 0 fully transparent, 1 only the last pixel opaque, 2 alpha ignored with a colour.
  auto mixed = bitmapOf(4, 3, pf32bit, [](int x, int y) {
    if (y == 0) return 0x00FFFFFFu;
    if (y == 1) return x == 3 ? 0xFF000000u : 0x00000000u;
    // Row 2 has alpha 0 throughout; pixel 1 there is fuchsia, the others black.
    return x == 1 ? 0x00FF00FFu : 0x00000000u;
  });
  rgn = BitmapToRegion(mixed.get(), TRect{0, 0, 4, 3}, clNone);
  // With clNone alpha decides, so only the opaque pixel (3, 1) is in the region.
  EXPECT_TRUE(sameRects(rectsOf(rgn), {RECT{3, 1, 4, 2}}));
  DeleteObject(rgn);
  rgn = BitmapToRegion(mixed.get(), TRect{0, 0, 4, 3}, clFuchsia);  // RGB decides, not alpha
  // Every non-fuchsia pixel counts even at alpha 0: rows 0 and 1 merge into (0, 0, 4, 2), and row
  // 2 splits around the fuchsia at x = 1.
  EXPECT_TRUE(sameRects(rectsOf(rgn), {RECT{0, 0, 4, 2}, RECT{0, 2, 1, 3}, RECT{2, 2, 4, 3}}));
  DeleteObject(rgn);

  auto eight = bitmapOf(2, 2, pf24bit, [](int, int) { return 0xFF000000u; });
  // Pixels are filled at 24 bits and the format switched afterwards; an 8-bit bitmap, like a null
  // one, is expected to give no region.
  eight->SetPixelFormat(pf8bit);
  EXPECT_EQ(BitmapToRegion(eight.get(), TRect{0, 0, 2, 2}, clNone), nullptr);
  EXPECT_EQ(BitmapToRegion(nullptr, TRect{0, 0, 2, 2}, clNone), nullptr);
}

TEST(BmpUtils, StretchRegionDataKeepsRectanglesWhenSizesAgree) {
  // A 32-byte header and two 16-byte RECTs, built by hand so the rectangles are known exactly.
  std::vector<BYTE> block(32 + 2 * 16);
  auto* data = reinterpret_cast<RGNDATA*>(block.data());
  data->rdh = RGNDATAHEADER{};
  data->rdh.iType = RDH_RECTANGLES;
  data->rdh.nCount = 2;
  auto* r = reinterpret_cast<RECT*>(data->Buffer);
  r[0] = RECT{1, 0, 7, 3};
  r[1] = RECT{0, 3, 10, 9};
  // Source and target are both 10 x 9 with the same margins, so every edge maps to itself.
  StretchRegionData(data, TRect{0, 0, 10, 9}, margins(2, 3, 1, 2), 10, 9, margins(2, 3, 1, 2));
  EXPECT_TRUE(sameRects({r[0], r[1]}, {RECT{1, 0, 7, 3}, RECT{0, 3, 10, 9}}));
  // Any iType other than RDH_RECTANGLES gives size 0, as does null.
  data->rdh.iType = 2;
  EXPECT_EQ(RegionDataSize(data), 0u);
  EXPECT_EQ(RegionDataSize(nullptr), 0u);
}

TEST(BmpUtils, GreyLevels) {
  // Pixel 0 is red with alpha 0x40, pixel 1 fuchsia with alpha 0x80; clFuchsia below names the
  // colour to leave alone.
  auto red = bitmapOf(2, 1, pf32bit, [](int x, int) { return x ? 0x80FF00FFu : 0x40FF0000u; });
  GrayscaleBitmap(red.get(), clFuchsia);
  EXPECT_EQ(at(red.get(), 0, 0), 0x404D4D4Du);  // (77 * 255 + 128) >> 8 = 77; alpha kept
  EXPECT_EQ(at(red.get(), 1, 0), 0x80FF00FFu);  // the given colour stays
  // No colour is kept here, so pixel 1, still fuchsia after the call above, comes out grey with
  // its alpha 0x80 carried into the 32-bit result.
  std::unique_ptr<TBitmap> grey(CreateGrayedBitmap(red.get(), TRect{0, 0, 2, 1}, tmAlpha));
  ASSERT_NE(grey, nullptr);
  EXPECT_EQ(grey->GetPixelFormat(), pf32bit);
  EXPECT_EQ(at(grey.get(), 1, 0), 0x806A6A6Au);  // (77 * 255 + 29 * 255 + 128) >> 8 = 106
  EXPECT_EQ(CreateGrayedBitmap(nullptr, TRect{0, 0, 1, 1}, 0), nullptr);
}

TEST(BmpUtils, AlphaAndCopiesStayInsideTheBitmaps) {
  auto b = bitmapOf(4, 3, pf32bit, [](int, int) { return 0xFF000000u; });
  // The rectangle clips to (2, 1, 4, 3): (3, 2) inside gets 7, (1, 2) left of it keeps 255.
  SetBitmapAlphaRect(b.get(), TRect{2, 1, 100, 100}, 7);  // clipped
  EXPECT_EQ(at(b.get(), 3, 2) >> 24, 7u);
  EXPECT_EQ(at(b.get(), 1, 2) >> 24, 255u);
  // A rectangle wholly outside the bitmap must change nothing; SetBitmapAlpha then sets every
  // pixel's alpha to 1.
  SetBitmapAlphaRect(b.get(), TRect{-50, -50, -40, -40}, 9);
  SetBitmapAlpha(b.get(), 1);
  EXPECT_EQ(at(b.get(), 0, 0) >> 24, 1u);

  // Each pixel's blue byte holds x * 16 + y, so a copied value names its source position.
  auto src = bitmapOf(5, 4, pf24bit, [](int x, int y) { return 0xFF000000u | UINT(x * 16 + y); });
  TBitmap part;
  ASSERT_TRUE(CopyBitmapRect(src.get(), TRect{3, 1, 9, 3}, &part));  // clipped to 2 x 2
  EXPECT_EQ(part.GetWidth(), 2);
  // part (1, 1) is source (4, 2): 4 * 16 + 2 = 66.
  EXPECT_EQ(at(&part, 1, 1), 0xFF000000u | 66u);
  EXPECT_FALSE(CopyBitmapRect(src.get(), TRect{7, 7, 9, 9}, &part));
  auto mono = bitmapOf(9, 2, pf24bit, [](int, int) { return 0xFFFFFFFFu; });
  mono->SetPixelFormat(pf1bit);
  TBitmap monoPart;
  // The test expects a 1-bit copy starting at x = 1 to be refused and one starting at x = 0 to
  // succeed.
  EXPECT_FALSE(CopyBitmapRect(mono.get(), TRect{1, 0, 3, 1}, &monoPart));
  EXPECT_TRUE(CopyBitmapRect(mono.get(), TRect{0, 0, 3, 1}, &monoPart));
  TBitmap device(2, 2);
  // A bitmap built with only a size and no pixel format set is expected to be refused as a source.
  EXPECT_FALSE(CopyBitmapRect(&device, TRect{0, 0, 1, 1}, &monoPart));

  auto from = bitmapOf(3, 3, pf32bit, [](int x, int y) { return 0xFF000000u | UINT(x + 10 * y); });
  auto to = bitmapOf(3, 3, pf32bit, [](int, int) { return 0u; });
  CopyBitmapRect32(from.get(), to.get(), TRect{0, 0, 3, 3}, 1, 2);  // only (0..0, 0..1) fits
  // Traced: source (0, 0) lands at (2, 1) and source (0, 1), value 10 = 0x0A, at (2, 2); (1, 1)
  // stays 0.
  EXPECT_EQ(at(to.get(), 2, 1), 0xFF000000u);
  EXPECT_EQ(at(to.get(), 2, 2), 0xFF00000Au);
  EXPECT_EQ(at(to.get(), 1, 1), 0u);
  // Negative offsets shift the other way: source (2, 2), value 2 + 20 = 22 = 0x16, lands at (0,
  // 0).
  CopyBitmapRect32(from.get(), to.get(), TRect{0, 0, 3, 3}, -2, -2);
  EXPECT_EQ(at(to.get(), 0, 0), 0xFF000016u);

  auto same = bitmapOf(3, 3, pf32bit, [](int, int) { return 0u; });
  // The target comes first and the source second.
  CopyBitmapPixels(same.get(), from.get());
  EXPECT_EQ(at(same.get(), 2, 2), 0xFF000016u);
}

TEST(BmpUtils, GdiPlusBitmapKeepsAlphaOf32BitHandles) {
  // Alpha is x * 80 and blue is y, so (2, 1) must read alpha 160 and blue 1 if the alpha survives
  // conversion.
  auto b = bitmapOf(3, 2, pf32bit, [](int x, int y) { return (UINT(x * 80) << 24) | UINT(y); });
  TGPBitmap* gp = nullptr;
  ASSERT_TRUE(GPBitmapFromHBITMAP(b->GetHandle(), gp));
  std::unique_ptr<TGPBitmap> owned(gp);
  EXPECT_EQ(pixel(gp->NativeImage(), 2, 1), (160u << 24) | 1u);
  auto rgb = bitmapOf(3, 2, pf24bit, [](int, int) { return 0xFF000000u; });
  // A 24-bit handle is refused, and gp, still pointing at the first bitmap, is expected to be set
  // to null.
  EXPECT_FALSE(GPBitmapFromHBITMAP(rgb->GetHandle(), gp));
  EXPECT_EQ(gp, nullptr);
}

TEST(BmpUtils, LoadingSkinFiles) {
  // A PNG with alpha and 24-bit JPEG and BMP files are written to the temp directory and loaded
  // back through each loader.
  ImagePtr alpha(
      makeBitmap(4, 4, PixelFormat32bppARGB, [](int x, int) { return x ? 0xFF0000FFu : 0x00000000u; }));
  ImagePtr rgb(makeBitmap(4, 4, PixelFormat24bppRGB, [](int, int) { return 0xFF00FF00u; }));
  const auto png = tempDir() / "skin.png", jpg = tempDir() / "skin.jpg", bmp = tempDir() / "skin.bmp";
  writeBytes(png, save(alpha.get(), ImageFormatPNG));
  writeBytes(jpg, save(rgb.get(), ImageFormatJPEG));
  writeBytes(bmp, save(rgb.get(), ImageFormatBMP));
  std::unique_ptr<TGraphic> a(LoadImageFileAsBitmap(wide(png))), j(LoadImageFileAsBitmap(wide(jpg)));
  ASSERT_NE(dynamic_cast<TBitmap*>(a.get()), nullptr);
  ASSERT_NE(dynamic_cast<TBitmap*>(j.get()), nullptr);
  EXPECT_EQ(static_cast<TBitmap*>(a.get())->GetPixelFormat(), pf32bit);
  EXPECT_EQ(static_cast<TBitmap*>(j.get())->GetPixelFormat(), pf24bit);
  // A missing file gives null from LoadImageFileAsBitmap and LoadGPGraphicFile, while
  // LoadBitmapFile throws.
  EXPECT_EQ(LoadImageFileAsBitmap(u"/no/such.png"), nullptr);

  std::unique_ptr<TGPGraphic> g(LoadGPGraphicFile(wide(png)));
  ASSERT_NE(g, nullptr);
  EXPECT_TRUE(g->GetAsBitmap());
  EXPECT_EQ(g->GetWidth(), 4);
  EXPECT_EQ(LoadGPGraphicFile(u"/no/such.png"), nullptr);

  std::unique_ptr<TBitmap> b(LoadBitmapFile(wide(bmp)));
  EXPECT_EQ(b->GetPixelFormat(), pf24bit);
  EXPECT_ANY_THROW(LoadBitmapFile(u"/no/such.bmp"));
}

TEST(BmpUtils, GreyDrawingOfAGdiPlusPicture) {
  ImagePtr red(makeBitmap(2, 2, PixelFormat24bppRGB, [](int, int) { return 0xFFFF0000u; }));
  const auto bytes = save(red.get(), ImageFormatPNG);
  TPNGImage pic;
  pic.LoadFromBytes(bytes.data(), bytes.size());
  auto target = bitmapOf(2, 2, pf24bit, [](int, int) { return 0xFFFFFFFFu; });
  DrawGraphicGrayscale(target->Canvas(), &pic, TRect{0, 0, 2, 2});
  const ARGB c = at(target.get(), 1, 1);
  EXPECT_NEAR(int(c & 255), 76, 1);  // 0.299 * 255
  // Green must equal blue, so the drawn pixel is grey, not tinted.
  EXPECT_EQ((c >> 8) & 255, c & 255);
}

}  // namespace
