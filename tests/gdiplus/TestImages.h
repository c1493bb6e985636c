// Pictures made by the tests themselves: ARGB bitmaps through the flat API, animated GIFs
// and multi-page TIFFs written with giflib and libtiff directly (so that the decoder is
// checked against files it did not write), and a small RAII holder for images.
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/gdiplus/GdiPlusFlat.h"

namespace testimg {

struct ImagePtr {
  GpImage* p = nullptr;
  ImagePtr() = default;
  explicit ImagePtr(GpImage* i) : p(i) {}
  ~ImagePtr() {
    if (p) GdipDisposeImage(p);
  }
  ImagePtr(const ImagePtr&) = delete;
  ImagePtr& operator=(const ImagePtr&) = delete;
  GpImage** out() { return &p; }
  GpImage* get() const { return p; }
};

// A bitmap whose pixel (x, y) is fn(x, y).
GpImage* makeBitmap(int w, int h, PixelFormat format, const std::function<ARGB(int, int)>& fn);
ARGB pixel(GpImage* image, int x, int y);
std::vector<BYTE> save(GpImage* image, const GUID& format, const EncoderParameters* params = nullptr);
GpImage* load(const std::vector<BYTE>& bytes);
CLSID encoderFor(const GUID& format);

struct GifFrame {
  std::vector<BYTE> indices;  // w*h
  int delay = -1;             // -1: no graphic control block
  int transparent = -1;
};
// An animated GIF of w x h with one global palette.
std::vector<BYTE> makeGif(int w, int h, const std::vector<ARGB>& palette, const std::vector<GifFrame>& frames,
                          int loopCount = 0);
// A TIFF with one RGB page per colour.
std::vector<BYTE> makeTiffPages(int w, int h, const std::vector<ARGB>& colours);

std::filesystem::path tempDir();
void writeBytes(const std::filesystem::path& p, const std::vector<BYTE>& bytes);
std::u16string wide(const std::filesystem::path& p);

}  // namespace testimg
