// Encoder front-ends: the encoder session, and TMediaEncoder, which hands a video and an
// audio source to the converter library and follows its progress. The library encodes
// on its own thread; its reports change the encoder's state at once and reach
// OnProgress on the thread that made the encoder, when that thread delivers them
// (DeliverMediaProgress), so handlers may touch the user interface.
#pragma once

#include <atomic>
#include <functional>

#include "project/MediaDecoder.h"
#include "vcl/System.h"

extern const WideString kEncMgrLib;     // "QF_EncMgr.dll"
extern const WideString kConverterLib;  // "QF_Converter.dll"

bool LoadEncMgrLibrary();
// Opens the session on first use; the session value, 0 when not available.
std::intptr_t EnsureEncMgr();
void ReleaseEncMgr();

// Encode parameter record (112 bytes).
struct TEncodeParam {
  std::int32_t Reserved0 = 0;
  std::uint8_t Reserved1[68] = {};
  std::uint32_t AudioCodec = 0;  // four-character code
  std::int32_t SampleRate = 0;
  std::int32_t Channels = 0;
  std::int32_t BitRate = 0;
  std::uint8_t Reserved2[8] = {};
  std::int32_t BitsPerSample = 0;
  std::int32_t Option = 0;
  std::uint8_t Reserved3[4] = {};
  std::uint32_t TargetFormat = 0;  // four-character code
};
static_assert(sizeof(TEncodeParam) == 112);
static_assert(offsetof(TEncodeParam, AudioCodec) == 72 && offsetof(TEncodeParam, BitsPerSample) == 96 &&
              offsetof(TEncodeParam, TargetFormat) == 108);

// The MP3 record both callers use: 44100 Hz, 2 channels, 128000 bit/s, 16 bits.
TEncodeParam Mp3EncodeParam();

enum TEncoderState : std::int32_t { esIdle = 0, esReady = 1, esEncoding = 2, esPaused = 3, esFinished = 4 };

class TMediaEncoder;
// (sender, stage, value, total, extra): answers whether to go on. Extra is the address
// of the library's progress record (percent at byte offset 16), valid during the call.
using TEncoderProgressEvent =
    std::function<bool(TMediaEncoder*, std::int32_t, std::int32_t, std::int32_t, std::intptr_t)>;

class TMediaEncoder : public TObject {
 public:
  TMediaEncoder(IVideoDecoder* video, IAudioDecoder* audio);
  // Reads a media file with the general decoders; an SWF movie with a frame size
  // through the SWF decoder.
  static TMediaEncoder* CreateFromFile(const WideString& fileName, std::int32_t width = 0,
                                       std::int32_t height = 0);
  ~TMediaEncoder() override;

  std::int32_t SetOutputFile(const WideString& fileName);
  std::int32_t SetEncodeParam(const TEncodeParam* param);
  std::int32_t SetThreadPriority(std::int32_t priority);
  void SetHighPriority(bool on);
  std::int32_t StartWithCallback(HWND window, void* callback, void* userData, std::int32_t v1 = 0,
                                 std::int32_t v2 = 0, std::int32_t v3 = 0, std::int32_t v4 = 0);
  std::int32_t Start(HWND window, std::int32_t v1 = 0, std::int32_t v2 = 0, std::int32_t v3 = 0,
                     std::int32_t v4 = 0);
  std::int32_t Pause();
  std::int32_t Resume();
  std::int32_t Stop(std::int32_t a = 0, std::int32_t b = 0);

  // Called for every library report; answers true while stopping without calling out.
  bool DoProgress(std::int32_t stage, std::int32_t value, std::int32_t total, std::intptr_t extra);

  TEncoderState State() const { return FState.load(); }
  void* Instance() const { return FInstance; }
  TEncoderProgressEvent OnProgress;

 protected:
  void* FInstance = nullptr;
  TEncodeParam FParam;
  TMediaIntf<IVideoDecoder> FVideo;
  TMediaIntf<IAudioDecoder> FAudio;
  std::atomic<TEncoderState> FState{esIdle};
  std::atomic<bool> FStopping{false};

 private:
  void queueProgress(std::int32_t stage, std::int32_t value, std::int32_t total, std::intptr_t extra);
  std::uint64_t FToken = 0;  // identifies this encoder's pending reports
};

class TMediaSlideEncoderEx : public TMediaEncoder {
 public:
  // Either part may be absent: a video time line from a show description, an audio
  // time line with the given output format.
  TMediaSlideEncoderEx(const void* description, const TAudioOutputFormat* audioFormat);
  TVideoSlideDecoderEx* VideoSlide() const { return FVideoSlide; }
  TAudioSlideDecoderEx* AudioSlide() const { return FAudioSlide; }

 private:
  TMediaSlideEncoderEx(TVideoSlideDecoderEx* video, TAudioSlideDecoderEx* audio);
  TVideoSlideDecoderEx* FVideoSlide = nullptr;  // held through the base's sources
  TAudioSlideDecoderEx* FAudioSlide = nullptr;
};

// The library's callback: user data is the encoder. -1 when the encoder answers true.
std::int32_t EncoderProgressProc(void* userData, std::int32_t code, std::int32_t subCode,
                                 std::intptr_t extra);

// Runs the waiting progress reports now (the main thread's loop does it through
// CheckSynchronize); waits up to waitMs for one when none is waiting. True when any
// report was delivered.
bool DeliverMediaProgress(std::uint32_t waitMs = 0);
