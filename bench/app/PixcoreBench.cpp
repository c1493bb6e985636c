// PxImageSizeRate on a generated 24-megapixel JPEG into the boxes the suite uses (stage
// 720x540, thumbnails 320x240 and 80x60, quality 85) against vipsthumbnail and
// ImageMagick's convert on the same file; prints the time ratios and the peak memory of
// one Pixcore call made in a child process.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

// libjpeg's header needs FILE and size_t declared before it.
#include <jpeglib.h>

#include "common/ChildRun.h"
#include "platform/rtl/UString.h"
#include "vendor/Pixcore/Pixcore.h"

// Each peer tool started by run gets this process's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Set once in main, before any benchmark or child process reads it. Every input and output file
// lives in this folder.
fs::path gDir;
fs::path source() { return gDir / "photo-24mp.jpg"; }

// 6000 x 4000 with smooth gradients and fine detail, as a camera photo has both.
void writePhoto(const fs::path& file) {
  constexpr int w = 6000, h = 4000;
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  FILE* out = std::fopen(file.c_str(), "wb");
  jpeg_stdio_dest(&c, out);
  c.image_width = w;
  c.image_height = h;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<unsigned char> row(w * 3);
  unsigned seed = 12345;
  while (c.next_scanline < c.image_height) {
    const int y = static_cast<int>(c.next_scanline);
    for (int x = 0; x < w; ++x) {
      // A linear congruential generator with a fixed seed makes every run write the same picture.
      // Bits 16 to 20 give 0..31, which the next line shifts to -16..15.
      seed = seed * 1103515245u + 12345u;
      const int noise = static_cast<int>((seed >> 16) & 31) - 16;
      // Red ramps with x and green with y. At x = 3000, red is 3000 * 255 / 6000 = 127 before
      // noise, and the clamp keeps noisy values within 0..255.
      row[x * 3] = static_cast<unsigned char>(std::clamp(x * 255 / w + noise, 0, 255));
      row[x * 3 + 1] = static_cast<unsigned char>(std::clamp(y * 255 / h + noise, 0, 255));
      // Blue switches between 200 and 60 in 40-pixel squares, which gives the resize sharp edges
      // to handle.
      row[x * 3 + 2] = static_cast<unsigned char>(((x / 40 + y / 40) & 1) ? 200 : 60);
    }
    JSAMPROW p = row.data();
    // Rows go top to bottom, one scanline per call, until libjpeg's counter reaches the height.
    jpeg_write_scanlines(&c, &p, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(out);
}

bool run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  // argv[0] is used as a path and is not searched on the PATH, so callers pass absolute tool
  // paths. A spawn failure and a non-zero exit both give false.
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_Pixcore(benchmark::State& state) {
  const WideString in = UTF8ToWide(source().string()), out = UTF8ToWide((gDir / "ours.jpg").string());
  // Each iteration overwrites the same output file. range(0) and range(1) are the box width and
  // height from boxes.
  for (auto _ : state)
    if (!PxImageSizeRate(in.c_str(), out.c_str(), static_cast<int>(state.range(0)),
                         static_cast<int>(state.range(1)), 85))
      state.SkipWithError("PxImageSizeRate failed");
}

void BM_Vipsthumbnail(benchmark::State& state) {
  const std::string size = std::to_string(state.range(0)) + "x" + std::to_string(state.range(1));
  // The bracket suffix is how libvips takes the JPEG quality along with the output name.
  const std::string out = (gDir / "vips.jpg").string() + "[Q=85]";
  for (auto _ : state)
    if (!run({"/usr/bin/vipsthumbnail", source().string(), "-s", size, "-o", out})) {
      // Stopping at the first failure means a missing tool costs one attempt. The error also keeps
      // this run out of the times used for the ratios.
      state.SkipWithError("vipsthumbnail (libvips-tools) not available");
      break;
    }
}

void BM_ImageMagick(benchmark::State& state) {
  const std::string size = std::to_string(state.range(0)) + "x" + std::to_string(state.range(1));
  for (auto _ : state)
    if (!run({"/usr/bin/convert", source().string(), "-resize", size, "-quality", "85",
              (gDir / "im.jpg").string()})) {
      state.SkipWithError("convert (imagemagick) not available");
      break;
    }
}

// Each pair becomes a name suffix such as "/720/540", which main matches when it pairs the tools
// for one box.
void boxes(benchmark::internal::Benchmark* b) { b->Args({720, 540})->Args({320, 240})->Args({80, 60}); }

BENCHMARK(BM_Pixcore)->Apply(boxes)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_Vipsthumbnail)->Apply(boxes)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_ImageMagick)->Apply(boxes)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // Failed runs are not stored, so the lookup in main returns 0 for them and their ratio line is
    // skipped.
    for (const auto& r : runs)
      if (!r.error_occurred) times[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

// Peak resident memory (KB) of a child that makes one 720x540 copy.
long peakKilobytes() {
  return inChild([] {
           const WideString in = UTF8ToWide(source().string()),
                            out = UTF8ToWide((gDir / "peak.jpg").string());
           return PxImageSizeRate(in.c_str(), out.c_str(), 720, 540, 85) != 0;
         })
      .maxRssKb;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The process id in the folder name keeps two runs at the same time from sharing files.
  gDir = fs::temp_directory_path() / ("pixcore-bench-" + std::to_string(getpid()));
  fs::create_directories(gDir);
  writePhoto(source());
  // Measured once, in a child process, before any benchmark runs.
  const long peak = peakKilobytes();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* box : {"720/540", "320/240", "80/60"}) {
    // Run names hold the box and then the fixed iteration count, for example
    // "BM_Pixcore/720/540/iterations:5/real_time". Matching the tool prefix together with this
    // suffix picks one run per tool and box.
    const std::string suffix = std::string("/") + box + "/iterations";
    auto find = [&](const char* name) {
      for (const auto& [n, t] : reporter.times)
        if (n.rfind(name, 0) == 0 && n.find(suffix) != std::string::npos) return t;
      return 0.0;
    };
    const double ours = find("BM_Pixcore/"), vips = find("BM_Vipsthumbnail/"), im = find("BM_ImageMagick/");
    // Printed only when both times exist. Below 1.00 means Pixcore was faster: 40 ms against 50 ms
    // gives 0.80.
    if (ours > 0 && vips > 0)
      std::printf("%s: Pixcore / vipsthumbnail = %.2f (goal: at most 1.00)\n", box, ours / vips);
    if (ours > 0 && im > 0) std::printf("%s: Pixcore / convert = %.2f\n", box, ours / im);
  }
  // The child's peak comes from wait4's ru_maxrss, which Linux reports in kilobytes, so dividing
  // by 1024 gives megabytes.
  std::printf("peak memory of one 720x540 copy: %.1f MB (goal: at most 64 MB)\n", peak / 1024.0);
  fs::remove_all(gDir);
  benchmark::Shutdown();
  return 0;
}
