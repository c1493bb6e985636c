// The standard scroll bars of a window (WS_HSCROLL / WS_VSCROLL): their state, the scroll
// API, their painting and the mouse tracking DefWindowProc does on them.
#include <algorithm>

#include "platform/user/UserState.h"

namespace qf::user {

namespace {

// Maps SB_HORZ and SB_VERT to the window's two bar states. SB_CTL, SB_BOTH or a null window give
// null, which every public function below treats as "no such bar".
ScrollBarState* BarLocked(Window* w, int bar) {
  if (!w) return nullptr;
  if (bar == SB_HORZ) return &w->hbar;
  if (bar == SB_VERT) return &w->vbar;
  return nullptr;
}

// Highest position the thumb can reach: the last page must fit inside the range. Example: min 0,
// max 99, page 10 gives 99 - 9 = 90. Without a page it is max; it never falls below min.
int MaxPos(const ScrollBarState& b) {
  int page = b.page ? static_cast<int>(b.page) - 1 : 0;
  return std::max(b.min, b.max - page);
}

// A bar is only needed when the range holds more than one page. Example: 0..99 with page 100 gives
// 100 > 100, false. With no page, any range wider than a single value needs it.
bool NeedsBar(const ScrollBarState& b) {
  long range = static_cast<long>(b.max) - b.min;
  return b.page ? range + 1 > static_cast<long>(b.page) : range > 0;
}

DWORD BarStyle(int bar) { return bar == SB_HORZ ? WS_HSCROLL : WS_VSCROLL; }

// Geometry of one bar in window coordinates: the whole bar, and the thumb.
struct BarGeometry {
  RECT bar{};
  RECT thumb{};
  int arrow = 0;
  bool vertical = true;
};

// Fails when the window lacks the bar's style bit. Coordinates are window-relative because client
// is relative to the window rectangle's corner, so the bar sits just outside the client edge.
bool GeometryLocked(Window* w, int bar, BarGeometry& g) {
  if (!(w->style & BarStyle(bar))) return false;
  g.vertical = bar == SB_VERT;
  RECT c = w->client;
  if (g.vertical) {
    int width = GetSystemMetrics(SM_CXVSCROLL);
    bool left = (w->exStyle & WS_EX_LEFTSCROLLBAR) != 0;
    g.bar = left ? RECT{c.left - width, c.top, c.left, c.bottom}
                 : RECT{c.right, c.top, c.right + width, c.bottom};
    // Each arrow is capped at half the bar's length, so the two arrows never overlap on a short
    // bar.
    g.arrow = std::min<int>(GetSystemMetrics(SM_CYVSCROLL), (c.bottom - c.top) / 2);
  } else {
    int height = GetSystemMetrics(SM_CYHSCROLL);
    // The horizontal bar spans only the client width; the corner square where both bars meet is
    // painted separately by PaintScrollBars.
    g.bar = RECT{c.left, c.bottom, c.right, c.bottom + height};
    g.arrow = std::min<int>(GetSystemMetrics(SM_CXHSCROLL), (c.right - c.left) / 2);
  }
  const ScrollBarState& b = *BarLocked(w, bar);
  int start = (g.vertical ? g.bar.top : g.bar.left) + g.arrow;
  int end = (g.vertical ? g.bar.bottom : g.bar.right) - g.arrow;
  int track = std::max(0, end - start);
  int range = b.max - b.min + 1;
  // The thumb is proportional to page/range: a 168-pixel track with page 10 over 0..99 gives 16.
  // Without a page it takes the fixed system thumb size. 64-bit math keeps the product from
  // overflowing.
  int thumb = b.page ? static_cast<int>(static_cast<long long>(track) * b.page / std::max(1, range))
                     : GetSystemMetrics(SM_CYVTHUMB);
  // At least 8 pixels, unless the track itself is shorter, and never longer than the track.
  thumb = std::clamp(thumb, std::min(8, track), track);
  int span = MaxPos(b) - b.min;
  // The thumb moves over track - thumb pixels as pos goes from min to MaxPos. Example: (168 - 16)
  // * 45 / 90 = 76 for pos 45. A zero span pins it to the start.
  int offset =
      span > 0 ? static_cast<int>(static_cast<long long>(track - thumb) * (b.pos - b.min) / span) : 0;
  if (g.vertical)
    g.thumb = RECT{g.bar.left, start + offset, g.bar.right, start + offset + thumb};
  else
    g.thumb = RECT{start + offset, g.bar.top, start + offset + thumb, g.bar.bottom};
  return true;
}

// Only top-level windows own a surface, so it walks up through the parents. The rectangle is
// shifted from w's window coordinates into the top-level surface's. It draws nothing when there is
// no surface.
void FillLocked(Window* w, RECT rc, int color) {
  Window* top = w;
  while (top->parent) top = FindLocked(top->parent);
  if (!top->surface) return;
  RECT wr = WindowScreenRectLocked(w);
  OffsetRect(&rc, wr.left - top->rect.left, wr.top - top->rect.top);
  top->surface->Fill(rc, GetSysColor(color));
}

void SendScroll(HWND wnd, int bar, WPARAM code, int pos = 0) {
  // The code goes in the low word and the position in the high word, so only the low 16 bits of
  // pos are sent.
  SendMessageW(wnd, bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL,
               MAKELONG(static_cast<WORD>(code), static_cast<WORD>(pos)), 0);
}

}  // namespace

// SB_BOTH toggles both bits.
void SetScrollStyleBit(HWND wnd, int bar, bool show) {
  bool changed = false;
  {
    std::lock_guard lock(S().mutex);
    Window* w = FindLocked(wnd);
    if (!w) return;
    DWORD bits = bar == SB_BOTH ? (WS_HSCROLL | WS_VSCROLL) : BarStyle(bar);
    DWORD next = show ? (w->style | bits) : (w->style & ~bits);
    changed = next != w->style;
    w->style = next;
  }
  // The mutex is released first because SetWindowPos sends messages. The frame is only recomputed
  // when the style really changed.
  if (changed)
    SetWindowPos(wnd, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

void PaintScrollBars(HWND wnd) {
  std::lock_guard lock(S().mutex);
  Window* w = FindLocked(wnd);
  if (!w) return;
  for (int bar : {SB_HORZ, SB_VERT}) {
    BarGeometry g;
    if (!GeometryLocked(w, bar, g)) continue;
    // The arrows and the thumb are drawn over the bar's background fill, so the order of fills
    // matters.
    FillLocked(w, g.bar, 0 /* COLOR_SCROLLBAR */);
    RECT a1 = g.bar;
    RECT a2 = g.bar;
    if (g.vertical) {
      a1.bottom = a1.top + g.arrow;
      a2.top = a2.bottom - g.arrow;
    } else {
      a1.right = a1.left + g.arrow;
      a2.left = a2.right - g.arrow;
    }
    FillLocked(w, a1, 15);
    FillLocked(w, a2, 15);
    // A disabled bar shows its arrows but no thumb.
    if (BarLocked(w, bar)->enabled) FillLocked(w, g.thumb, 15);
  }
  // Fills the square below the vertical bar and beside the horizontal one.
  if ((w->style & WS_VSCROLL) && (w->style & WS_HSCROLL)) {
    BarGeometry v;
    BarGeometry h;
    GeometryLocked(w, SB_VERT, v);
    GeometryLocked(w, SB_HORZ, h);
    FillLocked(w, RECT{v.bar.left, h.bar.top, v.bar.right, h.bar.bottom}, 15);
  }
}

// Mouse press on a standard bar: arrows scroll by lines, the track by pages, the thumb is
// dragged with SB_THUMBTRACK until release; every press ends with SB_ENDSCROLL.
bool ScrollBarHit(HWND wnd, int bar, POINT screenPt, LPARAM) {
  BarGeometry g;
  POINT p;
  {
    std::lock_guard lock(S().mutex);
    Window* w = FindLocked(wnd);
    // Presses on a disabled or absent bar are not handled, and false lets the caller fall back.
    if (!w || !GeometryLocked(w, bar, g) || !BarLocked(w, bar)->enabled) return false;
    RECT wr = WindowScreenRectLocked(w);
    // Converts the press to window coordinates, the space GeometryLocked answers in.
    p = POINT{screenPt.x - wr.left, screenPt.y - wr.top};
  }
  int along = g.vertical ? p.y : p.x;
  int barStart = g.vertical ? g.bar.top : g.bar.left;
  int barEnd = g.vertical ? g.bar.bottom : g.bar.right;
  int thumbStart = g.vertical ? g.thumb.top : g.thumb.left;
  int thumbEnd = g.vertical ? g.thumb.bottom : g.thumb.right;
  bool thumb = along >= thumbStart && along < thumbEnd;
  if (!thumb) {
    // Arrow zones are tested before the thumb side, so a press on an arrow scrolls by a line even
    // when the thumb touches it.
    WPARAM code = along < barStart + g.arrow  ? SB_LINEUP
                  : along >= barEnd - g.arrow ? SB_LINEDOWN
                  : along < thumbStart        ? SB_PAGEUP
                                              : SB_PAGEDOWN;
    SendScroll(wnd, bar, code);
  }
  SetCapture(wnd);
  MSG msg;
  int lastPos = 0;
  // Runs its own loop until the button is released, capture is lost or GetMessageW returns 0.
  while (GetCapture() == wnd && GetMessageW(&msg, nullptr, 0, 0)) {
    if (msg.message == WM_LBUTTONUP || msg.message == WM_NCLBUTTONUP) break;
    if ((msg.message == WM_MOUSEMOVE || msg.message == WM_NCMOUSEMOVE) && thumb) {
      POINT cur = msg.pt;
      // The drag distance is measured from the original press point and scaled by span/track onto
      // b.pos, so it is the total movement, not an increment.
      int delta = g.vertical ? cur.y - screenPt.y : cur.x - screenPt.x;
      std::lock_guard lock(S().mutex);
      Window* w = FindLocked(wnd);
      if (!w) break;
      ScrollBarState& b = *BarLocked(w, bar);
      // Same movable length as track - thumb in GeometryLocked: the bar minus both arrows and the
      // thumb.
      int track = (barEnd - barStart) - 2 * g.arrow - (thumbEnd - thumbStart);
      int span = MaxPos(b) - b.min;
      int pos = track > 0 ? b.pos + static_cast<int>(static_cast<long long>(delta) * span / track) : b.pos;
      b.trackPos = std::clamp(pos, b.min, MaxPos(b));
      lastPos = b.trackPos;
      // Window procedures must run with the mutex released. It is relocked afterwards so the
      // lock_guard's release at the end of the iteration stays balanced.
      S().mutex.unlock();
      SendScroll(wnd, bar, SB_THUMBTRACK, lastPos);
      S().mutex.lock();
      continue;
    }
    // Non-mouse messages are still dispatched so painting and timers go on; other mouse messages
    // are dropped while tracking.
    if (!IsMouseMessage(msg.message)) DispatchMessageW(&msg);
  }
  if (GetCapture() == wnd) ReleaseCapture();
  // The final position is the last one reported by SB_THUMBTRACK, or 0 if the thumb never moved.
  if (thumb) SendScroll(wnd, bar, SB_THUMBPOSITION, lastPos);
  SendScroll(wnd, bar, SB_ENDSCROLL);
  return true;
}

}  // namespace qf::user

using namespace qf::user;

__attribute__((patchable_function_entry(5))) int SetScrollInfo(HWND wnd, int bar, const SCROLLINFO* si,
                                                               BOOL redraw) {
  if (!si) return 0;
  bool show;
  bool keepDisabled = false;
  int pos;
  {
    std::lock_guard lock(S().mutex);
    ScrollBarState* b = BarLocked(FindLocked(wnd), bar);
    if (!b) return 0;
    if (si->fMask & SIF_RANGE) {
      b->min = si->nMin;
      // A max below min is raised to min, so the range holds at least one value.
      b->max = std::max(si->nMin, si->nMax);
    }
    // The page is capped at the range's size. Example: 0..9 with nPage 50 stores 10.
    if (si->fMask & SIF_PAGE) b->page = std::min<UINT>(si->nPage, static_cast<UINT>(b->max - b->min + 1));
    if (si->fMask & SIF_POS) b->pos = si->nPos;
    // Clamped on every call, since a new range or page can lower MaxPos under the current pos.
    b->pos = std::clamp(b->pos, b->min, MaxPos(*b));
    show = NeedsBar(*b);
    // With SIF_DISABLENOSCROLL an unneeded bar stays visible but disabled. Without it the enabled
    // flag is left unchanged.
    if (!show && (si->fMask & SIF_DISABLENOSCROLL)) {
      keepDisabled = true;
      b->enabled = false;
    } else if (show) {
      b->enabled = true;
    }
    pos = b->pos;
  }
  // Visibility is only reconsidered when the range or page changed; a position-only call leaves
  // the style alone.
  if (si->fMask & (SIF_RANGE | SIF_PAGE)) SetScrollStyleBit(wnd, bar, show || keepDisabled);
  if (redraw) RedrawWindow(wnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_NOCHILDREN);
  return pos;
}

__attribute__((patchable_function_entry(5))) BOOL GetScrollInfo(HWND wnd, int bar, SCROLLINFO* si) {
  if (!si) return FALSE;
  std::lock_guard lock(S().mutex);
  ScrollBarState* b = BarLocked(FindLocked(wnd), bar);
  if (!b) return FALSE;
  if (si->fMask & SIF_RANGE) {
    si->nMin = b->min;
    si->nMax = b->max;
  }
  if (si->fMask & SIF_PAGE) si->nPage = b->page;
  if (si->fMask & SIF_POS) si->nPos = b->pos;
  if (si->fMask & SIF_TRACKPOS) si->nTrackPos = b->trackPos;
  return TRUE;
}

__attribute__((patchable_function_entry(5))) int SetScrollPos(HWND wnd, int bar, int pos, BOOL redraw) {
  int old;
  {
    std::lock_guard lock(S().mutex);
    ScrollBarState* b = BarLocked(FindLocked(wnd), bar);
    if (!b) return 0;
    old = b->pos;
    // Returns the previous position; the new one is clamped to min..MaxPos.
    b->pos = std::clamp(pos, b->min, MaxPos(*b));
  }
  if (redraw) RedrawWindow(wnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_NOCHILDREN);
  return old;
}

int GetScrollPos(HWND wnd, int bar) {
  std::lock_guard lock(S().mutex);
  ScrollBarState* b = BarLocked(FindLocked(wnd), bar);
  // A missing bar reads as position 0.
  return b ? b->pos : 0;
}

__attribute__((patchable_function_entry(5))) BOOL SetScrollRange(HWND wnd, int bar, int minPos, int maxPos,
                                                                 BOOL redraw) {
  SCROLLINFO si;
  si.fMask = SIF_RANGE;
  si.nMin = minPos;
  si.nMax = maxPos;
  {
    std::lock_guard lock(S().mutex);
    // Checked here because SetScrollInfo returns 0 both on failure and for position 0.
    if (!BarLocked(FindLocked(wnd), bar)) return FALSE;
  }
  SetScrollInfo(wnd, bar, &si, redraw);
  return TRUE;
}

BOOL GetScrollRange(HWND wnd, int bar, int* minPos, int* maxPos) {
  std::lock_guard lock(S().mutex);
  ScrollBarState* b = BarLocked(FindLocked(wnd), bar);
  if (!b) return FALSE;
  if (minPos) *minPos = b->min;
  if (maxPos) *maxPos = b->max;
  return TRUE;
}

BOOL ShowScrollBar(HWND wnd, int bar, BOOL show) {
  if (!IsWindow(wnd) || bar == SB_CTL) return FALSE;
  SetScrollStyleBit(wnd, bar, show != FALSE);
  return TRUE;
}

BOOL EnableScrollBar(HWND wnd, UINT bar, UINT arrows) {
  std::lock_guard lock(S().mutex);
  Window* w = FindLocked(wnd);
  if (!w) return FALSE;
  // Any value other than ESB_ENABLE_BOTH disables the whole bar, both arrows together.
  bool enable = arrows == ESB_ENABLE_BOTH;
  if (bar == SB_HORZ || bar == SB_BOTH) w->hbar.enabled = enable;
  if (bar == SB_VERT || bar == SB_BOTH) w->vbar.enabled = enable;
  // Only marks the frame for a later non-client paint; nothing is redrawn here.
  w->ncPaintPending = true;
  return TRUE;
}
