// The image animator: frame clocks, the registry of animators, repaint requests and the
// worker's life cycle.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "foundation/GDIPOBJ.h"
#include "gdiplus/TestImages.h"
#include "platform/user/WinUser.h"

using namespace testimg;

namespace {

std::unique_ptr<TGPImage> gifWithDelays(const std::vector<int>& delays) {
  std::vector<GifFrame> frames;
  for (size_t i = 0; i < delays.size(); ++i)
    frames.push_back({std::vector<BYTE>(4, static_cast<BYTE>(i)), delays[i], -1});
  const auto bytes = makeGif(2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF}, frames);
  return std::unique_ptr<TGPImage>(TGPImage::FromBytes(bytes.data(), bytes.size()));
}

// Waits (without sleeping a fixed time) until the condition holds or a generous deadline.
template <class F>
bool eventually(F f) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!f()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::yield();
  }
  return true;
}

struct Counter {
  int calls = 0;
  UINT lastFrame = 0;
  static void onFrame(void* data, TGPImageAnimator* sender) {
    auto* c = static_cast<Counter*>(data);
    ++c->calls;
    c->lastFrame = sender->CurrentFrame();
  }
  TGPFrameChangedEvent event() { return {onFrame, this}; }
};

class Animator : public ::testing::Test {
 protected:
  void SetUp() override {
    TGPAnimatorThread::TickMs = 60000;  // ticks driven by the test unless it says otherwise
    TGPAnimatorThread::IdleMs = 8000;
    ProcessImageAnimatorNotify();
  }
  void TearDown() override {
    FreeImageAnimatorThread();
    TGPAnimatorThread::TickMs = 50;
    TGPAnimatorThread::IdleMs = 8000;
  }
};

// Ticks needed per frame: missing delays move every tick, 0 counts as 10 (two ticks), 7
// moves on every second tick (5, then 10 >= 7).
TEST_F(Animator, FrameClockFollowsTheDelays) {
  struct Case {
    std::vector<int> delays;
    std::vector<INT> expected;
    int ticksPerFrame;
  } cases[] = {{{-1, -1, -1}, {0, 0, 0}, 1},
               {{0, 0, 0}, {10, 10, 10}, 2},
               {{7, 7, 7}, {7, 7, 7}, 2},
               {{15, 15}, {15, 15}, 3}};
  for (const Case& c : cases) {
    auto gif = gifWithDelays(c.delays);
    TGPImageAnimator a(gif.get());
    ASSERT_TRUE(a.Animated());
    EXPECT_EQ(a.FrameDelays(), c.expected);
    std::vector<UINT> frames;
    for (int t = 0; t < c.ticksPerFrame * static_cast<int>(c.delays.size()); ++t) {
      a.AdvanceTime();
      frames.push_back(a.CurrentFrame());
    }
    EXPECT_EQ(frames[static_cast<size_t>(c.ticksPerFrame - 1)], 1u);
    if (c.ticksPerFrame > 1) {
      EXPECT_EQ(frames[static_cast<size_t>(c.ticksPerFrame - 2)], 0u);
    }
    EXPECT_EQ(frames.back(), 0u);  // wrapped around after the last frame
  }
}

TEST_F(Animator, StillImagesAreNotAnimated) {
  std::unique_ptr<TGPBitmap> still(TGPBitmap::CreateWithFormat(2, 2, PixelFormat32bppARGB));
  auto oneFrame = gifWithDelays({5});
  Counter c;
  EXPECT_EQ(AnimateImage(still.get(), c.event()), nullptr);
  EXPECT_EQ(AnimateImage(oneFrame.get(), c.event()), nullptr);
  EXPECT_EQ(CurrentImageAnimatorThread(), nullptr);
}

TEST_F(Animator, PaintChangedSelectsTheFrameAndCallsTheHandler) {
  auto gif = gifWithDelays({-1, -1, -1});
  Counter c;
  TGPImageList list;
  auto* a = new TGPImageAnimator(gif.get());
  a->Handler = c.event();
  list.Add(a);
  list.PaintChanged();
  EXPECT_EQ(c.calls, 0);  // nothing changed yet
  a->AdvanceTime();
  EXPECT_TRUE(list.Changed.load());
  list.PaintChanged();
  EXPECT_EQ(c.calls, 1);
  EXPECT_EQ(c.lastFrame, 1u);
  EXPECT_FALSE(a->FrameChanged());
  EXPECT_EQ(pixel(gif->NativeImage(), 0, 0), 0xFF00FF00u);  // frame 1 is active in the image
}

