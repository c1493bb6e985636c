#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "GdiTestUtil.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiSurface.h"

namespace {

constexpr std::uint32_t kInk = 0x00FFFFFF;

TEST(Dc, SurfaceDcDrawsAtItsOriginInsideItsVisibleRegion) {
  // A window's DC: device (0,0) at (2,1) on the surface, only (0,0)-(3,2) of it visible.
  auto surface = GdiSurface::create(8, 4, 32, true);
  HRGN visible = CreateRectRgn(0, 0, 3, 2);
  HDC dc = CreateSurfaceDC(surface, POINT{2, 1}, visible);
  DeleteObject(visible);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetObjectType(dc), OBJ_DC);
  HBITMAP bmp = CreateBitmap(1, 1, 1, 32, nullptr);
  EXPECT_EQ(SelectObject(dc, bmp), nullptr);  // only memory DCs take bitmaps
  DeleteObject(bmp);
  PatBlt(dc, -5, -5, 20, 20, WHITENESS);
  std::string art;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x)
      art += (reinterpret_cast<std::uint32_t*>(surface->row(y))[x] & 0xFFFFFF) == kInk ? '#' : '.';
    art += '\n';
  }
  EXPECT_EQ(art,
            "........\n"
            "..###...\n"
            "..###...\n"
            "........\n");
  RECT box;
  EXPECT_EQ(GetClipBox(dc, &box), SIMPLEREGION);
  EXPECT_EQ(box.right, 3);
  // The window moved: the same DC now draws elsewhere.
  SetSurfaceDCOrigin(dc, POINT{0, 0}, nullptr);
  EXPECT_EQ(GetPixel(dc, 7, 3), RGB(0, 0, 0));
  DeleteDC(dc);
}

TEST(Dc, SaveAndRestoreBringBackObjectsAndAttributes) {
  DibCanvas c(2, 2, 0);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  int level = SaveDC(c.dc);
  EXPECT_EQ(level, 1);
  SelectObject(c.dc, red);
  SetBkColor(c.dc, RGB(1, 2, 3));
  SetWindowOrgEx(c.dc, 5, 5, nullptr);
  SaveDC(c.dc);
  SetTextColor(c.dc, RGB(9, 9, 9));
  EXPECT_TRUE(RestoreDC(c.dc, level));  // back past both saves
  EXPECT_EQ(GetCurrentObject(c.dc, OBJ_BRUSH), GetStockObject(WHITE_BRUSH));
  EXPECT_EQ(GetBkColor(c.dc), RGB(255, 255, 255));
  POINT org;
  GetWindowOrgEx(c.dc, &org);
  EXPECT_EQ(org.x, 0);
  EXPECT_FALSE(RestoreDC(c.dc, -1));  // nothing left to restore
  DeleteObject(red);
}

TEST(Dc, PolygonFillModes) {
  // A five-pointed star drawn in one stroke: its centre is outside with ALTERNATE and
  // inside with WINDING.
  const POINT star[] = {{10, 0}, {16, 19}, {0, 7}, {20, 7}, {4, 19}};
  for (int mode : {ALTERNATE, WINDING}) {
    DibCanvas c(21, 21, 0);
    SelectObject(c.dc, GetStockObject(NULL_PEN));
    SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
    SetPolyFillMode(c.dc, mode);
    Polygon(c.dc, star, 5);
    EXPECT_EQ(c.at(10, 11) == kInk, mode == WINDING) << mode;
    EXPECT_EQ(c.at(10, 3), kInk) << mode;  // the top point
  }
}

TEST(Dc, GetDIBitsReportsTheFormatWhenAskedWithoutBits) {
  DibCanvas c(5, 3, 0, 24, false);
  BITMAPINFO bi{};
  EXPECT_NE(GetDIBits(c.dc, c.bmp, 0, 0, nullptr, &bi, DIB_RGB_COLORS), 0);
  EXPECT_EQ(bi.bmiHeader.biWidth, 5);
  EXPECT_EQ(bi.bmiHeader.biHeight, 3);
  EXPECT_EQ(bi.bmiHeader.biBitCount, 24);
  EXPECT_EQ(bi.bmiHeader.biSizeImage, 16u * 3u);  // rows padded to 4 bytes
}

TEST(Dc, StretchDIBitsCountsBottomUpRowsFromTheBottom) {
  // A 1 x 2 bottom-up DIB: stored bottom row first.
  const std::uint32_t px[2] = {0x000000FF, 0x00FF0000};  // bottom blue, top red
  BITMAPINFO bi{};
  bi.bmiHeader.biWidth = 1;
  bi.bmiHeader.biHeight = 2;
  bi.bmiHeader.biBitCount = 32;
  DibCanvas c(1, 2, 0);
  EXPECT_EQ(StretchDIBits(c.dc, 0, 0, 1, 2, 0, 0, 1, 2, px, &bi, DIB_RGB_COLORS, SRCCOPY), 2);
  EXPECT_EQ(c.at(0, 0), 0x00FF0000u);
  EXPECT_EQ(c.at(0, 1), 0x000000FFu);
  // Source row 0 of a bottom-up DIB is its bottom row.
  EXPECT_EQ(StretchDIBits(c.dc, 0, 0, 1, 1, 0, 0, 1, 1, px, &bi, DIB_RGB_COLORS, SRCCOPY), 1);
  EXPECT_EQ(c.at(0, 0), 0x000000FFu);
}

TEST(Dc, FrameRgnAndInvertRgn) {
  DibCanvas c(6, 6, 0);
  HRGN r = CreateRectRgn(1, 1, 5, 5);
  FrameRgn(c.dc, r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)), 1, 1);
  EXPECT_EQ(c.art(kInk),
            "......\n"
            ".####.\n"
            ".#..#.\n"
            ".#..#.\n"
            ".####.\n"
            "......\n");
  InvertRgn(c.dc, r);
  EXPECT_EQ(c.at(2, 2), 0xFFFFFFFFu);
  DeleteObject(r);
}

}  // namespace

namespace {

TEST(Dc, PixelsDcDrawsIntoSomeoneElsesMemory) {
  std::vector<std::uint32_t> pixels(6 * 3, 0);
  // Device (0,0) at (1,1); only surface columns 1-3 of row 1 may change.
  HDC dc = CreatePixelsDC(pixels.data(), 6, 3, POINT{1, 1}, RECT{1, 1, 4, 2});
  ASSERT_NE(dc, nullptr);
  RECT all{-10, -10, 10, 10};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  int changed = 0;
  for (auto p : pixels) changed += p != 0;
  EXPECT_EQ(changed, 3);
  EXPECT_EQ(pixels[1 * 6 + 1], 0x00FFFFFFu);
  DeleteDC(dc);
}

}  // namespace
