// Images from and to COM streams: the bytes from the stream's position to its end are
// taken into memory and decoded from there; a save encodes into memory and writes the
// result at the stream's position.
#include <cstring>
#include <vector>

#include "platform/gdiplus/GdiPlusFlat.h"

namespace {

// Everything from the stream's position to its end; false when a read fails.
bool readRest(IStream* stream, std::vector<BYTE>& out) {
  constexpr ULONG kChunk = 1u << 16;
  for (;;) {
    const size_t at = out.size();
    out.resize(at + kChunk);
    ULONG got = 0;
    const HRESULT hr = stream->Read(out.data() + at, kChunk, &got);
    if (FAILED(hr) || got > kChunk) return false;
    out.resize(at + got);
    if (got == 0 || hr == S_FALSE) return true;
  }
}

GpStatus loadFromStream(IStream* stream, GpImage** image, bool asBitmap) {
  if (!stream || !image) return InvalidParameter;
  *image = nullptr;
  std::vector<BYTE> bytes;
  if (!readRest(stream, bytes)) return Win32Error;
  return asBitmap ? GdipCreateBitmapFromMemory(bytes.data(), bytes.size(), image)
                  : GdipLoadImageFromMemory(bytes.data(), bytes.size(), image);
}

}  // namespace

GpStatus GdipLoadImageFromStream(IStream* stream, GpImage** image) {
  return loadFromStream(stream, image, false);
}
GpStatus GdipLoadImageFromStreamICM(IStream* stream, GpImage** image) {
  return loadFromStream(stream, image, false);
}
GpStatus GdipCreateBitmapFromStream(IStream* stream, GpBitmap** bitmap) {
  return loadFromStream(stream, bitmap, true);
}
GpStatus GdipCreateBitmapFromStreamICM(IStream* stream, GpBitmap** bitmap) {
  return loadFromStream(stream, bitmap, true);
}

GpStatus GdipSaveImageToStream(GpImage* image, IStream* stream, const CLSID* encoder,
                               const EncoderParameters* params) {
  if (!image || !stream || !encoder) return InvalidParameter;
  BYTE* data = nullptr;
  UINT size = 0;
  const GpStatus st = GdipSaveImageToMemory(image, encoder, params, &data, &size);
  if (st != Ok) return st;
  ULONG written = 0;
  const HRESULT hr = stream->Write(data, size, &written);
  GdipFree(data);
  return FAILED(hr) || written != size ? Win32Error : Ok;
}
