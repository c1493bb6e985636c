// DefWindowProc and the non-client model: frame and caption sizes from styles and system
// metrics, hit testing, system commands with the moving and sizing loops, the standard
// caption and frame painting, and the defaults of the common messages.
#include <algorithm>

#include "platform/user/UserHooks.h"
#include "platform/user/UserState.h"

namespace qf::user {

void ActivateWindow(HWND wnd, WPARAM how);                         // Input.cpp
bool ScrollBarHit(HWND wnd, int bar, POINT screenPt, LPARAM hit);  // ScrollBar.cpp
void PaintScrollBars(HWND wnd);                                    // ScrollBar.cpp

// Covers the client mouse messages and the range of non-client mouse messages starting at
// WM_NCMOUSEMOVE; the modal loops below drop these instead of dispatching them.
bool IsMouseMessage(UINT m) {
  return (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) || (m >= WM_NCMOUSEMOVE && m <= 0x00AD);
}

namespace {

// Takes the same arguments as the other two frame tests even though the extended style does not
// matter here.
bool HasThickFrame(DWORD style, DWORD) { return (style & WS_THICKFRAME) != 0; }
// The modal-frame extended style alone is enough; WS_DLGFRAME counts only when there is no thick
// frame.
bool HasDlgFrame(DWORD style, DWORD exStyle) {
  return (exStyle & WS_EX_DLGMODALFRAME) || ((style & WS_DLGFRAME) && !(style & WS_THICKFRAME));
}
// The three tests never hold together, so FrameSize and the painter pick one frame kind; WS_BORDER
// with a thick or dialog frame gets that frame instead.
bool HasThinFrame(DWORD style, DWORD exStyle) {
  return (style & WS_BORDER) && !HasThickFrame(style, exStyle) && !HasDlgFrame(style, exStyle);
}

// Width of the outer frame (one side) for a style.
SIZE FrameSize(DWORD style, DWORD exStyle) {
  if (HasThickFrame(style, exStyle)) return SIZE{GetSystemMetrics(SM_CXFRAME), GetSystemMetrics(SM_CYFRAME)};
  if (HasDlgFrame(style, exStyle))
    return SIZE{GetSystemMetrics(SM_CXDLGFRAME), GetSystemMetrics(SM_CYDLGFRAME)};
  if (HasThinFrame(style, exStyle)) return SIZE{GetSystemMetrics(SM_CXBORDER), GetSystemMetrics(SM_CYBORDER)};
  return SIZE{0, 0};
}

int CaptionHeight(DWORD style, DWORD exStyle) {
  // WS_CAPTION is two bits, and both must be set, so a window with only WS_BORDER has no caption.
  if ((style & WS_CAPTION) != WS_CAPTION) return 0;
  return (exStyle & WS_EX_TOOLWINDOW) ? GetSystemMetrics(SM_CYSMCAPTION) : GetSystemMetrics(SM_CYCAPTION);
}

struct NcLayout {
  RECT window;      // window coordinates (0,0 at the window's corner)
  RECT frameInner;  // inside the outer frame
  RECT caption;     // empty when none
  RECT menu;
  RECT clientEdgeOuter;
  RECT vscroll;
  RECT hscroll;
  RECT client;
};

// Peels the non-client parts off from the outside in: frame, caption, menu bar, client edge,
// vertical then horizontal scroll bar, all in window coordinates. For example, a 200x100 window
// with a frame of 4 and a caption of 20 gets frameInner {4,4,196,96}, caption {4,4,196,24}, and a
// client starting at top 24.
NcLayout Layout(const RECT& windowRect, DWORD style, DWORD exStyle, bool hasMenu) {
  NcLayout l{};
  l.window = RECT{0, 0, windowRect.right - windowRect.left, windowRect.bottom - windowRect.top};
  RECT r = l.window;
  SIZE f = FrameSize(style, exStyle);
  InflateRect(&r, -f.cx, -f.cy);
  l.frameInner = r;
  int cap = CaptionHeight(style, exStyle);
  if (cap) {
    l.caption = RECT{r.left, r.top, r.right, r.top + cap};
    r.top += cap;
  }
  // A child never gets a menu bar, even with a menu set.
  if (hasMenu && !(style & WS_CHILD)) {
    int m = GetSystemMetrics(SM_CYMENU);
    l.menu = RECT{r.left, r.top, r.right, r.top + m};
    r.top += m;
  }
  // Kept before the edges are removed, so the painter can draw the edge around the client.
  l.clientEdgeOuter = r;
  if (exStyle & WS_EX_CLIENTEDGE) InflateRect(&r, -GetSystemMetrics(SM_CXEDGE), -GetSystemMetrics(SM_CYEDGE));
  if (exStyle & WS_EX_STATICEDGE)
    InflateRect(&r, -GetSystemMetrics(SM_CXBORDER), -GetSystemMetrics(SM_CYBORDER));
  if (style & WS_VSCROLL) {
    int w = GetSystemMetrics(SM_CXVSCROLL);
    if (exStyle & WS_EX_LEFTSCROLLBAR) {
      l.vscroll = RECT{r.left, r.top, r.left + w, r.bottom};
      r.left += w;
    } else {
      l.vscroll = RECT{r.right - w, r.top, r.right, r.bottom};
      r.right -= w;
    }
  }
  // The horizontal bar spans only the width left beside the vertical bar, and the vertical bar is
  // shortened by its height. This leaves an empty square in the corner, which HitTestDefault
  // treats as the grip.
  if (style & WS_HSCROLL) {
    int h = GetSystemMetrics(SM_CYHSCROLL);
    l.hscroll = RECT{r.left, r.bottom - h, r.right, r.bottom};
    r.bottom -= h;
    if (style & WS_VSCROLL) l.vscroll.bottom -= h;
  }
  // A window smaller than its non-client parts gets an empty client rectangle rather than an
  // inverted one.
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  l.client = r;
  return l;
}

struct WindowSnapshot {
  RECT rect;  // screen coordinates
  DWORD style = 0;
  DWORD exStyle = 0;
  bool hasMenu = false;
  bool ok = false;
  UINT classStyle = 0;
  HCURSOR cursor = nullptr;
  HWND parent = nullptr;
};

// Copies what layout and cursor code need under the state lock, so the lock is released before any
// caller sends a message. For an unknown handle, ok stays false and every field keeps its default.
WindowSnapshot Snap(HWND wnd) {
  WindowSnapshot s;
  std::lock_guard lock(S().mutex);
  Window* w = FindLocked(wnd);
  if (!w) return s;
  s.rect = WindowScreenRectLocked(w);
  s.style = w->style;
  s.exStyle = w->exStyle;
  // Same rule as Layout: a child's menu is ignored.
  s.hasMenu = w->menu != nullptr && !(w->style & WS_CHILD);
  s.classStyle = w->cls->style;
  s.cursor = w->cls->cursor;
  s.parent = w->parent;
  s.ok = true;
  return s;
}

// Caption buttons from the right: close, maximize, minimize (each SM_CXSIZE wide).
LRESULT CaptionHit(const NcLayout& l, DWORD style, DWORD exStyle, POINT p) {
  int bw = GetSystemMetrics(SM_CXSIZE);
  if (exStyle & WS_EX_TOOLWINDOW) bw = GetSystemMetrics(SM_CYSMCAPTION);
  int right = l.caption.right;
  if (style & WS_SYSMENU) {
    if (p.x >= right - bw) return HTCLOSE;
    right -= bw;
    if (!(exStyle & WS_EX_TOOLWINDOW) && (style & (WS_MAXIMIZEBOX | WS_MINIMIZEBOX))) {
      if (p.x >= right - bw) return HTMAXBUTTON;
      right -= bw;
      if (p.x >= right - bw) return HTMINBUTTON;
    }
    // The system menu icon takes one button width at the left; tool windows and modal-frame
    // windows have none.
    if (!(exStyle & WS_EX_TOOLWINDOW) && !(exStyle & WS_EX_DLGMODALFRAME) && p.x < l.caption.left + bw)
      return HTSYSMENU;
  }
  return HTCAPTION;
}

LRESULT FrameHit(const NcLayout& l, POINT p) {
  // Only reached for points outside frameInner. The corner zones reach caption-plus-frame height
  // along each edge, so a top-edge point within that distance of the left side is HTTOPLEFT, not
  // HTTOP.
  int corner = GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYFRAME);
  bool left = p.x < l.frameInner.left;
  bool right = p.x >= l.frameInner.right;
  bool top = p.y < l.frameInner.top;
  bool bottom = p.y >= l.frameInner.bottom;
  if (top || bottom) {
    if (p.x < l.window.left + corner) return top ? HTTOPLEFT : HTBOTTOMLEFT;
    if (p.x >= l.window.right - corner) return top ? HTTOPRIGHT : HTBOTTOMRIGHT;
    return top ? HTTOP : HTBOTTOM;
  }
  if (left || right) {
    if (p.y < l.window.top + corner) return left ? HTTOPLEFT : HTTOPRIGHT;
    if (p.y >= l.window.bottom - corner) return left ? HTBOTTOMLEFT : HTBOTTOMRIGHT;
    return left ? HTLEFT : HTRIGHT;
  }
  return HTNOWHERE;
}

// ---- moving and sizing -------------------------------------------------------------------

void MinTrack(HWND wnd, POINT& minSize, POINT& maxSize) {
  MINMAXINFO mmi;
  // The defaults are filled first, so the window's handler only changes what it wants; a handler
  // that passes the message on writes the same defaults again.
  DefWindowProcW(wnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
  SendMessageW(wnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
  minSize = mmi.ptMinTrackSize;
  maxSize = mmi.ptMaxTrackSize;
}

// cmd is SC_MOVE or SC_SIZE plus a low nibble: HTCAPTION for a move, or a WMSZ edge for a size.
// The loop holds capture until button up, Escape, capture loss or GetMessageW returning zero. Each
// move rebuilds the rectangle from the starting one plus the total cursor offset, so rounding
// never accumulates.
void MoveSizeLoop(HWND wnd, WPARAM cmd, LPARAM startPt) {
  int edge = static_cast<int>(cmd & 0x0F);  // WMSZ_* for sizing, HTCAPTION for moving
  bool sizing = (cmd & 0xFFF0) == SC_SIZE;
  RECT start;
  GetWindowRect(wnd, &start);
  HWND parent = GetParent(wnd);
  // Children are placed in parent client coordinates, so the starting screen rectangle is
  // converted once and SetWindowPos below works in the same space.
  if (parent && (GetWindowLongPtrW(wnd, GWL_STYLE) & WS_CHILD)) {
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&start), 2);
  }
  // Movement counts from the press that started the loop; each move message carries the
  // cursor position of its moment.
  POINT origin;
  GetCursorPos(&origin);
  // startPt packs signed 16-bit screen coordinates; zero falls back to the current cursor
  // position.
  if (startPt)
    origin = POINT{static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(startPt))),
                   static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(startPt)))};
  POINT minSize{0, 0};
  POINT maxSize{0, 0};
  MinTrack(wnd, minSize, maxSize);
  SetCapture(wnd);
  SendMessageW(wnd, WM_ENTERSIZEMOVE, 0, 0);
  MSG msg;
  while (GetCapture() == wnd && GetMessageW(&msg, nullptr, 0, 0)) {
    // Escape puts the window back where the loop started.
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) {
      SetWindowPos(wnd, nullptr, start.left, start.top, start.right - start.left, start.bottom - start.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      break;
    }
    if (msg.message == WM_LBUTTONUP || msg.message == WM_NCLBUTTONUP) break;
    // Other mouse input is swallowed during the drag, while non-mouse messages such as paint,
    // timers and keys are still dispatched.
    if (msg.message != WM_MOUSEMOVE && msg.message != WM_NCMOUSEMOVE) {
      if (!IsMouseMessage(msg.message)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
      continue;
    }
    POINT pt = msg.pt;
    int dx = pt.x - origin.x;
    int dy = pt.y - origin.y;
    RECT r = start;
    if (!sizing) {
      OffsetRect(&r, dx, dy);
      SendMessageW(wnd, WM_MOVING, 0, reinterpret_cast<LPARAM>(&r));
    } else {
      // WMSZ_LEFT 1, RIGHT 2, TOP 3, TOPLEFT 4, TOPRIGHT 5, BOTTOM 6, BOTTOMLEFT 7, BOTTOMRIGHT 8
      bool left = edge == 1 || edge == 4 || edge == 7;
      bool right = edge == 2 || edge == 5 || edge == 8;
      bool top = edge == 3 || edge == 4 || edge == 5;
      bool bottom = edge == 6 || edge == 7 || edge == 8;
      // Each dragged edge moves by the total offset but is clamped so the size stays between the
      // minimum and maximum, with the opposite edge fixed. For example, with left 100, right 300,
      // minimum width 120 and dx -150, the right edge becomes clamp(150, 220, ...) = 220.
      if (left) r.left = std::clamp<LONG>(r.left + dx, r.right - maxSize.x, r.right - minSize.x);
      if (right) r.right = std::clamp<LONG>(r.right + dx, r.left + minSize.x, r.left + maxSize.x);
      if (top) r.top = std::clamp<LONG>(r.top + dy, r.bottom - maxSize.y, r.bottom - minSize.y);
      if (bottom) r.bottom = std::clamp<LONG>(r.bottom + dy, r.top + minSize.y, r.top + maxSize.y);
      // The handler gets the rectangle by pointer, and whatever it leaves there is what
      // SetWindowPos applies.
      SendMessageW(wnd, WM_SIZING, static_cast<WPARAM>(edge), reinterpret_cast<LPARAM>(&r));
    }
    SetWindowPos(wnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // Released only if still ours, so a capture taken elsewhere during the loop is left alone.
  if (GetCapture() == wnd) ReleaseCapture();
  SendMessageW(wnd, WM_EXITSIZEMOVE, 0, 0);
}

// Presses a caption button: the command runs when the button is released over it.
void TrackCaptionButton(HWND wnd, LRESULT hit) {
  // If capture is lost before the button comes up, the loop ends with released false and no
  // command runs.
  SetCapture(wnd);
  MSG msg;
  bool released = false;
  while (GetCapture() == wnd && GetMessageW(&msg, nullptr, 0, 0)) {
    if (msg.message == WM_LBUTTONUP || msg.message == WM_NCLBUTTONUP) {
      released = true;
      break;
    }
    if (!IsMouseMessage(msg.message)) DispatchMessageW(&msg);
  }
  if (GetCapture() == wnd) ReleaseCapture();
  if (!released) return;
  POINT pt = msg.pt;
  // The release point is hit-tested again, and the command is sent only if it lands on the same
  // button, so sliding off a button cancels it.
  LRESULT now =
      SendMessageW(wnd, WM_NCHITTEST, 0, MAKELONG(static_cast<WORD>(pt.x), static_cast<WORD>(pt.y)));
  if (now != hit) return;
  // Any hit other than close or minimize is the maximize button, which becomes restore while the
  // window is zoomed.
  WPARAM cmd = hit == HTCLOSE       ? SC_CLOSE
               : hit == HTMINBUTTON ? SC_MINIMIZE
               : IsZoomed(wnd)      ? SC_RESTORE
                                    : SC_MAXIMIZE;
  SendMessageW(wnd, WM_SYSCOMMAND, cmd, MAKELONG(static_cast<WORD>(pt.x), static_cast<WORD>(pt.y)));
}

LRESULT DefSysCommand(HWND wnd, WPARAM wParam, LPARAM lParam) {
  // Only the low nibble is masked off, since it carries the move or size edge. Unknown commands
  // are ignored and return 0. Move and size do nothing while the window is maximized or minimized.
  switch (wParam & 0xFFF0) {
    case SC_CLOSE:
      SendMessageW(wnd, WM_CLOSE, 0, 0);
      return 0;
    case SC_MINIMIZE:
      ShowWindow(wnd, SW_MINIMIZE);
      return 0;
    case SC_MAXIMIZE:
      ShowWindow(wnd, SW_MAXIMIZE);
      return 0;
    case SC_RESTORE:
      ShowWindow(wnd, SW_RESTORE);
      return 0;
    case SC_MOVE:
    case SC_SIZE:
      if (!IsZoomed(wnd) && !IsIconic(wnd)) MoveSizeLoop(wnd, wParam, lParam);
      return 0;
    default:
      (void)lParam;
      return 0;
  }
}

// Hit codes HTLEFT to HTBOTTOMRIGHT run in the same order as the WMSZ values, so subtracting
// HTLEFT and adding 1 gives the edge; for example, HTBOTTOMRIGHT maps to 8, WMSZ_BOTTOMRIGHT. A
// caption press activates the root window first when it is not the foreground window.
LRESULT DefNcLButtonDown(HWND wnd, WPARAM hit, LPARAM lParam) {
  LRESULT h = static_cast<LRESULT>(hit);
  if (h == HTCAPTION) {
    HWND top = GetAncestor(wnd, GA_ROOT);
    if (top != GetForegroundWindow()) ActivateWindow(top, WA_CLICKACTIVE);
    SendMessageW(wnd, WM_SYSCOMMAND, SC_MOVE + HTCAPTION, lParam);
  } else if (h >= HTLEFT && h <= HTBOTTOMRIGHT) {
    SendMessageW(wnd, WM_SYSCOMMAND, SC_SIZE + static_cast<WPARAM>(h - HTLEFT + 1), lParam);
  } else if (h == HTCLOSE || h == HTMINBUTTON || h == HTMAXBUTTON) {
    TrackCaptionButton(wnd, h);
  } else if (h == HTSYSMENU) {
    RECT r;
    GetWindowRect(wnd, &r);
    HMENU sys = GetSystemMenu(wnd, FALSE);
    // The system menu opens at the window's left edge, one caption height below its top.
    TrackPopupMenuEx(sys, 0, r.left, r.top + GetSystemMetrics(SM_CYCAPTION), wnd, nullptr);
  } else if (h == HTVSCROLL || h == HTHSCROLL) {
    POINT pt{static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lParam))),
             static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(lParam)))};
    ScrollBarHit(wnd, h == HTVSCROLL ? SB_VERT : SB_HORZ, pt, h);
  }
  return 0;
}