TEST_F(Animator, SameImageAndHandlerTwiceLeaveOneAnimator) {
  auto gif = gifWithDelays({5, 5});
  Counter c, other;
  ASSERT_NE(AnimateImage(gif.get(), c.event()), nullptr);
  ASSERT_NE(AnimateImage(gif.get(), c.event()), nullptr);
  TGPAnimatorThread* thread = CurrentImageAnimatorThread();
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(thread->List().Count(), 1);
  ASSERT_NE(AnimateImage(gif.get(), TGPFrameChangedEvent{[](void*, TGPImageAnimator*) {}, &other}), nullptr);
  EXPECT_EQ(thread->List().Count(), 2);
}

TEST_F(Animator, RemovingTheLastImageFreesTheThreadAtOnce) {
  auto gif = gifWithDelays({5, 5});
  Counter c;
  ASSERT_NE(AnimateImage(gif.get(), c.event()), nullptr);
  ASSERT_NE(CurrentImageAnimatorThread(), nullptr);
  StopAnimateImage(gif.get(), Counter::onFrame);
  EXPECT_EQ(CurrentImageAnimatorThread(), nullptr);
}

TEST_F(Animator, WorkerPostsOneRepaintAndEndsWhenIdle) {
  TGPAnimatorThread::TickMs = 1;
  TGPAnimatorThread::IdleMs = 20;
  auto gif = gifWithDelays({-1, -1});
  Counter c;
  ASSERT_NE(AnimateImage(gif.get(), c.event()), nullptr);
  ASSERT_TRUE(eventually([] { return ImageAnimatorNotifyPending(); }));
  ProcessImageAnimatorNotify();
  EXPECT_GE(c.calls, 1);
  // Emptied without RemoveImage: the worker ends itself after the idle time.
  TGPAnimatorThread* thread = CurrentImageAnimatorThread();
  ASSERT_NE(thread, nullptr);
  thread->List().Clear();
  ASSERT_TRUE(eventually([] { return CurrentImageAnimatorThread() == nullptr; }));
  // The next animated image starts a new worker.
  ASSERT_NE(AnimateImage(gif.get(), c.event()), nullptr);
  EXPECT_NE(CurrentImageAnimatorThread(), nullptr);
}

// The worker's request travels as message 2025 through the UI thread's queue to the
// notification window, whose procedure selects the frame and calls the handler.
TEST_F(Animator, FrameChangeReachesTheNotifyWindowAsMessage2025) {
  TGPAnimatorThread::TickMs = 1;
  auto gif = gifWithDelays({-1, -1});
  Counter c;
  ASSERT_NE(AnimateImage(gif.get(), c.event()), nullptr);
  HWND window = CurrentImageAnimatorThread()->NotifyWindow();
  ASSERT_NE(window, nullptr);
  MSG msg{};
  ASSERT_TRUE(eventually([&] { return PeekMessageW(&msg, window, 0, 0, PM_REMOVE) != FALSE; }));
  EXPECT_EQ(msg.message, 2025u);
  EXPECT_EQ(msg.hwnd, window);
  EXPECT_EQ(c.calls, 0);  // nothing runs on the worker
  DispatchMessageW(&msg);
  EXPECT_GE(c.calls, 1);
  EXPECT_FALSE(ImageAnimatorNotifyPending());
  WCHAR cls[64]{};
  GetClassNameW(window, cls, 64);
  EXPECT_EQ(std::u16string(cls), u"TGPAnimatorNotifyWindow");
  StopAnimateImage(gif.get(), Counter::onFrame);  // the last image: the worker and its window go
  EXPECT_FALSE(IsWindow(window));
}

// An animator added while the idle worker is deciding to end lands in a live worker.
TEST_F(Animator, AddRacingTheIdleExitIsNeverDropped) {
  TGPAnimatorThread::TickMs = 1;
  TGPAnimatorThread::IdleMs = 0;
  auto gif = gifWithDelays({-1, -1});
  Counter c;
  for (int i = 0; i < 200; ++i) {
    TGPImageAnimator* a = AnimateImage(gif.get(), c.event());
    ASSERT_NE(a, nullptr);
    TGPAnimatorThread* thread = CurrentImageAnimatorThread();
    ASSERT_NE(thread, nullptr);
    thread->List().Clear();  // let it go idle right away
    ProcessImageAnimatorNotify();
  }
}

}  // namespace
