// The class library's synchronisation objects: critical section, events and the
// multi-reader/single-writer lock (re-entrant for readers and for the writer).
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>

#include "platform/kernel/Sync.h"
#include "vcl/System.h"

enum TWaitResult { wrSignaled, wrTimeout, wrAbandoned, wrError };

class TCriticalSection : public TObject {
 public:
  TCriticalSection() { InitializeCriticalSection(&cs_); }
  ~TCriticalSection() override { DeleteCriticalSection(&cs_); }
  void Acquire() { EnterCriticalSection(&cs_); }
  void Release() { LeaveCriticalSection(&cs_); }
  void Enter() { Acquire(); }
  void Leave() { Release(); }
  bool TryEnter() { return TryEnterCriticalSection(&cs_) != FALSE; }

 private:
  CRITICAL_SECTION cs_;
};

// The class library's event object (named TEvent there; that name is the method-pointer
// template here).
class TSyncEvent : public TObject {
 public:
  TSyncEvent(bool manualReset = true, bool initialState = false);
  ~TSyncEvent() override;
  void SetEvent();
  void ResetEvent();
  // Waits on the platform clock (a test's virtual clock included).
  TWaitResult WaitFor(DWORD timeoutMs = INFINITE);
  HANDLE Handle() const { return handle_; }

 private:
  HANDLE handle_;
};

class TSimpleEvent : public TSyncEvent {
 public:
  TSimpleEvent() : TSyncEvent(true, false) {}
};

// Many readers or one writer. A thread holding the read lock may take it again; the
// writer may take the write or read lock again; a reader that asks to write waits until
// it is the only reader.
class TMultiReadExclusiveWriteSynchronizer : public TObject {
 public:
  void BeginRead();
  void EndRead();
  bool BeginWrite();  // true, as no write by another thread came in between here
  void EndWrite();

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::map<DWORD, int> readers_;  // thread -> nesting
  DWORD writer_ = 0;
  int writeDepth_ = 0;
  int waitingWriters_ = 0;
};
using TMREWSync = TMultiReadExclusiveWriteSynchronizer;
