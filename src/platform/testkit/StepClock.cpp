/*
 * Feeds the user hooks a millisecond counter that moves only when Step adds to it, reporting each
 * step through ClockChanged; the destructor removes the source.
 */
#include "platform/testkit/StepClock.h"

#include "platform/user/UserHooks.h"

namespace qf::testkit {

StepClock::StepClock(DWORD start) : now_(start) {
  user::SetClockSource([this] { return now_.load(); });
}

StepClock::~StepClock() { user::SetClockSource(nullptr); }

void StepClock::Step(DWORD ms) {
  now_ += ms;
  user::ClockChanged();
}

}  // namespace qf::testkit
