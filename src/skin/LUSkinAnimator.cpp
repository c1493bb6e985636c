/*
 * Manages an animator's life cycle. SetActive(true) registers it with the process driver, and
 * SetState does so when it is both active and animating; it is unregistered only on deactivation
 * or destruction. SetState and SetFrameIndex report frame changes through Changed, which either
 * marks a change for the driver's next repaint round or, when the animator is unregistered, runs
 * DoChange at once. Tick advances the frame once the frame delay has passed and wraps to frame 0.
 */
#include "skin/LUSkinAnimator.h"

#include "platform/kernel/Clock.h"
#include "skin/LUSkinItems.h"
#include "vcl/Controls.h"

TSkinAnimatorDriver& SkinAnimatorDriver() {
  static TSkinAnimatorDriver driver;
  return driver;
}

TSkinAnimator::TSkinAnimator(TControl* control, bool active, TSkinAnimatorChange onChange, void* data)
    : Control(control), onChange_(onChange), data_(data) {
  SetActive(active);
}

TSkinAnimator::~TSkinAnimator() { SetActive(false); }

void TSkinAnimator::SetActive(bool active) {
  if (active == active_) return;
  active_ = active;
  if (active)
    AttachToThread();
  else
    DetachFromThread();
}

void TSkinAnimator::AttachToThread() {
  // An animator that is not animating is not registered yet; SetState attaches it later, once its
  // state has more than one frame.
  if (!animating_.load() || registered_) return;
  auto add = SkinAnimatorDriver().Add;
  if (!add) return;  // nothing ticks: the animator shows its current frame
  add(this);
  registered_ = true;
}

void TSkinAnimator::DetachFromThread() {
  if (!registered_) return;
  if (auto remove = SkinAnimatorDriver().Remove) remove(this);
  registered_ = false;
}

void TSkinAnimator::Changed() {
  // While not animating, frame changes are not reported and no flag is set.
  if (!animating_.load()) return;
  changePending_.store(true);
  if (registered_) {
    if (auto mark = SkinAnimatorDriver().MarkChanged) mark();
  } else {
    DoChange();
  }
}

void TSkinAnimator::DoChange() {
  // The flag is cleared even when there is no handler, so every change starts from a cleared flag.
  if (changePending_.load() && onChange_) onChange_(data_, this);
  changePending_.store(false);
}

void TSkinAnimator::Reset() { animating_.store(false); }

void TSkinFrameAnimator::SetState(TSkinItemState* state) {
  if (!state) {
    animating_.store(false);
    frameIndex_.store(0);
    frameCount_.store(1);
    return;
  }
  frameCount_.store(state->Animation.FrameCount);
  frameDelay_.store(state->Animation.FrameDelay);
  // The frame index is kept across states: drawing falls back to the state's first frame
  // for an index its strip does not have, and the next tick wraps it.
  animating_.store(state->Animation.FrameCount > 1);
  if (animating_.load() && Active()) {
    lastTick_.store(GetTickCount());
    AttachToThread();
  }
}

void TSkinFrameAnimator::SetFrameIndex(int index) {
  // Indexes outside 0..frameCount-1 are ignored. With 4 frames, 4 and -1 do nothing, and the
  // current index does not report a change again.
  if (index == frameIndex_.load() || index < 0 || index > frameCount_.load() - 1) return;
  frameIndex_.store(index);
  Changed();
}

void TSkinFrameAnimator::Tick(DWORD now) {
  if (!animating_.load()) return;
  // Unsigned subtraction keeps the check correct across a tick-counter wraparound. With a delay of
  // 10, a last tick of 100 and now 105, the difference is 5 and nothing happens.
  if (now - lastTick_.load() < static_cast<DWORD>(frameDelay_.load())) return;
  lastTick_.store(now);
  const int next = frameIndex_.load() + 1;
  // With 3 frames the index runs 0, 1, 2, 0.
  SetFrameIndex(next < frameCount_.load() ? next : 0);
}

void TSkinFrameAnimator::Reset() {
  TSkinAnimator::Reset();
  changePending_.store(false);
  frameIndex_.store(0);
}

void TControlSkinFrameAnimator::DoChange() {
  // exchange reads and clears the flag in one atomic step, so each pending change invalidates the
  // control once.
  if (changePending_.exchange(false) && Control) Control->Invalidate();
}
