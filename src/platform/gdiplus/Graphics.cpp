// Graphics over cairo: a Graphics draws into a bitmap image or into a device context's
// surface (reached through the GDI layer's access function). Images are drawn scaled
// into rectangles with the interpolation mode mapped onto cairo's filters; image
// attributes apply a colour key and a colour matrix to the source pixels first. Lines and
// shapes are antialiased by the smoothing mode.
//
// Pixel offset: cairo puts pixel centres at half-integer coordinates. GDI+ does the same
// only in the Half and HighQuality offset modes; in the others a coordinate names a pixel's
// centre, so shapes move by half a pixel, and a scaled image samples its source as if both
// grids had their centres on integers (the first and last source rows come out half as tall
// as the others when enlarging).
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/gdi/Gdi.h"
#include "platform/gdiplus/ImageCore.h"

using gdip::Frame;

// Colour adjustments for drawn images, with one slot for ColorAdjustTypeDefault and one for
// ColorAdjustTypeBitmap. The setters reject every other type.
struct GpImageAttributes {
  struct Adjust {
    bool keyOn = false;
    ARGB keyLow = 0, keyHigh = 0;
    bool matrixOn = false;
    ColorMatrix matrix{};
  };
  Adjust byType[2];  // [0] default, [1] bitmap

  // The bitmap setting wins when one was made, as for GDI+.
  const Adjust& forBitmap() const {
    const Adjust& b = byType[1];
    // A bitmap slot with both adjustments off counts as unset, so switching both off there lets
    // the default slot apply again.
    return (b.keyOn || b.matrixOn) ? b : byType[0];
  }
};

// width is in page units for UnitWorld and in device pixels for UnitPixel; drawShape converts it
// when stroking.
struct GpPen {
  ARGB color = 0;
  REAL width = 1;
  GpUnit unit = UnitWorld;
};

struct GpBrush {
  ARGB color = 0;
};

// Exactly one of image and dc is set, by GdipGetImageGraphicsContext or by GdipCreateFromHDC.
// Neither is owned, and deleting the Graphics leaves both alone.
struct GpGraphics {
  struct Modes {
    InterpolationMode interpolation = InterpolationModeBilinear;
    SmoothingMode smoothing = SmoothingModeNone;
    PixelOffsetMode pixelOffset = PixelOffsetModeDefault;
    GpUnit unit = UnitDisplay;
  };
  GpImage* image = nullptr;
  HDC dc = nullptr;
  Modes modes;
  // A stack of saved modes with their ids. nextState starts at 1 and only increases, so ids are
  // never reused within one Graphics.
  std::vector<std::pair<GraphicsState, Modes>> saved;
  GraphicsState nextState = 1;
};

namespace {

// A cairo surface over the target pixels for the duration of one drawing call. A bitmap
// image is drawn on directly; a device context through a 32-bit DIB section of the area
// touched (the "bounds", in logical coordinates), copied in from the DC first and blitted
// back afterwards, so the DC's own clipping, origins and pixel format apply.
class Target {
 public:
  // If the bitmap has no frame, or the DC area is empty or fails, no surface is made and cr()
  // stays null; every caller checks for this before drawing.
  Target(GpGraphics* g, const RECT* bounds) : g_(g) {
    if (g->image) {
      frame_ = g->image->frame();
      if (!frame_) return;
      width_ = frame_->width, height_ = frame_->height;
      // 32bppPARGB rows already have cairo's premultiplied ARGB32 layout, so cairo draws into the
      // frame's own bytes.
      if (frame_->format == PixelFormat32bppPARGB) {
        surface_ = cairo_image_surface_create_for_data(frame_->bits.data(), CAIRO_FORMAT_ARGB32, width_,
                                                       height_, frame_->stride);
      } else {
        // Straight ARGB (or any other depth) is premultiplied into a scratch surface and
        // written back afterwards.
        surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_);
        copyIn();
        copyBack_ = true;
      }
    } else if (g->dc && bounds) {
      if (!openDC(*bounds)) return;
    }
    if (!surface_) return;
    cr_ = cairo_create(surface_);
    // The DIB's pixel 0 is the area's top-left corner, so device coordinates are moved back by
    // that corner.
    if (memDC_) cairo_translate(cr_, -area_.left, -area_.top);
    double k = 1;
    // Coordinates are scaled first and shifted after, which matches boundsOf giving the area in
    // scaled pixels; a point becomes 96/72 = 1.333 device pixels and an inch 96.
    if (g->modes.unit == UnitPoint) k = 96.0 / 72.0;
    if (g->modes.unit == UnitInch) k = 96.0;
    if (k != 1) cairo_scale(cr_, k, k);
  }
  // The order matters. The context is destroyed first. The surface is flushed before the
  // straight-alpha copy back. The DIB is blitted to the DC before it is deselected and deleted.
  ~Target() {
    if (cr_) cairo_destroy(cr_);
    if (surface_) {
      cairo_surface_flush(surface_);
      if (copyBack_) this->copyBack();
      cairo_surface_destroy(surface_);
    }
    if (memDC_) {
      BitBlt(g_->dc, area_.left, area_.top, area_.right - area_.left, area_.bottom - area_.top, memDC_, 0, 0,
             SRCCOPY);
      SelectObject(memDC_, oldBitmap_);
      DeleteDC(memDC_);
      DeleteObject(dib_);
    }
  }
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;
  cairo_t* cr() const { return cr_; }