// Returns TRUE when the cursor is settled and nothing further should set it. The client area uses
// the class cursor and leaves the cursor unchanged when the class has none. Both the client case
// and the arrow default return FALSE.
LRESULT DefSetCursor(HWND wnd, WPARAM wParam, LPARAM lParam) {
  auto hit = static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lParam)));
  // A child first lets its parent decide.
  HWND parent = GetParent(wnd);
  // A nonzero answer from the parent means it handled the cursor, and the child's own defaults are
  // skipped.
  if (parent && (GetWindowLongPtrW(wnd, GWL_STYLE) & WS_CHILD))
    if (SendMessageW(parent, WM_SETCURSOR, wParam, lParam)) return TRUE;
  switch (hit) {
    case HTCLIENT: {
      WindowSnapshot s = Snap(wnd);
      if (s.cursor) SetCursor(s.cursor);
      return FALSE;
    }
    case HTLEFT:
    case HTRIGHT:
      SetCursor(LoadCursorW(nullptr, IDC_SIZEWE));
      return TRUE;
    case HTTOP:
    case HTBOTTOM:
      SetCursor(LoadCursorW(nullptr, IDC_SIZENS));
      return TRUE;
    case HTTOPLEFT:
    case HTBOTTOMRIGHT:
      SetCursor(LoadCursorW(nullptr, IDC_SIZENWSE));
      return TRUE;
    case HTTOPRIGHT:
    case HTBOTTOMLEFT:
      SetCursor(LoadCursorW(nullptr, IDC_SIZENESW));
      return TRUE;
    default:
      SetCursor(LoadCursorW(nullptr, IDC_ARROW));
      return FALSE;
  }
}

