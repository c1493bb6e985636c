// QF_SlideDecoderEx: audio time lines. Each placement puts a stretch of a source (from
// its source start to its source end) at a time-line position; reading the time line
// sums every placement that covers the frames asked for. Sources must already deliver
// the time line's rate and channel count (the caller puts a processor in between), and
// carry their own volume, so the placement's volume field is not applied twice.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "QfMedia.h"

namespace {

using TimelineCallback = std::int32_t (*)(void* user, std::int32_t a, std::int32_t b);

// Placement record as callers fill it (160 bytes, offsets in bytes).
constexpr std::size_t kPlacementSize = 160;
struct Placement {
  QfAudioSource* source = nullptr;
  std::int64_t begin = 0;  // time-line frames [begin, end)
  std::int64_t end = 0;
  double srcStart = 0;
  std::int64_t nextOut = -1;  // time-line frame the source is positioned for; -1 unknown
};

double readDouble(const std::uint8_t* rec, std::size_t off) {
  double v;
  std::memcpy(&v, rec + off, sizeof v);
  return v;
}

class AudioTimeline final : public QfAudioSource {
 public:
  AudioTimeline(int rate, int channels, void* user, TimelineCallback cb) : user_(user), callback_(cb) {
    info_.SampleRate = rate;
    info_.Channels = channels;
    info_.BitsPerSample = 32;
    info_.CodecFourCC = QfFourCC("PCM");
  }
  const QfAudioInfo* Info() override { return &info_; }

  bool add(QfAudioSource* src, const std::uint8_t* rec) {
    const QfAudioInfo* in = src->Info();
    if (in->SampleRate != info_.SampleRate || in->Channels != info_.Channels) return false;
    double tlStart = readDouble(rec, 0), tlEnd = readDouble(rec, 8);
    double srcStart = readDouble(rec, 16), srcEnd = readDouble(rec, 24);
    if (!std::isfinite(tlStart) || !std::isfinite(tlEnd) || !std::isfinite(srcStart) ||
        !std::isfinite(srcEnd))
      return false;
    tlStart = std::max(0.0, tlStart);
    srcStart = std::max(0.0, srcStart);
    // The stretch plays for the shorter of its time-line slot and its source span.
    double length = std::min(tlEnd - tlStart, srcEnd - srcStart);
    if (!(length > 0)) return false;
    Placement p;
    p.source = src;
    p.begin = std::llround(tlStart * info_.SampleRate);
    p.end = p.begin + std::llround(length * info_.SampleRate);
    p.srcStart = srcStart;
    placements_.push_back(p);
    total_ = std::max(total_, p.end);
    info_.Duration = static_cast<double>(total_) / info_.SampleRate;
    return true;
  }

  int Read(float* dst, int frames) override {
    frames = static_cast<int>(std::clamp<std::int64_t>(total_ - pos_, 0, frames));
    const int ch = info_.Channels;
    std::fill(dst, dst + static_cast<std::size_t>(frames) * ch, 0.0f);
    for (std::size_t i = 0; i < placements_.size(); ++i) mixPlacement(i, dst, frames);
    pos_ += frames;
    return frames;
  }

  bool Seek(double seconds) override {
    pos_ = std::clamp<std::int64_t>(std::llround(std::max(0.0, seconds) * info_.SampleRate), 0, total_);
    for (auto& p : placements_) p.nextOut = -1;
    return true;
  }

 private:
  void mixPlacement(std::size_t index, float* dst, int frames) {
    Placement& p = placements_[index];
    std::int64_t from = std::max(pos_, p.begin), to = std::min(pos_ + frames, p.end);
    if (from >= to) return;
    if (p.nextOut != from)
      p.source->Seek(p.srcStart + static_cast<double>(from - p.begin) / info_.SampleRate);
    const int ch = info_.Channels;
    scratch_.resize(static_cast<std::size_t>(to - from) * ch);
    int got = p.source->Read(scratch_.data(), static_cast<int>(to - from));
    float* out = dst + static_cast<std::size_t>(from - pos_) * ch;
    for (std::size_t k = 0; k < static_cast<std::size_t>(got) * ch; ++k) out[k] += scratch_[k];
    // A source shared by two placements is no longer where the other one left it.
    for (auto& q : placements_)
      if (q.source == p.source) q.nextOut = -1;
    p.nextOut = from + got;
    if (to == p.end && callback_) callback_(user_, 1, static_cast<std::int32_t>(index));  // placement done
  }

  QfAudioInfo info_;
  std::vector<Placement> placements_;
  std::vector<float> scratch_;
  std::int64_t pos_ = 0, total_ = 0;
  void* user_;
  TimelineCallback callback_;
};

// A video time line keeps the show description it was given; frames are never asked for.
class VideoTimeline final : public QfVideoSource {
 public:
  explicit VideoTimeline(const void* description) {
    if (description) std::memcpy(description_, description, sizeof description_);
  }
  const QfVideoInfo* Info() override { return &info_; }

 private:
  std::uint8_t description_[1088] = {};
  QfVideoInfo info_;
};

void* makeAudioTimeline(const std::int32_t* format, void* user, TimelineCallback cb) {
  if (!format || format[0] <= 0 || format[0] > 384000 || format[1] <= 0 || format[1] > 8) return nullptr;
  return static_cast<QfAudioSource*>(new AudioTimeline(format[0], format[1], user, cb));
}

}  // namespace

QF_MEDIA_EXPORT void* SDCreateVideoTimeline(const void* description) {
  return static_cast<QfVideoSource*>(new VideoTimeline(description));
}
QF_MEDIA_EXPORT void* SDCreateVideoTimelineEx(const void* description, void*, TimelineCallback) {
  return SDCreateVideoTimeline(description);
}
QF_MEDIA_EXPORT void SDDestroyVideoTimeline(void* handle) { delete static_cast<QfVideoSource*>(handle); }

QF_MEDIA_EXPORT void* SDCreateAudioTimeline(const std::int32_t* format) {
  return makeAudioTimeline(format, nullptr, nullptr);
}
QF_MEDIA_EXPORT void* SDCreateAudioTimelineEx(const std::int32_t* format, void* user, TimelineCallback cb) {
  return makeAudioTimeline(format, user, cb);
}
QF_MEDIA_EXPORT void SDDestroyAudioTimeline(void* handle) { delete static_cast<QfAudioSource*>(handle); }

// 1 when the source was placed, 0 when the record or the source's format is unusable.
QF_MEDIA_EXPORT std::int32_t SDAddAudioSource(void* timeline, void* source, const void* placement) {
  if (!timeline || !source || !placement) return 0;
  auto* tl = static_cast<AudioTimeline*>(static_cast<QfAudioSource*>(timeline));
  return tl->add(static_cast<QfAudioSource*>(source), static_cast<const std::uint8_t*>(placement)) ? 1 : 0;
}

const QfMediaOrdinal qf_ordinal_map[] = {{1, "SDCreateVideoTimeline"},   {3, "SDDestroyVideoTimeline"},
                                         {4, "SDCreateAudioTimeline"},   {5, "SDAddAudioSource"},
                                         {6, "SDDestroyAudioTimeline"},  {7, "SDCreateVideoTimelineEx"},
                                         {9, "SDCreateAudioTimelineEx"}, {0, nullptr}};
static_assert(kPlacementSize == 160);
