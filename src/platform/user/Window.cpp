// Window classes, the window registry and tree, window longs, properties and lookups.
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/kernel/Clock.h"
#include "platform/kernel/Threads.h"
#include "platform/rtl/UString.h"
#include "platform/user/UserState.h"

namespace qf::user {

// Implements a Win32-style window layer inside the process: one State, reached through S() and
// guarded by its mutex, holds the registered classes, the windows by handle, the top-level z-order
// list and a message queue for each thread. Functions named ...Locked expect the caller to hold
// S().mutex. The public entry points take the lock, read or change State, and drop it before
// sending any message, because window procedures call back into these functions. Creation enters
// the window in the registry, then sends WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE,
// WM_SIZE, WM_MOVE and parent notifications. Destruction removes owned windows, hides the window
// and sends WM_DESTROY top-down and WM_NCDESTROY bottom-up before the entries are erased. After
// every unlocked send the window is looked up again by handle, since its procedure may have
// destroyed it.
State& S() {
  static State* state = [] {
    auto* s = new State();  // lives until exit: windows may be touched by atexit code
    // A virtual clock only moves when a test advances it; every waiting loop then
    // re-reads it, so timers that fell due fire.
    AddClockObserver([] {
      // WakeAllQueuesLocked needs the state mutex, so the observer takes it before waking the
      // waiting loops.
      std::lock_guard lock(S().mutex);
      WakeAllQueuesLocked();
    });
    return s;
  }();
  return *state;
}

DWORD CurrentThreadId() { return GetCurrentThreadId(); }

// Returns null for a null handle, an unknown handle and the desktop handle, because the desktop is
// never entered in windows.
Window* FindLocked(HWND wnd) {
  auto& s = S();
  auto it = s.windows.find(wnd);
  return it == s.windows.end() ? nullptr : it->second.get();
}

// Creates the queue on first use for any thread id, even a thread with no windows. The queue is
// held by unique_ptr, so the returned reference keeps its address while the map grows.
ThreadQueue& QueueLocked(DWORD threadId) {
  auto& q = S().queues[threadId];
  if (!q) {
    q = std::make_unique<ThreadQueue>();
    q->threadId = threadId;
  }
  return *q;
}

namespace {

// Ends the queue of a thread when the thread ends, so that a SendMessage waiting on it
// returns instead of waiting for ever.
struct QueueGuard {
  // Set only once the thread has fetched its own queue through CurrentQueueLocked, so threads that
  // never used windows skip the cleanup at exit.
  bool armed = false;
  // Runs when the thread_local is destroyed at thread exit and takes S().mutex, so a thread must
  // not exit while it holds that mutex. Every pending sent message is marked abandoned and done,
  // and its sender is woken.
  ~QueueGuard() {
    if (!armed) return;
    std::lock_guard lock(S().mutex);
    ThreadQueue& q = QueueLocked(CurrentThreadId());
    q.dead = true;
    for (auto& sm : q.sent) {
      sm->abandoned = true;
      sm->done = true;
      if (sm->sender) sm->sender->cv.notify_all();
    }
    q.sent.clear();
    q.posted.clear();
    q.timers.clear();
  }
};

}  // namespace

ThreadQueue& CurrentQueueLocked() {
  // Constructed once per thread on its first call; setting armed on every call keeps it armed.
  thread_local QueueGuard guard;
  guard.armed = true;
  return QueueLocked(CurrentThreadId());
}

// Folds only ASCII a-z, so "Edit" and "EDIT" both become "EDIT", while non-ASCII letters must
// match exactly. The result is the key of the class map.
std::u16string FoldCase(std::u16string_view s) {
  std::u16string r(s);
  for (auto& c : r)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  return r;
}

std::u16string FromPtr(LPCWSTR s) { return s ? std::u16string(s) : std::u16string(); }

// A window counts as visible only if it and every ancestor have WS_VISIBLE. A parent handle that
// no longer resolves ends the walk with false.
bool IsVisibleLocked(const Window* w) {
  while (w) {
    if (!(w->style & WS_VISIBLE)) return false;
    if (!w->parent) return true;
    w = FindLocked(w->parent);
  }
  return false;
}

// Each rect is relative to its parent's client area, so the origin is the sum of rect.left +
// client.left up the chain. Example: a child with rect.left 10 and client.left 0, inside a
// top-level window with rect.left 100 and client.left 4, gets x = 114.
POINT ClientOriginScreenLocked(const Window* w) {
  POINT p{w->rect.left + w->client.left, w->rect.top + w->client.top};
  for (Window* p2 = FindLocked(w->parent); p2; p2 = FindLocked(p2->parent)) {
    p.x += p2->rect.left + p2->client.left;
    p.y += p2->rect.top + p2->client.top;
  }
  return p;
}

// A top-level rect is already in screen coordinates; a child rect is shifted by its parent's
// client origin.
RECT WindowScreenRectLocked(const Window* w) {
  RECT r = w->rect;
  if (Window* p = FindLocked(w->parent)) {
    POINT o = ClientOriginScreenLocked(p);
    OffsetRect(&r, o.x, o.y);
  }
  return r;
}

RECT ClientScreenRectLocked(const Window* w) {
  POINT o = ClientOriginScreenLocked(w);
  return RECT{o.x, o.y, o.x + (w->client.right - w->client.left), o.y + (w->client.bottom - w->client.top)};
}

namespace {

// Values below 0x10000 are taken as atoms, not pointers. Null also passes this test, so callers
// rule out null first.
bool IsIntAtom(LPCWSTR name) { return reinterpret_cast<std::uintptr_t>(name) < 0x10000; }

// An atom lookup scans every class; a name lookup goes through the case-folded key.
std::shared_ptr<WindowClass> FindClassLocked(LPCWSTR name) {
  auto& s = S();
  if (!name) return nullptr;
  if (IsIntAtom(name)) {
    auto atom = static_cast<ATOM>(reinterpret_cast<std::uintptr_t>(name));
    for (auto& [key, cls] : s.classes)
      if (cls->atom == atom) return cls;
    return nullptr;
  }
  auto it = s.classes.find(FoldCase(name));
  return it == s.classes.end() ? nullptr : it->second;
}

// A window whose parent handle does not resolve is treated as top-level.
std::vector<HWND>& SiblingsLocked(Window* w) {
  if (Window* p = FindLocked(w->parent)) return p->children;
  return S().topLevel;
}

void UnlinkLocked(Window* w) {
  auto& list = SiblingsLocked(w);
  list.erase(std::remove(list.begin(), list.end(), w->hwnd), list.end());
}

// A null className or title matches anything. The title is compared case-sensitively, and an empty
// title matches only empty text.
bool MatchesClassAndTitle(const Window* w, LPCWSTR className, LPCWSTR title) {
  if (className) {
    if (IsIntAtom(className)) {
      if (w->cls->atom != static_cast<ATOM>(reinterpret_cast<std::uintptr_t>(className))) return false;
    } else if (FoldCase(w->cls->name) != FoldCase(className)) {
      return false;
    }
  }
  return !title || w->text == title;
}

// Runs lazily from each entry point that needs classes. Once filled, the map is never empty again,
// because system classes cannot be unregistered.
void RegisterSystemClassesLocked() {
  auto& s = S();
  if (!s.classes.empty()) return;
  // The dialog class and the message-only class exist in every process.
  for (const char16_t* name : {u"#32770", u"Message"}) {
    auto cls = std::make_shared<WindowClass>();
    cls->name = name;
    cls->atom = s.nextAtom++;
    cls->proc = DefWindowProcW;
    cls->wndExtra = 30;
    cls->system = true;
    cls->background = reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(16));  // COLOR_BTNFACE + 1
    s.classes[FoldCase(name)] = cls;
  }
}

}  // namespace

}  // namespace qf::user

