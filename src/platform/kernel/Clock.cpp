/*
 * Implements the swappable clock. A real clock built on steady_clock and CLOCK_REALTIME is the
 * default, an atomic pointer names the clock in use, and the Win32 time calls read through that
 * pointer. Installing a clock, or advancing a virtual one, wakes every kernel waiter first and
 * then runs the registered observers.
 */
#include "platform/kernel/Clock.h"

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "platform/kernel/KernelObjects.h"

namespace {

class SystemClock final : public IClock {
 public:
  std::uint64_t TickCount64() override {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
  }
  std::uint64_t SystemTime100ns() override {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // Adds the FILETIME of the Unix epoch to the Unix time; nanoseconds are cut down to whole
    // 100-ns units.
    return 116444736000000000ULL + static_cast<std::uint64_t>(ts.tv_sec) * 10000000ULL +
           static_cast<std::uint64_t>(ts.tv_nsec) / 100;
  }
  void Sleep(DWORD ms) override {
    // Sleep(0) only yields the rest of the time slice.
    if (ms == 0)
      std::this_thread::yield();
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
};

SystemClock gSystemClock;
std::atomic<IClock*> gClock{&gSystemClock};

std::mutex gObserverMutex;
std::map<int, std::function<void()>> gObservers;
int gNextObserver = 1;

}  // namespace

IClock* SetClock(IClock* clock) {
  // Waiters are woken so that they re-read the time from the new clock.
  IClock* prev = gClock.exchange(clock ? clock : &gSystemClock);
  NotifyClockAdvanced();
  return prev;
}

IClock& CurrentClock() { return *gClock.load(); }
IClock& RealClock() { return gSystemClock; }

// The observers are copied under the lock and run outside it, so an observer may add or remove
// observers without deadlocking.
void NotifyClockAdvanced() {
  kernel::WakeAllWaiters();
  std::map<int, std::function<void()>> observers;
  {
    std::lock_guard lock(gObserverMutex);
    observers = gObservers;
  }
  for (auto& [id, fn] : observers) fn();
}

int AddClockObserver(std::function<void()> observer) {
  std::lock_guard lock(gObserverMutex);
  const int id = gNextObserver++;
  gObservers.emplace(id, std::move(observer));
  return id;
}

void RemoveClockObserver(int id) {
  std::lock_guard lock(gObserverMutex);
  gObservers.erase(id);
}

// Keeps only the low 32 bits, so the value wraps about every 49.7 days.
DWORD GetTickCount() { return static_cast<DWORD>(CurrentClock().TickCount64()); }
ULONGLONG GetTickCount64() { return CurrentClock().TickCount64(); }
void Sleep(DWORD ms) { CurrentClock().Sleep(ms); }
