/*
 * Checks shapes and text drawn into DibCanvas memory surfaces: lines, rectangles, dotted pens, the
 * NOT mix mode, system-colour brushes, hatches, ellipses and 3D edges, then font metrics, TextOutW
 * and DrawTextW layout, alignment, ellipsis and prefixes. Pixels are read back as 0x00RRGGBB
 * through at(x, y), or as rows of '#' and '.' through art with a mask. TextFixture selects a test
 * font with fixed metrics, so expected positions can be worked out by hand. Tests that make extra
 * canvases select that font and set the text colour and background mode themselves. Objects are
 * swapped out for stock ones before DeleteObject.
 */
#include <gtest/gtest.h>

#include <string>

#include "GdiTestUtil.h"
#include "platform/gdi/Gdi.h"
#include "platform/testkit/TestFont.h"

namespace {

// White as the canvas stores it, with a zero top byte. It is the colour of every pen and of the
// text in these tests.
constexpr std::uint32_t kInk = 0x00FFFFFF;

// The horizontal line covers x 0..4 and leaves out its end point x 5. The diagonal from (0,2) to
// (4,1) climbs one row over four columns, and its end pixel (4,1) is not painted either.
TEST(Shapes, LineToLeavesOutTheEndPoint) {
  DibCanvas c(6, 3, 0);
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
  HGDIOBJ old = SelectObject(c.dc, pen);
  MoveToEx(c.dc, 0, 0, nullptr);
  LineTo(c.dc, 5, 0);
  MoveToEx(c.dc, 0, 2, nullptr);
  LineTo(c.dc, 4, 1);
  EXPECT_EQ(c.art(kInk),
            "#####.\n"
            "...#..\n"
            "###...\n");  // the half-way pixel rounds down the screen
  // LineTo moves the current position to its end point even though that pixel is not drawn.
  POINT cur;
  GetCurrentPositionEx(c.dc, &cur);
  EXPECT_EQ(cur.x, 4);
  SelectObject(c.dc, old);
  DeleteObject(pen);
}

// With a pen, the outline covers x 0..4 and y 0..3, one less than the exclusive right and bottom.
// The inside takes the brush, RGB(0,0,255), stored as 0x000000FF.
TEST(Shapes, RectangleOutlineAndFill) {
  DibCanvas c(6, 5, 0);
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
  HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255));
  SelectObject(c.dc, pen);
  SelectObject(c.dc, brush);
  Rectangle(c.dc, 0, 0, 5, 4);
  EXPECT_EQ(c.art(kInk),
            "#####.\n"
            "#...#.\n"
            "#...#.\n"
            "#####.\n"
            "......\n");
  EXPECT_EQ(c.at(1, 1), 0x000000FFu);
  // Without a pen the fill stops one pixel short on the right and at the bottom.
  DibCanvas n(6, 5, 0);
  SelectObject(n.dc, GetStockObject(NULL_PEN));
  SelectObject(n.dc, brush);
  Rectangle(n.dc, 0, 0, 5, 4);
  // The 0xFF mask picks out the blue fill.
  EXPECT_EQ(n.art(0xFF),
            "####..\n"
            "####..\n"
            "####..\n"
            "......\n"
            "......\n");
  // Stock objects go back into both DCs before pen and brush are deleted, so no DC still holds
  // them.
  SelectObject(c.dc, GetStockObject(BLACK_PEN));
  SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
  SelectObject(n.dc, GetStockObject(WHITE_BRUSH));
  DeleteObject(pen);
  DeleteObject(brush);
}

// PS_DOT gives runs of three on and three off from the start of the line. With TRANSPARENT, the
// gaps keep the canvas fill of 1. The second LineTo starts at (12,0), the position the first left
// behind.
TEST(Shapes, DottedPenAndOpaqueGaps) {
  DibCanvas c(12, 1, 0x00000001);
  HPEN pen = CreatePen(PS_DOT, 1, RGB(255, 255, 255));
  SelectObject(c.dc, pen);
  SetBkMode(c.dc, TRANSPARENT);
  MoveToEx(c.dc, 0, 0, nullptr);
  LineTo(c.dc, 12, 0);
  EXPECT_EQ(c.art(kInk), "###...###...\n");
  EXPECT_EQ(c.at(4, 0), 1u);  // transparent gaps keep what was there
  SetBkMode(c.dc, OPAQUE);
  SetBkColor(c.dc, RGB(255, 0, 0));
  LineTo(c.dc, 0, 0);  // back from x 12: dots at 12-10 and 6-4, gaps at 9-7 and 3-1
  // x 10 lies in the dot 12..10, so it is ink; x 8 lies in the gap 9..7, so it takes the red
  // background, 0x00FF0000.
  EXPECT_EQ(c.at(10, 0), kInk);
  EXPECT_EQ(c.at(8, 0), 0x00FF0000u);
  SelectObject(c.dc, GetStockObject(BLACK_PEN));
  DeleteObject(pen);
}

