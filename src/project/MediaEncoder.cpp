/*
 * Drives an encoding library over a pair of decoders and carries its progress to the main thread.
 * TMediaEncoder creates a converter instance from the decoders' handles and moves between ready,
 * encoding, paused, finished and idle by atomic compare-and-swap. It reaches library functions by
 * position in kConverterProcs. The library calls EncoderProgressProc on its own thread; DoProgress
 * updates the state, and queueProgress copies the report into one process-wide queue under the
 * encoder's token. DeliverMediaProgress hands queued reports to OnProgress and drops any whose
 * token the destructor has removed.
 */
#include "project/MediaEncoder.h"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "platform/kernel/Process.h"
#include "platform/kernel/Threads.h"
#include "vcl/Classes.h"

const WideString kEncMgrLib = u"QF_EncMgr.dll";
const WideString kConverterLib = u"QF_Converter.dll";

namespace {

// ---- QF_EncMgr ------------------------------------------------------------------------

const TMediaProcRef kEncMgrProcs[] = {{nullptr, 5}, {nullptr, 6}, {nullptr, 7}, {nullptr, 1},
                                      {nullptr, 2}, {nullptr, 3}, {nullptr, 4}};
// Positions in kEncMgrProcs; the open and close functions are its first two entries.
enum : std::size_t { kOpenSession = 0, kCloseSession = 1 };

TMediaLibTable gEncMgr;
// Session value returned by the open function. Zero means none is open, so a session that opens as
// zero counts as not opened.
std::atomic<std::intptr_t> gSession{0};

// ---- QF_Converter ---------------------------------------------------------------------

const TMediaProcRef kConverterProcs[] = {
    {nullptr, 1},
    {nullptr, 2},
    {"QESetOutputFile", 0},
    {"QESetEncodeParam", 0},
    {"QEGetEncodeParam", 0},
    {"QEStart", 0},
    {"QEPause", 0},
    {"QEResume", 0},
    {"QEStop", 0},
    {"QEAbort", 0},
    {nullptr, 0},
    {"QEEnablePreview", 0},
    {"QESetThreadPriority", 0},
    {"QEGetEstimateDiskSpaceEx", 0},
    {"QESetSplitParam", 0},
    {"QEGetTargetCount", 0},
    {"QEGetTargetFileName", 0},
    {"QESetEncodeParamEx", 0},
    {"QEGetEncodeParamEx", 0},
};
// Positions in kConverterProcs counted from zero, so kStart (5) picks "QEStart" and
// kSetThreadPriority (12) picks "QESetThreadPriority".
enum : std::size_t {
  kCreate = 0,
  kDestroy = 1,
  kSetOutputFile = 2,
  kSetEncodeParam = 3,
  kStart = 5,
  kPause = 6,
  kResume = 7,
  kStop = 8,
  kSetThreadPriority = 12
};

TMediaLibTable gConverter;

using ConverterCallback = std::int32_t (*)(void*, std::int32_t, std::int32_t, std::intptr_t);
using StartFn = std::int32_t (*)(void*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, HWND,
                                 ConverterCallback, void*);

// At static teardown the session is closed before its library is unbound, so the close function is
// still loaded when it is called.
struct EncoderUnit {
  ~EncoderUnit() {
    ReleaseEncMgr();
    UnbindMediaLibrary(gEncMgr);
    UnbindMediaLibrary(gConverter);
  }
} gEncoderUnit;

// For converter functions that take only the instance; returns 0 when the function is not bound.
std::int32_t callInt(std::size_t index, void* inst) {
  auto fn = gConverter.Proc<std::int32_t (*)(void*)>(index);
  return fn ? fn(inst) : 0;
}

// ---- progress hand-over to the delivering thread --------------------------------------

struct PendingReport {
  // Names the encoder through ProgressQueue::encoders, so no encoder pointer waits in the queue.
  std::uint64_t token;
  std::int32_t stage, value, total;
  bool hasRecord;
  QfEncodeProgress record;  // a copy: the library's record changes as it goes on
};

// One queue for all encoders, created on first use by progressQueue; lock guards every member.
struct ProgressQueue {
  std::mutex lock;
  std::condition_variable arrived;
  std::deque<PendingReport> reports;
  // Maps each token to a live encoder. The constructor adds it and the destructor erases it, so a
  // lookup under the lock never yields a freed encoder.
  std::unordered_map<std::uint64_t, TMediaEncoder*> encoders;
  // Starts at 1 and only grows, so each encoder gets a token no earlier encoder had.
  std::uint64_t nextToken = 1;
  bool wakePosted = false;  // a delivery is queued for the main thread

