/*
 * Runs actions. A basic action calls OnExecute and reports whether a handler ran. TAction first
 * calls Update so OnUpdate can refresh Enabled, then refuses to run when disabled or when its
 * list's State is false. SetActionList keeps each list's pointer vector in step with the action's
 * own back pointer.
 */
#include "vcl/ActnList.h"

#include <algorithm>

#include "vcl/TypInfo.h"

QF_IMPLEMENT_CLASS(TBasicAction, TComponent) {}

bool TBasicAction::Execute() {
  if (!OnExecute) return false;
  OnExecute(this);
  return true;
}

bool TBasicAction::Update() {
  if (!OnUpdate) return false;
  OnUpdate(this);
  return true;
}

QF_IMPLEMENT_CLASS(TAction, TBasicAction) {}

TAction::TAction(TComponent* owner) : TBasicAction(owner) {}

TAction::~TAction() {
  Destroying();
  SetActionList(nullptr);
}

void TAction::SetActionList(TActionList* list) {
  if (list == list_) return;
  if (list_) {
    auto& v = list_->actions_;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
  }
  list_ = list;
  if (list_) list_->actions_.push_back(this);
}

bool TAction::Execute() {
  Update();
  if (!Enabled || (list_ && !list_->State)) return false;
  return TBasicAction::Execute();
}

QF_IMPLEMENT_CLASS(TActionList, TComponent) {}

TActionList::~TActionList() {
  Destroying();
  // Iterates a copy and only clears each action's back pointer, leaving the actions alive, so
  // their later SetActionList never touches this list.
  for (TAction* a : std::vector<TAction*>(actions_)) a->list_ = nullptr;
}

bool TActionList::IsShortCut(const TMessage& message) {
  if (!State) return false;
  TShortCut sc = ShortCutFromMessage(message);
  if (sc == scNone) return false;
  for (TAction* a : std::vector<TAction*>(actions_)) {
    if (a->ShortCut != sc) continue;
    a->Update();
    if (!a->Enabled) return false;  // the short-cut is taken, but does nothing now
    return a->Execute();
  }
  return false;
}
