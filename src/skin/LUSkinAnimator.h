// Frame animators of skinned controls: a state whose picture is a strip of frames plays
// them in a loop. The animator only counts time and says when its control must repaint;
// the control reads FrameIndex when it draws. A driver (the process's animator worker)
// ticks registered animators off the user-interface thread and has the changed ones
// repaint there; without one an animator still follows its state and frame changes
// repaint at once.
#pragma once

#include <atomic>

#include "platform/WinDef.h"
#include "vcl/System.h"

class TControl;
class TSkinItemState;
class TSkinAnimator;

using TSkinAnimatorChange = void (*)(void* data, TSkinAnimator* sender);

class TSkinAnimator : public TObject {
 public:
  TSkinAnimator(TControl* control, bool active, TSkinAnimatorChange onChange = nullptr, void* data = nullptr);
  ~TSkinAnimator() override;
  TSkinAnimator(const TSkinAnimator&) = delete;
  TSkinAnimator& operator=(const TSkinAnimator&) = delete;

  TControl* Control;
  bool Active() const { return active_; }
  bool Registered() const { return registered_; }
  bool Animating() const { return animating_.load(); }
  bool ChangePending() const { return changePending_.load(); }

  void SetActive(bool active);
  // Runs the pending change: the handler, or a repaint of the control.
  virtual void DoChange();
  // One round of the driver, on its thread.
  virtual void Tick(DWORD now) = 0;
  virtual void Reset();

 protected:
  void AttachToThread();
  void DetachFromThread();
  // A frame or step changed: repaint now, or with the driver's next round.
  void Changed();
  std::atomic<bool> animating_{false};
  std::atomic<bool> changePending_{false};

 private:
  bool active_ = false;
  bool registered_ = false;
  TSkinAnimatorChange onChange_;
  void* data_;
};

class TSkinFrameAnimator : public TSkinAnimator {
 public:
  using TSkinAnimator::TSkinAnimator;
  int FrameIndex() const { return frameIndex_.load(); }
  int FrameCount() const { return frameCount_.load(); }
  int FrameDelay() const { return frameDelay_.load(); }
  // Takes the state's strip (a strip of one frame does not animate); null stops.
  void SetState(TSkinItemState* state);
  void SetFrameIndex(int index);
  void Tick(DWORD now) override;
  void Reset() override;

 private:
  std::atomic<int> frameIndex_{0};
  std::atomic<int> frameDelay_{10};
  std::atomic<int> frameCount_{1};
  std::atomic<DWORD> lastTick_{0};
};

// Bound to a control: a change invalidates it.
class TControlSkinFrameAnimator : public TSkinFrameAnimator {
 public:
  TControlSkinFrameAnimator(TControl* control, bool active) : TSkinFrameAnimator(control, active) {}
  void DoChange() override;
};

// What drives the animators: Add and Remove (of a registered animator), and MarkChanged
// (a registered animator has a change for the next repaint round). Installed by the
// animator worker.
struct TSkinAnimatorDriver {
  void (*Add)(TSkinAnimator* animator) = nullptr;
  void (*Remove)(TSkinAnimator* animator) = nullptr;
  void (*MarkChanged)() = nullptr;
};
TSkinAnimatorDriver& SkinAnimatorDriver();
