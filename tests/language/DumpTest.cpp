/*
 * Tests the command-line switches that dump form or language resources to XML and then exit, plus
 * enumeration of the program's raw-data resources. The fixture serialises a sample form and swaps
 * in fake hooks: enumForms as the resource source, a recorder for the message text, and a counter
 * for exits. It works inside a temporary directory, and TearDown restores the hooks, the directory
 * and a bare command line. The fakes are plain functions, so they reach the tests only through
 * DumpRun's static members.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "foundation/MultiLang.h"
#include "persistence/FormFixture.h"
#include "platform/TempDir.h"
#include "platform/kernel/FileApi.h"
#include "platform/kernel/Resources.h"
#include "platform/kernel/WinError.h"
#include "platform/rtl/SysUtils.h"

namespace {

struct DumpRun {
  static inline std::vector<std::uint8_t> form;
  static inline WideString shown;
  static inline int exits = 0;
  static inline bool enumerable = true;
};

// Offers the same form twice and one raw block under a name that is not a form class. When
// enumerable is off, it returns false without visiting anything, standing in for a program without
// resources.
bool enumForms(void (*visit)(void*, const WideString&, const void*, std::size_t), void* context) {
  if (!DumpRun::enumerable) return false;
  visit(context, u"TTestForm", DumpRun::form.data(), DumpRun::form.size());
  visit(context, u"TTestForm", DumpRun::form.data(), DumpRun::form.size());  // replaces the first
  visit(context, u"Other", DumpRun::form.data(), DumpRun::form.size());      // not a form name
  return true;
}

class LanguageDump : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterTestClasses();
    TTestForm form(nullptr);
    FillSampleForm(&form);
    DumpRun::form = WriteForm(&form);
    DumpRun::shown.clear();
    DumpRun::exits = 0;
    DumpRun::enumerable = true;
    auto& hooks = LanguageHooks();
    // Copies the real hooks before replacing them, so TearDown can put them back.
    saved = hooks;
    hooks.EnumRawResources = enumForms;
    hooks.ShowInformation = [](const WideString& text, const WideString&) { DumpRun::shown = text; };
    hooks.ExitProgram = [](int) { ++DumpRun::exits; };
    char cwd[4096];
    oldDir = getcwd(cwd, sizeof cwd);
    // Running inside the temporary directory makes the dump files land there.
    EXPECT_EQ(chdir(tmp.path().c_str()), 0);
  }
  void TearDown() override {
    LanguageHooks() = saved;
    EXPECT_EQ(chdir(oldDir.c_str()), 0);
    // Resets the process arguments, so the next test does not see this test's switches.
    run({"prog"});
  }
  static void run(std::vector<const char*> args) {
    SetCommandLineArgs(static_cast<int>(args.size()), const_cast<char**>(args.data()));
  }

  TempDir tmp;
  TLanguageHooks saved;
  std::string oldDir;
};

}  // namespace

TEST_F(LanguageDump, FormSwitchWithoutNameWritesDefaultFileAndExits) {
  // A lower-case switch with no file name sends the dump to the default MakeForms.xml. The user is
  // told, and the exit hook runs once.
  run({"prog", "-makeformres"});
  InitLanguages(tmp.W("Languages/*.xml"));
  EXPECT_EQ(DumpRun::exits, 1);
  EXPECT_NE(DumpRun::shown.find(u"MakeForms.xml"), WideString::npos);
  IXMLDocument doc = LoadXMLFromFile(tmp.W("MakeForms.xml"));
  ASSERT_TRUE(doc);
  IXMLNode forms = doc->GetDocumentElement()->FirstChild();
  ASSERT_TRUE(forms);
  EXPECT_EQ(forms->NodeName(), u"Forms");
  // Two visits of TTestForm and one of Other yield a single form element.
  EXPECT_EQ(forms->ChildNodes()->Count(), 1);
}

TEST_F(LanguageDump, LanguageSwitchWinsAndTakesTheFileName) {
  // With both switches given, the language switch decides, and the text after its colon becomes
  // the file name.
  run({"prog", "/MakeFormRes", "-MakeLangRes:out.xml"});
  WideString fileName;
  ASSERT_TRUE(MakeLanguageResources(fileName));
  EXPECT_EQ(fileName, u"out.xml");
  EXPECT_TRUE(LoadXMLFromFile(tmp.W("out.xml")));
}

TEST_F(LanguageDump, NoSwitchOrNoResourcesStartsNormally) {
  run({"prog", "-other"});
  WideString fileName;
  EXPECT_FALSE(MakeLanguageResources(fileName));
  run({"prog", "-MakeLangRes"});
  // The switch is present but enumeration fails, so nothing is dumped and the program does not
  // exit.
  DumpRun::enumerable = false;
  InitLanguages(tmp.W("Languages/*.xml"));
  EXPECT_EQ(DumpRun::exits, 0);
}

namespace {

// Integer resource ids arrive as name pointers and are recorded as #id. Returning FALSE stops the
// walk, which happens once a list that started with stop holds two entries, that is, right after
// the first resource.
BOOL collectName(HMODULE, const WCHAR*, WCHAR* name, LONG_PTR param) {
  auto* names = reinterpret_cast<std::vector<WideString>*>(param);
  names->push_back(IS_INTRESOURCE(name)
                       ? u"#" + IntToStr(static_cast<int>(reinterpret_cast<std::uintptr_t>(name)))
                       : WideString(name));
  return names->size() < 2 || names->front() != u"stop";
}

}  // namespace

TEST(ResourceNames, EnumeratesTheProgramsRawDataInTableOrder) {
  std::vector<WideString> names;
  ASSERT_TRUE(EnumResourceNamesW(nullptr, RT_RCDATA, collectName, reinterpret_cast<LONG_PTR>(&names)));
  // Resources arrive in table order, including one with an integer id.
  EXPECT_EQ(names, (std::vector<WideString>{u"TTestForm", u"#7", u"TNotAForm"}));
  // A callback that says stop ends the walk with a failure.
  names = {u"stop"};
  EXPECT_FALSE(EnumResourceNamesW(nullptr, RT_RCDATA, collectName, reinterpret_cast<LONG_PTR>(&names)));
  EXPECT_EQ(names.size(), 2u);
  EXPECT_EQ(GetLastError(), 15106u);
  names.clear();
  // A type with no entries fails with ERROR_RESOURCE_TYPE_NOT_FOUND and never calls back.
  EXPECT_FALSE(EnumResourceNamesW(nullptr, RT_BITMAP, collectName, reinterpret_cast<LONG_PTR>(&names)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
  EXPECT_TRUE(names.empty());
}

TEST_F(LanguageDump, LanguageSwitchDumpsTheProgramsOwnForms) {
  // Puts back the real enumerator, so the program's own raw-data resources are the ones dumped.
  LanguageHooks().EnumRawResources = saved.EnumRawResources;
  run({"prog", "-MakeLangRes"});
  InitLanguages(tmp.W("Languages/*.xml"));
  EXPECT_EQ(DumpRun::exits, 1);
  // Without a file name, the language dump goes to MakeNewLang.dat.
  IXMLDocument doc = LoadXMLFromFile(tmp.W("MakeNewLang.dat"));
  ASSERT_TRUE(doc);
  IXMLNode forms = doc->GetDocumentElement()->FirstChild();
  ASSERT_TRUE(forms);
  // Only the compiled form; the other raw data is no form.
  ASSERT_EQ(forms->ChildNodes()->Count(), 1);
  EXPECT_EQ(forms->FirstChild()->NodeName(), u"frmSample");
}
