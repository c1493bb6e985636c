// Encodes a generated 5-minute stereo WAV to 128 kbit/s MP3 through TMediaEncoder and
// through the ffmpeg command line, in the same run, and prints the time ratio.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <map>

#include "media/MediaTestUtil.h"
#include "project/MediaEncoder.h"

extern char** environ;

namespace {

// Points at the scratch folder owned by main and is valid only while main is running.
mediatest::ScratchDir* gDir = nullptr;

std::filesystem::path source() { return *gDir / "five-minutes.wav"; }

void BM_TMediaEncoder(benchmark::State& state) {
  EnsureEncMgr();
  const TEncodeParam param = Mp3EncodeParam();
  for (auto _ : state) {
    std::unique_ptr<TMediaEncoder> enc(TMediaEncoder::CreateFromFile(mediatest::wide(source())));
    bool done = false;
    // Any stage of 2 or higher ends the wait below. Whether the encode actually succeeded is
    // checked afterwards through State().
    enc->OnProgress = [&](TMediaEncoder*, std::int32_t stage, std::int32_t, std::int32_t, std::intptr_t) {
      done = done || stage >= 2;
      return true;
    };
    enc->SetOutputFile(mediatest::wide(*gDir / "ours.mp3"));
    enc->SetEncodeParam(&param);
    if (enc->Start(nullptr) != 0) state.SkipWithError("start failed");
    while (!done) DeliverMediaProgress(50);
    if (enc->State() != esFinished) state.SkipWithError("encoding failed");
  }
}

void BM_FfmpegCommandLine(benchmark::State& state) {
  std::string in = source().string(), out = (*gDir / "peer.mp3").string();
  // -nostdin keeps ffmpeg from reading the terminal, and -y lets each iteration overwrite the same
  // output. The bit rate, sample rate and channel count give 128 kbit/s stereo MP3.
  const char* argv[] = {"ffmpeg",   "-nostdin", "-y",         "-v",        "error", "-i",
                        in.c_str(), "-c:a",     "libmp3lame", "-b:a",      "128k",  "-ar",
                        "44100",    "-ac",      "2",          out.c_str(), nullptr};
  for (auto _ : state) {
    pid_t pid;
    // posix_spawnp searches the PATH for ffmpeg. A failure to start ends the loop after one
    // attempt.
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
      state.SkipWithError("ffmpeg not found");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("ffmpeg failed");
  }
}

BENCHMARK(BM_TMediaEncoder)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_FfmpegCommandLine)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Keeps each benchmark's time per iteration for the ratio printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // Each run's adjusted real time is stored under its full name, including runs that reported an
    // error.
    for (const auto& r : runs) times[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The scratch folder exists before the WAV is written and lasts until main returns.
  mediatest::ScratchDir dir;
  gDir = &dir;
  mediatest::writeSineWav(source(), 300.0, 440);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double ours = 0, peer = 0;
  for (const auto& [name, t] : reporter.times) {
    // Prefix matching accepts the suffixes that the iteration count and real-time options add to
    // the names.
    if (name.rfind("BM_TMediaEncoder", 0) == 0) ours = t;
    if (name.rfind("BM_FfmpegCommandLine", 0) == 0) peer = t;
  }
  // Printed only when both benchmarks produced a time. 3300 ms against 3000 ms gives 1.10, which
  // is exactly the goal.
  if (ours > 0 && peer > 0) std::printf("TMediaEncoder / ffmpeg = %.2f (goal: at most 1.10)\n", ours / peer);
  benchmark::Shutdown();
  return 0;
}
