/*
 * Exercises form translation and locale naming against three small language files written to a
 * temporary folder in SetUp. One is a German SUITE resource with form captions and hints, one has
 * an unknown LangID and one has LangID 0. Translation is checked on a form built in code and on a
 * form first loaded from its XML file, and only the properties the language file names change.
 * TearDown puts back the language hooks saved before loading, so one test's hook changes do not
 * reach the next.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "foundation/LUXMLPersistent.h"
#include "foundation/MultiLang.h"
#include "persistence/TestClasses.h"
#include "platform/TempDir.h"
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"

namespace {

const char* kGerman = R"(<?xml version="1.0" encoding="UTF-8"?>
<LanguageResource Id="de" name="SUITE" LocaleName="Deutsch" LangID="1031">
  <Strings/>
  <Forms>
    <frmMain Caption="Hauptfenster">
      <btnOK Caption="Weiter" Hint="Zum naechsten Schritt"/>
      <lblInfo Caption="Bitte waehlen"/>
    </frmMain>
    <frmTest Caption="Aus der Sprachdatei"><btnOK Caption="Ja"/></frmTest>
  </Forms>
</LanguageResource>)";

class TranslateControls : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterTestClasses();
    tmp.Write("Languages/German.xml", kGerman);
    tmp.Write("Languages/Unknown.xml", "<LanguageResource name='X' LangID='4711' LocaleName='Mine'/>");
    tmp.Write("Languages/Zero.xml", "<LanguageResource name='Z' LangID='0' LocaleName='As written'/>");
    saved = LanguageHooks();
    // All three files must load, so SetUp stops here rather than letting the tests run against a
    // partial list.
    ASSERT_EQ(mgr.LoadLanguages(tmp.W("Languages/*.xml")), 3);
    ASSERT_TRUE(mgr.SelectLanguage(u"SUITE"));
  }
  void TearDown() override { LanguageHooks() = saved; }

  TempDir tmp;
  TLanguageMgr mgr;
  TLanguageHooks saved;
};

}  // namespace

TEST_F(TranslateControls, CaptionsAndHintsOfTheClassLibrarysControls) {
  TForm form(nullptr);
  form.SetName(u"frmMain");
  form.SetCaption(u"Main window");
  auto* ok = new TButton(&form);
  ok->SetName(u"btnOK");
  ok->SetParent(&form);
  ok->SetCaption(u"Next");
  auto* info = new TLabel(&form);
  info->SetName(u"lblInfo");
  info->SetParent(&form);

  // lblInfo gets no caption in code, so its text can only come from the language file.
  ASSERT_TRUE(mgr.TranslateForm(&form));
  EXPECT_EQ(form.Caption(), u"Hauptfenster");
  EXPECT_EQ(ok->Caption(), u"Weiter");
  EXPECT_EQ(ok->Hint, u"Zum naechsten Schritt");
  EXPECT_EQ(info->Caption(), u"Bitte waehlen");
  // The window shows the translated text too.
  WCHAR text[64] = {};
  // The caption must also reach the native window behind the form, not only the property.
  GetWindowTextW(form.Handle(), text, 64);
  EXPECT_EQ(WideString(text), u"Hauptfenster");
}

TEST_F(TranslateControls, FormReadFromItsXmlFileIsTranslatedAfterwards) {
  const char* src = std::getenv("QF_SOURCE_DIR");
  const WideString folder = UTF8ToWide(std::string(src ? src : ".") + "/tests/persistence/xforms/");
  TBaseTestForm form(nullptr);
  WideString file;
  // The stored layout is loaded first, so the checks below show the language file overriding the
  // loaded caption while other loaded values stay.
  ASSERT_TRUE(LoadFormFromXfm(&form, TTestForm::StaticClass(), folder, file));
  ASSERT_EQ(form.Caption, u"Base caption");
  ASSERT_TRUE(mgr.TranslateForm(&form));
  EXPECT_EQ(form.Caption, u"Aus der Sprachdatei");
  EXPECT_EQ(form.btnOK->Caption, u"Ja");
  EXPECT_EQ(form.btnOK->Left, 10);  // values the language file does not name stay
}

TEST_F(TranslateControls, LocaleNameComesFromTheSystemWhenItKnowsTheLanguage) {
  struct {
    const char16_t* name;
    const char16_t* locale;
  } cases[] = {{u"SUITE", u"German (Germany)"}, {u"X", u"Mine"}, {u"Z", u"As written"}};
  // LangID 1031 is one the system knows, so its name replaces the file's LocaleName; 4711 and 0
  // keep the text written in the file.
  for (const auto& c : cases) {
    TLanguageItem* item = mgr.List()->Items(mgr.List()->IndexOfName(c.name));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->LocaleName, c.locale);
  }
  EXPECT_EQ(LocaleNameOfLangID(1033), u"English (United States)");
  // LangID 0 yields an empty name rather than a system default.
  EXPECT_EQ(LocaleNameOfLangID(0), u"");
}