  // Drops every report of one encoder and keeps the others in order.
  void purge(std::uint64_t token) {
    std::erase_if(reports, [token](const PendingReport& r) { return r.token == token; });
  }
};

ProgressQueue& progressQueue() {
  static ProgressQueue q;
  return q;
}

}  // namespace

// ---- session --------------------------------------------------------------------------

bool LoadEncMgrLibrary() { return BindMediaLibrary(gEncMgr, kEncMgrLib, kEncMgrProcs); }

// A non-zero session is returned without loading anything. Otherwise the library is loaded and
// opened, and the result is 0 on failure.
std::intptr_t EnsureEncMgr() {
  if (gSession.load()) return gSession.load();
  if (!LoadEncMgrLibrary()) return 0;
  if (auto open = gEncMgr.Proc<std::intptr_t (*)()>(kOpenSession)) gSession.store(open());
  return gSession.load();
}

// exchange(0) lets only the first caller close each opened session.
void ReleaseEncMgr() {
  if (!gSession.exchange(0)) return;
  if (auto close = gEncMgr.Proc<void (*)()>(kCloseSession)) close();
}

// 44.1 kHz, two channels, 128 kbit/s and 16-bit samples.
TEncodeParam Mp3EncodeParam() {
  TEncodeParam p;
  p.AudioCodec = StrToFourCC("MP3 ");
  p.SampleRate = 44100;
  p.Channels = 2;
  p.BitRate = 128000;
  p.BitsPerSample = 16;
  p.Option = -1;
  p.TargetFormat = StrToFourCC("MP3");
  return p;
}

// ---- encoder --------------------------------------------------------------------------

TMediaEncoder::TMediaEncoder(IVideoDecoder* video, IAudioDecoder* audio) : FVideo(video), FAudio(audio) {
  // Null decoders give null handles to create.
  void* vh = video ? video->GetHandle() : nullptr;
  void* ah = audio ? audio->GetHandle() : nullptr;
  if (BindMediaLibrary(gConverter, kConverterLib, kConverterProcs))  // raises when missing
    if (auto create = gConverter.Proc<void* (*)(void*, void*)>(kCreate)) FInstance = create(vh, ah);
  // esReady is set only when an instance was created.
  if (FInstance) FState.store(esReady);
  auto& q = progressQueue();
  std::lock_guard lock(q.lock);
  // Registered even without an instance, so the destructor always has an entry to erase.
  FToken = q.nextToken++;
  q.encoders[FToken] = this;
}