 private:
  bool openDC(const RECT& bounds) {
    RECT clip{};
    if (GetClipBox(g_->dc, &clip) == 0) return false;  // ERROR
    // The area drawn is the requested bounds cut to the clip box: bounds (10,10)-(50,30) with clip
    // (0,0)-(40,100) give a 30 by 20 DIB placed at (10,10).
    area_.left = std::max(bounds.left, clip.left), area_.top = std::max(bounds.top, clip.top);
    area_.right = std::min(bounds.right, clip.right), area_.bottom = std::min(bounds.bottom, clip.bottom);
    const INT w = area_.right - area_.left, h = area_.bottom - area_.top;
    if (w <= 0 || h <= 0 || w > gdip::kMaxDimension || h > gdip::kMaxDimension) return false;
    BITMAPINFO bi{};
    bi.bmiHeader.biWidth = w;
    // A negative height makes the rows top-down, the order cairo uses, and 32-bit rows are w * 4
    // bytes with no padding.
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    dib_ = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!dib_ || !bits) return false;
    memDC_ = CreateCompatibleDC(g_->dc);
    oldBitmap_ = SelectObject(memDC_, dib_);
    // The DC's current pixels are copied in first, so blended drawing sees them and untouched
    // pixels are blitted back unchanged.
    BitBlt(memDC_, 0, 0, w, h, g_->dc, area_.left, area_.top, SRCCOPY);
    // The DC's pixels are opaque whatever their fourth byte holds.
    surface_ = cairo_image_surface_create_for_data(static_cast<BYTE*>(bits), CAIRO_FORMAT_RGB24, w, h, w * 4);
    return true;
  }
  // Converts each row to straight ARGB and premultiplies it with rounding, so red 200 at alpha 128
  // becomes (200 * 128 + 127) / 255 = 100.
  void copyIn() {
    // The flush before and the mark-dirty after are needed because cairo must not keep cached
    // state over bytes written directly.
    cairo_surface_flush(surface_);
    BYTE* data = cairo_image_surface_get_data(surface_);
    const int stride = cairo_image_surface_get_stride(surface_);
    std::vector<ARGB> line(static_cast<size_t>(width_));
    for (INT y = 0; y < height_; ++y) {
      gdip::rowToArgb(*frame_, y, 0, width_, line.data());
      auto* out = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(stride) * y);
      for (INT x = 0; x < width_; ++x) {
        const ARGB c = line[static_cast<size_t>(x)];
        const UINT a = c >> 24;
        out[x] = (a << 24) | (((((c >> 16) & 255) * a + 127) / 255) << 16) |
                 (((((c >> 8) & 255) * a + 127) / 255) << 8) | (((c & 255) * a + 127) / 255);
      }
    }
    cairo_surface_mark_dirty(surface_);
  }
  // Divides the alpha back out, rounding to nearest and capping at 255; a pixel with alpha 0 comes
  // back as 0 in every channel. The 100 at alpha 128 from copyIn gives (100 * 255 + 64) / 128 =
  // 199.
  void copyBack() {
    const BYTE* data = cairo_image_surface_get_data(surface_);
    const int stride = cairo_image_surface_get_stride(surface_);
    std::vector<ARGB> line(static_cast<size_t>(width_));
    for (INT y = 0; y < height_; ++y) {
      const auto* in = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(stride) * y);
      for (INT x = 0; x < width_; ++x) {
        const uint32_t p = in[x];
        const UINT a = p >> 24;
        auto un = [a](UINT c) { return a ? std::min(255u, (c * 255 + a / 2) / a) : 0u; };
        line[static_cast<size_t>(x)] =
            (a << 24) | (un((p >> 16) & 255) << 16) | (un((p >> 8) & 255) << 8) | un(p & 255);
      }
      gdip::argbToRow(*frame_, y, 0, width_, line.data());
    }
  }

  GpGraphics* g_;
  // Set only for bitmap targets. memDC_, dib_ and oldBitmap_ are set only for DC targets, with
  // area_ as the rectangle they cover.
  Frame* frame_ = nullptr;
  // True when the frame is not 32bppPARGB and the scratch surface has to be written back.
  bool copyBack_ = false;
  INT width_ = 0, height_ = 0;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  HDC memDC_ = nullptr;
  HBITMAP dib_ = nullptr;
  HGDIOBJ oldBitmap_ = nullptr;
  RECT area_{};
};

