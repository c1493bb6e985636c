// The window manager's own state: the process-wide window registry, the classes, the
// per-thread message queues and the input state. One mutex guards all of it; window
// procedures are always called with the mutex released, so a procedure may call back
// into any function of the window manager.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/present/Surface.h"
#include "platform/user/WinUser.h"

namespace qf::user {

struct WindowClass {
  std::u16string name;
  ATOM atom = 0;
  UINT style = 0;
  WNDPROC proc = nullptr;
  int clsExtra = 0;
  int wndExtra = 0;
  HINSTANCE inst = nullptr;
  HICON icon = nullptr;
  HICON iconSm = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
  bool system = false;
};

struct ScrollBarState {
  int min = 0;
  int max = 100;
  UINT page = 0;
  int pos = 0;
  int trackPos = 0;
  bool enabled = true;
};

struct ThreadQueue;

struct Window {
  HWND hwnd = nullptr;
  std::shared_ptr<WindowClass> cls;
  std::u16string text;
  DWORD style = 0;
  DWORD exStyle = 0;
  HWND parent = nullptr;  // null for top-level windows
  HWND owner = nullptr;
  std::vector<HWND> children;  // z-order, topmost first
  RECT rect;                   // window rectangle in the parent's client coordinates
  RECT client;                 // client rectangle relative to the window rectangle's corner
  WNDPROC proc = nullptr;
  LONG_PTR userData = 0;
  LONG_PTR id = 0;
  HINSTANCE inst = nullptr;
  HMENU menu = nullptr;
  std::vector<BYTE> extra;
  std::vector<std::pair<std::u16string, HANDLE>> props;
  ThreadQueue* queue = nullptr;
  DWORD threadId = 0;
  bool messageOnly = false;

  // Paint state: the pending update area in client coordinates, an exact region (null
  // while nothing was ever invalidated).
  HRGN update = nullptr;
  bool erasePending = false;
  bool ncPaintPending = false;
  bool internalPaint = false;
  bool redrawEnabled = true;
  bool everShown = false;

  ScrollBarState hbar;
  ScrollBarState vbar;

  bool hasRegion = false;
  std::vector<RECT> region;  // window coordinates
  HRGN regionHandle = nullptr;

  COLORREF layeredKey = 0;
  BYTE layeredAlpha = 255;
  DWORD layeredFlags = 0;

