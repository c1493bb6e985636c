// Picture classes over GDI+ images: format choice on save, kept GIF bytes, sizing rules,
// sharing, thumbnails, transparency, resolution, registration and drawing.
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/GPGraphics.h"
#include "gdiplus/TestImages.h"

using namespace testimg;

namespace {

// A gradient with red x * 20 and blue y * 30, encoded in the given format; 8 x 6 unless sizes are
// passed.
std::vector<BYTE> encoded(const GUID& format, int w = 8, int h = 6) {
  ImagePtr src(makeBitmap(w, h, PixelFormat24bppRGB,
                          [](int x, int y) { return 0xFF000000u | UINT(x * 20) << 16 | UINT(y * 30); }));
  return save(src.get(), format);
}

// Decodes the bytes and compares the raw format GUID; bytes that do not decode give false.
bool isFormat(const std::vector<BYTE>& bytes, const GUID& format) {
  ImagePtr img(load(bytes));
  GUID g{};
  if (img.get()) GdipGetImageRawFormat(img.get(), &g);
  return img.get() && g == format;
}

std::filesystem::path fileWith(const char* name, const std::vector<BYTE>& bytes) {
  const auto p = tempDir() / name;
  writeBytes(p, bytes);
  return p;
}

TEST(GPGraphics, FormatClassesSaveTheirOwnFormat) {
  TJPEGImage jpeg;
  // A JPEG class loading PNG data still saves JPEG, with Quality at 90 unless set.
  jpeg.LoadFromFile(wide(fileWith("a.png", encoded(ImageFormatPNG))));
  std::vector<BYTE> out;
  jpeg.SaveToBytes(out);
  EXPECT_TRUE(isFormat(out, ImageFormatJPEG));
  EXPECT_EQ(jpeg.Quality, 90);

  TPNGImage png;
  png.LoadFromFile(wide(fileWith("a.jpg", encoded(ImageFormatJPEG))));
  out.clear();
  png.SaveToBytes(out);
  EXPECT_TRUE(isFormat(out, ImageFormatPNG));

  // The generic class has no format of its own, so it keeps the GIF it loaded and saves GIF.
  TGPGraphic any;
  any.LoadFromFile(wide(fileWith("b.gif", encoded(ImageFormatGIF))));
  EXPECT_TRUE(any.RawFormat == ImageFormatGIF);
  out.clear();
  any.SaveToBytes(out);
  EXPECT_TRUE(isFormat(out, ImageFormatGIF));
}

TEST(GPGraphics, AnimatedGifKeepsAllFramesAndBitmapsAreQuantized) {
  std::vector<GifFrame> frames;
  for (BYTE i = 0; i < 3; ++i) frames.push_back({std::vector<BYTE>(4, i), 7, -1});
  const auto gif = makeGif(2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF000000}, frames);
  TGIFImage anim;
  anim.LoadFromBytes(gif.data(), gif.size());
  std::vector<BYTE> out;
  anim.SaveToBytes(out);
  // Loaded GIF bytes are saved back unchanged, so all three frames survive.
  EXPECT_EQ(out, gif);

  TBitmap bmp(40, 30);
  bmp.SetPixelFormat(pf24bit);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x)
      bmp.Canvas()->SetPixel(x, y, static_cast<TColor>(RGB(x * 6, y * 8, (x * y) & 255)));
  TGIFImage fromBitmap;
  fromBitmap.Assign(&bmp);
  out.clear();
  fromBitmap.SaveToBytes(out);
  ImagePtr back(load(out));
  ASSERT_NE(back.get(), nullptr);
  PixelFormat pf = 0;
  GdipGetImagePixelFormat(back.get(), &pf);
  EXPECT_EQ(pf, PixelFormat8bppIndexed);
  INT size = 0;
  GdipGetImagePaletteSize(back.get(), &size);
  // A ColorPalette is 8 bytes of Flags and Count plus 4 bytes per entry, so at most 256 entries.
  EXPECT_LE(size, 8 + 256 * 4);
}

TEST(GPGraphics, FailedGifSaveLeavesNoBytesBehind) {
  TGPGraphic pic;
  pic.LoadFromBytes(encoded(ImageFormatPNG).data(), encoded(ImageFormatPNG).size());
  auto* bitmap = static_cast<TGPBitmap*>(pic.GetGPImage());
  BitmapData d;
  // A read lock is held on the image while saving, which is what makes the GIF save fail.
  bitmap->LockBits(GpRect{0, 0, 8, 6}, ImageLockModeRead, PixelFormat32bppARGB, d);  // both attempts fail now
  std::vector<BYTE> stream = {1, 2, 3};
  EXPECT_THROW(pic.SaveGIF(nullptr, &stream), GDIPlusException);
  // On failure the stream keeps exactly its earlier bytes, with nothing appended.
  EXPECT_EQ(stream, (std::vector<BYTE>{1, 2, 3}));
  // The lock is released only after the save has failed.
  bitmap->UnlockBits(d);
}