using namespace qf::user;

// ---- classes --------------------------------------------------------------------------------

ATOM RegisterClassExW(const WNDCLASSEXW* wc) {
  // Rejects a null struct and a class name that is null, an atom or empty.
  if (!wc || !wc->lpszClassName || IsIntAtom(wc->lpszClassName) || !*wc->lpszClassName) return 0;
  std::lock_guard lock(S().mutex);
  auto& s = S();
  RegisterSystemClassesLocked();
  auto key = FoldCase(wc->lpszClassName);
  // A name held by a user class fails with 0. A system class of the same name is replaced, and
  // windows already created keep their shared_ptr to the old class.
  if (auto it = s.classes.find(key); it != s.classes.end() && !it->second->system) return 0;
  auto cls = std::make_shared<WindowClass>();
  cls->name = wc->lpszClassName;
  cls->atom = s.nextAtom++;
  cls->style = wc->style;
  cls->proc = wc->lpfnWndProc;
  // Negative extra sizes are clamped to 0.
  cls->clsExtra = std::max(0, wc->cbClsExtra);
  cls->wndExtra = std::max(0, wc->cbWndExtra);
  cls->inst = wc->hInstance;
  cls->icon = wc->hIcon;
  cls->iconSm = wc->hIconSm;
  cls->cursor = wc->hCursor;
  cls->background = wc->hbrBackground;
  s.classes[key] = cls;
  return cls->atom;
}

// The fields are copied one by one and passed on; all validation happens in RegisterClassExW.
ATOM RegisterClassW(const WNDCLASSW* wc) {
  if (!wc) return 0;
  WNDCLASSEXW ex;
  ex.style = wc->style;
  ex.lpfnWndProc = wc->lpfnWndProc;
  ex.cbClsExtra = wc->cbClsExtra;
  ex.cbWndExtra = wc->cbWndExtra;
  ex.hInstance = wc->hInstance;
  ex.hIcon = wc->hIcon;
  ex.hCursor = wc->hCursor;
  ex.hbrBackground = wc->hbrBackground;
  ex.lpszMenuName = wc->lpszMenuName;
  ex.lpszClassName = wc->lpszClassName;
  return RegisterClassExW(&ex);
}

// Fails for unknown classes and system classes. The instance argument is ignored, so all instances
// share one class namespace.
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE) {
  std::lock_guard lock(S().mutex);
  auto cls = FindClassLocked(className);
  if (!cls || cls->system) return FALSE;
  for (auto& [h, w] : S().windows)
    if (w->cls == cls) return FALSE;  // a class in use stays registered
  S().classes.erase(FoldCase(cls->name));
  return TRUE;
}

BOOL GetClassInfoExW(HINSTANCE, LPCWSTR className, WNDCLASSEXW* wc) {
  std::lock_guard lock(S().mutex);
  // Called so that the system classes can be queried before any class has been registered.
  RegisterSystemClassesLocked();
  auto cls = FindClassLocked(className);
  if (!cls || !wc) return FALSE;
  wc->style = cls->style;
  wc->lpfnWndProc = cls->proc;
  wc->cbClsExtra = cls->clsExtra;
  wc->cbWndExtra = cls->wndExtra;
  wc->hInstance = cls->inst;
  wc->hIcon = cls->icon;
  wc->hIconSm = cls->iconSm;
  wc->hCursor = cls->cursor;
  wc->hbrBackground = cls->background;
  wc->lpszClassName = cls->name.c_str();  // stays valid while the class is registered
  return TRUE;
}

