// The standard dialogs: open, save, folder, colour and font. Each Execute asks the
// platform's dialog service (answered by the desktop front end or the test kit) and
// answers whether the user confirmed.
#pragma once

#include <vector>

#include "vcl/Controls.h"

enum TOpenOption {
  ofReadOnly,
  ofOverwritePrompt,
  ofHideReadOnly,
  ofNoChangeDir,
  ofShowHelp,
  ofNoValidate,
  ofAllowMultiSelect,
  ofExtensionDifferent,
  ofPathMustExist,
  ofFileMustExist,
  ofCreatePrompt,
  ofShareAware,
  ofNoReadOnlyReturn,
  ofNoTestFileCreate,
  ofNoNetworkButton,
  ofNoLongNames,
  ofOldStyleDialog,
  ofNoDereferenceLinks,
  ofEnableIncludeNotify,
  ofEnableSizing,
  ofDontAddToRecent,
  ofForceShowHidden
};
using TOpenOptions = TSet<TOpenOption>;

class TCommonDialog : public TComponent {
  QF_CLASS(TCommonDialog)
  explicit TCommonDialog(TComponent* owner) : TComponent(owner) {}
  virtual bool Execute() = 0;
  WideString Title;

 protected:
  HWND OwnerWindow() const;
};

class TOpenDialog : public TCommonDialog {
  QF_CLASS(TOpenDialog)
  explicit TOpenDialog(TComponent* owner) : TCommonDialog(owner) {}
  bool Execute() override;
  WideString FileName;
  std::vector<WideString> Files;
  WideString Filter;
  int FilterIndex = 1;
  WideString InitialDir;
  WideString DefaultExt;
  TOpenOptions Options{ofHideReadOnly, ofEnableSizing};

 protected:
  bool run(bool save);
};

class TSaveDialog : public TOpenDialog {
  QF_CLASS(TSaveDialog)
  explicit TSaveDialog(TComponent* owner) : TOpenDialog(owner) {}
  bool Execute() override;
};

class TColorDialog : public TCommonDialog {
  QF_CLASS(TColorDialog)
  explicit TColorDialog(TComponent* owner) : TCommonDialog(owner) {}
  bool Execute() override;
  TColor Color = clBlack;
};

class TFontDialog : public TCommonDialog {
  QF_CLASS(TFontDialog)
  explicit TFontDialog(TComponent* owner) : TCommonDialog(owner) {}
  bool Execute() override;
  TFont* Font() { return &font_; }

 private:
  TFont font_;
};

// Asks for a folder; on confirmation the folder is in `directory`.
bool SelectDirectory(const WideString& caption, const WideString& root, WideString& directory);
