/*
 * Tests the thread message queue: posting order and WM_QUIT, PeekMessage filters, and SendMessage
 * between threads, including a nested send back to the sender. It also covers sends to a window
 * whose thread has ended and timers driven by the stepped virtual clock. QueueTest clears the
 * Recorder before each test, and afterwards destroys every top-level window and empties the queue.
 * EchoProc answers three private messages with values the tests check, and EchoClass registers it
 * once for the whole program.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "UserTestSupport.h"
#include "platform/kernel/Threads.h"
#include "platform/testkit/Clock.h"
#include "platform/testkit/Input.h"
#include "platform/testkit/MessageLog.h"

using namespace usertest;
using qf::testkit::PumpMessages;

namespace {

class QueueTest : public ::testing::Test {
 protected:
  void SetUp() override { Recorder::Get().Clear(); }
  void TearDown() override {
    // Windows are destroyed and their messages pumped first, then anything still posted is
    // discarded, so nothing reaches the next test.
    EnumWindows([](HWND h, LPARAM) { return DestroyWindow(h), TRUE; }, 0);
    PumpMessages();
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
};

std::atomic<int> g_echoCalls{0};

// WM_USER + 10 doubles wParam. + 11 sends + 12 to the window in lParam and adds 1, and + 12 adds
// 100. So 21 gives 42, and the nested call with 5 gives 5 + 100 + 1 = 106.
LRESULT EchoProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_USER + 10) {
    ++g_echoCalls;
    return static_cast<LRESULT>(w * 2);
  }
  if (m == WM_USER + 11) {
    // Calls back into the sending thread's window while the sender waits.
    HWND back = reinterpret_cast<HWND>(l);
    return SendMessageW(back, WM_USER + 12, w, 0) + 1;
  }
  if (m == WM_USER + 12) return static_cast<LRESULT>(w + 100);
  return DefWindowProcW(h, m, w, l);
}

const char16_t* EchoClass() {
  // The function-local static is initialised only on the first call, even when several threads
  // call at once.
  static bool done = [] {
    WNDCLASSEXW wc;
    wc.lpfnWndProc = EchoProc;
    wc.lpszClassName = u"QfEcho";
    return RegisterClassExW(&wc) != 0;
  }();
  (void)done;
  return u"QfEcho";
}

}  // namespace

TEST_F(QueueTest, PostedMessagesThenQuit) {
  HWND top = MakeTopLevel(WS_POPUP);
  qf::testkit::MessageLog log;
  PostMessageW(top, WM_USER + 1, 1, 2);
  PostMessageW(top, WM_USER + 2, 3, 4);
  // The quit is requested mid-queue, yet the later WM_USER + 3 is still received before it.
  PostQuitMessage(5);
  PostMessageW(top, WM_USER + 3, 0, 0);
  std::vector<UINT> got;
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0)) got.push_back(m.message);
  // WM_QUIT comes once the posted messages are gone.
  EXPECT_EQ(got, (std::vector<UINT>{WM_USER + 1, WM_USER + 2, WM_USER + 3}));
  // GetMessageW returns false on WM_QUIT and leaves it in m, with the exit code 5 in wParam.
  EXPECT_EQ(m.wParam, 5u);
  ASSERT_EQ(log.Posted(WM_USER + 2).size(), 1u);
  EXPECT_EQ(log.Posted(WM_USER + 2)[0].hwnd, top);
  // Posting to a handle that is not a window fails.
  EXPECT_FALSE(PostMessageW(reinterpret_cast<HWND>(0x4242), WM_USER, 0, 0));
}

TEST_F(QueueTest, PeekFiltersByWindowAndRange) {
  HWND a = MakeTopLevel(WS_POPUP);
  HWND b = MakeTopLevel(WS_POPUP);
  PostMessageW(a, WM_USER + 1, 0, 0);
  PostMessageW(b, WM_USER + 2, 0, 0);
  PostMessageW(nullptr, WM_USER + 3, 0, 0);
  MSG m;
  // Filtering by b skips a's earlier message.
  ASSERT_TRUE(PeekMessageW(&m, b, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_USER + 2u);
  // A null window filter with a range still matches the message posted without a window.
  // PM_NOREMOVE leaves that message queued.
  ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_USER + 3, WM_USER + 3, PM_NOREMOVE));
  EXPECT_EQ(m.hwnd, nullptr);
  // Unfiltered, the oldest message left, a's, comes first.
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_USER + 1u);
}

TEST_F(QueueTest, SendMessageAcrossThreadsWaitsForTheOwnerToPump) {
  HWND target =
      CreateWindowExW(0, EchoClass(), u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  HWND mine = nullptr;
  std::atomic<bool> ready{false};
  std::atomic<LRESULT> plain{0};
  std::atomic<LRESULT> nested{0};
  std::atomic<bool> finished{false};
  DWORD mainThread = GetCurrentThreadId();
  // mine belongs to the worker thread and target to the main thread, so each send crosses threads.
  std::thread worker([&] {
    mine = CreateWindowExW(0, EchoClass(), u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    ready = true;
    plain = SendMessageW(target, WM_USER + 10, 21, 0);
    // The target sends back to this thread while this thread waits: no deadlock.
    nested = SendMessageW(target, WM_USER + 11, 5, reinterpret_cast<LPARAM>(mine));
    DestroyWindow(mine);
    finished = true;
    // finished is set before this post, so the loop that the post wakes sees the flag and stops.
    PostThreadMessageW(mainThread, WM_NULL, 0, 0);  // wake the loop below
  });
  // The main thread pumps as an ordinary message loop would.
  MSG m;
  // The worker's sends are handled while this thread is inside PeekMessageW or WaitMessage. This
  // loop is what lets the worker's SendMessageW calls return.
  while (!finished) {
    if (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
      DispatchMessageW(&m);
    else
      WaitMessage();
  }
  worker.join();
  EXPECT_EQ(plain.load(), 42);
  EXPECT_EQ(nested.load(), 106);
}

TEST_F(QueueTest, SendToAThreadThatEndedReturnsAtOnce) {
  HWND orphan = nullptr;
  std::thread t([&] {
    orphan = CreateWindowExW(0, EchoClass(), u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  });
  t.join();
  ASSERT_TRUE(IsWindow(orphan));
  // The send returns 0 without running EchoProc, which would have answered 2.
  EXPECT_EQ(SendMessageW(orphan, WM_USER + 10, 1, 0), 0);
  EXPECT_FALSE(PostMessageW(orphan, WM_USER, 0, 0));
}

TEST_F(QueueTest, TimersFollowTheSteppedClock) {
  testkit::ScopedVirtualClock clock;
  HWND top = MakeTopLevel(WS_POPUP);
  // Static so the captureless TIMERPROC lambda can reach it. It is reset because the static
  // outlives a single run of the test.
  static int procCalls = 0;
  procCalls = 0;
  SetTimer(top, 101, 100, nullptr);
  UINT_PTR threadTimer = SetTimer(nullptr, 0, 250, [](HWND, UINT, UINT_PTR, DWORD) { ++procCalls; });
  ASSERT_NE(threadTimer, 0u);
  // Pumps, counts the WM_TIMER messages for window timer 101 among those the Recorder saw, and
  // clears the Recorder for the next check.
  auto timers = [&] {
    PumpMessages();
    auto seen = Recorder::Get().All();
    Recorder::Get().Clear();
    int n = 0;
    for (auto& s : seen)
      if (s.msg == WM_TIMER && s.wParam == 101) ++n;
    return n;
  };
  EXPECT_EQ(timers(), 0);
  clock->Advance(99);
  EXPECT_EQ(timers(), 0);
  clock->Advance(1);
  // The window timer fires at exactly 100 ms, not at 99.
  EXPECT_EQ(timers(), 1);
  // A timer that fell behind fires once, not once per missed period.
  clock->Advance(350);
  // The clock is now at 450. The 100 ms timer is several periods late yet delivers once, and the
  // 250 ms thread timer has run its procedure once.
  EXPECT_EQ(timers(), 1);
  EXPECT_EQ(procCalls, 1);
  KillTimer(top, 101);
  clock->Advance(1000);
  EXPECT_EQ(timers(), 0);
  // At 1450 the thread timer has run once more for the 1000 ms step, while the killed window timer
  // stays quiet.
  EXPECT_EQ(procCalls, 2);
  KillTimer(nullptr, threadTimer);
  // A destroyed window's timers die with it.
  SetTimer(top, 11, 10, nullptr);
  DestroyWindow(top);
  clock->Advance(100);
  EXPECT_EQ(timers(), 0);
}

TEST_F(QueueTest, GetMessageWakesForATimerOnTheSteppedClock) {
  testkit::ScopedVirtualClock clock;
  HWND top = MakeTopLevel(WS_POPUP);
  SetTimer(top, 0xFFFF, 500, nullptr);
  // The clock is stepped from another thread while GetMessageW blocks on this one.
  std::thread stepper([&] { clock->Advance(500); });
  MSG m;
  ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));
  stepper.join();
  EXPECT_EQ(m.message, WM_TIMER);
  EXPECT_EQ(m.wParam, 0xFFFFu);
}
