/*
 * Implements the runtime's core containers, threads and streams. TList keeps untyped pointers and
 * reports each add and removal to a virtual Notify, and TThreadList guards one with a critical
 * section. TThread runs Execute on its own OS thread and hands work to the main thread through one
 * process-wide queue, which Synchronize and Queue fill and CheckSynchronize drains. The streams
 * share TStream's chunked ReadBuffer, WriteBuffer and CopyFrom on top of each class's Read, Write
 * and Seek. TStrings builds text, delimited, name=value and encoded load/save handling on a few
 * virtual accessors, which TStringList supplies with an optionally sorted vector that may own its
 * objects.
 */
#include "vcl/Classes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/kernel/Clock.h"
#include "platform/kernel/Paths.h"
#include "platform/kernel/Resources.h"
#include "platform/kernel/Threads.h"
#include "platform/rtl/CodePage.h"

// ---- TList -------------------------------------------------------------------------------

TList::~TList() { TList::Clear(); }

// Formats the offending index into the message and throws EListError; every index check in TList
// ends here.
void TList::Error(const char16_t* msg, int data) { throw EListError(Format(msg, {data})); }

// Growth step: a quarter of the capacity above 64, 16 above 8, else 4, so capacity runs 0, 4, 8,
// 12, 28, 44, 60, 76, 95.
void TList::Grow() {
  const int delta = capacity_ > 64 ? capacity_ / 4 : capacity_ > 8 ? 16 : 4;
  SetCapacity(capacity_ + delta);
}

// Notify runs after the item is stored and only for non-null items, so a null slot is never
// announced.
int TList::Add(void* item) {
  const int index = Count();
  if (index == capacity_) Grow();
  items_.push_back(item);
  if (item) Notify(item, lnAdded);
  return index;
}

// An index equal to Count appends; anything outside 0..Count throws before the list changes.
void TList::Insert(int index, void* item) {
  if (index < 0 || index > Count()) Error(u"List index out of bounds (%d)", index);
  if (Count() == capacity_) Grow();
  items_.insert(items_.begin() + index, item);
  if (item) Notify(item, lnAdded);
}

// The item is erased before Notify, so a handler sees the list without it; a null entry goes
// silently.
void TList::Delete(int index) {
  if (index < 0 || index >= Count()) Error(u"List index out of bounds (%d)", index);
  void* item = items_[index];
  items_.erase(items_.begin() + index);
  if (item) Notify(item, lnDeleted);
}

int TList::Remove(void* item) {
  const int index = IndexOf(item);
  if (index >= 0) Delete(index);
  return index;
}

// Removes the first occurrence and reports lnExtracted instead of lnDeleted; returns null when the
// item is absent.
void* TList::Extract(void* item) {
  const int index = IndexOf(item);
  if (index < 0) return nullptr;
  items_.erase(items_.begin() + index);
  Notify(item, lnExtracted);
  return item;
}

void TList::Clear() {
  // Last to first, so a notification sees the items before it still in place.
  for (int i = Count() - 1; i >= 0; --i) {
    // A notification may delete further items, so the index is checked against the current count
    // before each Delete.
    if (i < Count()) Delete(i);
  }
  // Capacity zero also releases the vector's storage.
  SetCapacity(0);
}

void TList::Exchange(int index1, int index2) {
  if (index1 < 0 || index1 >= Count()) Error(u"List index out of bounds (%d)", index1);
  if (index2 < 0 || index2 >= Count()) Error(u"List index out of bounds (%d)", index2);
  std::swap(items_[index1], items_[index2]);
}

// Only newIndex is checked here; Get checks curIndex. The item is taken out first, so newIndex
// counts in the shortened list: Move(0, 2) on a, b, c, d gives b, c, a, d. Nothing is notified.
void TList::Move(int curIndex, int newIndex) {
  if (curIndex == newIndex) return;
  if (newIndex < 0 || newIndex >= Count()) Error(u"List index out of bounds (%d)", newIndex);
  void* item = Get(curIndex);
  items_.erase(items_.begin() + curIndex);
  items_.insert(items_.begin() + newIndex, item);
}

