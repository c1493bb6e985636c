/*
 * Virtual time that moves only through Advance, SetSystemTime100ns or Sleep, each change reported
 * through NotifyClockAdvanced.
 */
#include "platform/testkit/Clock.h"

#include <thread>

namespace testkit {

VirtualClock::VirtualClock(std::uint64_t startTick, std::uint64_t startSystemTime100ns)
    : tick_(startTick), system_(startSystemTime100ns) {}

VirtualClock::~VirtualClock() {
  // Uninstalls itself if still current, so no call reaches a destroyed clock.
  if (&CurrentClock() == this) SetClock(nullptr);
}

void VirtualClock::Sleep(DWORD ms) {
  if (sleepAdvances_ && ms > 0)
    Advance(ms);
  else
    std::this_thread::yield();
}

void VirtualClock::Advance(std::uint64_t ms) {
  tick_ += ms;
  // One millisecond is 10,000 units of 100 ns.
  system_ += ms * 10000;
  NotifyClockAdvanced();
}

void VirtualClock::SetSystemTime100ns(std::uint64_t v) {
  system_ = v;
  NotifyClockAdvanced();
}

}  // namespace testkit