// R2_NOT inverts the destination. ~ flips all 32 bits, so 0x00123456 becomes 0xFFEDCBA9, top byte
// included. A second pass restores the value, and DrawFocusRect is checked the same way.
TEST(Shapes, NotMixModeTwiceRestores) {
  DibCanvas c(4, 4, 0x00123456);
  SetROP2(c.dc, R2_NOT);
  MoveToEx(c.dc, 0, 1, nullptr);
  LineTo(c.dc, 4, 1);
  EXPECT_EQ(c.at(2, 1), ~0x00123456u);
  MoveToEx(c.dc, 0, 1, nullptr);
  LineTo(c.dc, 4, 1);
  EXPECT_EQ(c.at(2, 1), 0x00123456u);
  // The focus rectangle is an XOR pattern too.
  RECT r{0, 0, 4, 4};
  DrawFocusRect(c.dc, &r);
  EXPECT_NE(c.at(0, 0), 0x00123456u);
  DrawFocusRect(c.dc, &r);
  EXPECT_EQ(c.at(0, 0), 0x00123456u);
}

TEST(Shapes, FillRectTakesSystemColourIndexes) {
  DibCanvas c(2, 2, 0);
  RECT r{0, 0, 2, 2};
  // A system colour index plus one is passed in place of an HBRUSH, as in Win32. COLOR_WINDOW + 1
  // paints white here.
  FillRect(c.dc, &r, reinterpret_cast<HBRUSH>(static_cast<std::intptr_t>(COLOR_WINDOW + 1)));
  EXPECT_EQ(c.at(1, 1), 0x00FFFFFFu);
  // On a 2x2 rectangle the one-pixel frame covers every pixel, so (1,1) turns black too.
  // InvertRect then flips 0 to 0xFFFFFFFF.
  FrameRect(c.dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ(c.at(1, 1), 0u);
  InvertRect(c.dc, &r);
  EXPECT_EQ(c.at(0, 0), 0xFFFFFFFFu);
}

TEST(Shapes, HatchBrushOnTransparentBackground) {
  DibCanvas c(8, 8, 0x00000007);
  HBRUSH hatch = CreateHatchBrush(HS_HORIZONTAL, RGB(255, 255, 255));
  SetBkMode(c.dc, TRANSPARENT);
  RECT r{0, 0, 8, 8};
  FillRect(c.dc, &r, hatch);
  int ink = 0, kept = 0;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) (c.at(x, y) == kInk ? ink : kept) += c.at(x, y) == kInk || c.at(x, y) == 7;
  EXPECT_EQ(ink, 8);  // one row of the 8 x 8 hatch
  EXPECT_EQ(kept, 56);
  DeleteObject(hatch);
}

TEST(Shapes, EllipseIsSymmetric) {
  DibCanvas c(9, 7, 0);
  SelectObject(c.dc, GetStockObject(WHITE_PEN));
  SelectObject(c.dc, GetStockObject(BLACK_BRUSH));
  Ellipse(c.dc, 0, 0, 9, 7);
  std::string art = c.art(kInk);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 9; ++x) EXPECT_EQ(art[y * 10 + x], art[y * 10 + (8 - x)]) << art;
  EXPECT_EQ(c.at(4, 3), 0u);  // the inside takes the brush
  EXPECT_EQ(c.at(4, 0), kInk);
}

