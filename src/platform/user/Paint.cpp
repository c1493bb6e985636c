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
  // The registry is never destroyed. Only DCs registered here are deleted by ReleaseDC, and
  // WindowFromDC looks windows up here.
  static auto* dcs = new std::unordered_map<HDC, HWND>();
  return *dcs;
}

RECT ClientBox(const Window* w) {
  // The client area is given in client coordinates, so its origin is always (0, 0).
  return RECT{0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top};
}

bool RgnEmpty(HRGN rgn) {
  RECT box;
  // A null region counts as empty.
  return !rgn || GetRgnBox(rgn, &box) == NULLREGION;
}

// Adds a client-coordinate region (clipped to the client area) to the update region.
void AddUpdateRgn(Window* w, HRGN rgn) {
  RECT client = ClientBox(w);
  HRGN part = CreateRectRgnIndirect(&client);
  // The added region is first cut to the client area, so the update region never reaches past the
  // client.
  CombineRgn(part, part, rgn, RGN_AND);
  // The update region is created on first use.
  if (!w->update) w->update = CreateRectRgn(0, 0, 0, 0);
  CombineRgn(w->update, w->update, part, RGN_OR);
  DeleteObject(part);
}

RECT UpdateBounds(const Window* w) {
  RECT u{};
  // Returns an empty rectangle when there is no region or it is empty.
  if (w->update && GetRgnBox(w->update, &u) == NULLREGION) u = RECT{};
  return u;
}

Window* TopLevelOfLocked(Window* w) {
  while (w && w->parent) w = FindLocked(w->parent);
  return w;
}

// The part of the top-level surface a window may draw on: its rectangle clipped by every
// ancestor's client area, in surface coordinates.
bool VisibleClipLocked(Window* w, RECT area, RECT& out) {
  // Window rectangles are in screen coordinates here. For example, a child at (100,50)-(300,150)
  // under a parent client of (80,40)-(250,200), with its top-level window at (60,20), clips to
  // (100,50)-(250,150) and ends up at (40,30)-(190,130).
  Window* top = TopLevelOfLocked(w);
  POINT topOrigin{top->rect.left, top->rect.top};
  RECT clip = area;
  for (Window* a = FindLocked(w->parent); a; a = FindLocked(a->parent)) {
    RECT c = ClientScreenRectLocked(a);
    // An ancestor that leaves nothing visible ends the walk with false.
    if (!IntersectRect(&clip, &clip, &c)) return false;
  }
  OffsetRect(&clip, -topOrigin.x, -topOrigin.y);
  out = clip;
  return !IsRectEmpty(&clip);
}

// Removes from `rgn` (device coordinates) the visible windows of `list` before `stop`
// (all when null); `offset` maps their parent-client rectangles to device coordinates.
void ExcludeWindowsLocked(HRGN rgn, const std::vector<HWND>& list, HWND stop, POINT offset) {
  // The list order decides what is cut: only windows before stop are removed. A visible window is
  // cut with its whole rectangle.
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

// Cuts `visible` (device coordinates whose origin is `dcOrigin` on screen) to the window
// regions of the window and its ancestors: nothing is drawn outside a shaped window.
void ClipToWindowRegionsLocked(Window* w, HRGN visible, POINT dcOrigin) {
  for (Window* a = w; a; a = FindLocked(a->parent)) {
    // Window regions are stored relative to their window, so each one is moved from that window's
    // screen position into DC coordinates before the AND.
    if (!a->regionHandle) continue;
    RECT ar = WindowScreenRectLocked(a);
    HRGN shape = CreateRectRgn(0, 0, 0, 0);
    CombineRgn(shape, a->regionHandle, nullptr, RGN_COPY);
    OffsetRgn(shape, ar.left - dcOrigin.x, ar.top - dcOrigin.y);
    CombineRgn(visible, visible, shape, RGN_AND);
    DeleteObject(shape);
  }
}

HDC MakeDCLocked(Window* w, bool windowArea, HRGN clipIn, HRGN excludeIn = nullptr) {
  Window* top = TopLevelOfLocked(w);
  // Returns null while the top-level window has no backing store.
  if (!top->surface || !top->surface->store) return nullptr;
  RECT area = windowArea ? WindowScreenRectLocked(w) : ClientScreenRectLocked(w);
  // The DC origin is where the area sits on the top-level surface.
  POINT origin{area.left - top->rect.left, area.top - top->rect.top};
  RECT clip{};
  if (!VisibleClipLocked(w, area, clip)) clip = RECT{};
  RECT bounds{0, 0, top->surface->width, top->surface->height};
  if (!IntersectRect(&clip, &clip, &bounds)) clip = RECT{};
  // The clip is built in surface coordinates and then shifted to DC coordinates. clipIn and
  // excludeIn are already in DC coordinates.
  OffsetRect(&clip, -origin.x, -origin.y);
  HRGN visible = CreateRectRgnIndirect(&clip);
  if (clipIn) CombineRgn(visible, visible, clipIn, RGN_AND);
  if (excludeIn) CombineRgn(visible, visible, excludeIn, RGN_DIFF);
  ClipToWindowRegionsLocked(w, visible, POINT{area.left, area.top});
  // Children and the siblings above are cut out where the styles ask for it.
  if (w->style & WS_CLIPCHILDREN) {
    // Child rectangles are in parent-client coordinates. A window DC starts at the window corner,
    // so the client offset is added.
    POINT off = windowArea ? POINT{w->client.left, w->client.top} : POINT{0, 0};
    ExcludeWindowsLocked(visible, w->children, nullptr, off);
  }
  if ((w->style & WS_CLIPSIBLINGS) && w->parent) {
    // Sibling rectangles are in parent-client coordinates. Subtracting this window's offset places
    // them in the DC.
    POINT off = windowArea ? POINT{-w->rect.left, -w->rect.top}
                           : POINT{-(w->rect.left + w->client.left), -(w->rect.top + w->client.top)};
    ExcludeWindowsLocked(visible, FindLocked(w->parent)->children, w->hwnd, off);
  }
  HDC dc = CreateSurfaceDC(top->surface->store, origin, visible);
  DeleteObject(visible);
  // The DC is registered with its window so that ReleaseDC and WindowFromDC can find it.
  if (dc) DCs()[dc] = w->hwnd;
  return dc;
}

void ReleaseDCLocked(HDC dc) {
  auto it = DCs().find(dc);
  // DCs that were not registered here are left alone.
  if (it == DCs().end()) return;
  DCs().erase(it);
  DeleteDC(dc);
}

void NotifySurfaceChanged(HWND wnd) {
  HWND top = GetAncestor(wnd, GA_ROOT);
  // The presenter works per top-level surface, so the root window is reported.
  if (top) qf::present::CurrentPresenter().SurfaceChanged(top);
}

}  // namespace

