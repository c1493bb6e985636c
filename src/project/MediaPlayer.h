// Player front-end: opens a media file through the decoder front-ends, hands the sources
// to the player library and plays a stretch of them. TMediaProcessPlayer puts processing
// handles between sources and player so volume and fades can change while playing.
#pragma once

#include <functional>

#include "project/MediaDecoder.h"
#include "vcl/System.h"

extern const WideString kPlayerLib;  // "QFPlayer.dll"

bool LoadPlayerLibrary(TMediaLibTable& table, const WideString& fileName = kPlayerLib);
TMediaLibTable& PlayerTable();

enum TPlayerState : std::int32_t {
  psNoSource = 0,
  psReady = 1,
  psPlaying = 2,
  psStopped = 3,
  psPlaying2 = 4
};

class TMediaPlayer;
using TPlayerStateEvent = std::function<void(TMediaPlayer*, std::int32_t)>;

// Receives an exception that opening a file raised; without one it is dropped and the
// open counts as failed.
using TMediaExceptionHandler = std::function<void(const std::exception&)>;
void SetMediaExceptionHandler(TMediaExceptionHandler handler);

class TMediaPlayer : public TObject {
 public:
  TMediaPlayer();  // the unit's own table and QFPlayer.dll
  TMediaPlayer(TMediaLibTable* table, const WideString& libraryName);
  ~TMediaPlayer() override;

  // Mode 3 or an ".ifo"/".bup" file opens a DVD; true when a source could be opened.
  bool Open(const WideString& fileName, std::int32_t mode = 0, std::int32_t option1 = 0,
            std::int32_t option2 = 0);
  virtual bool SetSources(IVideoDecoder* video, IAudioDecoder* audio);
  void SetPlayTime(double start, double stop);
  void Play();
  void Stop();
  void StopAndFlush();
  double GetPlayedTime();
  double GetMovieLength();
  // Removes pending player notifications (3025), dispatching them when asked to;
  // true when any was found.
  bool PumpPlayerMessages(bool handle);

  std::int32_t State() const { return FState; }
  void* Player() const { return FPlayer; }
  const WideString& FileName() const { return FFileName; }
  double StartTime() const { return FStartTime; }
  double StopTime() const { return FStopTime; }
  const QfVideoInfo& VideoInfo() const { return FVideoInfo; }
  const QfAudioInfo& AudioInfo() const { return FAudioInfo; }
  TPlayerStateEvent OnStateChange;

 protected:
  void SetState(std::int32_t state);
  bool setSourcesFrom(IVideoDecoder* video, IAudioDecoder* audio, bool fromOpen);

  TMediaLibTable* FTable = nullptr;
  void* FPlayer = nullptr;
  HWND FNotifyWindow = nullptr;
  TMediaIntf<IVideoDecoder> FVideo;
  TMediaIntf<IAudioDecoder> FAudio;
  std::int32_t FState = psNoSource;
  WideString FFileName;
  bool FOpened = false;
  double FStartTime = 0;
  double FStopTime = 0;
  QfVideoInfo FVideoInfo;
  QfAudioInfo FAudioInfo;

 private:
  bool FOpening = false;  // SetSources called from Open
};

class TMediaProcessPlayer : public TMediaPlayer {
 public:
  using TMediaPlayer::TMediaPlayer;
  bool SetSources(IVideoDecoder* video, IAudioDecoder* audio) override;
  TAudioMediaProcessor* AudioProcessor() const { return FAudioProcessor.get(); }
  TVideoMediaProcessor* VideoProcessor() const { return FVideoProcessor.get(); }

 private:
  TMediaIntf<TVideoMediaProcessor> FVideoProcessor;
  TMediaIntf<TAudioMediaProcessor> FAudioProcessor;
};
