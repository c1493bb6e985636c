// QFPlayer: plays the stretch [start, stop) of its sources. Without a sound device (the
// normal case on build machines) playback advances on the clock without sound: the
// played time is the clock time since Play, up to the stretch's length.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

#include "QfMedia.h"

namespace {

using TickSource = std::uint32_t (*)();

std::uint32_t steadyTicks() {
  using namespace std::chrono;
  return static_cast<std::uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::atomic<TickSource> gTicks{&steadyTicks};

class Player {
 public:
  void setSources(QfVideoSource* video, QfAudioSource* audio) {
    std::lock_guard lock(mutex_);
    stopLocked();
    video_ = video;
    audio_ = audio;
    start_ = stop_ = 0;
  }
  void setPlayTime(double start, double stop) {
    std::lock_guard lock(mutex_);
    start_ = std::max(0.0, start);
    stop_ = std::max(0.0, stop);
  }
  void play() {
    std::lock_guard lock(mutex_);
    if (!video_ && !audio_) return;
    if (audio_) audio_->Seek(start_);  // where sound would begin
    playedBefore_ = 0;
    startTick_ = gTicks.load()();
    playing_ = true;
  }
  void stop() {
    std::lock_guard lock(mutex_);
    stopLocked();
  }
  void pause(bool on) {
    std::lock_guard lock(mutex_);
    if (on && playing_) {
      playedBefore_ = playedLocked();
      playing_ = false;
      paused_ = true;
    } else if (!on && paused_) {
      startTick_ = gTicks.load()();
      playing_ = true;
      paused_ = false;
    }
  }
  double playedTime() {
    std::lock_guard lock(mutex_);
    return playedLocked();
  }
  double movieLength() {
    std::lock_guard lock(mutex_);
    return lengthLocked();
  }

 private:
  double lengthLocked() const {
    double v = video_ ? video_->Info()->Duration : 0, a = audio_ ? audio_->Info()->Duration : 0;
    return std::max(v, a);
  }
  double span() const {
    double end = stop_ > 0 ? stop_ : lengthLocked();
    return std::max(0.0, end - start_);
  }
  double playedLocked() const {
    double t = playedBefore_;
    if (playing_) t += static_cast<std::uint32_t>(gTicks.load()() - startTick_) / 1000.0;
    return std::min(t, span());
  }
  void stopLocked() {
    playedBefore_ = playedLocked();
    playing_ = paused_ = false;
  }

  std::mutex mutex_;
  QfVideoSource* video_ = nullptr;
  QfAudioSource* audio_ = nullptr;
  double start_ = 0, stop_ = 0, playedBefore_ = 0;
  std::uint32_t startTick_ = 0;
  bool playing_ = false, paused_ = false;
};

Player* pl(void* h) { return static_cast<Player*>(h); }

}  // namespace

// Lets tests and the platform's replaceable clock drive playback time (milliseconds).
QF_MEDIA_EXPORT void QFPlayerSetTickSource(TickSource ticks) { gTicks.store(ticks ? ticks : &steadyTicks); }

QF_MEDIA_EXPORT void* VPCreate() { return new Player; }
QF_MEDIA_EXPORT void VPDestroy(void* h) { delete pl(h); }
// Ordinal 3: hand the player its sources (either may be 0).
QF_MEDIA_EXPORT std::int32_t VPSetSources(void* h, void* video, void* audio) {
  if (!h) return 0;
  pl(h)->setSources(static_cast<QfVideoSource*>(video), static_cast<QfAudioSource*>(audio));
  return 1;
}
QF_MEDIA_EXPORT std::int32_t VPSetPlayTime(void* h, double start, double stop) {
  if (!h) return 0;
  pl(h)->setPlayTime(start, stop);
  return 1;
}
QF_MEDIA_EXPORT std::int32_t VPPlay(void* h) {
  if (!h) return 0;
  pl(h)->play();
  return 1;
}
QF_MEDIA_EXPORT std::int32_t VPStop(void* h) {
  if (!h) return 0;
  pl(h)->stop();
  return 1;
}
QF_MEDIA_EXPORT std::int32_t VPPause(void* h) {
  if (!h) return 0;
  pl(h)->pause(true);
  return 1;
}
QF_MEDIA_EXPORT std::int32_t VPResume(void* h) {
  if (!h) return 0;
  pl(h)->pause(false);
  return 1;
}
QF_MEDIA_EXPORT double VPGetPlayedTime(void* h) { return h ? pl(h)->playedTime() : 0; }
QF_MEDIA_EXPORT double VPGetMovieLength(void* h) { return h ? pl(h)->movieLength() : 0; }

const QfOrdinalEntry QfOrdinals[] = {{3, "VPSetSources"}, {0, nullptr}};
