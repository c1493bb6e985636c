// A small family of reflected classes with published properties of every kind, used by
// the reflection, binary stream and ".xfm" tests.
#pragma once

#include <cstdint>
#include <vector>

#include "vcl/Classes.h"
#include "vcl/Component.h"

// The order fixes the values 0 to 3 that QF_ENUM_TYPEINFO names in TestClasses.cpp.
enum TTestAlign { taNone, taTop, taBottom, taClient };
// The overload is chosen by pointer type.
PTypeInfo QfTypeInfo(TTestAlign*);
enum TTestStyle { tsBold, tsItalic, tsUnderline, tsStrikeOut };
using TTestStyles = TSet<TTestStyle>;
PTypeInfo QfTypeInfo(TTestStyle*);

class TTestFont : public TPersistent {
  QF_CLASS(TTestFont)
  WideString Name = u"Tahoma";
  // These initial values equal the defaults registered for the same properties.
  std::int32_t Size = 8;
  std::int32_t Color = 0;
  TTestStyles Style;
  void Assign(TPersistent* source) override;
};

class TTestItem : public TCollectionItem {
  QF_CLASS(TTestItem)
  using TCollectionItem::TCollectionItem;
  WideString Caption;
  std::int32_t Value = 0;
  void Assign(TPersistent* source) override;
};

// Carries one published property of each kind the streams handle. The setters for Font, Lines and
// Items copy into the owned instance instead of replacing it.
class TTestControl : public TComponent {
  QF_CLASS(TTestControl)
  explicit TTestControl(TComponent* owner);
  ~TTestControl() override;

  WideString Caption;
  std::int32_t Left = 0;
  std::int32_t Width = 75;
  TTestAlign Align = taNone;
  bool Visible = true;
  double Ratio = 0;
  float Scale = 0;
  double Money = 0;
  std::int64_t Big = 0;
  char16_t Letter = 0;
  std::int32_t Color = 0;
  std::int32_t Cursor = 0;
  std::uint32_t Quality = 0;
  AnsiString Code;
  // Not owned; Notification clears it when the referenced control is removed.
  TTestControl* Buddy = nullptr;
  TNotifyEvent OnClick;
  std::vector<std::uint8_t> Data;
  std::vector<std::int32_t> Numbers;  // streamed as the defined property "Numbers"
  // Incremented by Loaded, so tests can check that it ran exactly once.
  int LoadedCount = 0;
  // Backs HasParent and GetParentComponent; null means the control has no parent.
  TComponent* ParentComp = nullptr;

  TTestFont* Font() const { return font_; }
  // Copies the values into the owned font, so the caller keeps its own object.
  void SetFont(TTestFont* f) { font_->Assign(f); }
  TStringList* Lines() const { return lines_; }
  void SetLines(TStringList* l) { lines_->Assign(*l); }
  TCollection* Items() const { return items_; }
  void SetItems(TCollection* c) { items_->Assign(c); }
  void SetBuddy(TTestControl* b) { Buddy = b; }

  void DefineProperties(TFiler* filer) override;
  void Loaded() override;
  void Notification(TComponent* component, TOperation operation) override;
  bool HasParent() const override { return ParentComp != nullptr; }
  TComponent* GetParentComponent() const override { return ParentComp; }
  void SetParentComponent(TComponent* value) override { ParentComp = value; }

 private:
  // Created in the constructor and deleted in the destructor.
  TTestFont* font_;
  TStringList* lines_;
  TCollection* items_;
};

// Forms list their owned components as children (in creation order).
class TTestForm : public TComponent {
  QF_CLASS(TTestForm)
  explicit TTestForm(TComponent* owner) : TComponent(owner) {}
  WideString Caption;
  // ButtonClick adds 1 and OtherClick adds 100, so tests can tell which handler ran.
  std::int32_t Clicks = 0;
  std::int32_t LoadedCount = 0;
  void ButtonClick(TObject* sender);
  void OtherClick(TObject* sender);
  void GetChildren(const TGetChildProc& proc, TComponent* root) override;
  void Loaded() override;
};

// Each level adds one published field, which receives the component of that name.
class TBaseTestForm : public TTestForm {
  QF_CLASS(TBaseTestForm)
  using TTestForm::TTestForm;
  TTestControl* btnOK = nullptr;
};

class TMiddleTestForm : public TBaseTestForm {
  QF_CLASS(TMiddleTestForm)
  using TBaseTestForm::TBaseTestForm;
  TTestControl* pnlMiddle = nullptr;
};

class TDerivedTestForm : public TMiddleTestForm {
  QF_CLASS(TDerivedTestForm)
  using TMiddleTestForm::TMiddleTestForm;
  TTestControl* lblDerived = nullptr;
};

// Registers the test classes for streaming (once).
void RegisterTestClasses();

// The lines of a string list, for comparisons.
std::vector<WideString> LinesOf(const TStrings* list);
