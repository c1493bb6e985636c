/*
 * Builds small JPEGs in memory with libjpeg and runs the Pixcore functions and the GlobalServices
 * wrappers on them. Each picture has a red top-left quarter and a blue remainder, and may carry an
 * EXIF orientation tag. The output is decoded again with libjpeg. The tests then check the width,
 * the height and which corner the red quarter landed in once the picture is upright. Orientations
 * 5 to 8 swap width and height. The tests cover size queries, fitting into a box, cropping a
 * rectangle, rotating in place, failing on bad input, and saving a bitmap through a staging file.
 */
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>

// libjpeg's header needs FILE and size_t declared before it.
#include <jpeglib.h>

#include "AppTestSupport.h"
#include "project/App.h"
#include "project/GlobalServices.h"
#include "vcl/Graphics.h"
#include "vendor/Pixcore/Pixcore.h"

using namespace apptest;

namespace {

struct Rgb {
  int r, g, b;
};

// A w x h JPEG, red in its top-left quarter and blue elsewhere, with an EXIF orientation
// tag when orientation is not 0.
std::string makeJpeg(int w, int h, int orientation) {
  // jpeg_std_error installs libjpeg's default handler, whose fatal-error path exits the process.
  // An encoder failure here therefore ends the test binary rather than returning. decode below
  // uses the same handler.
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  // jpeg_mem_dest allocates and grows the output buffer itself. After jpeg_finish_compress, mem
  // and size describe the whole file, which is copied into out before the buffer is freed.
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  // jpeg_set_defaults reads in_color_space, so it has to come after the colour settings above.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 95, TRUE);
  jpeg_start_compress(&c, TRUE);
  // libjpeg accepts extra markers only between jpeg_start_compress and the first scanline, which
  // is why the APP1 block is written here. Orientation 0 writes no such block at all.
  if (orientation) {
    // "Exif\0\0", little-endian TIFF header, IFD0 with the one orientation entry.
    const unsigned char exif[] = {'E', 'x',  'i',  'f', 0,
                                  0,   'I',  'I',  42,  0,
                                  8,   0,    0,    0,   1,
                                  0,   0x12, 0x01, 3,   0,
                                  1,   0,    0,    0,   static_cast<unsigned char>(orientation),
                                  0,   0,    0,    0,   0,
                                  0,   0};
    jpeg_write_marker(&c, JPEG_APP0 + 1, exif, sizeof exif);
  }
  std::vector<unsigned char> row(static_cast<size_t>(w) * 3);
  while (c.next_scanline < c.image_height) {
    const int y = static_cast<int>(c.next_scanline);
    for (int x = 0; x < w; ++x) {
      // For 64 x 32 this marks x < 32 and y < 16 as red. The 230 and 20 values sit far on either
      // side of redAt's limits (r > 150, b < 100), leaving room for compression error.
      const bool red = x < w / 2 && y < h / 2;
      row[size_t(x) * 3] = red ? 230 : 20;
      row[size_t(x) * 3 + 1] = 20;
      row[size_t(x) * 3 + 2] = red ? 20 : 230;
    }
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&c, &p, 1);
  }
  jpeg_finish_compress(&c);
  std::string out(reinterpret_cast<char*>(mem), size);
  jpeg_destroy_compress(&c);
  std::free(mem);
  return out;
}

