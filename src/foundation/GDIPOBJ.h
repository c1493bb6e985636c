// The suite's object layer over the GDI+ flat API: wrapper objects that own one native
// object each, one failure convention (a failing status raises an exception of the GDI+
// family), the kept source bytes of GIF and metafile images (so they save back byte for
// byte), encoder lookup and parameters, property items, and the image animator that
// plays multi-frame images on one worker thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "foundation/GDIPAPI.h"
#include "platform/rtl/Exceptions.h"
#include "vcl/Classes.h"

// ---- Exceptions -------------------------------------------------------------------------

QF_DECLARE_EXCEPTION(GDIPlusException, Exception);
QF_DECLARE_EXCEPTION(ExternalException, GDIPlusException);
QF_DECLARE_EXCEPTION(ArgumentException, GDIPlusException);
QF_DECLARE_EXCEPTION(OutOfMemoryException, GDIPlusException);
QF_DECLARE_EXCEPTION(InvalidOperationException, GDIPlusException);
QF_DECLARE_EXCEPTION(NotImplementedException, GDIPlusException);
QF_DECLARE_EXCEPTION(FileNotFoundException, GDIPlusException);
QF_DECLARE_EXCEPTION(OverflowException, GDIPlusException);

// A new exception of the class and message mapped from the status (not raised); writes
// one "GDIPlus Exception: %d - %s" line to the debug output.
std::unique_ptr<GDIPlusException> GdiplusStatusToException(INT status);
[[noreturn]] void RaiseGdiplusStatus(INT status);

// Lines written to the debug output go here; tests may replace it.
using TDebugOutputProc = void (*)(const std::string& line);
void SetGdiplusDebugOutput(TDebugOutputProc proc);

// A negative COM result raises Exception with the system's text for the code.
void CheckOleResult(HRESULT result);

// ---- Streams ----------------------------------------------------------------------------

enum TStreamOwnership { soReference, soOwned };

// An IStream over a class-library stream. Positions and sizes seen through IStream are
// relative to the stream's position when the adapter was made; the image-bytes view sees
// the whole stream. Reference counted: made with a count of 0, freed by the last Release.
// No exception leaves an interface call; each becomes the COM code of that call.
class TGPStreamAdapter final : public IStream, public IImageBytes {
 public:
  TGPStreamAdapter(TStream* stream, TStreamOwnership ownership = soReference);
  TGPStreamAdapter(const TGPStreamAdapter&) = delete;
  TGPStreamAdapter& operator=(const TGPStreamAdapter&) = delete;

  HRESULT QueryInterface(const GUID& iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT Read(void* buffer, ULONG count, ULONG* read) override;
  HRESULT Write(const void* buffer, ULONG count, ULONG* written) override;
  HRESULT Seek(LONGLONG move, DWORD origin, ULONGLONG* newPosition) override;
  HRESULT SetSize(ULONGLONG size) override;
  HRESULT CopyTo(IStream* destination, ULONGLONG count, ULONGLONG* read, ULONGLONG* written) override;
  HRESULT Commit(DWORD flags) override;
  HRESULT Revert() override;
  HRESULT LockRegion(ULONGLONG offset, ULONGLONG count, DWORD lockType) override;
  HRESULT UnlockRegion(ULONGLONG offset, ULONGLONG count, DWORD lockType) override;
  HRESULT Stat(STATSTG* stat, DWORD flags) override;
  HRESULT Clone(IStream** clone) override;

  HRESULT CountBytes(UINT* count) override;
  HRESULT LockBytes(UINT count, ULONG offset, const void** bytes) override;
  HRESULT UnlockBytes(const void* bytes, UINT count, ULONG offset) override;

  TStream* Stream() const { return FStream; }
  std::int64_t BasePosition() const { return FBasePosition; }

 private:
  ~TGPStreamAdapter();
  TStream* FStream;
  TStreamOwnership FOwnership;
  std::int64_t FBasePosition;
  std::atomic<ULONG> FRefCount{0};
};

// A class-library stream over an IStream (which it holds a reference to).
class TOleStream : public TStream {
 public:
  explicit TOleStream(IStream* stream);
  ~TOleStream() override;
  std::int32_t Read(void* buffer, std::int32_t count) override;
  std::int32_t Write(const void* buffer, std::int32_t count) override;
  // 64-bit positions throughout, so streams past 2 GB are read where they should be.
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  using TStream::Seek;

