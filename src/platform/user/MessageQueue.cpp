// Per-thread message queues: sent, posted, quit, paint and timer messages in the order the
// window manager hands them out, SendMessage across threads, and timers on the clock.
#include <algorithm>
#include <atomic>
#include <chrono>

#include "platform/kernel/Clock.h"
#include "platform/user/UserHooks.h"
#include "platform/user/UserState.h"

namespace qf::user {

namespace {

// Replaced while other threads post: each post takes its own reference under the lock.
std::shared_ptr<PostObserver>& Observer() {
  // The holder is created once on the heap and never deleted, so it is not destroyed at program
  // exit. Readers and writers reach it only while holding S().mutex.
  static auto* observer = new std::shared_ptr<PostObserver>();
  return *observer;
}

// Callers must already hold S().mutex, as every caller in this file does.
ThreadQueue& MyQueueLocked() { return CurrentQueueLocked(); }

// Whether a message for `msgWnd` passes the window filter of Peek/GetMessage.
bool WindowFilterMatches(HWND msgWnd, HWND filter) {
  // A null filter accepts every message, including thread messages that have no window.
  if (!filter) return true;
  // A filter of -1 accepts only thread messages, whose hwnd is null.
  if (filter == reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1))) return msgWnd == nullptr;
  if (msgWnd == filter) return true;
  // Any other filter also accepts messages for descendants of the filter window: the loop walks up
  // the parent chain. For example, a message for a button inside a panel inside window A passes a
  // filter of A.
  for (Window* w = FindLocked(msgWnd); w && w->parent; w = FindLocked(w->parent))
    if (w->parent == filter) return true;
  return false;
}

bool RangeMatches(UINT msg, UINT lo, UINT hi) {
  // Both bounds zero means no range filter. Otherwise both bounds are inclusive, so lo == hi
  // selects exactly one message.
  if (lo == 0 && hi == 0) return true;
  return msg >= lo && msg <= hi;
}

// Handles every sent message waiting in the queue. Called with the lock held; releases it
// around each window procedure.
void ProcessSentLocked(std::unique_lock<std::mutex>& lock, ThreadQueue& q) {
  // The loop runs until the queue is empty, so sends that arrive while the lock is released around
  // a window procedure are handled in the same call.
  while (!q.sent.empty()) {
    // The shared_ptr is copied before the pop, so the record stays alive while this thread works
    // on it.
    auto sm = q.sent.front();
    q.sent.pop_front();
    // A destroyed target window is not skipped: the record still completes with result 0, so its
    // sender stops waiting.
    Window* w = FindLocked(sm->hwnd);
    WNDPROC proc = w ? w->proc : nullptr;
    LRESULT result = 0;
    if (proc) {
      // inSend makes InSendMessage report true inside the procedure. The non-recursive mutex is
      // released so that the procedure can call back into functions that lock it.
      ++q.inSend;
      lock.unlock();
      result = CallWindowProcW(proc, sm->hwnd, sm->msg, sm->wParam, sm->lParam);
      lock.lock();
      --q.inSend;
    }
    // The result is stored under the lock before done is set, so a waiting sender that sees done
    // also sees the result. A sender that timed out has a null sender pointer, and nobody is
    // notified.
    sm->result = result;
    sm->done = true;
    if (sm->sender) sm->sender->cv.notify_all();
  }
}

// Returns milliseconds until the earliest timer is due, with 0 for one that is already overdue,
// and 0xFFFFFFFF with any == false when there are no timers. The signed difference survives tick
// wraparound: due 5 and now 0xFFFFFFF0 give 21, while due 100 and now 150 give -50, which becomes
// 0.
DWORD NextTimerDueLocked(ThreadQueue& q, bool& any) {
  any = !q.timers.empty();
  DWORD now = TickNow();
  DWORD best = 0xFFFFFFFF;
  for (auto& t : q.timers) {
    DWORD left = static_cast<std::int32_t>(t.due - now) > 0 ? t.due - now : 0;
    best = std::min(best, left);
  }
  return best;
}

