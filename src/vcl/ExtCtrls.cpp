/*
 * Runs TTimer ticks through platform timers that have no window. Each live timer id maps to its
 * TTimer in a process-wide table. The shared callback looks the id up and calls Timer().
 * UpdateTimer keeps the table and the platform timer in step whenever Enabled, Interval or OnTimer
 * changes.
 */
#include "vcl/ExtCtrls.h"

#include <mutex>
#include <unordered_map>

#include "platform/user/WinUser.h"
#include "vcl/TypInfo.h"

namespace {

std::mutex gTimersMutex;
std::unordered_map<UINT_PTR, TTimer*>& Timers() {
  // Allocated once and never freed, so the table is still usable by timers stopped during static
  // destruction.
  static auto* timers = new std::unordered_map<UINT_PTR, TTimer*>();
  return *timers;
}

void TimerTick(HWND, UINT, UINT_PTR id, DWORD) {
  TTimer* timer;
  {
    std::lock_guard lock(gTimersMutex);
    auto it = Timers().find(id);
    if (it == Timers().end()) return;
    timer = it->second;
  }
  // Called after the lock is released, so a handler may start, stop or destroy timers, which take
  // the same lock, without deadlocking.
  timer->Timer();
}

}  // namespace

QF_IMPLEMENT_CLASS(TTimer, TComponent) {
  b.Property("Enabled", &TTimer::Enabled, &TTimer::SetEnabled)
      .Default(true)
      .Property("Interval", &TTimer::Interval, &TTimer::SetInterval)
      .Default(1000);
}

TTimer::TTimer(TComponent* owner) : TComponent(owner) {}

TTimer::~TTimer() {
  Destroying();
  enabled_ = false;
  UpdateTimer();
}

void TTimer::SetEnabled(bool v) {
  if (v == enabled_) return;
  enabled_ = v;
  UpdateTimer();
}

void TTimer::SetInterval(unsigned ms) {
  if (ms == interval_) return;
  interval_ = ms;
  UpdateTimer();
}

void TTimer::UpdateTimer() {
  if (id_) {
    KillTimer(nullptr, id_);
    std::lock_guard lock(gTimersMutex);
    Timers().erase(id_);
    id_ = 0;
  }
  if (enabled_ && interval_ != 0 && OnTimer) {
    id_ = SetTimer(nullptr, 0, interval_, TimerTick);
    std::lock_guard lock(gTimersMutex);
    if (id_) Timers()[id_] = this;
  }
}
