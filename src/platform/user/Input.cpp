// Activation, focus, capture, the keyboard and mouse state, cursors, the caret, mouse
// tracking, and the translation of raw input (from a display or a test) into messages.
#include <algorithm>
#include <cstdlib>

#include "platform/kernel/Clock.h"
#include "platform/user/UserHooks.h"
#include "platform/user/UserState.h"

namespace qf::user {

// Holds the shared input state (foreground window, capture, cursor position, global key bytes, and
// per-queue focus, active window and caret) and turns raw mouse, key and character events into
// posted messages. Functions hold S().mutex only while they read or change that state, and release
// it before sending messages, so window procedures run without it. DeliverMouse picks a target
// (capture, a frame-press window or the window under the point), handles activation, mouse leave
// and double clicks, then posts a client or non-client message. Key and character input goes to
// the foreground queue's focus window, or to the foreground window when nothing has focus.
bool PostInternal(HWND wnd, UINT message, WPARAM wParam, LPARAM lParam);  // MessageQueue.cpp
HWND WindowAtLocked(POINT pt);                                            // WindowPos.cpp

namespace {

// One TrackMouseEvent request: the watched window, the TME_HOVER, TME_LEAVE and TME_NONCLIENT bits
// still pending, and the hover delay in milliseconds. A default-built value means nothing is
// tracked, and the code resets to it whenever a request is spent, cancelled or replaced.
struct MouseTrack {
  HWND wnd = nullptr;
  DWORD flags = 0;
  // Used when a request passes zero or HOVER_DEFAULT, because TrackMouseEvent only overwrites it
  // with other values.
  DWORD hoverTime = 400;
};

// Input bookkeeping for this file; every access to its fields happens under S().mutex.
struct InputState {
  MouseTrack track;
  // Double-click detection.
  HWND lastClickWnd = nullptr;
  UINT lastClickMsg = 0;
  // Tick count of the last press. DeliverMouse compares it by unsigned subtraction, so the elapsed
  // time stays right across a counter wrap.
  DWORD lastClickTime = 0;
  POINT lastClickPt;
  // Set when the last press became a double click, so a third quick press counts as a new single
  // click rather than another double.
  bool lastWasDouble = false;
  // A left press on a window's frame starts a modal loop (move, size, caption button,
  // scroll bar) on that window; input until the release belongs to it, as if the loop
  // were already running when the next event arrived.
  HWND frameTrack = nullptr;
};

InputState& In() {
  static InputState state;
  return state;
}

constexpr UINT_PTR kHoverTimerId = 0xFFFFFFF0;

// Climbs parent links to the top-level window. Returns null for null input, and also when a parent
// handle no longer resolves.
Window* RootLocked(Window* w) {
  while (w && w->parent) w = FindLocked(w->parent);
  return w;
}

// Builds the MK_ button and modifier flags from the pressed (high) bit of the global key bytes.
WPARAM MouseKeyFlagsLocked() {
  auto& k = S().keyState;
  WPARAM f = 0;
  if (k[VK_LBUTTON] & 0x80) f |= MK_LBUTTON;
  if (k[VK_RBUTTON] & 0x80) f |= MK_RBUTTON;
  if (k[VK_MBUTTON] & 0x80) f |= MK_MBUTTON;
  if (k[VK_SHIFT] & 0x80) f |= MK_SHIFT;
  if (k[VK_CONTROL] & 0x80) f |= MK_CONTROL;
  return f;
}

// Packs the coordinates as two 16-bit words. The cast keeps a negative value as its low 16 bits,
// e.g. x = -5 becomes 0xFFFB, which a signed read of the low word turns back into -5.
LPARAM PackPoint(POINT p) {
  return static_cast<LPARAM>(MAKELONG(static_cast<WORD>(p.x), static_cast<WORD>(p.y)));
}

void HoverTimerProc(HWND wnd, UINT, UINT_PTR id, DWORD) {
  // The timer is killed first, so each hover request fires at most once. Hover is reported only if
  // the same window still tracks TME_HOVER; a cancelled or replaced request posts nothing.
  KillTimer(wnd, id);
  POINT pt;
  {
    std::lock_guard lock(S().mutex);
    auto& t = In().track;
    if (t.wnd != wnd || !(t.flags & TME_HOVER)) return;
    t.flags &= ~TME_HOVER;  // hover is reported once per request
    pt = S().cursorPos;
  }
  // The cursor position is in screen coordinates, and WM_MOUSEHOVER carries client coordinates.
  ScreenToClient(wnd, &pt);
  PostInternal(wnd, WM_MOUSEHOVER, 0, PackPoint(pt));
}

}  // namespace

// Clears the state that names a window going away: capture, foreground, mouse tracking, each
// queue's focus, active window and caret, and any window's last-active popup. Takes no lock
// itself.
void ForgetWindowLocked(HWND wnd) {
  auto& s = S();
  if (s.capture == wnd) s.capture = nullptr;
  if (s.foreground == wnd) s.foreground = nullptr;
  if (In().track.wnd == wnd) In().track = MouseTrack{};
  for (auto& [id, q] : s.queues) {
    if (q->focus == wnd) q->focus = nullptr;
    if (q->active == wnd) q->active = nullptr;
    if (q->caretWnd == wnd) {
      q->caretWnd = nullptr;
      q->caretOn = false;
    }
  }
  for (auto& [h, w] : s.windows)
    if (w->lastActivePopup == wnd) w->lastActivePopup = nullptr;
}

// Makes the top-level window containing wnd the foreground and active window, or clears activation
// when wnd is null. A handle that does not resolve is ignored, and activating the current
// foreground window does nothing. After the lock is released, the old window gets WM_NCACTIVATE
// and WM_ACTIVATE(WA_INACTIVE). The new window then gets WM_ACTIVATEAPP (only when nothing was
// foreground before), WM_NCACTIVATE and WM_ACTIVATE with how.
void ActivateWindow(HWND wnd, WPARAM how) {
  HWND old;
  {
    std::lock_guard lock(S().mutex);
    auto& s = S();
    Window* w = FindLocked(wnd);
    if (wnd && !w) return;
    // A child is promoted to its root, so the foreground record names a top-level window.
    w = RootLocked(w);
    wnd = w ? w->hwnd : nullptr;
    old = s.foreground;
    if (old == wnd) return;
    s.foreground = wnd;
    if (w) {
      w->queue->active = wnd;
      // Bring the activated window to the top of its band.
      auto& list = s.topLevel;
      list.erase(std::remove(list.begin(), list.end(), wnd), list.end());
      auto pos = list.begin();
      // A non-topmost window is inserted just after the run of topmost windows at the front; a
      // topmost window goes to the very front. E.g. [T1, T2, A, B] with B activated becomes [T1,
      // T2, B, A].
      if (!(w->exStyle & WS_EX_TOPMOST))
        while (pos != list.end() && FindLocked(*pos) && (FindLocked(*pos)->exStyle & WS_EX_TOPMOST)) ++pos;
      list.insert(pos, wnd);
      // Records the activated window on the window at the end of its owner chain, which is what
      // GetLastActivePopup reads.
      Window* rootOwner = w;
      while (Window* o = FindLocked(rootOwner->owner)) rootOwner = o;
      rootOwner->lastActivePopup = wnd;
    }
    // The old window's queue forgets it only if it still names it. When old and new share a queue,
    // the value set above stays.
    if (Window* ow = FindLocked(old); ow && ow->queue->active == old) ow->queue->active = nullptr;
  }
  if (old && IsWindow(old)) {
    SendMessageW(old, WM_NCACTIVATE, FALSE, 0);
    SendMessageW(old, WM_ACTIVATE, MAKELONG(WA_INACTIVE, IsIconic(old) ? 1 : 0),
                 reinterpret_cast<LPARAM>(wnd));
  }
  // Deactivation only: the old window loses application activation and the calling thread's focus
  // is cleared.
  if (!wnd) {
    if (old) SendMessageW(old, WM_ACTIVATEAPP, FALSE, 0);
    SetFocus(nullptr);
    return;
  }
  // WM_ACTIVATEAPP TRUE is sent only when coming from no foreground window; a switch between two
  // windows sends it to neither.
  if (!old) SendMessageW(wnd, WM_ACTIVATEAPP, TRUE, 0);
  SendMessageW(wnd, WM_NCACTIVATE, TRUE, 0);
  SendMessageW(wnd, WM_ACTIVATE, MAKELONG(static_cast<WORD>(how), IsIconic(wnd) ? 1 : 0),
               reinterpret_cast<LPARAM>(old));
}

// Chooses what to activate after hidden is hidden. If hidden is not the root of the foreground
// window, nothing is activated; if hidden is a child, any queue whose focus is hidden or one of
// its descendants loses that focus. Otherwise the usable owner is preferred, else the first usable
// non-tool window in topLevel order. When none is found, activation is cleared.
void ActivateNextAfterHiding(HWND hidden) {
  HWND next = nullptr;
  {
    std::lock_guard lock(S().mutex);
    auto& s = S();
    Window* fw = FindLocked(s.foreground);
    if (!fw || RootLocked(fw)->hwnd != hidden) {
      Window* h = FindLocked(hidden);
      if (h && h->parent) {
        // A hidden child gives up the focus it held.
        for (auto& [id, q] : s.queues)
          for (Window* f = FindLocked(q->focus); f; f = FindLocked(f->parent))
            if (f->hwnd == hidden) {
              q->focus = nullptr;
              break;
            }
      }
      return;
    }
    Window* h = FindLocked(hidden);
    Window* owner = h ? FindLocked(h->owner) : nullptr;
    // A candidate must be a different window that is not being destroyed, and that is visible,
    // enabled and not message-only.
    auto usable = [&](Window* c) {
      return c && c->hwnd != hidden && !c->destroying && (c->style & WS_VISIBLE) &&
             !(c->style & WS_DISABLED) && !c->messageOnly;
    };
    if (usable(owner)) {
      next = owner->hwnd;
    } else {
      for (HWND t : s.topLevel) {
        Window* c = FindLocked(t);
        if (usable(c) && !(c->exStyle & WS_EX_TOOLWINDOW)) {
          next = t;
          break;
        }
      }
    }
  }
  ActivateWindow(next, WA_ACTIVE);
}

// Puts an input message at the front of the window's posted list, ahead of those already there,
// with a copy of the queue's current key state. TranslateMessage uses this so the character comes
// right after its key-down. The message is dropped when the window is unknown or its queue is
// dead.
void PostFrontInternal(HWND wnd, UINT message, WPARAM wParam, LPARAM lParam) {
  std::lock_guard lock(S().mutex);
  Window* w = FindLocked(wnd);
  if (!w || w->queue->dead) return;
  QueuedMessage qm;
  qm.msg = StampedMessageLocked(wnd, message, wParam, lParam);
  qm.input = true;
  qm.keys = w->queue->keyState;
  w->queue->posted.push_front(qm);
  w->queue->cv.notify_all();
}

// ---- raw input -------------------------------------------------------------------------------

void DeliverMouse(MouseAction action, POINT pt, int wheelDelta) {
  // Maps the action to its client message and, for a button, its virtual key; down marks presses.
  // Move and Wheel set no key.
  UINT button = 0;
  bool down = false;
  int vk = 0;
  switch (action) {
    case MouseAction::LeftDown:
      button = WM_LBUTTONDOWN, down = true, vk = VK_LBUTTON;
      break;
    case MouseAction::LeftUp:
      button = WM_LBUTTONUP, vk = VK_LBUTTON;
      break;
    case MouseAction::RightDown:
      button = WM_RBUTTONDOWN, down = true, vk = VK_RBUTTON;
      break;
    case MouseAction::RightUp:
      button = WM_RBUTTONUP, vk = VK_RBUTTON;
      break;
    case MouseAction::MiddleDown:
      button = WM_MBUTTONDOWN, down = true, vk = VK_MBUTTON;
      break;
    case MouseAction::MiddleUp:
      button = WM_MBUTTONUP, vk = VK_MBUTTON;
      break;
    case MouseAction::Move:
      button = WM_MOUSEMOVE;
      break;
    case MouseAction::Wheel:
      button = WM_MOUSEWHEEL;
      break;
  }
  HWND capture;
  HWND leaveWnd = nullptr;
  bool leaveNonClient = false;
  {
    std::lock_guard lock(S().mutex);
    auto& s = S();
    // An active clip rectangle clamps the point inside it. Right and bottom are exclusive, e.g.
    // clip {0,0,800,600} turns x = 900 into 799.
    if (s.hasClip) {
      pt.x = std::clamp<LONG>(pt.x, s.clipCursor.left, s.clipCursor.right - 1);
      pt.y = std::clamp<LONG>(pt.y, s.clipCursor.top, s.clipCursor.bottom - 1);
    }
    s.cursorPos = pt;
    // Only the pressed bit changes; a mouse button's toggle bit is left as it is.
    if (vk)
      s.keyState[vk] =
          down ? static_cast<BYTE>(s.keyState[vk] | 0x80) : static_cast<BYTE>(s.keyState[vk] & ~0x80);
    capture = s.capture;
  }
  // Wheel input goes to the foreground queue's focus (or the foreground window) rather than the
  // window under the cursor, and skips capture, hit-testing and tracking. The delta sits in the
  // high word of wParam, e.g. -120 is stored as 0xFF88.
  if (action == MouseAction::Wheel) {
    HWND focus;
    WPARAM keys;
    {
      std::lock_guard lock(S().mutex);
      Window* fg = FindLocked(S().foreground);
      focus = fg ? (fg->queue->focus ? fg->queue->focus : fg->hwnd) : nullptr;
      keys = MouseKeyFlagsLocked();
    }
    if (focus)
      PostInternal(focus, WM_MOUSEWHEEL, MAKELONG(static_cast<WORD>(keys), static_cast<WORD>(wheelDelta)),
                   PackPoint(pt));
    return;
  }
  HWND frameTrack;
  {
    std::lock_guard lock(S().mutex);
    // A frame-press window that no longer exists is ignored. A left release ends frame tracking
    // whatever happens below.
    frameTrack = FindLocked(In().frameTrack) ? In().frameTrack : nullptr;
    if (action == MouseAction::LeftUp) In().frameTrack = nullptr;
  }
  // While a frame press is tracked and nothing has capture, the mouse goes only to that window as
  // non-client input. Moves and the release are hit-tested again and posted; other actions are
  // dropped.
  if (frameTrack && !capture) {
    LRESULT h = SendMessageW(frameTrack, WM_NCHITTEST, 0, PackPoint(pt));
    UINT m = action == MouseAction::LeftUp ? WM_NCLBUTTONUP
             : action == MouseAction::Move ? WM_NCMOUSEMOVE
                                           : 0;
    if (m) PostInternal(frameTrack, m, static_cast<WPARAM>(h), PackPoint(pt));
    return;
  }
  // Capture takes all mouse input and counts as client area without hit-testing. Otherwise the
  // window under the point is asked for its hit-test code.
  HWND target = capture ? capture : WindowFromPoint(pt);
  LRESULT hit = HTCLIENT;
  if (!capture && target) hit = SendMessageW(target, WM_NCHITTEST, 0, PackPoint(pt));
  // A left press on an enabled window's non-client part (any code except client, nowhere or error)
  // starts frame tracking for that window.
  if (action == MouseAction::LeftDown && !capture && target && hit != HTCLIENT && hit != HTNOWHERE &&
      hit != HTERROR && IsWindowEnabled(target)) {
    std::lock_guard lock(S().mutex);
    In().frameTrack = target;
  }
  {
    std::lock_guard lock(S().mutex);
    auto& t = In().track;
    // A pending leave fires when the mouse reaches another window, or crosses between client and
    // non-client parts relative to what was tracked, e.g. TME_NONCLIENT tracking while the cursor
    // moves onto HTCLIENT. Tracking is then cleared.
    if (t.wnd && (t.wnd != target || ((t.flags & TME_NONCLIENT) != 0) != (hit != HTCLIENT)) &&
        (t.flags & TME_LEAVE)) {
      leaveWnd = t.wnd;
      leaveNonClient = (t.flags & TME_NONCLIENT) != 0;
      t = MouseTrack{};
    }
  }
  if (leaveWnd) {
    // The hover timer of the window being left stops along with its tracking.
    KillTimer(leaveWnd, kHoverTimerId);
    PostInternal(leaveWnd, leaveNonClient ? WM_NCMOUSELEAVE : WM_MOUSELEAVE, 0, 0);
  }
  if (!target) return;
  if (!capture && !IsWindowEnabled(target)) return;  // a disabled window ignores the mouse

  // A press in a window whose root is not foreground first asks the target with WM_MOUSEACTIVATE.
  // Any answer except the two no-activate values activates the root, and the two eat values drop
  // the click.
  if (down && !capture) {
    HWND top = GetAncestor(target, GA_ROOT);
    if (top && top != GetForegroundWindow()) {
      LRESULT ma = SendMessageW(target, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(top),
                                MAKELONG(static_cast<WORD>(hit), static_cast<WORD>(button)));
      if (ma != MA_NOACTIVATE && ma != 4 /* MA_NOACTIVATEANDEAT */) ActivateWindow(top, WA_CLICKACTIVE);
      if (ma == 2 /* MA_ACTIVATEANDEAT */ || ma == 4) return;
    }
  }
  // Without capture, the target is offered WM_SETCURSOR with the hit code and mouse message before
  // each message.
  if (!capture)
    SendMessageW(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target),
                 MAKELONG(static_cast<WORD>(hit), static_cast<WORD>(button)));

