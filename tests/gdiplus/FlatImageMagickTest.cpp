// Decodes pictures that ImageMagick writes from its own built-in test images, in many
// encodings, and compares every pixel with ImageMagick's own decoding of the same file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "gdiplus/TestImages.h"

using namespace testimg;

namespace {

// Runs convert through the shell, and a zero exit status is taken to mean ImageMagick is
// available; otherwise the test is skipped rather than failed.
bool haveConvert() { return std::system("convert -version > /dev/null 2>&1") == 0; }

// Sends stderr to /dev/null so converter warnings stay out of the test output; success is judged
// only by the command's exit status.
bool run(const std::string& cmd) { return std::system((cmd + " 2>/dev/null").c_str()) == 0; }

// Reads the whole file as raw bytes; a missing file gives an empty vector, which the size check
// below then rejects.
std::vector<BYTE> readAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

// One table row: target is a printf format whose %s receives the output path without an extension,
// and tolerance bounds the largest channel difference allowed for any single pixel.
struct Encoding {
  const char* name;
  const char* source;   // ImageMagick built-in image
  const char* options;  // conversion options
  const char* target;   // coder:file
  int tolerance;        // per channel
};

TEST(GdiPlusImageMagick, DecodedPixelsMatchImageMagick) {
  if (!haveConvert()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  const Encoding cases[] = {
      {"png24", "rose:", "", "png24:%s.png", 0},
      {"png8-palette", "rose:", "-colors 60", "png8:%s.png", 0},
      {"png32-alpha", "logo:", "-resize 25% -transparent white", "png32:%s.png", 0},
      {"png-gray", "rose:", "-colorspace Gray", "png:%s.png", 0},
      {"png-16bit", "rose:", "-depth 16", "png48:%s.png", 1},
      {"png-interlaced", "rose:", "-interlace PNG", "png24:%s.png", 0},
      {"bmp24", "rose:", "", "bmp3:%s.bmp", 0},
      {"bmp8", "rose:", "-colors 100 -type Palette", "bmp3:%s.bmp", 0},
      {"bmp32-alpha", "logo:", "-resize 20% -transparent white", "bmp:%s.bmp", 0},
      {"tiff-none", "rose:", "-compress None", "tiff:%s.tif", 0},
      {"tiff-lzw", "rose:", "-compress LZW", "tiff:%s.tif", 0},
      {"tiff-zip-alpha", "logo:", "-resize 20% -transparent white -compress Zip", "tiff:%s.tif", 0},
      {"tiff-gray", "rose:", "-colorspace Gray", "tiff:%s.tif", 0},
      {"tiff-palette", "rose:", "-colors 50 -type Palette", "tiff:%s.tif", 1},  // 16-bit colour map
      {"gif", "rose:", "", "gif:%s.gif", 0},
      {"gif-transparent", "logo:", "-resize 20% -transparent white", "gif:%s.gif", 0},
      {"jpeg", "rose:", "-quality 90", "jpg:%s.jpg", 3},
      {"jpeg-progressive", "rose:", "-interlace JPEG", "jpg:%s.jpg", 3},
      {"jpeg-gray", "rose:", "-colorspace Gray", "jpg:%s.jpg", 3},
      {"jpeg-444", "rose:", "-sampling-factor 1x1", "jpg:%s.jpg", 3},
  };
  const auto dir = tempDir() / "magick";
  std::filesystem::create_directories(dir);
  for (const Encoding& c : cases) {
    SCOPED_TRACE(c.name);
    char target[512];
    // For example "png24:%s.png" in case "png24" becomes "png24:<dir>/png24.png", where the prefix
    // before the colon picks the encoder convert uses.
    std::snprintf(target, sizeof target, c.target, (dir / c.name).c_str());
    // Everything after the first colon is the plain file path, used both for loading and for
    // making the reference.
    const std::string file = std::strchr(target, ':') + 1;
    ASSERT_TRUE(run(std::string("convert ") + c.source + " " + c.options + " " + target));
    const auto ref = dir / (std::string(c.name) + ".rgba");
    // "[0]" keeps only the first frame, and the reference is written as raw 8-bit RGBA: four bytes
    // per pixel in R, G, B, A order with no header.
    ASSERT_TRUE(run("convert " + file + "[0] -depth 8 rgba:" + ref.string()));
    GpImage* raw = nullptr;
    ASSERT_EQ(GdipLoadImageFromFile(wide(file).c_str(), &raw), Ok);
    ImagePtr img(raw);
    const auto want = readAll(ref);
    UINT w = 0, h = 0;
    GdipGetImageWidth(img.get(), &w), GdipGetImageHeight(img.get(), &h);
    // With no header in the reference, its byte count must equal width × height × 4; a 10 × 5
    // image, for example, gives 200 bytes.
    ASSERT_EQ(want.size(), size_t{w} * h * 4);
    BitmapData data;
    ASSERT_EQ(GdipBitmapLockBits(img.get(), nullptr, ImageLockModeRead, PixelFormat32bppARGB, &data), Ok);
    int worst = 0, mismatches = 0;
    for (UINT y = 0; y < h; ++y) {
      // Rows are found through Stride rather than width × 4, so any padding at the end of a locked
      // row is skipped.
      const auto* row = reinterpret_cast<const ARGB*>(static_cast<const BYTE*>(data.Scan0) +
                                                      static_cast<size_t>(data.Stride) * y);
      for (UINT x = 0; x < w; ++x) {
        const BYTE* p = &want[(static_cast<size_t>(y) * w + x) * 4];
        const ARGB px = row[x];
        // ARGB keeps alpha in the top byte, then red, green and blue, while the reference bytes
        // p[0] to p[3] are R, G, B and A.
        const int a = int(px >> 24);
        int d = std::abs(a - p[3]);
        if (a != 0 || p[3] != 0)  // colours of fully transparent pixels do not matter
          d = std::max({d, std::abs(int((px >> 16) & 255) - p[0]), std::abs(int((px >> 8) & 255) - p[1]),
                        std::abs(int(px & 255) - p[2])});
        worst = std::max(worst, d);
        // A pixel is a mismatch when its largest channel difference exceeds the case's tolerance;
        // worst is kept so a failure shows by how much.
        if (d > c.tolerance) ++mismatches;
      }
    }
    GdipBitmapUnlockBits(img.get(), &data);
    EXPECT_EQ(mismatches, 0) << "worst channel difference " << worst;
  }
}

}  // namespace