TMediaEncoder* TMediaEncoder::CreateFromFile(const WideString& fileName, std::int32_t width,
                                             std::int32_t height) {
  TMediaIntf<IVideoDecoder> video;
  TMediaIntf<IAudioDecoder> audio;
  // Sized SWF decoding needs both width and height non-zero and a ".swf" extension. Otherwise
  // CreateFromFile still routes ".swf" files to the SWF library, at the movie's own size.
  if (width != 0 && height != 0 && IsSwfFile(fileName)) {
    // Ask the movie decoder for frames of this size, as YV12.
    struct BitmapHeader {
      std::uint32_t Size = 40;
      std::int32_t Width = 0, Height = 0;
      std::uint16_t Planes = 1, BitCount = 24;
      std::uint32_t Compression = 0, SizeImage = 0;
      std::int32_t XPelsPerMeter = 0, YPelsPerMeter = 0;
      std::uint32_t ClrUsed = 0, ClrImportant = 0;
    } header;
    static_assert(sizeof(BitmapHeader) == 40);
    header.Width = width;
    header.Height = height;
    header.Compression = StrToFourCC("YV12");
    std::uint8_t options[36] = {};
    const BitmapHeader* address = &header;
    // The header's address goes at byte 28 of the 36-byte option block, and the block's own
    // address is passed as option1; both are locals of this function.
    std::memcpy(options + 28, &address, sizeof address);
    auto optionArg = reinterpret_cast<std::intptr_t>(options);
    video = TMediaIntf<IVideoDecoder>(new TSwfVideoDecoder(fileName, optionArg, 0));
    audio = TMediaIntf<IAudioDecoder>(new TSwfAudioDecoder(fileName, 0, 0));
  } else {
    video = TMediaIntf<IVideoDecoder>(TVideoDecoder::CreateFromFile(fileName));
    audio = TMediaIntf<IAudioDecoder>(TAudioDecoder::CreateFromFile(fileName));
  }
  return new TMediaEncoder(video.get(), audio.get());
}

// Stops a running encode and destroys the instance, then unregisters the token and drops its
// queued reports, so later deliveries skip this encoder.
TMediaEncoder::~TMediaEncoder() {
  if (FInstance) {
    TEncoderState s = FState.load();
    if (s == esEncoding || s == esPaused) Stop(0, 0);
    if (auto destroy = gConverter.Proc<void (*)(void*)>(kDestroy)) destroy(FInstance);  // ends its thread
    FInstance = nullptr;
  }
  auto& q = progressQueue();
  std::lock_guard lock(q.lock);
  q.encoders.erase(FToken);
  q.purge(FToken);
}

std::int32_t TMediaEncoder::SetOutputFile(const WideString& fileName) {
  auto fn = gConverter.Proc<std::int32_t (*)(void*, const char16_t*)>(kSetOutputFile);
  return fn && FInstance ? fn(FInstance, fileName.c_str()) : 0;
}

// FParam keeps a copy that StartWithCallback sends again before each start. A null param returns 0
// and leaves FParam unchanged.
std::int32_t TMediaEncoder::SetEncodeParam(const TEncodeParam* param) {
  if (!param) return 0;
  FParam = *param;
  auto fn = gConverter.Proc<std::int32_t (*)(void*, const TEncodeParam*)>(kSetEncodeParam);
  return fn && FInstance ? fn(FInstance, &FParam) : 0;
}

std::int32_t TMediaEncoder::SetThreadPriority(std::int32_t priority) {
  auto fn = gConverter.Proc<std::int32_t (*)(void*, std::int32_t)>(kSetThreadPriority);
  return fn && FInstance ? fn(FInstance, priority) : 0;
}

// Passes 15 or 0 to the library's thread priority and switches the whole process between the
// Windows high and normal priority classes.
void TMediaEncoder::SetHighPriority(bool on) {
  constexpr DWORD kHighPriorityClass = 0x00000080, kNormalPriorityClass = 0x00000020;
  SetThreadPriority(on ? 15 : 0);
  SetPriorityClass(GetCurrentProcess(), on ? kHighPriorityClass : kNormalPriorityClass);
}

