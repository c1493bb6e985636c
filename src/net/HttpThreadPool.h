// The process-wide pool of HTTP worker threads. Each worker owns one THTTPClient and so
// one kept connection; tasks for the same host and port go to the same worker. Task
// callbacks run on the main thread (progress on the worker), and a cancelled task never
// calls back.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "foundation/LUClasses.h"
#include "net/HTTPClient.h"

class THttpTask;
class THttpThreadPool;

using THttpTaskProgressEvent =
    TMethodPointer<void(TObject* Sender, std::int64_t Received, std::int64_t Total)>;
// Answer: 0 success, 1 failure; the handler may set 2 to run the request again.
using THttpTaskDoneEvent = TMethodPointer<void(TObject* Sender, BYTE& Answer)>;

// Who a callback belongs to: its code and its object. No code means "any callback of
// the object".
struct THttpCallbackIdentity {
  std::array<unsigned char, 16> Code{};
  const void* Object = nullptr;
  bool HasCode() const;
  bool Empty() const { return !HasCode() && Object == nullptr; }
};

template <typename Sig>
THttpCallbackIdentity HttpCallbackIdentity(const TMethodPointer<Sig>& Method) {
  return {Method.Code(), Method.Data()};
}
inline THttpCallbackIdentity HttpObjectIdentity(const void* Object) { return {{}, Object}; }
bool SameHttpCallback(const THttpCallbackIdentity& A, const THttpCallbackIdentity& B);

class THttpTask : public TObject {
 public:
  // Without a Stream, the task owns the one it gets later (or downloads to LocalFile).
  THttpTask(const WideString& URL, const AnsiString& PostData, TStream* Stream,
            THttpTaskProgressEvent OnProgress, THttpTaskDoneEvent OnDone, void* Context);
  ~THttpTask() override;

  virtual bool Execute(THTTPClient* Client);
  virtual bool MatchesCallback(const THttpCallbackIdentity& Identity) const;
  // Reports a task that could not run (a URL the pool does not serve, an error inside
  // the task) as failed, on the main thread; nothing when cancelled.
  virtual void ReportFailure();

  const WideString URL;
  THttpTaskProgressEvent OnProgress;
  THttpTaskDoneEvent OnDone;
  void* Context;
  const AnsiString PostData;
  WideString LocalFile;
  std::atomic<bool> Cancelled{false};
  BYTE Answer = 0;
  THTTPClient* Client = nullptr;

  TStream* Stream() const { return stream_; }
  // Hands the task a stream it then owns.
  void SetOwnedStream(TStream* Stream);

 private:
  TStream* stream_;
  bool ownsStream_;
};

class THttpWorkerThread : public TLUThread {
 public:
  THttpWorkerThread(THttpThreadPool* Owner, const WideString& Host, const WideString& Port);
  ~THttpWorkerThread() override;

  void Enqueue(THttpTask* Task, bool Wake);
  bool Accepts(const WideString& Host, const WideString& Port);
  void CancelTasks(const THttpCallbackIdentity& Identity);
  void Pause();
  void Resume();
  // Wakes the worker when it waits for work (say, for a task of the shared queue).
  void WakeIfWaiting();

  THTTPClient& Client() { return *client_; }
  int QueuedCount() { return queue_.Count(); }
  int IdleLimit = 30000;  // ms without work before the worker ends

 protected:
  void Execute() override;

 private:
  // Takes the oldest task of its own queue (or one of the pool's shared queue) and makes it
  // the running task in one step, so Accepts never sees a worker with an empty queue and
  // nothing running while it holds a task; none once the worker is terminated.
  THttpTask* takeTask(bool Shared);
  void runTask(THttpTask* Task);
  // Records whether the client's connection is open and to where, for Accepts on other
  // threads; with TaskDone the running task is over as well.
  void publishConnection(bool TaskDone);
  void bindTo(const WideString& URL);

  THttpThreadPool* owner_;
  std::unique_ptr<THTTPClient> client_;
  TThreadedQueue queue_;
  HANDLE wake_;
  // Guards what other threads read or change: the running task, the bound host, the
  // connection as last seen by the worker, and taking a task against a cancel.
  std::mutex stateLock_;
  THttpTask* running_ = nullptr;
  WideString boundHost_, boundPort_;
  bool open_ = false;
  WideString openHost_, openPort_;
  std::atomic<bool> paused_{false};
  std::atomic<bool> waiting_{false};
};

class THttpThreadPool : public TObject {
 public:
  THttpThreadPool();
  ~THttpThreadPool() override;

  // Places the task with the worker for its host (made when needed, at most
  // MaxWorkers), else in the shared queue; a URL that is not http or https is answered
  // at once as failed. The pool owns the task from here on.
  bool AddTask(THttpTask* Task, bool Wake);
  void Cancel(const THttpCallbackIdentity& Identity);
  void CancelForObject(const void* Object);
  THttpWorkerThread* FindWorker(const WideString& Host, const WideString& Port);
  THttpWorkerThread* FindWorkerForURL(const WideString& URL);
  THttpWorkerThread* GetWorker(const WideString& Host, const WideString& Port);
  THttpWorkerThread* NewWorker(const WideString& Host, const WideString& Port);
  int WorkerCount();
  int SharedCount() { return shared_.Count(); }
  void Clear();

  int MaxWorkers = 10;
  int WorkerIdleLimit = 30000;  // copied by each new worker
  std::function<void(THttpWorkerThread* Worker)> OnWorkerCreated;

 private:
  friend class THttpWorkerThread;
  THttpTask* takeShared() { return static_cast<THttpTask*>(shared_.Pop()); }
  // A worker that found no work asks to end; false when it must go on (a shared task
  // arrived or its queue filled meanwhile, or the pool is freeing it anyway).
  bool workerMayEnd(THttpWorkerThread* Worker);

  TThreadedQueue shared_;
  std::vector<THttpWorkerThread*> workers_;  // owned
  std::recursive_mutex lock_;
};

THttpThreadPool* GetHttpThreadPool();
