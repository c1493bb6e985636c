/*
 * Implements the Windows synchronisation calls over the kernel handle table. Critical sections
 * wrap a recursive mutex. Events, mutexes and semaphores are kernel::Object subclasses whose
 * IsSignaled and Acquire hooks feed the generic wait in kernel::WaitObjects. Once an object is in
 * the table, changes here are made while holding kernel::WaitMutex and are followed by
 * WakeAllWaitersLocked, so blocked waiters recheck their objects. Mutexes given a name are handed
 * to the named-mutex functions instead.
 */
#include "platform/kernel/Sync.h"

#include <climits>

#include "platform/kernel/KernelObjects.h"
#include "platform/kernel/NamedMutex.h"
#include "platform/kernel/WinError.h"

using kernel::Object;

// Only the bookkeeping is reset, because the recursive_mutex member is built with the struct; for
// the same reason DeleteCriticalSection has nothing to free.
void InitializeCriticalSection(CRITICAL_SECTION* cs) {
  cs->OwningThread = 0;
  cs->RecursionCount = 0;
}

void DeleteCriticalSection(CRITICAL_SECTION*) {}

void EnterCriticalSection(CRITICAL_SECTION* cs) {
  cs->mutex.lock();
  // Owner and depth are written only after the lock is held, so only the owning thread changes
  // them; RecursionCount counts its nested entries.
  cs->OwningThread = kernel::CurrentThreadId();
  ++cs->RecursionCount;
}

BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs) {
  if (!cs->mutex.try_lock()) return FALSE;
  cs->OwningThread = kernel::CurrentThreadId();
  ++cs->RecursionCount;
  return TRUE;
}

void LeaveCriticalSection(CRITICAL_SECTION* cs) {
  // Must be called by the owning thread once per successful enter; the owner is cleared on the
  // last leave, before the unlock, so the next thread to enter finds the count at zero.
  if (--cs->RecursionCount == 0) cs->OwningThread = 0;
  cs->mutex.unlock();
}

namespace {

class EventObject final : public Object {
 public:
  // An auto-reset event clears itself in Acquire, so each Set lets one waiter through; a
  // manual-reset event stays signaled until ResetEvent. The thread id is ignored.
  EventObject(bool manual, bool state) : manual_(manual), signaled_(state) {}
  bool Waitable() const override { return true; }
  bool IsSignaled(DWORD) const override { return signaled_; }
  void Acquire(DWORD) override {
    if (!manual_) signaled_ = false;
  }
  void Set(bool v) { signaled_ = v; }
  bool manual() const { return manual_; }

 private:
  bool manual_;
  bool signaled_;
};

// Signaled while free or already held by the asking thread, which makes ownership re-entrant: tid
// 7 acquiring twice leaves count 2 and needs two releases before the owner returns to 0. Release
// refuses any other thread.
class MutexObject final : public Object {
 public:
  bool Waitable() const override { return true; }
  bool IsSignaled(DWORD tid) const override { return owner_ == 0 || owner_ == tid; }
  void Acquire(DWORD tid) override {
    owner_ = tid;
    ++count_;
  }
  bool Release(DWORD tid) {
    if (owner_ != tid || count_ == 0) return false;
    if (--count_ == 0) owner_ = 0;
    return true;
  }

 private:
  DWORD owner_ = 0;
  DWORD count_ = 0;
};

class SemaphoreObject final : public Object {
 public:
  SemaphoreObject(LONG count, LONG max) : count_(count), max_(max) {}
  bool Waitable() const override { return true; }
  bool IsSignaled(DWORD) const override { return count_ > 0; }
  void Acquire(DWORD) override { --count_; }
  // The limit test avoids overflow: with count 3 and max 5, n 2 passes (3 > 3 is false) and
  // reaches 5, while n 3 fails. A zero or negative n is refused, and prev is written only on
  // success.
  bool Release(LONG n, LONG* prev) {
    if (n <= 0 || count_ > max_ - n) return false;
    if (prev) *prev = count_;
    count_ += n;
    return true;
  }

 private:
  LONG count_;
  LONG max_;
};

// Sets ERROR_INVALID_HANDLE when Lookup yields nothing for the type, so callers only test the
// result.
template <typename T>
std::shared_ptr<T> lookupOr(HANDLE h) {
  auto obj = kernel::Lookup<T>(h);
  if (!obj) SetLastError(ERROR_INVALID_HANDLE);
  return obj;
}

}  // namespace

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, const WCHAR*) {
  SetLastError(ERROR_SUCCESS);
  return kernel::AddHandle(std::make_shared<EventObject>(manualReset != 0, initialState != 0));
}

