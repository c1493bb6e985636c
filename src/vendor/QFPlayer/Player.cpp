// QFPlayer: plays the stretch [start, stop) of its sources. Sound goes to the default
// output device on a thread of the player's own, and the played time is what the device
// has played. Without a device (the normal case on build machines), or while a virtual
// clock runs the platform (tests), playback advances on the platform clock without sound:
// the played time is the clock time since Play. Either way it stops at the stretch's length.
#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "QfMedia.h"
#include "platform/kernel/Clock.h"

namespace {

// A machine without sound is normal here, not something to print about.
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

// The default output, opened for one source format; null when there is none.
snd_pcm_t* openDevice(const QfAudioInfo& info) {
  static std::once_flag quiet;
  std::call_once(quiet, [] { snd_lib_error_set_handler(&quietAlsa); });
  snd_pcm_t* pcm = nullptr;
  if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0) return nullptr;
  if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_FLOAT_LE, SND_PCM_ACCESS_RW_INTERLEAVED, info.Channels,
                         info.SampleRate, 1, 100000) < 0) {
    snd_pcm_close(pcm);
    return nullptr;
  }
  return pcm;
}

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
    stopLocked();
    if (!video_ && !audio_) return;
    if (audio_) audio_->Seek(start_);  // where sound begins
    playedBefore_ = 0;
    startTick_ = GetTickCount64();
    playing_ = true;
    snd_pcm_t* pcm = audio_ && !CurrentClock().IsVirtual() ? openDevice(*audio_->Info()) : nullptr;
    if (pcm) {
      devicePlayed_.store(0);
      halt_.store(false);
      device_ = std::thread([this, pcm, frames = std::llround(span() * audio_->Info()->SampleRate)] {
        playToDevice(pcm, frames);
      });
    }
  }
  void stop() {
    std::lock_guard lock(mutex_);
    stopLocked();
  }
  ~Player() { stop(); }
  void pause(bool on) {
    std::lock_guard lock(mutex_);
    if (device_.joinable()) return;  // the device plays on; pausing is a clock-mode matter
    if (on && playing_) {
      playedBefore_ = playedLocked();
      playing_ = false;
      paused_ = true;
    } else if (!on && paused_) {
      startTick_ = GetTickCount64();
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
    if (playing_ && device_.joinable())
      t += static_cast<double>(devicePlayed_.load()) / audio_->Info()->SampleRate;
    else if (playing_)
      t += static_cast<double>(GetTickCount64() - startTick_) / 1000.0;
    return std::min(t, span());
  }
  void stopLocked() {
    playedBefore_ = playedLocked();
    playing_ = paused_ = false;
    halt_.store(true);
    if (device_.joinable()) device_.join();
  }

  // Device thread: writes the stretch and keeps the played count (written - queued).
  void playToDevice(snd_pcm_t* pcm, std::int64_t frames) {
    const int ch = audio_->Info()->Channels;
    std::vector<float> buf(1024 * static_cast<std::size_t>(ch));
    std::int64_t written = 0;
    while (!halt_.load() && written < frames) {
      int n = audio_->Read(buf.data(), static_cast<int>(std::min<std::int64_t>(1024, frames - written)));
      if (n <= 0) break;
      for (int off = 0; off < n && !halt_.load();) {
        snd_pcm_sframes_t w = snd_pcm_writei(pcm, buf.data() + static_cast<std::size_t>(off) * ch, n - off);
        if (w < 0 && snd_pcm_recover(pcm, static_cast<int>(w), 1) < 0) {
          halt_.store(true);
          break;
        }
        if (w > 0) off += static_cast<int>(w);
      }
      written += n;
      snd_pcm_sframes_t queued = 0;
      if (snd_pcm_delay(pcm, &queued) < 0) queued = 0;
      devicePlayed_.store(std::max<std::int64_t>(0, written - queued));
    }
    if (halt_.load())
      snd_pcm_drop(pcm);
    else
      snd_pcm_drain(pcm);
    devicePlayed_.store(written);
    snd_pcm_close(pcm);
  }

  std::mutex mutex_;
  QfVideoSource* video_ = nullptr;
  QfAudioSource* audio_ = nullptr;
  double start_ = 0, stop_ = 0, playedBefore_ = 0;
  std::uint64_t startTick_ = 0;
  bool playing_ = false, paused_ = false;
  std::thread device_;
  std::atomic<bool> halt_{false};
  std::atomic<std::int64_t> devicePlayed_{0};
};

Player* pl(void* h) { return static_cast<Player*>(h); }

}  // namespace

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

const QfMediaOrdinal qf_ordinal_map[] = {{3, "VPSetSources"}, {0, nullptr}};
