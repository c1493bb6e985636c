/*
 * Implements owner-painted labels, push buttons and combo boxes that draw themselves on the canvas
 * and handle messages in WndProc before passing them to the base control. The button keeps a
 * pressed flag between mouse down and up for its sunken look, and passes its ModalResult to the
 * parent form on click. The combo box keeps its own TStringList, a selected index and a copy of
 * the selected text; the copy lets itemsChanged find the selection again after the list changes.
 * Only keyboard and wheel selection go through selectByUser and raise OnChange.
 */
#include "vcl/StdCtrls.h"

#include <algorithm>

#include "vcl/Forms.h"
#include "vcl/TypInfo.h"

QF_IMPLEMENT_CLASS(TCustomLabel, TGraphicControl) {}
QF_IMPLEMENT_CLASS(TLabel, TCustomLabel) {}
QF_IMPLEMENT_CLASS(TButton, TCustomControl) {}

TCustomLabel::TCustomLabel(TComponent* owner) : TGraphicControl(owner) {
  SetBounds(0, 0, 65, 17);
  SetColor(clBtnFace);
}

void TCustomLabel::Paint() {
  TCanvas* c = Canvas();
  TRect r = ClientRect();
  if (!Transparent) {
    c->Brush()->SetColor(Color());
    c->FillRect(r);
  }
  c->Brush()->SetStyle(bsClear);  // text over what is behind
  // DT_NOPREFIX shows '&' literally; without WordWrap, the caption stays on one line.
  UINT flags = DT_NOPREFIX | (WordWrap ? DT_WORDBREAK : DT_SINGLELINE);
  if (Alignment == taCenter) flags |= DT_CENTER;
  if (Alignment == taRightJustify) flags |= DT_RIGHT;
  c->TextRect(r, Caption(), flags);
}

void TCustomLabel::WndProc(TMessage& m) {
  if (m.Msg == CM_TEXTCHANGED) Invalidate();
  TGraphicControl::WndProc(m);
}

TButton::TButton(TComponent* owner) : TCustomControl(owner) {
  SetBounds(0, 0, 75, 25);
  SetColor(clBtnFace);
  TabStop = true;
}