// The non-client part is painted through PaintDefaultNonClient into the window's own DC, not into
// dc. Children are printed front to back into their own window DCs without PRF_CHECKVISIBLE, since
// each was already checked just above.
void DefPrint(HWND wnd, HDC dc, LPARAM flags) {
  if ((flags & PRF_CHECKVISIBLE) && !IsWindowVisible(wnd)) return;
  if (flags & PRF_NONCLIENT) PaintDefaultNonClient(wnd);
  if (flags & PRF_ERASEBKGND) SendMessageW(wnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  if (flags & PRF_CLIENT) SendMessageW(wnd, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), flags);
  if (flags & PRF_CHILDREN) {
    for (HWND c = GetWindow(wnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
      if (!IsWindowVisible(c)) continue;
      HDC childDc = GetWindowDC(c);
      SendMessageW(c, WM_PRINT, reinterpret_cast<WPARAM>(childDc), flags & ~PRF_CHECKVISIBLE);
      ReleaseDC(c, childDc);
    }
  }
}

}  // namespace

// Moves the layout's client rectangle back into the coordinates of windowRect; for example, a
// window at (50,60) with its client at (4,24) gives a left-top of (54,84).
RECT CalcClientRect(const RECT& windowRect, DWORD style, DWORD exStyle, bool hasMenu) {
  NcLayout l = Layout(windowRect, style, exStyle, hasMenu);
  RECT r = l.client;
  OffsetRect(&r, windowRect.left, windowRect.top);
  return r;
}

