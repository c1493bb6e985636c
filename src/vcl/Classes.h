// The class library's core classes: method pointers (TNotifyEvent), TList and
// TThreadList, TThread with Synchronize/Queue onto the main thread, the stream family
// (THandleStream, TFileStream, TMemoryStream, TStringStream) and TStrings/TStringList.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <type_traits>
#include <memory>
#include <vector>

#include "platform/kernel/FileApi.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"
#include "vcl/System.h"

// ---- Method pointers ---------------------------------------------------------------------

// The class library's method pointer: a target object (Data) and the code to run on it.
// Two method pointers are equal when both the code and the target are the same, so a
// holder can find and remove "this handler of that object".
template <typename Signature>
class TMethodPointer;

template <typename R, typename... A>
class TMethodPointer<R(A...)> {
 public:
  TMethodPointer() = default;
  TMethodPointer(std::nullptr_t) {}
  template <typename T>
  TMethodPointer(T* target, R (T::*method)(A...)) : data_(target) {
    static_assert(sizeof(method) <= sizeof(code_));
    std::memcpy(code_.data(), &method, sizeof(method));
    fn_ = [target, method](A... args) -> R { return (target->*method)(std::forward<A>(args)...); };
  }
  // Any callable bound to a target; such pointers compare equal only by their target.
  template <typename F, typename = std::enable_if_t<std::is_invocable_r_v<R, F&, A...>>>
  TMethodPointer(const void* target, F fn) : data_(target), fn_(std::move(fn)) {}
  // A free callable bound to a target; codeId tells callables apart (same id, same code).
  TMethodPointer(const void* target, std::uintptr_t codeId, std::function<R(A...)> fn)
      : data_(target), fn_(std::move(fn)) {
    std::memcpy(code_.data(), &codeId, sizeof(codeId));
  }

  explicit operator bool() const { return static_cast<bool>(fn_); }
  R operator()(A... args) const { return fn_(std::forward<A>(args)...); }
  const void* Data() const { return data_; }
  const std::array<unsigned char, 16>& Code() const { return code_; }
  bool operator==(const TMethodPointer& o) const {
    return data_ == o.data_ && code_ == o.code_ && bool(fn_) == bool(o.fn_);
  }

 private:
  const void* data_ = nullptr;
  std::array<unsigned char, 16> code_{};
  std::function<R(A...)> fn_;
};

using TNotifyEvent = TMethodPointer<void(TObject* Sender)>;
using TThreadMethod = std::function<void()>;

// ---- TList -------------------------------------------------------------------------------

enum TListNotification { lnAdded, lnExtracted, lnDeleted };
using TListSortCompare = int (*)(void* item1, void* item2);

constexpr int MaxListSize = 134217727;

class TList : public TObject {
 public:
  TList() = default;
  // Deletes every item (with notifications). A derived list that acts on lnDeleted must
  // clear itself in its own destructor, since Notify no longer reaches it here.
  ~TList() override;

  int Add(void* item);
  void Insert(int index, void* item);
  void Delete(int index);
  int Remove(void* item);
  void* Extract(void* item);
  virtual void Clear();
  void Exchange(int index1, int index2);
  void Move(int curIndex, int newIndex);
  int IndexOf(void* item) const;
  void* First() const;
  void* Last() const;
  void* Get(int index) const;
  void Put(int index, void* item);
  void* operator[](int index) const { return Get(index); }
  int Count() const { return static_cast<int>(items_.size()); }
  void SetCount(int newCount);
  int Capacity() const { return capacity_; }
  void SetCapacity(int newCapacity);
  void Pack();
  void Sort(TListSortCompare compare);
  TList* Expand();
  // The items in order, for walking and in-place edits.
  std::vector<void*>& List() { return items_; }
  const std::vector<void*>& List() const { return items_; }

  [[noreturn]] static void Error(const char16_t* msg, int data);

 protected:
  virtual void Notify(void* item, TListNotification action);
  void Grow();

 private:
  std::vector<void*> items_;
  int capacity_ = 0;
};

// A TList guarded by a critical section: LockList/UnlockList around every walk.
class TThreadList : public TObject {
 public:
  TThreadList();
  ~TThreadList() override;
  void Add(void* item);
  void Clear();
  void Remove(void* item);
  TList* LockList();
  void UnlockList();

 private:
  TList list_;
  CRITICAL_SECTION lock_;
};

// ---- TThread -----------------------------------------------------------------------------

enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