 private:
  IStream* FStream;
};

// ---- Wrapper objects --------------------------------------------------------------------

class TGdiplusBase {
 public:
  static void* operator new(size_t size);
  static void operator delete(void* ptr);
  virtual ~TGdiplusBase() = default;
};

class TGPImageAttributes;

class TGPImage : public TGdiplusBase {
 public:
  // Wraps an existing native image, owning it.
  TGPImage(GpImage* native, INT lastStatus);
  ~TGPImage() override;
  TGPImage(const TGPImage&) = delete;
  TGPImage& operator=(const TGPImage&) = delete;

  static TGPImage* FromFile(const WideString& fileName, bool useEmbeddedColorManagement = false);
  // Loads size bytes of the stream from its position (0: the rest of it) through a memory
  // copy; the stream ends up after the bytes taken.
  static TGPImage* FromStream(TStream* stream, std::int64_t size = 0,
                              bool useEmbeddedColorManagement = false);
  static TGPImage* FromIStream(IStream* stream, bool useEmbeddedColorManagement = false);
  // Loads from encoded bytes in memory.
  static TGPImage* FromBytes(const BYTE* data, size_t size);
  // none for a null handle; a bitmap or metafile wrapper by the native type.
  static TGPImage* WrapNativeImage(GpImage* native);

  INT CheckStatus(INT status);
  GpImage* NativeImage() const { return FNativeImage; }
  INT LastStatus() const { return FLastStatus; }
  const std::vector<BYTE>* SourceBytes() const { return FSourceBytes.get(); }

  UINT GetFlags();
  GUID GetRawFormat();
  INT GetWidth();  // bounds truncated to integers
  INT GetHeight();
  PixelFormat GetPixelFormat();
  UINT GetFrameCount(const GUID& dimension);
  void SelectActiveFrame(const GUID& dimension, UINT index);

  INT SaveWithEncoder(const WideString& fileName, const ImageCodecInfo& codec,
                      const std::vector<EncoderParameter>* params);
  INT SaveWithEncoder(std::vector<BYTE>& stream, const ImageCodecInfo& codec,
                      const std::vector<EncoderParameter>* params);
  INT SaveAs(const WideString& fileName, const GUID& format,
             const std::vector<EncoderParameter>* params = nullptr);
  INT SaveAs(std::vector<BYTE>& stream, const GUID& format,
             const std::vector<EncoderParameter>* params = nullptr);
  // Writes at the stream's position.
  INT SaveWithEncoder(TStream* stream, const ImageCodecInfo& codec,
                      const std::vector<EncoderParameter>* params);
  INT SaveAs(TStream* stream, const GUID& format, const std::vector<EncoderParameter>* params = nullptr);

  // A new image of at most that size, or none; never raises.
  TGPImage* GetThumbnail(UINT width, UINT height);
  void MakeColorTransparent(ARGB color);

  // Keeps the complete encoded bytes when the image is a GIF, WMF or EMF.
  void KeepSourceBytes(const BYTE* data, size_t size);
  void KeepSourceBytesFromFile(const WideString& fileName);
  // The whole stream from position 0; its position is restored.
  void KeepSourceBytes(TStream* source);

 protected:
  GpImage* FNativeImage = nullptr;
  bool FOwnsNative = true;
  INT FLastStatus = 0;
  std::unique_ptr<std::vector<BYTE>> FSourceBytes;

  friend class TGPBitmap;
};

class TGPBitmap : public TGPImage {
 public:
  using TGPImage::TGPImage;
  static TGPBitmap* CreateFromFile(const WideString& fileName, bool useEmbeddedColorManagement = false);
  static TGPBitmap* CreateFromStream(TStream* stream, bool useEmbeddedColorManagement = false,
                                     std::int64_t size = 0);
  static TGPBitmap* CreateFromBytes(const BYTE* data, size_t size);
  static TGPBitmap* CreateWithFormat(INT width, INT height, PixelFormat format);
  static TGPBitmap* CreateFromHBITMAP(HBITMAP bitmap, HPALETTE palette);

  void LockBits(const GpRect& rect, UINT flags, PixelFormat format, BitmapData& data);
  void UnlockBits(BitmapData& data);
};

class TGPMetafile : public TGPImage {
 public:
  using TGPImage::TGPImage;
};

class TGPGraphics : public TGdiplusBase {
 public:
  explicit TGPGraphics(HDC dc);
  explicit TGPGraphics(TGPImage* image);  // none gives an object without native graphics
  ~TGPGraphics() override;
  TGPGraphics(const TGPGraphics&) = delete;
  TGPGraphics& operator=(const TGPGraphics&) = delete;
  static TGPGraphics* FromHDC(HDC dc) { return new TGPGraphics(dc); }

