/*
 * Binds three media libraries into process-wide tables and wraps their handles in decoder objects.
 * Decoder functions are looked up by name through kDecoderProcs and time-line functions by ordinal
 * through kSlideProcs. Each object reaches a function through its table and an enum position in
 * that table's list. A file whose trimmed, case-folded extension is ".swf" goes to the SWF table
 * and any other file to the decoder-manager table; each table is loaded and started on first use,
 * and a static object stops and unbinds them at exit. Audio and video time lines mix clips and
 * call back into the decoder object that created them.
 */
#include "project/MediaDecoder.h"

#include <algorithm>
#include <cstring>
#include <cwctype>

// Default library names; LoadDecoderLib falls back to kDecMgrLib when it is given an empty name.
const WideString kDecMgrLib = u"QF_DecMgr.dll";
const WideString kSwfDecoderLib = u"QF_SWFDecoder.dll";
const WideString kSlideDecoderLib = u"QF_SlideDecoderEx.dll";

namespace {

const TMediaProcRef kDecoderProcs[] = {
    {"DecMgrInit", 0},
    {"DecMgrUninit", 0},
    {"QFGetMediaFileInfo", 0},
    {"QFReleaseMediaFileInfo", 0},
    {"QVDCreate", 0},
    {"QVDDestroy", 0},
    {"QVDGetVideoInfo", 0},
    {"QADCreate", 0},
    {"QADDestroy", 0},
    {"QADGetAudioInfo", 0},
    {"QFCreateDVDDecoder", 0},
    {"QFDVDDecoderDestroy", 0},
    {"QFDVDSetDecoderParam", 0},
    {"QFGetVideoDecoder", 0},
    {"QFGetAudioDecoder", 0},
};
// Positions in kDecoderProcs, in the same order, so kQVDCreate (4) picks the "QVDCreate" entry. A
// new function must be added to both lists at the same place.
enum : std::size_t {
  kDecMgrInit,
  kDecMgrUninit,
  kGetMediaFileInfo,
  kReleaseMediaFileInfo,
  kQVDCreate,
  kQVDDestroy,
  kQVDGetVideoInfo,
  kQADCreate,
  kQADDestroy,
  kQADGetAudioInfo,
  kCreateDVDDecoder,
  kDVDDecoderDestroy,
  kDVDSetDecoderParam,
  kGetVideoDecoder,
  kGetAudioDecoder
};

// The time-line library, bound by ordinal in this order.
const TMediaProcRef kSlideProcs[] = {{nullptr, 1}, {nullptr, 3}, {nullptr, 4}, {nullptr, 6}, {nullptr, 2},
                                     {nullptr, 5}, {nullptr, 7}, {nullptr, 9}, {nullptr, 8}, {nullptr, 10}};
// Positions in kSlideProcs, not ordinals: kAudioLineAdd (5) is the sixth entry of the list.
// Positions 4, 8 and 9 have no name here.
enum : std::size_t {
  kVideoLineCreate = 0,
  kVideoLineDestroy = 1,
  kAudioLineCreate = 2,
  kAudioLineDestroy = 3,
  kAudioLineAdd = 5,
  kVideoLineCreateEx = 6,
  kAudioLineCreateEx = 7
};

using CreateFn = void* (*)(const char16_t*, std::intptr_t, std::intptr_t, void*);
using DestroyFn = void (*)(void*);
using SlideCallback = std::int32_t (*)(void*, std::int32_t, std::int32_t);

// One table per library, shared by every decoder object. gSlide is bound only through
// ensureSlideLib and is never started through DecMgrInit.
TMediaLibTable gDecMgr, gSwfDecoder, gSlide;

// Runs the library's uninit only when InitDecoderLib started it, then unbinds. The SWF table is
// bound with the same kDecoderProcs list, so kDecMgrUninit also names its uninit function.
void endDecoderLib(TMediaLibTable& t) {
  if (t.Initialized)
    if (auto fn = t.Proc<void (*)()>(kDecMgrUninit)) fn();
  UnbindMediaLibrary(t);
}

// The destructor of its single static instance runs at static teardown; it stops both decoder
// libraries and unbinds the time-line library.
struct DecoderUnit {
  ~DecoderUnit() {
    endDecoderLib(gDecMgr);
    endDecoderLib(gSwfDecoder);
    UnbindMediaLibrary(gSlide);
  }
} gDecoderUnit;

// True when gSlide is bound; both time-line constructors call it before they look up a create
// function.
bool ensureSlideLib() { return BindMediaLibrary(gSlide, kSlideDecoderLib, kSlideProcs); }

// The time lines call back with the decoder object as user data.
std::int32_t audioLineCallback(void* user, std::int32_t a, std::int32_t b) {
  // user is the this pointer given to the Ex create function. Notify returns 0 when no notify
  // function was given.
  return static_cast<TAudioSlideDecoderEx*>(user)->Notify(a, b);
}
std::int32_t videoLineCallback(void* user, std::int32_t a, std::int32_t b) {
  return static_cast<TVideoSlideDecoderEx*>(user)->Notify(a, b);
}

// Strips spaces, tabs, CR and LF at both ends, so " a.SWF\n" gives "a.SWF"; empty or all-blank
// input gives an empty string.
WideString trimmed(const WideString& s) {
  auto b = s.find_first_not_of(u" \t\r\n");
  if (b == WideString::npos) return {};
  auto e = s.find_last_not_of(u" \t\r\n");
  return s.substr(b, e - b + 1);
}

// ASCII lower-case letters are upper-cased by hand and other ASCII is left as it is; other
// characters go through towupper, whose result depends on the C locale.
char16_t foldCase(char16_t c) {
  return c < 0x80 ? static_cast<char16_t>(c >= 'a' && c <= 'z' ? c - 32 : c)
                  : static_cast<char16_t>(std::towupper(static_cast<wint_t>(c)));
}

// Returns the last dot and what follows it, lower-cased for ASCII only. It returns empty when
// there is no dot or the dot lies before the last slash, backslash or colon. "C:\a.b\clip.SWF"
// gives ".swf". In "C:\a.b\clip" the dot at 4 comes before the backslash at 6, so the result is
// empty.
WideString lowerExt(const WideString& fileName) {
  WideString name = trimmed(fileName);
  auto slash = name.find_last_of(u"/\\:");
  auto dot = name.rfind(u'.');
  if (dot == WideString::npos || (slash != WideString::npos && dot < slash)) return {};
  WideString ext = name.substr(dot);
  for (auto& c : ext) c = static_cast<char16_t>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return ext;
}

}  // namespace