// A thread object. C++ has no step after the most derived constructor, so a thread made
// with CreateSuspended = false starts when AfterConstruction() runs: construct it through
// TThread::Create<T>(...) (or call AfterConstruction yourself at the end of the derived
// constructor). A derived class whose Execute uses its own members calls TerminateAndWait()
// at the start of its destructor, before those members go.
class TThread : public TObject {
 public:
  explicit TThread(bool CreateSuspended);
  ~TThread() override;

  template <typename T, typename... Args>
  static T* Create(Args&&... args) {
    T* t = new T(std::forward<Args>(args)...);
    t->AfterConstruction();
    return t;
  }
  void AfterConstruction();

  void Start();
  void Resume() { Start(); }
  void Terminate();
  // Waits until the thread function has ended and answers ReturnValue. On the main thread
  // pending Synchronize calls are served meanwhile, so a thread that synchronises can end.
  DWORD WaitFor();
  void TerminateAndWait();

  bool Terminated() const { return terminated_; }
  bool Finished() const { return finished_; }
  bool Suspended() const { return suspended_; }
  bool FreeOnTerminate() const { return freeOnTerminate_; }
  void SetFreeOnTerminate(bool v) { freeOnTerminate_ = v; }
  HANDLE Handle() const { return handle_; }
  DWORD ThreadID() const { return threadId_; }
  int ReturnValue() const { return returnValue_; }
  void SetReturnValue(int v) { returnValue_ = v; }
  TThreadPriority Priority() const { return priority_; }
  void SetPriority(TThreadPriority p);
  // The exception that escaped Execute, owned by the thread object; null when none.
  const Exception* FatalException() const;
  std::exception_ptr FatalExceptionPtr() const { return fatal_; }

  TNotifyEvent OnTerminate;

  // Runs method on the main thread and waits for it; an exception it raises is raised
  // again in the calling thread. On the main thread the method runs at once.
  void Synchronize(const TThreadMethod& method);
  static void Synchronize(TThread* thread, const TThreadMethod& method);
  // Runs method on the main thread later, without waiting.
  void Queue(const TThreadMethod& method);
  static void Queue(TThread* thread, const TThreadMethod& method);
  static void RemoveQueuedEvents(TThread* thread);
  static DWORD CurrentThreadID();
  static bool IsMainThread();

 protected:
  virtual void Execute() = 0;
  virtual void DoTerminate();
  // The order every thread object follows when its thread function runs.
  static DWORD ThreadProc(void* self);

 private:
  HANDLE handle_ = nullptr;
  DWORD threadId_ = 0;
  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
  std::atomic<bool> suspended_{false};
  std::atomic<bool> started_{false};
  std::atomic<bool> freeOnTerminate_{false};
  bool createSuspended_ = false;
  std::atomic<int> returnValue_{0};
  TThreadPriority priority_ = tpNormal;
  std::exception_ptr fatal_;
};

// The application's exception handler, installed by the application object: called from
// inside a catch block with the sender; it reads the exception being handled. Unset, code
// that would report an exception there lets it go.
extern std::function<void(TObject* Sender)> ApplicationHandleException;

// Runs the methods that threads have queued for the main thread; call it on the main
// thread (the message loop does). Waits up to timeoutMs for one to arrive. True when any ran.
bool CheckSynchronize(DWORD timeoutMs = 0);
// Set by the window layer: called whenever a method is queued for the main thread, so an
// idle message loop wakes up and runs CheckSynchronize.
void SetWakeMainThread(std::function<void()> wake);

// ---- Streams -----------------------------------------------------------------------------

enum TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };
constexpr WORD soFromBeginning = 0, soFromCurrent = 1, soFromEnd = 2;

constexpr WORD fmCreate = 0xFFFF;
constexpr WORD fmOpenRead = 0x0000;
constexpr WORD fmOpenWrite = 0x0001;
constexpr WORD fmOpenReadWrite = 0x0002;
constexpr WORD fmShareCompat = 0x0000;
constexpr WORD fmShareExclusive = 0x0010;
constexpr WORD fmShareDenyWrite = 0x0020;
constexpr WORD fmShareDenyRead = 0x0030;
constexpr WORD fmShareDenyNone = 0x0040;

class TStream : public TObject {
 public:
  virtual std::int32_t Read(void* buffer, std::int32_t count) = 0;
  virtual std::int32_t Write(const void* buffer, std::int32_t count) = 0;
  // Streams override one of the two seeks; each default goes through the other.
  virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin);
  virtual std::int32_t Seek(std::int32_t offset, WORD origin);
  virtual std::int64_t GetSize();
  virtual void SetSize(std::int64_t newSize);

  std::int64_t Position() { return Seek(std::int64_t{0}, soCurrent); }
  void SetPosition(std::int64_t pos) { Seek(pos, soBeginning); }
  std::int64_t Size() { return GetSize(); }

  void ReadBuffer(void* buffer, std::int64_t count);         // raises EReadError "Stream read error"
  void WriteBuffer(const void* buffer, std::int64_t count);  // raises EWriteError "Stream write error"
  // Copies count bytes from source (0: all of it from its start); answers the bytes copied.
  std::int64_t CopyFrom(TStream* source, std::int64_t count);
};

