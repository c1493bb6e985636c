#include "platform/kernel/NamedMutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <thread>

#include "platform/kernel/Clock.h"
#include "platform/kernel/Paths.h"
#include "platform/kernel/Sync.h"
#include "platform/kernel/WinError.h"

namespace kernel {

struct NamedMutexState {
  std::string key;
  int refFd = -1;
  int lockFd = -1;
  DWORD owner = 0;  // thread of this process that owns it; 0 when not owned here
  DWORD count = 0;
  int handles = 0;

  ~NamedMutexState() {
    if (lockFd >= 0) ::close(lockFd);  // drops an abandoned ownership with it
    if (refFd >= 0) ::close(refFd);
  }
};

namespace {

std::mutex& registryMutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::map<std::string, std::weak_ptr<NamedMutexState>>& registry() {
  static auto* r = new std::map<std::string, std::weak_ptr<NamedMutexState>>;
  return *r;
}

// File-name-safe spelling of any mutex name: letters, digits, '-' and '_' stay, every
// other byte of its UTF-8 form becomes %XX, so "Global\x" and "Global/x" stay distinct.
std::string encodeName(const WCHAR* name) {
  static const char* hex = "0123456789ABCDEF";
  std::string out = "mutex-";
  for (unsigned char c : WideToUTF8(name)) {
    if (std::isalnum(c) || c == '-' || c == '_') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out.size() > 200 ? out.substr(0, 200) : out;
}

int openLockFile(const std::string& path) {
  return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

}  // namespace

NamedMutexObject::~NamedMutexObject() {
  std::lock_guard lock(WaitMutex());
  if (--state_->handles == 0 && state_->owner != 0) {
    // The last handle went away while owned: the mutex is abandoned and free again.
    state_->owner = 0;
    state_->count = 0;
    ::flock(state_->lockFd, LOCK_UN);
    WakeAllWaitersLocked();
  }
}

bool NamedMutexObject::IsSignaled(DWORD threadId) const {
  return state_->owner == threadId;  // other processes are checked by WaitNamedMutex
}

void NamedMutexObject::Acquire(DWORD threadId) {
  state_->owner = threadId;
  ++state_->count;
}

HANDLE CreateNamedMutex(const WCHAR* name, bool initialOwner, bool openOnly) {
  const std::string key = encodeName(name);
  std::shared_ptr<NamedMutexState> state;
  bool existed = false;
  {
    std::lock_guard lock(registryMutex());
    auto& weak = registry()[key];
    state = weak.lock();
    if (state) {
      existed = true;
    } else {
      const std::string base = WideToUTF8(RuntimeFolder()) + key;
      state = std::make_shared<NamedMutexState>();
      state->key = key;
      state->refFd = openLockFile(base + ".ref");
      state->lockFd = openLockFile(base + ".lock");
      if (state->refFd < 0 || state->lockFd < 0) {
        SetLastErrorFromErrno();
        return nullptr;
      }
      // Nobody else holds a shared lock on the ref file exactly when no other process has
      // the mutex open.
      if (::flock(state->refFd, LOCK_EX | LOCK_NB) == 0) {
        if (openOnly) {
          SetLastError(ERROR_FILE_NOT_FOUND);
          return nullptr;
        }
      } else {
        existed = true;
      }
      ::flock(state->refFd, LOCK_SH);
      weak = state;
    }
  }
  auto obj = std::make_shared<NamedMutexObject>(state);
  {
    std::lock_guard lock(WaitMutex());
    ++state->handles;
  }
  HANDLE h = AddHandle(obj);
  if (initialOwner && !existed) WaitNamedMutex(*obj, INFINITE);
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

BOOL ReleaseNamedMutex(NamedMutexObject& m) {
  NamedMutexState& s = m.state();
  std::lock_guard lock(WaitMutex());
  if (s.owner != CurrentThreadId() || s.count == 0) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  if (--s.count == 0) {
    s.owner = 0;
    ::flock(s.lockFd, LOCK_UN);
    WakeAllWaitersLocked();
  }
  return TRUE;
}

DWORD WaitNamedMutex(NamedMutexObject& m, DWORD timeoutMs) {
  NamedMutexState& s = m.state();
  const DWORD tid = CurrentThreadId();
  // Another process's ownership shows only as a held file lock, so this wait polls it on
  // real time (a virtual clock does not govern other processes).
  const auto start = std::chrono::steady_clock::now();
  while (true) {
    {
      std::unique_lock lock(WaitMutex());
      if (s.owner == tid) {
        ++s.count;
        return WAIT_OBJECT_0;
      }
      if (s.owner == 0 && ::flock(s.lockFd, LOCK_EX | LOCK_NB) == 0) {
        s.owner = tid;
        s.count = 1;
        return WAIT_OBJECT_0;
      }
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    if (timeoutMs != INFINITE && elapsed >= static_cast<long long>(timeoutMs)) return WAIT_TIMEOUT;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace kernel