// The first window of this thread, parents before children, that needs painting.
HWND FindPaintLocked(ThreadQueue& q, HWND filter) {
  auto& s = S();
  // Top-level windows are pushed in reverse, so the first one in the list is popped first.
  // Children are pushed the same way below, which makes this a pre-order walk.
  std::vector<HWND> stack(s.topLevel.rbegin(), s.topLevel.rend());
  while (!stack.empty()) {
    HWND h = stack.back();
    stack.pop_back();
    Window* w = FindLocked(h);
    if (!w) continue;
    // Windows owned by other queues are not returned, but their children are still searched, since
    // a child may belong to this queue.
    if (w->queue == &q && HasPaintLocked(w) && IsVisibleLocked(w) && WindowFilterMatches(h, filter)) return h;
    for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) stack.push_back(*it);
  }
  return nullptr;
}

// The caret blinks from the loop of its thread, on the window manager's clock.
void BlinkCaret(std::unique_lock<std::mutex>& lock, ThreadQueue& q) {
  // BlinkCaretLocked returns the top-level window to present, or null. The presenter is called
  // without the lock held.
  HWND top = BlinkCaretLocked(q);
  if (!top) return;
  lock.unlock();
  qf::present::CurrentPresenter().SurfaceChanged(top);
  lock.lock();
}

// The search order is: sent messages are handled first, then posted messages (first match in FIFO
// order), then quit, then a synthesized WM_PAINT, then a synthesized WM_TIMER.
bool PeekLocked(std::unique_lock<std::mutex>& lock, ThreadQueue& q, MSG* msg, HWND wnd, UINT lo, UINT hi,
                UINT remove) {
  ProcessSentLocked(lock, q);
  BlinkCaret(lock, q);
  for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
    if (!WindowFilterMatches(it->msg.hwnd, wnd) || !RangeMatches(it->msg.message, lo, hi)) continue;
    *msg = it->msg;
    if (remove & PM_REMOVE) {
      // An input message carries the key state from when it was posted. Removing it applies that
      // snapshot, so key-state queries match the message being handled.
      if (it->input) q.keyState = it->keys;
      q.posted.erase(it);
    }
    // The message time and position are recorded only for posted messages, not for quit, paint or
    // timer messages.
    q.messageTime = msg->time;
    q.messagePos = msg->pt;
    return true;
  }
  // Quit is reported only when no posted message in range is waiting.
  if (q.quitPosted && RangeMatches(WM_QUIT, lo, hi)) {
    *msg = MSG{};
    msg->message = WM_QUIT;
    msg->wParam = static_cast<WPARAM>(q.quitCode);
    msg->time = TickNow();
    if (remove & PM_REMOVE) q.quitPosted = false;
    return true;
  }
  // WM_PAINT is not queued and PM_REMOVE does not clear it. It is produced again until the window
  // is validated, for example by BeginPaint.
  if (RangeMatches(WM_PAINT, lo, hi)) {
    if (HWND h = FindPaintLocked(q, wnd)) {
      *msg = MSG{};
      msg->hwnd = h;
      msg->message = WM_PAINT;
      msg->time = TickNow();
      msg->pt = S().cursorPos;
      return true;
    }
  }
  if (RangeMatches(WM_TIMER, lo, hi)) {
    DWORD now = TickNow();
    for (auto& t : q.timers) {
      // This is a signed comparison so that it holds across wraparound. A timer whose due time is
      // still ahead is skipped.
      if (static_cast<std::int32_t>(now - t.due) < 0 || !WindowFilterMatches(t.hwnd, wnd)) continue;
      *msg = MSG{};
      msg->hwnd = t.hwnd;
      msg->message = WM_TIMER;
      msg->wParam = t.id;
      msg->lParam = reinterpret_cast<LPARAM>(t.proc);
      msg->time = now;
      msg->pt = S().cursorPos;
      // A timer that fell behind fires once, not once per missed period.
      if (remove & PM_REMOVE) t.due = now + t.elapse;
      return true;
    }
  }
  return false;
}