  UINT msg = button;
  WPARAM wParam;
  LPARAM lParam;
  bool client = capture || hit == HTCLIENT;
  {
    std::lock_guard lock(S().mutex);
    wParam = MouseKeyFlagsLocked();
    Window* w = FindLocked(target);
    if (!w) return;
    if (down) {
      auto& in = In();
      DWORD now = TickNow();
      int dx = std::abs(static_cast<int>(pt.x - in.lastClickPt.x));
      int dy = std::abs(static_cast<int>(pt.y - in.lastClickPt.y));
      // A press is a double click when the class has CS_DBLCLKS (non-client presses need no such
      // style), it hits the same window with the same button, and the previous press was not
      // itself a double. It must also come within the double-click time and half the double-click
      // rectangle: with a 4-pixel-wide rectangle, presses 2 pixels apart qualify and presses 3
      // apart do not.
      bool dbl = (w->cls->style & CS_DBLCLKS || !client) && in.lastClickWnd == target &&
                 in.lastClickMsg == button && !in.lastWasDouble &&
                 now - in.lastClickTime <= GetDoubleClickTime() &&
                 dx <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 && dy <= GetSystemMetrics(SM_CYDOUBLECLK) / 2;
      in.lastClickWnd = target;
      in.lastClickMsg = button;
      in.lastClickTime = now;
      in.lastClickPt = pt;
      in.lastWasDouble = dbl;
      if (dbl) msg = button + 2;  // WM_xBUTTONDBLCLK follows WM_xBUTTONDOWN by two
    }
    if (client) {
      POINT o = ClientOriginScreenLocked(w);
      // Client messages carry the point relative to the window's client origin.
      lParam = PackPoint(POINT{pt.x - o.x, pt.y - o.y});
    } else {
      // Shifts a client message to its non-client form by the fixed distance between WM_MOUSEMOVE
      // and WM_NCMOUSEMOVE, e.g. WM_LBUTTONDOWN becomes WM_NCLBUTTONDOWN. Non-client messages
      // carry the hit code and screen coordinates.
      msg = msg - WM_MOUSEMOVE + WM_NCMOUSEMOVE;
      wParam = static_cast<WPARAM>(hit);
      lParam = PackPoint(pt);
    }
  }
  PostInternal(target, msg, wParam, lParam);
}