// The logical pixels a drawing into (x, y, w, h) may touch, at the graphics' page unit.
RECT boundsOf(const GpGraphics* g, double x, double y, double w, double h) {
  double k = 1;
  if (g->modes.unit == UnitPoint) k = 96.0 / 72.0;
  if (g->modes.unit == UnitInch) k = 96.0;
  double x0 = x * k, y0 = y * k, x1 = (x + w) * k, y1 = (y + h) * k;
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
  auto clampL = [](double v) { return static_cast<LONG>(std::clamp(v, -1e9, 1e9)); };
  return RECT{clampL(std::floor(x0)), clampL(std::floor(y0)), clampL(std::ceil(x1)), clampL(std::ceil(y1))};
}

// Rounds to nearest and clamps to 0..255, so matrix outputs of -0.2 and 300 become 0 and 255.
BYTE clampByte(double v) { return static_cast<BYTE>(std::clamp(std::lround(v), 0L, 255L)); }

// The source rectangle of the image as a premultiplied cairo surface, adjusted by the
// attributes.
cairo_surface_t* sourceSurface(GpImage* image, const GpImageAttributes* attributes, INT sx, INT sy, INT sw,
                               INT sh) {
  Frame* f = image->frame();
  if (!f) return nullptr;
  // Clamps the rectangle to the frame: sx -5 becomes 0 and a width that reaches past the edge is
  // cut to what remains. Nothing left gives null, which drawImage treats as nothing to draw.
  sx = std::clamp(sx, 0, f->width), sy = std::clamp(sy, 0, f->height);
  sw = std::min(sw, f->width - sx), sh = std::min(sh, f->height - sy);
  if (sw <= 0 || sh <= 0) return nullptr;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, sw, sh);
  // cairo reports a failed surface only through its status, so the status is checked before the
  // data is touched.
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  cairo_surface_flush(s);
  BYTE* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  const GpImageAttributes::Adjust* adj = attributes ? &attributes->forBitmap() : nullptr;
  std::vector<ARGB> line(static_cast<size_t>(sw));
  for (INT y = 0; y < sh; ++y) {
    gdip::rowToArgb(*f, sy + y, sx, sw, line.data());
    auto* out = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(stride) * y);
    for (INT x = 0; x < sw; ++x) {
      ARGB c = line[static_cast<size_t>(x)];
      // The key compares red, green and blue with the low and high bounds, ignoring alpha. A pixel
      // inside all three ranges becomes fully transparent before the matrix runs.
      if (adj && adj->keyOn) {
        bool in = true;
        for (int sh8 = 0; sh8 < 24; sh8 += 8) {
          const UINT v = (c >> sh8) & 255;
          if (v < ((adj->keyLow >> sh8) & 255) || v > ((adj->keyHigh >> sh8) & 255)) in = false;
        }
        if (in) c = 0;
      }
      // Multiplies the row vector (R, G, B, A, 1) scaled to 0..1. With the identity plus 0.5 in
      // row 4, column 0, red 0 becomes 0.5 * 255 = 127.5, which rounds to 128.
      if (adj && adj->matrixOn) {
        const double in[5] = {((c >> 16) & 255) / 255.0, ((c >> 8) & 255) / 255.0, (c & 255) / 255.0,
                              (c >> 24) / 255.0, 1.0};
        double o[4];
        for (int j = 0; j < 4; ++j) {
          o[j] = 0;
          for (int i = 0; i < 5; ++i) o[j] += in[i] * adj->matrix.m[i][j];
        }
        c = (UINT(clampByte(o[3] * 255)) << 24) | (UINT(clampByte(o[0] * 255)) << 16) |
            (UINT(clampByte(o[1] * 255)) << 8) | clampByte(o[2] * 255);
      }
      // Premultiplies with the same rounding as Target::copyIn, the form cairo image surfaces
      // hold.
      const UINT a = c >> 24;
      out[x] = (a << 24) | (((((c >> 16) & 255) * a + 127) / 255) << 16) |
               (((((c >> 8) & 255) * a + 127) / 255) << 8) | (((c & 255) * a + 127) / 255);
    }
  }
  cairo_surface_mark_dirty(s);
  return s;
}

