// TTimer: a component that calls OnTimer every Interval milliseconds on the thread that
// made it, through its message loop.
#pragma once

#include "vcl/Component.h"

class TTimer : public TComponent {
  QF_CLASS(TTimer)
  explicit TTimer(TComponent* owner);
  ~TTimer() override;

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v);
  unsigned Interval() const { return interval_; }
  void SetInterval(unsigned ms);
  TNotifyEvent OnTimer;
  // Applies a changed OnTimer: a timer without a handler does not run.
  void UpdateTimer();
  // One tick: runs OnTimer (descendants may do more).
  virtual void Timer() {
    if (OnTimer) OnTimer(this);
  }

 private:
  bool enabled_ = true;
  unsigned interval_ = 1000;
  std::uintptr_t id_ = 0;
};
