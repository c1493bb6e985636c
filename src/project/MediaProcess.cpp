/*
 * Binds media libraries once per table under the table's lock, filling Procs by list position from
 * names or ordinals, and turns a failed load into an EOSError. The processing front-end binds
 * QF_DataProcess lazily when the first processor is constructed, creates a library handle over the
 * source's handle, keeps a reference to the source for as long as the handle lives, and answers
 * info from the processed handle, falling back to a copy taken from the source.
 */
#include "project/MediaProcess.h"

#include <string>

#include "platform/kernel/WinError.h"
#include "platform/rtl/Exceptions.h"
#include "project/MediaDecoder.h"

const WideString kDataProcessLib = u"QF_DataProcess.dll";

// ---- binding --------------------------------------------------------------------------

bool BindMediaLibrary(TMediaLibTable& table, const WideString& fileName,
                      std::span<const TMediaProcRef> procs) {
  // The lock is held across loading and binding, so concurrent callers bind only once.
  std::lock_guard lock(table.Lock);
  // An already bound table answers true without looking at fileName or procs.
  if (table.Handle) return true;
  HMODULE h = LoadLibraryW(fileName.c_str());
  if (!h) {
    // This throws whenever there is an error code, so false is returned only when the last error
    // is 0.
    RaiseDllLoadError(fileName);
    return false;
  }
  // Sized to the list, so each index matches its entry and a missing function stays null, which
  // makes Proc return null.
  table.Procs.assign(procs.size(), nullptr);
  for (std::size_t i = 0; i < procs.size(); ++i) {
    const TMediaProcRef& p = procs[i];
    if (p.Name)
      table.Procs[i] = GetProcAddress(h, p.Name);
    else if (p.Ordinal > 0)  // an empty entry stays empty
      table.Procs[i] = GetProcAddress(h, MakeOrdinal(static_cast<WORD>(p.Ordinal)));
  }
  table.Handle = h;
  return true;
}

void UnbindMediaLibrary(TMediaLibTable& table) {
  std::lock_guard lock(table.Lock);
  // Clearing Handle and Initialized together lets a later BindMediaLibrary load the library
  // afresh.
  if (table.Handle) FreeLibrary(table.Handle);
  table.Handle = nullptr;
  table.Initialized = false;
  table.Procs.clear();
}

void RaiseDllLoadError(const WideString& libraryName) {
  DWORD code = GetLastError();
  // 0 means there is nothing to report; the caller then answers false.
  if (code == 0) return;
  // For code 126 this begins "System Error.  Code: 126." followed by CR LF.
  std::string head = "System Error.  Code: " + std::to_string(code) + ".\r\n";
  throw EOSError(UTF8ToWide(head) + SysErrorMessage(code) + u"\r\n" + libraryName, code);
}

std::uint32_t StrToFourCC(const AnsiString& text) {
  // All four bytes start as blanks; "MP3" gives 'M' in the lowest byte, then 'P', '3' and a blank:
  // 0x2033504D.
  std::uint32_t v = 0x20202020u;
  for (std::size_t i = 0; i < 4 && i < text.size(); ++i) {
    // Clears byte i before its character is OR-ed in.
    v &= ~(0xFFu << (8 * i));
    v |= static_cast<std::uint32_t>(static_cast<unsigned char>(text[i])) << (8 * i);
  }
  return v;
}

// ---- QF_DataProcess -------------------------------------------------------------------