// Default and LowQuality fall to bilinear, as the setter already maps them. HighQualityBilinear
// uses cairo's GOOD filter and the bicubic and high-quality modes use BEST.
cairo_filter_t filterFor(InterpolationMode mode) {
  switch (mode) {
    case InterpolationModeNearestNeighbor:
      return CAIRO_FILTER_NEAREST;
    case InterpolationModeHighQualityBilinear:
      return CAIRO_FILTER_GOOD;
    case InterpolationModeHighQuality:
    case InterpolationModeBicubic:
    case InterpolationModeHighQualityBicubic:
      return CAIRO_FILTER_BEST;
    default:
      return CAIRO_FILTER_BILINEAR;
  }
}

// True when GDI+ puts pixel centres at half-integers as cairo does, so no shift is needed.
bool halfPixelOffset(PixelOffsetMode mode) {
  return mode == PixelOffsetModeHalf || mode == PixelOffsetModeHighQuality;
}

// cairo takes straight components, so each ARGB channel is simply divided by 255.
void setColor(cairo_t* cr, ARGB color) {
  cairo_set_source_rgba(cr, ((color >> 16) & 255) / 255.0, ((color >> 8) & 255) / 255.0,
                        (color & 255) / 255.0, (color >> 24) / 255.0);
}

// Antialiasing and the pixel grid for lines and shapes.
void applyShapeModes(cairo_t* cr, const GpGraphics::Modes& modes) {
  // Only AntiAlias gets grey antialiasing; every other stored mode draws aliased.
  cairo_set_antialias(
      cr, modes.smoothing == SmoothingModeAntiAlias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
  // Without the half-pixel modes, the origin moves half a device pixel so integer coordinates fall
  // on pixel centres: a one-pixel line at y = 5 then covers row 5 alone instead of half of rows 4
  // and 5.
  if (halfPixelOffset(modes.pixelOffset)) return;
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  m.x0 += 0.5;  // device pixels, whatever the page unit
  m.y0 += 0.5;
  cairo_set_matrix(cr, &m);
}

// Draws one path (made by `path` in user coordinates) filled or stroked, touching at most
// the given box (user coordinates) grown by `margin`.
template <typename PathFn>
GpStatus drawShape(GpGraphics* g, double x0, double y0, double x1, double y1, double margin, ARGB color,
                   const GpPen* pen, PathFn path) {
  if (!g) return InvalidParameter;
  if (g->image && g->image->locked) return WrongState;
  // The touched box is the shape's corners grown by margin, then by one more pixel to cover
  // antialiasing and the half-pixel shift.
  RECT bounds = boundsOf(g, std::min(x0, x1) - margin, std::min(y0, y1) - margin,
                         std::fabs(x1 - x0) + 2 * margin, std::fabs(y1 - y0) + 2 * margin);
  InflateRect(&bounds, 1, 1);
  Target target(g, &bounds);
  // No context on a bitmap means it has no frame. On a DC it means nothing of the area is visible,
  // which is not an error.
  if (!target.cr()) return g->image ? InvalidParameter : Ok;
  cairo_t* cr = target.cr();
  applyShapeModes(cr, g->modes);
  setColor(cr, color);
  path(cr);
  if (pen) {
    double w = pen->width, unused = 0;
    // A UnitPixel width is in device pixels, so it is turned into user units, undoing the
    // page-unit scale.
    if (pen->unit == UnitPixel) cairo_device_to_user_distance(cr, &w, &unused);
    // A pen narrower than a pixel still draws a one-pixel line.
    double dw = w, dh = 0;
    // Widths under one device pixel, zero included, draw one pixel: a World pen 0.005 wide at
    // UnitInch is 0.48 pixels and is widened to 1/96 inch.
    cairo_user_to_device_distance(cr, &dw, &dh);
    if (std::hypot(dw, dh) < 1) {
      w = 1, unused = 0;
      cairo_device_to_user_distance(cr, &w, &unused);
    }
    cairo_set_line_width(cr, w);
    cairo_stroke(cr);
  } else {
    cairo_fill(cr);
  }
  return Ok;
}

GpStatus drawImage(GpGraphics* g, GpImage* image, double dx, double dy, double dw, double dh, double sx,
                   double sy, double sw, double sh, const GpImageAttributes* attributes) {
  if (!g || !image) return InvalidParameter;
  if (image->type != ImageTypeBitmap) return Ok;  // metafiles are recognised, not rendered
  // The draw stops if either the source image or the target image is locked.
  if (image->locked || (g->image && g->image->locked)) return WrongState;
  // A zero destination size or an empty source succeeds without painting. A negative destination
  // size is drawn, mirrored by the scale below.
  if (dw == 0 || dh == 0 || sw <= 0 || sh <= 0) return Ok;
  const RECT bounds = boundsOf(g, dx, dy, dw, dh);
  Target target(g, &bounds);
  if (!target.cr()) return g->image ? InvalidParameter : Ok;  // nothing of the DC is visible there
  // The source rectangle is widened to whole pixels and the fraction kept as an offset: sx 1.5
  // with sw 2 gives ix 1, iw ceil(3.5) - 1 = 3, and a shift of -0.5 below.
  const INT ix = static_cast<INT>(std::floor(sx)), iy = static_cast<INT>(std::floor(sy));
  const INT iw = static_cast<INT>(std::ceil(sx + sw)) - ix, ih = static_cast<INT>(std::ceil(sy + sh)) - iy;
  cairo_surface_t* src = sourceSurface(image, attributes, ix, iy, iw, ih);
  if (!src) return Ok;
  cairo_t* cr = target.cr();
  cairo_save(cr);
  cairo_rectangle(cr, dx, dy, dw, dh);
  // The clip keeps the padded edges and the filter's spread inside the destination rectangle.
  cairo_clip(cr);
  if (!halfPixelOffset(g->modes.pixelOffset)) {
    // Destination pixel i samples the source at (i - x) * scale on a grid of pixel centres.
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    // scale is destination device pixels per source pixel, page unit included. At scale 2 the
    // origin moves by -0.5, so device pixel 0 samples the centre of source pixel 0 and pixel 1
    // samples the midpoint between source pixels 0 and 1.
    const double scaleX = std::fabs(dw * m.xx) / sw, scaleY = std::fabs(dh * m.yy) / sh;
    m.x0 += 0.5 - 0.5 * scaleX;
    m.y0 += 0.5 - 0.5 * scaleY;
    cairo_set_matrix(cr, &m);
  }
  // After these three steps, source pixel u lands at dx + u * dw / sw in user space.
  cairo_translate(cr, dx, dy);
  cairo_scale(cr, dw / sw, dh / sh);
  cairo_translate(cr, -(sx - ix), -(sy - iy));
  cairo_set_source_surface(cr, src, 0, 0);
  cairo_pattern_t* pattern = cairo_get_source(cr);
  cairo_pattern_set_filter(pattern, filterFor(g->modes.interpolation));
  // Pad, not transparent, beyond the source edge: scaled edges stay opaque.
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  cairo_paint(cr);
  cairo_restore(cr);
  // The context took its own reference to the surface, so this releases only the one sourceSurface
  // made.
  cairo_surface_destroy(src);
  return Ok;
}

}  // namespace

