/*
 * Tests the run-time type information and component plumbing that streaming builds on. The tests
 * cover property lists and lookup, text conversion of property values, sets, defaults, events
 * bound to published methods, ownership and naming, collections, the class registry, colour and
 * cursor identifier maps, locale-free float text, message dispatch and destruction notices. The
 * test-only classes for message dispatch and notification are declared inside anonymous
 * namespaces, and each gets its class info from QF_IMPLEMENT_CLASS just outside them.
 */
#include <gtest/gtest.h>

#include "persistence/TestClasses.h"
#include "vcl/TypInfo.h"

namespace {

// GetPropList lists root-most classes first, so the inherited Name and Tag come before
// TTestControl's own properties.
std::vector<std::string> propNames(TClass cls) {
  std::vector<std::string> names;
  for (PPropInfo p : GetPropList(cls)) names.emplace_back(p->Name);
  return names;
}

TEST(Reflection, PropertiesInDeclarationOrderRootMostFirst) {
  auto names = propNames(TTestControl::StaticClass());
  ASSERT_GE(names.size(), 4u);
  EXPECT_EQ(names[0], "Name");
  EXPECT_EQ(names[1], "Tag");
  EXPECT_EQ(names[2], "Caption");
  EXPECT_EQ(names.back(), "OnClick");
  // Lookup ignores case, and NameIndex is the property's position in that list, 2 for Caption.
  EXPECT_EQ(GetPropInfo(TTestControl::StaticClass(), "caption")->NameIndex, 2);
  EXPECT_EQ(GetPropInfo(TTestControl::StaticClass(), "NoSuch"), nullptr);
  // Parent links each class to the class it derives from.
  EXPECT_STREQ(TDerivedTestForm::StaticClass()->Parent->Name, "TMiddleTestForm");
}

TEST(Reflection, TextValuesTable) {
  TTestControl c(nullptr);
  struct Case {
    const char16_t* prop;
    const char16_t* in;
    const char16_t* out;
  };
  // Each input is set and then read back. The output shows normalisation: enum case is corrected,
  // 255 becomes clRed, and 0.1 stored in a single-precision Scale comes back with its rounding.
  const Case cases[] = {
      {u"Caption", u"Hello", u"Hello"},
      {u"Left", u"-12", u"-12"},
      {u"Align", u"taclient", u"taClient"},
      {u"Visible", u"False", u"False"},
      {u"Ratio", u"0.1", u"0.1"},
      {u"Ratio", u"1E-5", u"1E-5"},
      {u"Ratio", u"123456.75", u"123456.75"},
      {u"Scale", u"0.1", u"0.100000001490116"},
      {u"Big", u"9000000000", u"9000000000"},
      {u"Letter", u"Q", u"Q"},
      {u"Color", u"clWindow", u"clWindow"},
      {u"Color", u"255", u"clRed"},
      {u"Color", u"12345", u"12345"},
      {u"Cursor", u"crHandPoint", u"crHandPoint"},
      {u"Code", u"abc", u"abc"},
  };
  for (const Case& k : cases) {
    // SetPropValue parses by the property's type info, so Color takes both names and numbers;
    // 12345 has no name and reads back as a number.
    SetPropValue(&c, k.prop, k.in);
    EXPECT_EQ(GetPropValue(&c, k.prop), k.out) << WideToUTF8(k.prop) << "=" << WideToUTF8(k.in);
  }
}

TEST(Reflection, SetsByName) {
  TTestFont f;
  PPropInfo p = GetPropInfo(&f, u"Style");
  // The set text is parsed with spaces after commas and inside brackets.
  SetSetProp(&f, p, u"[tsBold, tsUnderline]");
  EXPECT_EQ(f.Style, (TTestStyles{tsBold, tsUnderline}));
  // Reading back gives no spaces, and no brackets unless the third argument asks for them.
  EXPECT_EQ(GetSetProp(&f, p), u"tsBold,tsUnderline");
  EXPECT_EQ(GetSetProp(&f, p, true), u"[tsBold,tsUnderline]");
  SetSetProp(&f, p, u"[]");
  EXPECT_TRUE(f.Style.Empty());
  EXPECT_THROW(SetSetProp(&f, p, u"[tsBold,tsHuge]"), EPropertyError);
}

TEST(Reflection, ErrorsTable) {
  TTestControl c(nullptr);
  EXPECT_THROW(SetPropValue(&c, u"Nope", u"1"), EPropertyError);
  EXPECT_THROW(SetPropValue(&c, u"Align", u"alNowhere"), EPropertyError);
  EXPECT_THROW(SetPropValue(&c, u"Left", u"12x"), EPropertyError);
  // A comma as decimal separator is rejected.
  EXPECT_THROW(SetPropValue(&c, u"Ratio", u"1,5"), EPropertyError);
  EXPECT_THROW(SetPropValue(&c, u"Color", u"clNoSuchColour"), EPropertyError);
  // Font is an object property with no text value, so reading it as text raises.
  EXPECT_THROW(GetPropValue(&c, u"Font"), EPropertyError);
}

TEST(Reflection, DefaultsAndStored) {
  TTestControl c(nullptr);
  // Width's registered default of 75 equals the field's initial value, so a fresh control counts
  // as default.
  EXPECT_TRUE(IsDefaultPropertyValue(&c, GetPropInfo(&c, u"Width")));
  c.Width = 80;
  EXPECT_FALSE(IsDefaultPropertyValue(&c, GetPropInfo(&c, u"Width")));
  EXPECT_FALSE(IsDefaultPropertyValue(&c, GetPropInfo(&c, u"Color")));  // no default: always written
  // Name is not stored as an ordinary property.
  EXPECT_FALSE(IsStoredProp(&c, GetPropInfo(&c, u"Name")));
}

TEST(Reflection, EventsBindToPublishedMethods) {
  TTestForm form(nullptr);
  TTestControl btn(nullptr);
  PPropInfo p = GetPropInfo(&btn, u"OnClick");
  // The lookup by name ignores case; the entry supplies the code part of the TMethod and the form
  // supplies the data part.
  const TMethodEntry* m = FindPublishedMethod(form.ClassType(), u"buttonclick");
  ASSERT_NE(m, nullptr);
  SetMethodProp(&btn, p, TMethod{&form, m->Key, m});
  // Calling the event runs ButtonClick on the form, which adds 1 to Clicks.
  btn.OnClick(&btn);
  EXPECT_EQ(form.Clicks, 1);
  // The bound event equals one made from the member function directly.
  EXPECT_TRUE(btn.OnClick == TNotifyEvent(&form, &TTestForm::ButtonClick));
  EXPECT_FALSE(btn.OnClick == TNotifyEvent(&form, &TTestForm::OtherClick));
  // GetMethodProp returns the bound pair, and FindMethodOf maps it back to the published name.
  TMethod back = GetMethodProp(&btn, p);
  EXPECT_EQ(back.Data, &form);
  EXPECT_STREQ(FindMethodOf(&form, back)->Name, "ButtonClick");
  // An event set in code to a published method is found by name too.
  btn.OnClick = TNotifyEvent(&form, &TTestForm::OtherClick);
  EXPECT_STREQ(FindMethodOf(&form, GetMethodProp(&btn, p))->Name, "OtherClick");
  btn.OnClick = nullptr;
  // After the event is cleared, the returned method tests false.
  EXPECT_FALSE(GetMethodProp(&btn, p));
}

TEST(Components, OwnershipNamesAndFields) {
  auto* form = new TBaseTestForm(nullptr);
  auto* a = new TTestControl(form);
  a->SetName(u"btnOK");
  EXPECT_EQ(form->btnOK, a);  // the published field follows the name
  // FindComponent ignores case.
  EXPECT_EQ(form->FindComponent(u"BTNOK"), a);
  EXPECT_EQ(a->ComponentIndex(), 0);
  auto* b = new TTestControl(form);
  // Names must be unique within an owner regardless of case, and must be identifiers.
  EXPECT_THROW(b->SetName(u"btnok"), EComponentError);
  EXPECT_THROW(b->SetName(u"1abc"), EComponentError);
  EXPECT_THROW(b->SetName(u"a b"), EComponentError);
  b->SetName(u"Other");
  // Renaming clears the published field that followed the old name.
  a->SetName(u"Renamed");
  EXPECT_EQ(form->btnOK, nullptr);
  delete a;
  // Deleting an owned component removes it from its owner's list.
  EXPECT_EQ(form->ComponentCount(), 1);
  delete form;  // frees b
}

TEST(Components, FreeNotificationClearsReferences) {
  TTestControl holder(nullptr);
  auto* other = new TTestControl(nullptr);
  holder.Buddy = other;
  // holder asks to be told when other is destroyed; TTestControl::Notification then clears Buddy.
  holder.FreeNotification(other);
  delete other;
  EXPECT_EQ(holder.Buddy, nullptr);
}

TEST(Collections, AddIndexAssign) {
  TOwnedCollection c(nullptr, TTestItem::StaticClass());
  auto* i0 = static_cast<TTestItem*>(c.Add());
  auto* i1 = static_cast<TTestItem*>(c.Add());
  i0->Caption = u"a", i1->Caption = u"b";
  // Moving i1 to index 0 shifts i0 to 1, while each item keeps its ID.
  i1->SetIndex(0);
  EXPECT_EQ(c.Items(0), i1);
  EXPECT_EQ(i0->Index(), 1);
  EXPECT_EQ(c.FindItemID(i0->ID()), i0);
  TOwnedCollection copy(nullptr, TTestItem::StaticClass());
  // Assign copies the items through TTestItem::Assign and keeps their order.
  copy.Assign(&c);
  ASSERT_EQ(copy.Count(), 2);
  EXPECT_EQ(static_cast<TTestItem*>(copy.Items(0))->Caption, u"b");
  copy.Delete(0);
  EXPECT_EQ(copy.Count(), 1);
  EXPECT_THROW(copy.Items(5), EListError);
  TTestFont f;
  // A font is not a collection, so assigning from it raises EConvertError.
  EXPECT_THROW(c.Assign(&f), EConvertError);
}

TEST(Registry, FindAndCreate) {
  RegisterTestClasses();
  // Class lookup by name ignores case.
  EXPECT_EQ(FindClass("ttestcontrol"), TTestControl::StaticClass());
  EXPECT_THROW(FindClass("TNoSuchClass"), EClassNotFound);
  TTestForm owner(nullptr);
  // The instance is created with the given owner, so the owner then counts one component.
  TObject* obj = CreateInstance(TTestControl::StaticClass(), &owner);
  ASSERT_NE(dynamic_cast<TTestControl*>(obj), nullptr);
  EXPECT_EQ(owner.ComponentCount(), 1);
}

TEST(IdentMaps, ColoursCursorsCharsets) {
  std::int32_t v = 0;
  EXPECT_TRUE(IdentToColor(u"clwindow", v));
  // This is the same value FillSampleForm stores in Color.
  EXPECT_EQ(static_cast<std::uint32_t>(v), 0xFF000005u);
  WideString s;
  EXPECT_TRUE(ColorToIdent(0x0000FF, s));
  EXPECT_EQ(s, u"clRed");
  EXPECT_TRUE(IdentToCursor(u"crHandPoint", v));
  EXPECT_EQ(v, -21);
  EXPECT_TRUE(CursorToIdent(-22, s));
  EXPECT_EQ(s, u"crSizeAll");
  EXPECT_TRUE(IdentToCharset(u"GB2312_CHARSET", v));
  EXPECT_EQ(v, 134);
  EXPECT_FALSE(IdentToColor(u"clBogus", v));
  EXPECT_FALSE(ColorToIdent(0x123456, s));
}

TEST(FloatText, LocaleFreeGeneralForm) {
  struct Case {
    double v;
    const char16_t* text;
  };
  // These texts show the general format: plain decimals down to 0.0001, exponent form from 1E-5
  // and at 1E15, and at most 15 significant digits, so 1/3 gives fifteen 3s.
  const Case cases[] = {{0, u"0"},
                        {1, u"1"},
                        {-2.5, u"-2.5"},
                        {0.0001, u"0.0001"},
                        {0.00001, u"1E-5"},
                        {1e15, u"1E15"},
                        {123456789012345.0, u"123456789012345"},
                        {1.0 / 3, u"0.333333333333333"}};
  for (const Case& k : cases) {
    EXPECT_EQ(FloatToPropText(k.v), k.text);
    double back = 0;
    // Every text produced must parse back.
    EXPECT_TRUE(PropTextToFloat(k.text, back));
  }
  double d = 0;
  EXPECT_FALSE(PropTextToFloat(u"1,5", d));
  EXPECT_FALSE(PropTextToFloat(u"", d));
  // Surrounding spaces and a plus sign are accepted.
  EXPECT_TRUE(PropTextToFloat(u" +2.25 ", d));
  EXPECT_EQ(d, 2.25);
}

}  // namespace