namespace {

// Positions are indices into gDataProcess.Procs: 0 to 3 are ordinals 1 to 4, 17 is PCSetVolum and
// 25 is PCSetFadeInOutTime, matching the constants below.
const TMediaProcRef kDataProcessProcs[] = {
    {nullptr, 1},
    {nullptr, 2},
    {nullptr, 3},
    {nullptr, 4},
    {"PCGetVideoInfo", 0},
    {"PCGetAudioInfo", 0},
    {nullptr, 5},
    {nullptr, 23},
    {"PCSetVideoBrightness", 0},
    {"PCSetContrast", 0},
    {"PCSetVideoSaturation", 0},
    {nullptr, 9},
    {nullptr, 11},
    {"PCSetWatermarkImage", 0},
    {"PCSetWatermarkSrcIDAlign", 0},
    {"PCSetUserWatermarkImage", 0},
    {"PCSetWatermarkImageAlign", 0},
    {"PCSetVolum", 0},
    {nullptr, 12},
    {"PCSetExFilterFlag", 0},
    {"PCSetFlipFlag", 0},
    {"PCSetRotation", 0},
    {"PCSetVideoDeintelace", 0},
    {"PCSetUserSubPicture", 0},
    {"PCSetSubPicEx", 0},
    {"PCSetFadeInOutTime", 0},
};
enum : std::size_t {
  kCreateVideo = 0,
  kDestroyVideo = 1,
  kCreateAudio = 2,
  kDestroyAudio = 3,
  kSetVolum = 17,
  kSetFadeInOutTime = 25
};

TMediaLibTable gDataProcess;

struct DataProcessUnit {
  ~DataProcessUnit() { UnbindMediaLibrary(gDataProcess); }
} gDataProcessUnit;

// The first call loads the library; later calls return true at once.
bool ensureDataProcess() { return BindMediaLibrary(gDataProcess, kDataProcessLib, kDataProcessProcs); }

// Wrappers: a missing function does nothing and gives 0.
void* pcCreateVideo(void* src, const std::int32_t* opts, double value) {
  auto fn = gDataProcess.Proc<void* (*)(void*, const std::int32_t*, double)>(kCreateVideo);
  return fn ? fn(src, opts, value) : nullptr;
}
void pcDestroy(std::size_t which, void* h) {
  if (auto fn = gDataProcess.Proc<void (*)(void*)>(which)) fn(h);
}
void* pcCreateAudio(void* src, std::int32_t rate, std::int32_t ch, std::int32_t bits, std::int32_t option) {
  auto fn = gDataProcess.Proc<void* (*)(void*, std::int32_t, std::int32_t, std::int32_t, std::int32_t)>(
      kCreateAudio);
  return fn ? fn(src, rate, ch, bits, option) : nullptr;
}

}  // namespace

TVideoMediaProcessor::TVideoMediaProcessor(IVideoDecoder* source, const TVideoProcessOptions& options,
                                           double value)
    : FSource(source) {
  // A null source leaves both the info and the handle empty.
  if (!source) return;
  if (const QfVideoInfo* info = source->GetVideoInfo()) FInfo = *info;
  // The info is copied before binding, so GetVideoInfo has an answer even when the library is
  // missing.
  if (!ensureDataProcess()) return;
  FHandle = pcCreateVideo(source->GetHandle(), options.Values, value);
  // Set even when the handle came back null; the destructor checks both.
  FOwnsHandle = true;
}

TVideoMediaProcessor::~TVideoMediaProcessor() {
  // The source must outlive the handle that reads it: FSource goes after this body.
  if (FOwnsHandle && FHandle) pcDestroy(kDestroyVideo, FHandle);
}

const QfVideoInfo* TVideoMediaProcessor::GetVideoInfo() {
  // Prefers the processed handle's info and falls back to the copy when that gives null.
  const QfVideoInfo* info = DecoderVideoInfo(FHandle);
  return info ? info : &FInfo;
}

TAudioMediaProcessor::TAudioMediaProcessor(IAudioDecoder* source, std::int32_t sampleRate,
                                           std::int32_t channels, std::int32_t bitsPerSample,
                                           std::int32_t option)
    : FSource(source) {
  if (!source) return;
  if (const QfAudioInfo* info = source->GetAudioInfo()) FInfo = *info;
  if (!ensureDataProcess()) return;
  // There is no ownership flag here: any non-null handle is destroyed with the object.
  FHandle = pcCreateAudio(source->GetHandle(), sampleRate, channels, bitsPerSample, option);
}

TAudioMediaProcessor::~TAudioMediaProcessor() {
  if (FHandle) pcDestroy(kDestroyAudio, FHandle);
}

const QfAudioInfo* TAudioMediaProcessor::GetAudioInfo() {
  const QfAudioInfo* info = DecoderAudioInfo(FHandle);
  return info ? info : &FInfo;
}

void TAudioMediaProcessor::SetFadeInOutTime(double fadeInStart, double fadeInLength, double fadeOutStart,
                                            double fadeOutLength) {
  // Without a handle this does nothing, as SetVolume below does.
  if (!FHandle) return;
  if (auto fn = gDataProcess.Proc<int (*)(void*, double, double, double, double)>(kSetFadeInOutTime))
    fn(FHandle, fadeInStart, fadeInLength, fadeOutStart, fadeOutLength);
}

void TAudioMediaProcessor::SetVolume(std::int32_t percent) {
  if (!FHandle) return;
  if (auto fn = gDataProcess.Proc<int (*)(void*, std::int32_t)>(kSetVolum)) fn(FHandle, percent);
}