TEST(GPGraphics, SizingRules) {
  TJPEGImage jpeg;
  const auto bytes = encoded(ImageFormatJPEG);
  jpeg.LoadFromBytes(bytes.data(), bytes.size());
  try {
    jpeg.SetSize(4, 4);
    FAIL() << "no exception";
  } catch (const EInvalidGraphicOperation& e) {
    EXPECT_STREQ(e.what(), "Cannot change the size of This image type");
  }
  // The failed resize leaves the JPEG at its 8-pixel width.
  EXPECT_EQ(jpeg.GetWidth(), 8);

  TGPGraphic empty;
  // An empty graphic set as bitmap has no image until SetSize creates one.
  empty.SetAsBitmap(true);
  EXPECT_TRUE(empty.GetEmpty());  // nothing until a size is set
  empty.SetSize(5, 3);
  ASSERT_FALSE(empty.GetEmpty());
  EXPECT_EQ(empty.GetGPImage()->GetWidth(), 5);

  // Once set as bitmap, a JPEG may resize: its image becomes a blank 24-bit bitmap of 3 x 2.
  jpeg.SetAsBitmap(true);
  jpeg.SetSize(3, 2);  // replaced by a blank bitmap of the new size
  EXPECT_EQ(jpeg.GetGPImage()->GetWidth(), 3);
  EXPECT_EQ(jpeg.PixelFormat, pf24bit);
}

TEST(GPGraphics, EqualityAndSharing) {
  TGPGraphic a, b;
  // Two empty graphics are not equal until one is assigned from the other.
  EXPECT_FALSE(a.Equals(&b));
  b.Assign(&a);
  EXPECT_TRUE(a.Equals(&b));
  const auto bytes = encoded(ImageFormatPNG);
  TPNGImage c, d;
  c.LoadFromBytes(bytes.data(), bytes.size());
  d.Assign(&c);
  // Assign shares the GDI+ image instead of copying it.
  EXPECT_EQ(c.GetGPImage(), d.GetGPImage());
  d.LoadFromBytes(bytes.data(), bytes.size());  // a load gives d its own image
  EXPECT_NE(c.GetGPImage(), d.GetGPImage());
  EXPECT_TRUE(c.Equals(&d));  // same class, same saved bytes
}

TEST(GPGraphics, ThumbnailFitsTheBoxToTheAspectRatio) {
  TPNGImage pic;
  const auto bytes = encoded(ImageFormatPNG, 400, 200);
  pic.LoadFromBytes(bytes.data(), bytes.size());
  // A 400 x 200 picture in a 100 x 100 box scales by 100 / 400 = 0.25 to 100 x 50; the result is a
  // TBMPImage and the source keeps its size.
  std::unique_ptr<TGPGraphic> thumb(pic.CreateThumbnail(100, 100));
  ASSERT_NE(thumb, nullptr);
  EXPECT_EQ(typeid(*thumb), typeid(TBMPImage));
  EXPECT_EQ(thumb->GetWidth(), 100);
  EXPECT_EQ(thumb->GetHeight(), 50);
  EXPECT_EQ(pic.GetWidth(), 400);
  TGPGraphic empty;
  // An empty graphic gives no thumbnail.
  EXPECT_EQ(empty.CreateThumbnail(10, 10), nullptr);
}

TEST(GPGraphics, TransparentBitmapGivesAlphaZero) {
  TBitmap bmp(3, 2);
  bmp.SetPixelFormat(pf24bit);
  bmp.Canvas()->Brush()->SetColor(clWhite);
  bmp.Canvas()->FillRect(TRect{0, 0, 3, 2});
  bmp.Canvas()->SetPixel(1, 0, clFuchsia);
  bmp.SetTransparentColor(clFuchsia);
  bmp.SetTransparent(true);
  TGPGraphic pic;
  pic.Assign(&bmp);
  EXPECT_EQ(pic.GetWidth(), 3);
  // Assigning a bitmap with a transparent colour turns that colour into alpha 0, while white stays
  // opaque.
  EXPECT_EQ(pixel(pic.GetGPImage()->NativeImage(), 1, 0) >> 24, 0u);
  EXPECT_EQ(pixel(pic.GetGPImage()->NativeImage(), 0, 0), 0xFFFFFFFFu);
}

