// The suite's small base classes: the worker-thread base TLUThread, the hand-over queue
// TThreadedQueue, the skin engine's object and event lists, the singleton base of the
// language manager, a file stream over Unicode names, a stream over an 8-bit string and
// the NextToken string helper.
#pragma once

#include <atomic>
#include <string_view>
#include <vector>

#include "vcl/Classes.h"

// ---- TLUThread ----

class TLUThread : public TThread {
 public:
  explicit TLUThread(bool CreateSuspended) : TThread(CreateSuspended) {}
  // Clears FreeOnTerminate first, then stops and waits for a running thread.
  ~TLUThread() override;
  // Hands the exception being handled to the application's exception handler (if one is
  // installed) with this thread as sender. Call it from a catch block inside Execute.
  void HandleException();

 protected:
  // The base DoTerminate (OnTerminate on the main thread); whatever it raises goes to the
  // application's exception handler and no further.
  void DoTerminate() override;
};

// ---- TThreadedQueue ----

// First-in first-out hand-over of pointers between threads under one critical section. It
// never owns its items. The list keeps the newest item at index 0 and the oldest last.
class TThreadedQueue : public TObject {
 public:
  TThreadedQueue();
  ~TThreadedQueue() override;
  void* Push(void* item);
  // The oldest item, removed; nullptr when the queue is empty.
  void* Pop();
  // The oldest item, left queued; nullptr when the queue is empty.
  void* Peek();
  int Count();
  void Clear();
  bool Contains(void* item);
  // Removes the first occurrence counted from the newest; answers that position or -1.
  int Remove(void* item);
  TList* LockList();
  void UnlockList();

 private:
  TList list_;
  CRITICAL_SECTION lock_;
};

// ---- TLUObjectList ----

using TListNotifyEvent = TMethodPointer<void(void* Item, TListNotification Action)>;

class TLUObjectList : public TList {
 public:
  explicit TLUObjectList(bool ownsObjects) : OwnsObjects(ownsObjects) {}
  ~TLUObjectList() override { Clear(); }
  bool OwnsObjects;
  TListNotifyEvent OnListNotify;

 protected:
  void Notify(void* item, TListNotification action) override;
};

// ---- TLUEventList ----

// An ordered set of method pointers (code and target), e.g. the subscribers of the skin
// engine, notified in the order they subscribed.
template <typename Method>
class TLUEventListOf : public TObject {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  int Capacity() const { return capacity_; }

  int Add(const Method& m) {
    const int existing = IndexOf(m);
    if (existing >= 0) return existing;
    if (Count() == capacity_)
      SetCapacity(capacity_ + (capacity_ > 64 ? capacity_ / 4 : capacity_ > 8 ? 16 : 4));
    items_.push_back(m);
    return Count() - 1;
  }
  int Remove(const Method& m) {
    const int index = IndexOf(m);
    if (index >= 0) Delete(index);
    return index;
  }
  int IndexOf(const Method& m) const {
    for (int i = 0; i < Count(); ++i)
      if (items_[i] == m) return i;
    return -1;
  }
  void Delete(int index) {
    checkIndex(index);
    items_.erase(items_.begin() + index);
  }
  // Checked: an index outside 0..Count-1 raises EListError instead of reading past the end.
  const Method& GetItem(int index) const {
    checkIndex(index);
    return items_[index];
  }
  void SetCapacity(int newCapacity) {
    if (newCapacity < Count() || newCapacity > MaxListSize)
      throw EListError(Format(u"List capacity out of bounds (%d)", {newCapacity}));
    if (newCapacity != capacity_) {
      items_.reserve(static_cast<size_t>(newCapacity));
      capacity_ = newCapacity;
    }
  }

 private:
  void checkIndex(int index) const {
    if (index < 0 || index >= Count()) throw EListError(Format(u"List index out of bounds (%d)", {index}));
  }
  std::vector<Method> items_;
  int capacity_ = 0;
};

using TLUEventList = TLUEventListOf<TNotifyEvent>;

// ---- TSingleton ----

// One shared instance for all users. C++ cannot run a constructor a second time on a live
// object, so users take the instance through Acquire<T>() (created on first use) and give
// it back with Release(); the last Release frees it.
class TSingleton : public TObject {
 public:
  template <typename T>
  static T* Acquire() {
    if (!instance_) instance_ = new T();
    instance_->users_.fetch_add(1);
    return static_cast<T*>(instance_);
  }
  void Release();
  static TSingleton* Instance() { return instance_; }
  int Users() const { return users_.load(); }

 protected:
  TSingleton() = default;

 private:
  std::atomic<int> users_{0};
  static TSingleton* instance_;
};

// ---- Streams ----

class TWideFileStream : public THandleStream {
 public:
  // Mode fmCreate (0xFFFF) creates or truncates; other modes open an existing file with the
  // access of the low two bits and the sharing of bits 4 to 7. Failures raise
  // EFCreateError / EFOpenError with the expanded name and the system's message.
  TWideFileStream(const WideString& FileName, WORD Mode);
  TWideFileStream(const WideString& FileName, WORD Mode, DWORD Rights);
  ~TWideFileStream() override;
  const WideString FileName;
};

class TAnsiStringStream : public TStream {
 public:
  explicit TAnsiStringStream(AnsiString data) : DataString_(std::move(data)) {}
  std::int32_t Read(void* buffer, std::int32_t count) override;
  // Sets the length to position + count: whatever followed the written bytes is cut off.
  std::int32_t Write(const void* buffer, std::int32_t count) override;
  // From the end the offset counts backwards; the result is clamped to 0..length.
  std::int32_t Seek(std::int32_t offset, WORD origin) override;
  using TStream::Seek;
  void SetSize(std::int64_t newSize) override;
  const AnsiString& DataString() const { return DataString_; }

 private:
  AnsiString DataString_;
  std::int32_t position_ = 0;
};

// Cuts the next token of s at pos (1-based, in and out) up to the next character of delims
// (8-bit characters only).
WideString NextToken(const WideString& s, int& pos, std::string_view delims);
