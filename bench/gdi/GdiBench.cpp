// Run: build/bin/bench_gdi. Each GDI case has a pixman twin doing the same work on the
// same pixels: AlphaBlend (premultiplied source over destination) and a halftone
// (box-filtered) 2:1 reduction and 2:3 enlargement into a 1920 x 1080 surface.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/gdi/Gdi.h"

namespace {

// Every case writes into a destination of this size, and the stretch cases map their source onto
// all of it.
constexpr int kW = 1920, kH = 1080;

struct Dib {
  HDC dc = nullptr;
  HBITMAP bmp = nullptr;
  std::uint32_t* bits = nullptr;
  int w, h;
  Dib(int width, int height, std::uint32_t seed) : w(width), h(height) {
    BITMAPINFO bi{};
    bi.bmiHeader.biWidth = w;
    // A negative height makes a top-down DIB, so row 0 comes first in memory. That is the row
    // order pixman reads from the same bits.
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biBitCount = 32;
    void* p = nullptr;
    dc = CreateCompatibleDC(nullptr);
    bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
    SelectObject(dc, bmp);
    bits = static_cast<std::uint32_t*>(p);
    std::mt19937 rng(seed);
    for (int i = 0; i < w * h; ++i) {
      // Premultiplied: every colour channel at most the alpha.
      std::uint32_t a = rng() & 0xFF, r = rng() % (a + 1), g = rng() % (a + 1), b = rng() % (a + 1);
      bits[i] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
  ~Dib() {
    // The DC is deleted first so that the bitmap is no longer selected into a DC when it is
    // deleted.
    DeleteDC(dc);
    DeleteObject(bmp);
  }
  // The pixman image wraps the DIB's own pixels, with a stride of four bytes per pixel. Callers
  // unref it before the Dib is destroyed.
  pixman_image_t* image() const { return pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, bits, w * 4); }
};

void BM_AlphaBlend_Gdi(benchmark::State& st) {
  Dib src(kW, kH, 1), dst(kW, kH, 2);
  // A constant alpha of 255 with AC_SRC_ALPHA blends by each pixel's own alpha. That is the same
  // rule pixman's OVER applies to premultiplied pixels.
  BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  for (auto _ : st) AlphaBlend(dst.dc, 0, 0, kW, kH, src.dc, 0, 0, kW, kH, bf);
  // Items are pixels, so the report shows pixels per second.
  st.SetItemsProcessed(st.iterations() * kW * kH);
}

void BM_AlphaBlend_Pixman(benchmark::State& st) {
  Dib src(kW, kH, 1), dst(kW, kH, 2);
  pixman_image_t *s = src.image(), *d = dst.image();
  for (auto _ : st) pixman_image_composite32(PIXMAN_OP_OVER, s, nullptr, d, 0, 0, 0, 0, 0, 0, kW, kH);
  st.SetItemsProcessed(st.iterations() * kW * kH);
  pixman_image_unref(s);
  pixman_image_unref(d);
}

void BM_StretchHalftone_Gdi(benchmark::State& st) {
  int sw = static_cast<int>(st.range(0)), sh = static_cast<int>(st.range(1));
  Dib src(sw, sh, 3), dst(kW, kH, 4);
  // HALFTONE mode makes StretchBlt average the source pixels instead of dropping them.
  SetStretchBltMode(dst.dc, HALFTONE);
  for (auto _ : st) StretchBlt(dst.dc, 0, 0, kW, kH, src.dc, 0, 0, sw, sh, SRCCOPY);
  st.SetItemsProcessed(st.iterations() * kW * kH);
}

void BM_StretchBox_Pixman(benchmark::State& st) {
  int sw = static_cast<int>(st.range(0)), sh = static_cast<int>(st.range(1));
  Dib src(sw, sh, 3), dst(kW, kH, 4);
  pixman_image_t *s = src.image(), *d = dst.image();
  pixman_transform_t t;
  // The transform maps destination coordinates to source coordinates, so each scale is source size
  // over destination size. That gives 3840 / 1920 = 2.0 for the reduction and 1280 / 1920 ≈ 0.667
  // for the enlargement.
  pixman_fixed_t sx = pixman_double_to_fixed(static_cast<double>(sw) / kW);
  pixman_fixed_t sy = pixman_double_to_fixed(static_cast<double>(sh) / kH);
  pixman_transform_init_scale(&t, sx, sy);
  pixman_image_set_transform(s, &t);
  int n = 0;
  pixman_fixed_t* params = pixman_filter_create_separable_convolution(
      &n, sx, sy, PIXMAN_KERNEL_IMPULSE, PIXMAN_KERNEL_IMPULSE, PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, 1, 1);
  pixman_image_set_filter(s, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, n);
  free(params);
  // SRC replaces the destination pixels, as SRCCOPY does in the GDI twin.
  for (auto _ : st) pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, kW, kH);
  st.SetItemsProcessed(st.iterations() * kW * kH);
  pixman_image_unref(s);
  pixman_image_unref(d);
}

}  // namespace

BENCHMARK(BM_AlphaBlend_Gdi)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlphaBlend_Pixman)->Unit(benchmark::kMillisecond);
// 3840x2160 gives the 2:1 reduction and 1280x720 gives the 2:3 enlargement into 1920x1080.
BENCHMARK(BM_StretchHalftone_Gdi)->Args({3840, 2160})->Args({1280, 720})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StretchBox_Pixman)->Args({3840, 2160})->Args({1280, 720})->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
