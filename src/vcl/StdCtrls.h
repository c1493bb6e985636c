// The simple standard controls the demo window and early forms use: a text label and a
// push button drawn in the classic style.
#pragma once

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