void WaitLocked(std::unique_lock<std::mutex>& lock, ThreadQueue& q) {
  bool anyTimer = false;
  // The caret's next blink counts as a deadline just like a timer, so the wait ends in time to
  // blink.
  DWORD left = NextTimerDueLocked(q, anyTimer);
  if (DWORD caretLeft; CaretDueLocked(q, caretLeft)) {
    left = anyTimer ? std::min(left, caretLeft) : caretLeft;
    anyTimer = true;
  }
  // There is no wait when work is already queued. Callers loop and peek again after every wake.
  if (!q.sent.empty() || !q.posted.empty() || q.quitPosted) return;
  if (anyTimer && !CurrentClock().IsVirtual()) {
    // Waking early is harmless: GetMessageW peeks again and waits again with a fresh timeout.
    q.cv.wait_for(lock, std::chrono::milliseconds(left));
  } else {
    // A replaced clock only moves when the test steps it, and stepping wakes every queue.
    q.cv.wait_for(lock, std::chrono::milliseconds(250));
  }
}

// Mouse messages and the keyboard range count as input; only input messages carry a key-state
// snapshot.
bool IsInputMessage(UINT m) { return IsMouseMessage(m) || (m >= WM_KEYFIRST && m <= WM_KEYLAST); }

bool PostLocked(ThreadQueue& q, const MSG& m) {
  // A queue marked dead accepts no new posts.
  if (q.dead) return false;
  QueuedMessage qm;
  qm.msg = m;
  qm.input = IsInputMessage(m.message);
  // The global key state is copied at post time, for PeekLocked to apply when the message is
  // removed.
  if (qm.input) std::copy(std::begin(S().keyState), std::end(S().keyState), qm.keys.begin());
  q.posted.push_back(qm);
  q.cv.notify_all();
  return true;
}

}  // namespace

// Tick values wrap around, which is why every comparison in this file uses the signed difference
// of two ticks.
DWORD TickNow() { return GetTickCount(); }

// The time and cursor position are stamped at post time. Reading cursorPos needs the lock held.
MSG StampedMessageLocked(HWND wnd, UINT message, WPARAM wParam, LPARAM lParam) {
  MSG m;
  m.hwnd = wnd;
  m.message = message;
  m.wParam = wParam;
  m.lParam = lParam;
  m.time = TickNow();
  m.pt = S().cursorPos;
  return m;
}

void WakeQueue(ThreadQueue& q) { q.cv.notify_all(); }

void WakeAllQueuesLocked() {
  // Every thread's queue is woken, for example after all top-level windows are invalidated.
  for (auto& [id, q] : S().queues) q->cv.notify_all();
}

void SetPostObserver(PostObserver observer) {
  std::lock_guard lock(S().mutex);
  // An empty function clears the observer. It is kept in a shared_ptr so that each poster can copy
  // it under the lock and call it afterwards.
  Observer() = observer ? std::make_shared<PostObserver>(std::move(observer)) : nullptr;
}

void KillWindowTimersLocked(HWND wnd) {
  // A window's timers live in the queue that was current when SetTimer ran, so every queue is
  // searched.
  for (auto& [id, q] : S().queues)
    q->timers.erase(
        std::remove_if(q->timers.begin(), q->timers.end(), [&](const Timer& t) { return t.hwnd == wnd; }),
        q->timers.end());
}

// Posts a message built by the window manager itself (input) to a window's queue.
bool PostInternal(HWND wnd, UINT message, WPARAM wParam, LPARAM lParam) {
  MSG m;
  std::shared_ptr<PostObserver> observer;
  {
    std::lock_guard lock(S().mutex);
    Window* w = FindLocked(wnd);
    if (!w) return false;
    m = StampedMessageLocked(wnd, message, wParam, lParam);
    // PostLocked fails for a dead queue, and the observer is then not told.
    if (!PostLocked(*w->queue, m)) return false;
    observer = Observer();
  }
  // The observer runs after the lock is released, on its own reference, so it may post or call
  // back without deadlocking.
  if (observer) (*observer)(m);
  return true;
}

}  // namespace qf::user

