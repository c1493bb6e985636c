// Text formatting, name matching and sorted string lists against their libc / standard
// library peers in the same run; compare the ratios, not the absolute times.
#include <benchmark/benchmark.h>
#include <fnmatch.h>

#include <cstdio>
#include <random>
#include <set>

#include "platform/kernel/FileApi.h"
#include "platform/rtl/SysUtils.h"
#include "vcl/Classes.h"

// Formats a wide string, an int and a double through the library's Format with the same pattern as
// the snprintf peer below, so the two are compared like for like.
static void BM_Format(benchmark::State& state) {
  const WideString name = u"photo";
  for (auto _ : state) benchmark::DoNotOptimize(Format(u"%s_%d.%.2f", {name, 42, 3.14159}));
}
BENCHMARK(BM_Format);

static void BM_Format_Peer_snprintf(benchmark::State& state) {
  char buf[64];
  for (auto _ : state) {
    std::snprintf(buf, sizeof buf, "%s_%d.%.2f", "photo", 42, 3.14159);
    benchmark::DoNotOptimize(buf);
  }
}
BENCHMARK(BM_Format_Peer_snprintf);

// The value grows by 1.37 each iteration, so the input differs on every call; the snprintf peer
// walks the same sequence with %.15g.
static void BM_FloatToStr(benchmark::State& state) {
  double v = 0.1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(FloatToStr(v));
    v += 1.37;
  }
}
BENCHMARK(BM_FloatToStr);

static void BM_FloatToStr_Peer_snprintf(benchmark::State& state) {
  char buf[64];
  double v = 0.1;
  for (auto _ : state) {
    std::snprintf(buf, sizeof buf, "%.15g", v);
    benchmark::DoNotOptimize(buf);
    v += 1.37;
  }
}
BENCHMARK(BM_FloatToStr_Peer_snprintf);

// The mask is lower case and the name upper case, so the match holds only through case folding.
// The peer uses fnmatch with FNM_CASEFOLD, which returns 0 on a match.
static void BM_MatchesMask(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(MatchesMask(u"IMG_20240101_123456.JPG", u"img_*.jpg"));
}
BENCHMARK(BM_MatchesMask);

static void BM_MatchesMask_Peer_fnmatch(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(fnmatch("img_*.jpg", "IMG_20240101_123456.JPG", FNM_CASEFOLD));
}
BENCHMARK(BM_MatchesMask_Peer_fnmatch);

// The fixed seed 7 means both sorted-list benchmarks insert the same names in the same order.
// Numbers fall in 0 to 999,999, so repeated names can occur, and std::set keeps one copy of each.
static std::vector<WideString> names(int n) {
  std::mt19937 rng(7);
  std::vector<WideString> out;
  for (int i = 0; i < n; ++i) out.push_back(u"Photo " + IntToStr(static_cast<std::int64_t>(rng() % 1000000)));
  return out;
}

static void BM_SortedStringListAdd(benchmark::State& state) {
  const auto items = names(static_cast<int>(state.range(0)));
  // A new list per iteration, so its construction and every sorted insert are timed, matching the
  // std::set peer.
  for (auto _ : state) {
    TStringList list;
    list.SetSorted(true);
    for (const auto& s : items) list.Add(s);
    benchmark::DoNotOptimize(list.Count());
  }
}
BENCHMARK(BM_SortedStringListAdd)->Arg(1000);

static void BM_SortedStringListAdd_Peer_set(benchmark::State& state) {
  const auto items = names(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::set<WideString> set;
    for (const auto& s : items) set.insert(s);
    benchmark::DoNotOptimize(set.size());
  }
}
BENCHMARK(BM_SortedStringListAdd_Peer_set)->Arg(1000);
