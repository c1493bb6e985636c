// Publishing a large album against the unavoidable part of the work, in one run: the
// sample project scaled to 200 photos of 24 megapixels, published into an album folder
// (XML folder kind), against vipsthumbnail converting the same photos into the same
// 720 x 540 box at the same JPEG quality. Each side runs in a child process so that its
// wall time and peak memory (maximum resident set) are its own.
//
// The photos are made once into a cache folder ($QF_BENCH_CACHE, else
// $XDG_CACHE_HOME/qf-publish-bench): four distinct 6000 x 4000 pictures, each linked under
// fifty names, so the set costs the disk four files but every photo is its own path to the
// engine (its export cache is keyed by source).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/ChildRun.h"
#include "project/App.h"
#include "project/Publish.h"
#include "project/RLWProj.h"

namespace fs = std::filesystem;

namespace {

constexpr int kPhotos = 200;
constexpr int kQuality = 85;

fs::path cacheDir() {
  if (const char* d = std::getenv("QF_BENCH_CACHE")) return d;
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  const fs::path base = xdg ? fs::path(xdg) : fs::path(home ? home : "/tmp") / ".cache";
  return base / "qf-publish-bench";
}

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

// The 200 photos, made once: a smooth gradient with shapes and light noise, as a camera
// picture has, at JPEG quality 90.
fs::path photoFolder() {
  const fs::path dir = cacheDir() / "photos";
  if (fs::exists(dir / ("photo_" + std::to_string(kPhotos - 1) + ".jpg"))) return dir;
  fs::create_directories(dir);
  const char* colours[4][2] = {
      {"#ff9a40", "#402080"}, {"#60a0e0", "#103050"}, {"#d0f090", "#206020"}, {"#f0f8ff", "#4080a0"}};
  for (int b = 0; b < 4; ++b) {
    const fs::path base = dir / ("base_" + std::to_string(b) + ".jpg");
    if (!fs::exists(base) &&
        !run(std::string("convert -size 6000x4000 gradient:'") + colours[b][0] + "'-'" + colours[b][1] +
             "' -fill 'rgba(255,255,255,0.5)' -draw 'circle 3000,2000 3000,800' -attenuate 0.15 "
             "+noise Gaussian -quality 90 " +
             base.string()))
      return {};
  }
  for (int i = 0; i < kPhotos; ++i) {
    const fs::path link = dir / ("photo_" + std::to_string(i) + ".jpg");
    std::error_code ec;
    fs::remove(link, ec);
    fs::create_hard_link(dir / ("base_" + std::to_string(i % 4) + ".jpg"), link, ec);
    if (ec) fs::copy_file(dir / ("base_" + std::to_string(i % 4) + ".jpg"), link, ec);
  }
  return dir;
}

// The sample project's settings with the 200 photos.
fs::path projectFile(const fs::path& photos) {
  const fs::path file = cacheDir() / "Bench.rwp";
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<LMX version=\"5.1.0\">\n  <Images>\n";
  for (int i = 0; i < kPhotos; ++i) {
    const std::string p = (photos / ("photo_" + std::to_string(i) + ".jpg")).string();
    out << "    <TImageObj><Duration>4</Duration><FileName>" << p << "</FileName><OutFile>" << p
        << "</OutFile></TImageObj>\n";
  }
  out << "  </Images>\n  <Template><ID>blank</ID></Template>\n  <ExportSetting><PhotoQuality>" << kQuality
      << "</PhotoQuality></ExportSetting>\n</LMX>\n";
  return file;
}

// One publish of the project into a fresh album folder, in a fresh work folder (so no
// export image of an earlier run is reused).
bool publishAlbum(const fs::path& project, const fs::path& out) {
  InitApp(1);
  TRLWProj proj;
  bool ok = proj.LoadProject(UTF8ToWide(project.string()));
  if (ok) {
    proj.PublishKind = 3;
    proj.OutputPath = UTF8ToWide((out / "Bench").string()) + u"/";
    fs::create_directories(out / "Bench");
    TPublish engine(&proj, 0);
    ok = engine.Execute();
  }
  DoneApp();
  return ok;
}

double gOurs = 0, gVips = 0;
long gOursPeak = 0, gVipsPeak = 0;

void report(benchmark::State& state, const ChildResult& r) {
  state.SetIterationTime(r.seconds);
  state.counters["s"] = r.seconds;
  state.counters["peak_MB"] = static_cast<double>(r.maxRssKb) / 1024.0;
  if (gOurs > 0 && gVips > 0) state.counters["ratio_ours_to_vips"] = gOurs / gVips;
}

void BM_PublishAlbum_Ours(benchmark::State& state) {
  const fs::path photos = photoFolder();
  if (photos.empty()) return state.SkipWithError("making the photos failed");
  const fs::path project = projectFile(photos);
  for (auto _ : state) {
    const fs::path out = cacheDir() / "out-ours";
    fs::remove_all(out);
    const ChildResult r = inChild([&] {
      // A work folder of its own for this run.
      setenv("XDG_RUNTIME_DIR", (cacheDir() / "run").c_str(), 1);
      fs::create_directories(cacheDir() / "run");
      fs::permissions(cacheDir() / "run", fs::perms::owner_all);
      return publishAlbum(project, out);
    });
    if (!r.ok) return state.SkipWithError("publish failed");
    gOurs = r.seconds, gOursPeak = r.maxRssKb;
    report(state, r);
  }
}

void BM_Thumbnail_Vips(benchmark::State& state) {
  const fs::path photos = photoFolder();
  if (photos.empty()) return state.SkipWithError("making the photos failed");
  for (auto _ : state) {
    const fs::path out = cacheDir() / "out-vips";
    fs::remove_all(out);
    fs::create_directories(out);
    const std::string command = "vipsthumbnail " + (photos / "photo_*.jpg").string() + " -s 720x540 -o '" +
                                (out / "%s.jpg").string() + "[Q=" + std::to_string(kQuality) + "]'";
    const ChildResult r = inChild([&] {
      execl("/bin/sh", "sh", "-c", (command + " > /dev/null 2>&1").c_str(), static_cast<char*>(nullptr));
      return false;
    });
    if (!r.ok) return state.SkipWithError("vipsthumbnail failed");
    gVips = r.seconds, gVipsPeak = r.maxRssKb;
    report(state, r);
  }
}

}  // namespace

// vips first, so the publish row carries the ratio.
BENCHMARK(BM_Thumbnail_Vips)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_PublishAlbum_Ours)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
