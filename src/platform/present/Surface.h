// The backing store of a top-level window: 32-bit BGRA pixels, top-down. Every top-level
// window has one; its children and its frame paint into it at their offsets, and the
// presenter (headless or X11) shows it and takes screenshots from it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/WinDef.h"
#include "platform/gdi/GdiSurface.h"

namespace qf::present {

// The pixels live in a drawing-layer surface, so window DCs draw straight into them. A
// resize makes a new store: DCs still holding the old one draw where nobody looks.
struct Surface {
  int width = 0;
  int height = 0;
  std::shared_ptr<GdiSurface> store;

  void Resize(int w, int h);
  std::uint32_t* Row(int y) { return reinterpret_cast<std::uint32_t*>(store->row(y)); }
  const std::uint32_t* Row(int y) const { return reinterpret_cast<const std::uint32_t*>(store->row(y)); }
  // The rows one after another (the store is top-down and unpadded).
  std::uint32_t* Data() { return store ? Row(0) : nullptr; }
  // Fills a rectangle (clipped to the surface) with a COLORREF.
  void Fill(const RECT& rc, COLORREF color);
};

constexpr std::uint32_t ToPixel(COLORREF c) {
  return 0xFF000000u | (static_cast<std::uint32_t>(GetRValue(c)) << 16) |
         (static_cast<std::uint32_t>(GetGValue(c)) << 8) | GetBValue(c);
}

// `src` over `dst` with a constant alpha (0..255), rounded; the result is opaque.
constexpr std::uint32_t BlendPixel(std::uint32_t src, std::uint32_t dst, std::uint32_t alpha) {
  std::uint32_t out = 0xFF000000u;
  for (int shift = 0; shift <= 16; shift += 8) {
    std::uint32_t sc = (src >> shift) & 0xFF;
    std::uint32_t dc = (dst >> shift) & 0xFF;
    out |= ((sc * alpha + dc * (255 - alpha) + 127) / 255) << shift;
  }
  return out;
}

// What a presenter learns of the top-level windows. The headless presenter keeps nothing;
// the X11 presenter maps each visible top-level window to an X11 window.
class Presenter {
 public:
  virtual ~Presenter() = default;
  virtual void WindowShown(HWND wnd) = 0;
  virtual void WindowHidden(HWND wnd) = 0;
  virtual void WindowMoved(HWND wnd) = 0;
  virtual void WindowDestroyed(HWND wnd) = 0;
  // Pixels of the window changed (after a paint); the presenter shows them when it can.
  virtual void SurfaceChanged(HWND wnd) = 0;
  virtual void TitleChanged(HWND wnd) = 0;
  // The window region or the layered attributes changed: the shape and the opacity on
  // screen follow.
  virtual void ShapeChanged(HWND wnd) { SurfaceChanged(wnd); }
  // The mouse cursor changed (null: no cursor shows).
  virtual void CursorChanged(HCURSOR) {}
};

// The surface of a top-level window (null for children and unknown windows).
std::shared_ptr<Surface> SurfaceOf(HWND topLevel);

// The current presenter (never null: headless when none is installed).
Presenter& CurrentPresenter();
void SetPresenter(Presenter* presenter);

// A copy of the pixels of any window (frame included), taken from its top-level surface.
Surface CaptureWindow(HWND wnd);
// The software screen: the desktop with every visible top-level window composed on it,
// bottom to top, each cut to its window region and, when layered, blended by its alpha
// with its colour-key pixels left out. `area` is in screen coordinates.
Surface ComposeScreen(const RECT& area);
// The same, composing only the windows below `wnd` (what a layered window lies over).
Surface ComposeBelow(HWND wnd, const RECT& area);

// Writes a surface as a PNG file; false when the file cannot be written.
bool WritePng(const Surface& surface, const std::string& path);

// Starts the X11 presenter when the DISPLAY variable is set and a display opens; answers
// whether it runs. Windows created before the call are shown as well.
bool StartX11Presenter();
void StopX11Presenter();
// Handles pending X11 events (input, exposure) on the calling thread; the message loop
// calls it when its queue is empty.
void PumpX11Events();
// The pixels the X server shows for a top-level window (empty without the X11 presenter).
Surface ReadBackX11Window(HWND wnd);
// How long reading another program's clipboard waits for its answer (1000 ms unless set).
void SetX11ClipboardWait(int ms);
// What the X server shows in a screen rectangle, all windows included.
Surface ReadBackX11Screen(const RECT& area);

}  // namespace qf::present
