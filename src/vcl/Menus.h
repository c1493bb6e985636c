// Menus of the class library: menu items with captions, short-cuts and click events,
// main menus (their short-cuts work through the form) and popup menus shown at a point.
#pragma once

#include <vector>

#include "vcl/Controls.h"

using TShortCut = WORD;
constexpr WORD scShift = 0x2000, scCtrl = 0x4000, scAlt = 0x8000, scNone = 0;

TShortCut ShortCut(WORD key, TShiftState shift);
// The short-cut of a key message (WM_KEYDOWN / WM_SYSKEYDOWN) with the modifiers held.
TShortCut ShortCutFromMessage(const TMessage& message);

class TBasicAction;

class TMenuItem : public TComponent {
  QF_CLASS(TMenuItem)
  explicit TMenuItem(TComponent* owner);
  ~TMenuItem() override;

  WideString Caption;
  TShortCut ShortCut = scNone;
  bool Enabled = true;
  bool Checked = false;
  bool Visible = true;
  TNotifyEvent OnClick;
  // When set, clicking runs the action instead of OnClick.
  TBasicAction* Action = nullptr;

  int Count() const { return static_cast<int>(items_.size()); }
  TMenuItem* Items(int index) const { return items_.at(static_cast<std::size_t>(index)); }
  void Add(TMenuItem* item);
  void Remove(TMenuItem* item);
  TMenuItem* Parent() const { return parent_; }
  // The command id the menu handle carries for this item.
  UINT Command() const { return command_; }
  TMenuItem* FindByCommand(UINT command);
  virtual void Click();

 private:
  TMenuItem* parent_ = nullptr;
  std::vector<TMenuItem*> items_;
  UINT command_;
};

class TMenu : public TComponent {
  QF_CLASS(TMenu)
  explicit TMenu(TComponent* owner);
  ~TMenu() override;
  TMenuItem* Items() { return items_; }
  // Runs the enabled item whose short-cut the key message is; true when one ran.
  bool IsShortCut(const TMessage& message);
  // Builds a menu handle of the visible items (the caller destroys it).
  HMENU BuildHandle(bool popup);

 private:
  TMenuItem* items_;
};

class TMainMenu : public TMenu {
  QF_CLASS(TMainMenu)
  explicit TMainMenu(TComponent* owner) : TMenu(owner) {}
};

class TPopupMenu : public TMenu {
  QF_CLASS(TPopupMenu)
  explicit TPopupMenu(TComponent* owner) : TMenu(owner) {}
  // Shows the menu at a screen point and runs the chosen item.
  virtual void Popup(int x, int y);
  TComponent* PopupComponent = nullptr;
  TNotifyEvent OnPopup;
};