void TButton::Paint() {
  TCanvas* c = Canvas();
  TRect r = ClientRect();
  c->Brush()->SetColor(clBtnFace);
  c->FillRect(r);
  TRect edge = r;
  DrawEdge(c->GetHandle(), &edge, pressed_ ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
  // The default button gets an extra frame drawn over its outer edge.
  if (Default) c->FrameRect(r);
  TRect text = r;
  // Pressed text shifts one pixel right and down to match the sunken edge.
  if (pressed_) OffsetRect(&text, 1, 1);
  c->Brush()->SetStyle(bsClear);
  c->TextRect(text, Caption(), DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  if (Focused()) {
    TRect focus = r;
    InflateRect(&focus, -4, -4);
    c->DrawFocusRect(focus);
  }
}

void TButton::Click() {
  if (ModalResult != 0)
    if (TCustomForm* form = GetParentForm(this)) form->ModalResult = ModalResult;
  TCustomControl::Click();
}

void TButton::WndProc(TMessage& m) {
  switch (m.Msg) {
    case WM_LBUTTONDOWN:
      pressed_ = true;
      Invalidate();
      break;
    case WM_LBUTTONUP:
      pressed_ = false;
      Invalidate();
      break;
    case WM_KEYDOWN:
      // Space or Enter clicks the button, and the key is not passed on to the base control.
      if (m.WParam == VK_SPACE || m.WParam == VK_RETURN) {
        Click();
        return;
      }
      break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case CM_TEXTCHANGED:
      Invalidate();
      break;
    default:
      break;
  }
  TCustomControl::WndProc(m);
}

// ---- TCustomComboBox ----

QF_IMPLEMENT_CLASS(TCustomComboBox, TCustomControl) {
  b.Property("ItemIndex", &TCustomComboBox::ItemIndex, &TCustomComboBox::SetItemIndex);
}
QF_IMPLEMENT_CLASS(TComboBox, TCustomComboBox) {}

TCustomComboBox::TCustomComboBox(TComponent* owner) : TCustomControl(owner), items_(new TStringList) {
  SetBounds(0, 0, 145, 23);
  SetColor(clWindow);
  TabStop = true;
  // The list reports every change here so that the selection can follow its item.
  items_->OnChange = TNotifyEvent(this, &TCustomComboBox::itemsChanged);
}

TCustomComboBox::~TCustomComboBox() {
  // The handler is detached before the list is deleted, so the list holds no callback into this
  // control.
  items_->OnChange = nullptr;
  delete items_;
}

int TCustomComboBox::ItemIndex() const { return itemIndex_; }

void TCustomComboBox::SetItemIndex(int index) {
  if (index < 0 || index >= items_->Count()) index = -1;
  // The same index with the same text counts as no change; if the text at that index was replaced,
  // the control still repaints.
  const bool same = index == itemIndex_ && (index < 0 || (*items_)[index] == selectedText_);
  itemIndex_ = index;
  selectedText_ = index >= 0 ? (*items_)[index] : WideString();
  // In the editable styles the edit shows the chosen item; clearing the selection keeps
  // what was typed.
  if (index >= 0 && Style != csDropDownList) TCustomControl::SetText(selectedText_);
  if (!same) Invalidate();
}

WideString TCustomComboBox::GetText() const {
  // A drop-down list has no edit text of its own, so its text is always the selected item's.
  return Style == csDropDownList ? selectedText_ : TCustomControl::GetText();
}

void TCustomComboBox::SetText(const WideString& text) {
  int found = -1;
  // When items repeat, the first exact match wins.
  for (int i = 0; i < items_->Count() && found < 0; ++i)
    if ((*items_)[i] == text) found = i;
  if (Style == csDropDownList) {
    SetItemIndex(found);
    return;
  }
  // In editable styles, unmatched text clears the selection but is still shown as typed.
  SetItemIndex(found);
  if (found < 0) itemIndex_ = -1;
  TCustomControl::SetText(text);
}

void TCustomComboBox::Clear() {
  items_->Clear();
  itemIndex_ = -1;
  selectedText_.clear();
  TCustomControl::SetText({});
}

// Items moved, inserted or deleted: the selection follows its item, and is dropped when
// that item is gone.
void TCustomComboBox::itemsChanged(TObject*) {
  // For items a,b with b selected at 1, inserting x at 0 leaves a at index 1, so the check fails
  // and IndexOf moves the selection to 2; with duplicates, the first copy is taken.
  if (itemIndex_ < 0) return;
  if (itemIndex_ < items_->Count() && (*items_)[itemIndex_] == selectedText_) return;
  itemIndex_ = items_->IndexOf(selectedText_);
  if (itemIndex_ < 0) selectedText_.clear();
  Invalidate();
}

void TCustomComboBox::selectByUser(int index) {
  // Only this path raises OnChange. An empty list or a move onto the current index changes
  // nothing, and clamping stops Up at the first item: from 0 it asks for -1, clamps to 0 and
  // stops.
  if (items_->Count() == 0) return;
  index = std::clamp(index, 0, items_->Count() - 1);
  if (index == itemIndex_) return;
  SetItemIndex(index);
  Change();
}

void TCustomComboBox::Change() {
  if (OnChange) OnChange(this);
}

void TCustomComboBox::Paint() {
  TCanvas* c = Canvas();
  TRect r = ClientRect();
  c->Brush()->SetColor(Enabled() ? Color() : clBtnFace);
  c->FillRect(r);
  TRect edge = r;
  DrawEdge(c->GetHandle(), &edge, EDGE_SUNKEN, BF_RECT);
  // The arrow button's width is the inner height capped at 17: a box 23 pixels high gives 19, so
  // the button is 17 wide, spanning right-19 to right-2.
  const int button = std::min<int>(r.bottom - r.top - 4, 17);
  TRect arrow{r.right - 2 - button, r.top + 2, r.right - 2, r.bottom - 2};
  DrawFrameControl(c->GetHandle(), &arrow, DFC_SCROLL, DFCS_SCROLLCOMBOBOX | (Enabled() ? 0 : DFCS_INACTIVE));
  TRect text{r.left + 4, r.top + 2, arrow.left - 2, r.bottom - 2};
  c->Brush()->SetStyle(bsClear);
  c->TextRect(text, GetText(), DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
  if (Focused()) {
    // The focus rectangle is the text area widened by one pixel on each side.
    InflateRect(&text, 1, 0);
    c->DrawFocusRect(text);
  }
}

void TCustomComboBox::WndProc(TMessage& m) {
  switch (m.Msg) {
    case WM_KEYDOWN:
      switch (m.WParam) {
        case VK_UP:
          // With nothing selected, Up goes to the first item.
          selectByUser(itemIndex_ < 0 ? 0 : itemIndex_ - 1);
          return;
        case VK_DOWN:
          selectByUser(itemIndex_ + 1);
          return;
        case VK_HOME:
          selectByUser(0);
          return;
        case VK_END:
          selectByUser(items_->Count() - 1);
          return;
        default:
          break;
      }
      break;
    case WM_MOUSEWHEEL: {
      const auto delta = static_cast<short>(HIWORD(m.WParam));
      // A positive delta (wheel turned away from the user) moves up one item; the message is
      // marked handled and is not passed on.
      if (delta != 0) selectByUser(itemIndex_ < 0 ? 0 : itemIndex_ + (delta > 0 ? -1 : 1));
      m.Result = 1;
      return;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case CM_TEXTCHANGED:
    case CM_ENABLEDCHANGED:
      Invalidate();
      break;
    default:
      break;
  }
  TCustomControl::WndProc(m);
}