GpStatus GdipCreateFromHDC(HDC dc, GpGraphics** graphics) {
  // The DC is stored, not owned, and every drawing call reads its clip box again.
  if (!dc || !graphics) return InvalidParameter;
  *graphics = new GpGraphics;
  (*graphics)->dc = dc;
  return Ok;
}

GpStatus GdipGetImageGraphicsContext(GpImage* image, GpGraphics** graphics) {
  if (!image || !graphics) return InvalidParameter;
  *graphics = nullptr;
  if (image->type != ImageTypeBitmap) return NotImplemented;
  Frame* f = image->frame();
  if (!f) return InvalidParameter;
  if (IsIndexedPixelFormat(f->format)) return OutOfMemory;  // GDI+ cannot draw into palettes either
  *graphics = new GpGraphics;
  (*graphics)->image = image;
  // Loaded images become editable bitmaps once drawn into.
  image->flags &= ~static_cast<UINT>(ImageFlagsReadOnly);
  return Ok;
}

GpStatus GdipDeleteGraphics(GpGraphics* graphics) {
  if (!graphics) return InvalidParameter;
  delete graphics;
  return Ok;
}

GpStatus GdipGraphicsClear(GpGraphics* graphics, ARGB color) {
  if (!graphics) return InvalidParameter;
  RECT all{};
  // For a DC the clip box is the area cleared. For an image the bounds are ignored and the whole
  // frame is cleared.
  if (graphics->dc) GetClipBox(graphics->dc, &all);
  Target target(graphics, &all);
  // On a DC, an empty or failed clip box leaves nothing to clear, and the call still succeeds.
  if (!target.cr()) return graphics->image ? GenericError : Ok;
  const double a = (color >> 24) / 255.0;
  cairo_set_source_rgba(target.cr(), ((color >> 16) & 255) / 255.0, ((color >> 8) & 255) / 255.0,
                        (color & 255) / 255.0, a);
  // SOURCE replaces every pixel, alpha included, so clearing an image with 0x80FF0000 leaves
  // half-transparent red instead of red blended over the old content.
  cairo_set_operator(target.cr(), CAIRO_OPERATOR_SOURCE);
  cairo_paint(target.cr());
  return Ok;
}

