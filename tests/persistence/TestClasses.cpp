/*
 * Gives the test classes their reflection data and behaviour. Each QF_IMPLEMENT_CLASS block lists
 * published properties in order, with optional type info for colour, cursor or currency and
 * optional defaults. The Assign overrides copy field by field and pass any other source to the
 * base class. TTestControl owns a font, a string list and an item collection, streams Data and
 * Numbers as defined properties, and clears Buddy when it is told of its removal.
 * RegisterTestClasses registers the component classes once so readers can create them by name.
 */
#include "persistence/TestClasses.h"

#include "vcl/Filer.h"
#include "vcl/TypInfo.h"

// The names follow enum declaration order and are what the text forms of Align and Style use.
QF_ENUM_TYPEINFO(TTestAlign, "taNone", "taTop", "taBottom", "taClient")
QF_ENUM_TYPEINFO(TTestStyle, "tsBold", "tsItalic", "tsUnderline", "tsStrikeOut")

QF_IMPLEMENT_CLASS(TTestFont, TPersistent) {
  // Size's default of 8 and the zero defaults for Color and Style equal the field initialisers in
  // the header.
  b.Property("Name", &TTestFont::Name, &TTestFont::Name)
      .Property("Size", &TTestFont::Size, &TTestFont::Size)
      .Default(8)
      .Property("Color", &TTestFont::Color, &TTestFont::Color)
      .Type(ColorTypeInfo())
      .Default(0)
      .Property("Style", &TTestFont::Style, &TTestFont::Style)
      .Default(0);
}

void TTestFont::Assign(TPersistent* source) {
  if (auto* f = dynamic_cast<TTestFont*>(source)) {
    Name = f->Name, Size = f->Size, Color = f->Color, Style = f->Style;
    return;
  }
  TPersistent::Assign(source);
}

QF_IMPLEMENT_CLASS(TTestItem, TCollectionItem) {
  b.Property("Caption", &TTestItem::Caption, &TTestItem::Caption)
      .Property("Value", &TTestItem::Value, &TTestItem::Value)
      .Default(0);
}

void TTestItem::Assign(TPersistent* source) {
  if (auto* i = dynamic_cast<TTestItem*>(source)) {
    Caption = i->Caption, Value = i->Value;
    return;
  }
  TCollectionItem::Assign(source);
}

// This order is the order GetPropList reports: Caption follows the inherited Name and Tag, and
// OnClick must stay last for ReflectionTest. Color has NoDefault, so it is written even when it is
// 0.
QF_IMPLEMENT_CLASS(TTestControl, TComponent) {
  b.Property("Caption", &TTestControl::Caption, &TTestControl::Caption)
      .Property("Left", &TTestControl::Left, &TTestControl::Left)
      .Default(0)
      .Property("Width", &TTestControl::Width, &TTestControl::Width)
      .Default(75)
      .Property("Align", &TTestControl::Align, &TTestControl::Align)
      .Default(taNone)
      .Property("Visible", &TTestControl::Visible, &TTestControl::Visible)
      .Default(true)
      .Property("Ratio", &TTestControl::Ratio, &TTestControl::Ratio)
      .Property("Scale", &TTestControl::Scale, &TTestControl::Scale)
      .Property("Money", &TTestControl::Money, &TTestControl::Money)
      .Type(CurrencyTypeInfo())
      .Property("Big", &TTestControl::Big, &TTestControl::Big)
      .Property("Letter", &TTestControl::Letter, &TTestControl::Letter)
      .Default(0)
      .Property("Color", &TTestControl::Color, &TTestControl::Color)
      .Type(ColorTypeInfo())
      .NoDefault()
      .Property("Cursor", &TTestControl::Cursor, &TTestControl::Cursor)
      .Type(CursorTypeInfo())
      .Default(0)
      .Property("Quality", &TTestControl::Quality, &TTestControl::Quality)
      .Default(0)
      .Property("Code", &TTestControl::Code, &TTestControl::Code)
      .Property("Font", &TTestControl::Font, &TTestControl::SetFont)
      .Property("Lines", &TTestControl::Lines, &TTestControl::SetLines)
      .Property("Items", &TTestControl::Items, &TTestControl::SetItems)
      .Property("Buddy", &TTestControl::Buddy, &TTestControl::SetBuddy)
      .Property("OnClick", &TTestControl::OnClick, &TTestControl::OnClick);
}

