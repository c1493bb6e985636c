// Decoder front-ends: open media files through the decoder libraries (any audio or video
// file, SWF movies by their header), and mix many audio files placed on a time line
// into one source through the time-line library.
#pragma once

#include <functional>
#include <map>
#include <vector>

#include "project/MediaProcess.h"

extern const WideString kDecMgrLib;        // "QF_DecMgr.dll"
extern const WideString kSwfDecoderLib;    // "QF_SWFDecoder.dll"
extern const WideString kSlideDecoderLib;  // "QF_SlideDecoderEx.dll"

using TDecoderLibTable = TMediaLibTable;
TDecoderLibTable& DecMgrTable();
TDecoderLibTable& SwfDecoderTable();

bool LoadDecoderLib(TDecoderLibTable& table, const WideString& fileName = kDecMgrLib);
bool InitDecoderLib(TDecoderLibTable& table);
// Loads the library once and starts its session once; true when both are done.
bool EnsureDecoderLib(TDecoderLibTable& table, const WideString& fileName = kDecMgrLib);
// The trimmed extension is ".swf", in any case.
bool IsSwfFile(const WideString& fileName);

// Information of any source handle through the decoder library; null when the library
// is not loaded or gives none.
const QfVideoInfo* DecoderVideoInfo(void* handle);
const QfAudioInfo* DecoderAudioInfo(void* handle);

// The media-file query of the decoder library: duration and stream descriptions.
bool GetMediaFileInfo(const WideString& fileName, QfMediaFileInfo& info);

// Notification function of the time lines: (first integer, decoder object, second integer).
using TSlideNotifyFunc = std::function<std::int32_t(std::int32_t, void*, std::int32_t)>;

class TVideoDecoder : public TMediaInterfacedObject, public IVideoDecoder {
 public:
  // Opens with QF_SWFDecoder.dll for ".swf" files, else with QF_DecMgr.dll.
  TVideoDecoder(const WideString& fileName, std::intptr_t option1, std::intptr_t option2);
  static TVideoDecoder* CreateFromFile(const WideString& fileName) {
    return new TVideoDecoder(fileName, 0, 0);
  }
  void* GetHandle() override { return FHandle; }
  const QfVideoInfo* GetVideoInfo() override;

 protected:
  explicit TVideoDecoder(TDecoderLibTable* table) : FTable(table) {}
  void open(const WideString& libName, const WideString& fileName, std::intptr_t option1,
            std::intptr_t option2);
  ~TVideoDecoder() override;

  TDecoderLibTable* FTable = nullptr;
  void* FHandle = nullptr;
  QfVideoInfo FInfo;
};

class TSwfVideoDecoder : public TVideoDecoder {
 public:
  TSwfVideoDecoder(const WideString& fileName, std::intptr_t option1, std::intptr_t option2);
};

class TAudioDecoder : public TMediaInterfacedObject, public IAudioDecoder {
 public:
  TAudioDecoder(const WideString& fileName, std::intptr_t option1, std::intptr_t option2);
  static TAudioDecoder* CreateFromFile(const WideString& fileName) {
    return new TAudioDecoder(fileName, 0, 0);
  }
  void* GetHandle() override { return FHandle; }
  const QfAudioInfo* GetAudioInfo() override;

 protected:
  explicit TAudioDecoder(TDecoderLibTable* table) : FTable(table) {}
  void open(const WideString& libName, const WideString& fileName, std::intptr_t option1,
            std::intptr_t option2);
  ~TAudioDecoder() override;

  TDecoderLibTable* FTable = nullptr;
  void* FHandle = nullptr;
  QfAudioInfo FInfo;
};

class TSwfAudioDecoder : public TAudioDecoder {
 public:
  TSwfAudioDecoder(const WideString& fileName, std::intptr_t option1, std::intptr_t option2);
};

// Output format of an audio time line: sample rate, channels, bits per sample, option.
struct TAudioOutputFormat {
  std::int32_t SampleRate = 0;
  std::int32_t Channels = 0;
  std::int32_t BitsPerSample = 0;
  std::int32_t Option = 0;
};
static_assert(sizeof(TAudioOutputFormat) == 16);

