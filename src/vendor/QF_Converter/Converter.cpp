// QF_Converter: an encoder instance reads its audio source from the start and writes
// the target file on a thread of its own, reporting through the caller's callback:
// code 0 with the progress in hundredths of a percent, then code 1 with 0 (finished),
// 1 (stopped) or 3 (failed). The address of a progress record goes with every report.
// A stopped or failed run removes its unfinished file. A callback answering 0 asks the
// encoder to stop.
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "Mp3Writer.h"
#include "QfMedia.h"

namespace {

using EncodeCallback = std::int32_t (*)(void* user, std::int32_t code, std::int32_t subCode,
                                        std::intptr_t extra);

// The parameter record is copied whole in and out. The fields read from it sit at offsets 72, 76,
// 80, 84 and 108, and the last one ends exactly at byte 112.
constexpr std::size_t kParamSize = 112;
constexpr int kChunkFrames = 4608;  // a few MP3 frames per read

// QEStart also answers -1 for a null handle, which is the same value as kBusy.
enum : std::int32_t { kOk = 0, kBusy = -1, kNoSource = -2, kNoOutput = -3, kBadParam = -4 };

// Reads four bytes in native byte order through memcpy, so the offset needs no alignment. The
// caller must keep off + 4 within kParamSize.
std::int32_t paramInt(const std::uint8_t* rec, std::size_t off) {
  std::int32_t v;
  std::memcpy(&v, rec + off, sizeof v);
  return v;
}

// The encoder only points at its sources and never deletes them.
class Encoder {
 public:
  Encoder(QfVideoSource* video, QfAudioSource* audio) : video_(video), audio_(audio) {}
  ~Encoder() { stop(); }

  void setOutput(std::string path) { output_ = std::move(path); }
  // Copies exactly kParamSize bytes, so the caller's record must be at least that long.
  void setParam(const void* rec) { std::memcpy(param_, rec, kParamSize); }
  void getParam(void* rec) const { std::memcpy(rec, param_, kParamSize); }
  void setPriority(int p) { priority_ = p; }

  std::int32_t start(void* user, EncodeCallback cb) {
    if (running_.load()) return kBusy;
    if (!audio_ || !audio_->Info() || audio_->Info()->SampleRate <= 0) return kNoSource;
    if (output_.empty()) return kNoOutput;
    Mp3Target t;
    if (!targetFromParam(t)) return kBadParam;
    // The earlier thread must be joined before it is reassigned, because assigning to a joinable
    // std::thread calls std::terminate.
    if (thread_.joinable()) thread_.join();  // a run that ended itself
    // Clears a stop left over from the last run; otherwise the new run would end at its first loop
    // turn.
    stop_.store(false);
    paused_ = false;
    running_.store(true);
    thread_ = std::thread([this, t, user, cb] { run(t, user, cb); });
    return kOk;
  }

  // Answers 0 when no run is active. The notify lets a paused worker check its wait condition
  // again.
  std::int32_t pause(bool on) {
    if (!running_.load()) return 0;
    {
      std::lock_guard lock(mutex_);
      paused_ = on;
    }
    wake_.notify_all();
    return 1;
  }

  std::int32_t stop() {
    stop_.store(true);
    wake_.notify_all();
    // Asked from inside a report: the thread ends once the report returns.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    return 0;
  }

 private:
  // A codec or container of 0 means MP3. Zero or negative rate, channels or bit rate fall back to
  // the source's values or to 128000. For example, with rate 0, channels 6 and bit rate 0 on a
  // 44100 Hz stereo source, the result is 44100, 2, 128000. A 96000 Hz source with rate 0 fails
  // the 48000 limit and start returns kBadParam.
  bool targetFromParam(Mp3Target& t) const {
    std::uint32_t codec = static_cast<std::uint32_t>(paramInt(param_, 72));
    std::uint32_t container = static_cast<std::uint32_t>(paramInt(param_, 108));
    const std::uint32_t mp3 = QfFourCC("MP3");
    if ((codec && codec != mp3) || (container && container != mp3)) return false;
    const QfAudioInfo* in = audio_->Info();
    std::int32_t rate = paramInt(param_, 76), ch = paramInt(param_, 80), bitRate = paramInt(param_, 84);
    t.sampleRate = rate > 0 ? rate : in->SampleRate;
    t.channels = ch > 0 ? std::min(ch, 2) : std::min(in->Channels, 2);
    t.bitRate = bitRate > 0 ? bitRate : 128000;
    return t.sampleRate <= 48000 && t.bitRate <= 320000;
  }

