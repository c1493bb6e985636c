/*
 * Exercises the kernel synchronization layer through its Win32-style calls: manual- and auto-reset
 * events with single and multiple waits, timed waits and Sleep driven by a virtual clock, mutex
 * recursion and ownership across threads, suspended thread start and exit codes, and a recursive
 * critical section next to interlocked increments under four threads. Each test creates its own
 * handles and closes them before it ends.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "platform/kernel/Sync.h"
#include "platform/kernel/Threads.h"
#include "platform/testkit/Clock.h"

TEST(Sync, EventsAndWaits) {
  // The manual-reset event starts unsignalled and the auto-reset one starts signalled, so the
  // first zero-timeout wait on each gives a timeout and a success.
  HANDLE manual = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE autoEv = CreateEventW(nullptr, FALSE, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(autoEv, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(autoEv, 0), WAIT_TIMEOUT);  // auto-reset took it
  SetEvent(manual);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);  // stays set
  HANDLE both[2] = {autoEv, manual};
  // Wait-any returns the lowest signalled index: autoEv was consumed above, so only manual at
  // index 1 qualifies, and wait-all fails because autoEv is unset.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_TIMEOUT);
  // A value never returned by a create call makes the wait fail rather than time out.
  EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(0x12345), 0), WAIT_FAILED);
  CloseHandle(manual);
  CloseHandle(autoEv);
}

TEST(Sync, TimeoutsRunOnTheVirtualClock) {
  testkit::ScopedVirtualClock clock;
  HANDLE ev = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  const DWORD start = GetTickCount();
  // A helper moves virtual time in steps until the wait below has timed out.
  struct Ctx {
    testkit::VirtualClock* clock;
    std::atomic<bool> done{false};
  } ctx{&*clock};
  HANDLE ticker = CreateThread(
      nullptr, 0,
      [](void* p) -> DWORD {
        // Virtual time moves only through this loop, so without it the 5000 ms wait below could
        // never reach its deadline; done is atomic because the main thread sets it while this
        // thread reads it.
        auto* c = static_cast<Ctx*>(p);
        while (!c->done) c->clock->Advance(100);
        return 0;
      },
      &ctx, 0, nullptr);
  EXPECT_EQ(WaitForSingleObject(ev, 5000), WAIT_TIMEOUT);
  const DWORD waited = GetTickCount() - start;
  ctx.done = true;
  // The ticker reads ctx through a pointer, so it must finish before ctx leaves scope.
  WaitForSingleObject(ticker, INFINITE);
  EXPECT_GE(waited, 5000u);
  const DWORD before = GetTickCount();
  Sleep(250);  // sleeping advances virtual time at once
  EXPECT_EQ(GetTickCount() - before, 250u);
  CloseHandle(ticker);
  CloseHandle(ev);
}

TEST(Sync, MutexOwnershipAndThreads) {
  // Created already owned, so the owner's count is 1; the wait below raises it to 2, which is why
  // two releases succeed and the third fails with ERROR_NOT_OWNER.
  HANDLE m = CreateMutexW(nullptr, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);  // re-entrant for the owner
  struct Shared {
    HANDLE m;
    DWORD got;
  } shared{m, 0};
  auto probe = [](void* p) -> DWORD {
    auto* s = static_cast<Shared*>(p);
    s->got = WaitForSingleObject(s->m, 0);
    return 7;
  };
  DWORD tid = 0;
  HANDLE t = CreateThread(nullptr, 0, probe, &shared, CREATE_SUSPENDED, &tid);
  EXPECT_NE(tid, 0u);
  EXPECT_NE(tid, GetCurrentThreadId());
  DWORD code = 0;
  GetExitCodeThread(t, &code);
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_TIMEOUT);  // still suspended
  // ResumeThread returns the previous suspend count, 1 for a thread created suspended, and
  // dropping it to 0 lets the probe run.
  EXPECT_EQ(ResumeThread(t), 1u);
  EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(shared.got, WAIT_TIMEOUT);  // owned by this thread
  GetExitCodeThread(t, &code);
  EXPECT_EQ(code, 7u);
  CloseHandle(t);
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_FALSE(ReleaseMutex(m));
  EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
  CloseHandle(m);
  EXPECT_EQ(MainThreadId(), GetCurrentThreadId());
}

TEST(Sync, CriticalSectionAndInterlocked) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  LONG counter = 0;
  struct Ctx {
    CRITICAL_SECTION* cs;
    LONG* counter;
    int plain;
  } ctx{&cs, &counter, 0};
  auto work = [](void* p) -> DWORD {
    auto* c = static_cast<Ctx*>(p);
    for (int i = 0; i < 1000; ++i) {
      InterlockedIncrement(c->counter);
      // Entering twice checks that the owner can re-enter; it must leave as often as it entered,
      // or the other three threads would block for good.
      EnterCriticalSection(c->cs);
      EnterCriticalSection(c->cs);
      ++c->plain;
      LeaveCriticalSection(c->cs);
      LeaveCriticalSection(c->cs);
    }
    return 0;
  };
  HANDLE threads[4];
  for (auto& t : threads) t = CreateThread(nullptr, 0, work, &ctx, 0, nullptr);
  EXPECT_EQ(WaitForMultipleObjects(4, threads, TRUE, INFINITE), WAIT_OBJECT_0);
  for (auto& t : threads) CloseHandle(t);
  EXPECT_EQ(counter, 4000);
  EXPECT_EQ(ctx.plain, 4000);
  DeleteCriticalSection(&cs);
}
