// A virtual clock for tests: time moves only when the test advances it (or when code under
// test calls Sleep, which advances it by the requested time at once). Installing it makes
// GetTickCount, Sleep, Now and kernel waits with time-outs run on virtual time.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/kernel/Clock.h"

namespace testkit {

class VirtualClock final : public IClock {
 public:
  // Starts at tick 1000 and 2024-01-01 12:00:00 UTC unless told otherwise.
  explicit VirtualClock(std::uint64_t startTick = 1000,
                        std::uint64_t startSystemTime100ns = 133485408000000000ULL);
  ~VirtualClock() override;

  std::uint64_t TickCount64() override { return tick_.load(); }
  std::uint64_t SystemTime100ns() override { return system_.load(); }
  void Sleep(DWORD ms) override;
  bool IsVirtual() const override { return true; }

  void Advance(std::uint64_t ms);
  void SetSystemTime100ns(std::uint64_t v);
  // Sleep advances the clock by default; turned off, Sleep returns at once without moving it.
  void SetSleepAdvances(bool on) { sleepAdvances_ = on; }

 private:
  std::atomic<std::uint64_t> tick_;
  std::atomic<std::uint64_t> system_;
  std::atomic<bool> sleepAdvances_{true};
};

// Installs a virtual clock for the lifetime of the object and restores the previous one.
class ScopedVirtualClock {
 public:
  ScopedVirtualClock() : previous_(SetClock(&clock_)) {}
  ~ScopedVirtualClock() { SetClock(previous_); }
  VirtualClock& operator*() { return clock_; }
  VirtualClock* operator->() { return &clock_; }

 private:
  VirtualClock clock_;
  IClock* previous_;
};

}  // namespace testkit