using namespace qf::user;

namespace {

// Hands a message to another thread's queue for sending; the sender waits on the record.
std::shared_ptr<SentMessage> queueSentLocked(ThreadQueue& target, ThreadQueue& sender, HWND wnd, UINT msg,
                                             WPARAM wParam, LPARAM lParam) {
  // Both threads hold the record. The sender pointer lets the target's ProcessSentLocked wake the
  // sender when done is set.
  auto sm = std::make_shared<SentMessage>();
  sm->hwnd = wnd;
  sm->msg = msg;
  sm->wParam = wParam;
  sm->lParam = lParam;
  sm->sender = &sender;
  target.sent.push_back(sm);
  target.cv.notify_all();
  return sm;
}

}  // namespace

LRESULT SendMessageW(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  std::unique_lock lock(S().mutex);
  Window* w = FindLocked(wnd);
  if (!w) return 0;
  // A send to a window of this thread calls its procedure directly, bypassing the queue.
  if (w->threadId == CurrentThreadId()) {
    WNDPROC proc = w->proc;
    lock.unlock();
    return CallWindowProcW(proc, wnd, msg, wParam, lParam);
  }
  ThreadQueue& target = *w->queue;
  // A missing window or a dead target queue answers 0 at once.
  if (target.dead) return 0;
  ThreadQueue& mine = MyQueueLocked();
  auto sm = queueSentLocked(target, mine, wnd, msg, wParam, lParam);
  // While waiting, this thread still answers messages sent to it, so that two threads
  // sending to each other never deadlock.
  while (!sm->done) {
    ProcessSentLocked(lock, mine);
    if (sm->done) break;
    // The sender is woken by the target's notify on completion, or by a new message sent to this
    // thread.
    mine.cv.wait(lock);
  }
  // An abandoned record answers 0 instead of the stored result.
  return sm->abandoned ? 0 : sm->result;
}

// Returns 1 on success and 0 when the window is missing, the target is dead, the record is
// abandoned or the time runs out. The flags argument is ignored.
LRESULT SendMessageTimeoutW(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT, UINT timeoutMs,
                            DWORD_PTR* result) {
  std::unique_lock lock(S().mutex);
  Window* w = FindLocked(wnd);
  if (!w) return 0;
  if (w->threadId == CurrentThreadId()) {
    WNDPROC proc = w->proc;
    lock.unlock();
    LRESULT r = CallWindowProcW(proc, wnd, msg, wParam, lParam);
    if (result) *result = static_cast<DWORD_PTR>(r);
    return 1;
  }
  ThreadQueue& target = *w->queue;
  if (target.dead) return 0;
  ThreadQueue& mine = MyQueueLocked();
  auto sm = queueSentLocked(target, mine, wnd, msg, wParam, lParam);
  // The deadline is fixed once, so wakeups caused by incoming sends do not extend it. For example,
  // timeoutMs 500 ends the wait 500 ms after the call, however many times the thread woke.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!sm->done) {
    ProcessSentLocked(lock, mine);
    if (sm->done) break;
    if (mine.cv.wait_until(lock, deadline) == std::cv_status::timeout && !sm->done) {
      // The target may still run it later; nobody waits for the answer any more.
      sm->sender = nullptr;
      return 0;
    }
  }
  if (sm->abandoned) return 0;
  if (result) *result = static_cast<DWORD_PTR>(sm->result);
  return 1;
}

