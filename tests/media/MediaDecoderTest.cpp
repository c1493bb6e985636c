// Decoder front-ends: probing, SWF headers and the time-line mix.
#include <gtest/gtest.h>

#include <fstream>

#include "MediaTestUtil.h"
#include "project/MediaDecoder.h"

using namespace mediatest;

namespace {

// A minimal uncompressed SWF header: 550 x 400 stage, 12.5 frames/s, 25 frames.
void writeSwf(const std::filesystem::path& path) {
  // rect collects the packed stage rectangle; acc and nacc carry the partly filled byte between
  // calls of put.
  std::vector<std::uint8_t> rect;
  std::uint32_t acc = 0;
  int nacc = 0;
  // put appends the low bits of v, most significant first, and pushes each completed byte into
  // rect.
  auto put = [&](std::uint32_t v, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      acc = (acc << 1) | ((v >> i) & 1);
      if (++nacc == 8) {
        rect.push_back(static_cast<std::uint8_t>(acc));
        acc = nacc = 0;
      }
    }
  };
  // A 5-bit field of 15 gives each coordinate 15 bits, so the rectangle takes 5 + 4 * 15 = 65
  // bits, which is nine bytes with the last one padded.
  put(15, 5);
  // At 20 twips per pixel, 11000 and 8000 give the 550 x 400 stage checked by the test.
  for (std::uint32_t v : {0u, 11000u, 0u, 8000u}) put(v, 15);  // twips
  // The one leftover bit is shifted to the top of the final byte and the rest is zero-filled.
  if (nacc) rect.push_back(static_cast<std::uint8_t>(acc << (8 - nacc)));
  // The four bytes after the version hold the file length, filled in once the size is known.
  std::vector<std::uint8_t> bytes = {'F', 'W', 'S', 8, 0, 0, 0, 0};
  bytes.insert(bytes.end(), rect.begin(), rect.end());
  for (std::uint8_t b : {0x80, 0x0C, 0x19, 0x00, 0x40, 0x00, 0x00, 0x00})
    bytes.push_back(b);  // rate, count, end tag
  // Only the low byte of the length is set; the file is far under 256 bytes, so the upper three
  // stay zero.
  bytes[4] = static_cast<std::uint8_t>(bytes.size());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The time-line range and the source range are given separately, so a clip can play a later part
// of its file at an earlier time.
TAudioClipPlacement clip(double tlStart, double tlEnd, double srcStart, double srcEnd, int volume) {
  TAudioClipPlacement p;
  p.TimelineStart = tlStart;
  p.TimelineEnd = tlEnd;
  p.SourceStart = srcStart;
  p.SourceEnd = srcEnd;
  p.Volume = volume;
  return p;
}

// Reads a whole time line (stereo) from its start.
std::vector<float> readAll(TAudioSlideDecoderEx* line) {
  auto* src = static_cast<QfAudioSource*>(line->GetHandle());
  // Rewinds first; Read returns frames, two floats each, and a return of 0 ends the loop.
  src->Seek(0);
  std::vector<float> all, buf(4096 * 2);
  while (int n = src->Read(buf.data(), 4096)) all.insert(all.end(), buf.begin(), buf.begin() + n * 2);
  return all;
}

float sampleAt(const std::vector<float>& s, double seconds) {
  // Finds the left-channel float of the frame at that time: 0.75 s is frame 33075, float 66150;
  // at() throws past the end instead of reading beyond it.
  return s.at(static_cast<std::size_t>(seconds * 44100) * 2);
}

const TAudioOutputFormat kPublishFormat{44100, 2, 16, 0};

}  // namespace

TEST(MediaDecoder, ProbesGeneratedSounds) {
  ScratchDir dir;
  writeSineWav(dir / "tone.wav", 1.5, 440, 22050, 1);
  QfMediaFileInfo info;
  ASSERT_TRUE(GetMediaFileInfo(wide(dir / "tone.wav"), info));
  EXPECT_NEAR(info.Duration, 1.5, 0.001);
  EXPECT_EQ(info.HasAudio, 1);
  EXPECT_EQ(info.HasVideo, 0);
  EXPECT_EQ(info.Audio.SampleRate, 22050);
  EXPECT_EQ(info.Audio.Channels, 1);

  TMediaIntf<TAudioDecoder> audio(TAudioDecoder::CreateFromFile(wide(dir / "tone.wav")));
  ASSERT_NE(audio->GetHandle(), nullptr);
  EXPECT_NEAR(audio->GetAudioInfo()->Duration, 1.5, 0.001);
  TMediaIntf<TVideoDecoder> video(TVideoDecoder::CreateFromFile(wide(dir / "tone.wav")));
  EXPECT_EQ(video->GetHandle(), nullptr);  // no picture in a sound file
}

TEST(MediaDecoder, FilesThatCannotBeDecodedGiveNoHandle) {
  ScratchDir dir;
  std::ofstream(dir / "notes.txt") << "not a sound";
  for (const char* name : {"notes.txt", "missing.mp3"}) {
    TMediaIntf<TAudioDecoder> audio(TAudioDecoder::CreateFromFile(wide(dir / name)));
    EXPECT_EQ(audio->GetHandle(), nullptr) << name;
    // A failed decoder still hands out an info record, with a zero sample rate.
    EXPECT_EQ(audio->GetAudioInfo()->SampleRate, 0) << name;
    QfMediaFileInfo info;
    EXPECT_FALSE(GetMediaFileInfo(wide(dir / name), info)) << name;
  }
}