std::int32_t TMediaEncoder::StartWithCallback(HWND window, void* callback, void* userData, std::int32_t v1,
                                              std::int32_t v2, std::int32_t v3, std::int32_t v4) {
  TEncoderState prev = FState.load();
  // Starts only from idle or ready; otherwise it returns -1, as it does when QEStart is not bound.
  if (prev != esIdle && prev != esReady) return -1;
  // Cleared so DoProgress does not ignore the new run's reports.
  FStopping.store(false);
  if (auto set = gConverter.Proc<std::int32_t (*)(void*, const TEncodeParam*)>(kSetEncodeParam);
      set && FInstance)
    set(FInstance, &FParam);
  auto start = gConverter.Proc<StartFn>(kStart);
  if (!start) return -1;
  // Encoding before the library starts: its first reports may come before QEStart returns.
  FState.store(esEncoding);
  std::int32_t r =
      start(FInstance, v1, v2, v3, v4, window, reinterpret_cast<ConverterCallback>(callback), userData);
  // On a non-zero result the state goes back to prev only while it is still esEncoding, so a
  // finished or idle state already set by a report is kept. Example: prev esReady, start returns 1
  // and no report arrived, so the state is esReady again.
  if (r != 0) {
    TEncoderState expected = esEncoding;
    FState.compare_exchange_strong(expected, prev);
  }
  return r;
}

std::int32_t TMediaEncoder::Start(HWND window, std::int32_t v1, std::int32_t v2, std::int32_t v3,
                                  std::int32_t v4) {
  return StartWithCallback(window, reinterpret_cast<void*>(&EncoderProgressProc), this, v1, v2, v3, v4);
}

// Only an encoding encoder can pause and only a paused one can resume; any other state returns 0
// without calling the library.
std::int32_t TMediaEncoder::Pause() {
  TEncoderState expected = esEncoding;
  if (!FState.compare_exchange_strong(expected, esPaused)) return 0;
  return callInt(kPause, FInstance);
}

std::int32_t TMediaEncoder::Resume() {
  TEncoderState expected = esPaused;
  if (!FState.compare_exchange_strong(expected, esEncoding)) return 0;
  return callInt(kResume, FInstance);
}

// FStopping stays set around the library call, so DoProgress ignores reports sent while stopping.
// The state becomes idle whatever the library returns.
std::int32_t TMediaEncoder::Stop(std::int32_t a, std::int32_t b) {
  TEncoderState s = FState.load();
  if (s != esEncoding && s != esPaused) return 0;
  FStopping.store(true);
  auto stop = gConverter.Proc<std::int32_t (*)(void*, std::int32_t, std::int32_t)>(kStop);
  std::int32_t r = stop ? stop(FInstance, a, b) : 0;
  FState.store(esIdle);
  {
    // Reports of the stopped run that were not delivered yet are of no use any more.
    auto& q = progressQueue();
    std::lock_guard lock(q.lock);
    q.purge(FToken);
  }
  FStopping.store(false);
  return r;
}

bool TMediaEncoder::DoProgress(std::int32_t stage, std::int32_t value, std::int32_t total,
                               std::intptr_t extra) {
  // While a stop is in progress, reports are neither applied nor queued.
  if (FStopping.load()) return true;
  switch (stage) {
    // Stage 2 comes from code 1 with subCode 0 and ends as finished; stages 3 to 5 end as idle.
    case 2:
      FState.store(esFinished);
      FStopping.store(false);
      break;
    case 3:
    case 4:
    case 5:
      FState.store(esIdle);
      FStopping.store(false);
      break;
    default:
      break;
  }
  // OnProgress belongs to the delivering thread: it is looked at only there.
  queueProgress(stage, value, total, extra);
  return true;
}

void TMediaEncoder::queueProgress(std::int32_t stage, std::int32_t value, std::int32_t total,
                                  std::intptr_t extra) {
  // A non-zero extra must point to a QfEncodeProgress record; sizeof record bytes are copied from
  // it.
  PendingReport r{FToken, stage, value, total, extra != 0, {}};
  if (extra) std::memcpy(&r.record, reinterpret_cast<const void*>(extra), sizeof r.record);
  auto& q = progressQueue();
  bool wake = false;
  {
    std::lock_guard lock(q.lock);
    q.reports.push_back(r);
    // Only the first report since the last delivery pass posts a delivery. Later reports are taken
    // by that pass, which loops until the queue is empty.
    wake = !std::exchange(q.wakePosted, true);
  }
  // Wakes a DeliverMediaProgress call that is waiting with a non-zero waitMs.
  q.arrived.notify_all();
  // The main thread's message loop delivers (on the main thread itself this runs at once).
  if (wake) TThread::Queue(nullptr, [] { DeliverMediaProgress(0); });
}