BOOL PostMessageW(HWND wnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // The list of top-level windows is copied under the lock and posted to without it, because
  // PostMessageW takes the lock itself. The result is TRUE even if some of the posts fail.
  if (wnd == HWND_BROADCAST) {
    std::vector<HWND> tops;
    {
      std::lock_guard lock(S().mutex);
      tops = S().topLevel;
    }
    for (HWND h : tops) PostMessageW(h, message, wParam, lParam);
    return TRUE;
  }
  // A null window turns the post into a thread message for the calling thread.
  if (!wnd) return PostThreadMessageW(CurrentThreadId(), message, wParam, lParam);
  if (IsForeignHandle(wnd)) return PostForeign(wnd, message, wParam, lParam) ? TRUE : FALSE;
  return PostInternal(wnd, message, wParam, lParam) ? TRUE : FALSE;
}

BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  MSG m;
  std::shared_ptr<PostObserver> observer;
  {
    std::lock_guard lock(S().mutex);
    auto it = S().queues.find(threadId);
    ThreadQueue* q = it != S().queues.end() ? it->second.get() : nullptr;
    // The calling thread may not yet be in the map; MyQueueLocked supplies its queue.
    if (!q && threadId == CurrentThreadId()) q = &MyQueueLocked();
    if (!q) return FALSE;
    m = StampedMessageLocked(nullptr, message, wParam, lParam);
    if (!PostLocked(*q, m)) return FALSE;
    observer = Observer();
  }
  if (observer) (*observer)(m);
  return TRUE;
}

void PostQuitMessage(int exitCode) {
  std::lock_guard lock(S().mutex);
  ThreadQueue& q = MyQueueLocked();
  // Quit is a flag, not a queued message: repeated calls leave one quit carrying the latest exit
  // code.
  q.quitPosted = true;
  q.quitCode = exitCode;
  q.cv.notify_all();
}

BOOL PeekMessageW(MSG* msg, HWND wnd, UINT lo, UINT hi, UINT remove) {
  if (!msg) return FALSE;
  std::unique_lock lock(S().mutex);
  return PeekLocked(lock, MyQueueLocked(), msg, wnd, lo, hi, remove) ? TRUE : FALSE;
}

BOOL GetMessageW(MSG* msg, HWND wnd, UINT lo, UINT hi) {
  // A null msg gives -1 through the BOOL return, distinct from FALSE for WM_QUIT.
  if (!msg) return -1;
  std::unique_lock lock(S().mutex);
  ThreadQueue& q = MyQueueLocked();
  while (!PeekLocked(lock, q, msg, wnd, lo, hi, PM_REMOVE)) WaitLocked(lock, q);
  return msg->message == WM_QUIT ? FALSE : TRUE;
}

namespace qf::user {

void ProcessSentMessages() {
  std::unique_lock lock(S().mutex);
  ProcessSentLocked(lock, MyQueueLocked());
}

}  // namespace qf::user

BOOL WaitMessage() {
  std::unique_lock lock(S().mutex);
  ThreadQueue& q = MyQueueLocked();
  // Sent messages are handled before waiting, since WaitLocked returns at once while any are
  // queued.
  ProcessSentLocked(lock, q);
  // This is a single wait, so WaitMessage can return after a timeout or a blink with nothing
  // queued.
  WaitLocked(lock, q);
  return TRUE;
}