class THandleStream : public TStream {
 public:
  explicit THandleStream(HANDLE handle) : handle_(handle) {}
  std::int32_t Read(void* buffer, std::int32_t count) override;
  std::int32_t Write(const void* buffer, std::int32_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  using TStream::Seek;
  void SetSize(std::int64_t newSize) override;
  HANDLE Handle() const { return handle_; }

 protected:
  HANDLE handle_;
};

// The access and sharing of a file-stream mode: access from the low two bits (0 read,
// 1 write, 2 both), sharing from bits 4 to 7 (0 and 1 none, 2 others may read, 3 others
// may write, 4 others may do both).
DWORD FileModeAccess(WORD mode);
DWORD FileModeShare(WORD mode);

class TFileStream : public THandleStream {
 public:
  // fmCreate creates or truncates (read and write, no sharing); any other mode opens an
  // existing file. Failures raise EFCreateError / EFOpenError with the expanded file name
  // and the system's message.
  TFileStream(const WideString& FileName, WORD Mode);
  TFileStream(const WideString& FileName, WORD Mode, DWORD Rights);
  ~TFileStream() override;
  const WideString& FileName() const { return fileName_; }

 private:
  WideString fileName_;
};

class TCustomMemoryStream : public TStream {
 public:
  std::int32_t Read(void* buffer, std::int32_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  using TStream::Seek;
  void SaveToStream(TStream* stream);
  // Writes beside the file and renames over it, so a failed save leaves the old file.
  void SaveToFile(const WideString& fileName);
  void* Memory() { return data_; }
  std::int64_t GetSize() override { return size_; }

 protected:
  void SetPointer(void* data, std::int64_t size) {
    data_ = static_cast<char*>(data);
    size_ = size;
  }
  char* data_ = nullptr;
  std::int64_t size_ = 0;
  std::int64_t position_ = 0;
};

class TMemoryStream : public TCustomMemoryStream {
 public:
  ~TMemoryStream() override;
  std::int32_t Write(const void* buffer, std::int32_t count) override;
  void SetSize(std::int64_t newSize) override;
  void Clear();
  void LoadFromStream(TStream* stream);
  void LoadFromFile(const WideString& fileName);
  std::int64_t Capacity() const { return capacity_; }
  void SetCapacity(std::int64_t newCapacity);

 private:
  std::int64_t capacity_ = 0;
};

// A read-only stream over an embedded program resource; EResNotFound when it is missing.
class TResourceStream : public TCustomMemoryStream {
 public:
  TResourceStream(HINSTANCE instance, const WideString& resName, const WCHAR* resType);
  TResourceStream(HINSTANCE instance, int resId, const WCHAR* resType);
  std::int32_t Write(const void* buffer, std::int32_t count) override;
};

// A stream over an 8-bit string; writes overwrite and extend it.
class TStringStream : public TStream {
 public:
  explicit TStringStream(std::string data = {}) : data_(std::move(data)) {}
  std::int32_t Read(void* buffer, std::int32_t count) override;
  std::int32_t Write(const void* buffer, std::int32_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  using TStream::Seek;
  void SetSize(std::int64_t newSize) override;
  std::string ReadString(std::int32_t count);
  void WriteString(const std::string& s) { Write(s.data(), static_cast<std::int32_t>(s.size())); }
  const std::string& DataString() const { return data_; }

 private:
  std::string data_;
  std::int64_t position_ = 0;
};

// Replaces fileName with the bytes, through a temporary file in the same folder.
void SaveFileAtomically(const WideString& fileName, const void* data, std::size_t size);

// ---- TStrings ----------------------------------------------------------------------------

enum class TTextEncoding { Ansi, UTF8, Unicode, BigEndianUnicode };
enum TDuplicates { dupIgnore, dupAccept, dupError };

class TStrings : public TObject {
 public:
  ~TStrings() override = default;

