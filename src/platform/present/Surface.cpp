// Surfaces of top-level windows, the headless presenter, screenshots and PNG output.
#include "platform/present/Surface.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/user/UserState.h"

namespace qf::present {

// Sizes are clamped at 0, and a zero width or height drops the store. A new store starts white and
// keeps the old pixels in the overlapping top-left corner: going from 100x50 to 80x60 copies 80
// pixels of rows 0-49 and leaves rows 50-59 white. The same size with an existing store changes
// nothing.
void Surface::Resize(int w, int h) {
  w = std::max(0, w);
  h = std::max(0, h);
  if (w == width && h == height && store) return;
  std::shared_ptr<GdiSurface> next;
  if (w > 0 && h > 0) {
    next = GdiSurface::create(w, h, 32, true);
    if (!next) return;  // too large: keep the old store
    for (int y = 0; y < h; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(next->row(y));
      std::fill(row, row + w, 0xFFFFFFFFu);
      // Keep what was painted where it still fits, so a growing window shows no garbage.
      if (store && y < height) std::copy_n(Row(y), std::min(w, width), row);
    }
  }
  store = std::move(next);
  // Width and height are 0 whenever there is no store.
  width = store ? w : 0;
  height = store ? h : 0;
}

// right and bottom are exclusive and clipped to the surface; an empty or inverted rect, or no
// store, paints nothing.
void Surface::Fill(const RECT& rc, COLORREF color) {
  int l = std::max<int>(0, rc.left);
  int t = std::max<int>(0, rc.top);
  int r = std::min<int>(width, rc.right);
  int b = std::min<int>(height, rc.bottom);
  if (l >= r || t >= b || !store) return;
  std::uint32_t px = ToPixel(color);
  for (int y = t; y < b; ++y) std::fill(Row(y) + l, Row(y) + r, px);
}

namespace {

// Used when no presenter is set; every window notification is ignored, so windows only draw into
// their surfaces.
class HeadlessPresenter : public Presenter {
 public:
  void WindowShown(HWND) override {}
  void WindowHidden(HWND) override {}
  void WindowMoved(HWND) override {}
  void WindowDestroyed(HWND) override {}
  void SurfaceChanged(HWND) override {}
  void TitleChanged(HWND) override {}
};

// The function-local statics are created on first use, so CurrentPresenter works before any
// SetPresenter call.
Presenter*& Current() {
  static HeadlessPresenter headless;
  static Presenter* current = &headless;
  return current;
}

}  // namespace

Presenter& CurrentPresenter() { return *Current(); }

void SetPresenter(Presenter* presenter) {
  static HeadlessPresenter headless;
  // Passing null goes back to a headless presenter.
  Current() = presenter ? presenter : &headless;
}

// The shared_ptr lets the caller keep using the surface after the user lock is released; an
// unknown window gives null.
std::shared_ptr<Surface> SurfaceOf(HWND topLevel) {
  std::lock_guard lock(user::S().mutex);
  user::Window* w = user::FindLocked(topLevel);
  return w ? w->surface : nullptr;
}

// Copies a window's screen rectangle out of its top-level window's surface; parts outside that
// surface stay white from Resize. An unknown window, or a top-level window without a store, gives
// an empty Surface.
Surface CaptureWindow(HWND wnd) {
  Surface out;
  std::lock_guard lock(user::S().mutex);
  user::Window* w = user::FindLocked(wnd);
  if (!w) return out;
  user::Window* top = w;
  while (top->parent) top = user::FindLocked(top->parent);
  if (!top->surface || !top->surface->store) return out;
  RECT r = user::WindowScreenRectLocked(w);
  // Shifting by the top-level window's position turns screen coordinates into surface coordinates.
  OffsetRect(&r, -top->rect.left, -top->rect.top);
  RECT bounds{0, 0, top->surface->width, top->surface->height};
  RECT clip;
  out.Resize(r.right - r.left, r.bottom - r.top);
  if (!out.store || !IntersectRect(&clip, &r, &bounds)) return out;
  for (int y = clip.top; y < clip.bottom; ++y)
    std::copy(top->surface->Row(y) + clip.left, top->surface->Row(y) + clip.right,
              out.Row(y - r.top) + (clip.left - r.left));
  return out;
}

namespace {

// Blends one window's pixels over the screen copy `out` (whose corner is `area`'s). A
// shaped window is composed band by band of its region (the bands never overlap).
void ComposeWindowLocked(const user::Window* w, const RECT& area, Surface& out) {
  // Alpha 0 draws nothing; full alpha writes the pixel opaque, otherwise BlendPixel mixes it with
  // what lies below. The colour key is compared on the low 24 bits only.
  if (!w->surface || !w->surface->store) return;
  RECT wr = user::WindowScreenRectLocked(w);
  bool layered = (w->exStyle & WS_EX_LAYERED) != 0;
  bool keyed = layered && (w->layeredFlags & LWA_COLORKEY);
  std::uint32_t alpha = layered && (w->layeredFlags & LWA_ALPHA) ? w->layeredAlpha : 255;
  std::uint32_t key = ToPixel(w->layeredKey) & 0xFFFFFF;
  if (alpha == 0) return;
  std::vector<RECT> parts;
  if (w->hasRegion)
    parts = w->region;
  else
    parts.push_back(RECT{0, 0, wr.right - wr.left, wr.bottom - wr.top});
  RECT surfaceBox{0, 0, w->surface->width, w->surface->height};
  for (RECT part : parts) {
    // Window coordinates: within the surface, then on screen within the area.
    if (!IntersectRect(&part, &part, &surfaceBox)) continue;
    OffsetRect(&part, wr.left, wr.top);
    RECT clip;
    if (!IntersectRect(&clip, &part, &area)) continue;
    for (int y = clip.top; y < clip.bottom; ++y) {
      // Both row pointers are shifted back so x indexes them in screen coordinates.
      const std::uint32_t* src = w->surface->Row(y - wr.top) - wr.left;
      std::uint32_t* dst = out.Row(y - area.top) - area.left;
      for (int x = clip.left; x < clip.right; ++x) {
        std::uint32_t px = src[x] & 0xFFFFFF;
        if (keyed && px == key) continue;
        dst[x] = alpha == 255 ? 0xFF000000u | px : BlendPixel(px, dst[x], alpha);
      }
    }
  }
}

// Fills the area with the background colour, then paints windows from the bottom up, so higher
// windows cover lower ones. With a stop window only the windows below it are drawn; a stop not in
// the list, like no stop, draws all of them. Hidden and message-only windows are skipped.
Surface ComposeUpTo(HWND stop, const RECT& area) {
  Surface out;
  out.Resize(area.right - area.left, area.bottom - area.top);
  if (!out.store) return out;
  out.Fill(RECT{0, 0, out.width, out.height}, GetSysColor(COLOR_BACKGROUND));
  std::lock_guard lock(user::S().mutex);
  const auto& order = user::S().topLevel;  // topmost first
  auto end = stop ? std::find(order.begin(), order.end(), stop) : order.end();
  // Windows below `stop` are those after it in the z-order.
  auto first = stop && end != order.end() ? end + 1 : order.begin();
  auto last = stop ? order.end() : end;
  // The list holds the topmost window first, so the walk runs backwards from the bottom.
  for (auto it = last; it != first;) {
    --it;
    const user::Window* w = user::FindLocked(*it);
    if (w && (w->style & WS_VISIBLE) && !w->messageOnly) ComposeWindowLocked(w, area, out);
  }
  return out;
}

}  // namespace

Surface ComposeScreen(const RECT& area) { return ComposeUpTo(nullptr, area); }

Surface ComposeBelow(HWND wnd, const RECT& area) { return ComposeUpTo(wnd, area); }

// Writes 8-bit RGB, taking red, green and blue from bits 16-23, 8-15 and 0-7 of each pixel and
// dropping the top byte. libpng reports errors by longjmp back to the setjmp, which leaves ok
// false. On any failure, including fclose, the partial file is removed.
bool WritePng(const Surface& surface, const std::string& path) {
  if (surface.width <= 0 || surface.height <= 0 || !surface.store) return false;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = false;
  if (png && info && !setjmp(png_jmpbuf(png))) {
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(surface.width), static_cast<png_uint_32>(surface.height),
                 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(static_cast<std::size_t>(surface.width) * 3);
    for (int y = 0; y < surface.height; ++y) {
      const std::uint32_t* src = surface.Row(y);
      for (int x = 0; x < surface.width; ++x) {
        row[x * 3 + 0] = static_cast<png_byte>(src[x] >> 16);
        row[x * 3 + 1] = static_cast<png_byte>(src[x] >> 8);
        row[x * 3 + 2] = static_cast<png_byte>(src[x]);
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    ok = true;
  }
  // A null pointer is passed for each part that was never created.
  png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
  ok = std::fclose(f) == 0 && ok;
  if (!ok) std::remove(path.c_str());
  return ok;
}

}  // namespace qf::present
