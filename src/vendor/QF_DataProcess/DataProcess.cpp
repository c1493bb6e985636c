// QF_DataProcess: processing handles between a source and its user. Audio handles apply
// a volume and fade-in/fade-out ramps (in the source file's seconds) and convert to the
// requested rate and channel count; video handles pass their source's description on.
// Volume and fades may change while another thread reads (the player), so they are
// guarded by the handle's lock.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "QfMedia.h"
#include "QfResample.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace {

struct Fades {
  double inStart = 0, inLength = 0, outStart = 0, outLength = 0;
};

// Gain of the fade ramps at source time t: 0 before a fade-in and after a fade-out.
double fadeGain(const Fades& f, double t) {
  double g = 1.0;
  if (f.inLength > 0) g = std::min(g, std::clamp((t - f.inStart) / f.inLength, 0.0, 1.0));
  if (f.outLength > 0) g = std::min(g, std::clamp(1.0 - (t - f.outStart) / f.outLength, 0.0, 1.0));
  return g;
}

class VideoProcessor final : public QfVideoSource {
 public:
  explicit VideoProcessor(QfVideoSource* src) : src_(src) {}
  const QfVideoInfo* Info() override { return src_->Info(); }

 private:
  QfVideoSource* src_;
};

class AudioProcessor final : public QfAudioSource {
 public:
  AudioProcessor(QfAudioSource* src, int rate, int channels) : src_(src) {
    const QfAudioInfo* in = src->Info();
    info_ = *in;
    info_.SampleRate = rate > 0 ? rate : in->SampleRate;
    info_.Channels = channels > 0 ? channels : in->Channels;
    info_.BitsPerSample = 32;
    if (info_.SampleRate != in->SampleRate || info_.Channels != in->Channels) {
      AVChannelLayout inL, outL;
      av_channel_layout_default(&inL, in->Channels);
      av_channel_layout_default(&outL, info_.Channels);
      swr_alloc_set_opts2(&swr_, &outL, AV_SAMPLE_FMT_FLT, info_.SampleRate, &inL, AV_SAMPLE_FMT_FLT,
                          in->SampleRate, 0, nullptr);
      QfKeepMonoLevel(swr_, in->Channels, info_.Channels);
      if (swr_ && swr_init(swr_) < 0) swr_free(&swr_);
    }
  }
  ~AudioProcessor() override { swr_free(&swr_); }
  bool valid() const {
    return swr_ || (info_.SampleRate == src_->Info()->SampleRate && info_.Channels == src_->Info()->Channels);
  }

  const QfAudioInfo* Info() override { return &info_; }

  void setVolume(int percent) {
    std::lock_guard lock(mutex_);
    volume_ = std::max(0, percent) / 100.0;
  }
  void setFades(const Fades& f) {
    std::lock_guard lock(mutex_);
    fades_ = f;
  }

  int Read(float* dst, int frames) override {
    if (!swr_) return readProcessed(dst, frames);
    const int outCh = info_.Channels;
    int done = 0;
    while (done < frames) {
      auto* out = reinterpret_cast<std::uint8_t*>(dst + static_cast<std::size_t>(done) * outCh);
      int got = 0;
      if (srcEnded_) {
        got = swr_convert(swr_, &out, frames - done, nullptr, 0);  // drain the resampler
        if (got <= 0) break;
      } else {
        const int inCh = src_->Info()->Channels;
        int want = std::max(64, static_cast<int>(static_cast<std::int64_t>(frames - done) *
                                                 src_->Info()->SampleRate / info_.SampleRate));
        in_.resize(static_cast<std::size_t>(want) * inCh);
        int n = readProcessed(in_.data(), want);
        if (n == 0) srcEnded_ = true;
        const auto* inp = reinterpret_cast<const std::uint8_t*>(in_.data());
        got = swr_convert(swr_, &out, frames - done, n ? &inp : nullptr, n);
        if (got < 0) break;
      }
      done += got;
    }
    return done;
  }