int TList::IndexOf(void* item) const {
  auto it = std::find(items_.begin(), items_.end(), item);
  return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

void* TList::First() const { return Get(0); }
void* TList::Last() const { return Get(Count() - 1); }

void* TList::Get(int index) const {
  if (index < 0 || index >= Count()) Error(u"List index out of bounds (%d)", index);
  return items_[index];
}

// Storing the same pointer again does nothing; otherwise the old item gets lnDeleted before the
// new one gets lnAdded.
void TList::Put(int index, void* item) {
  if (index < 0 || index >= Count()) Error(u"List index out of bounds (%d)", index);
  void* old = items_[index];
  if (old == item) return;
  items_[index] = item;
  if (old) Notify(old, lnDeleted);
  if (item) Notify(item, lnAdded);
}

// Growing pads with nulls and notifies nothing; shrinking deletes from the end, each removal
// notified.
void TList::SetCount(int newCount) {
  if (newCount < 0 || newCount > MaxListSize) Error(u"List count out of bounds (%d)", newCount);
  if (newCount > capacity_) SetCapacity(newCount);
  if (newCount > Count()) {
    items_.resize(newCount, nullptr);
  } else {
    for (int i = Count() - 1; i >= newCount; --i) Delete(i);
  }
}

// capacity_ is the list's own figure and may sit below what the vector reserved, since reserve
// never shrinks; zero swaps in an empty vector to free the memory. A capacity below Count or above
// MaxListSize throws.
void TList::SetCapacity(int newCapacity) {
  if (newCapacity < Count() || newCapacity > MaxListSize)
    Error(u"List capacity out of bounds (%d)", newCapacity);
  capacity_ = newCapacity;
  if (newCapacity == 0)
    std::vector<void*>().swap(items_);
  else
    items_.reserve(newCapacity);
}

// Back to front, so erasing never shifts an index still to be visited; no notifications.
void TList::Pack() {
  for (int i = Count() - 1; i >= 0; --i)
    if (!items_[i]) items_.erase(items_.begin() + i);
}

// Only a negative compare result orders a before b, and stable_sort keeps equal items in their old
// order.
void TList::Sort(TListSortCompare compare) {
  std::stable_sort(items_.begin(), items_.end(), [compare](void* a, void* b) { return compare(a, b) < 0; });
}

TList* TList::Expand() {
  if (Count() == capacity_) Grow();
  return this;
}

// The base list ignores notifications; a derived list overrides this to react to each add, delete
// or extract.
void TList::Notify(void*, TListNotification) {}

TThreadList::TThreadList() { InitializeCriticalSection(&lock_); }
TThreadList::~TThreadList() { DeleteCriticalSection(&lock_); }

// The presence check and the add happen under one lock, so two threads cannot both add the same
// pointer.
void TThreadList::Add(void* item) {
  LockList();
  if (list_.IndexOf(item) < 0) list_.Add(item);
  UnlockList();
}

void TThreadList::Clear() {
  LockList();
  list_.Clear();
  UnlockList();
}

void TThreadList::Remove(void* item) {
  LockList();
  list_.Remove(item);
  UnlockList();
}

// Enters the critical section and hands out the inner list; every call needs a matching
// UnlockList, and the pointer is only for use in between.
TList* TThreadList::LockList() {
  EnterCriticalSection(&lock_);
  return &list_;
}

void TThreadList::UnlockList() { LeaveCriticalSection(&lock_); }

// ---- Synchronisation with the main thread --------------------------------------------------

namespace {

// One request to run a method on the main thread, shared by poster and main thread. waits marks a
// Synchronize call whose caller blocks for done and receives error; a Queue request is never
// waited on.
struct SyncRequest {
  TThread* thread = nullptr;
  TThreadMethod method;
  bool waits = false;
  bool done = false;
  std::exception_ptr error;
};

// The single process-wide queue. pending is guarded by mutex; event is manual-reset, set by each
// post and reset when the main thread takes a batch, so WaitFor can sleep on it; wake is an
// optional hook called after each post.
struct SyncQueue {
  std::mutex mutex;
  std::condition_variable doneCv;
  std::deque<std::shared_ptr<SyncRequest>> pending;
  std::function<void()> wake;
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);  // set while requests wait
};

SyncQueue& syncQueue() {
  static auto* q = new SyncQueue;  // threads may still queue while the process exits
  return *q;
}

// The hook is copied under the lock and called after releasing it, so a hook that takes the
// queue's mutex does not deadlock. The event is set only after the push.
void post(const std::shared_ptr<SyncRequest>& req) {
  SyncQueue& q = syncQueue();
  std::function<void()> wake;
  {
    std::lock_guard lock(q.mutex);
    q.pending.push_back(req);
    wake = q.wake;
  }
  SetEvent(q.event);
  if (wake) wake();
}

}  // namespace

std::function<void(TObject* Sender)> ApplicationHandleException;

// Replaces the hook under the queue's mutex; the next post uses the new one.
void SetWakeMainThread(std::function<void()> wake) {
  std::lock_guard lock(syncQueue().mutex);
  syncQueue().wake = std::move(wake);
}

// Only the main thread runs requests; elsewhere this returns false at once. With a timeout it
// first sleeps until a post sets the event or the time runs out.
bool CheckSynchronize(DWORD timeoutMs) {
  if (!TThread::IsMainThread()) return false;
  SyncQueue& q = syncQueue();
  if (timeoutMs > 0) WaitForSingleObject(q.event, timeoutMs);
  // The pending list is taken in one swap and run outside the lock, so a method that posts again
  // feeds the next batch. A post landing after the reset sets the event again and is not missed.
  std::deque<std::shared_ptr<SyncRequest>> batch;
  {
    std::lock_guard lock(q.mutex);
    batch.swap(q.pending);
    ResetEvent(q.event);
  }
  for (auto& req : batch) {
    // The exception is stored only for Synchronize callers, which rethrow it in their own thread.
    try {
      req->method();
    } catch (...) {
      if (req->waits) req->error = std::current_exception();
      // A queued method has nobody to report to; like the class library we let it pass.
    }
    // done is written under the same mutex that Synchronize's wait predicate reads it under, so
    // the wakeup below cannot be missed.
    std::lock_guard lock(q.mutex);
    req->done = true;
  }
  // notify_all because several threads may each wait for their own request; each rechecks its own
  // flag. Returns whether anything ran.
  if (!batch.empty()) q.doneCv.notify_all();
  return !batch.empty();
}

// ---- TThread -----------------------------------------------------------------------------

TThread::TThread(bool CreateSuspended) : createSuspended_(CreateSuspended) {
  // The OS thread is always created suspended; Start resumes it. Creation failure throws EThread
  // with the system message.
  suspended_ = true;
  DWORD tid = 0;
  handle_ = CreateThread(nullptr, 0, &TThread::ThreadProc, this, CREATE_SUSPENDED, &tid);
  if (!handle_) throw EThread(Format(u"Thread creation error: %s", {SysErrorMessage(GetLastError())}));
  threadId_ = tid;
}

TThread::~TThread() {
  // An object freed by its own thread (FreeOnTerminate) must not wait for itself.
  if (handle_ && threadId_ != CurrentThreadID()) {
    // A thread still running is told to stop and waited for before the handle closes.
    if (!finished_) TerminateAndWait();
  }
  // Drops this thread's pending Queue requests; Synchronize requests stay, since their posting
  // thread waits on them.
  RemoveQueuedEvents(this);
  if (handle_) CloseHandle(handle_);
}

void TThread::AfterConstruction() {
  if (!createSuspended_) Start();
}

// The first call sets started_ and resumes the thread; a later call throws unless suspended_ is
// true again.
void TThread::Start() {
  bool expected = false;
  if (!started_.compare_exchange_strong(expected, true)) {
    if (!suspended_) throw EThread("Cannot call Start on a running or suspended thread");
  }
  suspended_ = false;
  ResumeThread(handle_);
}

// Only sets a flag; Execute has to poll it to stop.
void TThread::Terminate() { terminated_ = true; }

void TThread::TerminateAndWait() {
  if (finished_ || !handle_) return;
  Terminate();
  // From the thread itself it only sets the flag, since waiting would never end.
  if (threadId_ == CurrentThreadID()) return;
  // A thread that never started still has to run its thread function to finish.
  if (!started_) Start();
  WaitFor();
}