// Holds a decoded picture as tightly packed RGB rows. width and height stay 0 and rgb stays empty
// when the header was not read.
struct Decoded {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  Rgb at(int x, int y) const {
    // In a 64-wide picture, (x, y) = (2, 1) starts at byte (64 + 2) * 3 = 198.
    const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
  bool redAt(int x, int y) const { return at(x, y).r > 150 && at(x, y).b < 100; }
};

Decoded decode(const fs::path& file) {
  const std::string bytes = ReadText(file);
  Decoded d;
  jpeg_decompress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_decompress(&c);
  jpeg_mem_src(&c, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  if (jpeg_read_header(&c, TRUE) != JPEG_HEADER_OK) return d;
  // The output colour space takes effect only when set between jpeg_read_header and
  // jpeg_start_decompress.
  c.out_color_space = JCS_RGB;
  jpeg_start_decompress(&c);
  d.width = static_cast<int>(c.output_width);
  d.height = static_cast<int>(c.output_height);
  d.rgb.resize(size_t(d.width) * size_t(d.height) * 3);
  while (c.output_scanline < c.output_height) {
    // Each scanline is read straight into its own row of rgb, at offset output_scanline * width *
    // 3.
    JSAMPROW p = d.rgb.data() + size_t(c.output_scanline) * size_t(d.width) * 3;
    jpeg_read_scanlines(&c, &p, 1);
  }
  jpeg_finish_decompress(&c);
  jpeg_destroy_decompress(&c);
  return d;
}

// Where the stored top-left corner shows once the picture is upright.
enum Corner { TL, TR, BR, BL };

bool redInCorner(const Decoded& d, Corner corner) {
  // Samples one pixel in from each edge. For a 64 x 32 picture, TR looks at (62, 1) and BL at (1,
  // 30).
  const int x = (corner == TR || corner == BR) ? d.width - 2 : 1;
  const int y = (corner == BL || corner == BR) ? d.height - 2 : 1;
  return d.redAt(x, y);
}

WideString W16(const fs::path& p) { return Wide(p); }

}  // namespace

TEST(Pixcore, AllEightOrientationsAreWrittenUpright) {
  TempFolder t;
  const struct {
    int orientation;
    bool swapped;
    Corner red;
  } cases[] = {{0, false, TL}, {1, false, TL}, {2, false, TR}, {3, false, BR}, {4, false, BL},
               {5, true, TL},  {6, true, TR},  {7, true, BR},  {8, true, BL}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.orientation);
    const fs::path src = t.path() / ("o" + std::to_string(c.orientation) + ".jpg");
    const fs::path dst = t.path() / ("u" + std::to_string(c.orientation) + ".jpg");
    WriteText(src, makeJpeg(64, 32, c.orientation));
    int w = 0, h = 0;
    ASSERT_EQ(PxGetImageWH(W16(src).c_str(), &w, &h), 1);
    EXPECT_EQ(w, c.swapped ? 32 : 64);
    EXPECT_EQ(h, c.swapped ? 64 : 32);
    // The 320 x 240 box is larger than both 64 x 32 and 32 x 64, so the output keeps the upright
    // size.
    ASSERT_EQ(PxImageSizeRate(W16(src).c_str(), W16(dst).c_str(), 320, 240, 85), 1);
    const Decoded d = decode(dst);
    EXPECT_EQ(d.width, w);  // smaller than the box: kept at its size
    EXPECT_EQ(d.height, h);
    EXPECT_TRUE(redInCorner(d, c.red));

    // A handle's copy is upright too.
    void* pic = PXCreate();
    PXLoadImage(pic, W16(src).c_str(), 0, 0);
    ASSERT_EQ(PXSaveJpg(pic, W16(dst).c_str(), 80), 1);
    PXDestroy(pic);
    EXPECT_TRUE(redInCorner(decode(dst), c.red));
  }
}

TEST(Pixcore, LargePhotosFitTheBoxWithTheirProportions) {
  TempFolder t;
  const fs::path src = t.path() / "big.jpg";
  WriteText(src, makeJpeg(2000, 1000, 6));  // upright 1000 x 2000
  const struct {
    int boxW, boxH, w, h;
  } cases[] = {{720, 540, 270, 540},
               {320, 240, 120, 240},
               {80, 60, 30, 60},
               {136, 90, 45, 90},
               {5000, 5000, 1000, 2000}};
  for (const auto& c : cases) {
    const fs::path dst = t.path() / "fit.jpg";
    ASSERT_EQ(PxImageSizeRate(W16(src).c_str(), W16(dst).c_str(), c.boxW, c.boxH, 85), 1);
    const Decoded d = decode(dst);
    EXPECT_EQ(d.width, c.w) << c.boxW;
    EXPECT_EQ(d.height, c.h) << c.boxW;
    // Tag 6 puts the stored top-left at the upright top-right, as in the orientation table of the
    // previous test.
    EXPECT_TRUE(redInCorner(d, TR));
    // Flat areas keep their colour through the reduced decode and the filter.
    const Rgb blue = d.at(d.width / 4, d.height * 3 / 4);
    EXPECT_NEAR(blue.b, 230, 6);
    EXPECT_NEAR(blue.r, 20, 6);
  }
}

TEST(Pixcore, RectangleScaledToANewSize) {
  TempFolder t;
  const fs::path src = t.path() / "s.jpg", dst = t.path() / "r.jpg";
  WriteText(src, makeJpeg(400, 200, 1));
  // The rectangle at 0,0 of size 200 x 100 is exactly the red quarter of the 400 x 200 source, so
  // the whole 50 x 30 output is red.
  ASSERT_EQ(PxSaveImageSizeEx(W16(src).c_str(), W16(dst).c_str(), 0, 0, 200, 100, 50, 30, 0, 90), 1);
  Decoded d = decode(dst);
  EXPECT_EQ(d.width, 50);
  EXPECT_EQ(d.height, 30);
  EXPECT_TRUE(d.redAt(25, 15));
  // Starting at 200,100, the rectangle is the bottom-right quarter, which is all blue.
  ASSERT_EQ(PxSaveImageSizeEx(W16(src).c_str(), W16(dst).c_str(), 200, 100, 200, 100, 20, 20, 0, 90), 1);
  EXPECT_FALSE(decode(dst).redAt(10, 10));
  // A rectangle outside the picture, or empty sizes, fail without writing.
  fs::remove(dst);
  // Here x = 300 plus width 200 reaches 500, past the 400-pixel width; the next call passes a zero
  // width. dst was removed first, so the exists check shows that neither call wrote it.
  EXPECT_EQ(PxSaveImageSizeEx(W16(src).c_str(), W16(dst).c_str(), 300, 0, 200, 100, 20, 20, 0, 90), 0);
  EXPECT_EQ(PxSaveImageSizeEx(W16(src).c_str(), W16(dst).c_str(), 0, 0, 0, 100, 20, 20, 0, 90), 0);
  EXPECT_FALSE(fs::exists(dst));
}