namespace {

// Dispatch picks the handler by Msg, and Result lets a handler report back to the sender.
struct TTestMessage {
  std::uint32_t Msg;
  std::intptr_t WParam;
  std::intptr_t Result;
};

// Messages whose number has no handler anywhere in the class chain reach DefaultHandler, which
// records them.
class TMsgBase : public TObject {
  QF_CLASS(TMsgBase)
  std::vector<std::string> trace;
  void OnPing(TTestMessage& m) {
    trace.push_back("base");
    m.Result = 1;
  }
  void DefaultHandler(void*) override { trace.push_back("default"); }
};

class TMsgDerived : public TMsgBase {
  QF_CLASS(TMsgDerived)
  void OnPing(TTestMessage& m) {
    trace.push_back("derived");
    // Dispatching from TMsgDerived's class runs the base handler next, which sets Result to 1.
    DispatchInherited(TMsgDerived::StaticClass(), &m);
  }
};

}  // namespace

// Both classes map the same message number to their own OnPing.
QF_IMPLEMENT_CLASS(TMsgBase, TObject) { b.Message(0x400, &TMsgBase::OnPing); }
QF_IMPLEMENT_CLASS(TMsgDerived, TMsgBase) { b.Message(0x400, &TMsgDerived::OnPing); }

namespace {

TEST(Messages, DispatchThroughTheClassChain) {
  TMsgDerived obj;
  TTestMessage ping{0x400, 0, 0};
  obj.Dispatch(&ping);
  // The derived handler runs first and then hands on to the base one.
  EXPECT_EQ(obj.trace, (std::vector<std::string>{"derived", "base"}));
  EXPECT_EQ(ping.Result, 1);
  TTestMessage other{0x401, 0, 0};
  // A number with no handler falls through to DefaultHandler.
  obj.Dispatch(&other);
  EXPECT_EQ(obj.trace.back(), "default");
  // ClassNameIs ignores case.
  EXPECT_TRUE(obj.ClassNameIs("tmsgderived"));
}

}  // namespace

