/*
 * Implements the small base classes. TThreadedQueue keeps its items in one TList under one
 * critical section: Push inserts at index 0 and Pop/Peek read the last entry, so items come out in
 * the order they went in. TSingleton counts its users atomically, and the last Release deletes the
 * instance. TWideFileStream opens its handle before its THandleStream base is built and closes it
 * in its destructor. TAnsiStringStream keeps its own 32-bit position over an 8-bit string.
 */
#include "foundation/LUClasses.h"

#include <algorithm>

#include "foundation/WideFileUtils.h"

// ---- TLUThread ----

TLUThread::~TLUThread() {
  // Without this, a thread that frees itself on termination could delete this object again while
  // its destructor is still running.
  SetFreeOnTerminate(false);
  TerminateAndWait();
}

void TLUThread::HandleException() {
  if (ApplicationHandleException) ApplicationHandleException(this);
}

void TLUThread::DoTerminate() {
  try {
    // Whatever OnTerminate raises goes to the application handler instead of leaving the thread.
    TThread::DoTerminate();
  } catch (...) {
    HandleException();
  }
}

// ---- TThreadedQueue ----

TThreadedQueue::TThreadedQueue() { InitializeCriticalSection(&lock_); }

TThreadedQueue::~TThreadedQueue() {
  Clear();
  DeleteCriticalSection(&lock_);
}

void* TThreadedQueue::Push(void* item) {
  EnterCriticalSection(&lock_);
  // Push A then B gives the list [B, A], so Pop answers A first.
  list_.Insert(0, item);
  LeaveCriticalSection(&lock_);
  return item;
}

void* TThreadedQueue::Pop() {
  EnterCriticalSection(&lock_);
  void* item = nullptr;
  if (list_.Count() > 0) {
    item = list_.Last();
    // Taking the last entry shifts no other items.
    list_.Delete(list_.Count() - 1);
  }
  LeaveCriticalSection(&lock_);
  return item;
}

void* TThreadedQueue::Peek() {
  EnterCriticalSection(&lock_);
  void* item = list_.Count() > 0 ? list_.Last() : nullptr;
  LeaveCriticalSection(&lock_);
  return item;
}

int TThreadedQueue::Count() {
  EnterCriticalSection(&lock_);
  const int n = list_.Count();
  LeaveCriticalSection(&lock_);
  return n;
}

void TThreadedQueue::Clear() {
  EnterCriticalSection(&lock_);
  list_.Clear();
  LeaveCriticalSection(&lock_);
}

bool TThreadedQueue::Contains(void* item) {
  EnterCriticalSection(&lock_);
  const bool found = list_.IndexOf(item) >= 0;
  LeaveCriticalSection(&lock_);
  return found;
}

int TThreadedQueue::Remove(void* item) {
  EnterCriticalSection(&lock_);
  const int index = list_.Remove(item);
  LeaveCriticalSection(&lock_);
  return index;
}

TList* TThreadedQueue::LockList() {
  // Returns with the critical section still held. Every other queue call from another thread
  // blocks until UnlockList, so each LockList needs exactly one UnlockList.
  EnterCriticalSection(&lock_);
  return &list_;
}

void TThreadedQueue::UnlockList() { LeaveCriticalSection(&lock_); }

// ---- TLUObjectList ----

void TLUObjectList::Notify(void* item, TListNotification action) {
  if (OnListNotify) OnListNotify(item, action);
  // The handler sees a deleted item before an owning list frees it.
  if (OwnsObjects && action == lnDeleted) delete static_cast<TObject*>(item);
  TList::Notify(item, action);
}

// ---- TSingleton ----

TSingleton* TSingleton::instance_ = nullptr;

void TSingleton::Release() {
  // fetch_sub answers the old count, so 1 means this was the last user. Clearing instance_ makes
  // the next Acquire build a new one.
  if (users_.fetch_sub(1) == 1) {
    if (instance_ == this) instance_ = nullptr;
    delete this;
  }
}

// ---- TWideFileStream ----

