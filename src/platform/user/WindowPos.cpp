// Position, size, z-order and visibility: SetWindowPos with WM_WINDOWPOSCHANGING/CHANGED,
// ShowWindow with the minimized and maximized states, and coordinate mapping.
#include <algorithm>

#include "platform/user/UserState.h"

namespace qf::user {

void ActivateWindow(HWND wnd, WPARAM how);  // Input.cpp
void ActivateNextAfterHiding(HWND hidden);  // Input.cpp

namespace {

// Takes the window out of its sibling list (the parent's children, or the top-level list for a
// parentless window) and inserts it again; the front of a list is the top of the stack, since the
// hit tests below scan from the front and take the first match. HWND_TOPMOST and HWND_NOTOPMOST
// change the flag before placement, so the skip past topmost siblings sees the new state. It must
// run with the state mutex held, as SetWindowPos does.
void ApplyZOrderLocked(Window* w, HWND after) {
  auto& s = S();
  std::vector<HWND>& list = w->parent ? FindLocked(w->parent)->children : s.topLevel;
  list.erase(std::remove(list.begin(), list.end(), w->hwnd), list.end());
  if (after == HWND_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
  if (after == HWND_NOTOPMOST) w->exStyle &= ~WS_EX_TOPMOST;
  auto isTopmost = [](HWND h) {
    Window* o = FindLocked(h);
    return o && (o->exStyle & WS_EX_TOPMOST);
  };
  std::vector<HWND>::iterator pos;
  // The end of the list is the bottom of the stack.
  if (after == HWND_BOTTOM) {
    pos = list.end();
  } else if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
    pos = list.begin();
    // Non-topmost top-level windows stay below the topmost ones.
    if (!w->parent && !(w->exStyle & WS_EX_TOPMOST))
      while (pos != list.end() && isTopmost(*pos)) ++pos;
  } else {
    // Any other handle puts the window straight after that sibling: with {A,B,C}, moving B after C
    // erases it to {A,C}, finds C at index 1 and inserts at index 2, giving {A,C,B}. A handle not
    // in the list leaves find at end, so the window goes to the bottom.
    pos = std::find(list.begin(), list.end(), after);
    if (pos != list.end()) ++pos;
  }
  list.insert(pos, w->hwnd);
}

}  // namespace

}  // namespace qf::user

using namespace qf::user;