GpStatus GdipSetInterpolationMode(GpGraphics* graphics, InterpolationMode mode) {
  if (!graphics || mode < InterpolationModeDefault || mode > InterpolationModeHighQualityBicubic)
    return InvalidParameter;
  // Default and LowQuality are bilinear, HighQuality is high-quality bicubic.
  graphics->modes.interpolation = mode == InterpolationModeDefault || mode == InterpolationModeLowQuality
                                      ? InterpolationModeBilinear
                                  : mode == InterpolationModeHighQuality ? InterpolationModeHighQualityBicubic
                                                                         : mode;
  return Ok;
}
GpStatus GdipGetInterpolationMode(GpGraphics* graphics, InterpolationMode* mode) {
  if (!graphics || !mode) return InvalidParameter;
  *mode = graphics->modes.interpolation;
  return Ok;
}
GpStatus GdipSetSmoothingMode(GpGraphics* graphics, SmoothingMode mode) {
  if (!graphics || mode < SmoothingModeDefault || mode > SmoothingModeAntiAlias) return InvalidParameter;
  // The mapped value is stored, so after setting HighQuality the getter answers AntiAlias.
  graphics->modes.smoothing = mode == SmoothingModeHighQuality ? SmoothingModeAntiAlias
                              : (mode == SmoothingModeDefault || mode == SmoothingModeHighSpeed)
                                  ? SmoothingModeNone
                                  : mode;
  return Ok;
}
GpStatus GdipGetSmoothingMode(GpGraphics* graphics, SmoothingMode* mode) {
  if (!graphics || !mode) return InvalidParameter;
  *mode = graphics->modes.smoothing;
  return Ok;
}
GpStatus GdipSetPixelOffsetMode(GpGraphics* graphics, PixelOffsetMode mode) {
  if (!graphics || mode < PixelOffsetModeDefault || mode > PixelOffsetModeHalf) return InvalidParameter;
  // Stored as given; drawing only tells Half and HighQuality apart from the rest.
  graphics->modes.pixelOffset = mode;
  return Ok;
}
GpStatus GdipGetPixelOffsetMode(GpGraphics* graphics, PixelOffsetMode* mode) {
  if (!graphics || !mode) return InvalidParameter;
  *mode = graphics->modes.pixelOffset;
  return Ok;
}
GpStatus GdipSetPageUnit(GpGraphics* graphics, GpUnit unit) {
  // World is rejected even though it lies inside the range. Display and Pixel both draw one to
  // one.
  if (!graphics || unit < UnitWorld || unit > UnitInch || unit == UnitWorld) return InvalidParameter;
  graphics->modes.unit = unit;
  return Ok;
}
GpStatus GdipSaveGraphics(GpGraphics* graphics, GraphicsState* state) {
  if (!graphics || !state) return InvalidParameter;
  *state = graphics->nextState++;
  graphics->saved.emplace_back(*state, graphics->modes);
  return Ok;
}
GpStatus GdipRestoreGraphics(GpGraphics* graphics, GraphicsState state) {
  if (!graphics) return InvalidParameter;
  // Restoring a state also drops every state saved after it; an unknown state is ignored.
  for (size_t i = graphics->saved.size(); i-- > 0;) {
    // Saving 1, 2 and 3 and then restoring 2 brings back the modes saved as 2 and leaves only 1 on
    // the stack.
    if (graphics->saved[i].first == state) {
      graphics->modes = graphics->saved[i].second;
      graphics->saved.resize(i);
      break;
    }
  }
  return Ok;
}