  // Waits while paused; true when the run should go on.
  bool waitWhilePaused() {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return !paused_ || stop_.load(); });
    return !stop_.load();
  }

  void run(Mp3Target target, void* user, EncodeCallback cb) {
    // SCHED_BATCH takes static priority 0, which is why sp is zero-filled.
    if (priority_ < 0) {
      sched_param sp{};
      pthread_setschedparam(pthread_self(), SCHED_BATCH, &sp);  // background work only
    }
    QfEncodeProgress progress;
    progress.Total = audio_->Info()->Duration;
    auto report = [&](std::int32_t code, std::int32_t sub) {
      progress.Code = code;
      progress.SubCode = sub;
      // Percent is the whole part of sub; for example, sub 4567 gives 45.
      if (code == 0) progress.Percent = sub / 100;
      if (cb && cb(user, code, sub, reinterpret_cast<std::intptr_t>(&progress)) == 0) stop_.store(true);
    };

    int result = encode(target, progress, report);
    // The file is removed before the final report, so that callback already sees the file gone.
    if (result != 0) std::remove(output_.c_str());
    report(1, result);
    // running_ is cleared only after the final report, so calling start from inside that callback
    // gives kBusy.
    running_.store(false);
  }

  template <typename Report>
  int encode(const Mp3Target& target, QfEncodeProgress& progress, Report& report) {
    const QfAudioInfo info = *audio_->Info();
    Mp3Writer writer;
    if (!audio_->Seek(0) || !writer.open(output_, target, info.SampleRate, info.Channels)) return 3;
    report(0, 0);
    std::vector<float> buf(static_cast<std::size_t>(kChunkFrames) * info.Channels);
    std::int64_t frames = 0;
    std::int32_t lastPercent = 0;
    for (;;) {
      // Checking stop_ first means a stop that arrives during a pause also ends the run with 1.
      if (stop_.load() || !waitWhilePaused()) return 1;
      int n = audio_->Read(buf.data(), kChunkFrames);
      if (n <= 0) break;
      if (!writer.write(buf.data(), n)) return 3;
      frames += n;
      progress.Seconds = static_cast<double>(frames) / info.SampleRate;
      if (progress.Total > 0) {
        // For example, 1323000 frames at 44100 Hz is 30 s; of a 120 s total that is 0.25, giving
        // sub 2500. A report goes out only when the whole percent changes.
        auto sub = static_cast<std::int32_t>(std::clamp(progress.Seconds / progress.Total, 0.0, 1.0) * 10000);
        if (sub / 100 != lastPercent) {
          lastPercent = sub / 100;
          report(0, sub);
        }
      }
    }
    // The last callback may have asked to stop after the source ran out. In that case the file is
    // not finished and is removed.
    if (stop_.load()) return 1;
    if (!writer.finish()) return 3;
    // Guarantees a closing 10000 report when Total is 0, which sends no progress inside the loop.
    if (lastPercent != 100) report(0, 10000);
    return 0;
  }

  QfVideoSource* video_;
  QfAudioSource* audio_;
  std::string output_;
  std::uint8_t param_[kParamSize] = {};
  int priority_ = 0;
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool paused_ = false;
};

Encoder* enc(void* h) { return static_cast<Encoder*>(h); }

}  // namespace

// Ordinal 1: an encoder of the given sources (either may be 0).
QF_MEDIA_EXPORT void* QECreate(void* video, void* audio) {
  // Neither source is checked here; a missing audio source shows up only at start, as kNoSource.
  return new Encoder(static_cast<QfVideoSource*>(video), static_cast<QfAudioSource*>(audio));
}
// Ordinal 2: stops a running encode first.
QF_MEDIA_EXPORT void QEDestroy(void* h) { delete enc(h); }

QF_MEDIA_EXPORT std::int32_t QESetOutputFile(void* h, const char16_t* fileName) {
  if (!h) return -1;
  enc(h)->setOutput(QfNativePath(fileName));
  return 0;
}
QF_MEDIA_EXPORT std::int32_t QESetEncodeParam(void* h, const void* rec) {
  if (!h || !rec) return -1;
  enc(h)->setParam(rec);
  return 0;
}
QF_MEDIA_EXPORT std::int32_t QEGetEncodeParam(void* h, void* rec) {
  if (!h || !rec) return -1;
  enc(h)->getParam(rec);
  return 0;
}
// The four integers and the window are ignored, and start's codes are passed through unchanged.
QF_MEDIA_EXPORT std::int32_t QEStart(void* h, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                     void* /*window*/, EncodeCallback cb, void* user) {
  return h ? enc(h)->start(user, cb) : -1;
}
QF_MEDIA_EXPORT std::int32_t QEPause(void* h) { return h ? enc(h)->pause(true) : 0; }
QF_MEDIA_EXPORT std::int32_t QEResume(void* h) { return h ? enc(h)->pause(false) : 0; }
QF_MEDIA_EXPORT std::int32_t QEStop(void* h, std::int32_t, std::int32_t) { return h ? enc(h)->stop() : 0; }
// The priority is read only when run begins, so a change made during a run affects the next run.
QF_MEDIA_EXPORT std::int32_t QESetThreadPriority(void* h, std::int32_t priority) {
  if (!h) return 0;
  enc(h)->setPriority(priority);
  return 1;
}

// The zero entry ends the table.
const QfMediaOrdinal qf_ordinal_map[] = {{1, "QECreate"}, {2, "QEDestroy"}, {0, nullptr}};
