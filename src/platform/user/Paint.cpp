// The paint cycle: update areas, WM_NCPAINT / WM_ERASEBKGND / WM_PAINT, window DCs over
// the top-level surfaces, and the default erase with the class brush.
#include <algorithm>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiSurface.h"
#include "platform/user/UserHooks.h"
#include "platform/user/UserState.h"

namespace qf::user {

namespace {

// The DCs handed out for windows, with the window each belongs to.
std::unordered_map<HDC, HWND>& DCs() {
  static auto* dcs = new std::unordered_map<HDC, HWND>();
  return *dcs;
}

void AddUpdateRect(Window* w, RECT rc) {
  RECT client{0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top};
  RECT clipped;
  if (!IntersectRect(&clipped, &rc, &client)) return;
  for (auto& r : w->update)
    if (r.left <= clipped.left && r.top <= clipped.top && r.right >= clipped.right &&
        r.bottom >= clipped.bottom)
      return;  // already covered
  w->update.push_back(clipped);
  if (w->update.size() > 16) {
    // Keep the list short: a window with many small changes repaints their union.
    RECT u = w->update.front();
    for (auto& r : w->update) UnionRect(&u, &u, &r);
    w->update.assign(1, u);
  }
}

RECT UpdateBounds(const Window* w) {
  RECT u{};
  for (auto& r : w->update) UnionRect(&u, &u, &r);
  return u;
}

Window* TopLevelOfLocked(Window* w) {
  while (w && w->parent) w = FindLocked(w->parent);
  return w;
}

// The part of the top-level surface a window may draw on: its rectangle clipped by every
// ancestor's client area, in surface coordinates.
bool VisibleClipLocked(Window* w, RECT area, RECT& out) {
  Window* top = TopLevelOfLocked(w);
  POINT topOrigin{top->rect.left, top->rect.top};
  RECT clip = area;
  for (Window* a = FindLocked(w->parent); a; a = FindLocked(a->parent)) {
    RECT c = ClientScreenRectLocked(a);
    if (!IntersectRect(&clip, &clip, &c)) return false;
  }
  OffsetRect(&clip, -topOrigin.x, -topOrigin.y);
  out = clip;
  return !IsRectEmpty(&clip);
}

// Removes from `rgn` (device coordinates) the visible windows of `list` before `stop`
// (all when null); `offset` maps their parent-client rectangles to device coordinates.
void ExcludeWindowsLocked(HRGN rgn, const std::vector<HWND>& list, HWND stop, POINT offset) {
  for (HWND h : list) {
    if (h == stop) break;
    Window* o = FindLocked(h);
    if (!o || !(o->style & WS_VISIBLE)) continue;
    RECT r = o->rect;
    OffsetRect(&r, offset.x, offset.y);
    HRGN cut = CreateRectRgnIndirect(&r);
    CombineRgn(rgn, rgn, cut, RGN_DIFF);
    DeleteObject(cut);
  }
}

HDC MakeDCLocked(Window* w, bool windowArea, const RECT* clipIn) {
  Window* top = TopLevelOfLocked(w);
  if (!top->surface || !top->surface->store) return nullptr;
  RECT area = windowArea ? WindowScreenRectLocked(w) : ClientScreenRectLocked(w);
  POINT origin{area.left - top->rect.left, area.top - top->rect.top};
  RECT clip{};
  if (!VisibleClipLocked(w, area, clip)) clip = RECT{};
  RECT bounds{0, 0, top->surface->width, top->surface->height};
  if (!IntersectRect(&clip, &clip, &bounds)) clip = RECT{};
  OffsetRect(&clip, -origin.x, -origin.y);
  if (clipIn && !IntersectRect(&clip, &clip, clipIn)) clip = RECT{};
  HRGN visible = CreateRectRgnIndirect(&clip);
  // Children and the siblings above are cut out where the styles ask for it.
  if (w->style & WS_CLIPCHILDREN) {
    POINT off = windowArea ? POINT{w->client.left, w->client.top} : POINT{0, 0};
    ExcludeWindowsLocked(visible, w->children, nullptr, off);
  }
  if ((w->style & WS_CLIPSIBLINGS) && w->parent) {
    POINT off = windowArea ? POINT{-w->rect.left, -w->rect.top}
                           : POINT{-(w->rect.left + w->client.left), -(w->rect.top + w->client.top)};
    ExcludeWindowsLocked(visible, FindLocked(w->parent)->children, w->hwnd, off);
  }
  HDC dc = CreateSurfaceDC(top->surface->store, origin, visible);
  DeleteObject(visible);
  if (dc) DCs()[dc] = w->hwnd;
  return dc;
}

void ReleaseDCLocked(HDC dc) {
  auto it = DCs().find(dc);
  if (it == DCs().end()) return;
  DCs().erase(it);
  DeleteDC(dc);
}

void NotifySurfaceChanged(HWND wnd) {
  HWND top = GetAncestor(wnd, GA_ROOT);
  if (top) qf::present::CurrentPresenter().SurfaceChanged(top);
}

}  // namespace

void InvalidateLocked(Window* w, const RECT* clientRc, bool erase, ChildMode mode, bool frame) {
  RECT rc =
      clientRc ? *clientRc : RECT{0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top};
  if (frame) w->ncPaintPending = true;
  AddUpdateRect(w, rc);
  if (erase) w->erasePending = true;
  // Children share an invalidated parent's area unless the parent clips them out; a
  // caller may still ask for all children.
  if (mode == ChildMode::None || (mode == ChildMode::Default && (w->style & WS_CLIPCHILDREN))) return;
  for (HWND c : w->children) {
    Window* cw = FindLocked(c);
    if (!cw || !(cw->style & WS_VISIBLE)) continue;
    RECT overlap;
    if (!IntersectRect(&overlap, &rc, &cw->rect)) continue;
    RECT inChild = rc;
    OffsetRect(&inChild, -(cw->rect.left + cw->client.left), -(cw->rect.top + cw->client.top));
    InvalidateLocked(cw, &inChild, erase, mode, frame && !clientRc);
  }
}

bool HasPaintLocked(const Window* w) { return !w->update.empty() || w->internalPaint || w->ncPaintPending; }

void ValidateAllLocked(Window* w) {
  w->update.clear();
  w->erasePending = false;
  w->internalPaint = false;
}

bool EraseDefault(HWND wnd, HDC dc) {
  std::shared_ptr<WindowClass> cls = ClassOf(wnd);
  if (!cls || !cls->background || !dc) return false;
  RECT client;
  {
    std::lock_guard lock(S().mutex);
    Window* w = FindLocked(wnd);
    if (!w) return false;
    client = RECT{0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top};
  }
  // Class brushes may be system colour indexes + 1; the drawing layer knows both kinds.
  return FillRect(dc, &client, cls->background) != FALSE;
}

}  // namespace qf::user

