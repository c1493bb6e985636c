// GIF through giflib: every frame is composed onto the logical screen (disposal methods
// honoured) and kept as its own frame of the Time dimension, with the frame delays
// (0x5100, hundredths of a second) and the loop count (0x5101) as property items. Frames
// whose colours all come from one colour table are kept 8-bit indexed, else 32-bit ARGB.
#include <gif_lib.h>

#include <cstring>
#include <unordered_map>

#include "platform/gdiplus/ImageCore.h"

namespace gdip {
namespace {

// Read state for giflib's input callback: the whole file in memory and how much of it has been
// consumed.
struct MemInput {
  const BYTE* data;
  size_t size;
  size_t pos;
};

// Copies at most count bytes, or fewer at the end of the data, and returns how many, so a
// truncated file shows up as a short read. A negative count reads nothing.
int readGif(GifFileType* gif, GifByteType* out, int count) {
  auto* in = static_cast<MemInput*>(gif->UserData);
  const size_t n = std::min(static_cast<size_t>(count < 0 ? 0 : count), in->size - in->pos);
  std::memcpy(out, in->data + in->pos, n);
  in->pos += n;
  return static_cast<int>(n);
}

// Appends every byte giflib writes to the vector passed to EGifOpen.
int writeGif(GifFileType* gif, const GifByteType* data, int count) {
  static_cast<std::vector<BYTE>*>(gif->UserData)
      ->insert(static_cast<std::vector<BYTE>*>(gif->UserData)->end(), data, data + count);
  return count;
}

// Turns a giflib colour into opaque ARGB.
ARGB colorOf(const GifColorType& c) {
  return 0xFF000000u | (UINT(c.Red) << 16) | (UINT(c.Green) << 8) | c.Blue;
}

// Keeps a composed ARGB canvas as an indexed frame when one table holds all its colours.
Frame toFrame(const std::vector<ARGB>& canvas, INT w, INT h, const ColorMapObject* table, int transparent) {
  Frame f;
  // Only a table of at most 256 entries can become an 8-bit palette; larger tables fall through to
  // ARGB.
  if (table && table->ColorCount <= 256) {
    std::unordered_map<ARGB, BYTE> index;
    std::vector<ARGB> palette(static_cast<size_t>(table->ColorCount));
    for (int i = 0; i < table->ColorCount; ++i) {
      // The transparent index gets alpha 0, so it never matches an opaque canvas colour.
      palette[static_cast<size_t>(i)] =
          i == transparent ? (colorOf(table->Colors[i]) & 0x00FFFFFFu) : colorOf(table->Colors[i]);
      // When a table lists the same colour twice, emplace keeps the first index.
      index.emplace(palette[static_cast<size_t>(i)], static_cast<BYTE>(i));
    }
    bool fits = true;
    // Every opaque pixel must match a colour in this table exactly; pixels from an earlier frame's
    // other table can fail the test. Transparent pixels pass only when there is a transparent
    // index. Otherwise, for example on a never-painted canvas, the frame becomes ARGB.
    for (ARGB c : canvas) {
      if ((c >> 24) == 0 && transparent >= 0) continue;
      if (!index.count(c)) {
        fits = false;
        break;
      }
    }
    if (fits && f.allocate(w, h, PixelFormat8bppIndexed)) {
      f.palette = palette;
      f.paletteFlags = transparent >= 0 ? UINT{PaletteFlagsHasAlpha} : 0u;
      for (INT y = 0; y < h; ++y) {
        BYTE* r = f.row(y);
        for (INT x = 0; x < w; ++x) {
          const ARGB c = canvas[static_cast<size_t>(y) * w + x];
          r[x] = ((c >> 24) == 0 && transparent >= 0) ? static_cast<BYTE>(transparent) : index[c];
        }
      }
      return f;
    }
  }
  // This path also runs when the 8-bit allocation fails. If this allocation fails too, f has no
  // bits, and decodeGif reports that as OutOfMemory.
  if (f.allocate(w, h, PixelFormat32bppARGB))
    for (INT y = 0; y < h; ++y) argbToRow(f, y, 0, w, &canvas[static_cast<size_t>(y) * w]);
  return f;
}

}  // namespace

// Composes each GIF image onto a canvas the size of the logical screen and stores the whole canvas
// as one frame per image.
GpStatus decodeGif(const BYTE* data, size_t size, GpImage* image) {
  if (size < 6 || (std::memcmp(data, "GIF87a", 6) != 0 && std::memcmp(data, "GIF89a", 6) != 0))
    return UnknownImageFormat;
  MemInput in{data, size, 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&in, readGif, &error);
  if (!gif) return UnknownImageFormat;
  // A read error is ignored as long as some images were read, so a truncated animation keeps the
  // frames read before the error.
  if (DGifSlurp(gif) != GIF_OK && gif->ImageCount == 0) {
    DGifCloseFile(gif, &error);
    return UnknownImageFormat;
  }
  const INT w = gif->SWidth, h = gif->SHeight;
  // The total pixel count is capped by kMaxPixels before the canvas is allocated.
  if (w <= 0 || h <= 0 || static_cast<size_t>(w) * h > kMaxPixels || gif->ImageCount <= 0) {
    DGifCloseFile(gif, &error);
    return UnknownImageFormat;
  }
  // The canvas starts fully transparent; saved holds the canvas from before a frame whose disposal
  // restores the previous state.
  std::vector<ARGB> canvas(static_cast<size_t>(w) * h, 0), saved;
  std::vector<UINT> delays;
  int loopCount = -1;
  image->frames.clear();
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& s = gif->SavedImages[i];
    // These defaults apply when a frame has no control block: no disposal, no delay and no
    // transparent index.
    GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    DGifSavedExtensionToGCB(gif, i, &gcb);
    for (int e = 0; e < s.ExtensionBlockCount; ++e) {
      const ExtensionBlock& b = s.ExtensionBlocks[e];
      // The loop count comes from the data block after a NETSCAPE2.0 or ANIMEXTS1.0 application
      // block, read little-endian when its first byte is 1. The last such block found wins.
      if (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 && e + 1 < s.ExtensionBlockCount &&
          (std::memcmp(b.Bytes, "NETSCAPE2.0", 11) == 0 || std::memcmp(b.Bytes, "ANIMEXTS1.0", 11) == 0)) {
        const ExtensionBlock& sub = s.ExtensionBlocks[e + 1];
        if (sub.ByteCount >= 3 && sub.Bytes[0] == 1) loopCount = sub.Bytes[1] | (sub.Bytes[2] << 8);
      }
    }
    // A frame's local colour table overrides the global one.
    const ColorMapObject* table = s.ImageDesc.ColorMap ? s.ImageDesc.ColorMap : gif->SColorMap;
    // The snapshot is taken before drawing, so restoring brings back the canvas as it was before
    // this frame.
    if (gcb.DisposalMode == DISPOSE_PREVIOUS) saved = canvas;
    const INT fl = s.ImageDesc.Left, ft = s.ImageDesc.Top, fw = s.ImageDesc.Width, fh = s.ImageDesc.Height;
    // Each image is clipped to the screen; a transparent or out-of-table index leaves the canvas
    // pixel unchanged.
    if (table && s.RasterBits && fw > 0 && fh > 0) {
      for (INT y = 0; y < fh; ++y) {
        const INT cy = ft + y;
        if (cy < 0 || cy >= h) continue;
        for (INT x = 0; x < fw; ++x) {
          const INT cx = fl + x;
          if (cx < 0 || cx >= w) continue;
          const int idx = s.RasterBits[static_cast<size_t>(y) * fw + x];
          if (idx == gcb.TransparentColor || idx >= table->ColorCount) continue;
          canvas[static_cast<size_t>(cy) * w + cx] = colorOf(table->Colors[idx]);
        }
      }
    }
    // The stored frame is the whole composed canvas, not just this image's rectangle.
    Frame f = toFrame(canvas, w, h, table, gcb.TransparentColor);
    if (f.bits.empty()) {
      DGifCloseFile(gif, &error);
      return OutOfMemory;
    }
    image->frames.push_back(std::move(f));
    delays.push_back(static_cast<UINT>(gcb.DelayTime));
    // Disposal runs after the frame is stored, so it only affects later frames. Background
    // disposal clears the rectangle to transparent, and previous disposal restores the snapshot.
    if (gcb.DisposalMode == DISPOSE_BACKGROUND) {
      for (INT y = std::max(0, ft); y < std::min(h, ft + fh); ++y)
        for (INT x = std::max(0, fl); x < std::min(w, fl + fw); ++x)
          canvas[static_cast<size_t>(y) * w + x] = 0;
    } else if (gcb.DisposalMode == DISPOSE_PREVIOUS && !saved.empty()) {
      canvas = saved;
    }
  }
  // A second pass whose only job is to learn whether any frame had a control block.
  bool anyGcb = false;
  for (int i = 0; i < gif->ImageCount; ++i) {
    GraphicsControlBlock g;
    if (DGifSavedExtensionToGCB(gif, i, &g) == GIF_OK) anyGcb = true;
  }
  DGifCloseFile(gif, &error);
  image->type = ImageTypeBitmap;
  image->rawFormat = ImageFormatGIF;
  image->flags = ImageFlagsHasRealPixelSize | ImageFlagsReadOnly | ImageFlagsColorSpaceRGB;
  image->frameDimension = FrameDimensionTime;
  image->activeFrame = 0;
  image->properties.clear();
  // A GIF without any graphic control block has no frame delays at all.
  if (anyGcb)
    image->setProperty(PropertyTagFrameDelay, PropertyTagTypeLong, delays.data(), delays.size() * 4);
  if (loopCount >= 0) {
    // The loop count is stored as a 16-bit SHORT property.
    const WORD lc = static_cast<WORD>(loopCount);
    image->setProperty(PropertyTagLoopCount, PropertyTagTypeShort, &lc, 2);
  }
  syncActive(image);
  return Ok;
}

