/*
 * Builds Win32 menu handles from trees of TMenuItem and routes both key short-cuts and popup
 * choices back to the items' Click. Every item takes a process-wide command id when constructed;
 * BuildHandle writes those ids into the handle, and Popup maps the id TrackPopupMenuEx returns
 * back through FindByCommand. Each TMenu owns an unowned root item whose children form the visible
 * menu. Add and Remove keep parent_ and the child list in step, and IsShortCut searches that tree
 * for the key message's short-cut.
 */
#include "vcl/Menus.h"

#include <algorithm>
#include <atomic>

#include "vcl/ActnList.h"
#include "vcl/TypInfo.h"

namespace {

// The counter is atomic so items created on any thread get distinct ids; ids start at 100 and only
// increase.
std::atomic<UINT> gNextCommand{100};

void AddItems(HMENU menu, TMenuItem* parent) {
  for (int i = 0; i < parent->Count(); ++i) {
    TMenuItem* item = parent->Items(i);
    if (!item->Visible) continue;
    // A caption of exactly "-" becomes a separator line, and that item's flags and command id are
    // not used.
    if (item->Caption == u"-") {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    UINT flags = (item->Enabled ? MF_ENABLED : MF_GRAYED) | (item->Checked ? MF_CHECKED : 0);
    if (item->Count() > 0) {
      HMENU sub = CreatePopupMenu();
      AddItems(sub, item);
      // For a submenu, the handle itself fills the id slot, so parent items carry no command id of
      // their own in the built menu.
      AppendMenuW(menu, flags | MF_POPUP, reinterpret_cast<UINT_PTR>(sub), item->Caption.c_str());
    } else {
      AppendMenuW(menu, flags, item->Command(), item->Caption.c_str());
    }
  }
}

TMenuItem* FindShortCut(TMenuItem* parent, TShortCut sc) {
  for (int i = 0; i < parent->Count(); ++i) {
    TMenuItem* item = parent->Items(i);
    // Only leaf items match, searched depth first in item order, so the first matching leaf wins.
    if (item->ShortCut == sc && item->Count() == 0) return item;
    if (TMenuItem* deeper = FindShortCut(item, sc)) return deeper;
  }
  return nullptr;
}

}  // namespace

TShortCut ShortCut(WORD key, TShiftState shift) {
  // Keys wider than one byte cannot be packed with the modifier bits; otherwise, for example, 'S'
  // (0x53) with Ctrl gives 0x4053.
  if (key & 0xFF00) return scNone;
  TShortCut sc = key;
  if (shift.Contains(ssShift)) sc |= scShift;
  if (shift.Contains(ssCtrl)) sc |= scCtrl;
  if (shift.Contains(ssAlt)) sc |= scAlt;
  return sc;
}

TShortCut ShortCutFromMessage(const TMessage& m) {
  // Mouse button states are removed so that a held mouse button does not change the short-cut.
  return ShortCut(static_cast<WORD>(m.WParam & 0xFF),
                  KeyboardStateToShiftState() - TShiftState{ssLeft, ssRight});
}

QF_IMPLEMENT_CLASS(TMenuItem, TComponent) {}

TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner), command_(gNextCommand++) {}

TMenuItem::~TMenuItem() {
  Destroying();
  while (!items_.empty()) {
    TMenuItem* child = items_.back();
    Remove(child);
    // Children with an owner are only detached here and left for that owner to delete.
    if (!child->Owner()) delete child;  // owned items go with their owner
  }
  if (parent_) parent_->Remove(this);
}

void TMenuItem::Add(TMenuItem* item) {
  // Adding null or an existing child does nothing; an item under another parent is moved, never
  // shared.
  if (!item || item->parent_ == this) return;
  if (item->parent_) item->parent_->Remove(item);
  items_.push_back(item);
  item->parent_ = this;
}

void TMenuItem::Remove(TMenuItem* item) {
  auto it = std::find(items_.begin(), items_.end(), item);
  if (it == items_.end()) return;
  items_.erase(it);
  item->parent_ = nullptr;
}

TMenuItem* TMenuItem::FindByCommand(UINT command) {
  if (command_ == command) return this;
  for (TMenuItem* i : items_)
    if (TMenuItem* f = i->FindByCommand(command)) return f;
  return nullptr;
}

void TMenuItem::Click() {
  if (!Enabled) return;
  if (Action) {
    Action->Execute();
    return;
  }
  if (OnClick) OnClick(this);
}

QF_IMPLEMENT_CLASS(TMenu, TComponent) {}

TMenu::TMenu(TComponent* owner) : TComponent(owner), items_(new TMenuItem(nullptr)) {}

TMenu::~TMenu() {
  Destroying();
  delete items_;
}

bool TMenu::IsShortCut(const TMessage& message) {
  TShortCut sc = ShortCutFromMessage(message);
  if (sc == scNone) return false;
  TMenuItem* item = FindShortCut(items_, sc);
  if (!item || !item->Enabled) return false;
  // Every ancestor up to the root must be enabled too, so an item under a disabled submenu does
  // not run.
  for (TMenuItem* p = item->Parent(); p && p != items_; p = p->Parent())
    if (!p->Enabled) return false;
  item->Click();
  return true;
}

HMENU TMenu::BuildHandle(bool popup) {
  HMENU menu = popup ? CreatePopupMenu() : CreateMenu();
  AddItems(menu, items_);
  return menu;
}

QF_IMPLEMENT_CLASS(TMainMenu, TMenu) {}
QF_IMPLEMENT_CLASS(TPopupMenu, TMenu) {}

void TPopupMenu::Popup(int x, int y) {
  if (OnPopup) OnPopup(this);
  // Menus need an owner window; a message-only window serves every popup menu.
  static HWND owner =
      CreateWindowExW(0, u"Message", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  HMENU menu = BuildHandle(true);
  // TPM_RETURNCMD makes the call return the chosen command id, or 0 when the menu is dismissed;
  // the handle is destroyed before Click runs.
  UINT cmd = static_cast<UINT>(TrackPopupMenuEx(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, x, y, owner, nullptr));
  DestroyMenu(menu);
  if (cmd)
    if (TMenuItem* item = Items()->FindByCommand(cmd)) item->Click();
}