TDecoderLibTable& DecMgrTable() { return gDecMgr; }
TDecoderLibTable& SwfDecoderTable() { return gSwfDecoder; }

// An empty fileName falls back to kDecMgrLib; BindMediaLibrary decides what happens when the table
// is already bound.
bool LoadDecoderLib(TDecoderLibTable& table, const WideString& fileName) {
  return BindMediaLibrary(table, fileName.empty() ? kDecMgrLib : fileName, kDecoderProcs);
}

// The table's lock makes concurrent callers start the session once. This fails only when the
// library is not bound. Initialized is set whether or not the init function is exported, so later
// calls skip it.
bool InitDecoderLib(TDecoderLibTable& table) {
  std::lock_guard lock(table.Lock);
  if (!table.Handle) return false;
  if (!table.Initialized) {
    if (auto fn = table.Proc<int (*)()>(kDecMgrInit)) fn();
    table.Initialized = true;
  }
  return true;
}

// LoadDecoderLib runs on every call; InitDecoderLib runs only after loading succeeds.
bool EnsureDecoderLib(TDecoderLibTable& table, const WideString& fileName) {
  return LoadDecoderLib(table, fileName) && InitDecoderLib(table);
}

bool IsSwfFile(const WideString& fileName) { return lowerExt(fileName) == u".swf"; }

// Goes through the decoder-manager table for any handle. It returns null for a null handle or when
// the function is not bound.
const QfVideoInfo* DecoderVideoInfo(void* handle) {
  auto fn = gDecMgr.Proc<const QfVideoInfo* (*)(void*)>(kQVDGetVideoInfo);
  return handle && fn ? fn(handle) : nullptr;
}

const QfAudioInfo* DecoderAudioInfo(void* handle) {
  auto fn = gDecMgr.Proc<const QfAudioInfo* (*)(void*)>(kQADGetAudioInfo);
  return handle && fn ? fn(handle) : nullptr;
}