// Patchable entry: the skin layer may hook dispatching as it hooks the scroll API.
__attribute__((patchable_function_entry(5))) LRESULT DispatchMessageW(const MSG* msg) {
  if (!msg) return 0;
  // A WM_TIMER whose lParam holds a callback calls that callback with the message time, and the
  // window procedure is not called.
  if (msg->message == WM_TIMER && msg->lParam) {
    auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
    proc(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
    return 0;
  }
  // Thread messages have no window and are not dispatched.
  if (!msg->hwnd) return 0;
  // Messages in the upper range are first offered to HandleRemoteRequest; when it takes one, no
  // window procedure runs.
  if (msg->message >= 0xC000 && HandleRemoteRequest(*msg)) return 0;
  WNDPROC proc;
  {
    std::lock_guard lock(S().mutex);
    Window* w = FindLocked(msg->hwnd);
    // Messages for windows of other threads are dropped. The procedure is read under the lock and
    // called without it.
    if (!w || w->threadId != CurrentThreadId()) return 0;
    proc = w->proc;
  }
  return CallWindowProcW(proc, msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL InSendMessage() {
  std::lock_guard lock(S().mutex);
  return MyQueueLocked().inSend > 0;
}

// The flags are ignored and the result is 1 or 0, not a bitmask. A timer counts only once it is
// due.
DWORD GetQueueStatus(UINT) {
  std::lock_guard lock(S().mutex);
  ThreadQueue& q = MyQueueLocked();
  bool timer = false;
  DWORD left = NextTimerDueLocked(q, timer);
  bool any = !q.posted.empty() || !q.sent.empty() || q.quitPosted || (timer && left == 0) ||
             FindPaintLocked(q, nullptr) != nullptr;
  return any ? 1u : 0u;
}

DWORD GetMessageTime() {
  std::lock_guard lock(S().mutex);
  return MyQueueLocked().messageTime;
}

DWORD GetMessagePos() {
  std::lock_guard lock(S().mutex);
  POINT p = MyQueueLocked().messagePos;
  // Each coordinate is cut to 16 bits, so negative values survive as two's complement: x = -5
  // becomes 0xFFFB in the low word.
  return MAKELONG(static_cast<WORD>(p.x), static_cast<WORD>(p.y));
}

UINT RegisterWindowMessageW(LPCWSTR name) {
  // Null or empty names get 0.
  if (!name || !*name) return 0;
  std::lock_guard lock(S().mutex);
  auto& s = S();
  // Names that differ only in case share one id, and registering the same name again returns the
  // same id.
  auto key = FoldCase(name);
  auto it = s.registeredMessages.find(key);
  if (it != s.registeredMessages.end()) return it->second;
  UINT id = s.nextRegisteredMessage++;
  s.registeredMessages[key] = id;
  return id;
}

// ---- timers -----------------------------------------------------------------------------------

UINT_PTR SetTimer(HWND wnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
  std::lock_guard lock(S().mutex);
  ThreadQueue* q;
  // A window timer goes into the queue of that window's thread. A thread timer goes into the
  // caller's queue.
  if (wnd) {
    Window* w = FindLocked(wnd);
    if (!w) return 0;
    q = w->queue;
  } else {
    q = &MyQueueLocked();
  }
  // The period is clamped between 10 ms and the largest positive int32, which keeps due - now
  // positive for the signed comparisons. For example, 0 becomes 10.
  elapseMs = std::clamp<UINT>(elapseMs, 10, 0x7FFFFFFF);
  auto it = std::find_if(q->timers.begin(), q->timers.end(),
                         [&](const Timer& t) { return t.hwnd == wnd && t.id == id && (wnd || id); });
  if (!wnd && it == q->timers.end()) {
    // Thread timers get a fresh id unless they replace an existing one.
    static UINT_PTR nextId = 0x7000;
    // The counter changes only under S().mutex.
    id = ++nextId;
  }
  Timer t{wnd, id, elapseMs, proc, TickNow() + elapseMs};
  if (it != q->timers.end())
    *it = t;
  else
    q->timers.push_back(t);
  // A waiting thread is woken so that it recomputes its timeout with the new timer.
  q->cv.notify_all();
  // A window timer with id 0 reports 1, because a return of 0 would signal failure.
  return wnd && id == 0 ? 1 : id;
}

BOOL KillTimer(HWND wnd, UINT_PTR id) {
  std::lock_guard lock(S().mutex);
  // Every queue is searched, and only the first matching timer is removed.
  for (auto& [tid, q] : S().queues) {
    auto it = std::find_if(q->timers.begin(), q->timers.end(),
                           [&](const Timer& t) { return t.hwnd == wnd && t.id == id; });
    if (it != q->timers.end()) {
      q->timers.erase(it);
      // A WM_TIMER already taken from the queue is not recalled, as on the real system.
      return TRUE;
    }
  }
  return FALSE;
}