void InvalidateRgnLocked(Window* w, HRGN clientRgn, bool erase, ChildMode mode, bool frame) {
  RECT client = ClientBox(w);
  // A null region means the whole client area. The temporary region is deleted at the end.
  HRGN whole = clientRgn ? nullptr : CreateRectRgnIndirect(&client);
  HRGN rgn = clientRgn ? clientRgn : whole;
  // A frame invalidation marks WM_NCPAINT as pending even when the client region is empty.
  if (frame) w->ncPaintPending = true;
  AddUpdateRgn(w, rgn);
  if (erase) w->erasePending = true;
  // Children share an invalidated parent's area unless the parent clips them out; a
  // caller may still ask for all children. Each child takes only the part over it.
  if (mode != ChildMode::None && !(mode == ChildMode::Default && (w->style & WS_CLIPCHILDREN))) {
    for (HWND c : w->children) {
      Window* cw = FindLocked(c);
      if (!cw || !(cw->style & WS_VISIBLE)) continue;
      HRGN part = CreateRectRgnIndirect(&cw->rect);
      if (CombineRgn(part, part, rgn, RGN_AND) != NULLREGION) {
        // Child rectangles are in parent-client coordinates. Subtracting the child's position and
        // client offset moves the part into the child's client coordinates.
        OffsetRgn(part, -(cw->rect.left + cw->client.left), -(cw->rect.top + cw->client.top));
        // Frames are passed on only when the whole client was invalidated, not for a partial
        // region.
        InvalidateRgnLocked(cw, part, erase, mode, frame && !clientRgn);
      }
      DeleteObject(part);
    }
  }
  if (whole) DeleteObject(whole);
}

void InvalidateLocked(Window* w, const RECT* clientRc, bool erase, ChildMode mode, bool frame) {
  if (!clientRc) {
    InvalidateRgnLocked(w, nullptr, erase, mode, frame);
    return;
  }
  HRGN rgn = CreateRectRgnIndirect(clientRc);
  InvalidateRgnLocked(w, rgn, erase, mode, frame);
  DeleteObject(rgn);
}

bool UpdateEmptyLocked(const Window* w) { return RgnEmpty(w->update); }

HWND InvertCaretLocked(Window* w, const RECT& rc) {
  // Inverting the same rectangle twice restores it, which is how the caret blinks. The top-level
  // window is returned for presenting.
  HDC dc = MakeDCLocked(w, false, nullptr);
  if (!dc) return nullptr;
  PatBlt(dc, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, DSTINVERT);
  ReleaseDCLocked(dc);
  return TopLevelOfLocked(w)->hwnd;
}