// Even a reset wakes the waiters, who then find the event unsignaled.
static BOOL setEventState(HANDLE h, bool state, bool pulse) {
  auto ev = lookupOr<EventObject>(h);
  if (!ev) return FALSE;
  {
    std::lock_guard lock(kernel::WaitMutex());
    ev->Set(state);
    kernel::WakeAllWaitersLocked();
  }
  if (pulse) {
    // Waiters present at the pulse had their chance when they were woken; whoever did not
    // take it in that instant does not get it later.
    std::lock_guard lock(kernel::WaitMutex());
    ev->Set(false);
  }
  return TRUE;
}

BOOL SetEvent(HANDLE h) { return setEventState(h, true, false); }
BOOL ResetEvent(HANDLE h) { return setEventState(h, false, false); }
BOOL PulseEvent(HANDLE h) { return setEventState(h, true, true); }

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, const WCHAR* name) {
  // An empty name counts as no name.
  if (name && *name) return kernel::CreateNamedMutex(name, initialOwner != 0, false);
  SetLastError(ERROR_SUCCESS);
  auto m = std::make_shared<MutexObject>();
  // The owner is taken before the handle exists, so no other thread can reach the mutex yet and no
  // lock is needed.
  if (initialOwner) m->Acquire(kernel::CurrentThreadId());
  return kernel::AddHandle(std::move(m));
}

HANDLE OpenMutexW(DWORD, BOOL, const WCHAR* name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return kernel::CreateNamedMutex(name, false, true);
}

BOOL ReleaseMutex(HANDLE h) {
  // A named mutex is released through its own function; only otherwise is the handle taken as a
  // process-local mutex.
  if (auto named = kernel::Lookup<kernel::NamedMutexObject>(h)) return kernel::ReleaseNamedMutex(*named);
  auto m = lookupOr<MutexObject>(h);
  if (!m) return FALSE;
  std::lock_guard lock(kernel::WaitMutex());
  if (!m->Release(kernel::CurrentThreadId())) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  kernel::WakeAllWaitersLocked();
  return TRUE;
}

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount, const WCHAR*) {
  // Requires maximumCount > 0 and 0 <= initialCount <= maximumCount; the name is ignored.
  if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return kernel::AddHandle(std::make_shared<SemaphoreObject>(initialCount, maximumCount));
}

BOOL ReleaseSemaphore(HANDLE h, LONG releaseCount, LONG* previousCount) {
  auto s = lookupOr<SemaphoreObject>(h);
  if (!s) return FALSE;
  std::lock_guard lock(kernel::WaitMutex());
  if (!s->Release(releaseCount, previousCount)) {
    SetLastError(ERROR_TOO_MANY_POSTS);
    return FALSE;
  }
  kernel::WakeAllWaitersLocked();
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE h, DWORD timeoutMs) {
  // A single wait is a wait-any over one handle, sharing the checks and named-mutex path below.
  return WaitForMultipleObjects(1, &h, FALSE, timeoutMs);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD timeoutMs) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::vector<std::shared_ptr<Object>> objs;
  objs.reserve(count);
  // Every handle is resolved first and held by shared_ptr, so an object stays alive during the
  // wait; one bad or non-waitable handle fails the whole call.
  for (DWORD i = 0; i < count; ++i) {
    auto o = kernel::LookupHandle(handles[i]);
    if (!o || !o->Waitable()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    objs.push_back(std::move(o));
  }
  // A named mutex is owned through a lock file, which the generic wait cannot watch: it is
  // waited for on its own, and refused in a wait for several objects rather than granted
  // without the other processes' consent.
  for (const auto& o : objs) {
    if (auto named = std::dynamic_pointer_cast<kernel::NamedMutexObject>(o)) {
      if (count == 1) return kernel::WaitNamedMutex(*named, timeoutMs);
      SetLastError(ERROR_NOT_SUPPORTED);
      return WAIT_FAILED;
    }
  }
  return kernel::WaitObjects(objs, waitAll != 0, timeoutMs);
}

BOOL CloseHandle(HANDLE h) {
  if (!kernel::RemoveHandle(h)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

// Process handles, access, inheritance and options are ignored; the result is a second handle to
// the same object.
BOOL DuplicateHandle(HANDLE, HANDLE source, HANDLE, HANDLE* target, DWORD, BOOL, DWORD) {
  auto o = kernel::LookupHandle(source);
  if (!o || !target) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *target = kernel::AddHandle(std::move(o));
  return TRUE;
}
