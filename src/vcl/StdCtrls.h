// The simple standard controls the demo window and early forms use: a text label, a
// push button drawn in the classic style and a combo box.
#pragma once

#include "vcl/Classes.h"
#include "vcl/Controls.h"

enum TAlignment { taLeftJustify, taRightJustify, taCenter };

class TCustomLabel : public TGraphicControl {
  QF_CLASS(TCustomLabel)
  explicit TCustomLabel(TComponent* owner);
  TAlignment Alignment = taLeftJustify;
  bool Transparent = true;
  bool WordWrap = false;

 protected:
  void Paint() override;
  void WndProc(TMessage& message) override;
};

class TLabel : public TCustomLabel {
  QF_CLASS(TLabel)
  explicit TLabel(TComponent* owner) : TCustomLabel(owner) {}
};

class TButton : public TCustomControl {
  QF_CLASS(TButton)
  explicit TButton(TComponent* owner);
  // The result a click gives the form it is on (mrNone: none).
  int ModalResult = 0;
  bool Default = false;
  bool Cancel = false;

 protected:
  void Paint() override;
  void Click() override;
  void WndProc(TMessage& message) override;

 private:
  bool pressed_ = false;
};

enum TComboBoxStyle { csDropDown, csSimple, csDropDownList };

// A combo box: a list of texts, each with an optional attached object (not owned), the
// selected one and the text shown. The keyboard (up, down, home, end) and the mouse wheel
// move the selection as the user's choice and report it through OnChange; setting
// ItemIndex or Text from code reports nothing.
class TCustomComboBox : public TCustomControl {
  QF_CLASS(TCustomComboBox)
  explicit TCustomComboBox(TComponent* owner);
  ~TCustomComboBox() override;

  TStrings* Items() const { return items_; }
  void SetItems(TStrings* items) { items_->Assign(*items); }
  // -1 when nothing is selected; an index outside the list selects nothing.
  int ItemIndex() const;
  void SetItemIndex(int index);
  // The selected item's text in a drop-down list; the edited text in the other styles.
  WideString GetText() const override;
  // Selects the first item with exactly this text; in a drop-down list a text that is no
  // item clears the selection, in the other styles it becomes the edited text.
  void SetText(const WideString& text) override;
  TComboBoxStyle Style = csDropDown;
  int DropDownCount = 8;
  bool Sorted() const { return items_->Sorted(); }
  void SetSorted(bool sorted) { items_->SetSorted(sorted); }
  void Clear();
  TNotifyEvent OnChange;

 protected:
  // A selection made by the user: selects, then reports the change.
  void selectByUser(int index);
  virtual void Change();
  void Paint() override;
  void WndProc(TMessage& message) override;

 private:
  void itemsChanged(TObject*);
  TStringList* items_;
  int itemIndex_ = -1;
  // The selected item's text, to find it again after the list changed.
  WideString selectedText_;
};

class TComboBox : public TCustomComboBox {
  QF_CLASS(TComboBox)
  explicit TComboBox(TComponent* owner) : TCustomComboBox(owner) {}
};