using namespace qf::user;

BOOL InvalidateRect(HWND wnd, const RECT* rc, BOOL erase) {
  std::lock_guard lock(S().mutex);
  if (!wnd) {
    for (auto& [h, w] : S().windows)
      if (!w->parent) InvalidateLocked(w.get(), nullptr, erase != FALSE, ChildMode::All, true);
    WakeAllQueuesLocked();
    return TRUE;
  }
  Window* w = FindLocked(wnd);
  if (!w) return FALSE;
  InvalidateLocked(w, rc, erase != FALSE, ChildMode::Default, false);
  // Another thread may invalidate: the owner's loop must wake to paint.
  WakeQueue(*w->queue);
  return TRUE;
}

BOOL InvalidateRgn(HWND wnd, HRGN, BOOL erase) {
  // Without the drawing layer's region data the whole client area is invalidated, which
  // paints at least everything the region covered.
  return InvalidateRect(wnd, nullptr, erase);
}

BOOL ValidateRect(HWND wnd, const RECT* rc) {
  std::lock_guard lock(S().mutex);
  Window* w = FindLocked(wnd);
  if (!w) return FALSE;
  if (!rc) {
    ValidateAllLocked(w);
    return TRUE;
  }
  std::vector<RECT> keep;
  for (auto& r : w->update) {
    RECT inter;
    if (!IntersectRect(&inter, &r, rc)) {
      keep.push_back(r);
    } else if (!(inter.left == r.left && inter.top == r.top && inter.right == r.right &&
                 inter.bottom == r.bottom)) {
      // Split what stays into up to four bands.
      if (r.top < inter.top) keep.push_back(RECT{r.left, r.top, r.right, inter.top});
      if (inter.bottom < r.bottom) keep.push_back(RECT{r.left, inter.bottom, r.right, r.bottom});
      if (r.left < inter.left) keep.push_back(RECT{r.left, inter.top, inter.left, inter.bottom});
      if (inter.right < r.right) keep.push_back(RECT{inter.right, inter.top, r.right, inter.bottom});
    }
  }
  w->update = std::move(keep);
  if (w->update.empty()) w->erasePending = false;
  return TRUE;
}

BOOL GetUpdateRect(HWND wnd, RECT* rc, BOOL) {
  std::lock_guard lock(S().mutex);
  Window* w = FindLocked(wnd);
  if (!w) return FALSE;
  RECT u = UpdateBounds(w);
  if (rc) *rc = u;
  return IsRectEmpty(&u) ? FALSE : TRUE;
}

