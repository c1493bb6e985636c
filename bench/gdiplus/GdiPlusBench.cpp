// Speed and memory of the picture core against peer tools, in the same run:
//  - decode + thumbnail (box 256x256) of a 24-megapixel JPEG, against vipsthumbnail and
//    ImageMagick's convert -thumbnail; each run is a child process so that its peak memory
//    (maximum resident set) is measured alone;
//  - octree quantization of a 1200x800 photo to 255 colours, time and PSNR, against
//    ImageMagick's -colors 255 with dithering.
// Test pictures are made by ImageMagick from its built-in "rose:" image with noise added.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/ChildRun.h"
#include "foundation/Quantizer.h"

namespace {

const std::filesystem::path kDir = std::filesystem::temp_directory_path() / "qf-gdiplus-bench";
// ImageMagick's own program, not whatever wrapper may come first on the PATH.
const std::string kConvert = std::filesystem::exists("/usr/bin/convert") ? "/usr/bin/convert" : "convert";

std::string bigJpeg() {
  static const std::string path = [] {
    std::filesystem::create_directories(kDir);
    const auto p = (kDir / "photo24mp.jpg").string();
    if (!std::filesystem::exists(p))
      std::system(
          (kConvert + " rose: -resize 6000x4000! -attenuate 0.4 +noise Gaussian -quality 90 " + p).c_str());
    return p;
  }();
  return path;
}

std::string photo1200() {
  static const std::string path = [] {
    std::filesystem::create_directories(kDir);
    const auto p = (kDir / "photo1200.png").string();
    if (!std::filesystem::exists(p))
      std::system((kConvert + " rose: -resize 1200x800! -attenuate 0.3 +noise Gaussian png24:" + p).c_str());
    return p;
  }();
  return path;
}

bool ourThumbnail(const std::string& file) {
  GpImage* image = nullptr;
  if (GdipLoadImageFromFile(UTF8ToWide(file).c_str(), &image) != Ok) return false;
  UINT w = 0, h = 0;
  GdipGetImageWidth(image, &w), GdipGetImageHeight(image, &h);
  const UINT tw = w >= h ? 256 : 256 * w / h, th = w >= h ? 256 * h / w : 256;
  GpImage* thumb = nullptr;
  const bool ok = GdipGetImageThumbnail(image, tw, th, &thumb, nullptr, nullptr) == Ok;
  if (thumb) GdipDisposeImage(thumb);
  GdipDisposeImage(image);
  return ok;
}

void report(benchmark::State& state, const ChildResult& r, double total, int runs, long peak) {
  state.SetIterationTime(r.seconds);
  state.counters["ms"] = total / runs * 1000;
  state.counters["peak_MB"] = static_cast<double>(peak) / 1024.0;
}

void BM_Thumbnail_Ours(benchmark::State& state) {
  const std::string file = bigJpeg();
  double total = 0;
  long peak = 0;
  int runs = 0;
  for (auto _ : state) {
    const ChildResult r = inChild([&] { return ourThumbnail(file); });
    if (!r.ok) state.SkipWithError("thumbnail failed");
    total += r.seconds, peak = std::max(peak, r.maxRssKb), ++runs;
    report(state, r, total, runs, peak);
  }
}

void peerThumbnail(benchmark::State& state, const std::string& command) {
  const std::string file = bigJpeg();
  double total = 0;
  long peak = 0;
  int runs = 0;
  for (auto _ : state) {
    const ChildResult r = inChild([&] {
      execl("/bin/sh", "sh", "-c", (command + " > /dev/null 2>&1").c_str(), static_cast<char*>(nullptr));
      return false;
    });
    if (!r.ok) state.SkipWithError(("peer failed: " + command).c_str());
    total += r.seconds, peak = std::max(peak, r.maxRssKb), ++runs;
    report(state, r, total, runs, peak);
  }
}

void BM_Thumbnail_Vips(benchmark::State& state) {
  peerThumbnail(state, "vipsthumbnail " + bigJpeg() + " -s 256x256 -o " + (kDir / "vips_%s.jpg").string());
}
void BM_Thumbnail_ImageMagick(benchmark::State& state) {
  peerThumbnail(state,
                kConvert + " " + bigJpeg() + " -thumbnail 256x256 " + (kDir / "im_thumb.jpg").string());
}

double psnr(GpImage* a, GpImage* b) {
  UINT w = 0, h = 0;
  GdipGetImageWidth(a, &w), GdipGetImageHeight(a, &h);
  double se = 0;
  for (UINT y = 0; y < h; ++y)
    for (UINT x = 0; x < w; ++x) {
      ARGB p = 0, q = 0;
      GdipBitmapGetPixel(a, static_cast<INT>(x), static_cast<INT>(y), &p);
      GdipBitmapGetPixel(b, static_cast<INT>(x), static_cast<INT>(y), &q);
      for (int s = 0; s < 24; s += 8) {
        const double d = double((p >> s) & 255) - double((q >> s) & 255);
        se += d * d;
      }
    }
  const double mse = se / (3.0 * w * h);
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

void BM_Quantize_Ours(benchmark::State& state) {
  std::unique_ptr<TGPBitmap> src(TGPBitmap::CreateFromFile(UTF8ToWide(photo1200())));
  std::unique_ptr<TGPBitmap> out;
  for (auto _ : state) {
    TOctreeQuantizer q(255, 8);
    out.reset(q.Quantize(src.get()));
  }
  state.counters["PSNR_dB"] = psnr(src->NativeImage(), out->NativeImage());
  state.counters["s_per_MP"] =
      benchmark::Counter(0.96, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Diagnostic, not a product path: the octree's own palette, but every dithered pixel mapped
// to its nearest palette colour by an exhaustive search instead of the octree walk. The
// PSNR gap between this and BM_Quantize_Ours is what the walk costs; the gap between this
// and ImageMagick is what the palette (the reduction order) costs.
class NearestQuantizer : public TOctreeQuantizer {
 public:
  NearestQuantizer() : TOctreeQuantizer(255, 8) {}
  void MakePalette(ColorPalette* palette) override {
    TOctreeQuantizer::MakePalette(palette);
    pal_.assign(palette->Entries, palette->Entries + 254);
  }
  INT PixelToIndex(ARGB pixel, ARGB& color) override {
    if ((pixel >> 24) == 0) return 255;
    int best = 0, bestD = 1 << 30;
    for (int i = 0; i < 254; ++i) {
      const ARGB q = pal_[i];
      const int dr = int((pixel >> 16) & 255) - int((q >> 16) & 255),
                dg = int((pixel >> 8) & 255) - int((q >> 8) & 255), db = int(pixel & 255) - int(q & 255);
      const int d = dr * dr + dg * dg + db * db;
      if (d < bestD) bestD = d, best = i;
    }
    color = pal_[best];
    return best;
  }
  std::vector<ARGB> pal_;
};

void BM_Quantize_NearestMappingDiagnostic(benchmark::State& state) {
  std::unique_ptr<TGPBitmap> src(TGPBitmap::CreateFromFile(UTF8ToWide(photo1200())));
  std::unique_ptr<TGPBitmap> out;
  for (auto _ : state) {
    NearestQuantizer q;
    out.reset(q.Quantize(src.get()));
  }
  state.counters["PSNR_dB"] = psnr(src->NativeImage(), out->NativeImage());
}
void BM_Quantize_ImageMagick(benchmark::State& state) {
  const std::string in = photo1200(), outFile = (kDir / "im_255.png").string();
  for (auto _ : state) {
    const ChildResult r = inChild([&] {
      execl("/bin/sh", "sh", "-c",
            (kConvert + " " + in + " -dither FloydSteinberg -colors 255 png8:" + outFile).c_str(),
            static_cast<char*>(nullptr));
      return false;
    });
    state.SetIterationTime(r.seconds);
  }
  std::unique_ptr<TGPBitmap> src(TGPBitmap::CreateFromFile(UTF8ToWide(in)));
  std::unique_ptr<TGPBitmap> theirs(TGPBitmap::CreateFromFile(UTF8ToWide(outFile)));
  state.counters["PSNR_dB"] = psnr(src->NativeImage(), theirs->NativeImage());
}

}  // namespace

BENCHMARK(BM_Thumbnail_Ours)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Thumbnail_Vips)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Thumbnail_ImageMagick)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Quantize_Ours)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Quantize_ImageMagick)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Quantize_NearestMappingDiagnostic)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
