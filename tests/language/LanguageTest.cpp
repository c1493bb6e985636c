/*
 * Tests TLanguageMgr and TLanguageItem against XML language files written into a temporary
 * directory. It covers loading a folder while skipping unusable files, selecting by name, string
 * lookup with defaults, header defaults, and translating forms by component name or by name
 * attribute. The Broadcast and HandleException hooks are replaced by recorders and restored in
 * TearDown, and AskTranslate lets a form claim an object for itself. The manager remembers each
 * form's element until the item's document is freed and read again.
 */
#include <gtest/gtest.h>

#include "foundation/MultiLang.h"
#include "persistence/TestClasses.h"
#include "platform/TempDir.h"
#include "skin/LUSkinEngine.h"

namespace {

// Holds deliberate edge cases: a width that is not a number, an unknown colour followed by another
// attribute, an element with no matching component, three Items children for fewer items, and a
// form element named by class with a name attribute.
const char* kEnglish = R"(<?xml version="1.0" encoding="UTF-8"?>
<LanguageResource Id="en" name="SUITE" LocaleName="English" LangID="1033">
  <Default><Font Name="DejaVu Sans" Size="9" Style="Bold"/><Help file="help.txt"/></Default>
  <Strings><UI_APP_NAME>Photo Suite</UI_APP_NAME><MSG_EMPTY></MSG_EMPTY></Strings>
  <Forms>
    <frmMain Caption="Main window">
      <btnOK Caption="OK" Color="clRed" Width="abc">
        <Font Size="12"/>
        <Lines>one
two</Lines>
        <Items><a Caption="first"/><b Caption="second"/><c Caption="third"/></Items>
      </btnOK>
      <btnBad Caption="kept" Color="clNoSuchColour" Left="5"/>
      <Nobody Caption="x"/>
    </frmMain>
    <TTestForm name="frmOther" Caption="Other"><item name="btnOK" Caption="Named"/></TTestForm>
  </Forms>
</LanguageResource>)";

struct Broadcasts {
  static inline std::vector<WideString> forms;
  // A plain function, as the Broadcast hook takes one, so the results go to a static list.
  static void record(TComponent* form, TLanguageItem*) { forms.push_back(form->Name()); }
};

class Language : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterTestClasses();
    // Of the six files written here, only English, Second and German load. NoName has an empty
    // name, Other is not a language resource, and Broken fails on its font colour.
    tmp.Write("Languages/English.xml", kEnglish);
    tmp.Write("Languages/Second.xml",
              "<LanguageResource name='suite' LangID='7'><Strings/></LanguageResource>");
    tmp.Write("Languages/German.xml",
              "<LanguageResource name='DE' LangID='1031'><Strings>"
              "<UI_APP_NAME>Fotos</UI_APP_NAME></Strings></LanguageResource>");
    tmp.Write("Languages/NoName.xml", "<LanguageResource name=''><Strings/></LanguageResource>");
    tmp.Write("Languages/Other.xml", "<Skin name='X'/>");
    tmp.Write("Languages/Broken.xml",
              "<LanguageResource name='Bad'><Default><Font Color='nocolour'/>"
              "</Default></LanguageResource>");
    saved = LanguageHooks();
    LanguageHooks().Broadcast = Broadcasts::record;
    // A captureless lambda, hence the static counter.
    LanguageHooks().HandleException = [](const Exception&) { ++handled; };
    handled = 0;
    Broadcasts::forms.clear();
  }
  void TearDown() override { LanguageHooks() = saved; }

  TempDir tmp;
  TLanguageMgr mgr;
  TLanguageHooks saved;
  static inline int handled = 0;
};

}  // namespace

TEST_F(Language, LoadsValidFilesAndSelectsByName) {
  EXPECT_EQ(mgr.LoadLanguages(tmp.W("Languages/*.xml")), 3);
  EXPECT_EQ(handled, 1);  // the bad font colour
  EXPECT_EQ(mgr.List()->IndexOfName(u""), -1);
  // Before any language is selected, strings fall back to the given default.
  EXPECT_EQ(mgr.GetString(u"UI_APP_NAME", u"none"), u"none");
  ASSERT_TRUE(mgr.SelectLanguage(u"DE"));
  EXPECT_EQ(SkinEngine()->LanguageId, 1031);
  // String names match regardless of case.
  EXPECT_EQ(mgr.GetString(u"ui_app_name", {}), u"Fotos");
  // An unknown name keeps both the index and the item.
  const int index = mgr.CurrentIndex;
  EXPECT_FALSE(mgr.SelectLanguage(u"Klingon"));
  EXPECT_EQ(mgr.CurrentIndex, index);
  EXPECT_EQ(mgr.GetString(u"UI_APP_NAME", {}), u"Fotos");
  // Two files named alike: the first one found wins, whichever it is.
  ASSERT_TRUE(mgr.SelectLanguage(u"SUITE"));
  // English and Second share the name in different case, and the selected item is whichever one
  // IndexOfName finds first.
  EXPECT_EQ(mgr.CurrentItem, mgr.List()->Items(mgr.List()->IndexOfName(u"suite")));
}

