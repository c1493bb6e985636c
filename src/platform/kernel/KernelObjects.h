// The handle table and the wait machinery shared by every kernel object (files, events,
// mutexes, semaphores, threads, processes, find handles). Internal to the platform layer.
//
// All waitable state changes happen under one process-wide wait mutex and wake one
// condition variable. Kernel waits are rare and short in this suite, so one lock keeps
// WaitForMultipleObjects simple and free of lost wake-ups.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/WinDef.h"

namespace kernel {

class Object {
 public:
  virtual ~Object() = default;
  // Waitable objects answer these with the wait mutex held.
  virtual bool Waitable() const { return false; }
  virtual bool IsSignaled(DWORD /*threadId*/) const { return false; }
  // Called once a wait has been satisfied by this object (auto-reset, ownership ...).
  virtual void Acquire(DWORD /*threadId*/) {}
  // Called when the last handle to the object is closed.
  virtual void OnLastHandleClosed() {}
};

HANDLE AddHandle(std::shared_ptr<Object> obj);
std::shared_ptr<Object> LookupHandle(HANDLE h);
template <typename T>
std::shared_ptr<T> Lookup(HANDLE h) {
  return std::dynamic_pointer_cast<T>(LookupHandle(h));
}
bool RemoveHandle(HANDLE h);

std::mutex& WaitMutex();
// Wakes every waiter; the caller must not hold the wait mutex.
void WakeAllWaiters();
// Wakes every waiter; the caller holds the wait mutex.
void WakeAllWaitersLocked();
// Blocks on the shared wake-up until the next WakeAllWaiters; the caller holds the lock
// and re-checks its condition afterwards.
void WaitForWake(std::unique_lock<std::mutex>& lock);
// WaitForMultipleObjects over resolved objects.
DWORD WaitObjects(const std::vector<std::shared_ptr<Object>>& objs, bool waitAll, DWORD timeoutMs);

DWORD CurrentThreadId();

}  // namespace kernel