// Updates the global key state for a key and posts a key message to the foreground queue's focus
// window, or to the foreground window when nothing has focus. A left or right modifier also sets
// its generic key, and a generic modifier also sets its left form, so both views agree.
void DeliverKey(int vk, bool down) {
  HWND target;
  UINT msg;
  LPARAM lParam;
  {
    std::lock_guard lock(S().mutex);
    auto& s = S();
    vk &= 0xFF;
    // E.g. a key byte of 0x00 becomes 0x81 on a fresh press and 0x01 on release. A repeated press
    // while held leaves the low bit alone.
    auto set = [&](int k) {
      if (down) {
        if (!(s.keyState[k] & 0x80)) s.keyState[k] ^= 0x01;  // toggle on each fresh press
        s.keyState[k] |= 0x80;
      } else {
        s.keyState[k] &= static_cast<BYTE>(~0x80);
      }
    };
    set(vk);
    if (vk == VK_LSHIFT || vk == VK_RSHIFT) set(VK_SHIFT);
    if (vk == VK_LCONTROL || vk == VK_RCONTROL) set(VK_CONTROL);
    if (vk == VK_LMENU || vk == VK_RMENU) set(VK_MENU);
    if (vk == VK_SHIFT) set(VK_LSHIFT);
    if (vk == VK_CONTROL) set(VK_LCONTROL);
    if (vk == VK_MENU) set(VK_LMENU);
    Window* fg = FindLocked(s.foreground);
    if (!fg) return;
    target = fg->queue->focus ? fg->queue->focus : fg->hwnd;
    bool alt = (s.keyState[VK_MENU] & 0x80) != 0;
    bool ctrl = (s.keyState[VK_CONTROL] & 0x80) != 0;
    // A key counts as a system key when Alt is down without Ctrl, for F10, or when the foreground
    // queue has no focus. Releasing Alt is always a system key-up.
    bool sys = (alt && !ctrl) || vk == VK_F10 || !fg->queue->focus;
    if (vk == VK_MENU && !down) sys = true;
    msg = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
    // Packs a repeat count of 1 in the low word, the virtual key in bits 16-23, bit 29 while Alt
    // is down, and bits 30 and 31 on release.
    lParam = 1 | (static_cast<LPARAM>(vk & 0xFF) << 16);
    if (alt) lParam |= 1L << 29;
    if (!down) lParam |= (1L << 30) | (1L << 31);
  }
  PostInternal(target, msg, static_cast<WPARAM>(vk), lParam);
}

