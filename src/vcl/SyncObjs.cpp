/*
 * Implements the event object on a platform event handle, and the multi-reader/single-writer lock
 * on one mutex and one condition variable. The lock's state is a map from thread to read nesting,
 * the writing thread with its depth, and a count of waiting writers. Each Begin call waits until
 * its predicate holds, and each End call that changes the state wakes all waiters so that each
 * rechecks its own predicate. Begin and End must pair on the same thread, because End looks up the
 * caller's thread id.
 */
#include "vcl/SyncObjs.h"

#include "platform/kernel/Threads.h"
#include "platform/rtl/Exceptions.h"

TSyncEvent::TSyncEvent(bool manualReset, bool initialState)
    : handle_(CreateEventW(nullptr, manualReset, initialState, nullptr)) {
  // Throws with the platform's message and code, so a constructed object never holds a null
  // handle.
  if (!handle_) throw EOSError(SysErrorMessage(GetLastError()), GetLastError());
}

TSyncEvent::~TSyncEvent() { CloseHandle(handle_); }
void TSyncEvent::SetEvent() { ::SetEvent(handle_); }
void TSyncEvent::ResetEvent() { ::ResetEvent(handle_); }

TWaitResult TSyncEvent::WaitFor(DWORD timeoutMs) {
  // Any wait outcome other than the three listed, such as a failed wait, gives wrError.
  switch (WaitForSingleObject(handle_, timeoutMs)) {
    case WAIT_OBJECT_0:
      return wrSignaled;
    case WAIT_TIMEOUT:
      return wrTimeout;
    case WAIT_ABANDONED:
      return wrAbandoned;
    default:
      return wrError;
  }
}

void TMultiReadExclusiveWriteSynchronizer::BeginRead() {
  const DWORD me = GetCurrentThreadId();
  std::unique_lock lock(mutex_);
  // Nested reads and reads by the writer go through; new readers give waiting writers way.
  cv_.wait(lock,
           [&] { return writer_ == me || readers_.count(me) || (writer_ == 0 && waitingWriters_ == 0); });
  // The new entry starts at 0 and becomes 1, and each nested read adds one, so a thread needs one
  // EndRead per BeginRead.
  ++readers_[me];
}

void TMultiReadExclusiveWriteSynchronizer::EndRead() {
  const DWORD me = GetCurrentThreadId();
  std::lock_guard lock(mutex_);
  auto it = readers_.find(me);
  // An EndRead from a thread that holds no read lock is ignored.
  if (it == readers_.end()) return;
  if (--it->second == 0) readers_.erase(it);
  // A writer waiting in BeginWrite may now find no other readers, so every waiter is woken to
  // recheck.
  cv_.notify_all();
}

bool TMultiReadExclusiveWriteSynchronizer::BeginWrite() {
  const DWORD me = GetCurrentThreadId();
  std::unique_lock lock(mutex_);
  // Re-entry by the current writer only deepens the count and skips the wait.
  if (writer_ == me) {
    ++writeDepth_;
    return true;
  }
  // The count goes up before the wait, so BeginRead's predicate holds back new readers from other
  // threads while this writer waits.
  ++waitingWriters_;
  cv_.wait(lock, [&] {
    // A reader may upgrade only as the sole reader: readers {A:2} let A write, while {A:1, B:1}
    // keep A waiting.
    const bool onlyMeReading = readers_.empty() || (readers_.size() == 1 && readers_.count(me));
    return writer_ == 0 && onlyMeReading;
  });
  --waitingWriters_;
  writer_ = me;
  writeDepth_ = 1;
  return true;
}

void TMultiReadExclusiveWriteSynchronizer::EndWrite() {
  std::lock_guard lock(mutex_);
  // An EndWrite from any thread other than the writer does nothing.
  if (writer_ != GetCurrentThreadId()) return;
  // Only the outermost EndWrite releases the lock: after two BeginWrite calls, the first EndWrite
  // leaves depth 1 and keeps the writer.
  if (--writeDepth_ == 0) writer_ = 0;
  cv_.notify_all();
}
