/*
 * Tests the region calls: combining two rectangles in each mode, the byte layout that
 * GetRegionData writes and ExtCreateRegion reads back, offsetting, the bounding box, hit tests,
 * and the mirror symmetry of elliptic and round-rectangle regions. The helper rectsOf turns a
 * region into its list of rectangles, and same compares two RECTs field by field. Each test makes
 * its regions with the Create*Rgn calls and releases them with DeleteObject at the end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/gdi/Gdi.h"

namespace {

// Uses the two-call pattern: a zero size with a null buffer returns the byte count needed, and the
// second call must fill exactly that many bytes. The header is copied out with memcpy rather than
// cast, so the byte buffer's alignment does not matter. The nCount rectangles follow the header
// directly.
std::vector<RECT> rectsOf(HRGN rgn) {
  DWORD size = GetRegionData(rgn, 0, nullptr);
  std::vector<unsigned char> buf(size);
  EXPECT_EQ(GetRegionData(rgn, size, reinterpret_cast<RGNDATA*>(buf.data())), size);
  RGNDATAHEADER h;
  std::memcpy(&h, buf.data(), sizeof h);
  std::vector<RECT> out(h.nCount);
  std::memcpy(out.data(), buf.data() + sizeof h, h.nCount * sizeof(RECT));
  return out;
}

bool same(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Each case builds a fresh a, b and an empty destination d, so one mode's result cannot leak into
// the next. For XOR, the overlap x 2..4 drops out and leaves two rectangles, hence COMPLEXREGION.
// The other modes leave a single rectangle each.
TEST(Region, CombineModes) {
  struct Case {
    int mode;
    int result;
    std::vector<RECT> rects;
  };
  // a = (0,0)-(4,2), b = (2,0)-(6,2): overlapping side by side.
  const std::vector<Case> cases = {
      {RGN_AND, SIMPLEREGION, {{2, 0, 4, 2}}},
      {RGN_OR, SIMPLEREGION, {{0, 0, 6, 2}}},
      {RGN_XOR, COMPLEXREGION, {{0, 0, 2, 2}, {4, 0, 6, 2}}},
      {RGN_DIFF, SIMPLEREGION, {{0, 0, 2, 2}}},
      {RGN_COPY, SIMPLEREGION, {{0, 0, 4, 2}}},
  };
  for (const Case& c : cases) {
    HRGN a = CreateRectRgn(0, 0, 4, 2), b = CreateRectRgn(2, 0, 6, 2), d = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(CombineRgn(d, a, b, c.mode), c.result) << c.mode;
    auto got = rectsOf(d);
    // ASSERT rather than EXPECT, so the loop below never indexes past the shorter list.
    ASSERT_EQ(got.size(), c.rects.size()) << c.mode;
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(same(got[i], c.rects[i])) << c.mode;
    DeleteObject(a);
    DeleteObject(b);
    DeleteObject(d);
  }
  // Here a is both destination and source. (0,0)-(1,1) and (5,5)-(6,6) do not touch, so AND is
  // empty and gives NULLREGION. Mode 99 is none of the RGN_ constants and gives ERROR.
  HRGN a = CreateRectRgn(0, 0, 1, 1), b = CreateRectRgn(5, 5, 6, 6);
  EXPECT_EQ(CombineRgn(a, a, b, RGN_AND), NULLREGION);
  EXPECT_EQ(CombineRgn(a, a, b, 99), ERROR);
  DeleteObject(a);
  DeleteObject(b);
}

TEST(Region, RegionDataHasTheWindowsByteLayout) {
  HRGN a = CreateRectRgn(0, 0, 10, 10), hole = CreateRectRgn(2, 2, 4, 4);
  CombineRgn(a, a, hole, RGN_DIFF);
  DWORD size = GetRegionData(a, 0, nullptr);
  // 32-byte header, then 16 bytes per rectangle: bands (0-2), (2-4) split in two, (4-10).
  ASSERT_EQ(size, 32u + 4u * 16u);
  std::vector<unsigned char> buf(size);
  // A buffer one byte short is refused with 0, not partly filled.
  EXPECT_EQ(GetRegionData(a, size - 1, reinterpret_cast<RGNDATA*>(buf.data())), 0u);
  ASSERT_EQ(GetRegionData(a, size, reinterpret_cast<RGNDATA*>(buf.data())), size);
  // Reads a 32-bit value at a byte offset through memcpy, so unaligned offsets are fine. rcBound
  // occupies bytes 16..31 as left, top, right, bottom.
  auto dword = [&](std::size_t off) {
    std::uint32_t v;
    std::memcpy(&v, buf.data() + off, 4);
    return v;
  };
  EXPECT_EQ(dword(0), 32u);   // dwSize
  EXPECT_EQ(dword(4), 1u);    // iType = RDH_RECTANGLES
  EXPECT_EQ(dword(8), 4u);    // nCount
  EXPECT_EQ(dword(12), 64u);  // nRgnSize
  EXPECT_EQ(dword(16), 0u);   // rcBound
  EXPECT_EQ(dword(24), 10u);
  EXPECT_EQ(dword(28), 10u);
  // The rectangles run in band order from top to bottom, and left to right within a band.
  // Rectangle r starts at byte 32 + r * 16, and its field k at 4 * k after that.
  const std::uint32_t expect[4][4] = {{0, 0, 10, 2}, {0, 2, 2, 4}, {4, 2, 10, 4}, {0, 4, 10, 10}};
  for (int r = 0; r < 4; ++r)
    for (int k = 0; k < 4; ++k) EXPECT_EQ(dword(32 + r * 16 + k * 4), expect[r][k]) << r << "," << k;
  // And back: the same region.
  HRGN back = ExtCreateRegion(nullptr, size, reinterpret_cast<RGNDATA*>(buf.data()));
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(EqualRgn(a, back));
  // A count larger than the data is refused instead of read past the end.
  std::uint32_t big = 1000;
  // Offset 8 is nCount. The 96-byte buffer holds only 4 rectangles, so a count of 1000 must make
  // ExtCreateRegion return null.
  std::memcpy(buf.data() + 8, &big, 4);
  EXPECT_EQ(ExtCreateRegion(nullptr, size, reinterpret_cast<RGNDATA*>(buf.data())), nullptr);
  DeleteObject(a);
  DeleteObject(hole);
  DeleteObject(back);
}

// Moving (0,0)-(3,3) by (5,-1) gives (5,-1)-(8,2). The left and top edges are inside and the right
// and bottom edges are not, so (5,-1) hits and (8,0) misses. The probe overlaps column 7 at rows
// 1, so RectInRegion is true.
TEST(Region, OffsetBoxAndHitTests) {
  HRGN r = CreateRectRgn(0, 0, 3, 3);
  EXPECT_EQ(OffsetRgn(r, 5, -1), SIMPLEREGION);
  RECT box;
  EXPECT_EQ(GetRgnBox(r, &box), SIMPLEREGION);
  EXPECT_TRUE(same(box, RECT{5, -1, 8, 2}));
  EXPECT_TRUE(PtInRegion(r, 5, -1));
  EXPECT_FALSE(PtInRegion(r, 8, 0));
  RECT probe{7, 1, 20, 20};
  EXPECT_TRUE(RectInRegion(r, &probe));
  DeleteObject(r);
}

TEST(Region, EllipseAndRoundRectAreSymmetric) {
  HRGN e = CreateEllipticRgn(0, 0, 9, 7);
  HRGN rr = CreateRoundRectRgn(0, 0, 12, 8, 6, 6);
  for (HRGN rgn : {e, rr}) {
    RECT box;
    GetRgnBox(rgn, &box);
    // Every pixel of the box is compared with its horizontal and vertical mirror. For the ellipse,
    // box.right is 9, so x 1 mirrors to 9 - 1 - 1 = 7.
    for (int y = box.top; y < box.bottom; ++y)
      for (int x = box.left; x < box.right; ++x) {
        bool in = PtInRegion(rgn, x, y);
        EXPECT_EQ(in, PtInRegion(rgn, box.right - 1 - (x - box.left), y) != 0) << x << "," << y;
        EXPECT_EQ(in, PtInRegion(rgn, x, box.bottom - 1 - (y - box.top)) != 0) << x << "," << y;
      }
  }
  // The ellipse touches the middle of each side of its box and leaves the corners.
  EXPECT_TRUE(PtInRegion(e, 4, 0));
  EXPECT_TRUE(PtInRegion(e, 0, 3));
  EXPECT_FALSE(PtInRegion(e, 0, 0));
  EXPECT_TRUE(PtInRegion(rr, 5, 0));
  EXPECT_FALSE(PtInRegion(rr, 0, 0));
  DeleteObject(e);
  DeleteObject(rr);
}

}  // namespace