// Posts a character to the same target that key input uses, with lParam 1, and leaves the key
// state unchanged.
void DeliverChar(char16_t ch) {
  HWND target;
  {
    std::lock_guard lock(S().mutex);
    Window* fg = FindLocked(S().foreground);
    if (!fg) return;
    target = fg->queue->focus ? fg->queue->focus : fg->hwnd;
  }
  PostInternal(target, WM_CHAR, ch, 1);
}

}  // namespace qf::user

using namespace qf::user;

// Derives a character from the key code and the thread's Shift, Ctrl and Caps Lock state, and puts
// WM_CHAR (WM_SYSCHAR for a system key-down) at the front of the window's queue. Keys other than
// letters, digits, keypad digits, space, enter, backspace, tab and escape return FALSE and post
// nothing.
BOOL TranslateMessage(const MSG* msg) {
  if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
  int vk = static_cast<int>(msg->wParam);
  bool shift = GetKeyState(VK_SHIFT) < 0;
  bool ctrl = GetKeyState(VK_CONTROL) < 0;
  bool caps = (GetKeyState(VK_CAPITAL) & 1) != 0;
  char16_t ch = 0;
  if (vk >= 'A' && vk <= 'Z') {
    // Ctrl with a letter gives control codes 1-26, e.g. Ctrl+C gives 3. Otherwise Shift and Caps
    // Lock cancel each other, so Shift with Caps Lock on gives lowercase 'a' (0x41 + 32).
    if (ctrl)
      ch = static_cast<char16_t>(vk - 'A' + 1);
    else
      ch = static_cast<char16_t>((shift != caps) ? vk : vk + 32);
  } else if (vk >= '0' && vk <= '9') {
    static const char16_t kShifted[] = u")!@#$%^&*(";
    // Shifted digits index the table by digit, e.g. Shift+1 gives '!'.
    ch = shift ? kShifted[vk - '0'] : static_cast<char16_t>(vk);
  } else if (vk >= 0x60 && vk <= 0x69) {
    ch = static_cast<char16_t>('0' + vk - 0x60);  // numeric keypad
  } else {
    switch (vk) {
      case VK_SPACE:
        ch = u' ';
        break;
      case VK_RETURN:
        ch = u'\r';
        break;
      case VK_BACK:
        ch = 8;
        break;
      case VK_TAB:
        ch = u'\t';
        break;
      case VK_ESCAPE:
        ch = 27;
        break;
      default:
        return FALSE;
    }
  }
  PostFrontInternal(msg->hwnd, msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR, ch, msg->lParam);
  return TRUE;
}