namespace {

// Sends the pending WM_NCPAINT and WM_ERASEBKGND of a window (and its children) now.
void EraseNow(HWND wnd, bool children) {
  bool nc = false;
  bool erase = false;
  std::vector<HWND> kids;
  {
    std::lock_guard lock(S().mutex);
    Window* w = FindLocked(wnd);
    if (!w || !IsVisibleLocked(w)) return;
    nc = w->ncPaintPending;
    w->ncPaintPending = false;
    erase = w->erasePending && !w->update.empty();
    if (children) kids = w->children;
  }
  if (nc) SendMessageW(wnd, WM_NCPAINT, 1, 0);
  if (erase) {
    HDC dc;
    {
      std::lock_guard lock(S().mutex);
      Window* w = FindLocked(wnd);
      if (!w) return;
      RECT u = UpdateBounds(w);
      dc = MakeDCLocked(w, false, &u);
    }
    LRESULT erased = SendMessageW(wnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    std::lock_guard lock(S().mutex);
    ReleaseDCLocked(dc);
    if (Window* w = FindLocked(wnd); w && erased) w->erasePending = false;
  }
  for (HWND c : kids) EraseNow(c, true);
}

void PaintNow(HWND wnd, bool children) {
  bool paint;
  std::vector<HWND> kids;
  {
    std::lock_guard lock(S().mutex);
    Window* w = FindLocked(wnd);
    if (!w || !IsVisibleLocked(w)) return;
    paint = HasPaintLocked(w);
    if (children) kids = w->children;
  }
  if (paint) SendMessageW(wnd, WM_PAINT, 0, 0);
  for (HWND c : kids) PaintNow(c, true);
}

}  // namespace

BOOL RedrawWindow(HWND wnd, const RECT* rc, HRGN, UINT flags) {
  {
    std::lock_guard lock(S().mutex);
    Window* w = FindLocked(wnd);
    if (!w) return FALSE;
    ChildMode mode = (flags & RDW_ALLCHILDREN)  ? ChildMode::All
                     : (flags & RDW_NOCHILDREN) ? ChildMode::None
                                                : ChildMode::Default;
    if (flags & RDW_INVALIDATE)
      InvalidateLocked(w, rc, (flags & RDW_ERASE) != 0, mode, (flags & RDW_FRAME) != 0);
    if (flags & RDW_INTERNALPAINT) w->internalPaint = true;
    if (flags & RDW_VALIDATE) {
      ValidateAllLocked(w);
      if (flags & RDW_NOFRAME) w->ncPaintPending = false;
    }
    WakeQueue(*w->queue);
  }
  bool children = !(flags & RDW_NOCHILDREN);
  if (flags & RDW_UPDATENOW) {
    EraseNow(wnd, children);
    PaintNow(wnd, children);
  } else if (flags & RDW_ERASENOW) {
    EraseNow(wnd, children);
  }
  return TRUE;
}

BOOL UpdateWindow(HWND wnd) {
  if (!IsWindow(wnd)) return FALSE;
  PaintNow(wnd, true);
  return TRUE;
}

HDC BeginPaint(HWND wnd, PAINTSTRUCT* ps) {
  if (!ps) return nullptr;
  bool nc;
  {
    std::lock_guard lock(S().mutex);
    Window* w = FindLocked(wnd);
    if (!w) return nullptr;
    nc = w->ncPaintPending;
    w->ncPaintPending = false;
  }
  HideCaret(wnd);
  if (nc) SendMessageW(wnd, WM_NCPAINT, 1, 0);
  HDC dc;
  bool erase;
  {
    std::lock_guard lock(S().mutex);
    Window* w = FindLocked(wnd);
    if (!w) return nullptr;
    RECT u = UpdateBounds(w);
    erase = w->erasePending;
    ValidateAllLocked(w);
    ps->rcPaint = u;
    dc = MakeDCLocked(w, false, &u);
  }
  ps->hdc = dc;
  ps->fErase = TRUE;
  if (erase) {
    // fErase tells the painter that the background still needs erasing.
    ps->fErase = SendMessageW(wnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? FALSE : TRUE;
  } else {
    ps->fErase = FALSE;
  }
  return dc;
}

BOOL EndPaint(HWND wnd, const PAINTSTRUCT* ps) {
  if (ps) {
    std::lock_guard lock(S().mutex);
    ReleaseDCLocked(ps->hdc);
  }
  ShowCaret(wnd);
  NotifySurfaceChanged(wnd);
  return TRUE;
}

HDC GetDCEx(HWND wnd, HRGN, DWORD flags) {
  std::lock_guard lock(S().mutex);
  if (!wnd) return nullptr;
  Window* w = FindLocked(wnd);
  if (!w) return nullptr;
  return MakeDCLocked(w, (flags & DCX_WINDOW) != 0, nullptr);
}

HDC GetDC(HWND wnd) { return GetDCEx(wnd, nullptr, DCX_CACHE); }
HDC GetWindowDC(HWND wnd) { return GetDCEx(wnd, nullptr, DCX_WINDOW | DCX_CACHE); }

int ReleaseDC(HWND wnd, HDC dc) {
  {
    std::lock_guard lock(S().mutex);
    if (DCs().find(dc) == DCs().end()) return 0;
    ReleaseDCLocked(dc);
  }
  if (wnd) NotifySurfaceChanged(wnd);
  return 1;
}

HWND WindowFromDC(HDC dc) {
  std::lock_guard lock(S().mutex);
  auto it = DCs().find(dc);
  return it == DCs().end() ? nullptr : it->second;
}

BOOL LockWindowUpdate(HWND) { return TRUE; }