// Copies at most maxCount-1 characters and always terminates the copy. Example: "Hello" with
// maxCount 4 writes "Hel" and returns 3. A null buffer or maxCount <= 0 writes nothing and returns
// 0.
static int CopyText(const std::u16string& text, LPWSTR buffer, int maxCount) {
  if (!buffer || maxCount <= 0) return 0;
  int n = std::min(static_cast<int>(text.size()), maxCount - 1);
  std::memcpy(buffer, text.data(), static_cast<std::size_t>(n) * sizeof(WCHAR));
  buffer[n] = 0;
  return n;
}

int GetClassNameW(HWND wnd, LPWSTR buffer, int maxCount) {
  std::lock_guard lock(S().mutex);
  Window* w = FindLocked(wnd);
  return w ? CopyText(w->cls->name, buffer, maxCount) : 0;
}

// ---- creation -------------------------------------------------------------------------------

namespace {

HWND CreateLocked(std::unique_lock<std::mutex>& lock, DWORD exStyle, LPCWSTR className, LPCWSTR windowName,
                  DWORD style, int x, int y, int width, int height, HWND parent, HMENU menu, HINSTANCE inst,
                  void* param);

void SendCreateSequence(HWND hwnd, CREATESTRUCTW& cs, bool& ok);

}  // namespace

// The lock is held only around CreateLocked, which itself drops it while sending messages. The
// top-level list is published after the lock is released, and only for a surviving window that is
// neither a child nor message-only.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE inst, void* param) {
  HWND h;
  {
    std::unique_lock lock(S().mutex);
    h = CreateLocked(lock, exStyle, className, windowName, style, x, y, width, height, parent, menu, inst,
                     param);
  }
  if (h && !(style & WS_CHILD) && parent != HWND_MESSAGE) PublishTopLevelWindows();
  return h;
}

