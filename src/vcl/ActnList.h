// Actions: named commands with a caption, an enabled state and a short-cut, gathered in
// action lists; controls and menu items run them, and the form runs them by short-cut.
#pragma once

#include <vector>

#include "vcl/Menus.h"

class TBasicAction : public TComponent {
  QF_CLASS(TBasicAction)
  explicit TBasicAction(TComponent* owner) : TComponent(owner) {}
  // Runs OnExecute; false when nothing ran.
  virtual bool Execute();
  TNotifyEvent OnExecute;
  TNotifyEvent OnUpdate;
  // Lets OnUpdate refresh the state (enabled, checked) before the action is offered.
  virtual bool Update();
};

class TActionList;

class TAction : public TBasicAction {
  QF_CLASS(TAction)
  explicit TAction(TComponent* owner);
  ~TAction() override;
  WideString Caption;
  WideString Hint;
  WideString Category;
  bool Enabled = true;
  bool Checked = false;
  bool Visible = true;
  TShortCut ShortCut = scNone;
  bool Execute() override;
  TActionList* ActionList() const { return list_; }
  void SetActionList(TActionList* list);

 private:
  friend class TActionList;
  TActionList* list_ = nullptr;
};

class TActionList : public TComponent {
  QF_CLASS(TActionList)
  explicit TActionList(TComponent* owner) : TComponent(owner) {}
  ~TActionList() override;
  int ActionCount() const { return static_cast<int>(actions_.size()); }
  TAction* Actions(int index) const { return actions_.at(static_cast<std::size_t>(index)); }
  // Runs the enabled action whose short-cut the key message is; true when one ran.
  bool IsShortCut(const TMessage& message);
  bool State = true;  // false suspends every action of the list

 private:
  friend class TAction;
  std::vector<TAction*> actions_;
};
