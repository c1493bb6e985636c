// Parses one generated 20 MB document (attribute- and entity-heavy, as skins, catalogues
// and form files are) into a tree with the suite's DOM, with pugixml and with libxml2,
// and reports each throughput and the DOM's ratio to the two peers.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <cstdio>
#include <map>
#include <pugixml.hpp>
#include <random>
#include <string>

#include "foundation/LUXMLDOM.h"

namespace {

const std::string& document() {
  // Built once on first use and shared by all three parsers; the fixed seed makes the document
  // identical across runs and benchmarks. The words mix entity references, numeric character
  // references and plain text, and every line ends in CR LF.
  static const std::string doc = [] {
    std::mt19937 rng(7);
    const char* words[] = {"photo",           "album",         "caf&#233;",        "&lt;slide&gt;",
                           "Tom &amp; Jerry", "&quot;q&quot;", "&#x4E2D;&#x6587;", "\xC3\xA9t\xC3\xA9",
                           "frame",           "music"};
    std::string s = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Catalogue version=\"5\">\r\n";
    int id = 0;
    // The size is checked once per category, so the document ends a little past 20 MiB (20,971,520
    // bytes): a whole category of eight items is appended before each check.
    while (s.size() < 20u << 20) {
      // id counts up across categories and items alike, so every element's id is unique.
      s += "  <Category id=\"" + std::to_string(id++) + "\" name=\"" + words[rng() % 10] + "\">\r\n";
      for (int i = 0; i < 8; ++i) {
        s += "    <Item id=\"" + std::to_string(id++) + "\" url=\"res/Clipart/" + words[rng() % 10] + "/" +
             std::to_string(rng() % 1000) + ".png\" title=\"" + words[rng() % 10] + " " + words[rng() % 10] +
             "\" width=\"" + std::to_string(rng() % 2000) + "\" height=\"" + std::to_string(rng() % 2000) +
             "\" duration=\"" + std::to_string(rng() % 100) + ".25\">";
        // Each item's text holds an escaped ampersand between two random words.
        s += std::string(words[rng() % 10]) + " &amp; " + words[rng() % 10] + "</Item>\r\n";
      }
      s += "  </Category>\r\n";
    }
    s += "</Catalogue>\r\n";
    return s;
  }();
  return doc;
}

void BM_LUXMLDOM(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    IXMLDocument xml = NewXMLDocument();
    // A failed parse marks the case, but iterations continue; each one builds a new document from
    // the same bytes.
    if (!xml->loadFromBytes(doc)) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(xml.get());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}

void BM_pugixml(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    pugi::xml_document xml;
    // load_buffer uses default options; its result converts to false on a parse error.
    if (!xml.load_buffer(doc.data(), doc.size())) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(&xml);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}

void BM_libxml2(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    xmlDocPtr xml =
        xmlReadMemory(doc.data(), static_cast<int>(doc.size()), nullptr, nullptr, XML_PARSE_NONET);
    if (!xml) state.SkipWithError("parse failed");
    xmlFreeDoc(xml);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}

// Each parser is measured for at least two seconds in total.
BENCHMARK(BM_LUXMLDOM)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_pugixml)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_libxml2)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Keeps each benchmark's throughput so the ratios can be printed after the run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Records each run's bytes_per_second counter under its full benchmark name before the normal
  // console output. A later run with the same name replaces the earlier value.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      auto it = run.counters.find("bytes_per_second");
      if (it != run.counters.end()) rates[run.benchmark_name()] = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // Filled during RunSpecifiedBenchmarks and read by main afterwards.
  std::map<std::string, double> rates;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Returns the first stored rate whose name starts with prefix (rfind at position 0 is a prefix
  // test), visiting names in the map's sorted order. It returns 0 when no run matched, for
  // instance when a filter skipped that benchmark.
  auto rate = [&](const char* prefix) {
    for (const auto& [name, value] : reporter.rates) {
      if (name.rfind(prefix, 0) == 0) return value;
    }
    return 0.0;
  };
  double dom = rate("BM_LUXMLDOM"), pugi = rate("BM_pugixml"), libxml = rate("BM_libxml2");
  // Sizes and rates are printed in MiB, dividing by 1,048,576.
  std::printf("\ndocument: %.1f MB\n", document().size() / 1048576.0);
  std::printf("LUXMLDOM %.1f MB/s, pugixml %.1f MB/s, libxml2 %.1f MB/s\n", dom / 1048576, pugi / 1048576,
              libxml / 1048576);
  // Ratios are printed only when both peers reported a rate, which avoids dividing by zero; a
  // missing DOM rate prints as 0.
  if (pugi > 0 && libxml > 0) {
    std::printf("LUXMLDOM / pugixml = %.2f (goal >= 0.50), LUXMLDOM / libxml2 = %.2f\n", dom / pugi,
                dom / libxml);
  }
  benchmark::Shutdown();
  return 0;
}