// Returns the exit code, which ThreadProc takes from ReturnValue; called from the thread itself it
// throws.
DWORD TThread::WaitFor() {
  if (threadId_ == CurrentThreadID()) throw EThread("Thread cannot wait for itself");
  // On the main thread the wait also wakes on the queue's event and runs pending requests, so a
  // thread blocked in Synchronize can go on and finish; WAIT_OBJECT_0 means the thread handle
  // itself was signalled.
  if (IsMainThread()) {
    HANDLE handles[2] = {handle_, syncQueue().event};
    while (WaitForMultipleObjects(2, handles, FALSE, INFINITE) != WAIT_OBJECT_0) CheckSynchronize();
  } else {
    WaitForSingleObject(handle_, INFINITE);
  }
  DWORD code = 0;
  GetExitCodeThread(handle_, &code);
  return code;
}

// kMap is indexed by the enum, so p must be one of its seven values, idle to time critical.
void TThread::SetPriority(TThreadPriority p) {
  static const int kMap[] = {THREAD_PRIORITY_IDLE,         THREAD_PRIORITY_LOWEST,
                             THREAD_PRIORITY_BELOW_NORMAL, THREAD_PRIORITY_NORMAL,
                             THREAD_PRIORITY_ABOVE_NORMAL, THREAD_PRIORITY_HIGHEST,
                             THREAD_PRIORITY_TIME_CRITICAL};
  priority_ = p;
  SetThreadPriority(handle_, kMap[p]);
}

const Exception* TThread::FatalException() const {
  // Null when Execute ended normally or threw something that is not an Exception.
  if (!fatal_) return nullptr;
  // The exception object lives inside fatal_; rethrowing hands out that same object.
  try {
    std::rethrow_exception(fatal_);
  } catch (const Exception& e) {
    return &e;
  } catch (...) {
    return nullptr;
  }
}

void TThread::DoTerminate() {
  // OnTerminate runs on the main thread; this thread blocks until it has run.
  if (OnTerminate) Synchronize([this] { OnTerminate(this); });
}

DWORD TThread::ThreadProc(void* self) {
  auto* t = static_cast<TThread*>(self);
  // A thread terminated before it ran skips Execute but still runs DoTerminate and finishes. An
  // exception from Execute is kept in fatal_ for FatalException.
  if (!t->terminated_) {
    try {
      t->Execute();
    } catch (...) {
      t->fatal_ = std::current_exception();
    }
  }
  // The exit code is read before OnTerminate runs, so changing ReturnValue there does not reach
  // WaitFor.
  const DWORD result = static_cast<DWORD>(t->returnValue_.load());
  try {
    t->DoTerminate();
  } catch (...) {
    // DoTerminate's errors have nowhere to go on this thread; a derived class that wants
    // them reported catches them itself.
  }
  // FreeOnTerminate is read only now, so OnTerminate may still change it.
  const bool freeIt = t->freeOnTerminate_;
  t->finished_ = true;
  SetEvent(syncQueue().event);  // a main thread in WaitFor re-checks
  // t is not used after delete; result was saved beforehand for that reason.
  if (freeIt) delete t;
  return result;
}

void TThread::Synchronize(const TThreadMethod& method) { Synchronize(this, method); }

// On the main thread the method runs directly, since queuing it would wait on itself. Elsewhere
// the caller blocks until the main thread runs it in CheckSynchronize or WaitFor, and an exception
// from the method is rethrown here.
void TThread::Synchronize(TThread* thread, const TThreadMethod& method) {
  if (IsMainThread()) {
    method();
    return;
  }
  auto req = std::make_shared<SyncRequest>();
  req->thread = thread;
  req->method = method;
  req->waits = true;
  post(req);
  SyncQueue& q = syncQueue();
  std::unique_lock lock(q.mutex);
  q.doneCv.wait(lock, [&] { return req->done; });
  if (req->error) std::rethrow_exception(req->error);
}

void TThread::Queue(const TThreadMethod& method) { Queue(this, method); }

// Returns at once and nobody waits, so RemoveQueuedEvents may drop the request and its exceptions
// are lost.
void TThread::Queue(TThread* thread, const TThreadMethod& method) {
  if (IsMainThread()) {
    method();
    return;
  }
  auto req = std::make_shared<SyncRequest>();
  req->thread = thread;
  req->method = method;
  post(req);
}

// Only non-waiting requests go; removing a Synchronize request would leave its caller blocked
// forever.
void TThread::RemoveQueuedEvents(TThread* thread) {
  SyncQueue& q = syncQueue();
  std::lock_guard lock(q.mutex);
  auto& p = q.pending;
  p.erase(std::remove_if(p.begin(), p.end(), [&](auto& r) { return r->thread == thread && !r->waits; }),
          p.end());
}

DWORD TThread::CurrentThreadID() { return GetCurrentThreadId(); }
bool TThread::IsMainThread() { return GetCurrentThreadId() == MainThreadId(); }

// ---- Streams -----------------------------------------------------------------------------

std::int64_t TStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  // Each base Seek overload forwards to the other, so a derived stream must override at least one.
  // Offsets outside 32 bits throw ERangeError rather than being cut.
  if (offset < INT32_MIN || offset > INT32_MAX) throw ERangeError("Range check error");
  return Seek(static_cast<std::int32_t>(offset), static_cast<WORD>(origin));
}

std::int32_t TStream::Seek(std::int32_t offset, WORD origin) {
  return static_cast<std::int32_t>(Seek(static_cast<std::int64_t>(offset), static_cast<TSeekOrigin>(origin)));
}

// Seeks to the end and back, so the position is unchanged afterwards.
std::int64_t TStream::GetSize() {
  const std::int64_t pos = Seek(std::int64_t{0}, soCurrent);
  const std::int64_t size = Seek(std::int64_t{0}, soEnd);
  Seek(pos, soBeginning);
  return size;
}

// The base stream cannot be resized; the call is ignored.
void TStream::SetSize(std::int64_t) {}

// Read takes a 32-bit count, so large buffers go in chunks of at most 2^30 bytes; any short read,
// including a -1 error, throws EReadError.
void TStream::ReadBuffer(void* buffer, std::int64_t count) {
  auto* p = static_cast<char*>(buffer);
  while (count > 0) {
    const auto chunk = static_cast<std::int32_t>(std::min<std::int64_t>(count, 1 << 30));
    const std::int32_t n = Read(p, chunk);
    if (n != chunk) throw EReadError("Stream read error");
    p += n;
    count -= n;
  }
}

// Same chunking; a short or failed Write throws EWriteError.
void TStream::WriteBuffer(const void* buffer, std::int64_t count) {
  const auto* p = static_cast<const char*>(buffer);
  while (count > 0) {
    const auto chunk = static_cast<std::int32_t>(std::min<std::int64_t>(count, 1 << 30));
    const std::int32_t n = Write(p, chunk);
    if (n != chunk) throw EWriteError("Stream write error");
    p += n;
    count -= n;
  }
}