// The control owns these three objects, and the collection is given this control as its owner.
TTestControl::TTestControl(TComponent* owner)
    : TComponent(owner),
      font_(new TTestFont()),
      lines_(new TStringList()),
      items_(new TOwnedCollection(this, TTestItem::StaticClass())) {}

// The setters only copy into these objects, so the ones made in the constructor are the ones freed
// here.
TTestControl::~TTestControl() {
  delete items_;
  delete lines_;
  delete font_;
}

void TTestControl::DefineProperties(TFiler* filer) {
  TComponent::DefineProperties(filer);
  // Data is written only when it is non-empty.
  filer->DefineBinaryProperty(
      u"Data",
      [this](TStream* s) {
        // The stream's size is the byte count, so an empty property gives an empty vector without
        // a read.
        Data.resize(static_cast<size_t>(s->Size()));
        if (!Data.empty()) s->ReadBuffer(Data.data(), static_cast<std::int64_t>(Data.size()));
      },
      [this](TStream* s) { s->WriteBuffer(Data.data(), static_cast<std::int64_t>(Data.size())); },
      !Data.empty());
  filer->DefineProperty(
      u"Numbers",
      [this](TReader* r) {
        // Clearing first makes a read replace the numbers rather than append to them.
        Numbers.clear();
        r->ReadListBegin();
        while (!r->EndOfList()) Numbers.push_back(r->ReadInteger());
        r->ReadListEnd();
      },
      [this](TWriter* w) {
        w->WriteListBegin();
        for (auto n : Numbers) w->WriteInteger(n);
        w->WriteListEnd();
      },
      !Numbers.empty());
}

void TTestControl::Loaded() {
  TComponent::Loaded();
  ++LoadedCount;
}

void TTestControl::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  // Only the removal of the current Buddy clears it, so Buddy never outlives the control it points
  // to.
  if (operation == opRemove && component == Buddy) Buddy = nullptr;
}

QF_IMPLEMENT_CLASS(TTestForm, TComponent) {
  b.Property("Caption", &TTestForm::Caption, &TTestForm::Caption)
      .Method<&TTestForm::ButtonClick>("ButtonClick")
      .Method<&TTestForm::OtherClick>("OtherClick");
}

void TTestForm::ButtonClick(TObject*) { ++Clicks; }
void TTestForm::OtherClick(TObject*) { Clicks += 100; }

// Every owned component is reported as a child, in ownership order, whatever root is passed.
void TTestForm::GetChildren(const TGetChildProc& proc, TComponent*) {
  for (int i = 0; i < ComponentCount(); ++i) proc(Components(i));
}

void TTestForm::Loaded() {
  TComponent::Loaded();
  ++LoadedCount;
}

// Registering the field lets the component named btnOK fill this pointer; each level of the chain
// adds one field.
QF_IMPLEMENT_CLASS(TBaseTestForm, TTestForm) { b.Field("btnOK", &TBaseTestForm::btnOK); }
QF_IMPLEMENT_CLASS(TMiddleTestForm, TBaseTestForm) { b.Field("pnlMiddle", &TMiddleTestForm::pnlMiddle); }
QF_IMPLEMENT_CLASS(TDerivedTestForm, TMiddleTestForm) {
  b.Field("lblDerived", &TDerivedTestForm::lblDerived);
}

void RegisterTestClasses() {
  // The function-local static runs the lambda once, so repeated calls from different tests
  // register nothing twice.
  static const bool done = [] {
    RegisterClasses({TTestControl::StaticClass(), TTestForm::StaticClass(), TBaseTestForm::StaticClass(),
                     TMiddleTestForm::StaticClass(), TDerivedTestForm::StaticClass()});
    return true;
  }();
  (void)done;
}

std::vector<WideString> LinesOf(const TStrings* list) {
  std::vector<WideString> lines;
  for (int i = 0; i < list->Count(); ++i) lines.push_back(list->Get(i));
  return lines;
}
