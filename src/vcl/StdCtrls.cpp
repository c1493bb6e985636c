#include "vcl/StdCtrls.h"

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
  if (Default) c->FrameRect(r);
  TRect text = r;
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