namespace {

HANDLE openWide(const WideString& fileName, WORD mode) {
  HANDLE h;
  // fmCreate opens for reading and writing with no sharing and truncates any existing file.
  if (mode == fmCreate) {
    h = WideCreateFile(fileName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      // Read before Format runs, since later calls may overwrite the last error.
      const DWORD err = GetLastError();
      throw EFCreateError(
          Format(u"Cannot create file \"%s\". %s", {WideExpandFileName(fileName), SysErrorMessage(err)}));
    }
  } else {
    h = WideCreateFile(fileName, FileModeAccess(mode), FileModeShare(mode), nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD err = GetLastError();
      throw EFOpenError(
          Format(u"Cannot open file \"%s\". %s", {WideExpandFileName(fileName), SysErrorMessage(err)}));
    }
  }
  return h;
}

}  // namespace

TWideFileStream::TWideFileStream(const WideString& FileName, WORD Mode)
    : THandleStream(openWide(FileName, Mode)), FileName(FileName) {}

TWideFileStream::TWideFileStream(const WideString& FileName, WORD Mode, DWORD)
    : TWideFileStream(FileName, Mode) {}

TWideFileStream::~TWideFileStream() {
  if (handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr) CloseHandle(handle_);
}

// ---- TAnsiStringStream ----

std::int32_t TAnsiStringStream::Read(void* buffer, std::int32_t count) {
  const auto len = static_cast<std::int32_t>(DataString_.size());
  // Clamped so a position at the end or a negative count copies nothing. With length 10, position
  // 8 and count 5, two bytes are read.
  const std::int32_t n = std::max(0, std::min(count, len - position_));
  if (n > 0) std::memcpy(buffer, DataString_.data() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

std::int32_t TAnsiStringStream::Write(const void* buffer, std::int32_t count) {
  if (count < 0) return 0;
  // Resizing to position + count drops whatever lay after the written bytes.
  DataString_.resize(static_cast<size_t>(position_) + static_cast<size_t>(count));
  if (count > 0) std::memcpy(DataString_.data() + position_, buffer, static_cast<size_t>(count));
  position_ += count;
  return count;
}

std::int32_t TAnsiStringStream::Seek(std::int32_t offset, WORD origin) {
  const auto len = static_cast<std::int64_t>(DataString_.size());
  std::int64_t pos = position_;
  switch (origin) {
    case soFromBeginning:
      pos = offset;
      break;
    case soFromCurrent:
      pos += offset;
      break;
    case soFromEnd:
      // With length 10 and offset 3 the position becomes 7; any result outside 0..length is
      // clamped.
      pos = len - offset;
      break;
    default:
      break;
  }
  position_ = static_cast<std::int32_t>(std::clamp<std::int64_t>(pos, 0, len));
  return position_;
}

void TAnsiStringStream::SetSize(std::int64_t newSize) {
  DataString_.resize(static_cast<size_t>(std::max<std::int64_t>(newSize, 0)));
  // Shrinking below the position moves it to the new end.
  if (position_ > static_cast<std::int64_t>(DataString_.size()))
    position_ = static_cast<std::int32_t>(DataString_.size());
}

// ---- NextToken ----

WideString NextToken(const WideString& s, int& pos, std::string_view delims) {
  const int start = pos;
  const int len = static_cast<int>(s.size());
  // A pos outside 1..length answers an empty token and leaves pos unchanged.
  if (pos > len || pos < 1) return WideString();
  for (int i = pos; i <= len; ++i) {
    const char16_t c = s[i - 1];
    // Characters above 255 never count as delimiters.
    if (c < 256 && delims.find(static_cast<char>(c)) != std::string_view::npos) {
      // For s = "a,b", pos = 1 and delims ",", the token is "a" and pos becomes 3.
      pos = i + 1;
      return s.substr(start - 1, i - start);
    }
  }
  // With no delimiter left, the rest of s is the token and pos moves past the end.
  pos = len + 1;
  return s.substr(start - 1);
}
