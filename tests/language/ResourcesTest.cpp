/*
 * Checks the shipped English language files against the manager and against the sources. All four
 * files must load from the resources folder under their names, and each must answer basic caption
 * keys. Every quoted UI_, MSG_ or DLG_ key found in the src and apps trees must exist in each
 * file. The source root comes from QF_SOURCE_DIR, or the current directory when that variable is
 * unset.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "foundation/MultiLang.h"

namespace {

std::string sourceRoot() {
  const char* root = std::getenv("QF_SOURCE_DIR");
  return root ? root : ".";
}

}  // namespace

TEST(LanguageResources, EveryEnglishFileLoadsUnderItsName) {
  TLanguageMgr mgr;
  EXPECT_EQ(mgr.LoadLanguages(UTF8ToWide(sourceRoot() + "/resources/Languages/*.xml")), 4);
  for (const char16_t* name : {u"SUITE", u"LMX", u"SHARE", u"DESIGN"}) {
    ASSERT_TRUE(mgr.SelectLanguage(name)) << WideToUTF8(name);
    EXPECT_FALSE(mgr.GetString(u"UI_APP_NAME", {}).empty());
    EXPECT_FALSE(mgr.GetString(u"DLG_CAPTION", {}).empty());
  }
}

// Every text key a source file asks for exists in each English file.
TEST(LanguageResources, KeysUsedInSourcesExist) {
  TLanguageMgr mgr;
  mgr.LoadLanguages(UTF8ToWide(sourceRoot() + "/resources/Languages/*.xml"));
  // Only quoted literals count, so the captured group is the key text without its quotes, and a
  // prefix alone with nothing after the underscore never matches.
  const std::regex key(R"re("((?:UI|MSG|DLG)_[A-Z0-9_]+)")re");
  std::set<std::string> used;
  for (const char* dir : {"src", "apps"}) {
    const std::filesystem::path root = std::filesystem::path(sourceRoot()) / dir;
    // A tree that is absent is skipped, so a checkout without apps still runs the test.
    if (!std::filesystem::exists(root)) continue;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      const auto ext = entry.path().extension();
      if (ext != ".cpp" && ext != ".h") continue;
      std::ifstream in(entry.path());
      const std::string text((std::istreambuf_iterator<char>(in)), {});
      for (std::sregex_iterator it(text.begin(), text.end(), key), end; it != end; ++it)
        used.insert((*it)[1]);
    }
  }
  for (const char16_t* name : {u"SUITE", u"LMX", u"SHARE", u"DESIGN"}) {
    ASSERT_TRUE(mgr.SelectLanguage(name));
    // The default \x1 comes back unchanged only when the selected file lacks the key, so any
    // defined text, even an empty one, passes.
    for (const std::string& k : used)
      EXPECT_NE(mgr.GetString(UTF8ToWide(k), u"\x1"), u"\x1") << k << " missing in " << WideToUTF8(name);
  }
}