// Picks the table by extension and makes it ready under that library's own name. The library's
// record is copied into info before it goes back to release, so info stays valid afterwards. A
// zero result or a null record gives false and leaves info unchanged.
bool GetMediaFileInfo(const WideString& fileName, QfMediaFileInfo& info) {
  TDecoderLibTable& t = IsSwfFile(fileName) ? gSwfDecoder : gDecMgr;
  if (!EnsureDecoderLib(t, &t == &gSwfDecoder ? kSwfDecoderLib : kDecMgrLib)) return false;
  auto get = t.Proc<int (*)(const char16_t*, QfMediaFileInfo**)>(kGetMediaFileInfo);
  auto release = t.Proc<void (*)(QfMediaFileInfo*)>(kReleaseMediaFileInfo);
  QfMediaFileInfo* rec = nullptr;
  if (!get || !get(fileName.c_str(), &rec) || !rec) return false;
  info = *rec;
  if (release) release(rec);
  return true;
}

// ---- plain decoders -------------------------------------------------------------------

TVideoDecoder::TVideoDecoder(const WideString& fileName, std::intptr_t option1, std::intptr_t option2) {
  // FTable is set before open because open makes the library ready and creates the decoder through
  // FTable.
  bool swf = IsSwfFile(fileName);
  FTable = swf ? &gSwfDecoder : &gDecMgr;
  open(swf ? kSwfDecoderLib : kDecMgrLib, fileName, option1, option2);
}

// On failure FHandle stays null. The create function also fills FInfo, which GetVideoInfo returns
// when the library gives no live information.
void TVideoDecoder::open(const WideString& libName, const WideString& fileName, std::intptr_t option1,
                         std::intptr_t option2) {
  if (!EnsureDecoderLib(*FTable, libName)) return;
  if (auto fn = FTable->Proc<CreateFn>(kQVDCreate)) FHandle = fn(fileName.c_str(), option1, option2, &FInfo);
}

// Only a handle made by create is destroyed, through the same table that made it.
TVideoDecoder::~TVideoDecoder() {
  if (FHandle && FTable)
    if (auto fn = FTable->Proc<DestroyFn>(kQVDDestroy)) fn(FHandle);
}

// Prefers the library's current information and falls back to FInfo, so the result is never null.
const QfVideoInfo* TVideoDecoder::GetVideoInfo() {
  auto fn = FTable ? FTable->Proc<const QfVideoInfo* (*)(void*)>(kQVDGetVideoInfo) : nullptr;
  const QfVideoInfo* info = FHandle && fn ? fn(FHandle) : nullptr;
  return info ? info : &FInfo;
}

// Uses the SWF library whatever the extension, through the protected constructor that only sets
// the table.
TSwfVideoDecoder::TSwfVideoDecoder(const WideString& fileName, std::intptr_t option1, std::intptr_t option2)
    : TVideoDecoder(&gSwfDecoder) {
  open(kSwfDecoderLib, fileName, option1, option2);
}

// Mirrors TVideoDecoder with the QAD functions: the same routing by extension, the same fallback
// to FInfo, and the same destroy-only-when-created rule.
TAudioDecoder::TAudioDecoder(const WideString& fileName, std::intptr_t option1, std::intptr_t option2) {
  bool swf = IsSwfFile(fileName);
  FTable = swf ? &gSwfDecoder : &gDecMgr;
  open(swf ? kSwfDecoderLib : kDecMgrLib, fileName, option1, option2);
}

void TAudioDecoder::open(const WideString& libName, const WideString& fileName, std::intptr_t option1,
                         std::intptr_t option2) {
  if (!EnsureDecoderLib(*FTable, libName)) return;
  if (auto fn = FTable->Proc<CreateFn>(kQADCreate)) FHandle = fn(fileName.c_str(), option1, option2, &FInfo);
}

TAudioDecoder::~TAudioDecoder() {
  if (FHandle && FTable)
    if (auto fn = FTable->Proc<DestroyFn>(kQADDestroy)) fn(FHandle);
}

