// The GDI+ object layer: status mapping, kept source bytes, encoders and parameters,
// property items, transparency.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <typeinfo>

#include "foundation/GDIPOBJ.h"
#include "gdiplus/TestImages.h"

using namespace testimg;

namespace {

// Collects each line the GDI+ debug hook receives so the test can check both count and text.
std::vector<std::string> gDebugLines;
void captureDebug(const std::string& line) { gDebugLines.push_back(line); }

struct StatusCase {
  INT status;
  const char* className;
  const char* message;
};

TEST(GdipObj, StatusMapsToExceptionClassAndMessage) {
  // Codes outside the mapped set, 0, 21 and -5 here, fall back to ExternalException with
  // GdiplusUnknown.
  const StatusCase cases[] = {
      {1, "ExternalException", "GdiplusGenericError"},
      {2, "ArgumentException", "GdiplusInvalidParameter"},
      {3, "OutOfMemoryException", "GdiplusOutOfMemory"},
      {4, "InvalidOperationException", "GdiplusObjectBusy"},
      {5, "OutOfMemoryException", "GdiplusInsufficientBuffer"},
      {6, "NotImplementedException", "GdiplusNotImplemented"},
      {7, "ExternalException", "GdiplusGenericError"},
      {8, "InvalidOperationException", "GdiplusWrongState"},
      {9, "ExternalException", "GdiplusAborted"},
      {10, "FileNotFoundException", "GdiplusFileNotFound"},
      {11, "OverflowException", "GdiplusOverflow"},
      {12, "ExternalException", "GdiplusAccessDenied"},
      {13, "ArgumentException", "GdiplusUnknownImageFormat"},
      {16, "ArgumentException", "GdiplusNotTrueTypeFont_NoName"},
      {17, "ExternalException", "GdiplusUnsupportedGdiplusVersion"},
      {18, "ExternalException", "GdiplusNotInitialized"},
      {19, "ArgumentException", "GdiplusPropertyNotFoundError"},
      {20, "ArgumentException", "GdiplusPropertyNotSupportedError"},
      {0, "ExternalException", "GdiplusUnknown"},
      {21, "ExternalException", "GdiplusUnknown"},
      {-5, "ExternalException", "GdiplusUnknown"},
  };
  // The hook is installed for this loop only and removed after it, so other tests write nothing
  // into gDebugLines.
  SetGdiplusDebugOutput(captureDebug);
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.status);
    gDebugLines.clear();
    auto e = GdiplusStatusToException(c.status);
    EXPECT_STREQ(e->ClassName(), c.className);
    EXPECT_STREQ(e->what(), c.message);
    // Each conversion writes exactly one debug line.
    ASSERT_EQ(gDebugLines.size(), 1u);
    EXPECT_EQ(gDebugLines[0], "GDIPlus Exception: " + std::to_string(c.status) + " - " + c.message);
  }
  SetGdiplusDebugOutput(nullptr);
}

TEST(GdipObj, FailingCallRaisesAndKeepsTheStatus) {
  std::unique_ptr<TGPBitmap> bmp(TGPBitmap::CreateWithFormat(2, 2, PixelFormat24bppRGB));
  BitmapData data;
  // A 3 x 3 lock rectangle exceeds the 2 x 2 bitmap, so the lock throws and the object keeps
  // InvalidParameter as its last status.
  EXPECT_THROW(bmp->LockBits(GpRect{0, 0, 3, 3}, ImageLockModeRead, PixelFormat32bppARGB, data),
               ArgumentException);
  EXPECT_EQ(bmp->LastStatus(), InvalidParameter);
  EXPECT_THROW(TGPImage::FromFile(u"/no/such/file.png"), FileNotFoundException);
}

std::vector<BYTE> animatedGif() {
  std::vector<GifFrame> frames;
  for (BYTE i = 0; i < 3; ++i) frames.push_back({std::vector<BYTE>(6, i), 5, -1});
  return makeGif(3, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF000000}, frames);
}