// Moves the calling thread's focus to wnd, first activating wnd's root when it is not foreground.
// Returns null for an unknown window or one owned by another thread; null as input clears focus.
// Returns the previous focus. WM_KILLFOCUS goes to the old window, and WM_SETFOCUS then goes to
// the new one only if the kill-focus handler did not move focus away again.
HWND SetFocus(HWND wnd) {
  if (wnd) {
    HWND top = GetAncestor(wnd, GA_ROOT);
    if (!top) return nullptr;
    {
      std::lock_guard lock(S().mutex);
      Window* w = FindLocked(wnd);
      if (!w || w->threadId != CurrentThreadId()) return nullptr;
    }
    if (top != GetForegroundWindow()) ActivateWindow(top, WA_ACTIVE);
  }
  HWND old;
  {
    std::lock_guard lock(S().mutex);
    // Checked again because activation ran window procedures that may have destroyed wnd.
    if (wnd && !FindLocked(wnd)) return nullptr;
    ThreadQueue& q = CurrentQueueLocked();
    old = q.focus;
    if (old == wnd) return old;
    q.focus = wnd;
  }
  if (old && IsWindow(old)) SendMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(wnd), 0);
  if (wnd && GetFocus() == wnd) SendMessageW(wnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

HWND GetFocus() {
  std::lock_guard lock(S().mutex);
  return CurrentQueueLocked().focus;
}

HWND SetActiveWindow(HWND wnd) {
  HWND old = GetActiveWindow();
  ActivateWindow(wnd, WA_ACTIVE);
  return old;
}

HWND GetActiveWindow() {
  std::lock_guard lock(S().mutex);
  Window* w = FindLocked(S().foreground);
  // Gives the foreground window when it belongs to this thread, and otherwise the thread queue's
  // own active record.
  return w && w->threadId == CurrentThreadId() ? w->hwnd : CurrentQueueLocked().active;
}

BOOL SetForegroundWindow(HWND wnd) {
  // A window of another thread gets only its root recorded as foreground, with no activation
  // messages sent.
  if (IsForeignHandle(wnd)) return ForegroundForeign(wnd) ? TRUE : FALSE;
  if (!IsWindow(wnd)) return FALSE;
  DWORD tid = GetWindowThreadProcessId(wnd, nullptr);
  if (tid == CurrentThreadId()) {
    ActivateWindow(wnd, WA_ACTIVE);
  } else {
    std::lock_guard lock(S().mutex);
    S().foreground = GetAncestor(wnd, GA_ROOT);
  }
  return TRUE;
}

HWND GetForegroundWindow() {
  std::lock_guard lock(S().mutex);
  return S().foreground;
}

HWND GetLastActivePopup(HWND wnd) {
  std::lock_guard lock(S().mutex);
  Window* w = FindLocked(wnd);
  if (!w) return nullptr;
  Window* p = FindLocked(w->lastActivePopup);
  // Falls back to wnd itself when no popup is recorded, or when the recorded one is hidden or
  // gone.
  return p && (p->style & WS_VISIBLE) ? p->hwnd : wnd;
}

// Any live window can take capture, whatever its thread. The previous holder gets
// WM_CAPTURECHANGED unless it is the same window; passing null releases capture and still notifies
// the old holder.
HWND SetCapture(HWND wnd) {
  HWND old;
  {
    std::lock_guard lock(S().mutex);
    if (wnd && !FindLocked(wnd)) return nullptr;
    old = S().capture;
    S().capture = wnd;
  }
  if (old && old != wnd) SendMessageW(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(wnd));
  return old;
}

BOOL ReleaseCapture() {
  HWND old;
  {
    std::lock_guard lock(S().mutex);
    old = S().capture;
    S().capture = nullptr;
  }
  if (old) SendMessageW(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND GetCapture() {
  std::lock_guard lock(S().mutex);
  return S().capture;
}

SHORT GetKeyState(int vk) {
  std::lock_guard lock(S().mutex);
  BYTE b = CurrentQueueLocked().keyState[vk & 0xFF];
  // Reads the thread queue's key bytes, not the live global state. Pressed sets the sign of the
  // result and the low bit is the toggle, e.g. byte 0x81 gives 0xFF81.
  return static_cast<SHORT>(((b & 0x80) ? 0xFF80 : 0) | (b & 1));
}

SHORT GetAsyncKeyState(int vk) {
  std::lock_guard lock(S().mutex);
  // Reads the global bytes that DeliverKey and DeliverMouse update, so it sees input the thread
  // has not retrieved yet.
  return (S().keyState[vk & 0xFF] & 0x80) ? static_cast<SHORT>(0x8000) : 0;
}

BOOL GetKeyboardState(BYTE* state) {
  if (!state) return FALSE;
  std::lock_guard lock(S().mutex);
  auto& keys = CurrentQueueLocked().keyState;
  // Copies the whole queue key array, so the buffer must hold that many bytes.
  std::copy(keys.begin(), keys.end(), state);
  return TRUE;
}

BOOL GetCursorPos(POINT* pt) {
  if (!pt) return FALSE;
  std::lock_guard lock(S().mutex);
  *pt = S().cursorPos;
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  std::lock_guard lock(S().mutex);
  // Records the point as given, without clamping to the clip rectangle and without generating
  // mouse messages.
  S().cursorPos = POINT{x, y};
  return TRUE;
}

BOOL ClipCursor(const RECT* rc) {
  std::lock_guard lock(S().mutex);
  S().hasClip = rc != nullptr;
  if (rc) S().clipCursor = *rc;
  return TRUE;
}

BOOL GetClipCursor(RECT* rc) {
  if (!rc) return FALSE;
  std::lock_guard lock(S().mutex);
  *rc =
      S().hasClip ? S().clipCursor : RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  return TRUE;
}

// Registers, cancels or queries the single tracking request shared by all windows; a request for a
// different window replaces the previous one. TME_HOVER starts a one-shot timer that
// HoverTimerProc handles. A client leave request made while the cursor is already elsewhere is
// answered at once.
BOOL TrackMouseEvent(TRACKMOUSEEVENT* tme) {
  if (!tme || tme->cbSize < sizeof(TRACKMOUSEEVENT)) return FALSE;
  HWND hoverWnd = nullptr;
  DWORD hoverTime = 0;
  {
    std::lock_guard lock(S().mutex);
    auto& t = In().track;
    if (tme->dwFlags & TME_QUERY) {
      tme->dwFlags = t.flags;
      tme->hwndTrack = t.wnd;
      tme->dwHoverTime = t.hoverTime;
      return TRUE;
    }
    if (!FindLocked(tme->hwndTrack)) return FALSE;
    if (tme->dwFlags & TME_CANCEL) {
      // Cancel removes only the named hover and leave bits from a matching request. A request left
      // with nothing, or only TME_NONCLIENT, is dropped, e.g. LEAVE|NONCLIENT cancelled with LEAVE
      // resets.
      if (t.wnd == tme->hwndTrack) t.flags &= ~(tme->dwFlags & (TME_HOVER | TME_LEAVE));
      if (!t.flags || t.flags == TME_NONCLIENT) t = MouseTrack{};
      return TRUE;
    }
    // Flags add up for the same window: asking for LEAVE and later for HOVER tracks both.
    if (t.wnd != tme->hwndTrack) t = MouseTrack{};
    t.wnd = tme->hwndTrack;
    t.flags |= tme->dwFlags & (TME_HOVER | TME_LEAVE | TME_NONCLIENT);
    if (tme->dwHoverTime != HOVER_DEFAULT && tme->dwHoverTime) t.hoverTime = tme->dwHoverTime;
    if (tme->dwFlags & TME_HOVER) {
      hoverWnd = t.wnd;
      hoverTime = t.hoverTime;
    }
  }
  if (hoverWnd) SetTimer(hoverWnd, kHoverTimerId, hoverTime, HoverTimerProc);
  // The mouse is already outside: WM_MOUSELEAVE comes at once.
  POINT pt;
  GetCursorPos(&pt);
  if ((tme->dwFlags & TME_LEAVE) && !(tme->dwFlags & TME_NONCLIENT) &&
      WindowFromPoint(pt) != tme->hwndTrack) {
    {
      std::lock_guard lock(S().mutex);
      In().track = MouseTrack{};
    }
    PostInternal(tme->hwndTrack, WM_MOUSELEAVE, 0, 0);
  }
  return TRUE;
}

UINT GetDoubleClickTime() { return 500; }

HCURSOR LoadCursorW(HINSTANCE inst, LPCWSTR name) {
  auto id = reinterpret_cast<std::uintptr_t>(name);
  // A null instance with an id in the accepted range yields a handle built from the id; anything
  // else gives null.
  if (!inst && id >= 32512 && id <= 32651) return MakeIntCursor(static_cast<WORD>(id));
  return nullptr;  // cursors from program resources come with the resource layer
}

HCURSOR SetCursor(HCURSOR cursor) {
  HCURSOR old;
  {
    std::lock_guard lock(S().mutex);
    old = S().cursor;
    S().cursor = cursor;
  }
  // The presenter is told only when the cursor actually changes, and only after the lock is
  // released.
  if (old != cursor) qf::present::CurrentPresenter().CursorChanged(cursor);
  return old;
}

HCURSOR GetCursor() {
  std::lock_guard lock(S().mutex);
  return S().cursor;
}

BOOL DestroyCursor(HCURSOR) { return TRUE; }

int ShowCursor(BOOL show) {
  std::lock_guard lock(S().mutex);
  // Returns the counter after the change; each show is undone only by a matching hide.
  return show ? ++S().cursorShow : --S().cursorShow;
}

HICON LoadIconW(HINSTANCE inst, LPCWSTR name) {
  auto id = reinterpret_cast<std::uintptr_t>(name);
  // The id itself serves as the icon handle.
  if (!inst && id >= 32512 && id <= 32518) return reinterpret_cast<HICON>(id);
  return nullptr;
}

BOOL DestroyIcon(HICON) { return TRUE; }

namespace {

// Inverts the caret where it stands: draws it when off, takes it away when on.
HWND ToggleCaretLocked(ThreadQueue& q) {
  // Returns the window drawn into, for the caller to refresh after unlocking. Returns null, with
  // caretOn unchanged, when the caret window is gone.
  Window* w = FindLocked(q.caretWnd);
  if (!w) return nullptr;
  q.caretOn = !q.caretOn;
  RECT rc{q.caretPos.x, q.caretPos.y, q.caretPos.x + q.caretSize.cx, q.caretPos.y + q.caretSize.cy};
  return InvertCaretLocked(w, rc);
}

// Toggles only when the caret is drawn now; null means nothing changed on screen.
HWND EraseCaretLocked(ThreadQueue& q) { return q.caretOn ? ToggleCaretLocked(q) : nullptr; }

// Draws the caret at once when it is visible (after showing or moving it) and restarts
// the blink period, so a moving caret stays solid while the user types.
HWND DrawCaretLocked(ThreadQueue& q) {
  // Nothing is drawn while any hide is outstanding.
  if (!q.caretWnd || q.caretHide != 0) return nullptr;
  q.caretDue = TickNow() + S().caretBlink;
  return q.caretOn ? nullptr : ToggleCaretLocked(q);
}

// Tells the presenter that the window returned by a caret helper changed. Callers use it after
// releasing the lock.
void Refresh(HWND top) {
  if (top) qf::present::CurrentPresenter().SurfaceChanged(top);
}

}  // namespace

namespace qf::user {

// Toggles the caret once its due time has passed and schedules the next toggle. Returns the window
// to refresh, or null.
HWND BlinkCaretLocked(ThreadQueue& q) {
  DWORD left;
  if (!CaretDueLocked(q, left) || left > 0) return nullptr;
  q.caretDue = TickNow() + S().caretBlink;
  return ToggleCaretLocked(q);
}

// Reports whether the caret blinks at all: a caret exists, it is shown, and the blink time is not
// INFINITE. left gets the milliseconds until the next toggle, or 0 when it is overdue. The signed
// difference survives a tick wrap: due = 5 with now = 0xFFFFFFFE gives 7.
bool CaretDueLocked(const ThreadQueue& q, DWORD& left) {
  if (!q.caretWnd || q.caretHide != 0 || S().caretBlink == INFINITE) return false;
  auto diff = static_cast<std::int32_t>(q.caretDue - TickNow());
  left = diff > 0 ? static_cast<DWORD>(diff) : 0;
  return true;
}

}  // namespace qf::user

BOOL CreateCaret(HWND wnd, HBITMAP, int width, int height) {
  HWND erased;
  {
    std::lock_guard lock(S().mutex);
    if (!FindLocked(wnd)) return FALSE;
    ThreadQueue& q = CurrentQueueLocked();
    erased = EraseCaretLocked(q);  // a thread has one caret: the old one goes
    q.caretWnd = wnd;
    q.caretPos = POINT{0, 0};
    // A zero width or height defaults to 1 or 16 pixels; the bitmap is ignored.
    q.caretSize = SIZE{width ? width : 1, height ? height : 16};
    q.caretHide = 1;  // a new caret starts hidden
  }
  Refresh(erased);
  return TRUE;
}

BOOL DestroyCaret() {
  HWND erased;
  {
    std::lock_guard lock(S().mutex);
    ThreadQueue& q = CurrentQueueLocked();
    if (!q.caretWnd) return FALSE;
    // A drawn caret is erased before the window is forgotten, so no inverted pixels remain.
    erased = EraseCaretLocked(q);
    q.caretWnd = nullptr;
  }
  Refresh(erased);
  return TRUE;
}

BOOL ShowCaret(HWND wnd) {
  HWND drawn;
  {
    std::lock_guard lock(S().mutex);
    ThreadQueue& q = CurrentQueueLocked();
    // Hides nest. After CreateCaret (count 1) and one HideCaret (count 2), two ShowCaret calls are
    // needed before the caret is drawn. With a count of 0, ShowCaret fails.
    if (!q.caretWnd || (wnd && wnd != q.caretWnd) || q.caretHide == 0) return FALSE;
    --q.caretHide;
    drawn = DrawCaretLocked(q);
  }
  Refresh(drawn);
  return TRUE;
}

BOOL HideCaret(HWND wnd) {
  HWND erased;
  {
    std::lock_guard lock(S().mutex);
    ThreadQueue& q = CurrentQueueLocked();
    if (!q.caretWnd || (wnd && wnd != q.caretWnd)) return FALSE;
    ++q.caretHide;
    erased = EraseCaretLocked(q);
  }
  Refresh(erased);
  return TRUE;
}

BOOL SetCaretPos(int x, int y) {
  HWND changed;
  {
    std::lock_guard lock(S().mutex);
    ThreadQueue& q = CurrentQueueLocked();
    if (!q.caretWnd) return FALSE;
    // Erases at the old position, then draws at the new one when visible. Both are in the caret
    // window, so one refresh covers both.
    changed = EraseCaretLocked(q);
    q.caretPos = POINT{x, y};
    if (HWND drawn = DrawCaretLocked(q)) changed = drawn;
  }
  Refresh(changed);
  return TRUE;
}

BOOL GetCaretPos(POINT* pt) {
  if (!pt) return FALSE;
  std::lock_guard lock(S().mutex);
  ThreadQueue& q = CurrentQueueLocked();
  if (!q.caretWnd) return FALSE;
  *pt = q.caretPos;
  return TRUE;
}

UINT GetCaretBlinkTime() {
  std::lock_guard lock(S().mutex);
  return S().caretBlink;
}

BOOL SetCaretBlinkTime(UINT ms) {
  std::lock_guard lock(S().mutex);
  // INFINITE stops blinking, because CaretDueLocked then reports no timer.
  S().caretBlink = ms;
  return TRUE;
}

BOOL FlashWindowEx(const FLASHWINFO* info) { return info && IsWindow(info->hwnd) ? TRUE : FALSE; }