// Encodes only the active frame, as a single-image GIF.
GpStatus encodeGif(GpImage* image, std::vector<BYTE>& out) {
  Frame* src = image->frame();
  if (!src) return GenericError;
  std::vector<ARGB> palette;
  std::vector<BYTE> indices(static_cast<size_t>(src->width) * src->height);
  int transparent = NO_TRANSPARENT_COLOR;
  // An 8-bit indexed frame keeps its own palette and indices.
  if (src->format == PixelFormat8bppIndexed) {
    palette = src->palette;
    for (INT y = 0; y < src->height; ++y)
      std::memcpy(&indices[static_cast<size_t>(y) * src->width], src->row(y),
                  static_cast<size_t>(src->width));
  } else {
    // Not paletted: a fixed 6x6x6 colour cube with one transparent entry.
    Frame eight;
    if (!eight.allocate(src->width, src->height, PixelFormat8bppIndexed)) return OutOfMemory;
    eight.palette.clear();
    // The cube has 216 colours, with levels 0, 51, ..., 255 per channel, and index r*36+g*6+b.
    for (int r = 0; r < 6; ++r)
      for (int g = 0; g < 6; ++g)
        for (int b = 0; b < 6; ++b)
          eight.palette.push_back(0xFF000000u | (UINT(r * 51) << 16) | (UINT(g * 51) << 8) | UINT(b * 51));
    std::vector<ARGB> line(static_cast<size_t>(src->width));
    for (INT y = 0; y < src->height; ++y) {
      rowToArgb(*src, y, 0, src->width, line.data());
      for (INT x = 0; x < src->width; ++x) {
        const ARGB c = line[static_cast<size_t>(x)];
        BYTE idx;
        // A pixel with alpha below 128 gets index 216, the extra entry appended after the cube.
        if ((c >> 24) < 128) {
          idx = 216;
          transparent = 216;
        } else {
          // Each channel rounds to the nearest of six levels: red 200 gives (200+25)/51 = 4, which
          // is level 204.
          idx = static_cast<BYTE>((((c >> 16) & 255) + 25) / 51 * 36 + (((c >> 8) & 255) + 25) / 51 * 6 +
                                  ((c & 255) + 25) / 51);
        }
        indices[static_cast<size_t>(y) * src->width + x] = idx;
      }
    }
    palette = eight.palette;
    palette.push_back(0);
  }
  // For indexed frames, the first palette entry with alpha 0 becomes the transparent index.
  if (transparent < 0)
    for (size_t i = 0; i < palette.size(); ++i)
      if ((palette[i] >> 24) == 0) {
        transparent = static_cast<int>(i);
        break;
      }
  // Picks the smallest power of two, from 2 to 256, that holds the palette; 217 entries give 8
  // bits. Padding entries are opaque black.
  int bits = 1;
  while ((1 << bits) < static_cast<int>(palette.size()) && bits < 8) ++bits;
  palette.resize(static_cast<size_t>(1) << bits, 0xFF000000u);
  ColorMapObject* map = GifMakeMapObject(1 << bits, nullptr);
  if (!map) return OutOfMemory;
  // The map drops alpha; transparency is carried only by the control block.
  for (int i = 0; i < (1 << bits); ++i) {
    map->Colors[i].Red = static_cast<GifByteType>(palette[static_cast<size_t>(i)] >> 16);
    map->Colors[i].Green = static_cast<GifByteType>(palette[static_cast<size_t>(i)] >> 8);
    map->Colors[i].Blue = static_cast<GifByteType>(palette[static_cast<size_t>(i)]);
  }
  out.clear();
  int error = 0;
  // The output goes through writeGif straight into out, which was cleared first.
  GifFileType* gif = EGifOpen(&out, writeGif, &error);
  if (!gif) {
    GifFreeMapObject(map);
    return GenericError;
  }
  // Makes the file GIF89a, the version that carries the graphic control extension.
  EGifSetGifVersion(gif, true);
  // The screen and the single image both cover the full frame at 0,0, using the global map and no
  // local one.
  bool ok = EGifPutScreenDesc(gif, src->width, src->height, bits, 0, map) == GIF_OK;
  if (ok && transparent >= 0) {
    // The control block carries only the transparent index, with no disposal and no delay.
    GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, transparent};
    GifByteType ext[4];
    const size_t n = EGifGCBToExtension(&gcb, ext);
    ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext) == GIF_OK;
  }
  ok = ok && EGifPutImageDesc(gif, 0, 0, src->width, src->height, false, nullptr) == GIF_OK;
  // Rows are written one at a time, stopping at the first failure.
  for (INT y = 0; ok && y < src->height; ++y)
    ok = EGifPutLine(gif, &indices[static_cast<size_t>(y) * src->width], src->width) == GIF_OK;
  // A failed close also turns the result into an error; the map is freed on both paths.
  if (EGifCloseFile(gif, &error) != GIF_OK) ok = false;
  GifFreeMapObject(map);
  return ok ? Ok : GenericError;
}

}  // namespace gdip