GpStatus GdipDrawImage(GpGraphics* graphics, GpImage* image, REAL x, REAL y) {
  if (!image) return InvalidParameter;
  // The image's pixel size is taken in page units, so at UnitInch a 100-pixel-wide image is drawn
  // 100 inches, or 9600 device pixels, wide.
  return drawImage(graphics, image, x, y, image->width, image->height, 0, 0, image->width, image->height,
                   nullptr);
}
GpStatus GdipDrawImageRect(GpGraphics* graphics, GpImage* image, REAL x, REAL y, REAL width, REAL height) {
  if (!image) return InvalidParameter;
  return drawImage(graphics, image, x, y, width, height, 0, 0, image->width, image->height, nullptr);
}
GpStatus GdipDrawImageRectI(GpGraphics* graphics, GpImage* image, INT x, INT y, INT width, INT height) {
  return GdipDrawImageRect(graphics, image, static_cast<REAL>(x), static_cast<REAL>(y),
                           static_cast<REAL>(width), static_cast<REAL>(height));
}
GpStatus GdipDrawImageRectRect(GpGraphics* graphics, GpImage* image, REAL dstx, REAL dsty, REAL dstwidth,
                               REAL dstheight, REAL srcx, REAL srcy, REAL srcwidth, REAL srcheight,
                               GpUnit srcUnit, const GpImageAttributes* attributes, void*, void*) {
  // Only pixel source coordinates are handled, and the callback arguments are not used.
  if (srcUnit != UnitPixel) return NotImplemented;
  return drawImage(graphics, image, dstx, dsty, dstwidth, dstheight, srcx, srcy, srcwidth, srcheight,
                   attributes);
}
GpStatus GdipDrawImageRectRectI(GpGraphics* graphics, GpImage* image, INT dstx, INT dsty, INT dstwidth,
                                INT dstheight, INT srcx, INT srcy, INT srcwidth, INT srcheight,
                                GpUnit srcUnit, const GpImageAttributes* attributes, void* callback,
                                void* callbackData) {
  return GdipDrawImageRectRect(graphics, image, static_cast<REAL>(dstx), static_cast<REAL>(dsty),
                               static_cast<REAL>(dstwidth), static_cast<REAL>(dstheight),
                               static_cast<REAL>(srcx), static_cast<REAL>(srcy), static_cast<REAL>(srcwidth),
                               static_cast<REAL>(srcheight), srcUnit, attributes, callback, callbackData);
}

GpStatus GdipCreatePen1(ARGB color, REAL width, GpUnit unit, GpPen** pen) {
  // !(width >= 0) also rejects NaN, and only World and Pixel pens are made.
  if (!pen || !(width >= 0) || (unit != UnitWorld && unit != UnitPixel)) return InvalidParameter;
  *pen = new GpPen{color, width, unit};
  return Ok;
}
GpStatus GdipDeletePen(GpPen* pen) {
  if (!pen) return InvalidParameter;
  delete pen;
  return Ok;
}
GpStatus GdipCreateSolidFill(ARGB color, GpSolidFill** brush) {
  if (!brush) return InvalidParameter;
  *brush = new GpBrush{color};
  return Ok;
}
GpStatus GdipDeleteBrush(GpBrush* brush) {
  if (!brush) return InvalidParameter;
  delete brush;
  return Ok;
}

