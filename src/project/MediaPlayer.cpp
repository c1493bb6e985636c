/*
 * Binds the player library into a process-wide table, creates one player per TMediaPlayer, and
 * opens files through either the DVD decoder or the general video and audio decoders, passing
 * their handles to the player. Sources are held through interface references that are swapped only
 * after the player has its new handles, so the player never reads a released source. State changes
 * reach OnStateChange only when the state actually changes. TMediaProcessPlayer wraps each source
 * in a processor before handing it on. Exceptions from decoder constructors go to the handler set
 * with SetMediaExceptionHandler.
 */
#include "project/MediaPlayer.h"

const WideString kPlayerLib = u"QFPlayer.dll";

namespace {

// Each position becomes a slot in the table's Procs; the null entry is bound by ordinal 3, and the
// index constants below must match these positions.
const char* const kPlayerNames[] = {"VPCreate",
                                    "VPDestroy",
                                    nullptr /* ordinal 3 */,
                                    "VPSetPlayTime",
                                    "VPPlay",
                                    "VPStop",
                                    "VPPause",
                                    "VPResume",
                                    "VPSeek",
                                    "VPSyncSeek",
                                    "VPForward",
                                    "VPSyncForward",
                                    "VPUpdate",
                                    "VPSetCallBack",
                                    "VPGetPlayerHwnd",
                                    "VPGetPlayedTime",
                                    "VPSetVolume",
                                    "VPGetMovieLength",
                                    "VPCreateView",
                                    "VPCreateViewEx",
                                    "VPDestroyView",
                                    "VPGetDisplayResizeMode",
                                    "VPSetDisplayResizeMode",
                                    "VPSetCropEditStyle",
                                    "VPSetCropMaskMode",
                                    "VPSetCropRect",
                                    "VPGetCropRect",
                                    "VPIsActivate",
                                    "VPSendCommand",
                                    "VPGetVideoDataProcessHandle",
                                    "VPSetResizeParam",
                                    "EVCreate",
                                    "EVDestroy",
                                    "EVShowDib",
                                    "EVShowImage",
                                    "EVShowYUVImage",
                                    "EVGetHwnd"};
// kVPSetSources is index 2, the slot bound by ordinal rather than by name.
enum : std::size_t {
  kVPCreate = 0,
  kVPDestroy = 1,
  kVPSetSources = 2,
  kVPSetPlayTime = 3,
  kVPPlay = 4,
  kVPStop = 5,
  kVPGetPlayedTime = 15,
  kVPGetMovieLength = 17
};

std::vector<TMediaProcRef> playerProcs() {
  std::vector<TMediaProcRef> procs;
  for (const char* name : kPlayerNames)
    procs.push_back(name ? TMediaProcRef{name, 0} : TMediaProcRef{nullptr, 3});
  return procs;
}

// Shared by every player made with the default constructor.
TMediaLibTable gPlayer;
TMediaExceptionHandler gExceptionHandler;

// Unbinds the table when static objects are destroyed at program exit.
struct PlayerUnit {
  ~PlayerUnit() { UnbindMediaLibrary(gPlayer); }
} gPlayerUnit;

// Folds only ASCII A to Z, so ext must be lower case: "MOVIE.IFO" matches ".ifo".
bool hasExtension(const WideString& name, std::u16string_view ext) {
  if (name.size() < ext.size()) return false;
  for (std::size_t i = 0; i < ext.size(); ++i) {
    char16_t c = name[name.size() - ext.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char16_t>(c + 32);
    if (c != ext[i]) return false;
  }
  return true;
}

// Without a handler the exception is dropped.
void passOn(const std::exception& e) {
  if (gExceptionHandler) gExceptionHandler(e);
}

}  // namespace

bool LoadPlayerLibrary(TMediaLibTable& table, const WideString& fileName) {
  static const std::vector<TMediaProcRef> procs = playerProcs();
  // An empty name falls back to kPlayerLib; a table that is already bound answers true and ignores
  // the name.
  return BindMediaLibrary(table, fileName.empty() ? kPlayerLib : fileName, procs);
}

TMediaLibTable& PlayerTable() { return gPlayer; }

void SetMediaExceptionHandler(TMediaExceptionHandler handler) { gExceptionHandler = std::move(handler); }

TMediaPlayer::TMediaPlayer() : TMediaPlayer(&gPlayer, kPlayerLib) {}

TMediaPlayer::TMediaPlayer(TMediaLibTable* table, const WideString& libraryName) : FTable(table) {
  // An exception from loading leaves the constructor; without VPCreate, FPlayer stays null and
  // most calls then do nothing.
  if (LoadPlayerLibrary(*FTable, libraryName) && !FPlayer)
    if (auto create = FTable->Proc<void* (*)()>(kVPCreate)) FPlayer = create();
  if (OnStateChange) OnStateChange(this, FState);
}

TMediaPlayer::~TMediaPlayer() {
  if (FPlayer) {
    StopAndFlush();
    // Set directly rather than through SetState, so no OnStateChange is raised while destroying.
    FState = psNoSource;
    if (auto destroy = FTable->Proc<void (*)(void*)>(kVPDestroy)) destroy(FPlayer);
    FPlayer = nullptr;
  }
  // Sources are released only after the player is destroyed, so the player cannot read a freed
  // source.
  FVideo.reset();
  FAudio.reset();
}

void TMediaPlayer::SetState(std::int32_t state) {
  if (state == FState) return;
  FState = state;
  if (OnStateChange) OnStateChange(this, state);
}

bool TMediaPlayer::Open(const WideString& fileName, std::int32_t mode, std::int32_t option1,
                        std::int32_t option2) {
  // Takes the DVD path when mode is 3 or the name ends in ".ifo" or ".bup".
  if (mode == 3 || hasExtension(fileName, u".ifo") || hasExtension(fileName, u".bup")) {
    TMediaIntf<TDVDDecoder> dvd;
    try {
      dvd = TMediaIntf<TDVDDecoder>(new TDVDDecoder(fileName, option1, option2));
    } catch (const std::exception& e) {
      passOn(e);
    }
    // A decoder without a DVD handle counts as not a disc.
    if (dvd && dvd->DVDHandle()) {
      FFileName = fileName;
      FOpened = true;
      // The one DVD object serves as both sources; SetSources takes its own references, so the
      // local dvd may go.
      IVideoDecoder* v = dvd.get();
      IAudioDecoder* a = dvd.get();
      // FOpening tells setSourcesFrom to keep FFileName.
      FOpening = true;
      bool ok = SetSources(v, a);
      FOpening = false;
      return ok;
    }
    mode = 0;  // not a disc after all: try it as a file
  }
  TMediaIntf<IVideoDecoder> video;
  TMediaIntf<IAudioDecoder> audio;
  try {
    // Each decoder is tried on its own, so one failing does not stop the other.
    video = TMediaIntf<IVideoDecoder>(new TVideoDecoder(fileName, mode, option1));
  } catch (const std::exception& e) {
    passOn(e);
  }
  try {
    audio = TMediaIntf<IAudioDecoder>(new TAudioDecoder(fileName, mode, option2));
  } catch (const std::exception& e) {
    passOn(e);
  }
  FFileName = fileName;
  FOpened = true;
  FOpening = true;
  SetSources(video.get(), audio.get());
  FOpening = false;
  // Judged on the handles, not on SetSources' answer: an audio-only file with a player-less object
  // still answers true.
  return (video && video->GetHandle()) || (audio && audio->GetHandle());
}

bool TMediaPlayer::SetSources(IVideoDecoder* video, IAudioDecoder* audio) {
  // FOpening passes through here so an override that calls back into this base keeps the open's
  // file name.
  return setSourcesFrom(video, audio, FOpening);
}

bool TMediaPlayer::setSourcesFrom(IVideoDecoder* video, IAudioDecoder* audio, bool fromOpen) {
  // Without a player, the sources are not taken and nothing changes.
  if (!FPlayer) return false;
  std::int32_t was = FState;
  FStartTime = FStopTime = 0;
  // A playing player is stopped before the swap, and was keeps the old state so playing can
  // resume.
  if (was == psPlaying || was == psPlaying2) StopAndFlush();
  void* vh = video ? video->GetHandle() : nullptr;
  void* ah = audio ? audio->GetHandle() : nullptr;
  // A handle is null when the source is absent or has none.
  if (auto set = FTable->Proc<std::int32_t (*)(void*, void*, void*)>(kVPSetSources)) set(FPlayer, vh, ah);
  // The player no longer reads the old sources: they may go now.
  FVideo = TMediaIntf<IVideoDecoder>(video);
  FAudio = TMediaIntf<IAudioDecoder>(audio);
  // A direct call drops the file name because the sources no longer come from that file.
  if (!fromOpen) FFileName.clear();
  FOpened = false;
  const QfVideoInfo* vi = video ? video->GetVideoInfo() : nullptr;
  const QfAudioInfo* ai = audio ? audio->GetAudioInfo() : nullptr;
  FVideoInfo = vi ? *vi : QfVideoInfo{};
  FAudioInfo = ai ? *ai : QfAudioInfo{};
  // psReady when either handle exists.
  SetState(vh || ah ? psReady : psNoSource);
  // Only psPlaying resumes; psPlaying2 does not.
  if (was == psPlaying) Play();
  return true;
}

void TMediaPlayer::SetPlayTime(double start, double stop) {
  // The library call needs a player, but the times are stored regardless.
  if (auto fn = FTable->Proc<std::int32_t (*)(void*, double, double)>(kVPSetPlayTime); fn && FPlayer)
    fn(FPlayer, start, stop);
  FStartTime = start;
  // A stop of 0 means the whole movie: SetPlayTime(5, 0) on a movie of length 60 stores stop 60.
  FStopTime = stop != 0 ? stop : GetMovieLength();
}

void TMediaPlayer::Play() {
  if (!FPlayer) return;
  // Fills the stop time only when none was set.
  if (FStopTime == 0) FStopTime = GetMovieLength();
  if (auto fn = FTable->Proc<std::int32_t (*)(void*)>(kVPPlay)) fn(FPlayer);
  SetState(psPlaying);
}

void TMediaPlayer::Stop() {
  // The state becomes psStopped even when there is no player or no VPStop.
  if (auto fn = FTable->Proc<std::int32_t (*)(void*)>(kVPStop); fn && FPlayer) fn(FPlayer);
  SetState(psStopped);
}

void TMediaPlayer::StopAndFlush() {
  // Unlike Stop, leaves the state for the caller to set.
  if (auto fn = FTable->Proc<std::int32_t (*)(void*)>(kVPStop); fn && FPlayer) fn(FPlayer);
  PumpPlayerMessages(false);
}

bool TMediaPlayer::PumpPlayerMessages(bool /*handle*/) {
  // The player library reports nothing through windows (it has no player window and
  // posts no 3025 notifications), so there is never anything pending to remove.
  return false;
}

double TMediaPlayer::GetPlayedTime() {
  auto fn = FTable->Proc<double (*)(void*)>(kVPGetPlayedTime);
  // 0 when the function or the player is missing.
  return fn && FPlayer ? fn(FPlayer) : 0;
}

double TMediaPlayer::GetMovieLength() {
  auto fn = FTable->Proc<double (*)(void*)>(kVPGetMovieLength);
  return fn && FPlayer ? fn(FPlayer) : 0;
}

bool TMediaProcessPlayer::SetSources(IVideoDecoder* video, IAudioDecoder* audio) {
  // Clearing both: the player drops its handles first, then the processors are released.
  if (!video && !audio) {
    bool r = TMediaPlayer::SetSources(nullptr, nullptr);
    FVideoProcessor.reset();
    FAudioProcessor.reset();
    return r;
  }
  TVideoProcessOptions options;
  options.Values[2] = 1;
  TMediaIntf<TVideoMediaProcessor> vp(video ? new TVideoMediaProcessor(video, options, -1.0) : nullptr);
  TMediaIntf<TAudioMediaProcessor> ap(audio ? new TAudioMediaProcessor(audio, 0, 0, 0, 0) : nullptr);
  // The base keeps its own references to the processors; the members add one more so the accessors
  // can return them.
  bool r = TMediaPlayer::SetSources(vp.get(), ap.get());
  // Assigned after the base call, so the old processors go only once the player holds the new
  // handles.
  FVideoProcessor = vp;
  FAudioProcessor = ap;
  return r;
}
