// Writes what a bitmap or DC holds as a PNG file, so tests and people can look at what was
// drawn. 32-bit pixels keep their alpha when any pixel has some; otherwise the picture is
// written opaque (GDI drawing leaves alpha 0 everywhere).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/WinDef.h"

struct GdiSurface;

std::vector<std::uint8_t> EncodePng(const GdiSurface& surface);
// The bitmap's pixels; empty for an unknown handle.
std::vector<std::uint8_t> EncodePng(HBITMAP bitmap);
// The bitmap selected into a memory DC (or a surface DC's surface).
std::vector<std::uint8_t> EncodePngFromDC(HDC dc);
// False when the file cannot be written or the handle has no pixels.
bool WritePng(HBITMAP bitmap, const std::string& path);
bool WritePngFromDC(HDC dc, const std::string& path);