const QfAudioInfo* TAudioDecoder::GetAudioInfo() {
  auto fn = FTable ? FTable->Proc<const QfAudioInfo* (*)(void*)>(kQADGetAudioInfo) : nullptr;
  const QfAudioInfo* info = FHandle && fn ? fn(FHandle) : nullptr;
  return info ? info : &FInfo;
}

TSwfAudioDecoder::TSwfAudioDecoder(const WideString& fileName, std::intptr_t option1, std::intptr_t option2)
    : TAudioDecoder(&gSwfDecoder) {
  open(kSwfDecoderLib, fileName, option1, option2);
}

// ---- audio time line ------------------------------------------------------------------

bool TAudioSlideDecoderEx::TextLess::operator()(const WideString& a, const WideString& b) const {
  // Case-insensitive order built from foldCase, so FFiles treats "Music.WAV" and "music.wav" as
  // one key. A name that is a prefix of another sorts first.
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char16_t x, char16_t y) { return foldCase(x) < foldCase(y); });
}

// FHandle here holds a time line made by the time-line library, not a decoder handle, although the
// base table is the decoder manager.
TAudioSlideDecoderEx::TAudioSlideDecoderEx(const TAudioOutputFormat& format, TSlideNotifyFunc notify)
    : TAudioDecoder(&gDecMgr), FFormat(format), FNotify(std::move(notify)) {
  EnsureDecoderLib(gDecMgr);
  // Without the time-line library the object keeps a null handle and FInfo stays unset;
  // AddAudioHandle then returns false.
  if (!ensureSlideLib()) return;
  // FInfo mirrors the output format and is what GetAudioInfo falls back to.
  FInfo.SampleRate = format.SampleRate;
  FInfo.Channels = format.Channels;
  FInfo.BitsPerSample = format.BitsPerSample;
  // The Ex create gets this object and audioLineCallback so the time line can notify. The plain
  // create is used only when the Ex ordinal is not bound, and it gives no notifications.
  if (auto ex = gSlide.Proc<void* (*)(const TAudioOutputFormat*, void*, SlideCallback)>(kAudioLineCreateEx))
    FHandle = ex(&FFormat, this, &audioLineCallback);
  else if (auto plain = gSlide.Proc<void* (*)(const TAudioOutputFormat*)>(kAudioLineCreate))
    FHandle = plain(&FFormat);
}

TAudioSlideDecoderEx::~TAudioSlideDecoderEx() {
  // The time line goes first: it reads the processors released below.
  if (FHandle)
    if (auto fn = gSlide.Proc<DestroyFn>(kAudioLineDestroy)) fn(FHandle);
  FHandle = nullptr;  // not the decoder library's handle: the base must not free it
  FFiles.clear();
  FProcessors.clear();
}

bool TAudioSlideDecoderEx::AddAudio(const WideString& fileName, const TAudioClipPlacement& placement,
                                    double fadeInLength, double fadeOutLength) {
  // Adding "a.wav" twice opens one decoder and processor with the first call's fades. The second
  // call reuses that processor, ignores its own fades, and overwrites the volume; both clips are
  // placed on the line.
  auto it = FFiles.find(fileName);
  if (it == FFiles.end()) {
    TMediaIntf<IAudioDecoder> decoder(
        new TAudioDecoder(fileName, placement.DecoderOption1, placement.DecoderOption2));
    TMediaIntf<TAudioMediaProcessor> processor(new TAudioMediaProcessor(
        decoder.get(), FFormat.SampleRate, FFormat.Channels, FFormat.BitsPerSample, FFormat.Option));
    // Fade-in starts at SourceStart, and fade-out starts fadeOutLength before SourceEnd. With
    // SourceEnd 30 and fadeOutLength 2, the fade-out runs from 28 to 30.
    processor->SetFadeInOutTime(placement.SourceStart, fadeInLength, placement.SourceEnd - fadeOutLength,
                                fadeOutLength);
    it = FFiles.emplace(fileName, processor).first;
  }
  // The volume is set on the shared processor on every call, so the last call's volume applies to
  // every clip of that file.
  it->second->SetVolume(placement.Volume);
  return AddProcessor(it->second.get(), placement);
}