TEST(MediaDecoder, SwfExtensionInAnyCaseGoesToTheMovieDecoder) {
  struct Case {
    const char16_t* name;
    bool swf;
  } cases[] = {{u"a.swf", true},      {u"Movie.SWF", true}, {u"x.Swf ", true},
               {u"a.swf.mp3", false}, {u"swf", false},      {u"dir.swf/a", false}};
  // Case and a trailing blank are ignored, but .swf must be the last extension of the last path
  // part, as the three failing rows show.
  for (const auto& c : cases) EXPECT_EQ(IsSwfFile(c.name), c.swf) << WideToUTF8(c.name);

  ScratchDir dir;
  writeSwf(dir / "Movie.SWF");
  TMediaIntf<TVideoDecoder> video(TVideoDecoder::CreateFromFile(wide(dir / "Movie.SWF")));
  ASSERT_NE(video->GetHandle(), nullptr);
  const QfVideoInfo* info = video->GetVideoInfo();
  EXPECT_EQ(info->Width, 550);
  EXPECT_EQ(info->Height, 400);
  EXPECT_DOUBLE_EQ(info->FrameRate, 12.5);
  EXPECT_EQ(info->FrameCount, 25);
  // 25 frames at 12.5 frames/s give the 2.0 s duration.
  EXPECT_DOUBLE_EQ(info->Duration, 2.0);
  // A movie file is not opened as sound.
  TMediaIntf<TAudioDecoder> audio(TAudioDecoder::CreateFromFile(wide(dir / "Movie.SWF")));
  EXPECT_EQ(audio->GetHandle(), nullptr);
}

TEST(AudioSlideDecoderEx, MixesPlacementsAtTheirTimes) {
  ScratchDir dir;
  writeConstantWav(dir / "a.wav", 2.0, 0.25);
  writeWav(dir / "b.wav", 2.0, 44100, 2, [](std::int64_t f, int) { return f < 44100 ? 0.1 : 0.3; });
  TMediaIntf<TAudioSlideDecoderEx> line(TAudioSlideDecoderEx::CreateDefault(kPublishFormat));
  ASSERT_NE(line->GetHandle(), nullptr);
  // a plays 0..1 s; b's second half (0.3) plays 0.5..1.5 s at half volume.
  ASSERT_TRUE(line->AddAudio(wide(dir / "a.wav"), clip(0, 1, 0, 1, 100), 0, 0));
  ASSERT_TRUE(line->AddAudio(wide(dir / "b.wav"), clip(0.5, 1.5, 1, 2, 50), 0, 0));
  // The line lasts until the latest time-line end among its placements, here 1.5 s.
  EXPECT_DOUBLE_EQ(line->GetAudioInfo()->Duration, 1.5);

  std::vector<float> s = readAll(line.get());
  // 1.5 s at 44100 Hz is 66150 frames of two floats.
  EXPECT_EQ(s.size(), 66150u * 2);
  struct Point {
    double t, expected;
  } points[] = {{0.25, 0.25}, {0.75, 0.25 + 0.15}, {1.25, 0.15}, {1.499, 0.15}};
  // At 0.75 s both clips overlap: 0.25 from a plus 0.3 at volume 50, which is 0.15, from b; after
  // 1 s only b's 0.15 remains.
  for (auto p : points) EXPECT_NEAR(sampleAt(s, p.t), p.expected, 0.001) << "t=" << p.t;
}

TEST(AudioSlideDecoderEx, SameFileInAnotherCaseSharesOneProcessor) {
  ScratchDir dir;
  writeConstantWav(dir / "song.wav", 4.0, 0.5);
  TMediaIntf<TAudioSlideDecoderEx> line(TAudioSlideDecoderEx::CreateDefault(kPublishFormat));
  // First clip fades in over 1 s from its source start (1 s); the second clip's volume
  // (50) becomes the shared volume, and the first clip's fades stay.
  ASSERT_TRUE(line->AddAudio(wide(dir / "song.wav"), clip(0, 2, 1, 3, 100), 1, 0));
  std::filesystem::path upper = dir / "SONG.WAV";
  // The link gives the same file under an upper-case name, so the second AddAudio is matched to
  // the first clip's processor by a case-blind name.
  std::filesystem::create_symlink(dir / "song.wav", upper);
  ASSERT_TRUE(line->AddAudio(wide(upper), clip(2, 3, 3, 4, 50), 3, 3));

  std::vector<float> s = readAll(line.get());
  struct Point {
    double t, expected;
  } points[] = {{0.0, 0.0}, {0.5, 0.125}, {1.5, 0.25}, {2.5, 0.25}};
  // At 0.5 s the source is at 1.5 s, half way through the 1 s fade-in, so 0.5 * 0.5 * 0.5 (volume
  // 50) = 0.125; from 1.5 s on the level is 0.25, and the second clip's fades leave 2.5 s
  // untouched.
  for (auto p : points) EXPECT_NEAR(sampleAt(s, p.t), p.expected, 0.002) << "t=" << p.t;
}

TEST(AudioSlideDecoderEx, RefusesFilesThatCannotBeDecoded) {
  ScratchDir dir;
  std::ofstream(dir / "bad.mp3") << "garbage";
  TMediaIntf<TAudioSlideDecoderEx> line(TAudioSlideDecoderEx::CreateDefault(kPublishFormat));
  EXPECT_FALSE(line->AddAudio(wide(dir / "bad.mp3"), clip(0, 1, 0, 1, 100), 0, 0));
  // A refused file adds nothing, so the line's duration stays 0.
  EXPECT_EQ(line->GetAudioInfo()->Duration, 0);
}