// Returns true when it took any report. It waits up to waitMs only while nothing has been taken
// yet; waitMs 0 never waits.
bool DeliverMediaProgress(std::uint32_t waitMs) {
  auto& q = progressQueue();
  bool any = false;
  for (;;) {
    PendingReport r;
    TMediaEncoder* enc = nullptr;
    {
      std::unique_lock lock(q.lock);
      // Reset on every pass under the lock, so a report pushed after the queue empties posts a new
      // delivery.
      q.wakePosted = false;
      if (q.reports.empty() && !any && waitMs > 0)
        q.arrived.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return !q.reports.empty(); });
      if (q.reports.empty()) return any;
      r = q.reports.front();
      q.reports.pop_front();
      auto it = q.encoders.find(r.token);
      // Reports of an encoder that has already been destroyed are dropped.
      if (it == q.encoders.end()) continue;
      enc = it->second;
    }
    any = true;
    TEncoderProgressEvent handler = enc->OnProgress;  // the handler may free the encoder
    if (!handler) continue;
    bool goOn =
        handler(enc, r.stage, r.value, r.total, r.hasRecord ? reinterpret_cast<std::intptr_t>(&r.record) : 0);
    // A false result from the handler stops the encoder, looked up again by token because the
    // handler may have freed it. The lock is released first because Stop takes the same mutex.
    if (!goOn) {
      std::unique_lock lock(q.lock);
      auto it = q.encoders.find(r.token);
      if (it == q.encoders.end()) continue;
      lock.unlock();
      it->second->Stop(0, 0);
    }
  }
}

// Code 0 maps to stage 1, and code 1 with subCode 0 to 3 maps to stages 2 to 5. Codes 100, 101 and
// 110 map to stages 6, 7 and 8, and any other code to 0. value is subCode divided by 100 against a
// total of 100, so subCode 4500 reports 45 of 100. Returns -1 when DoProgress returns true, else
// 0.
std::int32_t EncoderProgressProc(void* userData, std::int32_t code, std::int32_t subCode,
                                 std::intptr_t extra) {
  std::int32_t stage = 0;
  switch (code) {
    case 0:
      stage = 1;
      break;
    case 1:
      stage = subCode == 0 ? 2 : subCode == 1 ? 3 : subCode == 2 ? 4 : subCode == 3 ? 5 : 0;
      break;
    case 100:
      stage = 6;
      break;
    case 101:
      stage = 7;
      break;
    case 110:
      stage = 8;
      break;
    default:
      break;
  }
  auto* enc = static_cast<TMediaEncoder*>(userData);
  return enc->DoProgress(stage, subCode / 100, 100, extra) ? -1 : 0;
}

// ---- slide encoder --------------------------------------------------------------------

TMediaSlideEncoderEx::TMediaSlideEncoderEx(const void* description, const TAudioOutputFormat* audioFormat)
    : TMediaSlideEncoderEx(description ? TVideoSlideDecoderEx::CreateDefault(description) : nullptr,
                           audioFormat ? TAudioSlideDecoderEx::CreateDefault(*audioFormat) : nullptr) {}

// Keeps the slide decoders typed alongside the base's interfaces. The first constructor makes
// default ones from the description and audio format, or null when either is absent.
TMediaSlideEncoderEx::TMediaSlideEncoderEx(TVideoSlideDecoderEx* video, TAudioSlideDecoderEx* audio)
    : TMediaEncoder(video, audio), FVideoSlide(video), FAudioSlide(audio) {}