TEST_F(Language, StringsAndDefaults) {
  TLanguageItem item(nullptr, tmp.W("Languages/English.xml"));
  ASSERT_TRUE(item.ReadHeader());
  EXPECT_EQ(item.Name, u"SUITE");
  EXPECT_EQ(item.LangID, 1033);
  EXPECT_EQ(item.Font->GetName(), u"DejaVu Sans");
  EXPECT_EQ(item.Font->GetSize(), 9);
  EXPECT_TRUE(item.Font->GetStyle().Contains(fsBold));
  // The help file is resolved against the language file's folder.
  EXPECT_EQ(item.HelpFile, tmp.W("Languages/help.txt"));
  EXPECT_EQ(item.GetString(u"UI_APP_NAME", u"d"), u"Photo Suite");
  // An empty element yields an empty string; only a missing element gives the default.
  EXPECT_EQ(item.GetString(u"MSG_EMPTY", u"d"), u"");
  EXPECT_EQ(item.GetString(u"MSG_MISSING", u"d"), u"d");
}

TEST_F(Language, TranslatesFormsByComponentName) {
  TTestForm form(nullptr);
  form.SetName(u"frmMain");
  auto* ok = new TTestControl(&form);
  ok->SetName(u"btnOK");
  ok->Width = 75;
  for (int i = 0; i < 2; ++i) ok->Items()->Add();
  auto* bad = new TTestControl(&form);
  bad->SetName(u"btnBad");

  // Returns false while no language is selected.
  EXPECT_FALSE(mgr.TranslateForm(&form));  // nothing selected
  mgr.LoadLanguages(tmp.W("Languages/English.xml"));
  ASSERT_TRUE(mgr.SelectLanguage(u"SUITE"));
  // The Nobody element matches no component and does not stop the translation.
  ASSERT_TRUE(mgr.TranslateForm(&form));
  EXPECT_EQ(form.Caption, u"Main window");
  EXPECT_EQ(ok->Caption, u"OK");
  EXPECT_EQ(ok->Color, clRed);
  EXPECT_EQ(ok->Width, 0);  // "abc" is no number
  EXPECT_EQ(ok->Font()->Size, 12);
  EXPECT_EQ(LinesOf(ok->Lines()), (std::vector<WideString>{u"one", u"two"}));
  // Two items, three child elements: the items take the first two.
  EXPECT_EQ(static_cast<TTestItem*>(ok->Items()->Items(0))->Caption, u"first");
  EXPECT_EQ(static_cast<TTestItem*>(ok->Items()->Items(1))->Caption, u"second");
  // A value that cannot be set ends that component's element.
  EXPECT_EQ(bad->Caption, u"kept");
  // Caption came before the bad Color and was set; Left came after it and stays 0.
  EXPECT_EQ(bad->Left, 0);
  // Each translated form is broadcast once.
  EXPECT_EQ(Broadcasts::forms, (std::vector<WideString>{u"frmMain"}));
}

TEST_F(Language, ClassNamedFormElementSwitchesToNameMode) {
  mgr.LoadLanguages(tmp.W("Languages/English.xml"));
  ASSERT_TRUE(mgr.SelectLanguage(u"SUITE"));
  TTestForm form(nullptr);
  form.SetName(u"frmOther");
  auto* ok = new TTestControl(&form);
  ok->SetName(u"btnOK");
  // TTestForm is a class name. Because its name attribute matches frmOther, the item switches to
  // name mode and children are matched by their name attributes.
  ASSERT_TRUE(mgr.TranslateForm(&form));
  EXPECT_TRUE(mgr.CurrentItem->NameMode);
  EXPECT_EQ(form.Caption, u"Other");
  EXPECT_EQ(ok->Caption, u"Named");
  // A form without an element is still broadcast and counts as translated.
  TTestForm lone(nullptr);
  lone.SetName(u"frmLone");
  EXPECT_TRUE(mgr.TranslateForm(&lone));
  EXPECT_EQ(Broadcasts::forms.back(), u"frmLone");
}

TEST_F(Language, AskingAFormToTranslateAnObjectItselfSkipsIt) {
  mgr.LoadLanguages(tmp.W("Languages/English.xml"));
  ASSERT_TRUE(mgr.SelectLanguage(u"SUITE"));
  TTestForm form(nullptr);
  form.SetName(u"frmMain");
  auto* ok = new TTestControl(&form);
  ok->SetName(u"btnOK");
  // Returning true means the form translates that object itself. The manager then leaves btnOK
  // alone while still setting the form's caption.
  LanguageHooks().AskTranslate = [](TComponent*, TObject* object, TLanguageItem*) {
    auto* c = dynamic_cast<TComponent*>(object);
    return c && c->Name() == u"btnOK";
  };
  mgr.TranslateForm(&form);
  EXPECT_EQ(form.Caption, u"Main window");
  EXPECT_EQ(ok->Caption, u"");
}

TEST_F(Language, FormLookupIsRememberedUntilTheFileIsReadAgain) {
  mgr.LoadLanguages(tmp.W("Languages/English.xml"));
  ASSERT_TRUE(mgr.SelectLanguage(u"SUITE"));
  TTestForm form(nullptr);
  form.SetName(u"frmMain");
  ASSERT_TRUE(mgr.TranslateForm(&form));
  form.Caption = u"";
  ASSERT_TRUE(mgr.TranslateForm(&form));  // the same form again: the remembered element
  EXPECT_EQ(form.Caption, u"Main window");

  // A new file under the same name: the remembered element belongs to the old document.
  std::string changed = kEnglish;
  // 11 is the length of "Main window".
  changed.replace(changed.find("Main window"), 11, "Main form");
  tmp.Write("Languages/English.xml", changed);
  // Freeing the document drops the remembered element, and ReadHeader then loads the rewritten
  // file.
  mgr.CurrentItem->FreeDocument();
  ASSERT_TRUE(mgr.CurrentItem->ReadHeader());
  ASSERT_TRUE(mgr.TranslateForm(&form));
  EXPECT_EQ(form.Caption, u"Main form");
}
