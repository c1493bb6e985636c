// The one clock of the platform layer. GetTickCount, Sleep, kernel waits with time-outs,
// the wall-clock time behind GetLocalTime/Now and (later) window timers all read it, so a
// test can put a virtual clock in its place and run time-dependent code without sleeping.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/WinDef.h"

class IClock {
 public:
  virtual ~IClock() = default;
  // Milliseconds since an arbitrary start; never goes backwards.
  virtual std::uint64_t TickCount64() = 0;
  // UTC wall-clock time in 100-ns units since 1601-01-01 (a FILETIME value).
  virtual std::uint64_t SystemTime100ns() = 0;
  // Blocks the calling thread for ms milliseconds of this clock's time.
  virtual void Sleep(DWORD ms) = 0;
  // True for a clock that only moves when told: waits then wake on its advances instead
  // of on real time.
  virtual bool IsVirtual() const { return false; }
};

// Installs a clock (nullptr restores the real one) and returns the previous one. The
// caller keeps ownership and must restore the previous clock before destroying it.
IClock* SetClock(IClock* clock);
IClock& CurrentClock();
IClock& RealClock();
// A virtual clock calls this after it moved, so that waits with a time-out and timer
// loops re-read the time.
void NotifyClockAdvanced();
// Observers run (on the advancing thread) after every NotifyClockAdvanced; the window
// layer uses it to wake message loops whose timers fell due. Returns an id for removal.
int AddClockObserver(std::function<void()> observer);
void RemoveClockObserver(int id);

DWORD GetTickCount();
ULONGLONG GetTickCount64();
void Sleep(DWORD ms);
constexpr DWORD INFINITE = 0xFFFFFFFF;
