#include "net/HttpThreadPool.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "net/GlobalUtils.h"
#include "platform/kernel/Sync.h"

namespace {

bool sameText(const WideString& a, const WideString& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x + 32);
    if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y + 32);
    if (x != y) return false;
  }
  return true;
}

bool isHttpUrl(const WideString& URL) {
  auto lower = URL.substr(0, 8);
  for (auto& c : lower)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return lower.rfind(u"http://", 0) == 0 || lower.rfind(u"https://", 0) == 0;
}

bool hostAndPort(const WideString& URL, WideString& Host, WideString& Port) {
  WideString hostPort, path, last;
  if (!isHttpUrl(URL) || !ParseURL(URL, hostPort, path, last, Host, Port)) return false;
  if (Port.empty()) Port = u"80";
  return true;
}

}  // namespace

bool THttpCallbackIdentity::HasCode() const {
  return std::any_of(Code.begin(), Code.end(), [](unsigned char c) { return c != 0; });
}

bool SameHttpCallback(const THttpCallbackIdentity& A, const THttpCallbackIdentity& B) {
  if (!A.HasCode() || !B.HasCode()) return A.Object == B.Object;
  if (A.Code != B.Code) return false;
  return !A.Object || !B.Object || A.Object == B.Object;
}

// ---- THttpTask ----

THttpTask::THttpTask(const WideString& URL, const AnsiString& PostData, TStream* Stream,
                     THttpTaskProgressEvent OnProgress, THttpTaskDoneEvent OnDone, void* Context)
    : URL(URL),
      OnProgress(std::move(OnProgress)),
      OnDone(std::move(OnDone)),
      Context(Context),
      PostData(PostData),
      stream_(Stream),
      ownsStream_(Stream == nullptr) {}

THttpTask::~THttpTask() {
  if (ownsStream_) delete stream_;
}

void THttpTask::SetOwnedStream(TStream* Stream) {
  if (ownsStream_) delete stream_;
  stream_ = Stream;
  ownsStream_ = true;
}

bool THttpTask::MatchesCallback(const THttpCallbackIdentity& Identity) const {
  return (OnDone && SameHttpCallback(Identity, HttpCallbackIdentity(OnDone))) ||
         (OnProgress && SameHttpCallback(Identity, HttpCallbackIdentity(OnProgress)));
}

void THttpTask::ReportFailure() {
  Answer = 1;
  if (!OnDone || Cancelled) return;
  TThread::Synchronize(nullptr, [this] {
    if (!Cancelled) OnDone(this, Answer);
  });
}

bool THttpTask::Execute(THTTPClient* Client) {
  auto kept = Client->OnProgress;
  if (OnProgress)
    Client->OnProgress = [this](TObject* Sender, std::int64_t Received, std::int64_t Total) {
      OnProgress(Sender, Received, Total);
    };
  else
    Client->OnProgress = nullptr;
  bool ok = false;
  for (int attempt = 0;; ++attempt) {
    if (stream_) {
      // A repeated request starts its answer afresh.
      if (attempt > 0) {
        stream_->SetPosition(0);
        stream_->SetSize(0);
      }
      ok = HttpRequestToStream(Client, URL, PostData, stream_, 0, false, 0, 0);
    } else if (!LocalFile.empty()) {
      ok = HttpDownloadFile(Client, URL, PostData, LocalFile, true, false, 0, 0);
    } else {
      ok = false;
    }
    Answer = ok ? 0 : 1;
    if (OnDone && !Cancelled) {
      TThread::Synchronize(nullptr, [this] {
        if (!Cancelled) OnDone(this, Answer);
      });
    }
    if (Answer != 2 || Cancelled) break;
  }
  Client->OnProgress = kept;
  return ok;
}

// ---- THttpWorkerThread ----

THttpWorkerThread::THttpWorkerThread(THttpThreadPool* Owner, const WideString& Host, const WideString& Port)
    : TLUThread(true),
      owner_(Owner),
      client_(std::make_unique<THTTPClient>()),
      wake_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      boundHost_(Host),
      boundPort_(Port) {
  client_->KeepAlive = true;
  client_->Timeout = 60000;
  client_->AcceptGzip = true;
  IdleLimit = Owner->WorkerIdleLimit;
}