namespace {

// Records, for each removal notice, whether the removed component was already marked csDestroying.
class TWatcher : public TComponent {
  QF_CLASS(TWatcher)
  using TComponent::TComponent;
  std::vector<bool> ownerDestroying;
  void Notification(TComponent* c, TOperation op) override {
    TComponent::Notification(c, op);
    if (op == opRemove) ownerDestroying.push_back(c->ComponentState().Contains(csDestroying));
  }
};

}  // namespace

QF_IMPLEMENT_CLASS(TWatcher, TComponent) {}

namespace {

TEST(Components, DestroyingMarksTheOwnedTree) {
  TWatcher watcher(nullptr);
  auto* owner = new TComponent(nullptr);
  auto* child = new TComponent(owner);
  auto* grandChild = new TComponent(child);
  // The watcher asks to hear when grandChild goes, although it owns nothing.
  watcher.FreeNotification(grandChild);
  // Destroying marks the owner and, as the next check shows, its owned tree down to the
  // grandchild.
  owner->Destroying();
  EXPECT_TRUE(grandChild->ComponentState().Contains(csDestroying));
  delete owner;
  // Exactly one notice arrives, for grandChild, and by then it is already marked destroying.
  EXPECT_EQ(watcher.ownerDestroying, (std::vector<bool>{true}));
}

}  // namespace