TEST(Shapes, DrawEdgeRaisedAdjustsTheRectangle) {
  DibCanvas c(6, 6, 0);
  RECT r{0, 0, 6, 6};
  // EDGE_RAISED is two pixels thick: an outer ring in light and dark shadow, and an inner ring in
  // highlight and shadow. BF_ADJUST shrinks the rectangle by 2 on each side, to {2, 2, 4, 4}.
  DrawEdge(c.dc, &r, EDGE_RAISED, BF_RECT | BF_ADJUST);
  EXPECT_EQ(r.left, 2);
  EXPECT_EQ(r.bottom, 4);
  auto pix = [](int idx) {
    // GetSysColor returns 0x00BBGGRR; swapping the red and blue bytes gives the canvas's
    // 0x00RRGGBB.
    COLORREF c = GetSysColor(idx);
    return static_cast<std::uint32_t>(((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF));
  };
  EXPECT_EQ(c.at(0, 0), pix(COLOR_3DLIGHT));
  EXPECT_EQ(c.at(5, 5), pix(COLOR_3DDKSHADOW));
  EXPECT_EQ(c.at(1, 1), pix(COLOR_BTNHIGHLIGHT));
  EXPECT_EQ(c.at(4, 4), pix(COLOR_BTNSHADOW));
}

// ---- Text with the fixed-metric test font ----------------------------------------------

struct TextFixture : ::testing::Test {
  DibCanvas c{60, 40, 0};
  HFONT font = nullptr;
  HGDIOBJ old = nullptr;
  // The test font must be registered before CreateFontIndirectW can find it. A negative lfHeight
  // asks for the character (em) height, as in Win32. The face name is copied one char16_t at a
  // time into the WCHAR array.
  void SetUp() override {
    EnsureTestFont();
    LOGFONTW lf;
    lf.lfHeight = -8;  // em 8: advance 4, ascent 6, descent 2
    std::u16string name = kTestFontName;
    for (std::size_t i = 0; i < name.size(); ++i) lf.lfFaceName[i] = name[i];
    font = CreateFontIndirectW(&lf);
    // old is kept so TearDown can reselect it before deleting the font.
    old = SelectObject(c.dc, font);
    SetTextColor(c.dc, RGB(255, 255, 255));
    // TRANSPARENT means glyphs add only ink onto the black canvas.
    SetBkMode(c.dc, TRANSPARENT);
  }
  void TearDown() override {
    SelectObject(c.dc, old);
    DeleteObject(font);
  }
};

TEST_F(TextFixture, MetricsAndExtents) {
  TEXTMETRICW tm;
  ASSERT_TRUE(GetTextMetricsW(c.dc, &tm));
  // Height is ascent 6 plus descent 2. "abc" is three advances of 4, so 12 wide.
  EXPECT_EQ(tm.tmHeight, 8);
  EXPECT_EQ(tm.tmAscent, 6);
  EXPECT_EQ(tm.tmDescent, 2);
  EXPECT_EQ(tm.tmAveCharWidth, 4);
  SIZE sz;
  ASSERT_TRUE(GetTextExtentPoint32W(c.dc, u"abc", 3, &sz));
  EXPECT_EQ(sz.cx, 12);
  EXPECT_EQ(sz.cy, 8);
  WCHAR face[40];
  GetTextFaceW(c.dc, 40, face);
  EXPECT_EQ(std::u16string(face), std::u16string(kTestFontName));
}

TEST_F(TextFixture, TextOutDrawsBlocksFromTheTopLeft) {
  // 'a' starts at x 1 and its block covers x 1..3. The space takes x 5..8 and draws nothing, and
  // 'b' covers x 9..11.
  TextOutW(c.dc, 1, 0, u"a b", 3);
  // Glyph blocks are 3 wide (advance 4 less one) from row 1 to the baseline (row 5).
  EXPECT_EQ(c.art(kInk, 0, 0, 14, 7),
            "..............\n"
            ".###.....###..\n"
            ".###.....###..\n"
            ".###.....###..\n"
            ".###.....###..\n"
            ".###.....###..\n"
            "..............\n");
}

struct DrawCase {
  const char16_t* text;
  UINT format;
  // Only right and bottom of calc are checked.
  RECT rect;
  // The value DrawTextW returns, the height of the laid-out text.
  int height;
  RECT calc;  // the rectangle after DT_CALCRECT
};

TEST_F(TextFixture, DrawTextLayouts) {
  // Lines are 8 high and characters 4 wide. Width 30 fits "one two" (28), then "three" on a second
  // line: 16 high. Width 26 breaks at each word: 24 high, widest "three" at 20. "&File" drops the
  // prefix and is 16 wide, but 20 with DT_NOPREFIX. "a&&b" draws "a&b" at 12. Even empty text
  // takes one line of height.
  const DrawCase cases[] = {
      {u"abc", DT_SINGLELINE, {0, 0, 40, 20}, 8, {0, 0, 12, 8}},
      {u"one two three", DT_WORDBREAK, {0, 0, 30, 40}, 16, {0, 0, 28, 16}},
      {u"one two three", DT_WORDBREAK, {0, 0, 26, 40}, 24, {0, 0, 20, 24}},
      {u"abcdefgh xy", DT_WORDBREAK, {0, 0, 16, 40}, 16, {0, 0, 32, 16}},  // a long word stays whole
      {u"a\nbb\r\nccc", 0, {0, 0, 40, 40}, 24, {0, 0, 12, 24}},
      {u"&File", 0, {0, 0, 40, 40}, 8, {0, 0, 16, 8}},
      {u"&File", DT_NOPREFIX, {0, 0, 40, 40}, 8, {0, 0, 20, 8}},
      {u"a&&b", 0, {0, 0, 40, 40}, 8, {0, 0, 12, 8}},
      {u"abcdefghij", DT_SINGLELINE | DT_END_ELLIPSIS, {0, 0, 24, 8}, 8, {0, 0, 24, 8}},
      {u"", DT_SINGLELINE, {0, 0, 40, 40}, 8, {0, 0, 0, 8}},
  };
  for (const auto& k : cases) {
    RECT r = k.rect;
    // DT_CALCRECT only measures: it returns the height and moves r's right and bottom to fit.
    EXPECT_EQ(DrawTextW(c.dc, k.text, -1, &r, k.format | DT_CALCRECT), k.height)
        << std::string(k.text, k.text + 1);
    // &k - cases is the index of the case, for the failure message.
    EXPECT_EQ(r.right, k.calc.right) << "case " << (&k - cases);
    EXPECT_EQ(r.bottom, k.calc.bottom) << "case " << (&k - cases);
  }
}

TEST_F(TextFixture, DrawTextAlignsAndReportsTheOffset) {
  RECT r{0, 0, 20, 20};
  // Centred, vertically centred: the 8-pixel line sits at y 6, x (20 - 8) / 2.
  EXPECT_EQ(DrawTextW(c.dc, u"ab", -1, &r, DT_SINGLELINE | DT_CENTER | DT_VCENTER), 14);
  EXPECT_EQ(c.at(6, 7), kInk);
  EXPECT_EQ(c.at(5, 7), 0u);
  EXPECT_EQ(c.at(6, 6), 0u);  // the block starts one row below the cell's top
  // A separate 20x10 canvas. DT_RIGHT | DT_BOTTOM puts the text cell at x 12..19, y 2..9, so 'b'
  // occupies x 16..18, rows 3..7. (19,9) is in the gap column and the descent row.
  DibCanvas d(20, 10, 0);
  SelectObject(d.dc, font);
  SetTextColor(d.dc, RGB(255, 255, 255));
  SetBkMode(d.dc, TRANSPARENT);
  RECT rr{0, 0, 20, 10};
  DrawTextW(d.dc, u"ab", -1, &rr, DT_SINGLELINE | DT_RIGHT | DT_BOTTOM);
  EXPECT_EQ(d.at(19, 9), 0u);
  EXPECT_EQ(d.at(18, 7), kInk);
  // Swaps the fixture's font out of d before TearDown deletes it.
  SelectObject(d.dc, GetStockObject(SYSTEM_FONT));
}

TEST_F(TextFixture, EllipsisAndPrefixUnderline) {
  WCHAR buf[] = u"abcdefghij";
  RECT r{0, 0, 24, 8};
  DRAWTEXTPARAMS p;
  // 24 pixels hold six characters, so three letters plus "..." remain. DT_MODIFYSTRING writes that
  // back into buf, which has room for the longer original.
  DrawTextExW(c.dc, buf, -1, &r, DT_SINGLELINE | DT_END_ELLIPSIS | DT_MODIFYSTRING | DT_NOPREFIX, &p);
  EXPECT_EQ(std::u16string(buf), u"abc...");
  WCHAR path[] = u"C:\\folder\\sub\\file.txt";
  RECT pr{0, 0, 4 * 16, 8};
  // 64 pixels hold 16 characters. The path keeps its last component whole and shortens the middle
  // to fit exactly 16.
  DrawTextExW(c.dc, path, -1, &pr, DT_SINGLELINE | DT_PATH_ELLIPSIS | DT_MODIFYSTRING | DT_NOPREFIX, nullptr);
  EXPECT_EQ(std::u16string(path), u"C:\\f...\\file.txt");
  // "&x": x is underlined one row below the baseline; DT_HIDEPREFIX leaves it out.
  DibCanvas u(20, 10, 0);
  SelectObject(u.dc, font);
  SetTextColor(u.dc, RGB(255, 255, 255));
  SetBkMode(u.dc, TRANSPARENT);
  RECT ur{0, 0, 20, 10};
  // "a&b" draws "ab", with the 'b' cell from x 4. Its underline at row 7 covers x 5, while 'a' at
  // x 1 has none.
  DrawTextW(u.dc, u"a&b", -1, &ur, DT_SINGLELINE);
  EXPECT_EQ(u.at(5, 7), kInk);
  EXPECT_EQ(u.at(1, 7), 0u);
  DibCanvas h(20, 10, 0);
  SelectObject(h.dc, font);
  SetTextColor(h.dc, RGB(255, 255, 255));
  SetBkMode(h.dc, TRANSPARENT);
  RECT hr{0, 0, 20, 10};
  // With DT_HIDEPREFIX, 'b' is still drawn (ink at row 5), but row 7 stays empty.
  DrawTextW(h.dc, u"a&b", -1, &hr, DT_SINGLELINE | DT_HIDEPREFIX);
  EXPECT_EQ(h.at(5, 7), 0u);
  EXPECT_EQ(h.at(5, 5), kInk);
  SelectObject(u.dc, GetStockObject(SYSTEM_FONT));
  SelectObject(h.dc, GetStockObject(SYSTEM_FONT));
}

// Uses an installed font rather than the test font. Three wide glyphs must measure more than three
// times one narrow glyph, which proves the widths vary per glyph.
TEST(Text, RealFontsMeasureSomething) {
  HDC dc = CreateCompatibleDC(nullptr);
  LOGFONTW lf;
  lf.lfHeight = -12;
  const char16_t* face = u"DejaVu Sans";
  for (int i = 0; face[i]; ++i) lf.lfFaceName[i] = face[i];
  HFONT f = CreateFontIndirectW(&lf);
  SelectObject(dc, f);
  SIZE a, b;
  ASSERT_TRUE(GetTextExtentPoint32W(dc, u"i", 1, &a));
  ASSERT_TRUE(GetTextExtentPoint32W(dc, u"WWW", 3, &b));
  EXPECT_GT(a.cx, 0);
  EXPECT_GT(b.cx, 3 * a.cx);
  TEXTMETRICW tm;
  GetTextMetricsW(dc, &tm);
  EXPECT_GE(tm.tmHeight, 12);
  SelectObject(dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(f);
  DeleteDC(dc);
}

}  // namespace

namespace {

// Every flag combination on awkward texts and rectangles finishes and stays in bounds.
TEST_F(TextFixture, DrawTextSurvivesOddInput) {
  // Ten texts, five rectangles and twelve flag sets give 600 combinations, each drawn and then
  // measured. The rectangles include an empty one, a tiny one, an inverted one (right < left) and
  // one starting at negative coordinates.
  const char16_t* texts[] = {u"",
                             u"&",
                             u"&&&",
                             u"word",
                             u"a very long wordwithoutanybreak here",
                             u"\r\n\r\n",
                             u"tab\there\tand\tthere",
                             u"C:\\a\\b\\c.txt",
                             u"   ",
                             u"x&"};
  const RECT rects[] = {{0, 0, 0, 0}, {0, 0, 3, 3}, {10, 10, 5, 5}, {-20, -20, 100, 100}, {0, 0, 60, 40}};
  const UINT flags[] = {0,
                        DT_SINGLELINE | DT_VCENTER | DT_CENTER,
                        DT_WORDBREAK,
                        DT_WORDBREAK | DT_EDITCONTROL,
                        DT_END_ELLIPSIS,
                        DT_PATH_ELLIPSIS | DT_SINGLELINE,
                        DT_WORD_ELLIPSIS,
                        DT_EXPANDTABS | DT_TABSTOP | 0x300,
                        DT_BOTTOM | DT_RIGHT | DT_SINGLELINE,
                        DT_HIDEPREFIX,
                        DT_PREFIXONLY,
                        DT_NOCLIP | DT_WORDBREAK};
  for (const char16_t* t : texts)
    for (const RECT& r0 : rects)
      for (UINT f : flags) {
        RECT r = r0;
        DrawTextW(c.dc, t, -1, &r, f);
        // r is reset so the measure starts from the same rectangle as the draw.
        r = r0;
        DrawTextW(c.dc, t, -1, &r, f | DT_CALCRECT);
        // With DT_TABSTOP the second byte is the tab length, so DT_CALCRECT is not seen.
        if (!(f & DT_TABSTOP)) {
          EXPECT_GE(r.bottom, r.top);
        }
      }
}

}  // namespace