namespace {

// Precondition: lock is held on entry, and it is held again on every return path. Returns null if
// the class is missing, the parent is invalid, a child has no parent, the creation messages fail,
// or the window is gone by the end of creation.
HWND CreateLocked(std::unique_lock<std::mutex>& lock, DWORD exStyle, LPCWSTR className, LPCWSTR windowName,
                  DWORD style, int x, int y, int width, int height, HWND parent, HMENU menu, HINSTANCE inst,
                  void* param) {
  auto& s = S();
  RegisterSystemClassesLocked();
  auto cls = FindClassLocked(className);
  if (!cls) return nullptr;
  // HWND_MESSAGE and the desktop both mean "no parent". A message-only window is kept in neither
  // topLevel nor any child list.
  bool messageOnly = parent == HWND_MESSAGE;
  if (messageOnly) parent = nullptr;
  if (parent == s.desktop) parent = nullptr;
  Window* parentWnd = FindLocked(parent);
  if (parent && !parentWnd) return nullptr;
  if ((style & WS_CHILD) && !parentWnd && !messageOnly) return nullptr;

  auto w = std::make_unique<Window>();
  // Handles step by 4 from nextHandle, and the shown code never reuses them.
  w->hwnd = reinterpret_cast<HWND>(s.nextHandle);
  s.nextHandle += 4;
  w->cls = cls;
  w->text = windowName ? std::u16string(windowName) : std::u16string();
  // WS_VISIBLE is stripped so the window stays hidden until ShowWindow runs, after WM_CREATE has
  // succeeded.
  w->style = style & ~WS_VISIBLE;
  w->exStyle = exStyle;
  w->proc = cls->proc;
  w->inst = inst;
  w->extra.assign(static_cast<std::size_t>(cls->wndExtra), 0);
  w->threadId = CurrentThreadId();
  w->queue = &CurrentQueueLocked();
  w->messageOnly = messageOnly;
  if (style & WS_CHILD) {
    w->parent = parent;
    // For a child window the menu argument carries the control id.
    w->id = reinterpret_cast<LONG_PTR>(menu);
  } else {
    // The owner of a top-level window is always a top-level window.
    while (parentWnd && parentWnd->parent) parentWnd = FindLocked(parentWnd->parent);
    w->owner = parentWnd ? parentWnd->hwnd : nullptr;
    w->menu = menu;
    // Overlapped windows always have a caption, as the window manager gives them one.
    if (!(style & WS_POPUP)) w->style |= WS_CAPTION | WS_CLIPSIBLINGS;
  }
  // With CW_USEDEFAULT in x, y is ignored as well. Children go to 0,0, and top-level windows
  // cascade. Example: with 3 top-level windows, x = y = 40 + 3*26 = 118; the ninth window wraps
  // back to 40.
  if (x == CW_USEDEFAULT) {
    x = y = 0;
    if (!(style & WS_CHILD)) x = y = 40 + static_cast<int>((s.topLevel.size() % 8) * 26);
  }
  // The height argument is ignored here too: top-level windows get 640x480 and children 0x0.
  if (width == CW_USEDEFAULT) {
    width = (style & WS_CHILD) ? 0 : 640;
    height = (style & WS_CHILD) ? 0 : 480;
  }
  w->rect = RECT{x, y, x + std::max(0, width), y + std::max(0, height)};
  // The client area first covers the whole window; WM_NCCALCSIZE narrows it later.
  w->client = RECT{0, 0, std::max(0, width), std::max(0, height)};
  w->normalRect = w->rect;
  HWND hwnd = w->hwnd;
  // A top-level window gets its own Surface and goes to the front of topLevel, which GW_CHILD on
  // the desktop reports as the topmost window.
  if (!(style & WS_CHILD)) {
    w->surface = std::make_shared<qf::present::Surface>();
    if (!messageOnly) s.topLevel.insert(s.topLevel.begin(), hwnd);
  } else {
    parentWnd->children.push_back(hwnd);  // new children go to the bottom: tab order is creation order
  }
  // The window is entered before any message is sent, so lookups from its procedure find it.
  s.windows.emplace(hwnd, std::move(w));

  CREATESTRUCTW cs;
  cs.lpCreateParams = param;
  cs.hInstance = inst;
  cs.hMenu = menu;
  cs.hwndParent = parent;
  cs.x = x;
  cs.y = y;
  cs.cx = width;
  cs.cy = height;
  cs.style = static_cast<LONG>(style);
  cs.lpszName = windowName;
  cs.lpszClass = className;
  cs.dwExStyle = exStyle;

  // The procedures reenter functions that lock the non-recursive mutex, so holding it across the
  // sends would deadlock.
  lock.unlock();
  bool ok = true;
  SendCreateSequence(hwnd, cs, ok);
  if (!ok) {
    // DestroyWindow runs unlocked and erases the entry; the relock then restores the caller's
    // precondition.
    DestroyWindow(hwnd);
    lock.lock();
    return nullptr;
  }
  if (style & WS_VISIBLE) {
    // WS_MAXIMIZE takes precedence over WS_MINIMIZE.
    int cmd = (style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED : (style & WS_MINIMIZE) ? SW_SHOWMINIMIZED : SW_SHOW;
    ShowWindow(hwnd, cmd);
  }
  lock.lock();
  // Null if the procedure destroyed the window during creation or ShowWindow.
  return FindLocked(hwnd) ? hwnd : nullptr;
}

// Runs without the lock. ok turns false when WM_NCCREATE returns 0, when WM_CREATE returns -1, or
// when the window disappears between steps.
void SendCreateSequence(HWND hwnd, CREATESTRUCTW& cs, bool& ok) {
  DWORD style = static_cast<DWORD>(cs.style);
  if ((style & WS_THICKFRAME) || !(style & (WS_POPUP | WS_CHILD))) {
    MINMAXINFO mmi;
    // DefWindowProcW fills in the defaults first, and the window's own procedure may then adjust
    // them.
    DefWindowProcW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    // The upper bound is max(min, max), so clamp's lo <= hi rule holds even when the max track
    // size is below the min. Example: cx 50, min 100, max 80 gives clamp(50, 100, 100) = 100.
    int cx =
        std::clamp<int>(cs.cx, mmi.ptMinTrackSize.x, std::max(mmi.ptMinTrackSize.x, mmi.ptMaxTrackSize.x));
    int cy =
        std::clamp<int>(cs.cy, mmi.ptMinTrackSize.y, std::max(mmi.ptMinTrackSize.y, mmi.ptMaxTrackSize.y));
    // Only rect changes here; the client area is recomputed from WM_NCCALCSIZE below.
    if (cx != cs.cx || cy != cs.cy) {
      std::lock_guard lock(S().mutex);
      if (Window* w = FindLocked(hwnd)) {
        w->rect.right = w->rect.left + cx;
        w->rect.bottom = w->rect.top + cy;
        w->normalRect = w->rect;
      }
      cs.cx = cx;
      cs.cy = cy;
    }
  }
  if (!SendMessageW(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
    ok = false;
    return;
  }
  {
    std::lock_guard lock(S().mutex);
    if (Window* w = FindLocked(hwnd)) w->nccreated = true;
  }
  RECT rc;
  {
    std::lock_guard lock(S().mutex);
    Window* w = FindLocked(hwnd);
    if (!w) {
      ok = false;
      return;
    }
    rc = w->rect;
  }
  // wr keeps the parent-relative window rect so the client rect returned by WM_NCCALCSIZE can be
  // made window-relative. Example: wr {10,10,210,110} and returned rc {13,35,207,107} give client
  // {3,25,197,97}. An inverted result is made empty.
  RECT wr = rc;
  SendMessageW(hwnd, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&rc));
  {
    std::lock_guard lock(S().mutex);
    if (Window* w = FindLocked(hwnd)) {
      w->client = RECT{rc.left - wr.left, rc.top - wr.top, rc.right - wr.left, rc.bottom - wr.top};
      if (w->client.right < w->client.left) w->client.right = w->client.left;
      if (w->client.bottom < w->client.top) w->client.bottom = w->client.top;
    }
  }
  if (SendMessageW(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    ok = false;
    return;
  }
  RECT client;
  RECT win;
  HWND parent;
  DWORD exStyle;
  LONG_PTR id;
  {
    std::lock_guard lock(S().mutex);
    Window* w = FindLocked(hwnd);
    if (!w) {
      ok = false;
      return;
    }
    client = w->client;
    win = w->rect;
    parent = w->parent;
    exStyle = w->exStyle;
    id = w->id;
  }
  // Width and height are cut to 16 bits each. The WM_MOVE position is the client origin relative
  // to the parent.
  SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED,
               static_cast<LPARAM>(MAKELONG(static_cast<WORD>(client.right - client.left),
                                            static_cast<WORD>(client.bottom - client.top))));
  SendMessageW(hwnd, WM_MOVE, 0,
               static_cast<LPARAM>(MAKELONG(static_cast<WORD>(win.left + client.left),
                                            static_cast<WORD>(win.top + client.top))));
  // The id sent up the chain is always that of the new window. A parent with WS_EX_NOPARENTNOTIFY
  // still receives the message but does not pass it on, and a non-child parent ends the chain.
  if (parent && !(exStyle & WS_EX_NOPARENTNOTIFY)) {
    // WM_PARENTNOTIFY travels up the chain of parents until one has WS_EX_NOPARENTNOTIFY.
    for (HWND p = parent; p;) {
      SendMessageW(p, WM_PARENTNOTIFY, MAKELONG(WM_CREATE, static_cast<WORD>(id)),
                   reinterpret_cast<LPARAM>(hwnd));
      std::lock_guard lock(S().mutex);
      Window* pw = FindLocked(p);
      if (!pw || (pw->exStyle & WS_EX_NOPARENTNOTIFY) || !(pw->style & WS_CHILD)) break;
      p = pw->parent;
    }
  }
}

// Collects a window and its descendants, parents first.
void CollectTreeLocked(HWND wnd, std::vector<HWND>& out) {
  Window* w = FindLocked(wnd);
  if (!w) return;
  out.push_back(wnd);
  // Depth-first, so the order matches the creation order of siblings.
  for (HWND c : w->children) CollectTreeLocked(c, out);
}

}  // namespace

// ---- destruction -------------------------------------------------------------------------------

BOOL DestroyWindow(HWND wnd) {
  DWORD threadId;
  {
    std::lock_guard lock(S().mutex);
    Window* w = FindLocked(wnd);
    // A window already being destroyed returns FALSE, so a DestroyWindow call made from its
    // WM_DESTROY handler does nothing.
    if (!w || w->destroying) return FALSE;
    threadId = w->threadId;
  }
  // A window is destroyed on its own thread, where its procedure runs.
  if (threadId != CurrentThreadId()) return FALSE;

  std::vector<HWND> owned;
  HWND parent;
  DWORD exStyle;
  LONG_PTR id;
  bool visible;
  {
    std::lock_guard lock(S().mutex);
    Window* w = FindLocked(wnd);
    // Set before the owned windows are destroyed, so ownership loops do not recurse back into this
    // window.
    w->destroying = true;
    for (auto& [h, other] : S().windows)
      if (other->owner == wnd && !other->destroying) owned.push_back(h);
    parent = w->parent;
    exStyle = w->exStyle;
    id = w->id;
    visible = (w->style & WS_VISIBLE) != 0;
  }
  // Owned windows go first.
  for (HWND o : owned) DestroyWindow(o);
  // Hidden through SetWindowPos before any destroy message, and only if it was visible.
  if (visible)
    SetWindowPos(wnd, nullptr, 0, 0, 0, 0,
                 SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  // Only the immediate parent is told, unlike the chain used at creation.
  if (parent && !(exStyle & WS_EX_NOPARENTNOTIFY) && IsWindow(parent))
    SendMessageW(parent, WM_PARENTNOTIFY, MAKELONG(WM_DESTROY, static_cast<WORD>(id)),
                 reinterpret_cast<LPARAM>(wnd));

  std::vector<HWND> tree;
  {
    std::lock_guard lock(S().mutex);
    // The tree is in parent-first order; every member is marked so that lookups such as
    // FindWindowExW skip it from now on.
    CollectTreeLocked(wnd, tree);
    for (HWND h : tree)
      if (Window* w = FindLocked(h)) w->destroying = true;
    // Focus, capture and activation leave the dying tree before WM_DESTROY.
    for (HWND h : tree) ForgetWindowLocked(h);
  }
  // WM_DESTROY: parent first, then children.
  for (HWND h : tree)
    if (IsWindow(h)) SendMessageW(h, WM_DESTROY, 0, 0);
  // WM_NCDESTROY: children first, then the parent; then the window is gone.
  for (auto it = tree.rbegin(); it != tree.rend(); ++it) {
    HWND h = *it;
    // A window may already be gone if an earlier handler destroyed it.
    if (!IsWindow(h)) continue;
    SendMessageW(h, WM_NCDESTROY, 0, 0);
    std::unique_ptr<Window> dead;
    {
      std::lock_guard lock(S().mutex);
      Window* w = FindLocked(h);
      if (!w) continue;
      // Timers, the sibling link and every owner reference to h are dropped, so no window keeps a
      // stale owner. extract moves the Window out of the map, and it is freed at the end of this
      // iteration, outside the lock.
      KillWindowTimersLocked(h);
      UnlinkLocked(w);
      for (auto& [oh, other] : S().windows)
        if (other->owner == h) other->owner = nullptr;
      auto node = S().windows.extract(h);
      dead = std::move(node.mapped());
    }
    // The region and update objects are deleted after the lock is released.
    if (dead->regionHandle) DeleteObject(dead->regionHandle);
    if (dead->update) DeleteObject(dead->update);
    if (!dead->parent) {
      qf::present::CurrentPresenter().WindowDestroyed(h);
      if (!dead->messageOnly) PublishTopLevelWindows();
    }
  }
  return TRUE;
}

BOOL IsWindow(HWND wnd) {
  // Foreign handles are checked without taking the lock. The desktop counts as a window once
  // GetDesktopWindow has created its handle; null never does.
  if (IsForeignHandle(wnd)) return ForeignWindowExists(wnd) ? TRUE : FALSE;
  std::lock_guard lock(S().mutex);
  return FindLocked(wnd) != nullptr || (wnd && wnd == S().desktop);
}

// ---- window longs ------------------------------------------------------------------------------

LONG_PTR GetWindowLongPtrW(HWND wnd, int index) {
  // Styles pass through LONG, so a set top bit comes back negative when LONG_PTR is wider than
  // LONG. An unknown or out-of-range index returns 0, which cannot be told apart from a stored 0.
  std::lock_guard lock(S().mutex);
  Window* w = FindLocked(wnd);
  if (!w) return 0;
  switch (index) {
    case GWLP_WNDPROC:
      return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE:
      return reinterpret_cast<LONG_PTR>(w->inst);
    case GWLP_HWNDPARENT:
      return reinterpret_cast<LONG_PTR>(w->parent ? w->parent : w->owner);
    case GWLP_ID:
      return w->id;
    case GWL_STYLE:
      return static_cast<LONG_PTR>(static_cast<LONG>(w->style));
    case GWL_EXSTYLE:
      return static_cast<LONG_PTR>(static_cast<LONG>(w->exStyle));
    case GWLP_USERDATA:
      return w->userData;
    default:
      // A full LONG_PTR is read when it fits, otherwise a LONG. Example, with an 8-byte LONG_PTR,
      // a 4-byte LONG and 30 extra bytes: index 24 does not fit 8 bytes (32 > 30), so the 4 bytes
      // at 24..27 are read.
      if (index >= 0 && static_cast<std::size_t>(index) + sizeof(LONG_PTR) <= w->extra.size()) {
        LONG_PTR v;
        std::memcpy(&v, w->extra.data() + index, sizeof v);
        return v;
      }
      if (index >= 0 && static_cast<std::size_t>(index) + sizeof(LONG) <= w->extra.size()) {
        LONG v;
        std::memcpy(&v, w->extra.data() + index, sizeof v);
        return v;
      }
      return 0;
  }
}

LONG_PTR SetWindowLongPtrW(HWND wnd, int index, LONG_PTR value) {
  LONG_PTR old = 0;
  // WM_STYLECHANGING lets the procedure edit ss.styleNew, and the value stored is ss.styleNew
  // after that send. The returned old value is the field as read at commit time.
  if (index == GWL_STYLE || index == GWL_EXSTYLE) {
    STYLESTRUCT ss;
    {
      std::lock_guard lock(S().mutex);
      Window* w = FindLocked(wnd);
      if (!w) return 0;
      ss.styleOld = index == GWL_STYLE ? w->style : w->exStyle;
    }
    ss.styleNew = static_cast<DWORD>(value);
    SendMessageW(wnd, WM_STYLECHANGING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&ss));
    {
      std::lock_guard lock(S().mutex);
      Window* w = FindLocked(wnd);
      if (!w) return 0;
      DWORD& field = index == GWL_STYLE ? w->style : w->exStyle;
      old = static_cast<LONG>(field);
      field = ss.styleNew;
    }
    SendMessageW(wnd, WM_STYLECHANGED, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&ss));
    return old;
  }
  std::lock_guard lock(S().mutex);
  Window* w = FindLocked(wnd);
  if (!w) return 0;
  switch (index) {
    case GWLP_WNDPROC:
      old = reinterpret_cast<LONG_PTR>(w->proc);
      w->proc = reinterpret_cast<WNDPROC>(value);
      return old;
    case GWLP_HINSTANCE:
      old = reinterpret_cast<LONG_PTR>(w->inst);
      w->inst = reinterpret_cast<HINSTANCE>(value);
      return old;
    case GWLP_HWNDPARENT:
      // For a top-level window this sets the owner, as the class library relies on.
      old = reinterpret_cast<LONG_PTR>(w->owner);
      // Child windows are left unchanged; only the previous owner is returned.
      if (!w->parent) w->owner = reinterpret_cast<HWND>(value);
      return old;
    case GWLP_ID:
      old = w->id;
      w->id = value;
      return old;
    case GWLP_USERDATA:
      old = w->userData;
      w->userData = value;
      return old;
    default:
      // Uses the same width rule as GetWindowLongPtrW. An index with no room writes nothing and
      // returns 0.
      if (index >= 0 && static_cast<std::size_t>(index) + sizeof(LONG_PTR) <= w->extra.size()) {
        std::memcpy(&old, w->extra.data() + index, sizeof old);
        std::memcpy(w->extra.data() + index, &value, sizeof value);
      } else if (index >= 0 && static_cast<std::size_t>(index) + sizeof(LONG) <= w->extra.size()) {
        LONG o;
        LONG v = static_cast<LONG>(value);
        std::memcpy(&o, w->extra.data() + index, sizeof o);
        std::memcpy(w->extra.data() + index, &v, sizeof v);
        old = o;
      }
      return old;
  }
}

