// The octree quantizer: exact palettes for few colours, reduction, the reserved entry,
// serpentine dithering, argument checks.
#include <gtest/gtest.h>

#include <set>

#include "foundation/Quantizer.h"
#include "gdiplus/TestImages.h"

using namespace testimg;

namespace {

std::unique_ptr<TGPBitmap> bitmapOf(int w, int h, const std::function<ARGB(int, int)>& fn) {
  // Wraps a 32bppARGB image from makeBitmap in a TGPBitmap.
  return std::unique_ptr<TGPBitmap>(new TGPBitmap(makeBitmap(w, h, PixelFormat32bppARGB, fn), 0));
}

std::vector<ARGB> paletteOf(TGPBitmap* bmp) {
  // The first call asks only for the byte size; the palette is then read into a block of that size
  // and Count entries are copied out.
  INT size = 0;
  GdipGetImagePaletteSize(bmp->NativeImage(), &size);
  TGPColorPalette pal;
  SetPaletteSize(pal, size);
  GdipGetImagePalette(bmp->NativeImage(), PaletteOf(pal), size);
  return std::vector<ARGB>(PaletteOf(pal)->Entries, PaletteOf(pal)->Entries + PaletteOf(pal)->Count);
}

std::vector<BYTE> indicesOf(TGPBitmap* bmp) {
  BitmapData d;
  const INT w = bmp->GetWidth(), h = bmp->GetHeight();
  // Locked as 8bpp indexed and copied w bytes per row, so row padding is dropped.
  bmp->LockBits(GpRect{0, 0, w, h}, ImageLockModeRead, PixelFormat8bppIndexed, d);
  std::vector<BYTE> out;
  for (INT y = 0; y < h; ++y) out.insert(out.end(), ScanlineAddress(d, y), ScanlineAddress(d, y) + w);
  bmp->UnlockBits(d);
  return out;
}

TEST(Quantizer, UpTo254ColoursAreKeptExactly) {
  for (int colours : {1, 2, 17, 254}) {
    SCOPED_TRACE(colours);
    auto colourOf = [](int i) {
      // The multiplier 13 is odd, so blue alone differs for every i below 256 and all requested
      // colours are distinct.
      return 0xFF000000u | UINT(i * 37 % 256) << 16 | UINT(i * 91 % 256) << 8 | UINT(i * 13 % 256);
    };
    auto src = bitmapOf(16, 16, [&](int x, int y) { return colourOf((y * 16 + x) % colours); });
    TOctreeQuantizer q(255, 8);
    std::unique_ptr<TGPBitmap> out(q.Quantize(src.get()));
    EXPECT_EQ(out->GetPixelFormat(), PixelFormat8bppIndexed);
    const auto pal = paletteOf(out.get());
    // The palette always has 256 entries, with entry 255 kept black.
    ASSERT_EQ(pal.size(), 256u);
    EXPECT_EQ(pal[255], 0xFF000000u);
    // The first colours entries must be exactly the source colours.
    std::set<ARGB> want, got(pal.begin(), pal.begin() + colours);
    for (int i = 0; i < colours; ++i) want.insert(colourOf(i));
    EXPECT_EQ(got, want);
    const auto idx = indicesOf(out.get());
    // Pixel i of the 16 x 16 grid has colour i % colours and must index back to it exactly.
    for (int i = 0; i < 256; ++i) ASSERT_EQ(pal[idx[static_cast<size_t>(i)]], colourOf(i % colours)) << i;
  }
}

TEST(Quantizer, ManyColoursReduceToMaxColorsMinusOneLeaves) {
  auto src = bitmapOf(64, 64, [](int x, int y) {
    return 0xFF000000u | UINT(x * 4) << 16 | UINT(y * 4) << 8 | UINT((x ^ y) * 4);
  });
  TOctree tree(8);
  BitmapData d;
  src->LockBits(GpRect{0, 0, 64, 64}, ImageLockModeRead, PixelFormat32bppARGB, d);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) tree.AddPixelColor(reinterpret_cast<const ARGB*>(ScanlineAddress(d, y))[x]);
  src->UnlockBits(d);
  // Red x * 4 and green y * 4 make each of the 64 * 64 = 4096 pixels a distinct colour, so a
  // depth-8 tree gets 4096 leaves.
  EXPECT_EQ(tree.LeafCount(), 4096);
  EXPECT_LE(tree.BuildColorList(254).size(), 254u);
  TOctreeQuantizer q(255, 8);
  std::unique_ptr<TGPBitmap> out(q.Quantize(src.get()));
  for (BYTE i : indicesOf(out.get())) ASSERT_LT(i, 255);  // the reserved entry is never written
}

