// Encoder front-end: the session, progress stages, MP3 output and stopping.
#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <thread>

#include "MediaTestUtil.h"
#include "project/MediaEncoder.h"
#include "vcl/Classes.h"

using namespace mediatest;

namespace {

// One report as OnProgress saw it; percent is -1 when the report carried no progress record.
struct Report {
  std::int32_t stage, value, total, percent;
};

// Collects what reaches OnProgress, delivered on this thread.
struct ProgressLog {
  std::vector<Report> reports;
  bool offThread = false;  // a report arrived on another thread than the test's
  void attach(TMediaEncoder& enc) {
    // self is the attaching thread's id, so each report can be checked against the thread that set
    // up the log.
    enc.OnProgress = [this, self = std::this_thread::get_id()](TMediaEncoder*, std::int32_t stage,
                                                               std::int32_t value, std::int32_t total,
                                                               std::intptr_t extra) {
      offThread = offThread || std::this_thread::get_id() != self;
      std::int32_t percent = -1;
      // A non-zero extra is the address of a QfEncodeProgress record; its Percent is kept so that
      // tests can compare it with value.
      if (extra) percent = reinterpret_cast<const QfEncodeProgress*>(extra)->Percent;
      reports.push_back({stage, value, total, percent});
      return true;
    };
  }
  // Runs the main thread's queue until a final stage arrives.
  bool waitForEnd() {
    // Up to 600 rounds of 100 ms each, about a minute, pumping the main thread's queue so that
    // reports queued from the encoder thread reach the callback here.
    for (int i = 0; i < 600; ++i) {
      CheckSynchronize(100);
      // Stages 2 to 5 end a run, as the mapping test shows: 2 leaves the encoder finished, and 3,
      // 4 and 5 leave it idle.
      for (const auto& r : reports)
        if (r.stage >= 2 && r.stage <= 5) return true;
    }
    return false;
  }
};

// Runs the ffprobe named at build time and returns its output without trailing line breaks; when
// no ffprobe was configured, a fixed text comes back instead.
std::string ffprobe(const std::filesystem::path& file, const char* entries) {
#ifdef QF_FFPROBE
  // csv=p=0 prints bare comma-separated values, so codec, rate and channels compare as one string
  // such as mp3,44100,2; 2>&1 folds error text into the result.
  std::string cmd = std::string(QF_FFPROBE) + " -v error -show_entries " + entries + " -of csv=p=0 '" +
                    file.string() + "' 2>&1";
  std::string out;
  if (std::FILE* p = popen(cmd.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
#else
  (void)file;
  (void)entries;
  return "ffprobe missing";
#endif
}

const TAudioOutputFormat kPublishFormat{44100, 2, 16, 0};

// Unlike the decoder test's helper, one length sets both ranges, so the time line and the source
// advance together.
TAudioClipPlacement clip(double tlStart, double length, double srcStart, int volume) {
  TAudioClipPlacement p;
  p.TimelineStart = tlStart;
  p.TimelineEnd = tlStart + length;
  p.SourceStart = srcStart;
  p.SourceEnd = srcStart + length;
  p.Volume = volume;
  return p;
}

// A callback in front of the front-end's, holding the encoder thread at its first
// report until the test lets it go, so that pause and stop land mid-run.
struct Gate {
  // reached tells the test that the encoder thread is inside its first report; release lets that
  // thread go on.
  std::promise<void> reached, release;
  std::atomic<bool> first{true};
  std::atomic<int> reports{0};
  std::atomic<int> answeredGoOn{0};
  // Only the first call blocks. Every call is counted and passed on to EncoderProgressProc, and
  // each answer of -1 is counted as well.
  static std::int32_t proc(void* user, std::int32_t code, std::int32_t sub, std::intptr_t extra) {
    auto* g = static_cast<Gate*>(user);
    if (g->first.exchange(false)) {
      g->reached.set_value();
      g->release.get_future().wait();
    }
    g->reports++;
    std::int32_t r = EncoderProgressProc(g->encoder, code, sub, extra);
    if (r == -1) g->answeredGoOn++;
    return r;
  }
  // Must be set before the run starts, since proc forwards every report for this encoder.
  TMediaEncoder* encoder = nullptr;
};

}  // namespace

TEST(MediaEncoder, SessionOpensOnceAndCloses) {
  std::intptr_t s = EnsureEncMgr();
  EXPECT_NE(s, 0);
  // A second call returns the same session; after ReleaseEncMgr a new non-zero session opens.
  EXPECT_EQ(EnsureEncMgr(), s);
  ReleaseEncMgr();
  EXPECT_NE(EnsureEncMgr(), 0);
}

TEST(MediaEncoder, Mp3RecordHasTheCallersLayout) {
  TEncodeParam p = Mp3EncodeParam();
  // The record is read as raw bytes, so the checks below fix each 32-bit field at the byte offset
  // a caller of the library relies on.
  const auto* b = reinterpret_cast<const std::uint8_t*>(&p);
  auto at = [&](std::size_t off) {
    std::int32_t v;
    std::memcpy(&v, b + off, 4);
    return v;
  };
  EXPECT_EQ(at(72), static_cast<std::int32_t>(StrToFourCC("MP3 ")));
  EXPECT_EQ(at(76), 44100);
  EXPECT_EQ(at(80), 2);
  EXPECT_EQ(at(84), 128000);
  EXPECT_EQ(at(96), 16);
  EXPECT_EQ(at(100), -1);
  EXPECT_EQ(at(108), static_cast<std::int32_t>(StrToFourCC("MP3 ")));
  for (std::size_t off : {0u, 4u, 40u, 88u, 92u, 104u}) EXPECT_EQ(at(off), 0) << off;
}

TEST(MediaEncoder, LibraryCodesMapToStages) {
  TMediaEncoder enc(nullptr, nullptr);
  ProgressLog log;
  log.attach(enc);
  struct Case {
    std::int32_t code, sub, stage, value;
    TEncoderState state;  // after the report
  } cases[] = {{0, 4550, 1, 45, esReady}, {1, 0, 2, 0, esFinished},   {1, 1, 3, 0, esIdle},
               {1, 2, 4, 0, esIdle},      {1, 3, 5, 0, esIdle},       {1, 7, 0, 0, esIdle},
               {100, 250, 6, 2, esIdle},  {101, 9999, 7, 99, esIdle}, {110, 0, 8, 0, esIdle},
               {55, 300, 0, 3, esIdle}};
  // Each call answers -1. sub becomes value as sub / 100 truncated: 4550 gives 45, 250 gives 2 and
  // 9999 gives 99. Code 1 with an unknown sub, and the unknown code 55, give stage 0, and the
  // state column carries on from row to row.
  for (const auto& c : cases) {
    EXPECT_EQ(EncoderProgressProc(&enc, c.code, c.sub, 0), -1);
    EXPECT_EQ(enc.State(), c.state) << c.code << "/" << c.sub;
  }
  DeliverMediaProgress();  // reports made on the main thread are delivered at once
  ASSERT_EQ(log.reports.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(log.reports[i].stage, cases[i].stage) << i;
    EXPECT_EQ(log.reports[i].value, cases[i].value) << i;
    // Every report carries a total of 100.
    EXPECT_EQ(log.reports[i].total, 100) << i;
  }
}

TEST(MediaEncoder, StateRulesOfPauseResumeAndStart) {
  TMediaEncoder enc(nullptr, nullptr);
  ASSERT_EQ(enc.State(), esReady);
  // With no run going, Pause, Resume and Stop return 0 and leave the state as it was.
  EXPECT_EQ(enc.Pause(), 0);
  EXPECT_EQ(enc.Resume(), 0);
  EXPECT_EQ(enc.Stop(), 0);
  EXPECT_EQ(enc.State(), esReady);
  // Nothing to encode: the library refuses and the state stays.
  EXPECT_NE(enc.Start(nullptr), 0);
  EXPECT_EQ(enc.State(), esReady);
}

TEST(MediaEncoder, EncodesTheMixToMp3WithProgress) {
  ScratchDir dir;
  writeSineWav(dir / "a.wav", 2.0, 440);
  writeSineWav(dir / "b.wav", 2.0, 660, 22050, 1);
  ASSERT_NE(EnsureEncMgr(), 0);
  // The slide encoder holds an audio time line in the publish format, filled through AudioSlide().
  TMediaSlideEncoderEx enc(nullptr, &kPublishFormat);
  ASSERT_NE(enc.AudioSlide(), nullptr);
  ASSERT_TRUE(enc.AudioSlide()->AddAudio(wide(dir / "a.wav"), clip(0, 2, 0, 100), 0, 3));
  // b, a 22050 Hz mono file, plays from 2 s for 1.5 s starting at its 0.5 s mark, so the mix lasts
  // 3.5 s; that is the duration checked on the output.
  ASSERT_TRUE(enc.AudioSlide()->AddAudio(wide(dir / "b.wav"), clip(2, 1.5, 0.5, 80), 3, 0));
  ProgressLog log;
  log.attach(enc);
  std::filesystem::path out = dir / "RLW5_BKMusic.mp3";
  enc.SetOutputFile(wide(out));
  TEncodeParam param = Mp3EncodeParam();
  enc.SetEncodeParam(&param);
  enc.SetHighPriority(true);
  ASSERT_EQ(enc.Start(nullptr), 0);
  EXPECT_EQ(enc.Start(nullptr), -1);  // already encoding (or finished)
  ASSERT_TRUE(log.waitForEnd());
  EXPECT_EQ(enc.State(), esFinished);
  // Every report was delivered on the test thread through the queue that waitForEnd pumps.
  EXPECT_FALSE(log.offThread);

  // Stage 1 from 0 up to 100, then stage 2 once.
  ASSERT_GE(log.reports.size(), 3u);
  EXPECT_EQ(log.reports.front().stage, 1);
  EXPECT_EQ(log.reports.front().value, 0);
  EXPECT_EQ(log.reports.back().stage, 2);
  for (std::size_t i = 1; i + 1 < log.reports.size(); ++i) {
    EXPECT_EQ(log.reports[i].stage, 1);
    EXPECT_GE(log.reports[i].value, log.reports[i - 1].value);
    // Middle reports carry a progress record whose Percent equals the stage-1 value.
    EXPECT_EQ(log.reports[i].percent, log.reports[i].value);
  }
  // The last stage-1 report, just before stage 2, reaches 100.
  EXPECT_EQ(log.reports[log.reports.size() - 2].value, 100);

  ASSERT_TRUE(std::filesystem::exists(out));
  EXPECT_EQ(ffprobe(out, "stream=codec_name,sample_rate,channels"), "mp3,44100,2");
  std::string rate = ffprobe(out, "format=bit_rate");
  // Output that cannot be read is taken as 0, so the check fails instead of stod throwing on an
  // empty string.
  EXPECT_NEAR(std::stod(rate.empty() ? "0" : rate), 128000, 4000);
  std::string dur = ffprobe(out, "format=duration");
  EXPECT_NEAR(std::stod(dur.empty() ? "0" : dur), 3.5, 0.1);

  // The encoder's own MP3 decodes again, to the mix's length.
  TMediaIntf<TAudioDecoder> back(TAudioDecoder::CreateFromFile(wide(out)));
  ASSERT_NE(back->GetHandle(), nullptr);
  EXPECT_NEAR(back->GetAudioInfo()->Duration, 3.5, 0.1);
}

TEST(MediaEncoder, PauseResumeAndStopMidRunRemoveThePartialFile) {
  ScratchDir dir;
  writeSineWav(dir / "long.wav", 20.0);
  std::filesystem::path out = dir / "voice.mp3";
  TEncodeParam param = Mp3EncodeParam();
  Gate gate;
  std::unique_ptr<TMediaEncoder> enc(TMediaEncoder::CreateFromFile(wide(dir / "long.wav")));
  gate.encoder = enc.get();
  ProgressLog log;
  log.attach(*enc);
  enc->SetOutputFile(wide(out));
  enc->SetEncodeParam(&param);
  ASSERT_EQ(enc->StartWithCallback(nullptr, reinterpret_cast<void*>(&Gate::proc), &gate), 0);
  // Blocks until the encoder thread is held in its first report, so the run is surely encoding for
  // the checks below.
  gate.reached.get_future().wait();
  EXPECT_EQ(enc->State(), esEncoding);
  // Pause returns non-zero when it takes effect and 0 when there is nothing to pause, as the
  // repeated call shows.
  EXPECT_NE(enc->Pause(), 0);
  EXPECT_EQ(enc->State(), esPaused);
  EXPECT_EQ(enc->Pause(), 0);  // only while encoding
  EXPECT_NE(enc->Resume(), 0);
  EXPECT_EQ(enc->State(), esEncoding);
  EXPECT_NE(enc->Pause(), 0);
  // The thread is released only after a second pause, so Stop meets a paused run.
  gate.release.set_value();
  enc->Stop();
  EXPECT_EQ(enc->State(), esIdle);
  // Stopping deletes the partly written output.
  EXPECT_FALSE(std::filesystem::exists(out));
  // The library's closing report came while stopping: answered, not handed on.
  EXPECT_EQ(gate.reports.load(), gate.answeredGoOn.load());
  DeliverMediaProgress();
  // Even after the pending reports are delivered, no stage-3 report reaches OnProgress.
  for (const auto& r : log.reports) EXPECT_NE(r.stage, 3);
}

TEST(MediaEncoder, DestroyingWhileEncodingStopsFirst) {
  ScratchDir dir;
  writeSineWav(dir / "long.wav", 20.0);
  std::filesystem::path out = dir / "voice.mp3";
  TEncodeParam param = Mp3EncodeParam();
  Gate gate;
  auto* enc = TMediaEncoder::CreateFromFile(wide(dir / "long.wav"));
  gate.encoder = enc;
  enc->SetOutputFile(wide(out));
  enc->SetEncodeParam(&param);
  ASSERT_EQ(enc->StartWithCallback(nullptr, reinterpret_cast<void*>(&Gate::proc), &gate), 0);
  gate.reached.get_future().wait();
  // The held thread is freed just before deletion, so the destructor's stop meets a live run.
  gate.release.set_value();
  delete enc;
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_FALSE(DeliverMediaProgress());  // nothing left for a freed encoder
}

TEST(MediaEncoder, RecordingFlowEncodesAWavFile) {
  ScratchDir dir;
  // A one-second mono recording; the output is still 44100 Hz stereo, because Mp3EncodeParam sets
  // that format.
  writeSineWav(dir / "RLW5_TEMP_RECORD.wav", 1.0, 300, 44100, 1);
  ASSERT_NE(EnsureEncMgr(), 0);
  std::unique_ptr<TMediaEncoder> enc(TMediaEncoder::CreateFromFile(wide(dir / "RLW5_TEMP_RECORD.wav")));
  ProgressLog log;
  log.attach(*enc);
  std::filesystem::path out = dir / "My Voice.mp3";
  enc->SetOutputFile(wide(out));
  TEncodeParam param = Mp3EncodeParam();
  enc->SetEncodeParam(&param);
  ASSERT_EQ(enc->Start(nullptr), 0);
  ASSERT_TRUE(log.waitForEnd());
  EXPECT_EQ(log.reports.back().stage, 2);
  EXPECT_EQ(ffprobe(out, "stream=codec_name,sample_rate,channels"), "mp3,44100,2");
}