LRESULT CallWindowProcW(WNDPROC proc, HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // A null procedure yields 0.
  return proc ? proc(wnd, msg, wParam, lParam) : 0;
}

// ---- tree ------------------------------------------------------------------------------------

HWND GetDesktopWindow() {
  std::lock_guard lock(S().mutex);
  auto& s = S();
  // The handle is created on first call and never entered in windows. Until this call, s.desktop
  // is null, and comparisons against it only match a null parent.
  if (!s.desktop) s.desktop = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x10010));
  return s.desktop;
}

// An owned overlapped window reports null; only popups report their owner.
HWND GetParent(HWND wnd) {
  std::lock_guard lock(S().mutex);
  Window* w = FindLocked(wnd);
  if (!w) return nullptr;
  if (w->style & WS_CHILD) return w->parent;
  if (w->style & WS_POPUP) return w->owner;
  return nullptr;
}

// Sends no messages. A window that becomes a child loses its surface, and one that becomes
// top-level gains a surface; WS_CHILD is not changed.
HWND SetParent(HWND wnd, HWND newParent) {
  std::lock_guard lock(S().mutex);
  auto& s = S();
  Window* w = FindLocked(wnd);
  if (!w) return nullptr;
  if (newParent == s.desktop) newParent = nullptr;
  Window* np = FindLocked(newParent);
  if (newParent && !np) return nullptr;
  // Walks up from the new parent, so attaching a window below itself or its own descendants fails.
  for (Window* a = np; a; a = FindLocked(a->parent))
    if (a == w) return nullptr;  // a window cannot become its own descendant
  // A former top-level window reports the desktop handle, which is null if GetDesktopWindow was
  // never called.
  HWND old = w->parent ? w->parent : s.desktop;
  UnlinkLocked(w);
  w->parent = newParent;
  if (np) {
    // Unlike creation, which appends, reparenting puts the window at the front of the new sibling
    // list.
    np->children.insert(np->children.begin(), wnd);
    w->surface.reset();
  } else {
    s.topLevel.insert(s.topLevel.begin(), wnd);
    if (!w->surface) w->surface = std::make_shared<qf::present::Surface>();
  }
  return old;
}