// Works in three steps: it snapshots the window under the lock; it sends WM_WINDOWPOSCHANGING and
// WM_NCCALCSIZE with the lock released; then it commits under the lock again. After that it tells
// the presenter, activates, redraws and sends WM_WINDOWPOSCHANGED. It returns FALSE only when the
// handle is unknown at either locked step.
BOOL SetWindowPos(HWND wnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  WINDOWPOS wp;
  RECT oldRect;
  RECT oldClient;
  bool wasVisible;
  bool topLevel;
  {
    std::lock_guard lock(S().mutex);
    Window* w = FindLocked(wnd);
    if (!w) return FALSE;
    oldRect = w->rect;
    oldClient = w->client;
    wasVisible = (w->style & WS_VISIBLE) != 0;
    topLevel = !w->parent;
    // Missing coordinates are filled from the current rectangle so that the comparisons below can
    // drop moves and sizes that change nothing.
    if (flags & SWP_NOMOVE) {
      x = oldRect.left;
      y = oldRect.top;
    }
    if (flags & SWP_NOSIZE) {
      cx = oldRect.right - oldRect.left;
      cy = oldRect.bottom - oldRect.top;
    }
    // A request equal to the current state is marked as no change, so it causes no invalidation
    // and no presenter move. For a window at (10,20) of 100x50, a call with 10,20,200,50 gains
    // SWP_NOMOVE but not SWP_NOSIZE.
    if (x == oldRect.left && y == oldRect.top) flags |= SWP_NOMOVE;
    if (cx == oldRect.right - oldRect.left && cy == oldRect.bottom - oldRect.top) flags |= SWP_NOSIZE;
    // A show for a window that is already visible, or a hide for one that is already hidden, is
    // dropped. From here on, the show and hide flags mean a real change of visibility.
    if (((flags & SWP_SHOWWINDOW) && wasVisible) || ((flags & SWP_HIDEWINDOW) && !wasVisible))
      flags &= ~(SWP_SHOWWINDOW | SWP_HIDEWINDOW);
  }
  wp.hwnd = wnd;
  wp.hwndInsertAfter = insertAfter;
  wp.x = x;
  wp.y = y;
  // Negative sizes are clamped to 0 before the handler sees them.
  wp.cx = std::max(0, cx);
  wp.cy = std::max(0, cy);
  wp.flags = flags;
  if (!(flags & SWP_NOSENDCHANGING))
    SendMessageW(wnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
  // The WM_WINDOWPOSCHANGING handler may rewrite wp, so its values are clamped again and compared
  // once more with the old rectangle.
  if (wp.cx < 0) wp.cx = 0;
  if (wp.cy < 0) wp.cy = 0;
  if (!(wp.flags & SWP_NOMOVE) && wp.x == oldRect.left && wp.y == oldRect.top) wp.flags |= SWP_NOMOVE;
  if (!(wp.flags & SWP_NOSIZE) && wp.cx == oldRect.right - oldRect.left &&
      wp.cy == oldRect.bottom - oldRect.top)
    wp.flags |= SWP_NOSIZE;

  // The new rectangle is in the same coordinates as w->rect. SWP_NOMOVE shifts it back to the old
  // origin but keeps the new size, and SWP_NOSIZE keeps the old size at the new origin.
  RECT newRect{wp.x, wp.y, wp.x + wp.cx, wp.y + wp.cy};
  if (wp.flags & SWP_NOMOVE) OffsetRect(&newRect, oldRect.left - wp.x, oldRect.top - wp.y);
  if (wp.flags & SWP_NOSIZE) {
    newRect.right = newRect.left + (oldRect.right - oldRect.left);
    newRect.bottom = newRect.top + (oldRect.bottom - oldRect.top);
  }
  bool sized = !(wp.flags & SWP_NOSIZE);
  // w->client is stored relative to the window's top-left corner. By default the old offsets are
  // carried to the new origin: a client of {4,24,96,76} with newRect at (200,100) gives
  // {204,124,296,176}.
  RECT newClientAbs{newRect.left + oldClient.left, newRect.top + oldClient.top,
                    newRect.left + oldClient.right, newRect.top + oldClient.bottom};
  // With TRUE, WM_NCCALCSIZE gets the proposed window rectangle in rgrc[0], the old window
  // rectangle in rgrc[1] and the old client area in the same coordinates in rgrc[2]. The handler
  // returns the new client area in rgrc[0].
  if (sized || (wp.flags & SWP_FRAMECHANGED)) {
    NCCALCSIZE_PARAMS p;
    p.rgrc[0] = newRect;
    p.rgrc[1] = oldRect;
    p.rgrc[2] = RECT{oldRect.left + oldClient.left, oldRect.top + oldClient.top,
                     oldRect.left + oldClient.right, oldRect.top + oldClient.bottom};
    p.lppos = &wp;
    SendMessageW(wnd, WM_NCCALCSIZE, TRUE, reinterpret_cast<LPARAM>(&p));
    newClientAbs = p.rgrc[0];
  }
  // These are read from wp.flags after the messages, so a handler that sets or clears the show and
  // hide flags decides what happens.
  bool showing = (wp.flags & SWP_SHOWWINDOW) != 0;
  bool hiding = (wp.flags & SWP_HIDEWINDOW) != 0;
  {
    std::lock_guard lock(S().mutex);
    Window* w = FindLocked(wnd);
    // The window may have been destroyed while the messages ran.
    if (!w) return FALSE;
    // Before moving, the area the window leaves in its parent must repaint.
    if (Window* p = FindLocked(w->parent); p && wasVisible && (hiding || !(wp.flags & SWP_NOMOVE) || sized))
      InvalidateLocked(p, &oldRect, true, ChildMode::Default, false);
    w->rect = newRect;
    // The client area is stored relative to newRect again. std::max turns an inverted client area
    // from WM_NCCALCSIZE into zero width or height: a left of 50 with a right of 40 gives a width
    // of 0.
    w->client = RECT{newClientAbs.left - newRect.left, newClientAbs.top - newRect.top,
                     std::max(newClientAbs.left, newClientAbs.right) - newRect.left,
                     std::max(newClientAbs.top, newClientAbs.bottom) - newRect.top};
    // hwndInsertAfter comes from wp, so a WM_WINDOWPOSCHANGING handler can redirect the z-order.
    if (!(wp.flags & SWP_NOZORDER)) ApplyZOrderLocked(w, wp.hwndInsertAfter);
    if (showing) w->style |= WS_VISIBLE;
    if (hiding) w->style &= ~WS_VISIBLE;
    // The surface takes the whole window size, frame included.
    if (w->surface && (sized || showing))
      w->surface->Resize(newRect.right - newRect.left, newRect.bottom - newRect.top);
    if (!(wp.flags & SWP_NOREDRAW) && (showing || sized || (wp.flags & SWP_FRAMECHANGED)))
      InvalidateLocked(w, nullptr, true, showing ? ChildMode::All : ChildMode::Default, true);
    if (showing) w->everShown = true;
    WakeQueue(*w->queue);
  }
  // The presenter is told only about top-level windows, and only once the lock is released.
  if (topLevel) {
    if (showing) qf::present::CurrentPresenter().WindowShown(wnd);
    if (hiding) qf::present::CurrentPresenter().WindowHidden(wnd);
    if (!(wp.flags & SWP_NOMOVE) || sized) qf::present::CurrentPresenter().WindowMoved(wnd);
  }
  // Only a top-level window is activated on show. A hide passes activation on whether or not
  // SWP_NOACTIVATE is set.
  if (showing && topLevel && !(wp.flags & SWP_NOACTIVATE)) ActivateWindow(wnd, WA_ACTIVE);
  if (hiding) ActivateNextAfterHiding(wnd);
  // RDW_ERASENOW erases at once what the InvalidateLocked call above marked.
  if ((showing || sized || (wp.flags & SWP_FRAMECHANGED)) && !(wp.flags & SWP_NOREDRAW))
    RedrawWindow(wnd, nullptr, nullptr, RDW_ERASENOW | RDW_ALLCHILDREN);
  // Handlers receive the final wp, with the move and size flags normalized as above.
  SendMessageW(wnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
  return TRUE;
}

// A FALSE repaint adds SWP_NOREDRAW, so SetWindowPos neither invalidates nor redraws.
BOOL MoveWindow(HWND wnd, int x, int y, int width, int height, BOOL repaint) {
  return SetWindowPos(wnd, nullptr, x, y, width, height,
                      SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

// HWND_TOP puts the window at the front of its list, but still below topmost siblings if it is a
// non-topmost top-level window. With no show flag, SetWindowPos does not activate it.
BOOL BringWindowToTop(HWND wnd) { return SetWindowPos(wnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

namespace {

// DefWindowProcW fills in the defaults first, and then the window's own procedure may change them.
// A position of (-8,-8) with a size of (1936,1096) gives {-8,-8,1928,1088}.
RECT MaximizedRect(HWND wnd) {
  MINMAXINFO mmi;
  DefWindowProcW(wnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
  SendMessageW(wnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
  return RECT{mmi.ptMaxPosition.x, mmi.ptMaxPosition.y, mmi.ptMaxPosition.x + mmi.ptMaxSize.x,
              mmi.ptMaxPosition.y + mmi.ptMaxSize.y};
}

}  // namespace

// Handles that are not recorded here are passed to ShowForeign. The state is read once under the
// lock; the rest runs unlocked because it sends messages. The minimize, maximize and restore paths
// return the earlier visibility. The plain show path returns TRUE when the window was already
// visible and FALSE when it had to be shown, and SW_HIDE returns FALSE for a window that is
// already hidden.
BOOL ShowWindow(HWND wnd, int cmd) {
  if (IsForeignHandle(wnd)) return ShowForeign(wnd, cmd) ? TRUE : FALSE;
  DWORD style;
  RECT rect;
  RECT normal;
  bool child;
  {
    std::lock_guard lock(S().mutex);
    Window* w = FindLocked(wnd);
    if (!w) return FALSE;
    style = w->style;
    rect = w->rect;
    normal = w->normalRect;
    child = w->parent != nullptr;
  }
  bool wasVisible = (style & WS_VISIBLE) != 0;
  bool minimized = (style & WS_MINIMIZE) != 0;
  bool maximized = (style & WS_MAXIMIZE) != 0;
  UINT swp = SWP_NOZORDER;
  // Child windows are never activated by any command.
  if (child) swp |= SWP_NOACTIVATE;

  // The current rectangle is saved as the normal one only when the window is neither minimized nor
  // maximized. Going from maximized to minimized therefore keeps the rectangle from before
  // maximizing.
  auto setState = [&](DWORD add, DWORD remove) {
    std::lock_guard lock(S().mutex);
    if (Window* w = FindLocked(wnd)) {
      if (!(w->style & (WS_MINIMIZE | WS_MAXIMIZE))) w->normalRect = w->rect;
      w->style = (w->style | add) & ~remove;
    }
  };

  switch (cmd) {
    case SW_HIDE:
      if (!wasVisible) return FALSE;
      // WM_SHOWWINDOW goes out before the visibility changes.
      SendMessageW(wnd, WM_SHOWWINDOW, FALSE, 0);
      SetWindowPos(wnd, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | swp | SWP_NOACTIVATE);
      return TRUE;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE: {
      if (!wasVisible) SendMessageW(wnd, WM_SHOWWINDOW, TRUE, 0);
      setState(WS_MINIMIZE, WS_MAXIMIZE);
      // Minimized windows park off screen, as on the real system.
      SetWindowPos(wnd, nullptr, -32000, -32000, 160, 28,
                   SWP_SHOWWINDOW | SWP_FRAMECHANGED | swp | (cmd == SW_SHOWMINIMIZED ? 0 : SWP_NOACTIVATE));
      // Only SW_SHOWMINIMIZED may activate; SW_MINIMIZE and SW_SHOWMINNOACTIVE add SWP_NOACTIVATE.
      return wasVisible;
    }
    case SW_SHOWMAXIMIZED: {
      if (!wasVisible) SendMessageW(wnd, WM_SHOWWINDOW, TRUE, 0);
      setState(WS_MAXIMIZE, WS_MINIMIZE);
      // This sends WM_GETMINMAXINFO, so it runs with no lock held.
      RECT r = MaximizedRect(wnd);
      SetWindowPos(wnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                   SWP_SHOWWINDOW | SWP_FRAMECHANGED | swp);
      return wasVisible;
    }
    case SW_RESTORE:
    case SW_SHOWNORMAL:
    case SW_SHOWDEFAULT:
      // Both state flags are cleared directly rather than through setState, which would overwrite
      // normalRect with the minimized or maximized rectangle. The window then moves to the normal
      // rectangle read at the start.
      if (minimized || maximized) {
        if (!wasVisible) SendMessageW(wnd, WM_SHOWWINDOW, TRUE, 0);
        {
          std::lock_guard lock(S().mutex);
          if (Window* w = FindLocked(wnd)) w->style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
        }
        SetWindowPos(wnd, nullptr, normal.left, normal.top, normal.right - normal.left,
                     normal.bottom - normal.top, SWP_SHOWWINDOW | SWP_FRAMECHANGED | swp);
        return wasVisible;
      }
      // Restoring a window that is neither minimized nor maximized acts as a plain show.
      [[fallthrough]];
    case SW_SHOW:
    case SW_SHOWNA:
    case SW_SHOWNOACTIVATE:
    default:
      // An already visible window only gets activated, and only if it is top-level and the command
      // is not one of the no-activate ones.
      if (wasVisible) {
        if (cmd != SW_SHOWNA && cmd != SW_SHOWNOACTIVATE && !child) ActivateWindow(wnd, WA_ACTIVE);
        return TRUE;
      }
      SendMessageW(wnd, WM_SHOWWINDOW, TRUE, 0);
      if (cmd == SW_SHOWNA || cmd == SW_SHOWNOACTIVATE) swp |= SWP_NOACTIVATE;
      SetWindowPos(wnd, nullptr, 0, 0, 0, 0, SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE | swp);
      (void)rect;
      return FALSE;
  }
}

// The answer comes from IsVisibleLocked, not only from the window's own WS_VISIBLE bit.
BOOL IsWindowVisible(HWND wnd) {
  std::lock_guard lock(S().mutex);
  Window* w = FindLocked(wnd);
  return w && IsVisibleLocked(w) ? TRUE : FALSE;
}

// Both tests read the style through GetWindowLongPtrW, so they take the lock through that call.
BOOL IsIconic(HWND wnd) { return (GetWindowLongPtrW(wnd, GWL_STYLE) & WS_MINIMIZE) ? TRUE : FALSE; }
BOOL IsZoomed(HWND wnd) { return (GetWindowLongPtrW(wnd, GWL_STYLE) & WS_MAXIMIZE) ? TRUE : FALSE; }

namespace {

// The desktop window has no record of its own: its window and client rectangles are the
// screen's.
BOOL desktopRectLocked(HWND wnd, RECT* rc) {
  if (!rc || !wnd || wnd != S().desktop) return FALSE;
  *rc = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  return TRUE;
}

}  // namespace

BOOL GetWindowRect(HWND wnd, RECT* rc) {
  std::lock_guard lock(S().mutex);
  Window* w = FindLocked(wnd);
  // An unknown handle or a null rc falls through to the desktop check. The desktop handle, which
  // has no record, reports the screen, and any other such handle gives FALSE.
  if (!w || !rc) return desktopRectLocked(wnd, rc);
  *rc = WindowScreenRectLocked(w);
  return TRUE;
}

BOOL GetClientRect(HWND wnd, RECT* rc) {
  std::lock_guard lock(S().mutex);
  Window* w = FindLocked(wnd);
  if (!w || !rc) return desktopRectLocked(wnd, rc);
  *rc = RECT{0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top};
  return TRUE;
}

BOOL ClientToScreen(HWND wnd, POINT* pt) {
  std::lock_guard lock(S().mutex);
  Window* w = FindLocked(wnd);
  if (!w || !pt) return FALSE;
  // ClientOriginScreenLocked gives the client area's top-left corner in screen coordinates;
  // ScreenToClient subtracts the same offset.
  POINT o = ClientOriginScreenLocked(w);
  pt->x += o.x;
  pt->y += o.y;
  return TRUE;
}

BOOL ScreenToClient(HWND wnd, POINT* pt) {
  std::lock_guard lock(S().mutex);
  Window* w = FindLocked(wnd);
  if (!w || !pt) return FALSE;
  POINT o = ClientOriginScreenLocked(w);
  pt->x -= o.x;
  pt->y -= o.y;
  return TRUE;
}

// A handle with no record, the null one included, counts as the screen, with its origin at (0,0).
// For a from-origin of (100,50) and a to-origin of (30,10), each point shifts by (70,40) and the
// call returns MAKELONG(70, 40). Both parts are cut to 16 bits.
int MapWindowPoints(HWND from, HWND to, POINT* pts, UINT count) {
  std::lock_guard lock(S().mutex);
  POINT a{0, 0};
  POINT b{0, 0};
  if (Window* w = FindLocked(from)) a = ClientOriginScreenLocked(w);
  if (Window* w = FindLocked(to)) b = ClientOriginScreenLocked(w);
  int dx = a.x - b.x;
  int dy = a.y - b.y;
  for (UINT i = 0; i < count; ++i) {
    pts[i].x += dx;
    pts[i].y += dy;
  }
  return MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy));
}

// Returns the earlier disabled state. WM_ENABLE is sent after the style changes and the lock is
// released.
BOOL EnableWindow(HWND wnd, BOOL enable) {
  bool wasDisabled;
  {
    std::lock_guard lock(S().mutex);
    Window* w = FindLocked(wnd);
    if (!w) return FALSE;
    wasDisabled = (w->style & WS_DISABLED) != 0;
    // No change means no message: a window that is already disabled and gets FALSE returns TRUE at
    // once.
    if (wasDisabled == !enable) return wasDisabled;
    if (enable)
      w->style &= ~WS_DISABLED;
    else
      w->style |= WS_DISABLED;
  }
  // On disable, the focus is dropped if it is on the window or one of its descendants, and the
  // capture is released if the window holds it.
  if (!enable) {
    HWND focus = GetFocus();
    if (focus == wnd || IsChild(wnd, focus)) SetFocus(nullptr);
    if (GetCapture() == wnd) ReleaseCapture();
  }
  SendMessageW(wnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND wnd) {
  std::lock_guard lock(S().mutex);
  Window* w = FindLocked(wnd);
  return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

namespace {

// With no region, the whole rectangle counts. Region rectangles are in window coordinates, so the
// point is first made relative to the window's top-left corner on screen.
bool InRegionLocked(const Window* w, POINT screenPt) {
  if (!w->hasRegion) return true;
  RECT wr = WindowScreenRectLocked(w);
  POINT p{screenPt.x - wr.left, screenPt.y - wr.top};
  for (auto& r : w->region)
    if (PtInRect(&r, p)) return true;
  return false;
}

// Children are scanned front to back, and the first visible one hit wins. The search goes deeper
// only when the point is inside that child's client area, so a point on a child's frame returns
// the child itself. WS_EX_TRANSPARENT children are passed over only when skipTransparent is set.
HWND ChildAtLocked(Window* parent, POINT screenPt, bool skipTransparent) {
  for (HWND c : parent->children) {
    Window* cw = FindLocked(c);
    if (!cw || !(cw->style & WS_VISIBLE)) continue;
    if (skipTransparent && (cw->exStyle & WS_EX_TRANSPARENT)) continue;
    RECT r = WindowScreenRectLocked(cw);
    if (!PtInRect(&r, screenPt) || !InRegionLocked(cw, screenPt)) continue;
    if (cw->style & WS_DISABLED) return c;  // disabled children take the point (and ignore it)
    RECT cr = ClientScreenRectLocked(cw);
    if (PtInRect(&cr, screenPt))
      if (HWND deeper = ChildAtLocked(cw, screenPt, skipTransparent)) return deeper;
    return c;
  }
  return nullptr;
}

}  // namespace

namespace qf::user {

// The deepest visible window under a screen point, before hit testing.
HWND WindowAtLocked(POINT pt) {
  // Top-level windows are scanned front to back; message-only windows are never returned.
  for (HWND h : S().topLevel) {
    Window* w = FindLocked(h);
    if (!w || !(w->style & WS_VISIBLE) || w->messageOnly) continue;
    RECT r = WindowScreenRectLocked(w);
    if (!PtInRect(&r, pt) || !InRegionLocked(w, pt)) continue;
    RECT cr = ClientScreenRectLocked(w);
    if (PtInRect(&cr, pt))
      if (HWND c = ChildAtLocked(w, pt, true)) return c;
    return h;
  }
  return nullptr;
}

}  // namespace qf::user

// The first lookup is done under the lock, which is released before WM_NCHITTEST runs window
// procedures. The coordinates are packed into 16-bit words. The climb goes on only while the
// answer is HTTRANSPARENT and the window has WS_CHILD and a parent.
HWND WindowFromPoint(POINT pt) {
  HWND h;
  {
    std::lock_guard lock(S().mutex);
    h = WindowAtLocked(pt);
  }
  // A window answering HTTRANSPARENT lets the point through to its parent.
  while (h) {
    LRESULT hit =
        SendMessageW(h, WM_NCHITTEST, 0, MAKELONG(static_cast<WORD>(pt.x), static_cast<WORD>(pt.y)));
    if (hit != HTTRANSPARENT) break;
    HWND p = GetParent(h);
    if (!p || !(GetWindowLongPtrW(h, GWL_STYLE) & WS_CHILD)) break;
    h = p;
  }
  return h;
}

// pt is in the parent's client coordinates. A point outside the client area gives nullptr. The
// first child in list order whose stored rectangle holds the point wins, with no check of
// visibility, transparency or region, and the parent itself is returned when no child is hit.
HWND ChildWindowFromPoint(HWND parent, POINT pt) {
  std::lock_guard lock(S().mutex);
  Window* p = FindLocked(parent);
  if (!p) return nullptr;
  RECT client{0, 0, p->client.right - p->client.left, p->client.bottom - p->client.top};
  if (!PtInRect(&client, pt)) return nullptr;
  for (HWND c : p->children) {
    Window* cw = FindLocked(c);
    if (cw && PtInRect(&cw->rect, pt)) return c;
  }
  return parent;
}

BOOL GetWindowPlacement(HWND wnd, WINDOWPLACEMENT* wp) {
  std::lock_guard lock(S().mutex);
  Window* w = FindLocked(wnd);
  if (!w || !wp) return FALSE;
  // Minimized comes before maximized, which comes before visible.
  wp->showCmd = (w->style & WS_MINIMIZE)   ? SW_SHOWMINIMIZED
                : (w->style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED
                : (w->style & WS_VISIBLE)  ? SW_SHOWNORMAL
                                           : SW_HIDE;
  // normalRect is used only while the window is minimized or maximized; otherwise the current
  // rectangle is the normal position.
  wp->rcNormalPosition = (w->style & (WS_MINIMIZE | WS_MAXIMIZE)) ? w->normalRect : w->rect;
  return TRUE;
}

// normalRect is stored first, so ShowWindow's restore path moves to the new placement. A window in
// the normal state is also moved right away, and then showCmd is applied.
BOOL SetWindowPlacement(HWND wnd, const WINDOWPLACEMENT* wp) {
  if (!wp) return FALSE;
  {
    std::lock_guard lock(S().mutex);
    Window* w = FindLocked(wnd);
    if (!w) return FALSE;
    w->normalRect = wp->rcNormalPosition;
  }
  const RECT& r = wp->rcNormalPosition;
  if (!IsIconic(wnd) && !IsZoomed(wnd))
    SetWindowPos(wnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(wnd, static_cast<int>(wp->showCmd));
  return TRUE;
}

namespace {

// The first GetRegionData call returns the size needed, and the second must fill exactly that
// size. The count is capped at what the buffer holds: 32 header bytes plus 48 gives room for 3
// rectangles whatever nCount says.
std::vector<RECT> RegionRects(HRGN rgn) {
  std::vector<RECT> rects;
  DWORD size = GetRegionData(rgn, 0, nullptr);
  if (size < sizeof(RGNDATAHEADER)) return rects;
  std::vector<std::uint8_t> buffer(size);
  auto* data = reinterpret_cast<RGNDATA*>(buffer.data());
  if (GetRegionData(rgn, size, data) != size) return rects;
  const auto* r = reinterpret_cast<const RECT*>(data->Buffer);
  DWORD count =
      std::min<DWORD>(data->rdh.nCount, static_cast<DWORD>((size - sizeof(RGNDATAHEADER)) / sizeof(RECT)));
  rects.assign(r, r + count);
  return rects;
}

}  // namespace

// The rectangles are taken out of the region before the lock. The call returns 0 for an unknown
// window and 1 otherwise. The old handle is deleted after unlocking, unless the same handle was
// passed again, and the presenter hears of the change only for parentless windows.
int SetWindowRgn(HWND wnd, HRGN rgn, BOOL redraw) {
  // The window owns the region from now on (and frees the one it had), as on the real
  // system; the region is in window coordinates and shapes hit tests and the frame.
  HRGN old = nullptr;
  std::vector<RECT> rects;
  if (rgn) rects = RegionRects(rgn);
  {
    std::lock_guard lock(S().mutex);
    Window* w = FindLocked(wnd);
    if (!w) return 0;
    old = w->regionHandle;
    w->regionHandle = rgn;
    w->hasRegion = rgn != nullptr;
    w->region = std::move(rects);
  }
  if (old && old != rgn) DeleteObject(old);
  if (!GetParent(wnd)) qf::present::CurrentPresenter().ShapeChanged(wnd);
  if (redraw) RedrawWindow(wnd, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_ERASE);
  return 1;
}

int GetWindowRgn(HWND wnd, HRGN dst) {
  HRGN own;
  {
    std::lock_guard lock(S().mutex);
    Window* w = FindLocked(wnd);
    // With no region set, the result is ERROR; otherwise it is CombineRgn's result after copying
    // into the caller's dst.
    if (!w || !w->regionHandle) return ERROR;
    own = w->regionHandle;
  }
  return CombineRgn(dst, own, nullptr, RGN_COPY);
}

namespace qf::user {

// Sets a window region as rectangles in window coordinates (the drawing layer calls this
// from its region data; tests may call it directly).
void SetWindowRegionRects(HWND wnd, const std::vector<RECT>& rects) {
  // The union starts from an empty region, and each part is deleted once merged, so the window
  // ends up owning the only handle. An empty vector gives an empty region that still sets
  // hasRegion, so InRegionLocked then rejects every point.
  HRGN rgn = CreateRectRgn(0, 0, 0, 0);
  for (const RECT& r : rects) {
    HRGN part = CreateRectRgnIndirect(&r);
    CombineRgn(rgn, rgn, part, RGN_OR);
    DeleteObject(part);
  }
  SetWindowRgn(wnd, rgn, FALSE);
}

}  // namespace qf::user

// Only WS_EX_LAYERED windows accept the attributes; the presenter is told only about top-level
// ones.
BOOL SetLayeredWindowAttributes(HWND wnd, COLORREF key, BYTE alpha, DWORD flags) {
  bool topLevel;
  {
    std::lock_guard lock(S().mutex);
    Window* w = FindLocked(wnd);
    if (!w || !(w->exStyle & WS_EX_LAYERED)) return FALSE;
    w->layeredKey = key;
    w->layeredAlpha = alpha;
    w->layeredFlags = flags;
    topLevel = !w->parent;
  }
  if (topLevel) qf::present::CurrentPresenter().ShapeChanged(wnd);
  return TRUE;
}

BOOL GetLayeredWindowAttributes(HWND wnd, COLORREF* key, BYTE* alpha, DWORD* flags) {
  std::lock_guard lock(S().mutex);
  Window* w = FindLocked(wnd);
  if (!w || !(w->exStyle & WS_EX_LAYERED)) return FALSE;
  if (key) *key = w->layeredKey;
  if (alpha) *alpha = w->layeredAlpha;
  if (flags) *flags = w->layeredFlags;
  return TRUE;
}

// No animation is done and the duration is not used: AW_HIDE maps to SW_HIDE, AW_ACTIVATE to
// SW_SHOW and anything else to SW_SHOWNA. The result is TRUE for any valid window.
BOOL AnimateWindow(HWND wnd, DWORD, DWORD flags) {
  if (!IsWindow(wnd)) return FALSE;
  int cmd = (flags & AW_HIDE) ? SW_HIDE : (flags & AW_ACTIVATE) ? SW_SHOW : SW_SHOWNA;
  ShowWindow(wnd, cmd);
  return TRUE;
}

// Composition is always reported as off; only a null pointer fails.
HRESULT DwmIsCompositionEnabled(BOOL* enabled) {
  constexpr HRESULT kInvalidArg = static_cast<HRESULT>(0x80070057);
  if (!enabled) return kInvalidArg;
  *enabled = FALSE;
  return 0;
}

// Nothing is stored; only the handle's validity decides the result.
HRESULT DwmSetWindowAttribute(HWND wnd, DWORD, const void*, DWORD) {
  constexpr HRESULT kInvalidHandle = static_cast<HRESULT>(0x80070006);
  return IsWindow(wnd) ? 0 : kInvalidHandle;
}