bool HasPaintLocked(const Window* w) {
  // WM_PAINT is pending for any update region, an internal paint request or a pending non-client
  // paint.
  return !UpdateEmptyLocked(w) || w->internalPaint || w->ncPaintPending;
}

void ValidateAllLocked(Window* w) {
  // The pending non-client paint is kept. BeginPaint and EraseNow clear it when they send
  // WM_NCPAINT.
  if (w->update) SetRectRgn(w->update, 0, 0, 0, 0);
  w->erasePending = false;
  w->internalPaint = false;
}

bool EraseDefault(HWND wnd, HDC dc) {
  std::shared_ptr<WindowClass> cls = ClassOf(wnd);
  // Returns false without a class brush or DC, which callers can treat as not erased.
  if (!cls || !cls->background || !dc) return false;
  RECT client;
  {
    // Only the client size is read under the lock; the fill runs without it.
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
  // A null window invalidates every top-level window with frames and all children, and wakes every
  // queue, since the windows may belong to several threads.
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

BOOL InvalidateRgn(HWND wnd, HRGN rgn, BOOL erase) {
  // A null region means the whole window.
  if (!rgn) return InvalidateRect(wnd, nullptr, erase);
  std::lock_guard lock(S().mutex);
  Window* w = FindLocked(wnd);
  if (!w) return FALSE;
  InvalidateRgnLocked(w, rgn, erase != FALSE, ChildMode::Default, false);
  WakeQueue(*w->queue);
  return TRUE;
}

namespace {

// Takes a client-coordinate region out of the update region.
BOOL ValidateRgnLocked(HWND wnd, HRGN rgn) {
  Window* w = FindLocked(wnd);
  if (!w) return FALSE;
  if (!rgn) {
    ValidateAllLocked(w);
    return TRUE;
  }
  if (w->update) CombineRgn(w->update, w->update, rgn, RGN_DIFF);
  // The erase flag is cleared only when nothing is left to paint.
  if (UpdateEmptyLocked(w)) w->erasePending = false;
  return TRUE;
}

}  // namespace

BOOL ValidateRect(HWND wnd, const RECT* rc) {
  std::lock_guard lock(S().mutex);
  if (!rc) return ValidateRgnLocked(wnd, nullptr);
  HRGN rgn = CreateRectRgnIndirect(rc);
  BOOL ok = ValidateRgnLocked(wnd, rgn);
  DeleteObject(rgn);
  return ok;
}

BOOL ValidateRgn(HWND wnd, HRGN rgn) {
  std::lock_guard lock(S().mutex);
  return ValidateRgnLocked(wnd, rgn);
}

BOOL GetUpdateRect(HWND wnd, RECT* rc, BOOL) {
  std::lock_guard lock(S().mutex);
  Window* w = FindLocked(wnd);
  if (!w) return FALSE;
  RECT u = UpdateBounds(w);
  // The erase argument is ignored, and the result reports whether the area is non-empty.
  if (rc) *rc = u;
  return IsRectEmpty(&u) ? FALSE : TRUE;
}

int GetUpdateRgn(HWND wnd, HRGN rgn, BOOL) {
  std::lock_guard lock(S().mutex);
  Window* w = FindLocked(wnd);
  if (!w || !rgn) return ERROR;
  // A window that never had an update region answers NULLREGION with an empty region.
  if (!w->update) return SetRectRgn(rgn, 0, 0, 0, 0) ? NULLREGION : ERROR;
  // The CombineRgn result gives the complexity of the copied region.
  return CombineRgn(rgn, w->update, nullptr, RGN_COPY);
}

namespace {

// Sends the pending WM_NCPAINT and WM_ERASEBKGND of a window (and its children) now.
void EraseNow(HWND wnd, bool children) {
  bool nc = false;
  bool erase = false;
  std::vector<HWND> kids;
  {
    // The state is read and cleared under the lock, which is released before each SendMessageW,
    // because the window procedure may call back into functions that take it.
    std::lock_guard lock(S().mutex);
    Window* w = FindLocked(wnd);
    if (!w || !IsVisibleLocked(w)) return;
    nc = w->ncPaintPending;
    w->ncPaintPending = false;
    // Nothing is erased when the update region is already empty.
    erase = w->erasePending && !UpdateEmptyLocked(w);
    if (children) kids = w->children;
  }
  if (nc) SendMessageW(wnd, WM_NCPAINT, 1, 0);
  if (erase) {
    HDC dc;
    {
      std::lock_guard lock(S().mutex);
      Window* w = FindLocked(wnd);
      if (!w) return;
      // The erase DC is clipped to the update region.
      dc = MakeDCLocked(w, false, w->update);
    }
    LRESULT erased = SendMessageW(wnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    std::lock_guard lock(S().mutex);
    ReleaseDCLocked(dc);
    // The erase stays pending unless the handler returned nonzero.
    if (Window* w = FindLocked(wnd); w && erased) w->erasePending = false;
  }
  // The list of children is copied under the lock, so windows created or destroyed during the
  // sends do not upset the walk.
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
  // WM_PAINT is sent directly. If the handler does not validate, GetMessageW keeps reporting the
  // paint.
  if (paint) SendMessageW(wnd, WM_PAINT, 0, 0);
  for (HWND c : kids) PaintNow(c, true);
}

}  // namespace

BOOL RedrawWindow(HWND wnd, const RECT* rc, HRGN rgn, UINT flags) {
  {
    std::lock_guard lock(S().mutex);
    Window* w = FindLocked(wnd);
    if (!w) return FALSE;
    // RDW_ALLCHILDREN overrides RDW_NOCHILDREN.
    ChildMode mode = (flags & RDW_ALLCHILDREN)  ? ChildMode::All
                     : (flags & RDW_NOCHILDREN) ? ChildMode::None
                                                : ChildMode::Default;
    bool erase = (flags & RDW_ERASE) != 0;
    bool frame = (flags & RDW_FRAME) != 0;
    // A region takes priority over the rectangle.
    if ((flags & RDW_INVALIDATE) && rgn)
      InvalidateRgnLocked(w, rgn, erase, mode, frame);
    else if (flags & RDW_INVALIDATE)
      InvalidateLocked(w, rc, erase, mode, frame);
    if (flags & RDW_INTERNALPAINT) w->internalPaint = true;
    // Validation runs after any invalidation in the same call, so both flags together leave
    // nothing to paint. RDW_NOFRAME clears the pending non-client paint only together with
    // RDW_VALIDATE.
    if (flags & RDW_VALIDATE) {
      ValidateAllLocked(w);
      if (flags & RDW_NOFRAME) w->ncPaintPending = false;
    }
    WakeQueue(*w->queue);
  }
  bool children = !(flags & RDW_NOCHILDREN);
  // RDW_UPDATENOW erases before it paints. RDW_ERASENOW alone only erases.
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
  // Children are painted as well.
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
  // The caret is hidden for the whole paint and shown again in EndPaint, so its inverted pixels
  // are not mixed with new drawing.
  HideCaret(wnd);
  // The frame is painted first, with the lock released.
  if (nc) SendMessageW(wnd, WM_NCPAINT, 1, 0);
  HDC dc;
  bool erase;
  {
    std::lock_guard lock(S().mutex);
    Window* w = FindLocked(wnd);
    if (!w) return nullptr;
    // The DC is clipped to the exact update region; rcPaint is its bounding box.
    ps->rcPaint = UpdateBounds(w);
    erase = w->erasePending;
    dc = MakeDCLocked(w, false, w->update);
    // Validation happens before the painter runs, so anything invalidated during painting stays
    // pending for the next round.
    ValidateAllLocked(w);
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
    // Only a DC this file registered is released.
    ReleaseDCLocked(ps->hdc);
  }
  ShowCaret(wnd);
  // The finished paint is presented.
  NotifySurfaceChanged(wnd);
  return TRUE;
}

HDC GetDCEx(HWND wnd, HRGN clip, DWORD flags) {
  std::lock_guard lock(S().mutex);
  if (!wnd) return nullptr;
  Window* w = FindLocked(wnd);
  if (!w) return nullptr;
  // DCX_INTERSECTRGN cuts the DC to a caller's region, DCX_EXCLUDERGN cuts the region
  // out (device coordinates).
  return MakeDCLocked(w, (flags & DCX_WINDOW) != 0, (flags & DCX_INTERSECTRGN) ? clip : nullptr,
                      (flags & DCX_EXCLUDERGN) ? clip : nullptr);
}

HDC GetDC(HWND wnd) { return GetDCEx(wnd, nullptr, DCX_CACHE); }
HDC GetWindowDC(HWND wnd) { return GetDCEx(wnd, nullptr, DCX_WINDOW | DCX_CACHE); }

int ReleaseDC(HWND wnd, HDC dc) {
  {
    std::lock_guard lock(S().mutex);
    // Returns 0 for a DC that was not handed out here.
    if (DCs().find(dc) == DCs().end()) return 0;
    ReleaseDCLocked(dc);
  }
  // The presenter is told only when a window is given.
  if (wnd) NotifySurfaceChanged(wnd);
  return 1;
}

HWND WindowFromDC(HDC dc) {
  std::lock_guard lock(S().mutex);
  auto it = DCs().find(dc);
  return it == DCs().end() ? nullptr : it->second;
}

// This always succeeds and changes nothing.
BOOL LockWindowUpdate(HWND) { return TRUE; }