HWND GetAncestor(HWND wnd, UINT flags) {
  std::lock_guard lock(S().mutex);
  Window* w = FindLocked(wnd);
  if (!w) return nullptr;
  switch (flags) {
    case GA_PARENT:
      return w->parent ? w->parent : S().desktop;
    case GA_ROOT:
      while (w->parent) w = FindLocked(w->parent);
      return w->hwnd;
    // First climbs parents to the root, then follows owners to the end of the chain.
    case GA_ROOTOWNER: {
      while (w->parent) w = FindLocked(w->parent);
      while (Window* o = FindLocked(w->owner)) w = o;
      return w->hwnd;
    }
    default:
      return nullptr;
  }
}

HWND GetWindow(HWND wnd, UINT cmd) {
  std::lock_guard lock(S().mutex);
  auto& s = S();
  // The desktop is not in windows, so its first child is answered from topLevel, where the most
  // recently inserted window is in front.
  if (cmd == GW_CHILD && wnd && wnd == s.desktop) return s.topLevel.empty() ? nullptr : s.topLevel.front();
  Window* w = FindLocked(wnd);
  if (!w) return nullptr;
  switch (cmd) {
    case GW_CHILD:
      return w->children.empty() ? nullptr : w->children.front();
    case GW_OWNER:
      return w->owner;
    case GW_ENABLEDPOPUP:
      // Scans top-level windows in z-order for the first visible, enabled window owned by wnd.
      for (HWND h : s.topLevel) {
        Window* o = FindLocked(h);
        if (o->owner == wnd && (o->style & WS_VISIBLE) && !(o->style & WS_DISABLED)) return h;
      }
      return nullptr;
    default: {
      auto& list = SiblingsLocked(w);
      auto it = std::find(list.begin(), list.end(), wnd);
      if (it == list.end()) return nullptr;
      switch (cmd) {
        // Sibling order is list order: front is first and next moves toward the back.
        case GW_HWNDFIRST:
          return list.front();
        case GW_HWNDLAST:
          return list.back();
        case GW_HWNDNEXT:
          return ++it == list.end() ? nullptr : *it;
        case GW_HWNDPREV:
          return it == list.begin() ? nullptr : *--it;
        default:
          return nullptr;
      }
    }
  }
}