// pt is in screen coordinates. The order of tests matters: client first, then a minimized window
// is all caption, then the outer frame band, then caption, menu, bars and the corner square. A
// point in a frame that is not thick reports HTBORDER.
LRESULT HitTestDefault(HWND wnd, POINT pt) {
  WindowSnapshot s = Snap(wnd);
  if (!s.ok || !PtInRect(&s.rect, pt)) return HTNOWHERE;
  NcLayout l = Layout(s.rect, s.style, s.exStyle, s.hasMenu);
  POINT p{pt.x - s.rect.left, pt.y - s.rect.top};
  if (PtInRect(&l.client, p)) return HTCLIENT;
  if (s.style & WS_MINIMIZE) return HTCAPTION;
  if (!PtInRect(&l.frameInner, p)) {
    if (HasThickFrame(s.style, s.exStyle)) return FrameHit(l, p);
    return HTBORDER;
  }
  if (PtInRect(&l.caption, p)) return CaptionHit(l, s.style, s.exStyle, p);
  if (PtInRect(&l.menu, p)) return HTMENU;
  if (PtInRect(&l.vscroll, p)) return HTVSCROLL;
  if (PtInRect(&l.hscroll, p)) return HTHSCROLL;
  if ((s.style & WS_VSCROLL) && (s.style & WS_HSCROLL)) {
    // The square between the two bars is a grow box only on a resizable top-level window;
    // otherwise it counts as client.
    RECT grip{l.vscroll.left, l.hscroll.top, l.vscroll.right, l.hscroll.bottom};
    if (PtInRect(&grip, p))
      return HasThickFrame(s.style, s.exStyle) && !(s.style & WS_CHILD) ? HTGROWBOX : HTCLIENT;
  }
  return HTBORDER;
}

