/*
 * Turns a GDI surface into PNG bytes: rows are read as 0xAARRGGBB pixels, packed as 8-bit RGB or
 * RGBA with no filter, deflated by zlib and wrapped in IHDR, IDAT and IEND chunks. The handle and
 * DC overloads find the surface first and give empty bytes when there is none, and writeFile
 * treats empty bytes as a failure.
 */
#include "platform/testkit/PngWriter.h"

#include <zlib.h>

#include <cstdio>

#include "platform/gdi/GdiInternal.h"

namespace {

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  // Big-endian, as PNG stores every integer.
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

void chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  // The CRC covers the type and the data but not the length.
  uLong crc = crc32(0L, out.data() + start, static_cast<uInt>(out.size() - start));
  put32(out, static_cast<std::uint32_t>(crc));
}

bool writeFile(const std::vector<std::uint8_t>& bytes, const std::string& path) {
  if (bytes.empty()) return false;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // A failed close counts as a failed write, since buffered bytes may be lost there.
  return std::fclose(f) == 0 && ok;
}

}  // namespace

std::vector<std::uint8_t> EncodePng(const GdiSurface& s) {
  bool alpha = false;
  std::vector<std::uint32_t> row(static_cast<std::size_t>(s.width));
  // Only 32-bit surfaces are scanned, stopping at the first pixel with a nonzero top byte.
  if (s.bpp == 32)
    for (int y = 0; y < s.height && !alpha; ++y) {
      gdi::readRow(s, 0, y, s.width, row.data());
      for (auto p : row)
        if (p >> 24) {
          alpha = true;
          break;
        }
    }
  int channels = alpha ? 4 : 3;
  std::vector<std::uint8_t> raw;
  // Each row is one filter byte plus width times channels: a 2x1 RGB picture needs 1 + 2*3 = 7
  // bytes.
  raw.reserve(static_cast<std::size_t>(s.height) * (1 + static_cast<std::size_t>(s.width) * channels));
  for (int y = 0; y < s.height; ++y) {
    raw.push_back(0);  // no filter
    gdi::readRow(s, 0, y, s.width, row.data());
    for (auto p : row) {
      raw.push_back(static_cast<std::uint8_t>(p >> 16));
      raw.push_back(static_cast<std::uint8_t>(p >> 8));
      raw.push_back(static_cast<std::uint8_t>(p));
      if (alpha) raw.push_back(static_cast<std::uint8_t>(p >> 24));
    }
  }
  uLongf zlen = compressBound(static_cast<uLong>(raw.size()));
  std::vector<std::uint8_t> z(zlen);
  if (compress2(z.data(), &zlen, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK) return {};
  z.resize(zlen);
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> ihdr;
  put32(ihdr, static_cast<std::uint32_t>(s.width));
  put32(ihdr, static_cast<std::uint32_t>(s.height));
  // Bit depth 8, color type 6 for RGBA or 2 for RGB, then default compression, default filtering
  // and no interlace.
  ihdr.insert(ihdr.end(), {8, static_cast<std::uint8_t>(alpha ? 6 : 2), 0, 0, 0});
  chunk(out, "IHDR", ihdr);
  chunk(out, "IDAT", z);
  chunk(out, "IEND", {});
  return out;
}

std::vector<std::uint8_t> EncodePng(HBITMAP bitmap) {
  auto s = GetBitmapSurface(bitmap);
  return s ? EncodePng(*s) : std::vector<std::uint8_t>{};
}

std::vector<std::uint8_t> EncodePngFromDC(HDC dc) {
  auto s = GetDCSurface(dc);
  return s ? EncodePng(*s) : std::vector<std::uint8_t>{};
}

bool WritePng(HBITMAP bitmap, const std::string& path) { return writeFile(EncodePng(bitmap), path); }
bool WritePngFromDC(HDC dc, const std::string& path) { return writeFile(EncodePngFromDC(dc), path); }
