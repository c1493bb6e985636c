// A clock for tests: it stands still until the test steps it, so timers, message times
// and double-click windows are deterministic. While one exists, the window manager reads it.
#pragma once

#include <atomic>

#include "platform/WinDef.h"

namespace qf::testkit {

class StepClock {
 public:
  explicit StepClock(DWORD start = 100000);
  ~StepClock();
  StepClock(const StepClock&) = delete;
  StepClock& operator=(const StepClock&) = delete;

  DWORD Now() const { return now_.load(); }
  // Moves the clock forward and wakes every waiting message loop.
  void Step(DWORD ms);

 private:
  std::atomic<DWORD> now_;
};

}  // namespace qf::testkit