THttpWorkerThread::~THttpWorkerThread() {
  // Stop the thread before the members it uses go: break a running request and a wait.
  SetFreeOnTerminate(false);
  {
    std::lock_guard<std::mutex> guard(stateLock_);
    Terminate();
    // The running task is given up: it calls nobody back, and its request ends even when
    // the abort below lands before it has connected.
    if (running_) running_->Cancelled = true;
  }
  SetEvent(wake_);
  client_->Abort();
  TerminateAndWait();
  client_->Connection().ClaimOwnership();
  while (auto* t = static_cast<THttpTask*>(queue_.Pop())) delete t;
  CloseHandle(wake_);
}

void THttpWorkerThread::bindTo(const WideString& URL) {
  WideString host, port;
  if (!hostAndPort(URL, host, port)) return;
  boundHost_ = host;
  boundPort_ = port;
}

void THttpWorkerThread::Enqueue(THttpTask* Task, bool Wake) {
  {
    std::lock_guard<std::mutex> guard(stateLock_);
    // A free worker may have been chosen for any host: it serves this one from now on, so
    // the next task for the same host finds it.
    bindTo(Task->URL);
    queue_.Push(Task);
  }
  if (!Wake || paused_) return;
  if (Suspended())
    Start();
  else
    SetEvent(wake_);
}

void THttpWorkerThread::WakeIfWaiting() {
  if (Suspended()) return;
  if (waiting_) SetEvent(wake_);
}

bool THttpWorkerThread::Accepts(const WideString& Host, const WideString& Port) {
  std::lock_guard<std::mutex> guard(stateLock_);
  // A worker still connecting for its running task is not free for another host.
  bool busy = running_ != nullptr || queue_.Count() > 0;
  if (!busy && !open_) return true;
  const WideString& h = busy ? boundHost_ : openHost_;
  const WideString& p = busy ? boundPort_ : openPort_;
  return sameText(h, Host) && sameText(p, Port);
}

void THttpWorkerThread::Pause() {
  paused_ = true;
  ResetEvent(wake_);
}

void THttpWorkerThread::Resume() {
  paused_ = false;
  if (Suspended())
    Start();
  else
    SetEvent(wake_);
}

void THttpWorkerThread::CancelTasks(const THttpCallbackIdentity& Identity) {
  Pause();
  std::vector<THttpTask*> gone;
  {
    // Under the lock the worker takes its tasks with, so a matching task is either still
    // queued or already the running one, never in between.
    std::lock_guard<std::mutex> guard(stateLock_);
    TList* list = queue_.LockList();
    // Newest first, as the queue keeps them.
    for (int i = 0; i < list->Count(); ++i) {
      auto* t = static_cast<THttpTask*>(list->Get(i));
      if (t->MatchesCallback(Identity)) gone.push_back(t);
    }
    for (auto* t : gone) list->Remove(t);
    THttpTask* next = list->Count() > 0 ? static_cast<THttpTask*>(list->Get(list->Count() - 1)) : nullptr;
    queue_.UnlockList();
    if (running_ && running_->MatchesCallback(Identity)) {
      if (next) bindTo(next->URL);
      running_->Cancelled = true;
      client_->Abort();
    }
  }
  for (auto* t : gone) delete t;
  Resume();
}

THttpTask* THttpWorkerThread::takeTask(bool Shared) {
  std::lock_guard<std::mutex> guard(stateLock_);
  if (Terminated()) return nullptr;
  auto* t = static_cast<THttpTask*>(Shared ? owner_->takeShared() : queue_.Pop());
  if (!t) return nullptr;
  running_ = t;
  if (Shared) bindTo(t->URL);
  return t;
}

void THttpWorkerThread::publishConnection(bool TaskDone) {
  bool open = client_->Connection().Connected();
  std::lock_guard<std::mutex> guard(stateLock_);
  // In the same step as the running task goes, so the worker never looks free while its
  // connection to the task's host is still open.
  if (TaskDone) running_ = nullptr;
  open_ = open;
  openHost_ = open ? client_->Connection().GetHost() : WideString();
  openPort_ = open ? client_->Connection().GetPort() : WideString();
}