TEST(GdipObj, GifSavedAsGifIsByteForByteAndAsPngIsEncoded) {
  const auto gif = animatedGif();
  const auto path = tempDir() / "anim.gif";
  writeBytes(path, gif);
  // Loading the GIF from a file keeps its bytes, and the object is a TGPBitmap.
  std::unique_ptr<TGPImage> image(TGPImage::FromFile(wide(path)));
  ASSERT_NE(image->SourceBytes(), nullptr);
  EXPECT_EQ(typeid(*image), typeid(TGPBitmap));
  std::vector<BYTE> out;
  // Saving as GIF returns the kept bytes byte for byte, to a vector as well as to a file.
  image->SaveAs(out, ImageFormatGIF);
  EXPECT_EQ(out, gif);
  out.clear();
  image->SaveWithEncoder(out, FindEncoder(ImageFormatIcon), nullptr);  // no encoder: the kept bytes
  EXPECT_EQ(out, gif);
  const auto copy = tempDir() / "copy.gif";
  image->SaveAs(wide(copy), ImageFormatGIF);
  std::ifstream in(copy, std::ios::binary);
  EXPECT_EQ(std::vector<BYTE>(std::istreambuf_iterator<char>(in), {}), gif);
  out.clear();
  // A different format is encoded fresh; the first four bytes are checked against the PNG
  // signature.
  image->SaveAs(out, ImageFormatPNG);
  ASSERT_GT(out.size(), 8u);
  EXPECT_EQ(std::memcmp(out.data(), "\x89PNG", 4), 0);
}

TEST(GdipObj, PngAndJpegKeepNoSourceBytes) {
  ImagePtr src(makeBitmap(4, 4, PixelFormat24bppRGB, [](int, int) { return 0xFF808080u; }));
  for (const GUID& f : {ImageFormatPNG, ImageFormatJPEG}) {
    const auto bytes = save(src.get(), f);
    std::unique_ptr<TGPImage> image(TGPImage::FromBytes(bytes.data(), bytes.size()));
    // Unlike GIF, PNG and JPEG sources keep no bytes.
    EXPECT_EQ(image->SourceBytes(), nullptr);
  }
}

TEST(GdipObj, FindEncoderAndParameterArrays) {
  // With no icon encoder the result is zeroed, so both its Clsid and FormatID equal GUID_NULL.
  const ImageCodecInfo none = FindEncoder(ImageFormatIcon);
  EXPECT_TRUE(none.Clsid == GUID_NULL);
  EXPECT_TRUE(none.FormatID == GUID_NULL);
  EXPECT_TRUE(FindEncoder(ImageFormatJPEG).FormatID == ImageFormatJPEG);
  // The test expects exactly five image encoders.
  EXPECT_EQ(GetImageEncoders().size(), 5u);

  TGPEncoderParameters params;
  InitEncoderParameters(params, 2);
  SetEncoderParameter(params, 0, MakeLongEncoderParameter(EncoderQuality, 90));
  const EncoderParameter stray = MakeLongEncoderParameter(EncoderTransformation, 13);
  // Indices -1 and 2 fall outside the two slots and are ignored, so slot 1 keeps a null Value.
  SetEncoderParameter(params, -1, stray);
  SetEncoderParameter(params, 2, stray);
  EXPECT_EQ(params.Items[1].Value, nullptr);
  // The stray parameter's value was never stored, so the test frees it itself.
  std::free(stray.Value);
  // Shrinking to one slot keeps the quality parameter set at index 0.
  SetEncoderParameterCount(params, 1);
  ASSERT_EQ(params.Items.size(), 1u);
  EncoderParameters* block = BuildEncoderParametersBlock(params.Items);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->Count, 1u);
  EXPECT_EQ(*static_cast<LONG*>(block->Parameter[0].Value), 90);
  // The block is released with GdipFree and the parameter array with FreeEncoderParameters, which
  // leaves Items empty.
  GdipFree(block);
  FreeEncoderParameters(params);
  EXPECT_TRUE(params.Items.empty());
}

TEST(GdipObj, PropertyItemToStringByType) {
  struct Case {
    WORD type;
    std::vector<BYTE> value;
    const char16_t* text;
  } cases[] = {
      {PropertyTagTypeByte, {200}, u"200"},
      {PropertyTagTypeASCII, {'A', 0x80, 'b', 0, 'x'}, u"A\u20ACb"},
      {PropertyTagTypeShort, {0xFF, 0xFF}, u"-1"},
      {PropertyTagTypeLong, {0xFE, 0xFF, 0xFF, 0xFF}, u"-2"},
      {PropertyTagTypeRational, {1, 0, 0, 0, 2, 0, 0, 0}, u""},
      {PropertyTagTypeLong, {1, 2}, u""},  // shorter than its type
  };
  for (const Case& c : cases) {
    TGPPropertyItem item;
    item.Type = c.type;
    item.Value = c.value;
    item.Length = static_cast<ULONG>(c.value.size());
    EXPECT_EQ(PropertyItemToString(item), std::u16string(c.text));
  }
}