GpStatus GdipDrawLine(GpGraphics* graphics, GpPen* pen, REAL x1, REAL y1, REAL x2, REAL y2) {
  if (!pen) return InvalidParameter;
  // The box is grown by the pen width plus one so that wide strokes stay inside the area drawn.
  return drawShape(graphics, x1, y1, x2, y2, pen->width + 1, pen->color, pen, [&](cairo_t* cr) {
    cairo_move_to(cr, x1, y1);
    cairo_line_to(cr, x2, y2);
  });
}
GpStatus GdipDrawLineI(GpGraphics* graphics, GpPen* pen, INT x1, INT y1, INT x2, INT y2) {
  return GdipDrawLine(graphics, pen, static_cast<REAL>(x1), static_cast<REAL>(y1), static_cast<REAL>(x2),
                      static_cast<REAL>(y2));
}

namespace {
void ellipsePath(cairo_t* cr, double x, double y, double w, double h) {
  // A zero width or height adds no path, so the stroke or fill paints nothing and still succeeds.
  if (w == 0 || h == 0) return;
  cairo_save(cr);
  // The unit circle is scaled into the ellipse's box; a negative width or height traces the same
  // ellipse.
  cairo_translate(cr, x + w / 2, y + h / 2);
  cairo_scale(cr, w / 2, h / 2);
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  cairo_restore(cr);  // the path keeps its shape; the line width is not scaled with it
}
}  // namespace

GpStatus GdipDrawEllipse(GpGraphics* graphics, GpPen* pen, REAL x, REAL y, REAL width, REAL height) {
  if (!pen) return InvalidParameter;
  return drawShape(graphics, x, y, x + width, y + height, pen->width + 1, pen->color, pen,
                   [&](cairo_t* cr) { ellipsePath(cr, x, y, width, height); });
}
GpStatus GdipFillRectangle(GpGraphics* graphics, GpBrush* brush, REAL x, REAL y, REAL width, REAL height) {
  if (!brush) return InvalidParameter;
  // Fills need only a one-pixel margin.
  return drawShape(graphics, x, y, x + width, y + height, 1, brush->color, nullptr,
                   [&](cairo_t* cr) { cairo_rectangle(cr, x, y, width, height); });
}
GpStatus GdipFillRectangleI(GpGraphics* graphics, GpBrush* brush, INT x, INT y, INT width, INT height) {
  return GdipFillRectangle(graphics, brush, static_cast<REAL>(x), static_cast<REAL>(y),
                           static_cast<REAL>(width), static_cast<REAL>(height));
}
GpStatus GdipFillEllipse(GpGraphics* graphics, GpBrush* brush, REAL x, REAL y, REAL width, REAL height) {
  if (!brush) return InvalidParameter;
  return drawShape(graphics, x, y, x + width, y + height, 1, brush->color, nullptr,
                   [&](cairo_t* cr) { ellipsePath(cr, x, y, width, height); });
}

GpStatus GdipCreateImageAttributes(GpImageAttributes** attributes) {
  if (!attributes) return InvalidParameter;
  *attributes = new GpImageAttributes;
  return Ok;
}
GpStatus GdipDisposeImageAttributes(GpImageAttributes* attributes) {
  if (!attributes) return InvalidParameter;
  delete attributes;
  return Ok;
}
GpStatus GdipSetImageAttributesColorKeys(GpImageAttributes* attributes, ColorAdjustType type, BOOL enable,
                                         ARGB low, ARGB high) {
  if (!attributes || (type != ColorAdjustTypeDefault && type != ColorAdjustTypeBitmap))
    return InvalidParameter;
  auto& a = attributes->byType[type == ColorAdjustTypeBitmap ? 1 : 0];
  // Disabling keeps the stored bounds; only the switch changes.
  a.keyOn = enable != FALSE;
  a.keyLow = low, a.keyHigh = high;
  return Ok;
}
GpStatus GdipSetImageAttributesColorMatrix(GpImageAttributes* attributes, ColorAdjustType type, BOOL enable,
                                           const ColorMatrix* colorMatrix, const ColorMatrix*,
                                           ColorMatrixFlags) {
  if (!attributes || (type != ColorAdjustTypeDefault && type != ColorAdjustTypeBitmap))
    return InvalidParameter;
  // Enabling needs a matrix, while disabling without one keeps the previous matrix. The gray
  // matrix and the flags are not used.
  if (enable && !colorMatrix) return InvalidParameter;
  auto& a = attributes->byType[type == ColorAdjustTypeBitmap ? 1 : 0];
  a.matrixOn = enable != FALSE;
  if (colorMatrix) a.matrix = *colorMatrix;
  return Ok;
}