std::int64_t TStream::CopyFrom(TStream* source, std::int64_t count) {
  // A count of zero means the whole source, copied from its start.
  if (count == 0) {
    source->SetPosition(0);
    count = source->Size();
  }
  const std::int64_t total = count;
  // The buffer holds at most 1 MiB plus one byte, never more than count plus one: count 10 gives
  // an 11-byte buffer and one pass of 10. Returns the count asked for, since a short read would
  // have thrown.
  std::vector<char> buf(static_cast<size_t>(std::min<std::int64_t>(count, 1 << 20)) + 1);
  while (count > 0) {
    const auto n =
        static_cast<std::int32_t>(std::min<std::int64_t>(count, static_cast<std::int64_t>(buf.size())));
    source->ReadBuffer(buf.data(), n);
    WriteBuffer(buf.data(), n);
    count -= n;
  }
  return total;
}

std::int32_t THandleStream::Read(void* buffer, std::int32_t count) {
  DWORD n = 0;
  // Non-positive counts read nothing; a failed ReadFile gives -1, a short read at end of file the
  // bytes actually read.
  if (count <= 0) return 0;
  if (!ReadFile(handle_, buffer, static_cast<DWORD>(count), &n, nullptr)) return -1;
  return static_cast<std::int32_t>(n);
}

std::int32_t THandleStream::Write(const void* buffer, std::int32_t count) {
  DWORD n = 0;
  if (count <= 0) return 0;
  if (!WriteFile(handle_, buffer, static_cast<DWORD>(count), &n, nullptr)) return -1;
  return static_cast<std::int32_t>(n);
}

// The origin goes straight to SetFilePointerEx, so TSeekOrigin's values must match FILE_BEGIN,
// FILE_CURRENT and FILE_END; failure gives -1.
std::int64_t THandleStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  LONGLONG pos = -1;
  if (!SetFilePointerEx(handle_, offset, &pos, origin)) return -1;
  return pos;
}

// Cuts or extends the file at newSize and leaves the position there; failure throws EStreamError.
void THandleStream::SetSize(std::int64_t newSize) {
  Seek(newSize, soBeginning);
  if (!SetEndOfFile(handle_)) throw EStreamError(SysErrorMessage(GetLastError()));
}

DWORD FileModeAccess(WORD mode) {
  // The low two bits pick access: 1 write, 2 read and write, 0 or 3 read.
  switch (mode & 3) {
    case 1:
      return GENERIC_WRITE;
    case 2:
      return GENERIC_READ | GENERIC_WRITE;
    default:
      return GENERIC_READ;
  }
}

DWORD FileModeShare(WORD mode) {
  // Bits 4 to 7 pick sharing: 2 lets others read, 3 lets others write, 4 both, anything else
  // shares nothing. Mode 0x22, for example, opens for reading and writing and shares reading.
  switch ((mode >> 4) & 0xF) {
    case 2:
      return FILE_SHARE_READ;
    case 3:
      return FILE_SHARE_WRITE;
    case 4:
      return FILE_SHARE_READ | FILE_SHARE_WRITE;
    default:
      return 0;
  }
}

namespace {

// fmCreate creates or truncates the file, open for reading and writing with no sharing; any other
// mode opens an existing file. The error code is read before the message is built and thrown as
// EFCreateError or EFOpenError with the expanded path.
HANDLE openForStream(const WideString& fileName, WORD mode) {
  HANDLE h;
  if (mode == fmCreate) {
    h = CreateFileW(fileName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD err = GetLastError();
      throw EFCreateError(
          Format(u"Cannot create file \"%s\". %s", {ExpandPath(fileName), SysErrorMessage(err)}));
    }
  } else {
    h = CreateFileW(fileName.c_str(), FileModeAccess(mode), FileModeShare(mode), nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD err = GetLastError();
      throw EFOpenError(Format(u"Cannot open file \"%s\". %s", {ExpandPath(fileName), SysErrorMessage(err)}));
    }
  }
  return h;
}

}  // namespace

TFileStream::TFileStream(const WideString& FileName, WORD Mode)
    : THandleStream(openForStream(FileName, Mode)), fileName_(FileName) {}

// The third argument is accepted and ignored.
TFileStream::TFileStream(const WideString& FileName, WORD Mode, DWORD) : TFileStream(FileName, Mode) {}

TFileStream::~TFileStream() {
  if (handle_ && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
}

std::int32_t TCustomMemoryStream::Read(void* buffer, std::int32_t count) {
  // Reads at most what lies between position and size; at or past the end it returns 0.
  if (count <= 0 || position_ >= size_) return 0;
  const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(count, size_ - position_));
  std::memcpy(buffer, data_ + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

// The position may move past the end, where a later write fills the gap, but is clamped to 0
// below.
std::int64_t TCustomMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  switch (origin) {
    case soBeginning:
      position_ = offset;
      break;
    case soCurrent:
      position_ += offset;
      break;
    case soEnd:
      position_ = size_ + offset;
      break;
  }
  if (position_ < 0) position_ = 0;
  return position_;
}

// Writes the whole content, whatever the current position.
void TCustomMemoryStream::SaveToStream(TStream* stream) { stream->WriteBuffer(data_, size_); }

void TCustomMemoryStream::SaveToFile(const WideString& fileName) {
  SaveFileAtomically(fileName, data_, static_cast<size_t>(size_));
}

TMemoryStream::~TMemoryStream() { std::free(data_); }

void TMemoryStream::SetCapacity(std::int64_t newCapacity) {
  // Memory grows in 8 KB steps, so appending byte by byte stays linear.
  if (newCapacity > 0) newCapacity = (newCapacity + 8191) & ~std::int64_t{8191};
  // With the rounding above, 1 byte reserves 8192 and 8193 reserves 16384. A failed realloc leaves
  // the old block and capacity as they were.
  if (newCapacity == capacity_) return;
  if (newCapacity == 0) {
    std::free(data_);
    data_ = nullptr;
  } else {
    void* p = std::realloc(data_, static_cast<size_t>(newCapacity));
    if (!p) throw EStreamError("Out of memory while expanding memory stream");
    data_ = static_cast<char*>(p);
  }
  capacity_ = newCapacity;
}

// Negative sizes become 0; new bytes are zeroed, and a position beyond the new end is pulled back
// to it.
void TMemoryStream::SetSize(std::int64_t newSize) {
  if (newSize < 0) newSize = 0;
  const std::int64_t old = size_;
  if (newSize > capacity_) SetCapacity(newSize);
  if (newSize > old) std::memset(data_ + old, 0, static_cast<size_t>(newSize - old));
  size_ = newSize;
  if (position_ > newSize) position_ = newSize;
}

std::int32_t TMemoryStream::Write(const void* buffer, std::int32_t count) {
  // Writing past the end extends the stream, zeroing any gap left by seeking beyond it: with size
  // 10 and position 20, writing 5 bytes zeroes bytes 10 to 19 and leaves size 25.
  if (count <= 0 || position_ < 0) return 0;
  const std::int64_t end = position_ + count;
  if (end > size_) {
    if (end > capacity_) SetCapacity(end);
    if (position_ > size_) std::memset(data_ + size_, 0, static_cast<size_t>(position_ - size_));
    size_ = end;
  }
  std::memcpy(data_ + position_, buffer, static_cast<size_t>(count));
  position_ = end;
  return count;
}

void TMemoryStream::Clear() {
  SetCapacity(0);
  size_ = position_ = 0;
}

void TMemoryStream::LoadFromStream(TStream* stream) {
  // Loads the whole source from its start, whatever its position, and leaves this stream at
  // position 0.
  stream->SetPosition(0);
  const std::int64_t count = stream->Size();
  SetSize(count);
  if (count > 0) stream->ReadBuffer(data_, count);
  position_ = 0;
}

void TMemoryStream::LoadFromFile(const WideString& fileName) {
  // Others may only read the file while it loads.
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&file);
}