void THttpWorkerThread::runTask(THttpTask* Task) {
  Task->Client = client_.get();
  // A cancel from another thread reaches the request through the task's flag as well as
  // through the client's abort.
  client_->CancelFlag = &Task->Cancelled;
  try {
    if (!Task->Cancelled) Task->Execute(client_.get());
  } catch (...) {
    // One task's error is that task's failure; the worker and its queue go on.
    try {
      Task->ReportFailure();
    } catch (...) {
      HandleException();
    }
  }
  client_->CancelFlag = nullptr;
  publishConnection(true);
  delete Task;
  while (paused_ && !Terminated()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void THttpWorkerThread::Execute() {
  while (!Terminated()) {
    while (auto* t = takeTask(false)) runTask(t);
    if (auto* t = takeTask(true)) runTask(t);
    if (Terminated()) break;
    waiting_ = true;
    bool end = false;
    if (queue_.Count() == 0 && owner_->SharedCount() == 0) {
      int a = client_->KeepAliveLeft() * 1000;
      int c = std::max(0, IdleLimit - a);
      if (a > 0) {
        if (WaitForSingleObject(wake_, static_cast<DWORD>(a)) == WAIT_OBJECT_0) {
          c = 0;
        } else {
          client_->Disconnect();  // the server's keep-alive time is over
          publishConnection(false);
        }
      }
      if (c > 0 && WaitForSingleObject(wake_, static_cast<DWORD>(c)) != WAIT_OBJECT_0)
        end = owner_->workerMayEnd(this);
    }
    ResetEvent(wake_);
    waiting_ = false;
    if (end) return;
  }
}

// ---- THttpThreadPool ----

THttpThreadPool::THttpThreadPool() = default;

THttpThreadPool::~THttpThreadPool() {
  while (auto* t = takeShared()) delete t;
  Clear();
}

bool THttpThreadPool::AddTask(THttpTask* Task, bool Wake) {
  if (!isHttpUrl(Task->URL)) {
    // Nothing to ask any server: the caller hears of the failure at once.
    Task->ReportFailure();
    delete Task;
    return true;
  }
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (THttpWorkerThread* w = FindWorkerForURL(Task->URL)) {
    w->Enqueue(Task, Wake);
    return true;
  }
  shared_.Push(Task);
  // A worker idling on a kept connection to another host takes it now rather than after
  // its keep-alive time.
  for (auto* w : workers_) w->WakeIfWaiting();
  return true;
}

void THttpThreadPool::Cancel(const THttpCallbackIdentity& Identity) {
  if (Identity.Empty()) return;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  TList* list = shared_.LockList();
  std::vector<THttpTask*> gone;
  for (int i = 0; i < list->Count(); ++i) {
    auto* t = static_cast<THttpTask*>(list->Get(i));
    if (t->MatchesCallback(Identity)) gone.push_back(t);
  }
  for (auto* t : gone) list->Remove(t);
  shared_.UnlockList();
  for (auto* t : gone) delete t;
  for (auto* w : workers_) w->CancelTasks(Identity);
}

void THttpThreadPool::CancelForObject(const void* Object) { Cancel(HttpObjectIdentity(Object)); }

THttpWorkerThread* THttpThreadPool::FindWorker(const WideString& Host, const WideString& Port) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  for (auto* w : workers_)
    if (w->Accepts(Host, Port)) return w;
  return nullptr;
}

THttpWorkerThread* THttpThreadPool::FindWorkerForURL(const WideString& URL) {
  WideString host, port;
  if (!hostAndPort(URL, host, port)) return nullptr;
  return GetWorker(host, port);
}

THttpWorkerThread* THttpThreadPool::GetWorker(const WideString& Host, const WideString& Port) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (THttpWorkerThread* w = FindWorker(Host, Port)) return w;
  if (static_cast<int>(workers_.size()) < MaxWorkers) return NewWorker(Host, Port);
  return nullptr;
}

THttpWorkerThread* THttpThreadPool::NewWorker(const WideString& Host, const WideString& Port) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto* w = TThread::Create<THttpWorkerThread>(this, Host, Port);
  workers_.push_back(w);
  if (OnWorkerCreated) OnWorkerCreated(w);
  return w;
}

int THttpThreadPool::WorkerCount() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return static_cast<int>(workers_.size());
}

bool THttpThreadPool::workerMayEnd(THttpWorkerThread* Worker) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto it = std::find(workers_.begin(), workers_.end(), Worker);
  if (it == workers_.end()) return false;  // being freed by the pool
  if (Worker->QueuedCount() > 0 || shared_.Count() > 0) return false;
  // Out of the list under the lock, so no task can be placed with it any more; it frees
  // itself when its thread ends.
  workers_.erase(it);
  Worker->SetFreeOnTerminate(true);
  Worker->Terminate();
  return true;
}

void THttpThreadPool::Clear() {
  std::vector<THttpWorkerThread*> workers;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    workers.swap(workers_);
  }
  // Freed outside the lock: a worker may be waiting for it to decide whether to end.
  for (auto* w : workers) delete w;
}

THttpThreadPool* GetHttpThreadPool() {
  static THttpThreadPool pool;
  return &pool;
}
