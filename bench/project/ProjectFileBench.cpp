// Save and load of a 2,000-photo slideshow project, and libxml2 parsing the same file.
// The goal is a load within 1.5 times the bare libxml2 parse.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "project/App.h"
#include "project/RLWProj.h"

namespace {

namespace fs = std::filesystem;

// Built once. It points HOME and the XDG folders at a new temporary folder before InitApp, so the
// application's settings and state land there. It then saves a 2,000-photo project and keeps the
// file's raw bytes for the libxml2 parse.
struct Fixture {
  fs::path dir;
  WideString file;
  std::string bytes;
  Fixture() {
    // mkdtemp replaces the trailing XXXXXX in place, which is why the template is a writable
    // std::string.
    std::string templ = (fs::temp_directory_path() / "projbench-XXXXXX").string();
    dir = ::mkdtemp(templ.data());
    for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
      ::setenv(v, dir.c_str(), 1);
    InitApp(1);
    file = UTF8ToWide((dir / "big.rwp").string());
    TRLWProj p;
    fs::create_directories(dir / "photos");
    for (int i = 0; i < 2000; ++i) {
      // Real projects point at photos that exist; missing ones cost a folder scan each.
      const fs::path photoFile = dir / "photos" / ("IMG_" + std::to_string(i) + ".jpg");
      // A tiny placeholder is enough for the path to exist.
      std::ofstream(photoFile) << "jpeg";
      TImageObj* photo = p.GetImages()->AddNew();
      photo->SetFileName(UTF8ToWide(photoFile.string()));
      photo->SetDuration(4.5);
      photo->GetDescription()->Text = u"A day at the sea";
    }
    p.SaveProject(file);
    std::ifstream in(dir / "big.rwp", std::ios::binary);
    // These are the same bytes the load benchmark reads from disk, so libxml2 parses exactly that
    // file.
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // DoneApp runs before the folder it was pointed at is removed; errors from the removal are
  // ignored.
  ~Fixture() {
    DoneApp();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_Libxml2Parse(benchmark::State& state) {
  const std::string& bytes = fixture().bytes;
  for (auto _ : state) {
    // Option 0 asks for libxml2's default parse. The document is freed inside the loop, so its
    // release is timed as well.
    xmlDocPtr doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), "big.rwp", nullptr, 0);
    benchmark::DoNotOptimize(doc);
    xmlFreeDoc(doc);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_Libxml2Parse)->Unit(benchmark::kMillisecond);

void BM_LoadProject(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    // A fresh project per iteration, so each load starts from an empty object.
    TRLWProj p;
    if (!p.LoadProject(f.file)) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(p.GetImages()->Count());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(f.bytes.size()));
}
BENCHMARK(BM_LoadProject)->Unit(benchmark::kMillisecond);

void BM_SaveProject(benchmark::State& state) {
  Fixture& f = fixture();
  // Loaded once outside the loop, and the result of that load is not checked. Each iteration saves
  // the same in-memory project over copy.rwp, so only saving is timed.
  TRLWProj p;
  p.LoadProject(f.file);
  const WideString out = UTF8ToWide((f.dir / "copy.rwp").string());
  for (auto _ : state) {
    if (!p.SaveProject(out)) state.SkipWithError("save failed");
  }
}
BENCHMARK(BM_SaveProject)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