namespace {

// Throws EResNotFound naming shownName, so a numeric id shows as its number; otherwise the handle
// is taken as the entry holding the resource's data and size.
const QfResourceEntry* findResourceOrRaise(HINSTANCE instance, const WCHAR* name, const WCHAR* type,
                                           const WideString& shownName) {
  HRSRC r = FindResourceW(instance, name, type);
  if (!r) throw EResNotFound(Format(u"Resource %s not found", {shownName}));
  return reinterpret_cast<const QfResourceEntry*>(r);
}

}  // namespace

TResourceStream::TResourceStream(HINSTANCE instance, const WideString& resName, const WCHAR* resType) {
  const QfResourceEntry* e = findResourceOrRaise(instance, resName.c_str(), resType, resName);
  // The stream points straight at the resource's memory; nothing is copied, and writing throws.
  SetPointer(const_cast<unsigned char*>(e->data), e->size);
}

TResourceStream::TResourceStream(HINSTANCE instance, int resId, const WCHAR* resType) {
  const QfResourceEntry* e =
      findResourceOrRaise(instance, MAKEINTRESOURCEW(static_cast<WORD>(resId)), resType, IntToStr(resId));
  SetPointer(const_cast<unsigned char*>(e->data), e->size);
}

std::int32_t TResourceStream::Write(const void*, std::int32_t) {
  throw EStreamError("Can't write to a read-only resource stream");
}

std::int32_t TStringStream::Read(void* buffer, std::int32_t count) {
  const auto len = static_cast<std::int64_t>(data_.size());
  if (count <= 0 || position_ >= len) return 0;
  const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(count, len - position_));
  std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

// Overwrites from the position and grows the string when the write runs past its end.
std::int32_t TStringStream::Write(const void* buffer, std::int32_t count) {
  if (count <= 0) return 0;
  const auto end = static_cast<size_t>(position_ + count);
  if (end > data_.size()) data_.resize(end);
  std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
  position_ += count;
  return count;
}

// Unlike the memory stream, the position is clamped between 0 and the string length.
std::int64_t TStringStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  const auto len = static_cast<std::int64_t>(data_.size());
  switch (origin) {
    case soBeginning:
      position_ = offset;
      break;
    case soCurrent:
      position_ += offset;
      break;
    case soEnd:
      position_ = len + offset;
      break;
  }
  position_ = std::clamp<std::int64_t>(position_, 0, len);
  return position_;
}

void TStringStream::SetSize(std::int64_t newSize) {
  // A position past the new size is pulled back to it.
  data_.resize(static_cast<size_t>(std::max<std::int64_t>(newSize, 0)));
  if (position_ > newSize) position_ = static_cast<std::int64_t>(data_.size());
}

std::string TStringStream::ReadString(std::int32_t count) {
  // Reads up to count bytes; shorter at the end of the data, empty for a negative count.
  std::string out(static_cast<size_t>(std::max(0, count)), '\0');
  out.resize(static_cast<size_t>(Read(out.data(), count)));
  return out;
}

void SaveFileAtomically(const WideString& fileName, const void* data, std::size_t size) {
  // The temporary file goes in the target's own directory, everything up to the last '/', so the
  // final move replaces the target in place.
  const WideString full = ExpandPath(fileName);
  const WideString dir = full.substr(0, full.rfind(u'/') + 1);
  WCHAR temp[MAX_PATH];
  // With 0 as the unique number, GetTempFileNameW creates the empty temp file itself; fmCreate
  // below truncates and reopens it.
  if (!GetTempFileNameW(dir.c_str(), u"~sv", 0, temp))
    throw EFCreateError(Format(u"Cannot create file \"%s\". %s", {full, SysErrorMessage(GetLastError())}));
  // Any failure from here deletes the temp file and rethrows; the target stays as it was until the
  // move succeeds.
  try {
    {
      TFileStream out(temp, fmCreate);
      out.WriteBuffer(data, static_cast<std::int64_t>(size));
      FlushFileBuffers(out.Handle());
    }
    // Keep the permissions of the file being replaced.
    const std::string target = ToNativePath(full);
    struct stat st;
    // Only when a target exists; the mode is masked to its permission bits.
    if (::stat(target.c_str(), &st) == 0) ::chmod(ToNativePath(temp).c_str(), st.st_mode & 07777);
    if (!MoveFileExW(temp, full.c_str(), MOVEFILE_REPLACE_EXISTING))
      throw EFCreateError(Format(u"Cannot create file \"%s\". %s", {full, SysErrorMessage(GetLastError())}));
  } catch (...) {
    DeleteFileW(temp);
    throw;
  }
}

// ---- TStrings ----------------------------------------------------------------------------