HWND GetTopWindow(HWND wnd) { return GetWindow(wnd ? wnd : GetDesktopWindow(), GW_CHILD); }

// True for any descendant, not only direct children; a window is never its own child.
BOOL IsChild(HWND parent, HWND wnd) {
  std::lock_guard lock(S().mutex);
  Window* w = FindLocked(wnd);
  while (w && w->parent) {
    if (w->parent == parent) return TRUE;
    w = FindLocked(w->parent);
  }
  return FALSE;
}

// Searches only the direct children of parent, or topLevel, so message-only windows are never
// found. A childAfter that is not in that list yields null.
HWND FindWindowExW(HWND parent, HWND childAfter, LPCWSTR className, LPCWSTR windowName) {
  std::lock_guard lock(S().mutex);
  auto& s = S();
  const std::vector<HWND>* list = &s.topLevel;
  if (parent && parent != s.desktop) {
    Window* p = FindLocked(parent);
    if (!p) return nullptr;
    list = &p->children;
  }
  auto it = list->begin();
  if (childAfter) {
    it = std::find(list->begin(), list->end(), childAfter);
    if (it == list->end()) return nullptr;
    ++it;
  }
  for (; it != list->end(); ++it) {
    Window* w = FindLocked(*it);
    if (w && !w->destroying && MatchesClassAndTitle(w, className, windowName)) return *it;
  }
  return nullptr;
}

// Collects all descendants parent-first under the lock, then calls proc unlocked. Windows
// destroyed in the meantime are skipped, and a FALSE from proc stops the walk and returns FALSE.
BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam) {
  std::vector<HWND> all;
  {
    std::lock_guard lock(S().mutex);
    Window* p = FindLocked(parent);
    if (!p) return FALSE;
    for (HWND c : p->children) CollectTreeLocked(c, all);
  }
  for (HWND h : all)
    if (IsWindow(h) && !proc(h, lParam)) return FALSE;
  return TRUE;
}

// proc runs on a snapshot, so windows created during the walk are not visited.
BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam) {
  std::vector<HWND> all;
  {
    std::lock_guard lock(S().mutex);
    all = S().topLevel;
  }
  for (HWND h : all)
    if (IsWindow(h) && !proc(h, lParam)) return FALSE;
  return TRUE;
}