// Paints frame, caption, menu bar background and client edge into the window DC, then the scroll
// bars, then tells the presenter that the top-level surface changed. The caption counts as active
// when this window's root is the foreground window.
void PaintDefaultNonClient(HWND wnd) {
  WindowSnapshot s = Snap(wnd);
  if (!s.ok) return;
  NcLayout l = Layout(s.rect, s.style, s.exStyle, s.hasMenu);
  bool active = GetAncestor(wnd, GA_ROOT) == GetForegroundWindow();
  HDC dc = GetWindowDC(wnd);
  if (!dc) return;
  auto fill = [&](RECT r, int color) { FillRect(dc, &r, GetSysColorBrush(color)); };
  // Frame: the band between the window edge and the inner frame.
  if (!EqualRect(&l.window, &l.frameInner)) {
    if (HasThinFrame(s.style, s.exStyle)) {
      FrameRect(dc, &l.window, GetSysColorBrush(COLOR_WINDOWFRAME));
    } else {
      fill(RECT{0, 0, l.window.right, l.frameInner.top}, COLOR_BTNFACE);
      fill(RECT{0, l.frameInner.bottom, l.window.right, l.window.bottom}, COLOR_BTNFACE);
      fill(RECT{0, l.frameInner.top, l.frameInner.left, l.frameInner.bottom}, COLOR_BTNFACE);
      fill(RECT{l.frameInner.right, l.frameInner.top, l.window.right, l.frameInner.bottom}, COLOR_BTNFACE);
      RECT edge = l.window;
      DrawEdge(dc, &edge, EDGE_RAISED, BF_RECT);
    }
  }
  if (!IsRectEmpty(&l.caption)) {
    fill(l.caption, active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION);
    bool tool = (s.exStyle & WS_EX_TOOLWINDOW) != 0;
    int bw = tool ? GetSystemMetrics(SM_CYSMCAPTION) : GetSystemMetrics(SM_CXSIZE);
    int right = l.caption.right;
    // Buttons go from the right in the same order and widths that CaptionHit tests, each inset by
    // 2 pixels. right ends at the left edge of the last button, which bounds the title.
    auto button = [&](UINT kind) {
      RECT b{right - bw + 2, l.caption.top + 2, right - 2, l.caption.bottom - 2};
      DrawFrameControl(dc, &b, DFC_CAPTION, kind);
      right -= bw;
    };
    if (s.style & WS_SYSMENU) {
      button(DFCS_CAPTIONCLOSE);
      if (!tool && (s.style & (WS_MAXIMIZEBOX | WS_MINIMIZEBOX))) {
        button((s.style & WS_MAXIMIZE) ? DFCS_CAPTIONRESTORE : DFCS_CAPTIONMAX);
        button(DFCS_CAPTIONMIN);
      }
    }
    // One extra character makes room for the terminator; the string is then cut to the count
    // DefGetText returns.
    std::u16string title(static_cast<std::size_t>(DefGetTextLength(wnd)) + 1, u'\0');
    title.resize(static_cast<std::size_t>(DefGetText(wnd, title.data(), static_cast<int>(title.size()))));
    if (!title.empty()) {
      // The title starts past the system menu icon's width when there is one.
      RECT text{l.caption.left + 4 + ((s.style & WS_SYSMENU) && !tool ? GetSystemMetrics(SM_CXSIZE) : 0),
                l.caption.top, right - 2, l.caption.bottom};
      HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
      DrawTextW(dc, title.c_str(), static_cast<int>(title.size()), &text,
                DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_END_ELLIPSIS | DT_NOPREFIX);
      SelectObject(dc, oldFont);
    }
  }
  if (!IsRectEmpty(&l.menu)) fill(l.menu, COLOR_MENU);
  if (!EqualRect(&l.clientEdgeOuter, &l.client) && (s.exStyle & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE))) {
    RECT o = l.clientEdgeOuter;
    DrawEdge(dc, &o, (s.exStyle & WS_EX_CLIENTEDGE) ? EDGE_SUNKEN : BDR_SUNKENOUTER, BF_RECT);
  }
  ReleaseDC(nullptr, dc);
  PaintScrollBars(wnd);
  if (HWND top = GetAncestor(wnd, GA_ROOT)) present::CurrentPresenter().SurfaceChanged(top);
}

}  // namespace qf::user

