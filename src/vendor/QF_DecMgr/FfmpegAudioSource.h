// Audio and video sources over libavformat/libavcodec: a file opened once, decoded on
// demand into interleaved float samples at the stream's own rate and channel count.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "QfMedia.h"

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;

class FfmpegAudioSource final : public QfAudioSource {
 public:
  // Null when the file has no decodable audio stream.
  static std::unique_ptr<FfmpegAudioSource> open(const std::string& path);
  ~FfmpegAudioSource() override;

  const QfAudioInfo* Info() override { return &info_; }
  int Read(float* dst, int frames) override;
  bool Seek(double seconds) override;

 private:
  FfmpegAudioSource() = default;
  bool decodeMore();  // appends decoded samples to pending_; false at end or error
  void appendFrame(AVFrame* frame);

  AVFormatContext* fmt_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  SwrContext* swr_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  int stream_ = -1;
  QfAudioInfo info_;
  std::vector<float> pending_;  // decoded, not yet read (interleaved)
  std::size_t pendingPos_ = 0;  // samples of pending_ already read
  std::int64_t discard_ = 0;    // frames still to drop after a seek
  std::int64_t seekTarget_ = -1;
  bool eof_ = false;
};

// Video streams are described, not decoded: nothing in the suite asks for frames.
class FfmpegVideoSource final : public QfVideoSource {
 public:
  static std::unique_ptr<FfmpegVideoSource> open(const std::string& path);
  const QfVideoInfo* Info() override { return &info_; }

 private:
  QfVideoInfo info_;
};

// Fills the file query's record; false when FFmpeg cannot read the file.
bool probeMediaFile(const std::string& path, QfMediaFileInfo& out);