BOOL EnumThreadWindows(DWORD threadId, WNDENUMPROC proc, LPARAM lParam) {
  std::vector<HWND> all;
  {
    std::lock_guard lock(S().mutex);
    for (HWND h : S().topLevel)
      if (FindLocked(h)->threadId == threadId) all.push_back(h);
  }
  for (HWND h : all)
    if (IsWindow(h) && !proc(h, lParam)) return FALSE;
  return TRUE;
}

DWORD GetWindowThreadProcessId(HWND wnd, DWORD* processId) {
  std::lock_guard lock(S().mutex);
  Window* w = FindLocked(wnd);
  if (!w) return 0;
  // Every local window reports this process's id.
  if (processId) *processId = static_cast<DWORD>(getpid());
  return w->threadId;
}

// ---- text and properties ---------------------------------------------------------------------

int GetWindowTextW(HWND wnd, LPWSTR buffer, int maxCount) {
  if (!buffer || maxCount <= 0) return 0;
  // Cleared first, so a procedure that ignores WM_GETTEXT leaves an empty string. The count
  // returned is whatever the procedure returns.
  buffer[0] = 0;
  return static_cast<int>(
      SendMessageW(wnd, WM_GETTEXT, static_cast<WPARAM>(maxCount), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthW(HWND wnd) { return static_cast<int>(SendMessageW(wnd, WM_GETTEXTLENGTH, 0, 0)); }

BOOL SetWindowTextW(HWND wnd, LPCWSTR text) {
  return SendMessageW(wnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) != 0;
}

// Used by DefWindowProc for WM_GETTEXT / WM_SETTEXT.
int qf::user::DefGetText(HWND wnd, LPWSTR buffer, int maxCount) {
  std::lock_guard lock(S().mutex);
  Window* w = FindLocked(wnd);
  return w ? CopyText(w->text, buffer, maxCount) : 0;
}

int qf::user::DefGetTextLength(HWND wnd) {
  std::lock_guard lock(S().mutex);
  Window* w = FindLocked(wnd);
  return w ? static_cast<int>(w->text.size()) : 0;
}

// A null text sets an empty string. WS_CAPTION has two bits, and both must be set before a frame
// repaint is flagged. Top-level changes reach the presenter after the lock is released.
bool qf::user::DefSetText(HWND wnd, LPCWSTR text) {
  bool top;
  {
    std::lock_guard lock(S().mutex);
    Window* w = FindLocked(wnd);
    if (!w) return false;
    w->text = FromPtr(text);
    top = !w->parent;
    if ((w->style & WS_CAPTION) == WS_CAPTION) w->ncPaintPending = true;
  }
  if (top) {
    qf::present::CurrentPresenter().TitleChanged(wnd);
    PublishTopLevelWindows();
  }
  return true;
}

// An atom becomes "#" plus its decimal value, e.g. atom 42 gives u"#42", so a string name spelled
// that way names the same property. String names are case-sensitive.
static std::u16string PropKey(LPCWSTR name) {
  if (IsIntAtom(name)) return u"#" + UTF8ToWide(std::to_string(reinterpret_cast<std::uintptr_t>(name)));
  return FromPtr(name);
}

BOOL SetPropW(HWND wnd, LPCWSTR name, HANDLE data) {
  if (!name) return FALSE;
  std::lock_guard lock(S().mutex);
  Window* w = FindLocked(wnd);
  if (!w) return FALSE;
  auto key = PropKey(name);
  // Properties are kept in insertion order and searched linearly.
  for (auto& [k, v] : w->props)
    if (k == key) {
      v = data;  // an existing property always points at the newest value
      return TRUE;
    }
  w->props.emplace_back(key, data);
  return TRUE;
}

HANDLE GetPropW(HWND wnd, LPCWSTR name) {
  if (!name) return nullptr;
  std::lock_guard lock(S().mutex);
  Window* w = FindLocked(wnd);
  if (!w) return nullptr;
  auto key = PropKey(name);
  for (auto& [k, v] : w->props)
    if (k == key) return v;
  return nullptr;
}

HANDLE RemovePropW(HWND wnd, LPCWSTR name) {
  if (!name) return nullptr;
  std::lock_guard lock(S().mutex);
  Window* w = FindLocked(wnd);
  if (!w) return nullptr;
  auto key = PropKey(name);
  for (auto it = w->props.begin(); it != w->props.end(); ++it)
    if (it->first == key) {
      HANDLE v = it->second;
      w->props.erase(it);
      return v;
    }
  return nullptr;
}

int GetDlgCtrlID(HWND wnd) { return static_cast<int>(GetWindowLongPtrW(wnd, GWLP_ID)); }

// Checks only direct children and returns the first match in sibling order.
HWND GetDlgItem(HWND dlg, int id) {
  std::lock_guard lock(S().mutex);
  Window* w = FindLocked(dlg);
  if (!w) return nullptr;
  for (HWND c : w->children)
    if (FindLocked(c)->id == id) return c;
  return nullptr;
}

// Returns a shared_ptr, so the caller keeps the class alive after UnregisterClassW.
std::shared_ptr<WindowClass> qf::user::ClassOf(HWND wnd) {
  std::lock_guard lock(S().mutex);
  Window* w = FindLocked(wnd);
  return w ? w->cls : nullptr;
}

HWND FindWindowW(LPCWSTR className, LPCWSTR windowName) {
  // Local top-level windows are searched first; foreign windows are checked only when none
  // matches.
  if (HWND local = FindWindowExW(nullptr, nullptr, className, windowName)) return local;
  return FindForeignWindow(className, windowName);
}
