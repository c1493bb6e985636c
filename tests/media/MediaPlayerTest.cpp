// Player front-end on the stepped clock: no sound device is needed or used.
#include <gtest/gtest.h>

#include <fstream>

#include "MediaTestUtil.h"
#include "platform/testkit/Clock.h"
#include "project/MediaPlayer.h"

using namespace mediatest;

namespace {

class MediaPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeConstantWav(dir_ / "music.wav", 3.0, 0.5);
    writeConstantWav(dir_ / "other.wav", 5.0, 0.25);
    player_ = std::make_unique<TMediaProcessPlayer>();
    player_->OnStateChange = [this](TMediaPlayer*, std::int32_t s) { states_.push_back(s); };
  }
  void step(std::uint32_t ms) { clock_->Advance(ms); }

  testkit::ScopedVirtualClock clock_;  // also keeps the player off any sound device
  ScratchDir dir_;
  std::unique_ptr<TMediaProcessPlayer> player_;
  std::vector<std::int32_t> states_;
};

}  // namespace

TEST_F(MediaPlayerTest, PlaysOnTheClockUpToTheStopTime) {
  ASSERT_TRUE(player_->Open(wide(dir_ / "music.wav")));
  EXPECT_EQ(player_->State(), psReady);
  EXPECT_NEAR(player_->GetMovieLength(), 3.0, 0.001);
  EXPECT_EQ(player_->AudioInfo().SampleRate, 44100);
  // Play without SetPlayTime plays the whole file.
  player_->Play();
  EXPECT_NEAR(player_->StopTime(), 3.0, 0.001);
  EXPECT_EQ(player_->GetPlayedTime(), 0.0);
  step(1500);
  EXPECT_DOUBLE_EQ(player_->GetPlayedTime(), 1.5);
  step(5000);
  EXPECT_DOUBLE_EQ(player_->GetPlayedTime(), 3.0);  // no further than the end
  player_->Stop();
  EXPECT_EQ(player_->State(), psStopped);
  EXPECT_EQ(states_, (std::vector<std::int32_t>{psReady, psPlaying, psStopped}));
}

TEST_F(MediaPlayerTest, PlayTimeWithStopZeroKeepsTheMovieLength) {
  ASSERT_TRUE(player_->Open(wide(dir_ / "music.wav")));
  player_->SetPlayTime(1.0, 0);
  EXPECT_DOUBLE_EQ(player_->StartTime(), 1.0);
  EXPECT_NEAR(player_->StopTime(), 3.0, 0.001);
  player_->SetPlayTime(0.5, 2.0);
  player_->Play();
  step(4000);
  EXPECT_DOUBLE_EQ(player_->GetPlayedTime(), 1.5);
}

TEST_F(MediaPlayerTest, NewSourcesWhilePlayingStopHandOverAndPlayAgain) {
  ASSERT_TRUE(player_->Open(wide(dir_ / "music.wav")));
  player_->Play();
  step(1000);
  states_.clear();
  TMediaIntf<TAudioDecoder> other(TAudioDecoder::CreateFromFile(wide(dir_ / "other.wav")));
  ASSERT_TRUE(player_->SetSources(nullptr, other.get()));
  EXPECT_EQ(states_, (std::vector<std::int32_t>{psReady, psPlaying}));
  EXPECT_TRUE(player_->FileName().empty());  // not from Open
  EXPECT_NEAR(player_->GetMovieLength(), 5.0, 0.001);
  EXPECT_EQ(player_->GetPlayedTime(), 0.0);
  // The music dialog's fades and volume go to the processor in front of the source.
  ASSERT_NE(player_->AudioProcessor(), nullptr);
  ASSERT_NE(player_->AudioProcessor()->GetHandle(), nullptr);
  player_->AudioProcessor()->SetVolume(50);
  auto* src = static_cast<QfAudioSource*>(player_->AudioProcessor()->GetHandle());
  float s[2];
  src->Seek(1.0);
  ASSERT_EQ(src->Read(s, 1), 1);
  EXPECT_NEAR(s[0], 0.125, 0.001);
}

TEST_F(MediaPlayerTest, UnreadableFileLeavesNoSource) {
  std::ofstream(dir_ / "broken.mp3") << "no sound here";
  EXPECT_FALSE(player_->Open(wide(dir_ / "broken.mp3")));
  EXPECT_EQ(player_->State(), psNoSource);
  // Mode 3 asks for a disc; without one the file is tried as a plain file.
  EXPECT_TRUE(player_->Open(wide(dir_ / "music.wav"), 3));
  EXPECT_EQ(player_->State(), psReady);
}

TEST_F(MediaPlayerTest, UpperCaseIfoOpensTheDiscTitle) {
  std::ofstream(dir_ / "VTS_01_0.IFO") << "DVDVIDEO-VTS";
  writeConstantWav(dir_ / "vts_01_1.vob", 2.0, 0.5);  // the title's stream, any format FFmpeg reads
  ASSERT_TRUE(player_->Open(wide(dir_ / "VTS_01_0.IFO")));
  EXPECT_EQ(player_->State(), psReady);
  EXPECT_EQ(player_->FileName(), wide(dir_ / "VTS_01_0.IFO"));
  EXPECT_NEAR(player_->GetMovieLength(), 2.0, 0.001);
  EXPECT_EQ(player_->AudioInfo().SampleRate, 44100);

  // A disc file without its title falls back to the plain decoders, which refuse it.
  std::ofstream(dir_ / "VTS_02_0.BUP") << "DVDVIDEO-VTS";
  EXPECT_FALSE(player_->Open(wide(dir_ / "VTS_02_0.BUP")));
  EXPECT_EQ(player_->State(), psNoSource);
}