// Where one audio clip sits on the time line (160 bytes, zero-filled before use).
struct TAudioClipPlacement {
  double TimelineStart = 0;  // seconds on the time line
  double TimelineEnd = 0;
  double SourceStart = 0;  // seconds inside the source file
  double SourceEnd = 0;
  std::int32_t Volume = 0;  // percent
  std::uint8_t Reserved1[84] = {};
  std::int32_t DecoderOption1 = 0;  // options for opening the file
  std::int32_t DecoderOption2 = 0;
  std::uint8_t Reserved2[32] = {};
};
static_assert(sizeof(TAudioClipPlacement) == 160);
static_assert(offsetof(TAudioClipPlacement, Volume) == 32);
static_assert(offsetof(TAudioClipPlacement, DecoderOption1) == 120);

class TAudioSlideDecoderEx : public TAudioDecoder {
 public:
  TAudioSlideDecoderEx(const TAudioOutputFormat& format, TSlideNotifyFunc notify);
  static TAudioSlideDecoderEx* CreateDefault(const TAudioOutputFormat& format) {
    return new TAudioSlideDecoderEx(format, nullptr);
  }
  // Opens the file once (names compared without regard to case), with the fades of its
  // first clip; sets the volume from the placement and places the clip.
  bool AddAudio(const WideString& fileName, const TAudioClipPlacement& placement, double fadeInLength,
                double fadeOutLength);
  bool AddProcessor(IAudioDecoder* source, const TAudioClipPlacement& placement);
  bool AddAudioHandle(void* sourceHandle, const TAudioClipPlacement& placement);
  const TAudioOutputFormat& Format() const { return FFormat; }

  std::int32_t Notify(std::int32_t a, std::int32_t b) { return FNotify ? FNotify(a, this, b) : 0; }

 protected:
  ~TAudioSlideDecoderEx() override;

 private:
  struct TextLess {
    bool operator()(const WideString& a, const WideString& b) const;
  };
  TAudioOutputFormat FFormat;
  std::vector<TMediaIntf<IAudioDecoder>> FProcessors;
  std::map<WideString, TMediaIntf<TAudioMediaProcessor>, TextLess> FFiles;
  TSlideNotifyFunc FNotify;
};

class TVideoSlideDecoderEx : public TVideoDecoder {
 public:
  static constexpr std::size_t kDescriptionSize = 1088;
  TVideoSlideDecoderEx(const void* description, TSlideNotifyFunc notify);
  static TVideoSlideDecoderEx* CreateDefault(const void* description) {
    return new TVideoSlideDecoderEx(description, nullptr);
  }
  std::int32_t Notify(std::int32_t a, std::int32_t b) { return FNotify ? FNotify(a, this, b) : 0; }

 protected:
  ~TVideoSlideDecoderEx() override;

 private:
  std::uint8_t FDescription[kDescriptionSize] = {};
  std::vector<TMediaIntf<IMediaInterface>> FHeld;
  TSlideNotifyFunc FNotify;
};

// A DVD opened through the decoder library; its video and audio sides are the library's
// decoders of the disc. GetHandle of either interface gives that side's handle.
class TDVDVideoSide : public IVideoDecoder {
 public:
  void* GetHandle() override { return VideoHandle(); }
  virtual void* VideoHandle() = 0;
};
class TDVDAudioSide : public IAudioDecoder {
 public:
  void* GetHandle() override { return AudioHandle(); }
  virtual void* AudioHandle() = 0;
};

class TDVDDecoder : public TMediaInterfacedObject, public TDVDVideoSide, public TDVDAudioSide {
 public:
  TDVDDecoder(const WideString& fileName, std::intptr_t option1, std::intptr_t option2);
  void* DVDHandle() const { return FHandle; }
  void* VideoHandle() override;
  void* AudioHandle() override;
  const QfVideoInfo* GetVideoInfo() override;
  const QfAudioInfo* GetAudioInfo() override;
  std::function<void(TDVDDecoder*)> OnDestroy;

 protected:
  ~TDVDDecoder() override;

 private:
  void* FHandle = nullptr;
  QfVideoInfo FVideoInfo;
  QfAudioInfo FAudioInfo;
};
