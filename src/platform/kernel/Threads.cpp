/*
 * Runs each thread function on a detached std::thread and tracks it in a waitable ThreadObject,
 * whose fields are updated under kernel::WaitMutex. CreateThread and the new thread handshake
 * through that mutex: the thread publishes its id and, if created suspended, blocks until
 * ResumeThread brings the suspend count to zero. When the function returns, the thread records its
 * exit code and sets finished, which signals the handle.
 */
#include "platform/kernel/Threads.h"

#include <unistd.h>

#include <thread>

#include "platform/kernel/KernelObjects.h"
#include "platform/kernel/WinError.h"

namespace {

class ThreadObject final : public kernel::Object {
 public:
  DWORD id = 0;
  DWORD suspendCount = 0;  // a thread created suspended waits until this drops to 0
  bool started = false;
  bool finished = false;
  DWORD exitCode = STILL_ACTIVE;
  int priority = THREAD_PRIORITY_NORMAL;

  bool Waitable() const override { return true; }
  bool IsSignaled(DWORD) const override { return finished; }
};

// Recorded when the library is loaded, which happens on the program's main thread.
const DWORD gMainThreadId = kernel::CurrentThreadId();

std::shared_ptr<ThreadObject> lookupThread(HANDLE h) {
  auto t = kernel::Lookup<ThreadObject>(h);
  if (!t) SetLastError(ERROR_INVALID_HANDLE);
  return t;
}

}  // namespace

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, size_t, LPTHREAD_START_ROUTINE start, void* param, DWORD flags,
                    DWORD* threadId) {
  // The lambda holds its own shared_ptr, so the object stays alive for the running thread even if
  // every handle is closed.
  auto t = std::make_shared<ThreadObject>();
  t->suspendCount = (flags & CREATE_SUSPENDED) ? 1 : 0;
  try {
    std::thread([t, start, param] {
      {
        std::unique_lock lock(kernel::WaitMutex());
        t->id = kernel::CurrentThreadId();
        kernel::WakeAllWaitersLocked();
        while (t->suspendCount > 0) kernel::WaitForWake(lock);
        t->started = true;
      }
      const DWORD code = start(param);
      std::lock_guard lock(kernel::WaitMutex());
      t->exitCode = code;
      t->finished = true;
      kernel::WakeAllWaitersLocked();
    }).detach();
  } catch (const std::system_error&) {
    // std::thread reports a failure to start by throwing std::system_error; no handle is created
    // then.
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  {
    // The id is known once the new thread has announced itself.
    std::unique_lock lock(kernel::WaitMutex());
    while (t->id == 0) kernel::WaitForWake(lock);
    if (threadId) *threadId = t->id;
  }
  SetLastError(ERROR_SUCCESS);
  return kernel::AddHandle(std::move(t));
}

DWORD ResumeThread(HANDLE thread) {
  auto t = lookupThread(thread);
  if (!t) return static_cast<DWORD>(-1);
  std::lock_guard lock(kernel::WaitMutex());
  const DWORD prev = t->suspendCount;
  // Only the drop to zero wakes the waiting thread; resuming at count 0 changes nothing and
  // answers 0.
  if (t->suspendCount > 0 && --t->suspendCount == 0) kernel::WakeAllWaitersLocked();
  return prev;
}

DWORD SuspendThread(HANDLE thread) {
  auto t = lookupThread(thread);
  if (!t) return static_cast<DWORD>(-1);
  std::lock_guard lock(kernel::WaitMutex());
  // started is set before the thread function runs, so once it is true an added count would never
  // be looked at.
  if (t->started) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return static_cast<DWORD>(-1);
  }
  return t->suspendCount++;
}

BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode) {
  auto t = lookupThread(thread);
  if (!t) return FALSE;
  std::lock_guard lock(kernel::WaitMutex());
  *exitCode = t->exitCode;
  return TRUE;
}

BOOL SetThreadPriority(HANDLE thread, int priority) {
  auto t = lookupThread(thread);
  if (!t) return FALSE;
  // Priorities are kept for GetThreadPriority; Linux gives unprivileged threads no say.
  std::lock_guard lock(kernel::WaitMutex());
  t->priority = priority;
  return TRUE;
}

int GetThreadPriority(HANDLE thread) {
  auto t = lookupThread(thread);
  if (!t) return 0x7FFFFFFF;  // THREAD_PRIORITY_ERROR_RETURN
  std::lock_guard lock(kernel::WaitMutex());
  return t->priority;
}

DWORD GetThreadId(HANDLE thread) {
  auto t = lookupThread(thread);
  // Answers 0 for a bad handle, with ERROR_INVALID_HANDLE set by lookupThread.
  return t ? t->id : 0;
}

DWORD GetCurrentThreadId() { return kernel::CurrentThreadId(); }
DWORD GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }
// Both pseudo-handles are fixed values that AddHandle never produces.
HANDLE GetCurrentThread() { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-2)); }
HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1)); }
DWORD MainThreadId() { return gMainThreadId; }
