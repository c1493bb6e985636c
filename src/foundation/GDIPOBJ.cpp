/*
 * Wraps GDI+ for the suite: status codes become typed exceptions, class-library streams and COM
 * IStreams are adapted to each other, and images, bitmaps, graphics, image attributes, encoders
 * and property items get thin wrappers. Images whose raw format is GIF, WMF or EMF keep their
 * source bytes, and a save to that same format, or with a zero codec, writes those bytes instead
 * of encoding. For animation, AnimateImage puts an animator into the list of one process-wide
 * worker thread. The worker advances frames and asks the UI thread to repaint through a
 * message-only window or a set poster. The UI thread then selects frames and calls the handlers;
 * ended workers are retired and freed there. A static object starts GDI+ on load and shuts it down
 * on exit.
 */
#include "foundation/GDIPOBJ.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/kernel/WinError.h"
#include "platform/user/WinUser.h"

namespace {

// ---- Status mapping ---------------------------------------------------------------------

enum class Family {
  // Selects which exception class a status raises.
  External,
  Argument,
  OutOfMemory,
  InvalidOperation,
  NotImplemented,
  FileNotFound,
  Overflow
};

struct StatusEntry {
  Family family;
  const char* message;
};

// Indexed directly by the GDI+ status value; entry 0 also serves every value outside 1 to 20.
constexpr StatusEntry kStatusTable[] = {
    {Family::External, "GdiplusUnknown"},  // 0 is never raised; mapped like an unknown value
    {Family::External, "GdiplusGenericError"},
    {Family::Argument, "GdiplusInvalidParameter"},
    {Family::OutOfMemory, "GdiplusOutOfMemory"},
    {Family::InvalidOperation, "GdiplusObjectBusy"},
    {Family::OutOfMemory, "GdiplusInsufficientBuffer"},
    {Family::NotImplemented, "GdiplusNotImplemented"},
    {Family::External, "GdiplusGenericError"},  // Win32Error reads as a generic error
    {Family::InvalidOperation, "GdiplusWrongState"},
    {Family::External, "GdiplusAborted"},
    {Family::FileNotFound, "GdiplusFileNotFound"},
    {Family::Overflow, "GdiplusOverflow"},
    {Family::External, "GdiplusAccessDenied"},
    {Family::Argument, "GdiplusUnknownImageFormat"},
    {Family::Argument, "GdiplusFontFamilyNotFound"},
    {Family::Argument, "GdiplusFontStyleNotFound"},
    {Family::Argument, "GdiplusNotTrueTypeFont_NoName"},
    {Family::External, "GdiplusUnsupportedGdiplusVersion"},
    {Family::External, "GdiplusNotInitialized"},
    {Family::Argument, "GdiplusPropertyNotFoundError"},
    {Family::Argument, "GdiplusPropertyNotSupportedError"},
};

// Writes to stderr only while the QF_DEBUG_OUTPUT environment variable is set.
void defaultDebugOutput(const std::string& line) {
  // The debugger output of the platform: visible only when asked for.
  if (std::getenv("QF_DEBUG_OUTPUT")) std::fprintf(stderr, "%s\n", line.c_str());
}
// Receives one line per converted status; SetGdiplusDebugOutput replaces it, and a null procedure
// puts the default back.
TDebugOutputProc gDebugOutput = defaultDebugOutput;

// Family::External and any unlisted family fall through to ExternalException.
std::unique_ptr<GDIPlusException> makeException(Family family, const char* message) {
  switch (family) {
    case Family::Argument:
      return std::make_unique<ArgumentException>(message);
    case Family::OutOfMemory:
      return std::make_unique<OutOfMemoryException>(message);
    case Family::InvalidOperation:
      return std::make_unique<InvalidOperationException>(message);
    case Family::NotImplemented:
      return std::make_unique<NotImplementedException>(message);
    case Family::FileNotFound:
      return std::make_unique<FileNotFoundException>(message);
    case Family::Overflow:
      return std::make_unique<OverflowException>(message);
    default:
      return std::make_unique<ExternalException>(message);
  }
}

[[noreturn]] void raiseOwned(std::unique_ptr<GDIPlusException> e) {
  // Raised as its own class so that callers can catch ArgumentException and the rest.
  if (auto* x = dynamic_cast<ArgumentException*>(e.get())) throw ArgumentException(*x);
  if (auto* x = dynamic_cast<OutOfMemoryException*>(e.get())) throw OutOfMemoryException(*x);
  if (auto* x = dynamic_cast<InvalidOperationException*>(e.get())) throw InvalidOperationException(*x);
  if (auto* x = dynamic_cast<NotImplementedException*>(e.get())) throw NotImplementedException(*x);
  if (auto* x = dynamic_cast<FileNotFoundException*>(e.get())) throw FileNotFoundException(*x);
  if (auto* x = dynamic_cast<OverflowException*>(e.get())) throw OverflowException(*x);
  if (auto* x = dynamic_cast<ExternalException*>(e.get())) throw ExternalException(*x);
  throw GDIPlusException(*e);
}

std::string narrowPath(const WideString& fileName) {
  // UTF-8 with backslashes turned into forward slashes for the host file system.
  std::string path = WideToUTF8(fileName);
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

bool readWholeFile(const WideString& fileName, std::vector<BYTE>& out) {
  std::ifstream in(narrowPath(fileName), std::ios::binary);
  if (!in) return false;
  // Reading to the end sets eof and fail but not bad, so only a real read error answers false.
  out.assign(std::istreambuf_iterator<char>(in), {});
  return !in.bad();
}

// Written beside the target and renamed over it, so a failed write leaves the old file.
bool writeWholeFile(const WideString& fileName, const std::vector<BYTE>& bytes) {
  const std::string path = narrowPath(fileName);
  // The process id keeps two processes writing the same target from sharing one temporary file.
  const std::string tmp = path + ".part" + std::to_string(::getpid());
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
      std::remove(tmp.c_str());
      return false;
    }
  }
  // The rename replaces the target in one step; on failure the temporary file is removed and the
  // old file stays.
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

bool keepsSourceBytes(const GUID& raw) {
  return raw == ImageFormatGIF || raw == ImageFormatWMF || raw == ImageFormatEMF;
}

// Windows-1252, the ANSI code page of the suite's text items.
char16_t ansiToWide(BYTE b) {
  // Only bytes 0x80 to 0x9F go through the table; every other byte keeps its value as a code
  // point.
  static constexpr char16_t k80[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                       0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                       0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                       0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
  return (b >= 0x80 && b < 0xA0) ? k80[b - 0x80] : static_cast<char16_t>(b);
}

// Startup token and startup success; DoneGdiplus clears both.
ULONG_PTR gToken = 0;
bool gStarted = false;

}  // namespace

std::unique_ptr<GDIPlusException> GdiplusStatusToException(INT status) {
  // For example status 2 selects Argument and "GdiplusInvalidParameter" and logs "GDIPlus
  // Exception: 2 - GdiplusInvalidParameter"; status 0 or 21 and above selects entry 0, an
  // ExternalException "GdiplusUnknown". The exception is returned, not raised.
  const bool known = status >= 1 && status < static_cast<INT>(std::size(kStatusTable));
  const StatusEntry& e = known ? kStatusTable[status] : kStatusTable[0];
  char line[160];
  std::snprintf(line, sizeof line, "GDIPlus Exception: %d - %s", status, e.message);
  gDebugOutput(line);
  return makeException(e.family, e.message);
}

// Never returns: raiseOwned throws on every path.
void RaiseGdiplusStatus(INT status) { raiseOwned(GdiplusStatusToException(status)); }

void SetGdiplusDebugOutput(TDebugOutputProc proc) { gDebugOutput = proc ? proc : defaultDebugOutput; }

void* TGdiplusBase::operator new(size_t size) {
  // Wrapper objects live in GDI+ memory; a null answer throws bad_alloc before any constructor
  // runs, and operator delete gives the memory back through GdipFree.
  void* p = GdipAlloc(size);
  if (!p) throw std::bad_alloc();
  return p;
}
void TGdiplusBase::operator delete(void* ptr) { GdipFree(ptr); }

// ---- Streams ------------------------------------------------------------------------------

void CheckOleResult(HRESULT result) {
  // Non-negative results such as S_OK and S_FALSE pass. The listed codes raise with their fixed
  // text, and any other failure uses the system message for the code.
  if (result >= 0) return;
  // The system's texts of the codes the stream interfaces answer.
  static constexpr struct {
    HRESULT code;
    const char* text;
  } kTexts[] = {
      {E_NOTIMPL, "Not implemented"},
      {E_NOINTERFACE, "No such interface supported"},
      {E_POINTER, "Invalid pointer"},
      {E_FAIL, "Unspecified error"},
      {E_UNEXPECTED, "Catastrophic failure"},
      {STG_E_INVALIDFUNCTION, "Unable to perform requested operation."},
      {STG_E_INVALIDPOINTER, "Invalid pointer error."},
      {STG_E_REVERTED,
       "The object has been invalidated by a revert operation above it in the transaction tree."},
      {STG_E_CANTSAVE, "Can't save."},
  };
  for (const auto& t : kTexts)
    if (t.code == result) throw Exception(t.text);
  throw Exception(SysErrorMessage(static_cast<DWORD>(result)));
}

TGPStreamAdapter::TGPStreamAdapter(TStream* stream, TStreamOwnership ownership)
    : FStream(stream), FOwnership(ownership), FBasePosition(stream ? stream->Position() : 0) {}

TGPStreamAdapter::~TGPStreamAdapter() {
  // A stream passed as soReference is left to its owner.
  if (FOwnership == soOwned) delete FStream;
}

HRESULT TGPStreamAdapter::QueryInterface(const GUID& iid, void** object) {
  if (!object) return E_POINTER;
  // IUnknown and IStream answer the same IStream view; a successful query adds one reference for
  // the caller.
  if (iid == IID_IUnknown || iid == IID_IStream) {
    *object = static_cast<IStream*>(this);
  } else if (iid == IID_IImageBytes) {
    *object = static_cast<IImageBytes*>(this);
  } else {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG TGPStreamAdapter::AddRef() { return ++FRefCount; }

ULONG TGPStreamAdapter::Release() {
  // The count is kept in a local because delete this ends the members.
  const ULONG left = --FRefCount;
  if (left == 0) delete this;
  return left;
}

HRESULT TGPStreamAdapter::Read(void* buffer, ULONG count, ULONG* read) {
  if (!buffer) return STG_E_INVALIDPOINTER;
  try {
    const std::int32_t n =
        FStream->Read(buffer, static_cast<std::int32_t>(std::min<ULONG>(count, INT32_MAX)));
    if (read) *read = static_cast<ULONG>(std::max(0, n));
    return S_OK;
  } catch (...) {
    // An exception from the stream is answered with S_FALSE.
    return S_FALSE;
  }
}

HRESULT TGPStreamAdapter::Write(const void* buffer, ULONG count, ULONG* written) {
  if (!buffer) return STG_E_INVALIDPOINTER;
  try {
    const std::int32_t n =
        FStream->Write(buffer, static_cast<std::int32_t>(std::min<ULONG>(count, INT32_MAX)));
    if (written) *written = static_cast<ULONG>(std::max(0, n));
    return S_OK;
  } catch (...) {
    // STG_E_CANTSAVE becomes "Can't save." when it passes back through CheckOleResult.
    return STG_E_CANTSAVE;
  }
}

HRESULT TGPStreamAdapter::Seek(LONGLONG move, DWORD origin, ULONGLONG* newPosition) {
  if (origin > STREAM_SEEK_END) return STG_E_INVALIDFUNCTION;
  try {
    // The full 64-bit move: cut to 32 bits it would land elsewhere in streams past 2 GB.
    const LONGLONG target = origin == STREAM_SEEK_SET ? FBasePosition + move : move;
    FStream->Seek(static_cast<std::int64_t>(target), static_cast<TSeekOrigin>(origin));
    if (newPosition) *newPosition = static_cast<ULONGLONG>(FStream->Position() - FBasePosition);
    return S_OK;
  } catch (...) {
    return STG_E_INVALIDPOINTER;
  }
}

HRESULT TGPStreamAdapter::SetSize(ULONGLONG size) {
  try {
    // The new size counts from the base; E_FAIL reports a stream that did not take it.
    FStream->SetSize(FBasePosition + static_cast<std::int64_t>(size));
    return FStream->Size() - FBasePosition == static_cast<std::int64_t>(size) ? S_OK : E_FAIL;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

HRESULT TGPStreamAdapter::CopyTo(IStream* destination, ULONGLONG count, ULONGLONG* read, ULONGLONG* written) {
  try {
    // The buffer is at most 1 MiB (1 << 20). A count of 0 gives an empty buffer, so the loop is
    // skipped and S_OK comes back with zero totals.
    std::vector<BYTE> buffer(static_cast<size_t>(std::min<ULONGLONG>(count, 1u << 20)));
    ULONGLONG totalRead = 0, totalWritten = 0;
    HRESULT result = S_OK;
    while (count > 0 && !buffer.empty()) {
      const ULONG want = static_cast<ULONG>(std::min<ULONGLONG>(count, buffer.size()));
      const std::int32_t got = FStream->Read(buffer.data(), static_cast<std::int32_t>(want));
      // The end of the source stops the copy with the result so far.
      if (got <= 0) break;
      totalRead += static_cast<ULONG>(got);
      ULONG put = 0;
      result = destination ? destination->Write(buffer.data(), static_cast<ULONG>(got), &put)
                           : STG_E_INVALIDPOINTER;
      // A short write is a failure; the bytes already put still count in the written total.
      if (SUCCEEDED(result) && put < static_cast<ULONG>(got)) result = E_FAIL;
      totalWritten += put;
      if (FAILED(result)) break;
      count -= static_cast<ULONG>(got);
    }
    if (read) *read = totalRead;
    if (written) *written = totalWritten;
    return result;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

// Commit has nothing to flush. Revert is refused and locking is not supported.
HRESULT TGPStreamAdapter::Commit(DWORD) { return S_OK; }
HRESULT TGPStreamAdapter::Revert() { return STG_E_REVERTED; }
HRESULT TGPStreamAdapter::LockRegion(ULONGLONG, ULONGLONG, DWORD) { return STG_E_INVALIDFUNCTION; }
HRESULT TGPStreamAdapter::UnlockRegion(ULONGLONG, ULONGLONG, DWORD) { return STG_E_INVALIDFUNCTION; }

HRESULT TGPStreamAdapter::Stat(STATSTG* stat, DWORD) {
  // A null STATSTG is answered with S_OK and nothing filled.
  if (!stat) return S_OK;
  try {
    *stat = STATSTG{};
    stat->type = STGTY_STREAM;
    // Only type, size (bytes from the base to the end) and the lock type are set; everything else,
    // the name included, stays zero.
    stat->cbSize = static_cast<ULONGLONG>(FStream->Size() - FBasePosition);
    stat->grfLocksSupported = LOCKTYPE_WRITE;
    return S_OK;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

HRESULT TGPStreamAdapter::Clone(IStream** clone) {
  // Clears the out pointer, so a caller reading it sees null.
  if (clone) *clone = nullptr;
  return E_NOTIMPL;
}

HRESULT TGPStreamAdapter::CountBytes(UINT* count) {
  if (!count) return E_POINTER;
  try {
    *count = static_cast<UINT>(FStream->Size());
    return S_OK;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

HRESULT TGPStreamAdapter::LockBytes(UINT count, ULONG offset, const void** bytes) {
  if (!bytes) return E_POINTER;
  *bytes = nullptr;
  // At least 1 byte is allocated, so a count of 0 still gets a non-null block; UnlockBytes frees
  // it.
  BYTE* block = static_cast<BYTE*>(std::malloc(std::max<UINT>(count, 1)));
  if (!block) return E_FAIL;
  try {
    const std::int64_t was = FStream->Position();
    // The offset is taken from the start of the stream, and the former position is restored after
    // the read.
    FStream->SetPosition(offset);
    const std::int32_t got =
        FStream->Read(block, static_cast<std::int32_t>(std::min<UINT>(count, INT32_MAX)));
    FStream->SetPosition(was);
    // A range past the end of the stream is not handed out half filled.
    if (got != static_cast<std::int32_t>(count)) {
      std::free(block);
      return E_FAIL;
    }
    *bytes = block;
    return S_OK;
  } catch (...) {
    std::free(block);
    return E_UNEXPECTED;
  }
}

HRESULT TGPStreamAdapter::UnlockBytes(const void* bytes, UINT, ULONG) {
  std::free(const_cast<void*>(bytes));
  return S_OK;
}

TOleStream::TOleStream(IStream* stream) : FStream(stream) {
  // Holds one reference for the object's lifetime.
  if (FStream) FStream->AddRef();
}

TOleStream::~TOleStream() {
  if (FStream) FStream->Release();
}

std::int32_t TOleStream::Read(void* buffer, std::int32_t count) {
  ULONG n = 0;
  // A negative count is sent as 0; a failing HRESULT raises through CheckOleResult, otherwise the
  // bytes actually read are returned.
  CheckOleResult(FStream->Read(buffer, static_cast<ULONG>(std::max(0, count)), &n));
  return static_cast<std::int32_t>(n);
}

std::int32_t TOleStream::Write(const void* buffer, std::int32_t count) {
  ULONG n = 0;
  CheckOleResult(FStream->Write(buffer, static_cast<ULONG>(std::max(0, count)), &n));
  return static_cast<std::int32_t>(n);
}

std::int64_t TOleStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  ULONGLONG position = 0;
  // Returns the new position as the IStream reports it.
  CheckOleResult(FStream->Seek(offset, static_cast<DWORD>(origin), &position));
  return static_cast<std::int64_t>(position);
}

namespace {

// Holds one reference of a COM object for a scope.
template <typename T>
class ComRef {
 public:
  // Adds one reference here and releases it in the destructor; copying is deleted so the release
  // happens once.
  explicit ComRef(T* object) : FObject(object) {
    if (FObject) FObject->AddRef();
  }
  ~ComRef() {
    if (FObject) FObject->Release();
  }
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  T* get() const { return FObject; }

 private:
  T* FObject;
};

// size bytes from the stream's position (0: the rest) in a new memory stream at 0.
std::unique_ptr<TMemoryStream> copyOfStream(TStream* stream, std::int64_t size) {
  auto copy = std::make_unique<TMemoryStream>();
  // With size 0 the copy takes the rest; for example size 500 at position 100 copies 400 bytes,
  // and a position past the end copies nothing.
  if (size == 0) size = std::max<std::int64_t>(0, stream->Size() - stream->Position());
  // The class library's copy takes a count of 0 as "the whole stream from its start".
  if (size > 0) copy->CopyFrom(stream, size);
  copy->SetPosition(0);
  return copy;
}

}  // namespace

// ---- TGPImage ----------------------------------------------------------------------------

TGPImage::TGPImage(GpImage* native, INT lastStatus)
    : FNativeImage(native), FOwnsNative(true), FLastStatus(lastStatus) {}

TGPImage::~TGPImage() {
  FSourceBytes.reset();
  // The native image is disposed only when this wrapper owns it.
  if (FOwnsNative && FNativeImage) GdipDisposeImage(FNativeImage);
}

INT TGPImage::CheckStatus(INT status) {
  // Ok yields 0; any other status is recorded and raised, so callers that return CheckStatus(...)
  // return 0 or throw.
  if (status == Ok) return 0;
  FLastStatus = status;
  RaiseGdiplusStatus(status);
}

TGPImage* TGPImage::WrapNativeImage(GpImage* native) {
  // Bitmaps and metafiles get their own wrapper classes; a null handle gives null, and any other
  // image type is disposed and raises.
  if (!native) return nullptr;
  ImageType type = ImageTypeUnknown;
  GdipGetImageType(native, &type);
  if (type == ImageTypeBitmap) return new TGPBitmap(native, 0);
  if (type == ImageTypeMetafile) return new TGPMetafile(native, 0);
  GdipDisposeImage(native);  // nobody else would free it
  throw ArgumentException("InvalidImage");
}

TGPImage* TGPImage::FromFile(const WideString& fileName, bool useEmbeddedColorManagement) {
  GpImage* native = nullptr;
  const GpStatus st = useEmbeddedColorManagement ? GdipLoadImageFromFileICM(fileName.c_str(), &native)
                                                 : GdipLoadImageFromFile(fileName.c_str(), &native);
  // A failed load raises before anything is wrapped.
  if (st != Ok) RaiseGdiplusStatus(st);
  TGPImage* image = WrapNativeImage(native);
  // The file is read a second time for the kept bytes, and only for GIF, WMF or EMF.
  image->KeepSourceBytesFromFile(fileName);
  return image;
}

TGPImage* TGPImage::FromStream(TStream* stream, std::int64_t size, bool useEmbeddedColorManagement) {
  // GDI+ reads a private memory copy that the adapter owns and deletes with its last reference.
  std::unique_ptr<TMemoryStream> copy = copyOfStream(stream, size);
  ComRef<IStream> adapter(new TGPStreamAdapter(copy.get(), soOwned));
  copy.release();  // the adapter owns it now
  return FromIStream(adapter.get(), useEmbeddedColorManagement);
}

TGPImage* TGPImage::FromIStream(IStream* stream, bool useEmbeddedColorManagement) {
  GpImage* native = nullptr;
  const GpStatus st = useEmbeddedColorManagement ? GdipLoadImageFromStreamICM(stream, &native)
                                                 : GdipLoadImageFromStream(stream, &native);
  if (st != Ok) RaiseGdiplusStatus(st);
  // Held in a unique_ptr so that an exception while keeping the bytes frees the wrapper.
  std::unique_ptr<TGPImage> image(WrapNativeImage(native));
  // A TStream view of the IStream, so KeepSourceBytes can rewind it and read it whole.
  TOleStream source(stream);
  image->KeepSourceBytes(&source);
  return image.release();
}

TGPImage* TGPImage::FromBytes(const BYTE* data, size_t size) {
  GpImage* native = nullptr;
  const GpStatus st = GdipLoadImageFromMemory(data, size, &native);
  if (st != Ok) RaiseGdiplusStatus(st);
  TGPImage* image = WrapNativeImage(native);
  image->KeepSourceBytes(data, size);
  return image;
}

UINT TGPImage::GetFlags() {
  UINT flags = 0;
  CheckStatus(GdipGetImageFlags(FNativeImage, &flags));
  return flags;
}

GUID TGPImage::GetRawFormat() {
  GUID format{};
  CheckStatus(GdipGetImageRawFormat(FNativeImage, &format));
  return format;
}

INT TGPImage::GetWidth() {
  GpRectF r;
  GpUnit unit;
  CheckStatus(GdipGetImageBounds(FNativeImage, &r, &unit));
  // The bounds are floats; the size is truncated toward zero.
  return static_cast<INT>(r.Width);
}

INT TGPImage::GetHeight() {
  GpRectF r;
  GpUnit unit;
  CheckStatus(GdipGetImageBounds(FNativeImage, &r, &unit));
  return static_cast<INT>(r.Height);
}

PixelFormat TGPImage::GetPixelFormat() {
  PixelFormat f = 0;
  CheckStatus(GdipGetImagePixelFormat(FNativeImage, &f));
  return f;
}

UINT TGPImage::GetFrameCount(const GUID& dimension) {
  UINT n = 0;
  CheckStatus(GdipImageGetFrameCount(FNativeImage, &dimension, &n));
  return n;
}

void TGPImage::SelectActiveFrame(const GUID& dimension, UINT index) {
  CheckStatus(GdipImageSelectActiveFrame(FNativeImage, &dimension, index));
}

void TGPImage::KeepSourceBytes(const BYTE* data, size_t size) {
  // Copies size bytes, and only for GIF, WMF and EMF.
  if (!FNativeImage || !keepsSourceBytes(GetRawFormat()) || !data) return;
  FSourceBytes = std::make_unique<std::vector<BYTE>>(data, data + size);
}

void TGPImage::KeepSourceBytesFromFile(const WideString& fileName) {
  if (!FNativeImage || !keepsSourceBytes(GetRawFormat())) return;
  std::vector<BYTE> bytes;
  // A file that cannot be read leaves nothing kept and raises nothing.
  if (!readWholeFile(fileName, bytes)) return;
  FSourceBytes = std::make_unique<std::vector<BYTE>>(std::move(bytes));
}

void TGPImage::KeepSourceBytes(TStream* source) {
  if (!FNativeImage || !keepsSourceBytes(GetRawFormat()) || !source) return;
  const std::int64_t was = source->Position();
  try {
    // Old bytes are dropped first, so a read that fails leaves none kept.
    FSourceBytes.reset();
    auto bytes = std::make_unique<std::vector<BYTE>>();
    // The whole stream is read from the start in 32 KiB chunks, whatever its position was; the
    // position is restored both on success and on a throw.
    source->SetPosition(0);
    BYTE chunk[1 << 15];
    for (std::int32_t n; (n = source->Read(chunk, sizeof chunk)) > 0;)
      bytes->insert(bytes->end(), chunk, chunk + n);
    FSourceBytes = std::move(bytes);
  } catch (...) {
    source->SetPosition(was);
    throw;
  }
  source->SetPosition(was);
}

namespace {

bool writesSourceBytes(TGPImage* image, const ImageCodecInfo& codec) {
  const std::vector<BYTE>* src = image->SourceBytes();
  if (!src || src->empty()) return false;
  // For example a GIF saved with the GIF encoder, or with the zero codec that FindEncoder answers
  // for an unknown format, writes the kept bytes; with a PNG encoder it is encoded.
  return codec.FormatID == GUID_NULL || codec.FormatID == image->GetRawFormat();
}

}  // namespace

INT TGPImage::SaveWithEncoder(const WideString& fileName, const ImageCodecInfo& codec,
                              const std::vector<EncoderParameter>* params) {
  if (writesSourceBytes(this, codec)) {
    // A failed write raises the Win32Error status, which maps to an ExternalException.
    if (!writeWholeFile(fileName, *FSourceBytes)) return CheckStatus(Win32Error);
    return 0;
  }
  EncoderParameters* block = params ? BuildEncoderParametersBlock(*params) : nullptr;
  const GpStatus st = GdipSaveImageToFile(FNativeImage, fileName.c_str(), &codec.Clsid, block);
  GdipFree(block);
  return CheckStatus(st);
}

INT TGPImage::SaveWithEncoder(std::vector<BYTE>& stream, const ImageCodecInfo& codec,
                              const std::vector<EncoderParameter>* params) {
  if (writesSourceBytes(this, codec)) {
    // The bytes are appended to the vector, not written over it.
    stream.insert(stream.end(), FSourceBytes->begin(), FSourceBytes->end());
    return 0;
  }
  EncoderParameters* block = params ? BuildEncoderParametersBlock(*params) : nullptr;
  BYTE* data = nullptr;
  UINT size = 0;
  const GpStatus st = GdipSaveImageToMemory(FNativeImage, &codec.Clsid, block, &data, &size);
  GdipFree(block);
  // On failure nothing is appended and CheckStatus raises.
  if (st == Ok) stream.insert(stream.end(), data, data + size);
  GdipFree(data);
  return CheckStatus(st);
}

INT TGPImage::SaveWithEncoder(TStream* stream, const ImageCodecInfo& codec,
                              const std::vector<EncoderParameter>* params) {
  if (writesSourceBytes(this, codec)) {
    stream->WriteBuffer(FSourceBytes->data(), static_cast<std::int64_t>(FSourceBytes->size()));
    return 0;
  }
  EncoderParameters* block = params ? BuildEncoderParametersBlock(*params) : nullptr;
  GpStatus st;
  {
    // The caller keeps its stream; the scope releases the adapter before the status is checked.
    ComRef<IStream> adapter(new TGPStreamAdapter(stream, soReference));
    st = GdipSaveImageToStream(FNativeImage, adapter.get(), &codec.Clsid, block);
  }
  GdipFree(block);
  return CheckStatus(st);
}

INT TGPImage::SaveAs(TStream* stream, const GUID& format, const std::vector<EncoderParameter>* params) {
  // FindEncoder queries the encoder list again on each call.
  return SaveWithEncoder(stream, FindEncoder(format), params);
}

INT TGPImage::SaveAs(const WideString& fileName, const GUID& format,
                     const std::vector<EncoderParameter>* params) {
  return SaveWithEncoder(fileName, FindEncoder(format), params);
}

INT TGPImage::SaveAs(std::vector<BYTE>& stream, const GUID& format,
                     const std::vector<EncoderParameter>* params) {
  return SaveWithEncoder(stream, FindEncoder(format), params);
}

TGPImage* TGPImage::GetThumbnail(UINT width, UINT height) {
  // Failures answer null instead of raising; the thumbnail is wrapped as a plain TGPImage.
  GpImage* thumb = nullptr;
  const GpStatus st = GdipGetImageThumbnail(FNativeImage, width, height, &thumb, nullptr, nullptr);
  if (st != Ok) {
    if (thumb) GdipDisposeImage(thumb);
    return nullptr;
  }
  try {
    return new TGPImage(thumb, FLastStatus);
  } catch (...) {
    GdipDisposeImage(thumb);
    return nullptr;
  }
}

void TGPImage::MakeColorTransparent(ARGB color) {
  // Icons raise InvalidOperationException.
  if (GetRawFormat() == ImageFormatIcon) throw InvalidOperationException("CantMakeIconTransparent");
  const INT w = GetWidth(), h = GetHeight();
  std::unique_ptr<TGPBitmap> bitmap(TGPBitmap::CreateWithFormat(w, h, PixelFormat32bppARGB));
  {
    TGPGraphics graphics(bitmap.get());
    // The new 32-bit ARGB bitmap starts fully transparent; the color key leaves pixels equal to
    // color undrawn, so they stay transparent.
    graphics.Clear(0x00FFFFFF);
    TGPImageAttributes attributes;
    attributes.SetColorKey(color, color);
    graphics.DrawImageRectRectI(this, GpRect{0, 0, w, h}, 0, 0, w, h, UnitPixel, &attributes);
  }
  // The graphics object is gone by now; after the swap this image holds the new picture and the
  // temporary bitmap disposes the old one.
  std::swap(FNativeImage, bitmap->FNativeImage);
  // The kept bytes describe the old picture; saving them would undo the change.
  FSourceBytes.reset();
}

// ---- TGPBitmap ----------------------------------------------------------------------------

TGPBitmap* TGPBitmap::CreateFromFile(const WideString& fileName, bool useEmbeddedColorManagement) {
  // Same pattern as TGPImage::FromFile, but always wrapped as a bitmap.
  GpBitmap* native = nullptr;
  const GpStatus st = useEmbeddedColorManagement ? GdipCreateBitmapFromFileICM(fileName.c_str(), &native)
                                                 : GdipCreateBitmapFromFile(fileName.c_str(), &native);
  if (st != Ok) RaiseGdiplusStatus(st);
  auto* bitmap = new TGPBitmap(native, 0);
  bitmap->KeepSourceBytesFromFile(fileName);
  return bitmap;
}

TGPBitmap* TGPBitmap::CreateFromStream(TStream* stream, bool useEmbeddedColorManagement, std::int64_t size) {
  std::unique_ptr<TMemoryStream> copy = copyOfStream(stream, size);
  // The raw pointer stays usable after release because the adapter, held by ComRef until return,
  // keeps the copy alive for KeepSourceBytes.
  TMemoryStream* bytes = copy.get();
  ComRef<IStream> adapter(new TGPStreamAdapter(bytes, soOwned));
  copy.release();  // the adapter owns it now
  GpBitmap* native = nullptr;
  const GpStatus st = useEmbeddedColorManagement ? GdipCreateBitmapFromStreamICM(adapter.get(), &native)
                                                 : GdipCreateBitmapFromStream(adapter.get(), &native);
  if (st != Ok) RaiseGdiplusStatus(st);
  std::unique_ptr<TGPBitmap> bitmap(new TGPBitmap(native, 0));
  bitmap->KeepSourceBytes(bytes);
  return bitmap.release();
}

TGPBitmap* TGPBitmap::CreateFromBytes(const BYTE* data, size_t size) {
  GpBitmap* native = nullptr;
  const GpStatus st = GdipCreateBitmapFromMemory(data, size, &native);
  if (st != Ok) RaiseGdiplusStatus(st);
  auto* bitmap = new TGPBitmap(native, 0);
  bitmap->KeepSourceBytes(data, size);
  return bitmap;
}

TGPBitmap* TGPBitmap::CreateWithFormat(INT width, INT height, PixelFormat format) {
  GpBitmap* native = nullptr;
  // Stride 0 and a null scan0 let GDI+ allocate the pixels.
  const GpStatus st = GdipCreateBitmapFromScan0(width, height, 0, format, nullptr, &native);
  if (st != Ok) RaiseGdiplusStatus(st);
  return new TGPBitmap(native, 0);
}

TGPBitmap* TGPBitmap::CreateFromHBITMAP(HBITMAP bitmap, HPALETTE palette) {
  GpBitmap* native = nullptr;
  const GpStatus st = GdipCreateBitmapFromHBITMAP(bitmap, palette, &native);
  if (st != Ok) RaiseGdiplusStatus(st);
  return new TGPBitmap(native, 0);
}

void TGPBitmap::LockBits(const GpRect& rect, UINT flags, PixelFormat format, BitmapData& data) {
  // Each successful LockBits needs an UnlockBits with the same data.
  CheckStatus(GdipBitmapLockBits(FNativeImage, &rect, flags, format, &data));
}

void TGPBitmap::UnlockBits(BitmapData& data) { CheckStatus(GdipBitmapUnlockBits(FNativeImage, &data)); }

// ---- TGPGraphics, TGPImageAttributes -----------------------------------------------------

TGPGraphics::TGPGraphics(HDC dc) { CheckStatus(GdipCreateFromHDC(dc, &FNativeGraphics)); }

TGPGraphics::TGPGraphics(TGPImage* image) {
  if (image) CheckStatus(GdipGetImageGraphicsContext(image->NativeImage(), &FNativeGraphics));
}

TGPGraphics::~TGPGraphics() {
  if (FNativeGraphics) GdipDeleteGraphics(FNativeGraphics);
}

INT TGPGraphics::CheckStatus(INT status) {
  if (status == Ok) return 0;
  FLastStatus = status;
  RaiseGdiplusStatus(status);
}

void TGPGraphics::Clear(ARGB color) { CheckStatus(GdipGraphicsClear(FNativeGraphics, color)); }

void TGPGraphics::DrawImage(TGPImage* image, REAL x, REAL y, REAL width, REAL height) {
  // A null image is passed as a null native image; the status GDI+ returns decides whether this
  // raises.
  CheckStatus(
      GdipDrawImageRect(FNativeGraphics, image ? image->NativeImage() : nullptr, x, y, width, height));
}

void TGPGraphics::DrawImageRectI(TGPImage* image, INT x, INT y, INT width, INT height) {
  CheckStatus(
      GdipDrawImageRectI(FNativeGraphics, image ? image->NativeImage() : nullptr, x, y, width, height));
}

void TGPGraphics::DrawImageRectRectI(TGPImage* image, const GpRect& dest, INT srcX, INT srcY, INT srcWidth,
                                     INT srcHeight, GpUnit unit, TGPImageAttributes* attributes) {
  CheckStatus(GdipDrawImageRectRectI(FNativeGraphics, image ? image->NativeImage() : nullptr, dest.X, dest.Y,
                                     dest.Width, dest.Height, srcX, srcY, srcWidth, srcHeight, unit,
                                     attributes ? attributes->NativeImageAttr() : nullptr, nullptr, nullptr));
}

void TGPGraphics::SetInterpolationMode(InterpolationMode mode) {
  CheckStatus(GdipSetInterpolationMode(FNativeGraphics, mode));
}
void TGPGraphics::SetSmoothingMode(SmoothingMode mode) {
  CheckStatus(GdipSetSmoothingMode(FNativeGraphics, mode));
}
void TGPGraphics::SetPixelOffsetMode(PixelOffsetMode mode) {
  CheckStatus(GdipSetPixelOffsetMode(FNativeGraphics, mode));
}
void TGPGraphics::SetPageUnit(GpUnit unit) { CheckStatus(GdipSetPageUnit(FNativeGraphics, unit)); }
// The returned state is what Restore takes to return to this point.
GraphicsState TGPGraphics::Save() {
  GraphicsState s = 0;
  CheckStatus(GdipSaveGraphics(FNativeGraphics, &s));
  return s;
}
void TGPGraphics::Restore(GraphicsState state) { CheckStatus(GdipRestoreGraphics(FNativeGraphics, state)); }

TGPImageAttributes::TGPImageAttributes() { CheckStatus(GdipCreateImageAttributes(&FNativeImageAttr)); }
TGPImageAttributes::~TGPImageAttributes() {
  if (FNativeImageAttr) GdipDisposeImageAttributes(FNativeImageAttr);
}
INT TGPImageAttributes::CheckStatus(INT status) {
  if (status == Ok) return 0;
  FLastStatus = status;
  RaiseGdiplusStatus(status);
}
void TGPImageAttributes::SetColorKey(ARGB low, ARGB high, ColorAdjustType type) {
  // TRUE enables the key; colors from low to high, inclusive, become transparent.
  CheckStatus(GdipSetImageAttributesColorKeys(FNativeImageAttr, type, TRUE, low, high));
}
void TGPImageAttributes::SetColorMatrix(const ColorMatrix& matrix, ColorAdjustType type) {
  CheckStatus(GdipSetImageAttributesColorMatrix(FNativeImageAttr, type, TRUE, &matrix, nullptr,
                                                ColorMatrixFlagsDefault));
}

// ---- Encoders, parameters, property items, palettes --------------------------------------

TImageCodecInfoDynArray GetImageEncoders() {
  UINT count = 0, size = 0;
  // Empty when the query fails, there are no encoders, or the reported size cannot hold count
  // entries.
  if (GdipGetImageEncodersSize(&count, &size) != Ok || count == 0 || size < count * sizeof(ImageCodecInfo))
    return {};
  std::vector<BYTE> buffer(size);
  auto* codecs = reinterpret_cast<ImageCodecInfo*>(buffer.data());
  if (GdipGetImageEncoders(count, size, codecs) != Ok) return {};
  return TImageCodecInfoDynArray(codecs, codecs + count);
}

ImageCodecInfo FindEncoder(const GUID& format) {
  // Returns the first encoder with that format id; when none matches, the zero codec makes
  // SaveWithEncoder write the kept bytes.
  for (const ImageCodecInfo& codec : GetImageEncoders())
    if (codec.FormatID == format) return codec;
  return ImageCodecInfo{};  // every GUID zero
}

void InitEncoderParameters(TGPEncoderParameters& params, INT n) {
  // A negative n gives no entries; every entry starts with a zero GUID and a null value.
  params.Items.assign(static_cast<size_t>(std::max(0, n)), EncoderParameter{GUID{}, 0, 0, nullptr});
}

void SetEncoderParameterCount(TGPEncoderParameters& params, INT n) {
  // Entries that already exist are kept; added ones are empty.
  params.Items.resize(static_cast<size_t>(std::max(0, n)), EncoderParameter{GUID{}, 0, 0, nullptr});
}

void SetEncoderParameter(TGPEncoderParameters& params, INT index, const EncoderParameter& entry) {
  // An index outside the list is ignored.
  if (index < 0 || static_cast<size_t>(index) >= params.Items.size()) return;
  params.Items[static_cast<size_t>(index)] = entry;
}

EncoderParameter MakeLongEncoderParameter(const GUID& guid, LONG value) {
  // The value is allocated with malloc so that FreeEncoderParameters can free it.
  auto* buffer = static_cast<LONG*>(std::malloc(sizeof(LONG)));
  if (!buffer) throw std::bad_alloc();
  *buffer = value;
  return EncoderParameter{guid, 1, EncoderParameterValueTypeLong, buffer};
}

void FreeEncoderParameters(TGPEncoderParameters& params) {
  // Each Value is passed to free, so each must come from malloc or be null.
  for (EncoderParameter& p : params.Items) std::free(p.Value);
  params.Items.clear();
}

EncoderParameters* BuildEncoderParametersBlock(const TEncoderParameterDynArray& params) {
  if (params.empty()) return nullptr;
  // Header up to Parameter, then the entries; for example 2 parameters take offsetof plus 2 *
  // sizeof(EncoderParameter). The Value pointers are shared, not copied, and the caller frees the
  // block with GdipFree.
  const size_t bytes = offsetof(EncoderParameters, Parameter) + params.size() * sizeof(EncoderParameter);
  auto* block = static_cast<EncoderParameters*>(GdipAlloc(bytes));
  if (!block) throw std::bad_alloc();
  std::memset(static_cast<void*>(block), 0, bytes);
  block->Count = static_cast<UINT>(params.size());
  std::memcpy(block->Parameter, params.data(), params.size() * sizeof(EncoderParameter));
  return block;
}

void CopyPropertyItem(const PropertyItem& item, TGPPropertyItem& result) {
  result.Id = item.id;
  result.Length = item.length;
  result.Type = item.type;
  const BYTE* v = static_cast<const BYTE*>(item.value);
  // A null value gives an empty Value while Length keeps the reported length.
  result.Value.assign(v, v ? v + item.length : v);
}

WideString PropertyItemToString(const TGPPropertyItem& item) {
  // Values shorter than their type answer empty text instead of reading past them.
  const size_t n = std::min<size_t>(item.Length, item.Value.size());
  const BYTE* v = item.Value.data();
  char buf[32];
  switch (item.Type) {
    // Byte is unsigned decimal; Short and Long are signed in host byte order, so bytes FF FF give
    // "-1"; ASCII ends at the first zero byte; other types give empty text.
    case PropertyTagTypeByte:
      if (n < 1) return {};
      std::snprintf(buf, sizeof buf, "%u", v[0]);
      return UTF8ToWide(buf);
    case PropertyTagTypeASCII: {
      WideString text;
      for (size_t i = 0; i < n && v[i] != 0; ++i) text.push_back(ansiToWide(v[i]));
      return text;
    }
    case PropertyTagTypeShort: {
      if (n < 2) return {};
      int16_t s;
      std::memcpy(&s, v, 2);
      std::snprintf(buf, sizeof buf, "%d", s);
      return UTF8ToWide(buf);
    }
    case PropertyTagTypeLong: {
      if (n < 4) return {};
      int32_t l;
      std::memcpy(&l, v, 4);
      std::snprintf(buf, sizeof buf, "%d", l);
      return UTF8ToWide(buf);
    }
    default:
      return {};
  }
}

bool GetPropertyItem(TGPImage* image, PROPID id, TGPPropertyItem& result) {
  UINT size = 0;
  // False for no image, an unknown property, or a size below the header; a failing fetch raises
  // through the image's CheckStatus.
  if (!image || GdipGetPropertyItemSize(image->NativeImage(), id, &size) != Ok || size < sizeof(PropertyItem))
    return false;
  std::vector<BYTE> buffer(size);
  auto* item = reinterpret_cast<PropertyItem*>(buffer.data());
  image->CheckStatus(GdipGetPropertyItem(image->NativeImage(), id, size, item));
  // The length must fit the buffer GDI+ filled.
  if (item->length > size - sizeof(PropertyItem))
    item->length = size - static_cast<UINT>(sizeof(PropertyItem));
  CopyPropertyItem(*item, result);
  return true;
}

void SetPaletteSize(TGPColorPalette& palette, INT byteSize) {
  // Eight header bytes (flags, count) and then 4 bytes per entry: byteSize 1032 gives 256 entries,
  // and byteSize 10 gives 0 entries in 8 bytes. The count goes at offset 4, and flags and entries
  // are zero.
  const INT count = std::max(0, (byteSize - 8) / 4);
  palette.assign(8 + static_cast<size_t>(count) * 4, 0);
  const UINT c = static_cast<UINT>(count);
  std::memcpy(palette.data() + 4, &c, 4);
}

// The view is valid only until the vector is reallocated.
ColorPalette* PaletteOf(TGPColorPalette& palette) { return reinterpret_cast<ColorPalette*>(palette.data()); }

// ---- Image animator ------------------------------------------------------------------------

namespace {

std::mutex gThreadMutex;  // guards the two below
TGPAnimatorThread* gCurrentThread = nullptr;
std::vector<TGPAnimatorThread*> gRetired;  // ended workers, joined and freed on the UI thread
// Set and read only on the UI thread, so it has no lock.
bool gPainting = false;                    // UI thread is inside PaintChanged
// When set, it is called instead of posting the repaint message.
std::atomic<TGPAnimatorPostProc> gPoster{nullptr};

constexpr WCHAR kNotifyWindowClass[] = u"TGPAnimatorNotifyWindow";

// The notification window's procedure: runs on the thread that made the window.
LRESULT notifyWindowProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // WM_GPANIMATOR_REPAINT runs the repaint; WM_NULL also runs queued main-thread methods before
  // the default handling.
  if (msg == WM_GPANIMATOR_REPAINT) {
    ProcessImageAnimatorNotify();
    return 0;
  }
  if (msg == WM_NULL) CheckSynchronize();  // methods queued for the main thread
  return DefWindowProcW(wnd, msg, wParam, lParam);
}

HWND createNotifyWindow() {
  // The class is registered once per process; HWND_MESSAGE makes a message-only window, and a
  // failed registration gives null.
  static const bool registered = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = notifyWindowProc;
    wc.lpszClassName = kNotifyWindowClass;
    return RegisterClassW(&wc) != 0;
  }();
  if (!registered) return nullptr;
  return CreateWindowExW(0, kNotifyWindowClass, u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
}

void freeRetired() {
  std::vector<TGPAnimatorThread*> retired;
  {
    std::lock_guard<std::mutex> lock(gThreadMutex);
    retired.swap(gRetired);
  }
  // Deleted outside the lock: each destructor joins its worker, and a worker ending itself takes
  // gThreadMutex in retire, which would deadlock under the lock.
  for (TGPAnimatorThread* t : retired) delete t;
}

// Leaves the process-wide reference and waits to be freed on the UI thread.
void retire(TGPAnimatorThread* thread) {
  std::lock_guard<std::mutex> lock(gThreadMutex);
  // The thread is pushed only when MarkRetired answers true, so the several paths that retire it
  // add it at most once.
  if (gCurrentThread == thread) gCurrentThread = nullptr;
  if (thread->MarkRetired()) gRetired.push_back(thread);
}

}  // namespace

bool IsAnimatedImage(TGPImage* image, UINT* frameCount) {
  UINT count = 0;
  // The frame count is set whenever a time dimension exists, even with one frame; only more than
  // one frame counts as animated.
  image->CheckStatus(GdipImageGetFrameDimensionsCount(image->NativeImage(), &count));
  if (count == 0) return false;
  std::vector<GUID> dims(count);
  image->CheckStatus(GdipImageGetFrameDimensionsList(image->NativeImage(), dims.data(), count));
  for (const GUID& d : dims) {
    if (d == FrameDimensionTime) {
      const UINT frames = image->GetFrameCount(FrameDimensionTime);
      if (frameCount) *frameCount = frames;
      return frames > 1;
    }
  }
  return false;
}

TGPImageAnimator::TGPImageAnimator(TGPImage* image) : FImage(image) {
  UINT frames = 1;
  FAnimated = image && IsAnimatedImage(image, &frames);
  FFrameCount = FAnimated ? frames : 1;
  FFrameDelays.assign(FFrameCount, 0);
  if (!FAnimated) return;
  TGPPropertyItem delays;
  if (GetPropertyItem(image, PropertyTagFrameDelay, delays) &&
      std::min<size_t>(delays.Length, delays.Value.size()) >= static_cast<size_t>(FFrameCount) * 4) {
    for (UINT i = 0; i < FFrameCount; ++i) {
      INT d;
      std::memcpy(&d, delays.Value.data() + i * 4, 4);
      FFrameDelays[i] = d == 0 ? 10 : d;
    }
  }
}

void TGPImageAnimator::AdvanceTime() {
  if (!FImage || !FAnimated) return;
  // Each tick adds 5. With a delay of 10 the second tick reaches 10, resets the timer and moves
  // on, wrapping after the last frame; a delay of 0 advances on every tick.
  const INT timer = FFrameTimer.fetch_add(5) + 5;
  const UINT current = FCurrentFrame.load();
  if (timer >= FFrameDelays[current]) {
    FFrameTimer.store(0);
    SetFrame(current + 1 < FFrameCount ? static_cast<INT>(current + 1) : 0);
  }
}

void TGPImageAnimator::SetFrame(INT index) {
  // An index out of range selects frame 0; selecting the current frame changes nothing.
  if (index < 0 || index > static_cast<INT>(FFrameCount) - 1) index = 0;
  if (static_cast<UINT>(index) == FCurrentFrame.load()) return;
  FCurrentFrame.store(static_cast<UINT>(index));
  MarkFrameChanged();
}

void TGPImageAnimator::MarkFrameChanged() {
  if (!FAnimated) return;
  // Also sets the owning list's Changed flag, which the worker checks to post a repaint.
  FFrameChanged.store(true);
  if (FOwner) FOwner->Changed.store(true);
}

TGPImageList::~TGPImageList() { Clear(); }

void TGPImageList::removeLocked(TGPImage* image, TGPFrameChangedCode handler) {
  // Walks backwards so that erasing does not skip the next entry; a null handler removes every
  // animator of the image, and erasing deletes the animator. FLock must be held for writing.
  for (size_t i = FItems.size(); i-- > 0;) {
    TGPImageAnimator* a = FItems[i].get();
    if (a->Image() == image && (!handler || a->Handler.Code == handler))
      FItems.erase(FItems.begin() + static_cast<long>(i));
  }
}

void TGPImageList::Add(TGPImageAnimator* animator) {
  std::unique_lock lock(FLock);
  addLocked(animator);
}

void TGPImageList::addLocked(TGPImageAnimator* animator) {
  // Replacing an earlier animator keeps one animator per image and handler; the list owns the new
  // one.
  removeLocked(animator->Image(), animator->Handler.Code);
  animator->FOwner = this;
  FItems.emplace_back(animator);
}

void TGPImageList::Remove(TGPImage* image, TGPFrameChangedCode handler) {
  std::unique_lock lock(FLock);
  removeLocked(image, handler);
}

void TGPImageList::Clear() {
  std::unique_lock lock(FLock);
  FItems.clear();
}

INT TGPImageList::Count() const {
  std::shared_lock lock(FLock);
  return static_cast<INT>(FItems.size());
}

void TGPImageList::PaintChanged() {
  // The flag is taken before the walk: a frame that changes during the walk sets it again
  // and gets its own repaint.
  if (!Changed.exchange(false)) return;
  std::vector<TGPImageAnimator*> changed;
  {
    std::shared_lock lock(FLock);
    for (auto& a : FItems)
      if (a->FrameChanged() && a->Handler) changed.push_back(a.get());
  }
  // Handlers run without the lock: they may stop animations. Only this (the UI) thread
  // removes animators, so each one is looked up again before its call.
  for (TGPImageAnimator* a : changed) {
    {
      std::shared_lock lock(FLock);
      if (std::none_of(FItems.begin(), FItems.end(), [a](auto& p) { return p.get() == a; })) continue;
    }
    SyncAnimatorFrame(a);
    a->Handler.Code(a->Handler.Data, a);
  }
}

void SetImageAnimatorPoster(TGPAnimatorPostProc proc) { gPoster.store(proc); }

bool ImageAnimatorNotifyPending() {
  // Null without a worker.
  TGPAnimatorThread* thread = CurrentImageAnimatorThread();
  return thread && thread->NotifyPending();
}

void ProcessImageAnimatorNotify() {
  TGPAnimatorThread* thread = CurrentImageAnimatorThread();
  // TakeNotify clears the pending request so that the worker can post again.
  if (!thread || !thread->TakeNotify()) return;
  if (!thread->Terminated()) {
    // While set, a handler that stops the last animation leaves the worker retired instead of
    // freeing it during this walk.
    gPainting = true;
    try {
      thread->List().PaintChanged();
    } catch (...) {
      gPainting = false;
      throw;
    }
    gPainting = false;
  }
  // Frees workers retired during the repaint or before it.
  freeRetired();
}

// The window belongs to the thread that constructs this object, so repaints run there.
TGPAnimatorThread::TGPAnimatorThread() : FNotifyWindow(createNotifyWindow()) {}

TGPAnimatorThread::~TGPAnimatorThread() {
  // Terminate and wake the worker, join it, and only then destroy the window and clear the
  // animators.
  FTerminated.store(true);
  {
    std::lock_guard<std::mutex> lock(FWakeMutex);
    FWakeSet = true;
  }
  FWake.notify_all();
  if (FThread.joinable()) FThread.join();
  // Joined first: the worker posts to the window until it ends.
  if (FNotifyWindow) DestroyWindow(FNotifyWindow);
  FList.Clear();
}

void TGPAnimatorThread::PostNotify() {
  // Further posts are dropped until the UI thread takes the request.
  if (FNotifyPending.exchange(true)) return;  // at most one request pending
  if (TGPAnimatorPostProc poster = gPoster.load()) {
    poster();
  } else if (FNotifyWindow && !PostMessageW(FNotifyWindow, WM_GPANIMATOR_REPAINT, 0, 0)) {
    // Clearing the flag lets the next tick post again.
    FNotifyPending.store(false);  // the window's queue refused it: ask again next tick
  }
}

void TGPAnimatorThread::Start() {
  FStarted = true;
  // FStarted is set before the thread exists, so AddAnimator starts one worker only.
  FThread = std::thread([this] { Execute(); });
}

bool TGPAnimatorThread::AddAnimator(TGPImageAnimator* animator) {
  // False tells AnimateImage that this worker is ending and another must take the animator.
  if (FTerminated.load()) return false;
  {
    // Decided under the write lock that the worker's idle exit takes too: either the
    // worker sees this animator, or this call sees the worker leaving.
    std::unique_lock lock(FList.Lock());
    if (FExiting.load()) return false;
    FList.addLocked(animator);
  }
  if (!FStarted) {
    // The first animator starts the worker; later ones cut its idle wait short.
    Start();
  } else {
    {
      std::lock_guard<std::mutex> lock(FWakeMutex);
      FWakeSet = true;
    }
    FWake.notify_all();
  }
  return true;
}

void TGPAnimatorThread::RemoveImage(TGPImage* image, TGPFrameChangedCode handler) {
  if (FTerminated.load() || !image) return;
  FList.Remove(image, handler);
  // The worker stays while other animators remain.
  if (FList.Count() != 0) return;
  // The last image went: the worker is ended at once (later, when a repaint is running).
  FTerminated.store(true);
  retire(this);
  // Inside a repaint the freeing waits for ProcessImageAnimatorNotify, because PaintChanged is
  // still walking this worker's list.
  if (!gPainting) freeRetired();
}

void TGPAnimatorThread::TickAll() {
  // A shared lock, so additions wait for the tick to end.
  std::shared_lock lock(FList.Lock());
  for (auto& a : FList.Items()) {
    if (FTerminated.load()) break;
    a->AdvanceTime();
  }
}

void TGPAnimatorThread::Execute() {
  try {
    while (!FTerminated.load()) {
      // Ticks while animators exist. After that it waits up to IdleMs for a wake, and leaves only
      // when the list is still empty under the write lock that AddAnimator takes.
      while (FList.Count() > 0) {
        TickAll();
        if (FTerminated.load()) break;
        if (FList.Changed.load()) PostNotify();
        std::unique_lock<std::mutex> lock(FWakeMutex);
        // The wait ends early only for termination; adds during ticking need no wake.
        FWake.wait_for(lock, std::chrono::milliseconds(TickMs.load()), [this] { return FTerminated.load(); });
      }
      if (FTerminated.load()) break;
      {
        std::unique_lock<std::mutex> lock(FWakeMutex);
        FWake.wait_for(lock, std::chrono::milliseconds(IdleMs.load()),
                       [this] { return FWakeSet || FTerminated.load(); });
        // Cleared after the wait so that each wake is used once.
        FWakeSet = false;
      }
      {
        std::unique_lock lock(FList.Lock());
        if (FList.Items().empty()) {
          FExiting.store(true);
          break;
        }
      }
    }
  } catch (...) {
    // An exception ends the worker; the pictures stop changing frames.
  }
  // Only an idle exit retires itself; a worker terminated from outside is retired by whoever
  // terminated it.
  if (FExiting.load()) retire(this);
  FFinished.store(true);
}

TGPImageAnimator* AnimateImage(TGPImage* image, TGPFrameChangedEvent handler) {
  // Built before the old one is stopped; a picture that is not animated answers null, and the
  // unique_ptr deletes the animator.
  auto animator = std::make_unique<TGPImageAnimator>(image);
  StopAnimateImage(image, handler.Code);
  if (!animator->Animated()) return nullptr;
  animator->Handler = handler;
  TGPImageAnimator* result = animator.get();
  for (;;) {
    // Loops until a worker accepts; a worker found exiting is dropped from the process-wide
    // reference and a new one is made.
    EnsureImageAnimatorThread();
    TGPAnimatorThread* thread = CurrentImageAnimatorThread();
    if (thread && thread->AddAnimator(result)) {
      animator.release();  // the thread's list owns it now
      return result;
    }
    // That worker was just ending; it has left the process-wide reference, so the next
    // round starts a new one.
    std::lock_guard<std::mutex> lock(gThreadMutex);
    // Cleared only when the reference still names that worker, in case another call already
    // replaced it.
    if (gCurrentThread == thread) gCurrentThread = nullptr;
  }
}

void StopAnimateImage(TGPImage* image, TGPFrameChangedCode handler) {
  if (TGPAnimatorThread* thread = CurrentImageAnimatorThread()) thread->RemoveImage(image, handler);
}

void SyncAnimatorFrame(TGPImageAnimator* animator) {
  // Runs on the UI thread before the handler, so the handler draws the current frame.
  if (!animator->FrameChanged() || !animator->Image() || !animator->Animated()) return;
  // A failing selection leaves the former frame; it never raises.
  GdipImageSelectActiveFrame(animator->Image()->NativeImage(), &FrameDimensionTime, animator->CurrentFrame());
  animator->TakeFrameChanged();
}

TGPAnimatorThread* CurrentImageAnimatorThread() {
  std::lock_guard<std::mutex> lock(gThreadMutex);
  // The pointer can be retired right after the lock is released.
  return gCurrentThread;
}

void EnsureImageAnimatorThread() {
  // Frees retired workers first; a new worker only starts with its first animator.
  freeRetired();
  std::lock_guard<std::mutex> lock(gThreadMutex);
  if (!gCurrentThread) gCurrentThread = new TGPAnimatorThread;
}

void FreeImageAnimatorThread() {
  TGPAnimatorThread* thread = nullptr;
  {
    std::lock_guard<std::mutex> lock(gThreadMutex);
    std::swap(thread, gCurrentThread);
  }
  // Through the retired list, so that a worker retiring itself at this moment is not freed
  // a second time.
  if (thread) retire(thread);
  // A worker that had retired itself is freed here as well.
  freeRetired();
}

// ---- Start-up ----------------------------------------------------------------------------

void InitGdiplus() {
  // A failed startup leaves gStarted false, so a later call tries again.
  if (gStarted) return;
  GdiplusStartupInput input;
  gStarted = GdiplusStartup(&gToken, &input, nullptr) == Ok;
}

void DoneGdiplus() {
  gStarted = false;
  // Stopped before shutdown so no worker or window remains afterwards.
  FreeImageAnimatorThread();
  if (gToken) GdiplusShutdown(gToken);
  gToken = 0;
}

bool GdiplusStarted() { return gStarted; }

namespace {
// Static object: starts GDI+ during static initialization and shuts it down at program exit.
struct GdiplusUnit {
  GdiplusUnit() { InitGdiplus(); }
  ~GdiplusUnit() { DoneGdiplus(); }
} gGdiplusUnit;
}  // namespace