void TStrings::Error(const char16_t* msg, int data) const { throw EStringListError(Format(msg, {data})); }

// Deletes the line and inserts the new text at the same index, carrying its object over.
void TStrings::Put(int index, const WideString& s) {
  TObject* obj = GetObject(index);
  Delete(index);
  InsertObject(index, s, obj);
}

// The base list holds no objects: GetObject gives null and PutObject drops the pointer.
TObject* TStrings::GetObject(int) const { return nullptr; }
void TStrings::PutObject(int, TObject*) {}

void TStrings::InsertObject(int index, const WideString& s, TObject* obj) {
  Insert(index, s);
  PutObject(index, obj);
}

int TStrings::Add(const WideString& s) {
  const int index = Count();
  Insert(index, s);
  return index;
}

int TStrings::AddObject(const WideString& s, TObject* obj) {
  const int index = Add(s);
  PutObject(index, obj);
  return index;
}

// Copies each string with its object; EndUpdate runs on failure too, so the update count stays
// balanced.
void TStrings::AddStrings(const TStrings& other) {
  BeginUpdate();
  try {
    for (int i = 0; i < other.Count(); ++i) AddObject(other.Get(i), other.GetObject(i));
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TStrings::Assign(const TStrings& source) {
  // Assigning to itself would clear the source first, so it returns at once.
  if (&source == this) return;
  BeginUpdate();
  try {
    Clear();
    // Delimiter, quoting, separator and line-break settings are copied with the lines; the text
    // encoding is not.
    Delimiter = source.Delimiter;
    QuoteChar = source.QuoteChar;
    NameValueSeparator = source.NameValueSeparator;
    StrictDelimiter = source.StrictDelimiter;
    LineBreak = source.LineBreak;
    AddStrings(source);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// Swaps text and objects through Put and PutObject in one update; on a sorted TStringList Put
// throws.
void TStrings::Exchange(int index1, int index2) {
  BeginUpdate();
  const WideString s1 = Get(index1), s2 = Get(index2);
  TObject* o1 = GetObject(index1);
  TObject* o2 = GetObject(index2);
  Put(index1, s2);
  PutObject(index1, o2);
  Put(index2, s1);
  PutObject(index2, o1);
  EndUpdate();
}

// newIndex counts in the list after the line is taken out.
void TStrings::Move(int curIndex, int newIndex) {
  if (curIndex == newIndex) return;
  BeginUpdate();
  const WideString s = Get(curIndex);
  TObject* obj = GetObject(curIndex);
  Delete(curIndex);
  InsertObject(newIndex, s, obj);
  EndUpdate();
}

// Case-insensitive by default; IndexOf and IndexOfName both go through it.
int TStrings::CompareStrings(const WideString& a, const WideString& b) const { return AnsiCompareText(a, b); }

int TStrings::IndexOf(const WideString& s) const {
  for (int i = 0; i < Count(); ++i)
    if (CompareStrings(Get(i), s) == 0) return i;
  return -1;
}

// Matches the part before the first separator; lines without one are skipped. With '=' as
// separator, "Width=10" matches the name "width".
int TStrings::IndexOfName(const WideString& name) const {
  for (int i = 0; i < Count(); ++i) {
    const WideString line = Get(i);
    const size_t p = line.find(NameValueSeparator);
    if (p != WideString::npos && CompareStrings(line.substr(0, p), name) == 0) return i;
  }
  return -1;
}

int TStrings::IndexOfObject(const TObject* obj) const {
  for (int i = 0; i < Count(); ++i)
    if (GetObject(i) == obj) return i;
  return -1;
}

// Compares text exactly, case included, and ignores objects.
bool TStrings::Equals(const TStrings& other) const {
  if (Count() != other.Count()) return false;
  for (int i = 0; i < Count(); ++i)
    if (Get(i) != other.Get(i)) return false;
  return true;
}

WideString TStrings::Names(int index) const {
  const WideString line = Get(index);
  const size_t p = line.find(NameValueSeparator);
  return p == WideString::npos ? WideString() : line.substr(0, p);
}

// Everything after the first separator, so "a=b=c" gives "b=c"; empty when there is none.
WideString TStrings::ValueFromIndex(int index) const {
  const WideString line = Get(index);
  const size_t p = line.find(NameValueSeparator);
  return p == WideString::npos ? WideString() : line.substr(p + 1);
}

WideString TStrings::Values(const WideString& name) const {
  const int i = IndexOfName(name);
  return i < 0 ? WideString() : ValueFromIndex(i);
}

// An empty value removes the name's line. Otherwise name, separator and value form a line that
// replaces the found one or is added at the end.
void TStrings::SetValue(const WideString& name, const WideString& value) {
  const int i = IndexOfName(name);
  if (value.empty()) {
    if (i >= 0) Delete(i);
    return;
  }
  const WideString line = name + NameValueSeparator + value;
  if (i < 0)
    Add(line);
  else
    Put(i, line);
}

// Every line, the last included, is followed by LineBreak.
WideString TStrings::Text() const {
  WideString out;
  for (int i = 0; i < Count(); ++i) {
    out += Get(i);
    out += LineBreak;
  }
  return out;
}

// Lines end at CR, LF or CR LF, and a trailing break adds no empty line: "a\r\nb\n" gives a and b,
// while "a\n\rb" gives a, an empty line and b, since LF CR counts as two breaks.
void TStrings::SetText(std::u16string_view text) {
  BeginUpdate();
  try {
    Clear();
    size_t start = 0;
    while (start < text.size()) {
      size_t end = start;
      while (end < text.size() && text[end] != u'\r' && text[end] != u'\n') ++end;
      Add(WideString(text.substr(start, end - start)));
      if (end < text.size() && text[end] == u'\r') ++end;
      if (end < text.size() && text[end] == u'\n') ++end;
      start = end;
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

WideString TStrings::DelimitedText() const {
  WideString out;
  for (int i = 0; i < Count(); ++i) {
    const WideString s = Get(i);
    // A lone empty line is quoted so the output is "" rather than nothing, which would read back
    // as no lines. An item needs quotes when it holds the quote char, the delimiter or, unless
    // StrictDelimiter, a character at or below space.
    bool quote = s.empty() && Count() == 1;
    for (char16_t c : s) {
      if (c == QuoteChar || c == Delimiter || (!StrictDelimiter && c <= u' ')) quote = true;
    }
    if (i) out += Delimiter;
    // Quote chars inside are doubled: with ',' and '"', the items a and x "y" give a,"x ""y""".
    if (quote) {
      out += QuoteChar;
      for (char16_t c : s) {
        out += c;
        if (c == QuoteChar) out += c;
      }
      out += QuoteChar;
    } else {
      out += s;
    }
  }
  return out;
}

void TStrings::SetDelimitedText(std::u16string_view text) {
  BeginUpdate();
  try {
    Clear();
    size_t i = 0;
    // Unless StrictDelimiter, spaces and control characters also end an unquoted item and are
    // skipped around items, so "a b" gives two items; NUL is never skipped.
    auto isBreak = [&](char16_t c) { return c == Delimiter || (!StrictDelimiter && c <= u' '); };
    if (!StrictDelimiter)
      while (i < text.size() && text[i] > 0 && text[i] <= u' ') ++i;
    while (i < text.size()) {
      WideString item;
      // Inside quotes a doubled quote char stands for one, and the closing quote ends the item.
      // With ',' and '"', the text a, "b ""c""", gives a, b "c" and an empty last item.
      if (text[i] == QuoteChar) {
        ++i;
        while (i < text.size()) {
          if (text[i] == QuoteChar) {
            if (i + 1 < text.size() && text[i + 1] == QuoteChar) {
              item += QuoteChar;
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          item += text[i++];
        }
      } else {
        while (i < text.size() && !isBreak(text[i])) item += text[i++];
      }
      Add(item);
      if (!StrictDelimiter)
        while (i < text.size() && text[i] > 0 && text[i] <= u' ') ++i;
      if (i < text.size() && text[i] == Delimiter) {
        ++i;
        if (!StrictDelimiter)
          while (i < text.size() && text[i] > 0 && text[i] <= u' ') ++i;
        if (i == text.size()) Add(WideString());  // a trailing delimiter ends an empty item
      }
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

WideString TStrings::CommaText() const {
  // The const method switches this object's own settings to comma, double quote and non-strict for
  // the call, then puts them back.
  TStrings& self = const_cast<TStrings&>(*this);
  const char16_t d = Delimiter, q = QuoteChar;
  const bool strict = StrictDelimiter;
  self.Delimiter = u',', self.QuoteChar = u'"', self.StrictDelimiter = false;
  WideString out = DelimitedText();
  self.Delimiter = d, self.QuoteChar = q, self.StrictDelimiter = strict;
  return out;
}

void TStrings::SetCommaText(std::u16string_view text) {
  // Same temporary switch; the old settings come back on failure too.
  const char16_t d = Delimiter, q = QuoteChar;
  const bool strict = StrictDelimiter;
  Delimiter = u',', QuoteChar = u'"', StrictDelimiter = false;
  try {
    SetDelimitedText(text);
  } catch (...) {
    Delimiter = d, QuoteChar = q, StrictDelimiter = strict;
    throw;
  }
  Delimiter = d, QuoteChar = q, StrictDelimiter = strict;
}

// Updates nest; only the outermost BeginUpdate and the matching last EndUpdate call
// SetUpdateState.
void TStrings::BeginUpdate() {
  if (updateCount_++ == 0) SetUpdateState(true);
}

void TStrings::EndUpdate() {
  if (--updateCount_ == 0) SetUpdateState(false);
}

void TStrings::LoadFromFile(const WideString& fileName) { LoadFromFile(fileName, TTextEncoding::Ansi); }

void TStrings::LoadFromFile(const WideString& fileName, TTextEncoding encoding) {
  TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&stream, encoding);
}

void TStrings::LoadFromStream(TStream* stream) { LoadFromStream(stream, TTextEncoding::Ansi); }

void TStrings::LoadFromStream(TStream* stream, TTextEncoding encoding) {
  // Reads from the current position to the end.
  const std::int64_t size = stream->Size() - stream->Position();
  std::string bytes(static_cast<size_t>(std::max<std::int64_t>(size, 0)), '\0');
  stream->ReadBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  std::string_view b(bytes);
  // A byte-order mark overrides the encoding passed in and is stripped: FF FE 41 00 reads as "A"
  // in little-endian UTF-16.
  if (b.substr(0, 3) == "\xEF\xBB\xBF") {
    encoding = TTextEncoding::UTF8;
    b.remove_prefix(3);
  } else if (b.substr(0, 2) == "\xFF\xFE") {
    encoding = TTextEncoding::Unicode;
    b.remove_prefix(2);
  } else if (b.substr(0, 2) == "\xFE\xFF") {
    encoding = TTextEncoding::BigEndianUnicode;
    b.remove_prefix(2);
  }
  WideString text;
  switch (encoding) {
    case TTextEncoding::UTF8:
      text = UTF8ToWide(b);
      break;
    case TTextEncoding::Ansi:
      text = AnsiToWide(b);
      break;
    case TTextEncoding::Unicode:
    case TTextEncoding::BigEndianUnicode: {
      const bool be = encoding == TTextEncoding::BigEndianUnicode;
      text.reserve(b.size() / 2);
      // Bytes pair into UTF-16 units; an odd last byte is dropped.
      for (size_t i = 0; i + 1 < b.size(); i += 2) {
        const auto lo = static_cast<unsigned char>(b[i + (be ? 1 : 0)]);
        const auto hi = static_cast<unsigned char>(b[i + (be ? 0 : 1)]);
        text += static_cast<char16_t>(lo | (hi << 8));
      }
      break;
    }
  }
  // The encoding found is kept, so saving without one writes the same form back.
  encoding_ = encoding;
  SetText(text);
}

// A byte-order mark is written for UTF-8 and UTF-16 only when WriteBOM is set, never for ANSI.
std::string TStrings::EncodeText(TTextEncoding encoding) const {
  const WideString text = Text();
  std::string out;
  switch (encoding) {
    case TTextEncoding::Ansi:
      return WideToAnsi(text);
    case TTextEncoding::UTF8:
      if (WriteBOM) out = "\xEF\xBB\xBF";
      return out + WideToUTF8(text);
    case TTextEncoding::Unicode:
    case TTextEncoding::BigEndianUnicode: {
      const bool be = encoding == TTextEncoding::BigEndianUnicode;
      if (WriteBOM) out = be ? "\xFE\xFF" : "\xFF\xFE";
      for (char16_t c : text) {
        const char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
        out += be ? hi : lo;
        out += be ? lo : hi;
      }
      return out;
    }
  }
  return out;
}

void TStrings::SaveToFile(const WideString& fileName) { SaveToFile(fileName, encoding_); }

void TStrings::SaveToFile(const WideString& fileName, TTextEncoding encoding) {
  const std::string bytes = EncodeText(encoding);
  SaveFileAtomically(fileName, bytes.data(), bytes.size());
}

void TStrings::SaveToStream(TStream* stream) { SaveToStream(stream, encoding_); }

void TStrings::SaveToStream(TStream* stream, TTextEncoding encoding) {
  const std::string bytes = EncodeText(encoding);
  stream->WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

// ---- TStringList -------------------------------------------------------------------------

TStringList::~TStringList() {
  OnChange = nullptr;
  OnChanging = nullptr;
  // With OwnsObjects each attached object is deleted with the list.
  if (OwnsObjects)
    for (auto& item : items_) delete item.obj;
}

void TStringList::checkIndex(int index) const {
  if (index < 0 || index >= Count()) Error(u"List index out of bounds (%d)", index);
}

WideString TStringList::Get(int index) const {
  checkIndex(index);
  return items_[index].str;
}

void TStringList::Put(int index, const WideString& s) {
  // A sorted list refuses to change a line's text, which could break the order.
  if (sorted_) throw EStringListError("Operation not allowed on sorted list");
  checkIndex(index);
  Changing();
  items_[index].str = s;
  Changed();
}

TObject* TStringList::GetObject(int index) const {
  checkIndex(index);
  return items_[index].obj;
}

void TStringList::PutObject(int index, TObject* obj) {
  checkIndex(index);
  Changing();
  // With OwnsObjects the replaced object is deleted, unless the same pointer is stored again.
  if (OwnsObjects && items_[index].obj != obj) delete items_[index].obj;
  items_[index].obj = obj;
  Changed();
}

void TStringList::Clear() {
  // An empty list fires no events. Items are moved out before owned objects are deleted, so the
  // list is already empty while they are.
  if (items_.empty()) return;
  Changing();
  std::vector<Item> old;
  old.swap(items_);
  if (OwnsObjects)
    for (auto& item : old) delete item.obj;
  Changed();
}

void TStringList::Delete(int index) {
  checkIndex(index);
  Changing();
  TObject* obj = items_[index].obj;
  items_.erase(items_.begin() + index);
  if (OwnsObjects) delete obj;
  Changed();
}

void TStringList::Insert(int index, const WideString& s) { InsertObject(index, s, nullptr); }

void TStringList::InsertObject(int index, const WideString& s, TObject* obj) {
  // Sorted lists only take AddObject, which picks the position.
  if (sorted_) throw EStringListError("Operation not allowed on sorted list");
  if (index < 0 || index > Count()) Error(u"List index out of bounds (%d)", index);
  InsertItem(index, s, obj);
}

void TStringList::InsertItem(int index, const WideString& s, TObject* obj) {
  Changing();
  items_.insert(items_.begin() + index, Item{s, obj});
  Changed();
}

int TStringList::Add(const WideString& s) { return AddObject(s, nullptr); }

int TStringList::AddObject(const WideString& s, TObject* obj) {
  int index = Count();
  // Unsorted, the item is appended. Sorted, Find gives the position that keeps the order; an equal
  // string returns its index under dupIgnore without adding or taking the object, throws under
  // dupError, and is inserted before its equals under dupAccept.
  if (sorted_) {
    if (Find(s, index)) {
      if (Duplicates == dupIgnore) return index;
      if (Duplicates == dupError) throw EStringListError("String list does not allow duplicates");
    }
  }
  InsertItem(index, s, obj);
  return index;
}

void TStringList::Exchange(int index1, int index2) {
  checkIndex(index1);
  checkIndex(index2);
  Changing();
  std::swap(items_[index1], items_[index2]);
  Changed();
}

int TStringList::CompareStrings(const WideString& a, const WideString& b) const {
  // The sorted order and Find both depend on this choice.
  return caseSensitive_ ? AnsiCompareStr(a, b) : AnsiCompareText(a, b);
}

int TStringList::IndexOf(const WideString& s) const {
  if (!sorted_) return TStrings::IndexOf(s);
  int index;
  return Find(s, index) ? index : -1;
}

// Binary search over a list that must be sorted by CompareStrings. index receives the match or,
// without one, where s would be inserted: in a, b, c, "bb" gives 2 and false, "b" gives 1 and
// true.
bool TStringList::Find(const WideString& s, int& index) const {
  int lo = 0, hi = Count() - 1;
  bool found = false;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    const int c = CompareStrings(items_[mid].str, s);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) {
        found = true;
        // With duplicates allowed the first equal one is the answer.
        if (Duplicates != dupAccept) lo = mid;
      }
    }
  }
  index = lo;
  return found;
}

void TStringList::Sort() {
  // The current case sensitivity decides the order.
  CustomSort([](TStringList* list, int a, int b) {
    return list->CompareStrings(list->items_[a].str, list->items_[b].str);
  });
}

void TStringList::CustomSort(TStringListSortCompare compare) {
  if (Count() < 2) return;
  Changing();
  // Sort positions, so the compare function sees indices into the unsorted list.
  std::vector<int> order(items_.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return compare(this, a, b) < 0; });
  std::vector<Item> sorted;
  sorted.reserve(items_.size());
  // Items move into the new order, objects with their strings.
  for (int i : order) sorted.push_back(std::move(items_[i]));
  items_.swap(sorted);
  Changed();
}

void TStringList::SetSorted(bool v) {
  if (v == sorted_) return;
  // Turning sorting on sorts first; turning it off keeps the current order.
  if (v) Sort();
  sorted_ = v;
}

void TStringList::SetCaseSensitive(bool v) {
  if (v == caseSensitive_) return;
  // A sorted list is re-sorted under the new comparison.
  caseSensitive_ = v;
  if (sorted_) Sort();
}

void TStringList::SetUpdateState(bool updating) {
  if (updating)
    Changing();
  else
    Changed();
}

void TStringList::Changed() {
  // Events fire only when UpdateCount() is zero, so changes inside BeginUpdate/EndUpdate stay
  // silent and the final EndUpdate reports them with one OnChange.
  if (UpdateCount() == 0 && OnChange) OnChange(this);
}

void TStringList::Changing() {
  if (UpdateCount() == 0 && OnChanging) OnChanging(this);
}
