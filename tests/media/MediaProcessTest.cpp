// Binding rule, shared helpers and the processing front-end.
#include <gtest/gtest.h>

#include "MediaTestUtil.h"
#include "platform/rtl/Exceptions.h"
#include "project/MediaDecoder.h"
#include "project/MediaPlayer.h"
#include "project/MediaProcess.h"

using namespace mediatest;

namespace {

// Reads a source handle's samples (interleaved) from its current position.
std::vector<float> readSamples(void* handle, int frames) {
  // Sizes the buffer for the requested frames, then trims it to the frames Read returned, since a
  // source near its end returns fewer.
  auto* src = static_cast<QfAudioSource*>(handle);
  std::vector<float> out(static_cast<std::size_t>(frames) * src->Info()->Channels);
  int got = src->Read(out.data(), frames);
  out.resize(static_cast<std::size_t>(got) * src->Info()->Channels);
  return out;
}

}  // namespace

TEST(StrToFourCC, PacksUpToFourCharactersBlankPadded) {
  struct Case {
    const char* text;
    std::uint32_t code;
  } cases[] = {{"YV12", 0x32315659u},
               {"MP3", 0x2033504Du},
               {"MP3 ", 0x2033504Du},
               {"", 0x20202020u},
               {"ABCDE", 0x44434241u}};
  // Characters pack in order. A short text is padded with blanks, so "MP3" and "MP3 " give one
  // code, and any character past the fourth is dropped.
  for (const auto& c : cases) EXPECT_EQ(StrToFourCC(c.text), c.code) << c.text;
}

TEST(MediaBinding, MissingLibraryRaisesTheLoadError) {
  TMediaLibTable table;
  try {
    // Binding a library that cannot be loaded throws EOSError from the constructor, with the
    // system's code 126 and its message followed by the file name.
    TMediaPlayer player(&table, u"QF_NoSuchPlayer.dll");
    FAIL() << "no error raised";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode, 126u);
    EXPECT_EQ(
        e.Message(),
        u"System Error.  Code: 126.\r\nThe specified module could not be found.\r\nQF_NoSuchPlayer.dll");
  }
  // The failed load leaves the table unbound.
  EXPECT_EQ(table.Handle, nullptr);
}

TEST(MediaBinding, MissingExportsGiveNoHandleAndNoEffect) {
  TMediaLibTable table;
  // The stub library loads but lacks the exports, so the player has no handle and the calls below
  // do nothing instead of failing.
  TMediaPlayer player(&table, u"QF_StubPlayer.dll");
  ASSERT_NE(table.Handle, nullptr);
  EXPECT_EQ(player.Player(), nullptr);  // VPCreate is missing
  EXPECT_FALSE(player.SetSources(nullptr, nullptr));
  player.Play();
  EXPECT_EQ(player.State(), psNoSource);
  EXPECT_EQ(player.GetPlayedTime(), 0.0);
  UnbindMediaLibrary(table);
}

TEST(AudioMediaProcessor, AppliesVolumeAndFadesInSourceTime) {
  ScratchDir dir;
  writeConstantWav(dir / "level.wav", 2.0, 0.5);
  TMediaIntf<TAudioDecoder> decoder(TAudioDecoder::CreateFromFile(wide(dir / "level.wav")));
  ASSERT_NE(decoder->GetHandle(), nullptr);
  // Zero rate, channels, bits and last argument keep the source's own format, which the checks
  // below expect to be 44100 Hz stereo.
  TMediaIntf<TAudioMediaProcessor> proc(new TAudioMediaProcessor(decoder.get(), 0, 0, 0, 0));
  ASSERT_NE(proc->GetHandle(), nullptr);
  EXPECT_EQ(proc->GetAudioInfo()->SampleRate, 44100);
  EXPECT_EQ(proc->GetAudioInfo()->Channels, 2);

  proc->SetVolume(50);
  proc->SetFadeInOutTime(0.0, 1.0, 1.5, 0.5);  // ramp up over the first second, down over the last half
  auto* src = static_cast<QfAudioSource*>(proc->GetHandle());
  ASSERT_TRUE(src->Seek(0));
  std::vector<float> s = readSamples(proc->GetHandle(), 88200);
  ASSERT_EQ(s.size(), 88200u * 2);
  auto at = [&](double t) { return s[static_cast<std::size_t>(t * 44100) * 2]; };
  struct Point {
    double t, expected;
  } points[] = {{0.0, 0.0}, {0.5, 0.125}, {1.0, 0.25}, {1.25, 0.25}, {1.75, 0.125}, {1.99, 0.005}};
  // At volume 50 on a 0.5 level, full gain gives 0.25. Half way through the 1 s fade-in (0.5 s)
  // gives 0.125. The fade-out starts at 1.5 s, so 1.75 s gives 0.125 and 1.99 s gives 0.25 * 0.01
  // / 0.5 = 0.005.
  for (auto p : points) EXPECT_NEAR(at(p.t), p.expected, 0.002) << "t=" << p.t;
}

TEST(AudioMediaProcessor, ConvertsToTheRequestedFormat) {
  ScratchDir dir;
  writeConstantWav(dir / "mono.wav", 1.0, 0.25, 22050, 1);
  TMediaIntf<TAudioDecoder> decoder(TAudioDecoder::CreateFromFile(wide(dir / "mono.wav")));
  // Asks for 44100 Hz stereo 16-bit from a 22050 Hz mono file, so each input frame yields about
  // two output frames on both channels.
  TMediaIntf<TAudioMediaProcessor> proc(new TAudioMediaProcessor(decoder.get(), 44100, 2, 16, 0));
  ASSERT_NE(proc->GetHandle(), nullptr);
  EXPECT_EQ(proc->GetAudioInfo()->SampleRate, 44100);
  EXPECT_EQ(proc->GetAudioInfo()->Channels, 2);
  static_cast<QfAudioSource*>(proc->GetHandle())->Seek(0);
  std::vector<float> s = readSamples(proc->GetHandle(), 50000);
  EXPECT_NEAR(static_cast<double>(s.size()) / 2, 44100, 64);  // one second at the new rate
  // Frame 22050 is half a second at the new rate, and both channels carry the mono level.
  EXPECT_NEAR(s[2 * 22050], 0.25, 0.01);
  EXPECT_NEAR(s[2 * 22050 + 1], 0.25, 0.01);
}

TEST(AudioMediaProcessor, WithoutSourceHasNoHandleAndIgnoresCalls) {
  // Without a source there is no handle; the setters below then do nothing and the info stays
  // zeroed.
  TMediaIntf<TAudioMediaProcessor> proc(new TAudioMediaProcessor(nullptr, 0, 0, 0, 0));
  EXPECT_EQ(proc->GetHandle(), nullptr);
  proc->SetVolume(10);
  proc->SetFadeInOutTime(0, 1, 2, 1);
  EXPECT_EQ(proc->GetAudioInfo()->SampleRate, 0);
}
