// Generated sounds and small helpers shared by the media tests.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/rtl/UString.h"

namespace mediatest {

// Writes a 16-bit PCM WAV whose sample for (frame, channel) comes from gen (-1..1).
inline void writeWav(const std::filesystem::path& path, double seconds, int rate, int channels,
                     const std::function<double(std::int64_t, int)>& gen) {
  // Rounds the duration to whole frames, e.g. 0.5 s at 44100 Hz gives 22050 frames.
  const auto frames = static_cast<std::uint32_t>(std::llround(seconds * rate));
  // Each sample takes two bytes, so 22050 stereo frames need 22050 * 2 * 2 = 88200 data bytes.
  const std::uint32_t dataBytes = frames * channels * 2;
  std::vector<std::uint8_t> out;
  // All header fields are little-endian, so bytes are pushed lowest first.
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  auto u16 = [&](std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  auto tag = [&](const char* t) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(t[i]));
  };
  tag("RIFF");
  // The RIFF size counts everything after this field: "WAVE" (4), the fmt chunk (8 + 16) and the
  // data chunk header (8) make 36, plus the samples.
  u32(36 + dataBytes);
  tag("WAVE");
  tag("fmt ");
  // The fmt chunk has a 16-byte body and format tag 1, which is plain PCM.
  u32(16);
  u16(1);
  u16(static_cast<std::uint16_t>(channels));
  u32(rate);
  // Byte rate and block align follow from two bytes per sample, e.g. 44100 * 2 * 2 = 176400 bytes
  // per second for stereo.
  u32(rate * channels * 2);
  u16(static_cast<std::uint16_t>(channels * 2));
  u16(16);
  tag("data");
  u32(dataBytes);
  out.reserve(out.size() + dataBytes);
  for (std::uint32_t f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c) {
      // Clamping keeps v * 32767 inside the int16 range whatever gen returns.
      double v = std::clamp(gen(f, c), -1.0, 1.0);
      // The int16 cast keeps the two's-complement bits for negative values, e.g. -0.5 becomes
      // -16384, stored as 0xC000.
      u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v * 32767))));
    }
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(out.data(), 1, out.size(), f);
  std::fclose(f);
}

inline void writeConstantWav(const std::filesystem::path& path, double seconds, double level,
                             int rate = 44100, int channels = 2) {
  // Every frame and channel gets the same level.
  writeWav(path, seconds, rate, channels, [level](std::int64_t, int) { return level; });
}

inline void writeSineWav(const std::filesystem::path& path, double seconds, double hz = 440, int rate = 44100,
                         int channels = 2) {
  writeWav(path, seconds, rate, channels, [=](std::int64_t f, int) {
    // Half amplitude at the given pitch; at 440 Hz and 44100 Hz one period lasts about 100.2
    // frames.
    return 0.5 * std::sin(2 * M_PI * hz * static_cast<double>(f) / rate);
  });
}

inline WideString wide(const std::filesystem::path& p) { return UTF8ToWide(p.string()); }

// A scratch folder per test, removed afterwards.
class ScratchDir {
 public:
  ScratchDir() {
    // The process id plus a per-process counter keeps folders apart both within one test run and
    // between test processes running at once.
    path_ = std::filesystem::temp_directory_path() /
            ("qfmedia-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    // The error_code overload means a failed removal is ignored instead of throwing from the
    // destructor.
    std::filesystem::remove_all(path_, ec);
  }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  // A function-local static, so every ScratchDir in the process draws from the same counter.
  static int& counter() {
    static int n = 0;
    return n;
  }
  std::filesystem::path path_;
};

}  // namespace mediatest