TEST(GdipObj, MakeColorTransparent) {
  std::unique_ptr<TGPBitmap> bmp(TGPBitmap::CreateWithFormat(3, 1, PixelFormat24bppRGB));
  GdipBitmapSetPixel(bmp->NativeImage(), 1, 0, 0xFFFF00FF);
  GdipBitmapSetPixel(bmp->NativeImage(), 2, 0, 0xFF102030);
  // Only the matching pixel loses its alpha, and the 24-bit bitmap becomes 32bppARGB to hold it.
  bmp->MakeColorTransparent(0xFFFF00FF);
  EXPECT_EQ(pixel(bmp->NativeImage(), 1, 0) >> 24, 0u);
  EXPECT_EQ(pixel(bmp->NativeImage(), 2, 0), 0xFF102030u);
  EXPECT_EQ(bmp->GetPixelFormat(), PixelFormat32bppARGB);

  // Icons refuse and stay as they were.
  const BYTE head[] = {0, 0, 1, 0, 1, 0, 1, 1, 0, 0, 1, 0, 32, 0};
  std::vector<BYTE> ico;
  ico.reserve(512);  // (a reserved vector also keeps GCC's -O3 bounds check quiet)
  ico.insert(ico.end(), std::begin(head), std::end(head));
  std::vector<BYTE> dib(40, 0);
  dib[0] = 40, dib[4] = 1, dib[8] = 2, dib[12] = 1, dib[14] = 32;
  const BYTE px[4] = {1, 2, 3, 255};
  dib.insert(dib.end(), px, px + 4);
  dib.insert(dib.end(), 4, 0);
  const UINT size = static_cast<UINT>(dib.size()), offset = 22;
  ico.insert(ico.end(), reinterpret_cast<const BYTE*>(&size), reinterpret_cast<const BYTE*>(&size) + 4);
  ico.insert(ico.end(), reinterpret_cast<const BYTE*>(&offset), reinterpret_cast<const BYTE*>(&offset) + 4);
  ico.insert(ico.end(), dib.begin(), dib.end());
  std::unique_ptr<TGPImage> icon(TGPImage::FromBytes(ico.data(), ico.size()));
  // The native image pointer is kept to show that the failed call leaves the icon's image in
  // place.
  GpImage* before = icon->NativeImage();
  try {
    icon->MakeColorTransparent(0xFF030201);
    FAIL() << "no exception";
  } catch (const InvalidOperationException& e) {
    EXPECT_STREQ(e.what(), "CantMakeIconTransparent");
  }
  EXPECT_EQ(icon->NativeImage(), before);
  EXPECT_TRUE(icon->GetRawFormat() == ImageFormatIcon);
}

TEST(GdipObj, ThumbnailNeverRaises) {
  std::unique_ptr<TGPBitmap> bmp(TGPBitmap::CreateWithFormat(40, 20, PixelFormat32bppARGB));
  std::unique_ptr<TGPImage> thumb(bmp->GetThumbnail(10, 5));
  ASSERT_NE(thumb, nullptr);
  EXPECT_EQ(thumb->GetWidth(), 10);
  // A width of 0 or 1 << 20 gives null rather than an exception.
  EXPECT_EQ(bmp->GetThumbnail(0, 5), nullptr);
  EXPECT_EQ(bmp->GetThumbnail(1u << 20, 5), nullptr);
}

TEST(GdipObj, GeometryHelpers) {
  // Right and bottom become width and height: 11 - 1 = 10 and 22 - 2 = 20; GPRectToRect adds them
  // back.
  const GpRect r = RectToGPRect(TRect{1, 2, 11, 22});
  EXPECT_EQ(r.Width, 10);
  EXPECT_EQ(r.Height, 20);
  const TRect back = GPRectToRect(1, 2, 10, 20);
  EXPECT_EQ(back.right, 11);
  EXPECT_EQ(back.bottom, 22);
  EXPECT_TRUE(GdiplusStarted());
}

}  // namespace
