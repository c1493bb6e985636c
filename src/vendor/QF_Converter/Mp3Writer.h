// Writes interleaved float audio as an MP3 file through libavformat and the LAME encoder
// of libavcodec, converting rate and channel count on the way.
#pragma once

#include <cstdint>
#include <string>

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct AVAudioFifo;
struct SwrContext;

struct Mp3Target {
  int sampleRate = 44100;
  int channels = 2;
  int bitRate = 128000;
};

class Mp3Writer {
 public:
  Mp3Writer() = default;
  Mp3Writer(const Mp3Writer&) = delete;
  Mp3Writer& operator=(const Mp3Writer&) = delete;
  ~Mp3Writer();

  // Opens the file; the input is interleaved float at inRate/inChannels.
  bool open(const std::string& path, const Mp3Target& target, int inRate, int inChannels);
  bool write(const float* samples, int frames);
  bool finish();  // drains the encoder and writes the trailer

 private:
  bool encodeFifo(bool flushAll);
  bool sendFrame(AVFrame* frame);

  AVFormatContext* oc_ = nullptr;
  AVCodecContext* enc_ = nullptr;
  SwrContext* swr_ = nullptr;
  AVAudioFifo* fifo_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  std::uint8_t** planes_ = nullptr;
  int planesCapacity_ = 0;
  long long pts_ = 0;
  bool headerWritten_ = false;
  int inRate_ = 0;
};