// A null source gives false. The source is kept in FProcessors once, so placing the same processor
// twice stores it once but adds two clips.
bool TAudioSlideDecoderEx::AddProcessor(IAudioDecoder* source, const TAudioClipPlacement& placement) {
  if (!source) return false;
  TMediaIntf<IAudioDecoder> held(source);
  if (std::find(FProcessors.begin(), FProcessors.end(), held) == FProcessors.end())
    FProcessors.push_back(held);
  return AddAudioHandle(source->GetHandle(), placement);
}

// The placement goes to the library by address. The result is false without a time line, without
// the add function, or when the library returns 0.
bool TAudioSlideDecoderEx::AddAudioHandle(void* sourceHandle, const TAudioClipPlacement& placement) {
  auto fn = gSlide.Proc<std::int32_t (*)(void*, void*, const TAudioClipPlacement*)>(kAudioLineAdd);
  return FHandle && fn && fn(FHandle, sourceHandle, &placement) != 0;
}

// ---- video time line ------------------------------------------------------------------

TVideoSlideDecoderEx::TVideoSlideDecoderEx(const void* description, TSlideNotifyFunc notify)
    : TVideoDecoder(&gDecMgr), FNotify(std::move(notify)) {
  // A null description leaves FDescription zero-filled; otherwise kDescriptionSize (1088) bytes
  // are copied, and the time line receives this copy, not the caller's buffer.
  if (description) std::memcpy(FDescription, description, kDescriptionSize);
  EnsureDecoderLib(gDecMgr);
  if (!ensureSlideLib()) return;
  // The same choice as the audio line: Ex with this object and the callback, else plain without
  // notifications.
  if (auto ex = gSlide.Proc<void* (*)(const void*, void*, SlideCallback)>(kVideoLineCreateEx))
    FHandle = ex(FDescription, this, &videoLineCallback);
  else if (auto plain = gSlide.Proc<void* (*)(const void*)>(kVideoLineCreate))
    FHandle = plain(FDescription);
}

TVideoSlideDecoderEx::~TVideoSlideDecoderEx() {
  if (FHandle)
    if (auto fn = gSlide.Proc<DestroyFn>(kVideoLineDestroy)) fn(FHandle);
  // Cleared so ~TVideoDecoder does not pass the time line to QVDDestroy.
  FHandle = nullptr;
  FHeld.clear();
}

// ---- DVD ------------------------------------------------------------------------------

TDVDDecoder::TDVDDecoder(const WideString& fileName, std::intptr_t option1, std::intptr_t option2) {
  // A DVD always goes through the decoder manager. Create fills both info records, which the
  // getters fall back to.
  if (!EnsureDecoderLib(gDecMgr)) return;
  using Fn = void* (*)(const char16_t*, std::intptr_t, std::intptr_t, QfVideoInfo*, QfAudioInfo*);
  if (auto fn = gDecMgr.Proc<Fn>(kCreateDVDDecoder))
    FHandle = fn(fileName.c_str(), option1, option2, &FVideoInfo, &FAudioInfo);
}

TDVDDecoder::~TDVDDecoder() {
  // Called before the disc is destroyed, so the handler still sees a live DVDHandle and live side
  // handles.
  if (OnDestroy) OnDestroy(this);
  if (FHandle)
    if (auto fn = gDecMgr.Proc<DestroyFn>(kDVDDecoderDestroy)) fn(FHandle);
}

// The side decoder is asked from the library on every call, not cached; the result is null without
// a DVD handle or the function.
void* TDVDDecoder::VideoHandle() {
  auto fn = gDecMgr.Proc<void* (*)(void*)>(kGetVideoDecoder);
  return FHandle && fn ? fn(FHandle) : nullptr;
}

void* TDVDDecoder::AudioHandle() {
  auto fn = gDecMgr.Proc<void* (*)(void*)>(kGetAudioDecoder);
  return FHandle && fn ? fn(FHandle) : nullptr;
}

// Reads the video side's information through DecoderVideoInfo and falls back to the record filled
// at creation; the audio getter below works the same way.
const QfVideoInfo* TDVDDecoder::GetVideoInfo() {
  const QfVideoInfo* info = DecoderVideoInfo(VideoHandle());
  return info ? info : &FVideoInfo;
}

const QfAudioInfo* TDVDDecoder::GetAudioInfo() {
  const QfAudioInfo* info = DecoderAudioInfo(AudioHandle());
  return info ? info : &FAudioInfo;
}
