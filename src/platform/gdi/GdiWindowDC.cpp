// Makes the window manager's DCs real drawing DCs: when the windowing layer is part of
// the build, GetDC/BeginPaint get their DCs from here, over the top-level window's
// backing store.
#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiSurface.h"

#if __has_include("platform/user/UserHooks.h")
#include "platform/user/UserHooks.h"

namespace {

HDC createWindowDC(const qf::user::WindowDCTarget& t) {
  return CreatePixelsDC(t.pixels, t.width, t.height, t.origin, t.clip);
}
void releaseWindowDC(HDC dc) { DeleteDC(dc); }
bool fillWindowRect(HDC dc, const RECT& rc, HBRUSH brush) { return FillRect(dc, &rc, brush) != FALSE; }

const qf::user::DCProvider kProvider{&createWindowDC, &releaseWindowDC, &fillWindowRect};
const bool kInstalled = [] {
  qf::user::SetDCProvider(&kProvider);
  return true;
}();

}  // namespace
#endif