  virtual int Count() const = 0;
  virtual WideString Get(int index) const = 0;
  virtual void Put(int index, const WideString& s);
  virtual TObject* GetObject(int index) const;
  virtual void PutObject(int index, TObject* obj);
  virtual void Clear() = 0;
  virtual void Delete(int index) = 0;
  virtual void Insert(int index, const WideString& s) = 0;
  virtual void InsertObject(int index, const WideString& s, TObject* obj);
  virtual int Add(const WideString& s);
  virtual int AddObject(const WideString& s, TObject* obj);
  void Append(const WideString& s) { Add(s); }
  void AddStrings(const TStrings& other);
  virtual void Assign(const TStrings& source);
  virtual void Exchange(int index1, int index2);
  virtual void Move(int curIndex, int newIndex);
  virtual int IndexOf(const WideString& s) const;
  int IndexOfName(const WideString& name) const;
  int IndexOfObject(const TObject* obj) const;
  bool Equals(const TStrings& other) const;
  WideString operator[](int index) const { return Get(index); }
  WideString Strings(int index) const { return Get(index); }

  // name=value lines
  WideString Names(int index) const;
  WideString ValueFromIndex(int index) const;
  WideString Values(const WideString& name) const;
  // An empty value removes the line, as the class library does.
  void SetValue(const WideString& name, const WideString& value);

  WideString Text() const;
  virtual void SetText(std::u16string_view text);
  WideString CommaText() const;
  void SetCommaText(std::u16string_view text);
  WideString DelimitedText() const;
  void SetDelimitedText(std::u16string_view text);

  char16_t Delimiter = u',';
  char16_t QuoteChar = u'"';
  char16_t NameValueSeparator = u'=';
  bool StrictDelimiter = false;
  WideString LineBreak = u"\r\n";

  void BeginUpdate();
  void EndUpdate();
  int UpdateCount() const { return updateCount_; }

  // Reads text with a byte-order mark as UTF-8 or UTF-16 (LE/BE); without one as the
  // given encoding (ANSI by default). Saving writes the encoding the text was loaded with,
  // with its byte-order mark.
  void LoadFromFile(const WideString& fileName);
  void LoadFromFile(const WideString& fileName, TTextEncoding encoding);
  void LoadFromStream(TStream* stream);
  void LoadFromStream(TStream* stream, TTextEncoding encoding);
  void SaveToFile(const WideString& fileName);
  void SaveToFile(const WideString& fileName, TTextEncoding encoding);
  void SaveToStream(TStream* stream);
  void SaveToStream(TStream* stream, TTextEncoding encoding);
  TTextEncoding Encoding() const { return encoding_; }
  bool WriteBOM = true;

 protected:
  virtual void SetUpdateState(bool /*updating*/) {}
  virtual int CompareStrings(const WideString& a, const WideString& b) const;
  [[noreturn]] void Error(const char16_t* msg, int data) const;
  std::string EncodeText(TTextEncoding encoding) const;

 private:
  int updateCount_ = 0;
  TTextEncoding encoding_ = TTextEncoding::Ansi;
};

class TStringList;
using TStringListSortCompare = int (*)(TStringList* list, int index1, int index2);

class TStringList : public TStrings {
 public:
  TStringList() = default;
  explicit TStringList(bool ownsObjects) : OwnsObjects(ownsObjects) {}
  ~TStringList() override;

  int Count() const override { return static_cast<int>(items_.size()); }
  WideString Get(int index) const override;
  void Put(int index, const WideString& s) override;
  TObject* GetObject(int index) const override;
  void PutObject(int index, TObject* obj) override;
  void Clear() override;
  void Delete(int index) override;
  void Insert(int index, const WideString& s) override;
  void InsertObject(int index, const WideString& s, TObject* obj) override;
  int Add(const WideString& s) override;
  int AddObject(const WideString& s, TObject* obj) override;
  void Exchange(int index1, int index2) override;
  int IndexOf(const WideString& s) const override;
  // Binary search of a sorted list: true and the index when found, else the insertion point.
  virtual bool Find(const WideString& s, int& index) const;
  virtual void Sort();
  virtual void CustomSort(TStringListSortCompare compare);

  bool Sorted() const { return sorted_; }
  void SetSorted(bool v);
  bool CaseSensitive() const { return caseSensitive_; }
  void SetCaseSensitive(bool v);
  TDuplicates Duplicates = dupIgnore;
  bool OwnsObjects = false;
  TNotifyEvent OnChange;
  TNotifyEvent OnChanging;

 protected:
  void SetUpdateState(bool updating) override;
  int CompareStrings(const WideString& a, const WideString& b) const override;
  virtual void Changed();
  virtual void Changing();
  void InsertItem(int index, const WideString& s, TObject* obj);

 private:
  struct Item {
    WideString str;
    TObject* obj = nullptr;
  };
  void checkIndex(int index) const;
  std::vector<Item> items_;
  bool sorted_ = false;
  bool caseSensitive_ = false;
};
