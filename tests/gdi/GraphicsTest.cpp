/*
 * Tests the component graphics layer: colour conversions and names, font size and height against
 * pixels per inch, and TBitmap formats, scan lines and canvas drawing. It also covers stream and
 * BMP file round trips and the refusal of damaged BMP and ICO data. The picture class registry is
 * checked, along with the PNG writer, whose output libpng reads back. Files go in a temporary
 * directory named after the process, which the tests that write there remove.
 */
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/gdi/GdiSurface.h"
#include "platform/rtl/Exceptions.h"
#include "platform/testkit/PngWriter.h"
#include "platform/testkit/TestFont.h"
#include "vcl/Classes.h"
#include "vcl/Graphics.h"

namespace {

// The process id in the name keeps concurrent test runs apart; create_directories does nothing if
// the directory exists, so repeated calls return the same path.
std::filesystem::path tempDir() {
  auto d = std::filesystem::temp_directory_path() / ("qf_gdi_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(d);
  return d;
}

TEST(Graphics, ColoursAndTheirNames) {
  EXPECT_EQ(ColorToRGB(clRed), RGB(255, 0, 0));
  EXPECT_EQ(ColorToRGB(clBtnFace), GetSysColor(COLOR_BTNFACE));
  EXPECT_EQ(ColorToRGB(clNone), 0u);
  // The names form files use come from the component layer and agree with these values.
  EXPECT_EQ(ColorToString(clBtnFace), u"clBtnFace");
  EXPECT_EQ(StringToColor(u"clInfoBk"), clInfoBk);
}

TEST(Graphics, FontSizeAndHeightFollowPixelsPerInch) {
  TFont f;
  f.PixelsPerInch = 96;
  f.SetSize(9);
  // Height is negative pixels from points: -(9 * 96 / 72) = -12.
  EXPECT_EQ(f.GetHeight(), -12);
  EXPECT_EQ(f.GetSize(), 9);
  int changes = 0;
  f.OnChange = TNotifyEvent(nullptr, 1, [&](TObject*) { ++changes; });
  f.SetStyle({fsBold, fsItalic});
  f.SetStyle({fsBold, fsItalic});  // unchanged: no notification
  EXPECT_EQ(changes, 1);
  LOGFONTW lf;
  // The font handle carries the style set above, so its LOGFONTW shows bold weight and italic.
  ASSERT_EQ(GetObjectW(f.GetHandle(), sizeof lf, &lf), static_cast<int>(sizeof lf));
  EXPECT_EQ(lf.lfWeight, FW_BOLD);
  EXPECT_EQ(lf.lfItalic, 1);
  TFont g;
  g.PixelsPerInch = 120;
  // Assign keeps the point size and recomputes the height for the target's 120 pixels per inch:
  // -(9 * 120 / 72) = -15.
  g.Assign(f);
  EXPECT_EQ(g.GetSize(), 9);
  EXPECT_EQ(g.GetHeight(), -15);
}

TEST(Graphics, BitmapFormatsScanLinesAndCanvas) {
  TBitmap b;
  EXPECT_EQ(b.ClassName(), "TBitmap");
  EXPECT_TRUE(b.InheritsFrom(TPersistent::StaticClass()));
  b.SetPixelFormat(pf24bit);
  b.SetSize(3, 2);
  EXPECT_EQ(b.GetHandleType(), bmDIB);
  // New pixels are white; rows are stored bottom-up.
  auto* r0 = static_cast<std::uint8_t*>(b.ScanLine(0));
  auto* r1 = static_cast<std::uint8_t*>(b.ScanLine(1));
  EXPECT_LT(r1, r0);
  EXPECT_EQ(r0[0], 255);
  b.Canvas()->Brush()->SetColor(clRed);
  b.Canvas()->FillRect(TRect{0, 0, 1, 1});
  EXPECT_EQ(r0[2], 255);  // red byte of the top-left pixel
  EXPECT_EQ(r0[0], 0);
  EXPECT_THROW(b.ScanLine(2), EInvalidGraphicOperation);
  // Growing keeps the old pixels.
  b.SetSize(5, 5);
  EXPECT_EQ(b.Canvas()->GetPixel(0, 0), clRed);
  EXPECT_EQ(b.Canvas()->GetPixel(4, 4), clWhite);
  // Transparent colour: the bottom-left pixel unless fixed.
  b.Canvas()->SetPixel(0, 4, clLime);
  EXPECT_EQ(b.GetTransparentColor(), clLime);
  b.SetTransparentColor(clRed);
  EXPECT_EQ(b.GetTransparentMode(), tmFixed);
  EXPECT_EQ(b.GetTransparentColor(), clRed);
  // Changing to 32-bit keeps the pixels drawn so far.
  b.SetPixelFormat(pf32bit);
  EXPECT_EQ(b.Canvas()->GetPixel(0, 0), clRed);
}

TEST(Graphics, CanvasTextWithTheTestFont) {
  EnsureTestFont();
  TBitmap b(40, 20);
  TCanvas* c = b.Canvas();
  c->Font()->SetName(kTestFontName);
  c->Font()->SetHeight(-10);
  // At height 10 the test font measures 20 for four characters and, further down, 10 for two.
  EXPECT_EQ(c->TextWidth(u"abcd"), 20);
  EXPECT_EQ(c->TextHeight(u"x"), 10);
  TRect r{0, 0, 100, 0};
  // DT_CALCRECT only measures: two lines of height 10 return 20, and the right edge shrinks to the
  // width of the wider line, 10.
  EXPECT_EQ(c->TextRect(r, u"ab\ncd", DT_CALCRECT), 20);
  EXPECT_EQ(r.right, 10);
  // Swapping the handle moves the tools to the new DC.
  HDC other = CreateCompatibleDC(nullptr);
  HDC mine = c->GetHandle();
  c->SetHandle(other);
  EXPECT_EQ(c->TextWidth(u"ab"), 10);
  c->SetHandle(mine);
  DeleteDC(other);
  c->Lock();
  EXPECT_EQ(c->LockCount(), 1);
  c->Unlock();
}

TEST(Graphics, StretchDrawAndCopyRect) {
  TBitmap src(2, 2);
  src.Canvas()->SetPixel(0, 0, clBlue);
  TBitmap dst(4, 4);
  // Each source pixel becomes a 2x2 block, so (1,1) comes from the blue source pixel (0,0) and
  // (2,2) from the white source pixel (1,1).
  dst.Canvas()->StretchDraw(TRect{0, 0, 4, 4}, &src);
  EXPECT_EQ(dst.Canvas()->GetPixel(1, 1), clBlue);
  EXPECT_EQ(dst.Canvas()->GetPixel(2, 2), clWhite);
  TBitmap copy(2, 2);
  // CopyRect shrinks the 4x4 picture back to 2x2, so (0,0) comes from the blue block.
  copy.Canvas()->CopyRect(TRect{0, 0, 2, 2}, dst.Canvas(), TRect{0, 0, 4, 4});
  EXPECT_EQ(copy.Canvas()->GetPixel(0, 0), clBlue);
  // Transparent drawing leaves the key colour out.
  src.SetTransparent(true);
  src.SetTransparentColor(clWhite);
  TBitmap under(2, 2);
  under.Canvas()->Brush()->SetColor(clLime);
  under.Canvas()->FillRect(TRect{0, 0, 2, 2});
  // Only the blue pixel differs from the white key, so everywhere else the lime fill shows
  // through.
  under.Canvas()->Draw(0, 0, &src);
  EXPECT_EQ(under.Canvas()->GetPixel(0, 0), clBlue);
  EXPECT_EQ(under.Canvas()->GetPixel(1, 1), clLime);
}

TEST(Graphics, BitmapReadsTheRestOfAStream) {
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(4, 2);
  b.Canvas()->Brush()->SetColor(clRed);
  b.Canvas()->FillRect(TRect{0, 0, 4, 2});
  TMemoryStream stream;
  const char prefix[3] = {'a', 'b', 'c'};  // the picture follows other data in the stream
  stream.WriteBuffer(prefix, 3);
  b.SaveToStream(&stream);
  // LoadFromStream reads from the current position, so moving past the 3 prefix bytes is required.
  stream.SetPosition(3);
  TBitmap back;
  back.LoadFromStream(&stream);
  EXPECT_EQ(back.GetWidth(), 4);
  EXPECT_EQ(back.Canvas()->GetPixel(3, 1), clRed);
  EXPECT_THROW(back.LoadFromStream(&stream), EInvalidGraphic);  // nothing left: the old picture stays
  EXPECT_EQ(back.GetWidth(), 4);
}

TEST(Graphics, BmpFilesRoundTripEveryFormat) {
  auto dir = tempDir();
  for (TPixelFormat f : {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit}) {
    TBitmap b;
    b.SetPixelFormat(f);
    b.SetSize(5, 3);
    b.Canvas()->Brush()->SetColor(clBlack);
    // The rectangle fills columns 1 and 2 of row 1; (0,0) keeps the white of a new bitmap.
    b.Canvas()->FillRect(TRect{1, 1, 3, 2});
    auto file = (dir / ("f" + std::to_string(f) + ".bmp")).u16string();
    b.SaveToFile(WideString(file.begin(), file.end()));
    TPicture p;
    p.LoadFromFile(WideString(file.begin(), file.end()));
    auto* back = dynamic_cast<TBitmap*>(p.GetGraphic());
    ASSERT_NE(back, nullptr) << f;
    EXPECT_EQ(back->GetWidth(), 5);
    EXPECT_EQ(back->GetHeight(), 3);
    EXPECT_EQ(back->GetPixelFormat(), f);
    EXPECT_EQ(back->Canvas()->GetPixel(1, 1), clBlack) << f;
    EXPECT_EQ(back->Canvas()->GetPixel(0, 0), clWhite) << f;
  }
  std::filesystem::remove_all(dir);
}

TEST(Graphics, BrokenBmpDataIsRefused) {
  TBitmap b(2, 2);
  std::vector<std::uint8_t> bytes = b.SaveToBytes();
  // Claim a huge picture in a small file: refused, the bitmap stays as it was.
  std::vector<std::uint8_t> bad = bytes;
  std::int32_t h = 30000;
  // Offset 22 is biHeight: the 14-byte file header, then biSize and biWidth.
  std::memcpy(bad.data() + 22, &h, 4);
  TBitmap target(1, 1);
  EXPECT_THROW(target.LoadFromBytes(bad.data(), bad.size()), EInvalidGraphic);
  EXPECT_EQ(target.GetWidth(), 1);
  // 20 bytes end before the headers do.
  EXPECT_THROW(target.LoadFromBytes(bytes.data(), 20), EInvalidGraphic);
}

TEST(Graphics, PictureRegistryByExtension) {
  // The lookup ignores case and takes the extension with or without its dot.
  EXPECT_EQ(TPicture::ClassForExtension(u".BMP"), GraphicClassOf<TBitmap>());
  EXPECT_EQ(TPicture::ClassForExtension(u"ico"), GraphicClassOf<TIcon>());
  EXPECT_EQ(TPicture::ClassForExtension(u"xyz"), nullptr);
  EXPECT_NE(TPicture::GraphicFileMask().find(u"*.bmp"), WideString::npos);
  TPicture p;
  EXPECT_THROW(p.LoadFromFile(u"/nowhere/picture.xyz"), EInvalidGraphic);
  TBitmap b;
  EXPECT_THROW(b.SaveToStream(nullptr), EInvalidGraphicOperation);
  int changes = 0;
  p.OnChange = TNotifyEvent(nullptr, 1, [&](TObject*) { ++changes; });
  p.Bitmap()->SetSize(3, 3);
  EXPECT_GE(changes, 1);
  EXPECT_EQ(p.GetWidth(), 3);
}

TEST(Graphics, IconFromIcoBytes) {
  // A 2 x 2, 32-bit icon: one opaque red pixel, the rest transparent.
  std::vector<std::uint8_t> ico = {0, 0, 1, 0, 1, 0, 2, 2, 0, 0, 1, 0, 32, 0};
  // len counts the 40-byte header, 16 bytes of 2x2 32-bit pixels and 8 mask bytes; off is 22, the
  // 14 bytes above plus the 8 length and offset bytes pushed next.
  std::uint32_t len = 40 + 16 + 8, off = 22;
  for (int s = 0; s < 32; s += 8) ico.push_back(static_cast<std::uint8_t>(len >> s));
  for (int s = 0; s < 32; s += 8) ico.push_back(static_cast<std::uint8_t>(off >> s));
  BITMAPINFOHEADER h;
  h.biWidth = 2;
  // Height 4 is twice the image height, since an icon's header counts pixel rows and mask rows
  // together.
  h.biHeight = 4;
  h.biBitCount = 32;
  const auto* hp = reinterpret_cast<const std::uint8_t*>(&h);
  ico.insert(ico.end(), hp, hp + 40);
  std::uint32_t pixels[4] = {0, 0, 0xFFFF0000, 0};  // bottom row first: the red one is top-left
  const auto* pp = reinterpret_cast<const std::uint8_t*>(pixels);
  ico.insert(ico.end(), pp, pp + 16);
  // Two mask rows, each padded to 4 bytes.
  ico.insert(ico.end(), 8, 0);  // AND mask
  TIcon icon;
  icon.LoadFromBytes(ico.data(), ico.size());
  EXPECT_EQ(icon.GetWidth(), 2);
  TBitmap under(2, 2);
  under.Canvas()->Draw(0, 0, &icon);
  EXPECT_EQ(under.Canvas()->GetPixel(0, 0), clRed);
  EXPECT_EQ(under.Canvas()->GetPixel(1, 1), clWhite);
  // 30 bytes cut the data off inside the bitmap header.
  std::vector<std::uint8_t> truncated(ico.begin(), ico.begin() + 30);
  EXPECT_THROW(icon.LoadFromBytes(truncated.data(), truncated.size()), EInvalidGraphic);
}

TEST(PngWriter, LibpngReadsWhatWasWritten) {
  TBitmap b(3, 2);
  b.Canvas()->SetPixel(2, 1, clBlue);
  auto path = (tempDir() / "out.png").string();
  ASSERT_TRUE(WritePng(b.GetHandle(), path));
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&img, path.c_str()));
  EXPECT_EQ(img.width, 3u);
  EXPECT_EQ(img.height, 2u);
  img.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(img));
  ASSERT_TRUE(png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr));
  // RGB rows are width * 3 bytes, so pixel (2, 1) starts at (1 * 3 + 2) * 3 and its blue byte is
  // at + 2.
  EXPECT_EQ(rgb[(1 * 3 + 2) * 3 + 2], 255);  // blue of (2, 1)
  EXPECT_EQ(rgb[(1 * 3 + 2) * 3 + 0], 0);
  // rgb[0] is the red byte of (0,0), white in a new bitmap.
  EXPECT_EQ(rgb[0], 255);
  EXPECT_FALSE(WritePng(nullptr, path));
  // tempDir() recreates the directory, which may already exist, before remove_all deletes it with
  // the PNG inside.
  std::filesystem::remove_all(tempDir());
}

}  // namespace