  INT CheckStatus(INT status);
  GpGraphics* NativeGraphics() const { return FNativeGraphics; }
  INT LastStatus() const { return FLastStatus; }

  void Clear(ARGB color);
  void DrawImage(TGPImage* image, REAL x, REAL y, REAL width, REAL height);
  void DrawImageRectI(TGPImage* image, INT x, INT y, INT width, INT height);
  void DrawImageRectRectI(TGPImage* image, const GpRect& dest, INT srcX, INT srcY, INT srcWidth,
                          INT srcHeight, GpUnit unit, TGPImageAttributes* attributes = nullptr);
  void SetInterpolationMode(InterpolationMode mode);
  void SetSmoothingMode(SmoothingMode mode);
  void SetPixelOffsetMode(PixelOffsetMode mode);
  void SetPageUnit(GpUnit unit);
  GraphicsState Save();
  void Restore(GraphicsState state);

 private:
  GpGraphics* FNativeGraphics = nullptr;
  INT FLastStatus = 0;
};

class TGPImageAttributes : public TGdiplusBase {
 public:
  TGPImageAttributes();
  ~TGPImageAttributes() override;
  TGPImageAttributes(const TGPImageAttributes&) = delete;
  TGPImageAttributes& operator=(const TGPImageAttributes&) = delete;
  INT CheckStatus(INT status);
  GpImageAttributes* NativeImageAttr() const { return FNativeImageAttr; }
  void SetColorKey(ARGB low, ARGB high, ColorAdjustType type = ColorAdjustTypeDefault);
  void SetColorMatrix(const ColorMatrix& matrix, ColorAdjustType type = ColorAdjustTypeDefault);

 private:
  GpImageAttributes* FNativeImageAttr = nullptr;
  INT FLastStatus = 0;
};

// ---- Encoders, parameters, property items, palettes --------------------------------------

using TImageCodecInfoDynArray = std::vector<ImageCodecInfo>;
using TEncoderParameterDynArray = std::vector<EncoderParameter>;
struct TGPEncoderParameters {
  TEncoderParameterDynArray Items;
};

TImageCodecInfoDynArray GetImageEncoders();
ImageCodecInfo FindEncoder(const GUID& format);
void InitEncoderParameters(TGPEncoderParameters& params, INT n);
void SetEncoderParameterCount(TGPEncoderParameters& params, INT n);
void SetEncoderParameter(TGPEncoderParameters& params, INT index, const EncoderParameter& entry);
EncoderParameter MakeLongEncoderParameter(const GUID& guid, LONG value);
void FreeEncoderParameters(TGPEncoderParameters& params);
// A new block (count, then entries) allocated with GdipAlloc; the caller frees it with
// GdipFree. None for no entries.
EncoderParameters* BuildEncoderParametersBlock(const TEncoderParameterDynArray& params);

struct TGPPropertyItem {
  PROPID Id = 0;
  ULONG Length = 0;
  WORD Type = 0;
  std::vector<BYTE> Value;
};
void CopyPropertyItem(const PropertyItem& item, TGPPropertyItem& result);
WideString PropertyItemToString(const TGPPropertyItem& item);
// Reads a property item of the image; false when it has none with that id.
bool GetPropertyItem(TGPImage* image, PROPID id, TGPPropertyItem& result);

using TGPColorPalette = std::vector<BYTE>;
void SetPaletteSize(TGPColorPalette& palette, INT byteSize);
ColorPalette* PaletteOf(TGPColorPalette& palette);

// ---- Start-up ----------------------------------------------------------------------------

void InitGdiplus();
void DoneGdiplus();
bool GdiplusStarted();

// ---- Image animator -----------------------------------------------------------------------

class TGPImageAnimator;
using TGPFrameChangedCode = void (*)(void* data, TGPImageAnimator* sender);
// A method pointer: the code and the object it is called on.
struct TGPFrameChangedEvent {
  TGPFrameChangedCode Code = nullptr;
  void* Data = nullptr;
  explicit operator bool() const { return Code != nullptr; }
};

class TGPImageAnimator {
 public:
  explicit TGPImageAnimator(TGPImage* image);
  TGPImage* Image() const { return FImage; }
  UINT CurrentFrame() const { return FCurrentFrame.load(); }
  UINT FrameCount() const { return FFrameCount; }
  bool Animated() const { return FAnimated; }
  const std::vector<INT>& FrameDelays() const { return FFrameDelays; }
  bool FrameChanged() const { return FFrameChanged.load(); }
  TGPFrameChangedEvent Handler;