TEST(Quantizer, TransparentPixelsAreMappedByTheirColour) {
  auto opaque = bitmapOf(8, 4, [](int x, int y) { return 0xFF000000u | UINT(x * 30) << 16 | UINT(y * 60); });
  auto clear = bitmapOf(8, 4, [](int x, int y) { return UINT(x * 30) << 16 | UINT(y * 60); });
  TOctreeQuantizer q1(255, 8), q2(255, 8);
  std::unique_ptr<TGPBitmap> a(q1.Quantize(opaque.get())), b(q2.Quantize(clear.get()));
  // Alpha 0 versus 255 changes nothing: indices and palette match.
  EXPECT_EQ(indicesOf(a.get()), indicesOf(b.get()));
  EXPECT_EQ(paletteOf(a.get()), paletteOf(b.get()));
}

TEST(Quantizer, ConstructorChecksArguments) {
  struct Case {
    INT maxColors, bits;
    const char* message;
  } cases[] = {{256, 0, "The number of colors should be less than 256"},
               {255, 9, "This should be between 1 and 8"},
               {255, 0, "This should be between 1 and 8"},
               {1, 8, "The number of colors should be at least 2"},
               {-3, 8, "The number of colors should be at least 2"}};
  for (const Case& c : cases) {
    try {
      TOctreeQuantizer q(c.maxColors, c.bits);
      ADD_FAILURE() << c.maxColors << "," << c.bits;
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  EXPECT_NO_THROW(TOctreeQuantizer(2, 1));
}

// Rows alternate: row 0 left to right, row 1 right to left.
TEST(Quantizer, DitheringRunsSerpentine) {
  struct Recorder : TColorLookup {
    std::vector<INT> reds;
    INT ColorToIndex(INT r, INT, INT, INT& pr, INT& pg, INT& pb) override {
      reds.push_back(r);
      // Returning the input as the chosen colour leaves no error to spread, so the order of visits
      // shows directly.
      pr = r, pg = 0, pb = 0;  // exact: no error to spread
      return 0;
    }
  } rec;
  TStuckiDitherer d(rec, 3);
  for (int row = 0; row < 2; ++row) {
    // Column is asked until it leaves 0..2; EndRow turns the direction, so row 1 visits 2, 1, 0
    // and reds 12, 11, 10.
    for (INT x = d.Column(); x >= 0 && x < 3; x = d.Column()) {
      INT pr, pg, pb;
      d.DitherPixel(row * 10 + x, 0, 0, pr, pg, pb);
    }
    d.EndRow();
  }
  EXPECT_EQ(rec.reds, (std::vector<INT>{0, 1, 2, 12, 11, 10}));
}

TEST(Quantizer, StuckiSpreadsErrorForward) {
  // A lookup that always answers black: 8/42 of the first pixel's error (red 42) goes to
  // the next pixel, which is then seen as 0 + 8.
  struct Black : TColorLookup {
    std::vector<INT> seen;
    INT ColorToIndex(INT r, INT, INT, INT& pr, INT& pg, INT& pb) override {
      seen.push_back(r);
      pr = pg = pb = 0;
      return 0;
    }
  } black;
  TStuckiDitherer d(black, 4);
  INT pr, pg, pb;
  d.DitherPixel(42, 0, 0, pr, pg, pb);
  d.DitherPixel(0, 0, 0, pr, pg, pb);
  EXPECT_EQ(black.seen[1], 8);  // (8 * 42 + 21) / 42 = 8
}

}  // namespace
