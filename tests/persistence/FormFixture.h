// A component tree with a value in every kind of property, shared by the stream tests.
#pragma once

#include <memory>

#include "persistence/TestClasses.h"
#include "vcl/Filer.h"

// Fills form with btnOK (most property kinds) and lblInfo (a reference back to btnOK).
inline void FillSampleForm(TTestForm* form) {
  form->SetName(u"frmSample");
  form->Caption = u"Sample <form> & \"quotes\"";
  auto* btn = new TTestControl(form);
  btn->SetName(u"btnOK");
  btn->Caption = u"OK \u00e9\u4e2d";
  btn->Left = 300;
  btn->Width = 100000;
  btn->Align = taClient;
  btn->Visible = false;
  btn->Ratio = 0.1;
  btn->Scale = 2.5f;
  btn->Money = 12.3456;
  btn->Big = 9000000000LL;
  btn->Letter = u'Z';
  btn->Color = static_cast<std::int32_t>(0xFF000005u);
  btn->Cursor = -21;
  btn->Quality = 0xFFFFFFF0u;
  btn->Code = "abc";
  btn->Font()->Name = u"Arial";
  btn->Font()->Size = 12;
  btn->Font()->Style = TTestStyles{tsBold, tsItalic};
  btn->Lines()->Add(u"one");
  btn->Lines()->Add(u"two");
  auto* item = static_cast<TTestItem*>(btn->Items()->Add());
  item->Caption = u"first";
  item->Value = 7;
  static_cast<TTestItem*>(btn->Items()->Add())->Caption = u"second";
  btn->Data = {0x0A, 0x1B, 0xFF};
  btn->OnClick = TNotifyEvent(form, &TTestForm::ButtonClick);
  auto* lbl = new TTestControl(form);
  lbl->SetName(u"lblInfo");
  lbl->Buddy = btn;
  lbl->Color = 0;
}

// A memory stream over bytes, and its bytes back.
class BytesStream : public TMemoryStream {
 public:
  BytesStream() = default;
  explicit BytesStream(const std::vector<std::uint8_t>& bytes) {
    WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    SetPosition(0);
  }
  std::vector<std::uint8_t> Bytes() {
    auto* p = static_cast<const std::uint8_t*>(Memory());
    return std::vector<std::uint8_t>(p, p + Size());
  }
};

inline std::vector<std::uint8_t> WriteForm(TComponent* root, bool itemOrder = false) {
  BytesStream s;
  TWriter w(&s);
  w.CollectionItemOrder = itemOrder;
  w.WriteRootComponent(root);
  return s.Bytes();
}

// Checks that two trees filled by FillSampleForm carry the same values.
void ExpectSampleForm(TTestForm* form);