// Reaches protected members to install a chosen GDI+ image: fresh image data, then ownership of
// the image, then UpdateInfo recomputes the size.
struct Probe : TGPGraphic {
  void hold(TGPImage* image) {
    NewImageData();
    FImageData->Image.reset(image);
    UpdateInfo();
  }
};

TEST(GPGraphics, RealResolutionScalesTheSize) {
  struct Case {
    REAL dpi;
    int width;
  } cases[] = {{300, 960}, {96, 3000}, {0.4f, 3000}};  // below 1: no real resolution
  // At a screen dpi of 96, 3000 pixels at 300 dpi show as 3000 * 96 / 300 = 960; at 96 dpi the
  // width is unchanged.
  GdiSetScreenDpi(96);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dpi);
    TGPBitmap* bmp = TGPBitmap::CreateWithFormat(3000, 30, PixelFormat24bppRGB);
    GdipBitmapSetResolution(bmp->NativeImage(), c.dpi, c.dpi);
    Probe p;
    p.hold(bmp);
    EXPECT_EQ(p.GetWidth(), c.width);
  }
}

TEST(GPGraphics, RegisteredForTheirExtensions) {
  struct Case {
    const char16_t* ext;
    const char* cls;
  } cases[] = {{u"jfif", "TJPEGImage"}, {u"jpeg", "TJPEGImage"}, {u"JPG", "TJPEGImage"},
               {u"png", "TPNGImage"},   {u"gif", "TGIFImage"},   {u"tif", "TTIFImage"},
               {u"tiff", "TTIFImage"}};
  for (const Case& c : cases) {
    // The extension lookup is expected to ignore case, as JPG shows.
    TGraphicClass cls = TPicture::ClassForExtension(c.ext);
    ASSERT_NE(cls, nullptr);
    EXPECT_STREQ(cls->Name, c.cls);
  }
  TPicture picture;
  // A .png file holding PNG data loads into a TPNGImage.
  picture.LoadFromFile(wide(fileWith("reg.png", encoded(ImageFormatPNG))));
  EXPECT_NE(dynamic_cast<TPNGImage*>(picture.GetGraphic()), nullptr);
}

TEST(GPGraphics, DrawsScaledOntoACanvasAndNotifiesOnLoad) {
  ImagePtr src(
      makeBitmap(2, 2, PixelFormat32bppARGB, [](int x, int) { return x ? 0xFF0000FFu : 0x00000000u; }));
  const auto bytes = save(src.get(), ImageFormatPNG);
  TPNGImage pic;
  int changes = 0;
  // Each load fires OnChange exactly once.
  pic.OnChange = TNotifyEvent(nullptr, 1, [&](TObject*) { ++changes; });
  pic.LoadFromBytes(bytes.data(), bytes.size());
  EXPECT_EQ(changes, 1);
  // Nearest neighbour makes each of the 2 x 2 source pixels an exact 2 x 1 block on the 4 x 2
  // target, so target column 3 comes from source column 1.
  pic.InterpolationMode = InterpolationModeNearestNeighbor;
  TBitmap target(4, 2);
  target.SetPixelFormat(pf24bit);
  target.Canvas()->Brush()->SetColor(clWhite);
  target.Canvas()->FillRect(TRect{0, 0, 4, 2});
  target.Canvas()->StretchDraw(TRect{0, 0, 4, 2}, &pic);
  EXPECT_EQ(ColorToRGB(target.Canvas()->GetPixel(0, 0)), RGB(255, 255, 255));  // transparent half
  EXPECT_EQ(ColorToRGB(target.Canvas()->GetPixel(3, 1)), RGB(0, 0, 255));
}

TEST(GPGraphics, AssignToBitmapAndDataRoundTrip) {
  TPNGImage pic;
  const auto bytes = encoded(ImageFormatPNG);
  pic.LoadFromBytes(bytes.data(), bytes.size());
  TBitmap bmp;
  pic.AssignTo(&bmp);
  EXPECT_EQ(bmp.GetWidth(), 8);
  // Pixel (2, 1) of the gradient has red 2 * 20 = 40 and blue 1 * 30 = 30.
  EXPECT_EQ(ColorToRGB(bmp.Canvas()->GetPixel(2, 1)), RGB(40, 0, 30));
  std::vector<BYTE> data;
  // WriteData and ReadData round-trip the picture; the copy comes back 6 high.
  pic.WriteData(data);
  TPNGImage copy;
  copy.ReadData(data.data(), data.size());
  EXPECT_EQ(copy.GetHeight(), 6);
  data.resize(data.size() - 1);  // a count larger than the data
  EXPECT_THROW(copy.ReadData(data.data(), data.size()), EReadError);
}

}  // namespace