using namespace qf::user;

// Any message not listed returns 0.
LRESULT DefWindowProcW(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_NCCREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
      if (cs && cs->lpszName) DefSetText(wnd, cs->lpszName);
      return TRUE;
    }
    case WM_NCCALCSIZE: {
      WindowSnapshot s = Snap(wnd);
      if (!s.ok || !lParam) return 0;
      // On entry this is the proposed window rectangle; it is replaced by the client rectangle in
      // the same coordinates.
      auto* r = reinterpret_cast<RECT*>(lParam);  // rgrc[0] comes first in both forms
      *r = CalcClientRect(*r, s.style, s.exStyle, s.hasMenu);
      return 0;
    }
    case WM_NCHITTEST:
      return HitTestDefault(wnd, POINT{static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lParam))),
                                       static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(lParam)))});
    case WM_NCPAINT:
      PaintDefaultNonClient(wnd);
      return 0;
    // Always returns TRUE; only windows with a full caption are repainted to show the new active
    // state.
    case WM_NCACTIVATE: {
      WindowSnapshot s = Snap(wnd);
      if ((s.style & WS_CAPTION) == WS_CAPTION) PaintDefaultNonClient(wnd);
      return TRUE;
    }
    case WM_NCLBUTTONDOWN:
      return DefNcLButtonDown(wnd, wParam, lParam);
    case WM_NCLBUTTONDBLCLK:
      // A caption double-click toggles maximize only when the window has a maximize box.
      if (static_cast<LRESULT>(wParam) == HTCAPTION && (GetWindowLongPtrW(wnd, GWL_STYLE) & WS_MAXIMIZEBOX))
        SendMessageW(wnd, WM_SYSCOMMAND, IsZoomed(wnd) ? SC_RESTORE : SC_MAXIMIZE, lParam);
      return 0;
    case WM_SYSCOMMAND:
      return DefSysCommand(wnd, wParam, lParam);
    case WM_CLOSE:
      DestroyWindow(wnd);
      return 0;
    case WM_GETTEXT:
      return DefGetText(wnd, reinterpret_cast<LPWSTR>(lParam), static_cast<int>(wParam));
    case WM_GETTEXTLENGTH:
      return DefGetTextLength(wnd);
    case WM_SETTEXT: {
      bool ok = DefSetText(wnd, reinterpret_cast<LPCWSTR>(lParam));
      WindowSnapshot s = Snap(wnd);
      if ((s.style & WS_CAPTION) == WS_CAPTION && IsWindowVisible(wnd)) PaintDefaultNonClient(wnd);
      return ok ? TRUE : FALSE;
    }
    case WM_ERASEBKGND:
      return EraseDefault(wnd, reinterpret_cast<HDC>(wParam)) ? 1 : 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(wnd, &ps);
      EndPaint(wnd, &ps);
      return 0;
    }
    case WM_PRINT:
      DefPrint(wnd, reinterpret_cast<HDC>(wParam), lParam);
      return 0;
    case WM_SETCURSOR:
      return DefSetCursor(wnd, wParam, lParam);
    case WM_MOUSEACTIVATE: {
      HWND parent = GetParent(wnd);
      if (parent && (GetWindowLongPtrW(wnd, GWL_STYLE) & WS_CHILD)) {
        LRESULT r = SendMessageW(parent, WM_MOUSEACTIVATE, wParam, lParam);
        if (r) return r;
      }
      return MA_ACTIVATE;
    }
    case WM_ACTIVATE:
      // On activation that is not by a minimized window (HIWORD zero), focus moves to this window
      // unless it or one of its descendants already has it.
      if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam)) {
        HWND focus = GetFocus();
        if (focus != wnd && !IsChild(wnd, focus)) SetFocus(wnd);
      }
      return 0;
    // WM_MOVE gets the client origin in parent client coordinates, or screen coordinates for a
    // top-level window. WM_SIZE gets the client width and height. Both are cut to 16 bits by
    // MAKELONG.
    case WM_WINDOWPOSCHANGED: {
      auto* wp = reinterpret_cast<const WINDOWPOS*>(lParam);
      if (!wp) return 0;
      RECT client;
      GetClientRect(wnd, &client);
      WindowSnapshot s = Snap(wnd);
      if (!(wp->flags & SWP_NOMOVE)) {
        POINT o{0, 0};
        ClientToScreen(wnd, &o);
        if (s.parent) ScreenToClient(s.parent, &o);
        SendMessageW(wnd, WM_MOVE, 0, MAKELONG(static_cast<WORD>(o.x), static_cast<WORD>(o.y)));
      }
      // A frame change resends WM_SIZE even without a size change, because the client area may
      // have moved inside the window.
      if (!(wp->flags & SWP_NOSIZE) || (wp->flags & SWP_FRAMECHANGED)) {
        WPARAM kind = (s.style & WS_MINIMIZE)   ? SIZE_MINIMIZED
                      : (s.style & WS_MAXIMIZE) ? SIZE_MAXIMIZED
                                                : SIZE_RESTORED;
        SendMessageW(wnd, WM_SIZE, kind,
                     MAKELONG(static_cast<WORD>(client.right), static_cast<WORD>(client.bottom)));
      }
      return 0;
    }
    case WM_GETMINMAXINFO: {
      auto* mmi = reinterpret_cast<MINMAXINFO*>(lParam);
      if (!mmi) return 0;
      WindowSnapshot s = Snap(wnd);
      RECT work;
      SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
      SIZE f = FrameSize(s.style, s.exStyle);
      // A maximized window puts its frame just outside the work area.
      mmi->ptMaxSize = POINT{work.right - work.left + 2 * f.cx, work.bottom - work.top + 2 * f.cy};
      mmi->ptMaxPosition = POINT{work.left - f.cx, work.top - f.cy};
      mmi->ptMinTrackSize = POINT{GetSystemMetrics(SM_CXMIN), GetSystemMetrics(SM_CYMIN)};
      // Windows with neither a full caption nor a thick frame may be sized down to nothing.
      if ((s.style & WS_CAPTION) != WS_CAPTION && !(s.style & WS_THICKFRAME))
        mmi->ptMinTrackSize = POINT{0, 0};
      mmi->ptMaxTrackSize = POINT{GetSystemMetrics(SM_CXVIRTUALSCREEN) + 2 * f.cx,
                                  GetSystemMetrics(SM_CYVIRTUALSCREEN) + 2 * f.cy};
      return 0;
    }
    case WM_SYSKEYDOWN:
      // Alt+F4 closes the top-level window, whichever child received the key.
      if (wParam == static_cast<WPARAM>(VK_F4) && (GetKeyState(VK_MENU) < 0)) {
        HWND top = GetAncestor(wnd, GA_ROOT);
        SendMessageW(top, WM_SYSCOMMAND, SC_CLOSE, 0);
      }
      return 0;
    case WM_RBUTTONUP: {
      // A right click asks for the context menu, at the screen point.
      POINT pt{static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lParam))),
               static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(lParam)))};
      ClientToScreen(wnd, &pt);
      SendMessageW(wnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(wnd),
                   MAKELONG(static_cast<WORD>(pt.x), static_cast<WORD>(pt.y)));
      return 0;
    }
    case WM_CONTEXTMENU:
    case WM_MOUSEWHEEL: {
      // A child passes both on to its parent and returns the parent's answer; a top-level window
      // returns 0.
      HWND parent = GetParent(wnd);
      if (parent && (GetWindowLongPtrW(wnd, GWL_STYLE) & WS_CHILD))
        return SendMessageW(parent, msg, wParam, lParam);
      return 0;
    }
    case WM_SETREDRAW: {
      std::lock_guard lock(S().mutex);
      // Only the flag is stored here.
      if (Window* w = FindLocked(wnd)) w->redrawEnabled = wParam != 0;
      return 0;
    }
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
      return reinterpret_cast<LRESULT>(reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(16)));
    default:
      return 0;
  }
}

BOOL AdjustWindowRectEx(RECT* rc, DWORD style, BOOL menu, DWORD exStyle) {
  if (!rc) return FALSE;
  // Grow the client rectangle by the same non-client parts that CalcClientRect removes.
  RECT probe{0, 0, 1000, 1000};
  RECT client = CalcClientRect(probe, style & ~(WS_VSCROLL | WS_HSCROLL), exStyle, menu != FALSE);
  rc->left -= client.left;
  rc->top -= client.top;
  rc->right += probe.right - client.right;
  rc->bottom += probe.bottom - client.bottom;
  return TRUE;
}