  bool Seek(double seconds) override {
    if (!src_->Seek(seconds)) return false;
    srcPos_ = std::llround(std::max(0.0, seconds) * src_->Info()->SampleRate);
    srcEnded_ = false;
    if (swr_) swr_init(swr_);  // forget what belonged to the old position
    return true;
  }

 private:
  // Reads from the source and applies volume and fades in the source's own time.
  int readProcessed(float* dst, int frames) {
    int n = src_->Read(dst, frames);
    const int ch = src_->Info()->Channels;
    const double rate = src_->Info()->SampleRate;
    std::lock_guard lock(mutex_);
    for (int i = 0; i < n; ++i) {
      double g = volume_ * fadeGain(fades_, (srcPos_ + i) / rate);
      if (g == 1.0) continue;
      float* s = dst + static_cast<std::size_t>(i) * ch;
      for (int c = 0; c < ch; ++c) s[c] = static_cast<float>(s[c] * g);
    }
    srcPos_ += n;
    return n;
  }

  QfAudioSource* src_;
  QfAudioInfo info_;
  SwrContext* swr_ = nullptr;
  std::vector<float> in_;
  std::int64_t srcPos_ = 0;  // source frames read since the start
  bool srcEnded_ = false;
  std::mutex mutex_;
  double volume_ = 1.0;
  Fades fades_;
};

}  // namespace

// Ordinal 1: a video processing handle over a video source.
QF_MEDIA_EXPORT void* PCCreateVideoProcessor(void* source, const std::int32_t* /*options*/,
                                             double /*value*/) {
  if (!source) return nullptr;
  return static_cast<QfVideoSource*>(new VideoProcessor(static_cast<QfVideoSource*>(source)));
}

// Ordinal 2.
QF_MEDIA_EXPORT void PCDestroyVideoProcessor(void* handle) { delete static_cast<QfVideoSource*>(handle); }

// Ordinal 3: an audio processing handle; 0 for rate or channels keeps the source's.
QF_MEDIA_EXPORT void* PCCreateAudioProcessor(void* source, std::int32_t sampleRate, std::int32_t channels,
                                             std::int32_t /*bitsPerSample*/, std::int32_t /*option*/) {
  if (!source || sampleRate < 0 || channels < 0 || channels > 8) return nullptr;
  auto* p = new AudioProcessor(static_cast<QfAudioSource*>(source), sampleRate, channels);
  if (!p->valid()) {
    delete p;
    return nullptr;
  }
  return static_cast<QfAudioSource*>(p);
}

// Ordinal 4.
QF_MEDIA_EXPORT void PCDestroyAudioProcessor(void* handle) { delete static_cast<QfAudioSource*>(handle); }

QF_MEDIA_EXPORT const QfVideoInfo* PCGetVideoInfo(void* handle) {
  return handle ? static_cast<QfVideoSource*>(handle)->Info() : nullptr;
}

QF_MEDIA_EXPORT const QfAudioInfo* PCGetAudioInfo(void* handle) {
  return handle ? static_cast<QfAudioSource*>(handle)->Info() : nullptr;
}

// Audio handles only: this library made them, so the cast back is ours to make.
QF_MEDIA_EXPORT int PCSetVolum(void* handle, std::int32_t percent) {
  if (!handle) return 0;
  static_cast<AudioProcessor*>(static_cast<QfAudioSource*>(handle))->setVolume(percent);
  return 1;
}

QF_MEDIA_EXPORT int PCSetFadeInOutTime(void* handle, double inStart, double inLength, double outStart,
                                       double outLength) {
  if (!handle) return 0;
  Fades f{inStart, std::max(0.0, inLength), outStart, std::max(0.0, outLength)};
  static_cast<AudioProcessor*>(static_cast<QfAudioSource*>(handle))->setFades(f);
  return 1;
}

const QfMediaOrdinal qf_ordinal_map[] = {{1, "PCCreateVideoProcessor"},
                                         {2, "PCDestroyVideoProcessor"},
                                         {3, "PCCreateAudioProcessor"},
                                         {4, "PCDestroyAudioProcessor"},
                                         {0, nullptr}};
