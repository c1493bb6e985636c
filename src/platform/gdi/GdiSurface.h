// A pixel surface that device contexts draw on: the memory of a bitmap or DIB section,
// or a window's backing store. The windowing layer creates DCs over its own surfaces
// with CreateSurfaceDC, giving the window's origin on the surface and its visible region.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gdi/Gdi.h"

struct GdiSurface {
  int width = 0;
  int height = 0;
  int bpp = 32;                  // 1, 4, 8, 16, 24 or 32
  bool mono = false;             // a monochrome device bitmap: colours map through text/background colours
  int stride = 0;                // bytes from one row to the next, top to bottom (negative when bottom-up)
  int rowBytes = 0;              // absolute row length in bytes
  std::uint8_t* top = nullptr;   // first byte of the top row
  std::uint8_t* bits = nullptr;  // first byte of the pixel memory (the bottom row when bottom-up)
  std::vector<RGBQUAD> palette;  // colour table of 1, 4 and 8 bit surfaces
  DWORD masks[3] = {0, 0, 0};    // red, green, blue masks of 16 and 32 bit surfaces
  std::vector<std::uint8_t> storage;  // owned memory (empty when the memory belongs to someone else)

  std::uint8_t* row(int y) const { return top + static_cast<std::ptrdiff_t>(y) * stride; }
  bool isPlain32() const {
    return bpp == 32 && (masks[0] == 0 || (masks[0] == 0xFF0000 && masks[1] == 0xFF00 && masks[2] == 0xFF));
  }

  // Allocates an owned surface; rows are padded to 32 bits (16 bits for monochrome device
  // bitmaps) and cleared to zero. Returns null when the size is not positive or too large.
  static std::shared_ptr<GdiSurface> create(int width, int height, int bpp, bool topDown, int rowAlign = 4);
  // A 32-bit top-down surface over pixels someone else owns (a window's backing store).
  static std::shared_ptr<GdiSurface> wrap(std::uint32_t* pixels, int width, int height);
};

// A DC drawing on a surface: device (0, 0) sits at `origin` on the surface, and drawing is
// limited to `visible` (in device coordinates; null for the whole surface).
HDC CreateSurfaceDC(std::shared_ptr<GdiSurface> surface, POINT origin, HRGN visible);
// A DC over caller-owned 32-bit top-down pixels: device (0, 0) at `origin` and drawing
// limited to `clip`, both in surface coordinates. This is what a window DC is.
HDC CreatePixelsDC(std::uint32_t* pixels, int width, int height, POINT origin, const RECT& clip);
// Moves or re-limits a surface DC (the window moved or was uncovered).
BOOL SetSurfaceDCOrigin(HDC hdc, POINT origin, HRGN visible);
// The surface a DC draws on (a memory DC: its selected bitmap's), or null.
std::shared_ptr<GdiSurface> GetDCSurface(HDC hdc);
// The surface of a bitmap object, or null.
std::shared_ptr<GdiSurface> GetBitmapSurface(HBITMAP bmp);