  RECT normalRect;  // restore rectangle while minimized or maximized
  bool destroying = false;
  bool nccreated = false;
  HWND lastActivePopup = nullptr;
  std::shared_ptr<present::Surface> surface;  // top-level windows only
};

struct SentMessage {
  HWND hwnd = nullptr;
  UINT msg = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  LRESULT result = 0;
  bool done = false;
  bool abandoned = false;
  ThreadQueue* sender = nullptr;
};

struct Timer {
  HWND hwnd = nullptr;
  UINT_PTR id = 0;
  UINT elapse = 0;
  TIMERPROC proc = nullptr;
  DWORD due = 0;
};

// A posted message; input messages carry the key state of the moment they arrived, which
// becomes the thread's GetKeyState view when the message is taken from the queue.
struct QueuedMessage {
  MSG msg;
  bool input = false;
  std::array<BYTE, 256> keys{};
};

struct ThreadQueue {
  DWORD threadId = 0;
  bool dead = false;  // its thread has ended: sends to it fail at once
  std::condition_variable cv;
  std::deque<QueuedMessage> posted;
  std::array<BYTE, 256> keyState{};  // as of the last input message taken
  std::deque<std::shared_ptr<SentMessage>> sent;
  bool quitPosted = false;
  int quitCode = 0;
  std::vector<Timer> timers;
  int inSend = 0;  // depth of sent messages being handled
  DWORD messageTime = 0;
  POINT messagePos;
  HWND focus = nullptr;
  HWND active = nullptr;
  // Caret of this thread.
  HWND caretWnd = nullptr;
  POINT caretPos;
  SIZE caretSize;
  int caretHide = 1;
  bool caretOn = false;  // drawn (inverted) on its window right now
  DWORD caretDue = 0;    // when the caret blinks next
};

struct State {
  std::mutex mutex;
  std::unordered_map<HWND, std::unique_ptr<Window>> windows;
  std::vector<HWND> topLevel;                                      // z-order, topmost first
  std::map<std::u16string, std::shared_ptr<WindowClass>> classes;  // key: upper-cased name
  std::unordered_map<DWORD, std::unique_ptr<ThreadQueue>> queues;
  std::uintptr_t nextHandle = 0x10000;
  ATOM nextAtom = 0xC000;
  HWND desktop = nullptr;
  HWND capture = nullptr;
  HWND foreground = nullptr;
  POINT cursorPos;
  BYTE keyState[256] = {};
  HCURSOR cursor = nullptr;
  int cursorShow = 0;
  UINT caretBlink = 530;
  bool hasClip = false;
  RECT clipCursor;
  std::map<std::u16string, UINT> registeredMessages;
  UINT nextRegisteredMessage = 0xC000;
};

State& S();

// Helpers that expect S().mutex to be held.
Window* FindLocked(HWND wnd);
ThreadQueue& QueueLocked(DWORD threadId);
ThreadQueue& CurrentQueueLocked();
DWORD CurrentThreadId();
std::u16string FoldCase(std::u16string_view s);
std::u16string FromPtr(LPCWSTR s);
bool IsVisibleLocked(const Window* w);
RECT WindowScreenRectLocked(const Window* w);
RECT ClientScreenRectLocked(const Window* w);
POINT ClientOriginScreenLocked(const Window* w);
void WakeQueue(ThreadQueue& q);
void WakeAllQueuesLocked();

// The clock the window manager reads (message times, timers, double clicks).
DWORD TickNow();
// A queued message as posting stamps it: the time now and the cursor position.
MSG StampedMessageLocked(HWND wnd, UINT message, WPARAM wParam, LPARAM lParam);

// Non-client geometry from styles and metrics: the client rectangle for a window
// rectangle (both in the same coordinates).
RECT CalcClientRect(const RECT& windowRect, DWORD style, DWORD exStyle, bool hasMenu);
LRESULT HitTestDefault(HWND wnd, POINT screenPt);
void SetScrollStyleBit(HWND wnd, int bar, bool show);

// Mouse messages, client and non-client.
bool IsMouseMessage(UINT message);

// Caret drawing: inverts the caret rectangle (client coordinates) on its window; answers
// the top-level window whose pixels changed. The blink runs from the message loop.
HWND InvertCaretLocked(Window* w, const RECT& rc);
// Blinks the calling thread's caret when due; answers the top-level window to refresh.
HWND BlinkCaretLocked(ThreadQueue& q);
// Milliseconds until the caret blinks next (false when no caret blinks).
bool CaretDueLocked(const ThreadQueue& q, DWORD& left);

// Paint helpers.
enum class ChildMode { None, Default, All };
void InvalidateLocked(Window* w, const RECT* clientRc, bool erase, ChildMode mode, bool frame);
// The same for a region in client coordinates (null: the whole client area).
void InvalidateRgnLocked(Window* w, HRGN clientRgn, bool erase, ChildMode mode, bool frame);
bool UpdateEmptyLocked(const Window* w);
bool HasPaintLocked(const Window* w);
void ValidateAllLocked(Window* w);

// Destroys a window's timers (on destruction).
void KillWindowTimersLocked(HWND wnd);
// Drops focus, capture and activation that point at a window being destroyed.
void ForgetWindowLocked(HWND wnd);

// Non-client painting hook of the presenter: draws the standard caption and frame.
void PaintDefaultNonClient(HWND wnd);
// Erase with the class background.
bool EraseDefault(HWND wnd, HDC dc);

// Text and class of a window for DefWindowProc.
int DefGetText(HWND wnd, LPWSTR buffer, int maxCount);
int DefGetTextLength(HWND wnd);
bool DefSetText(HWND wnd, LPCWSTR text);
std::shared_ptr<WindowClass> ClassOf(HWND wnd);

// Windows of other processes of this user: their handles carry the process id in the
// upper 32 bits.
bool IsForeignHandle(HWND wnd);
void PublishTopLevelWindows();
HWND FindForeignWindow(LPCWSTR className, LPCWSTR windowName);
bool ForeignWindowExists(HWND wnd);
bool PostForeign(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
bool ShowForeign(HWND wnd, int cmd);
bool ForegroundForeign(HWND wnd);
bool HandleRemoteRequest(const MSG& msg);

}  // namespace qf::user
