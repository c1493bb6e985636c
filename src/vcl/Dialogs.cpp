/*
 * Each dialog runs the same way: Execute fills a CommonDialogRequest from the component's
 * properties, hands it to qf::user::RunCommonDialog, and copies the answer back only when that
 * call succeeds. On failure the properties are left as they were.
 */
#include "vcl/Dialogs.h"

#include "platform/user/UserHooks.h"
#include "vcl/TypInfo.h"

using qf::user::CommonDialogKind;
using qf::user::CommonDialogRequest;

QF_IMPLEMENT_CLASS(TCommonDialog, TComponent) {}
QF_IMPLEMENT_CLASS(TOpenDialog, TCommonDialog) {}
QF_IMPLEMENT_CLASS(TSaveDialog, TOpenDialog) {}
QF_IMPLEMENT_CLASS(TColorDialog, TCommonDialog) {}
QF_IMPLEMENT_CLASS(TFontDialog, TCommonDialog) {}

// The owner is whatever window is active at the moment of the call, which may be null.
HWND TCommonDialog::OwnerWindow() const {
  HWND active = GetActiveWindow();
  return active;
}

namespace {

// A dot counts only after the last '/' or '\'; for "a.b/c", the dot at 1 is before the slash at 3,
// so this is false.
bool HasExtension(const WideString& path) {
  auto slash = path.find_last_of(u"/\\");
  auto dot = path.rfind(u'.');
  return dot != WideString::npos && (slash == WideString::npos || dot > slash);
}

}  // namespace

bool TOpenDialog::run(bool save) {
  CommonDialogRequest r;
  r.kind = save ? CommonDialogKind::Save : CommonDialogKind::Open;
  r.owner = OwnerWindow();
  r.title = Title;
  r.initialDir = InitialDir;
  r.filter = Filter;
  r.defaultExt = DefaultExt;
  r.multiSelect = Options.Contains(ofAllowMultiSelect);
  r.fileName = FileName;
  if (!qf::user::RunCommonDialog(r)) return false;
  Files.assign(r.files.begin(), r.files.end());
  // A dialog without ofAllowMultiSelect keeps only the first returned file.
  if (!r.multiSelect && Files.size() > 1) Files.resize(1);
  // A name typed without extension gets the default one, as the system dialog does.
  if (!DefaultExt.empty())
    for (auto& f : Files)
      if (!HasExtension(f)) f += u"." + DefaultExt;
  // FileName becomes the first file, so an empty answer makes Execute return false.
  FileName = Files.empty() ? WideString() : Files.front();
  return !FileName.empty();
}

bool TOpenDialog::Execute() { return run(false); }
bool TSaveDialog::Execute() { return run(true); }

bool TColorDialog::Execute() {
  CommonDialogRequest r;
  r.kind = CommonDialogKind::Color;
  r.owner = OwnerWindow();
  r.title = Title;
  r.color = ColorToRGB(Color);
  if (!qf::user::RunCommonDialog(r)) return false;
  // Only the low 24 bits of the answer are kept as the colour.
  Color = static_cast<TColor>(r.color & 0xFFFFFF);
  return true;
}

bool TFontDialog::Execute() {
  CommonDialogRequest r;
  r.kind = CommonDialogKind::Font;
  r.owner = OwnerWindow();
  r.title = Title;
  r.fontName = font_.GetName();
  r.fontSize = font_.GetSize();
  if (!qf::user::RunCommonDialog(r)) return false;
  // An empty name or a size of zero or less leaves that part of the font unchanged.
  if (!r.fontName.empty()) font_.SetName(r.fontName);
  if (r.fontSize > 0) font_.SetSize(r.fontSize);
  return true;
}

bool SelectDirectory(const WideString& caption, const WideString& root, WideString& directory) {
  CommonDialogRequest r;
  r.kind = CommonDialogKind::Folder;
  r.owner = GetActiveWindow();
  r.title = caption;
  // Browsing starts at the current directory, or at root when it is empty; directory changes only
  // on a non-empty answer.
  r.initialDir = directory.empty() ? root : directory;
  r.fileName = directory;
  if (!qf::user::RunCommonDialog(r) || r.fileName.empty()) return false;
  directory = r.fileName;
  return true;
}
