/*
 * Loads each of the four skins under resources/Skin and, after reading its Forms file, checks
 * every item in a fixed list. Each listed item must exist and have states. For each of its parts,
 * the enabled and the disabled state, where present, must be non-empty, and must have a bitmap
 * when its Kind is 0.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "skin/LUSkinEngine.h"

namespace {

WideString sourcePath(const char* rel) {
  // Without QF_SOURCE_DIR, the path is relative to the current directory.
  const char* root = std::getenv("QF_SOURCE_DIR");
  return UTF8ToWide(std::string(root ? root : ".") + "/" + rel);
}

}  // namespace

class SkinResources : public ::testing::TestWithParam<const char16_t*> {};

TEST_P(SkinResources, EveryNamedItemLoadsAndDraws) {
  TLUSkinEngine engine;
  static_cast<TLUFileSkinReader*>(engine.Reader())->RootOverride = sourcePath("resources/Skin");
  ASSERT_TRUE(engine.Reader()->SetSkin(GetParam()));
  ASSERT_TRUE(engine.LoadSkinFile(u"Forms"));
  for (const char16_t* name :
       {u"BaseForm", u"SkinForm", u"MainForm", u"ButtonDialog", u"ButtonCustom", u"ScrollBar", u"SizeGrid",
        u"Header", u"Panel", u"CheckBox", u"RadioButton", u"GroupBox", u"VideoTrackBar", u"ImageDlgBase",
        u"Edit", u"Button", u"ButtonSuite", u"MusicListViewHeader", u"ButtonPublishHint"}) {
    TSkinItem* item = engine.GetItem(name);
    ASSERT_NE(item, nullptr) << WideToUTF8(name);
    // Inheritance is resolved before the checks, so parts an item takes from its parent are
    // checked too.
    if (!item->InheritFromName.empty()) item->InheritFrom(engine.GetItem(item->InheritFromName));
    ASSERT_TRUE(item->HasStates()) << WideToUTF8(name);
    for (int i = 0; i < item->GetPartCount(); ++i) {
      TSkinItemPart* part = item->GetPartByIndex(i);
      for (bool enabled : {true, false}) {
        TSkinItemState* state = part->GetStateFor(enabled, false, false);
        if (!state) continue;
        if (state->Kind == 0) {
          EXPECT_NE(state->GetBitmap(), nullptr) << WideToUTF8(name);
        }
        EXPECT_FALSE(state->IsEmpty()) << WideToUTF8(name) << " part " << i;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Skins, SkinResources, ::testing::Values(u"RLW", u"AWR", u"LMX", u"Design"));
