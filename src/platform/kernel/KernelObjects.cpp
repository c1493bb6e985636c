/*
 * Keeps a process-wide table that maps handle values to shared kernel objects, and implements
 * waiting on those objects with one wait mutex and one condition variable. AddHandle hands out
 * increasing values, and LookupHandle returns a shared reference to the object. RemoveHandle
 * erases the entry and calls OnLastHandleClosed when the table held the only reference.
 * WaitObjects checks IsSignaled on each object under the wait mutex and calls Acquire on the
 * objects that satisfy the wait. Otherwise it sleeps on the condition variable until a state
 * change wakes it or its timeout runs out.
 */
#include "platform/kernel/KernelObjects.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <unordered_map>

#include "platform/kernel/Clock.h"
#include "platform/kernel/Sync.h"
#include "platform/kernel/WinError.h"

namespace kernel {
namespace {

// Never destroyed: detached threads may still wait on them while the process exits.
struct Globals {
  std::mutex handleMutex;
  std::unordered_map<std::uintptr_t, std::shared_ptr<Object>> handles;
  std::uintptr_t nextHandle = 0x1000;
  std::mutex waitMutex;
  std::condition_variable waitCv;
};

Globals& globals() {
  static Globals* g = new Globals;
  return *g;
}

}  // namespace

HANDLE AddHandle(std::shared_ptr<Object> obj) {
  Globals& g = globals();
  std::lock_guard lock(g.handleMutex);
  std::uintptr_t value = g.nextHandle;
  // Values start at 0x1000 and step by 4, so the first handle is 0x1000 and the second is 0x1004.
  // The counter only grows, so a removed value is not handed out again.
  g.nextHandle += 4;
  g.handles.emplace(value, std::move(obj));
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<Object> LookupHandle(HANDLE h) {
  Globals& g = globals();
  std::lock_guard lock(g.handleMutex);
  auto it = g.handles.find(reinterpret_cast<std::uintptr_t>(h));
  return it == g.handles.end() ? nullptr : it->second;
}

bool RemoveHandle(HANDLE h) {
  Globals& g = globals();
  std::shared_ptr<Object> obj;
  {
    std::lock_guard lock(g.handleMutex);
    auto it = g.handles.find(reinterpret_cast<std::uintptr_t>(h));
    if (it == g.handles.end()) return false;
    obj = std::move(it->second);
    g.handles.erase(it);
  }
  // The table held one reference; when nobody else does, the object's last handle is gone.
  if (obj.use_count() == 1) obj->OnLastHandleClosed();
  return true;
}

std::mutex& WaitMutex() { return globals().waitMutex; }

void WakeAllWaiters() {
  { std::lock_guard lock(globals().waitMutex); }
  globals().waitCv.notify_all();
}

void WakeAllWaitersLocked() { globals().waitCv.notify_all(); }

void WaitForWake(std::unique_lock<std::mutex>& lock) { globals().waitCv.wait(lock); }

DWORD WaitObjects(const std::vector<std::shared_ptr<Object>>& objs, bool waitAll, DWORD timeoutMs) {
  Globals& g = globals();
  const DWORD tid = CurrentThreadId();
  const std::uint64_t start = GetTickCount64();
  std::unique_lock lock(g.waitMutex);
  while (true) {
    if (waitAll) {
      bool all = true;
      // Acquire runs only once every object reports signaled, so a wait-all takes nothing while
      // any one object is still unsignaled.
      for (auto& o : objs) all = all && o->IsSignaled(tid);
      if (all) {
        for (auto& o : objs) o->Acquire(tid);
        g.waitCv.notify_all();
        return WAIT_OBJECT_0;
      }
    } else {
      for (size_t i = 0; i < objs.size(); ++i) {
        if (objs[i]->IsSignaled(tid)) {
          objs[i]->Acquire(tid);
          g.waitCv.notify_all();
          return WAIT_OBJECT_0 + static_cast<DWORD>(i);
        }
      }
    }
    // A zero timeout checks the objects once and never blocks.
    if (timeoutMs == 0) return WAIT_TIMEOUT;
    if (timeoutMs == INFINITE) {
      g.waitCv.wait(lock);
      continue;
    }
    IClock& clock = CurrentClock();
    const std::uint64_t elapsed = clock.TickCount64() - start;
    if (elapsed >= timeoutMs) return WAIT_TIMEOUT;
    if (clock.IsVirtual()) {
      // Virtual time only moves when the test advances it, which wakes us.
      g.waitCv.wait(lock);
    } else {
      // For example, with timeoutMs 500 and 120 ms elapsed, this sleeps at most 380 ms, then loops
      // to re-check the objects and recompute the remaining time.
      g.waitCv.wait_for(lock, std::chrono::milliseconds(timeoutMs - elapsed));
    }
  }
}

DWORD CurrentThreadId() {
  // The id is read once per thread with gettid and cached in thread-local storage.
  thread_local const DWORD id = static_cast<DWORD>(::syscall(SYS_gettid));
  return id;
}

}  // namespace kernel
