// Shared ground of the media front-ends: the reference-counted source interfaces, the
// binding tables of the media libraries loaded at run time, and the processing
// front-end that puts volume, fades and format conversion between a source and its user.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "platform/WinDef.h"
#include "platform/kernel/Modules.h"
#include "platform/rtl/UString.h"
#include "vendor/QF_DecMgr/QfMedia.h"

// ---- reference counting ---------------------------------------------------------------

// Base of the media interfaces: objects live while an interface reference holds them.
class IMediaInterface {
 public:
  virtual int AddRef() = 0;
  virtual int Release() = 0;

 protected:
  virtual ~IMediaInterface() = default;
};

// Counts references; freed when the last one goes. A new object starts at 0, so the
// first interface reference taken owns it.
class TMediaInterfacedObject : public virtual IMediaInterface {
 public:
  int AddRef() override { return ++refCount_; }
  int Release() override {
    int n = --refCount_;
    if (n == 0) delete this;
    return n;
  }

 protected:
  ~TMediaInterfacedObject() override = default;

 private:
  std::atomic<int> refCount_{0};
};

// One interface reference: AddRef on taking, Release on letting go.
template <typename T>
class TMediaIntf {
 public:
  TMediaIntf() = default;
  TMediaIntf(T* p) : p_(p) {  // NOLINT: converting, as interface assignment is
    if (p_) p_->AddRef();
  }
  TMediaIntf(const TMediaIntf& o) : TMediaIntf(o.p_) {}
  TMediaIntf(TMediaIntf&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  ~TMediaIntf() { reset(); }
  TMediaIntf& operator=(TMediaIntf o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  void reset() {
    if (T* p = p_) {
      p_ = nullptr;
      p->Release();
    }
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  bool operator==(const TMediaIntf& o) const { return p_ == o.p_; }

 private:
  T* p_ = nullptr;
};

class IVideoDecoder : public virtual IMediaInterface {
 public:
  virtual void* GetHandle() = 0;  // the library handle, null when there is none
  virtual const QfVideoInfo* GetVideoInfo() = 0;
};

class IAudioDecoder : public virtual IMediaInterface {
 public:
  virtual void* GetHandle() = 0;
  virtual const QfAudioInfo* GetAudioInfo() = 0;
};

// ---- binding tables -------------------------------------------------------------------

// One function a front-end binds: by name, or by ordinal when Name is null.
struct TMediaProcRef {
  const char* Name;
  int Ordinal;
};

// One table per library and process: the library, whether its session was started, and
// the bound functions in the order the front-end lists them (null where missing).
struct TMediaLibTable {
  HMODULE Handle = nullptr;
  bool Initialized = false;
  std::vector<FARPROC> Procs;
  std::mutex Lock;

  template <typename Fn>
  Fn Proc(std::size_t index) const {
    return index < Procs.size() ? reinterpret_cast<Fn>(Procs[index]) : nullptr;
  }
};

// Loads the library once and binds every listed function. When the load fails it
// raises RaiseDllLoadError's error; when that raises nothing it answers false.
bool BindMediaLibrary(TMediaLibTable& table, const WideString& fileName,
                      std::span<const TMediaProcRef> procs);
void UnbindMediaLibrary(TMediaLibTable& table);

// Raises EOSError "System Error.  Code: %d.\r\n%s" and CR LF and the library name when
// the last error is not 0; otherwise returns and the caller reports failure.
void RaiseDllLoadError(const WideString& libraryName);

// Packs the first up to four characters into a code whose unused bytes are blanks.
std::uint32_t StrToFourCC(const AnsiString& text);

// ---- processing front-end -------------------------------------------------------------

extern const WideString kDataProcessLib;  // "QF_DataProcess.dll"

// Options record of a video processor: four 32-bit integers.
struct TVideoProcessOptions {
  std::int32_t Values[4] = {0, 0, 0, 0};
};

class TVideoMediaProcessor : public TMediaInterfacedObject, public IVideoDecoder {
 public:
  TVideoMediaProcessor(IVideoDecoder* source, const TVideoProcessOptions& options, double value);
  void* GetHandle() override { return FHandle; }
  const QfVideoInfo* GetVideoInfo() override;

 protected:
  ~TVideoMediaProcessor() override;

 private:
  void* FHandle = nullptr;
  TMediaIntf<IVideoDecoder> FSource;
  bool FOwnsHandle = false;
  QfVideoInfo FInfo;
};

class TAudioMediaProcessor : public TMediaInterfacedObject, public IAudioDecoder {
 public:
  // 0 for rate, channels and bits keeps the source's format.
  TAudioMediaProcessor(IAudioDecoder* source, std::int32_t sampleRate, std::int32_t channels,
                       std::int32_t bitsPerSample, std::int32_t option);
  void* GetHandle() override { return FHandle; }
  const QfAudioInfo* GetAudioInfo() override;
  // Times in seconds of the source file.
  void SetFadeInOutTime(double fadeInStart, double fadeInLength, double fadeOutStart, double fadeOutLength);
  void SetVolume(std::int32_t percent);  // 100 = unchanged

 protected:
  ~TAudioMediaProcessor() override;

 private:
  void* FHandle = nullptr;
  TMediaIntf<IAudioDecoder> FSource;
  QfAudioInfo FInfo;
};
