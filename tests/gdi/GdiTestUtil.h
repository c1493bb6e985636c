// Small helpers for the GDI tests: a memory DC over a 32-bit top-down DIB section whose
// pixels the test reads directly.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gdi/Gdi.h"

struct DibCanvas {
  HDC dc = nullptr;
  HBITMAP bmp = nullptr;
  HGDIOBJ old = nullptr;
  std::uint32_t* bits = nullptr;
  int w = 0, h = 0;

  DibCanvas(int width, int height, std::uint32_t fill = 0, int bpp = 32, bool topDown = true)
      : w(width), h(height) {
    BITMAPINFO bi{};
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = topDown ? -height : height;
    bi.bmiHeader.biBitCount = static_cast<WORD>(bpp);
    void* p = nullptr;
    dc = CreateCompatibleDC(nullptr);
    bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
    bits = static_cast<std::uint32_t*>(p);
    old = SelectObject(dc, bmp);
    if (bpp == 32)
      for (int i = 0; i < w * h; ++i) bits[i] = fill;
  }
  ~DibCanvas() {
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
  }
  std::uint32_t& at(int x, int y) { return bits[y * w + x]; }
  // The picture as rows of characters: '#' where the pixel equals `ink`, '.' elsewhere.
  std::string art(std::uint32_t ink, int x0 = 0, int y0 = 0, int x1 = -1, int y1 = -1) {
    if (x1 < 0) x1 = w;
    if (y1 < 0) y1 = h;
    std::string s;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) s += (at(x, y) & 0xFFFFFF) == (ink & 0xFFFFFF) ? '#' : '.';
      s += '\n';
    }
    return s;
  }
};