TEST(Pixcore, RotateFileInPlace) {
  TempFolder t;
  const fs::path f = t.path() / "r.jpg";
  const struct {
    int degrees;
    Corner red;
    bool swapped;
  } cases[] = {{90, TR, true}, {270, BL, true}, {180, BR, false}};
  for (const auto& c : cases) {
    WriteText(f, makeJpeg(64, 32, 1));
    ASSERT_EQ(PxRotateFile(W16(f).c_str(), c.degrees), 1);
    const Decoded d = decode(f);
    EXPECT_EQ(d.width, c.swapped ? 32 : 64) << c.degrees;
    EXPECT_TRUE(redInCorner(d, c.red)) << c.degrees;
  }
  // A photo tagged as turned is first made upright, then turned.
  WriteText(f, makeJpeg(64, 32, 6));
  // Once upright, tag 6 shows red at the top-right; a further 270 degrees moves it to the
  // top-left.
  ASSERT_EQ(PxRotateFile(W16(f).c_str(), 270), 1);
  EXPECT_TRUE(redInCorner(decode(f), TL));
  EXPECT_EQ(PxRotateFile(W16(f).c_str(), 45), 0);
}

TEST(Pixcore, DamagedAndMissingFilesFailCleanly) {
  TempFolder t;
  const fs::path bad = t.path() / "bad.jpg", out = t.path() / "out.jpg";
  std::string jpeg = makeJpeg(64, 64, 0);
  WriteText(bad, jpeg.substr(0, 40));
  int w = -1, h = -1;
  EXPECT_EQ(PxGetImageWH(W16(t.path() / "missing.jpg").c_str(), &w, &h), 0);
  EXPECT_EQ(PxImageSizeRate(W16(bad).c_str(), W16(out).c_str(), 80, 60, 85), 0);
  EXPECT_FALSE(fs::exists(out));
  WriteText(bad, "not a picture at all");
  EXPECT_EQ(PxRotateFile(W16(bad).c_str(), 90), 0);
  // A failed rotation leaves the file's bytes as they were.
  EXPECT_EQ(ReadText(bad), "not a picture at all");
  void* pic = PXCreate();
  EXPECT_EQ(PXLoadImage(pic, W16(bad).c_str(), 0, 0), 0);
  EXPECT_EQ(PXSaveJpg(pic, W16(out).c_str(), 80), 0);
  PXDestroy(pic);
}

TEST(Pixcore, GlobalServiceWrappers) {
  TempFolder t;
  const fs::path src = t.path() / "p.jpg", out = t.path() / "o.jpg";
  // Tag 8 turns the stored 400 x 300 into an upright 300 x 400, which GetImageSize reports.
  WriteText(src, makeJpeg(400, 300, 8));
  int w = 0, h = 0;
  ASSERT_TRUE(GetImageSize(W16(src), w, h));
  EXPECT_EQ(w, 300);
  EXPECT_EQ(h, 400);
  ASSERT_TRUE(CreateUploadThumbnail(W16(src), W16(out)));
  EXPECT_EQ(decode(out).height, 90);
  ASSERT_TRUE(ConvertToJpeg(W16(src), W16(out), 80));
  EXPECT_TRUE(redInCorner(decode(out), BL));
  // The rectangle covers the whole upright 300 x 400 picture and scales it to a tenth. Turning it
  // 90 degrees afterwards makes it 40 wide.
  ASSERT_TRUE(SaveImageResized(W16(src), W16(out), 0, 0, 300, 400, 30, 40, 0, 90));
  EXPECT_EQ(decode(out).width, 30);
  EXPECT_TRUE(RotateImageFile(W16(out), 90));
  EXPECT_EQ(decode(out).width, 40);
  EXPECT_FALSE(ConvertToJpeg(W16(t.path() / "missing.png"), W16(out), 80));
}

TEST(Pixcore, BitmapSavedAsJpegThroughTheStagingFile) {
  TempFolder t;
  // InitApp sets up App, whose TmpBmp names the staging file checked below. The test ends with
  // DoneApp.
  InitApp(1);
  TBitmap bitmap;
  bitmap.SetSize(20, 10);
  const fs::path out = t.path() / "b.jpg";
  ASSERT_TRUE(SaveBitmapAsJpeg(&bitmap, W16(out), 80));
  EXPECT_TRUE(fs::exists(WideToUTF8(App->TmpBmp)));
  const Decoded d = decode(out);
  EXPECT_EQ(d.width, 20);
  EXPECT_EQ(d.height, 10);
  EXPECT_FALSE(SaveBitmapAsJpeg(nullptr, W16(out), 80));
  DoneApp();
}