  void AdvanceTime();  // one 50 ms tick, on the worker thread
  void SetFrame(INT index);
  void MarkFrameChanged();
  bool TakeFrameChanged() { return FFrameChanged.exchange(false); }

 private:
  TGPImage* FImage;
  std::atomic<UINT> FCurrentFrame{0};
  UINT FFrameCount = 1;
  bool FAnimated = false;
  std::atomic<INT> FFrameTimer{0};
  std::vector<INT> FFrameDelays;
  std::atomic<bool> FFrameChanged{false};
  class TGPImageList* FOwner = nullptr;  // the list whose changed flag this marks
  friend class TGPImageList;
};

class TGPImageList {
 public:
  ~TGPImageList();
  void Add(TGPImageAnimator* animator);
  void Remove(TGPImage* image, TGPFrameChangedCode handler);  // null handler: any
  void Clear();
  void PaintChanged();
  INT Count() const;
  std::atomic<bool> Changed{false};
  std::shared_mutex& Lock() const { return FLock; }
  // Under the lock held by the caller.
  std::vector<std::unique_ptr<TGPImageAnimator>>& Items() { return FItems; }

 private:
  friend class TGPAnimatorThread;
  void removeLocked(TGPImage* image, TGPFrameChangedCode handler);
  void addLocked(TGPImageAnimator* animator);
  std::vector<std::unique_ptr<TGPImageAnimator>> FItems;
  mutable std::shared_mutex FLock;
};

// How the worker asks the user-interface thread to repaint: at most one request is pending
// at a time. By default it posts message 2025 to the worker's message-only notification
// window, whose procedure (on the UI thread) runs ProcessImageAnimatorNotify; a poster set
// here replaces the message.
constexpr UINT WM_GPANIMATOR_REPAINT = 2025;  // WM_USER + 1001
using TGPAnimatorPostProc = void (*)();
void SetImageAnimatorPoster(TGPAnimatorPostProc proc);
bool ImageAnimatorNotifyPending();
void ProcessImageAnimatorNotify();  // on the UI thread: repaint the changed animators

class TGPAnimatorThread {
 public:
  TGPAnimatorThread();
  ~TGPAnimatorThread();  // terminates, wakes and joins the worker
  TGPAnimatorThread(const TGPAnimatorThread&) = delete;
  TGPAnimatorThread& operator=(const TGPAnimatorThread&) = delete;

  // False when the worker has already decided to end (the caller starts a new thread).
  bool AddAnimator(TGPImageAnimator* animator);
  void RemoveImage(TGPImage* image, TGPFrameChangedCode handler);
  void TickAll();
  TGPImageList& List() { return FList; }
  bool Terminated() const { return FTerminated.load(); }
  bool Running() const { return FStarted && !FFinished.load(); }
  // True only for the first caller: the worker's idle exit and the UI thread's removal of
  // the last image can both decide to retire the same worker, which must be freed once.
  bool MarkRetired() { return !FRetired.exchange(true); }

  // The message-only window made on the thread that made this object (the UI thread).
  HWND NotifyWindow() const { return FNotifyWindow; }
  // Marks a repaint request and posts it unless one is pending already.
  void PostNotify();
  bool NotifyPending() const { return FNotifyPending.load(); }
  bool TakeNotify() { return FNotifyPending.exchange(false); }

  // Tick and idle times; tests shorten them.
  static inline std::atomic<int> TickMs{50};
  static inline std::atomic<int> IdleMs{8000};

 private:
  void Execute();
  void Start();
  TGPImageList FList;
  std::thread FThread;
  bool FStarted = false;
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FExiting{false};  // decided under the list's write lock
  std::atomic<bool> FFinished{false};
  std::atomic<bool> FRetired{false};
  std::atomic<bool> FNotifyPending{false};
  HWND FNotifyWindow = nullptr;
  std::mutex FWakeMutex;
  std::condition_variable FWake;
  bool FWakeSet = false;
};

TGPImageAnimator* AnimateImage(TGPImage* image, TGPFrameChangedEvent handler);
void StopAnimateImage(TGPImage* image, TGPFrameChangedCode handler);
void SyncAnimatorFrame(TGPImageAnimator* animator);
TGPAnimatorThread* CurrentImageAnimatorThread();
void EnsureImageAnimatorThread();
void FreeImageAnimatorThread();
bool IsAnimatedImage(TGPImage* image, UINT* frameCount = nullptr);
