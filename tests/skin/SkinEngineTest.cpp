/*
 * Tests TLUSkinEngine with its file reader rooted in a temporary Skin folder. SetUp writes a Blue
 * skin of several XML files, covering repeated item names within and across files, a file named
 * after an item, a file with a bad colour and one without items, plus an empty Green folder. The
 * tests cover selecting a skin, lookup and precedence, reloading, on-demand loading, reader path
 * rules, the two-phase skin-change notification, and shared image decoding.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/TempDir.h"
#include "skin/LUSkinEngine.h"

namespace {

class SkinEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With this root, SetSkin(u"Blue") resolves to the Blue folder created below.
    Reader()->RootOverride = tmp.W("Skin");
    // ScrollBar has one part here; Button appears twice, the first time without parts.
    tmp.Write("Skin/Blue/Controls.xml",
              "<Skin><Item name='ScrollBar'><Part><State Width='4' Height='4'/></Part></Item>"
              "<Item name='Default'/><Item name='Button'/><Item name='Button'><Part/></Item></Skin>");
    tmp.Write("Skin/Blue/Forms.xml",
              "<Skin><Item name='ScrollBar'><Part/><Part/></Item><Item name='BaseForm'/></Skin>");
    tmp.Write("Skin/Blue/VideoTrackBar.xml", "<Skin><Item><Part/></Item></Skin>");
    tmp.Write("Skin/Blue/Broken.xml",
              "<Skin><Item name='Broken1'/><Item name='Broken2'>"
              "<Part><State><Color>nocolour</Color></State></Part></Item></Skin>");
    tmp.Write("Skin/Blue/Empty.xml", "<Skin><Other/></Skin>");
    std::filesystem::create_directories(tmp.N("Skin/Green"));
  }
  TLUFileSkinReader* Reader() { return static_cast<TLUFileSkinReader*>(engine.Reader()); }

  TempDir tmp;
  TLUSkinEngine engine;
};

}  // namespace

// Selecting a skin loads Controls; lookup ignores case, an empty name gives the Default item, and
// a later file does not replace an item name already loaded.
TEST_F(SkinEngineTest, SelectingASkinLoadsControlsAndFirstFileWins) {
  engine.SetSkin(u"Blue");
  EXPECT_EQ(Reader()->SkinFolder, tmp.W("Skin/Blue"));
  ASSERT_NE(engine.FindItem(u"scrollbar"), nullptr);
  EXPECT_EQ(engine.FindItem(u"ScrollBar")->GetPartCount(), 1);
  EXPECT_EQ(engine.FindItem(u""), engine.FindItem(u"Default"));
  // Within one file the first element of a name wins.
  EXPECT_EQ(engine.FindItem(u"Button")->GetPartCount(), 0);
  EXPECT_TRUE(engine.LoadSkinFile(u"Forms"));
  EXPECT_EQ(engine.FindItem(u"ScrollBar")->GetPartCount(), 1);
  EXPECT_NE(engine.FindItem(u"BaseForm"), nullptr);
  // A reload keeps only the listed files.
  engine.Reload();
  EXPECT_EQ(engine.FindItem(u"BaseForm"), nullptr);
  EXPECT_EQ(engine.FileCount(), 1);
}

TEST_F(SkinEngineTest, FileNamesOrderDecidesAfterReload) {
  engine.SetSkin(u"Blue");
  // Listing Forms first lets its two-part ScrollBar win over the one from Controls.
  engine.FileNames = {u"Forms", u"Controls"};
  engine.Reload();
  EXPECT_EQ(engine.FindItem(u"ScrollBar")->GetPartCount(), 2);
}

TEST_F(SkinEngineTest, ItemsLoadOnDemandFromAFileNamedAfterThem) {
  engine.SetSkin(u"Blue");
  TSkinItem* item = engine.GetItem(u"VideoTrackBar");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->Name, u"VideoTrackBar");
  EXPECT_NE(engine.GetPart(u"VideoTrackBar", 0), nullptr);
  EXPECT_EQ(engine.GetItem(u"Nowhere"), nullptr);
  EXPECT_EQ(engine.GetItem(u""), nullptr);
}

// A bad colour fails the whole file and drops even its valid Broken1 item; a file without items
// fails as well, and after all three failures only Controls remains loaded.
TEST_F(SkinEngineTest, BadFilesAreDroppedWithTheirItems) {
  engine.SetSkin(u"Blue");
  EXPECT_FALSE(engine.LoadSkinFile(u"Broken"));
  EXPECT_EQ(engine.FindItem(u"Broken1"), nullptr);
  EXPECT_FALSE(engine.LoadSkinFile(u"Empty"));
  EXPECT_FALSE(engine.LoadSkinFile(u"Missing"));
  EXPECT_EQ(engine.FileCount(), 1);
}

TEST_F(SkinEngineTest, ReaderPathRules) {
  engine.SetSkin(u"Blue");
  // A bare name gets .xml appended, while a name with its own extension is used as given.
  EXPECT_TRUE(engine.Reader()->LoadXML(u"Forms"));
  tmp.Write("Skin/Blue/Forms.txt", "<Skin/>");
  EXPECT_TRUE(engine.Reader()->LoadXML(u"Forms.txt"));
  // A name with a folder part is not taken relative to the skin folder.
  EXPECT_FALSE(engine.Reader()->LoadXML(u"sub/Forms"));
  EXPECT_TRUE(engine.Reader()->LoadXML(tmp.W("Skin/Blue/Forms")));
  // A full folder path selects that folder; a missing folder still becomes current.
  EXPECT_TRUE(Reader()->SetSkin(tmp.W("Skin/Green")));
  EXPECT_EQ(engine.FindItem(u"ScrollBar"), nullptr);
  EXPECT_FALSE(Reader()->SetSkin(u"Red"));
  EXPECT_EQ(Reader()->SkinFolder, tmp.W("Skin/Red"));
  int names = Reader()->EnumSkins([](const WideString&) { return true; });
  // EnumSkins counts the two folders that exist, Blue and Green.
  EXPECT_EQ(names, 2);
}

namespace {
struct PhaseLog {
  TLUSkinEngine* engine = nullptr;
  std::vector<int> phases;
  int oldStates = 0;
  TSkinItemPart* oldPart = nullptr;
};
// data is the PhaseLog passed at registration; in each phase the old part's single state is
// counted, so both phases give 2.
void onSkinChanged(void* data, TLUSkinEngine*, BYTE phase) {
  auto* log = static_cast<PhaseLog*>(data);
  log->phases.push_back(phase);
  // The old part stays usable until both phases are over.
  if (log->oldPart) log->oldStates += log->oldPart->GetStateCount();
}
}  // namespace

TEST_F(SkinEngineTest, ReloadKeepsOldPartsAliveThroughBothPhases) {
  engine.SetSkin(u"Blue");
  PhaseLog log;
  log.oldPart = engine.GetPart(u"ScrollBar", 0);
  ASSERT_NE(log.oldPart, nullptr);
  EXPECT_TRUE(engine.AddSkinChangeHandler(onSkinChanged, &log));
  // Adding the same handler and data twice returns true again but registers no second call: only
  // one pass of phases is seen, and one remove empties it.
  EXPECT_TRUE(engine.AddSkinChangeHandler(onSkinChanged, &log));
  int loaded = 0;
  engine.OnSkinLoaded = [&](TLUSkinEngine*) { ++loaded; };
  int hookA = 0;
  // The hook receives the first argument, 3, as its int; OnSkinLoaded fires once per reload.
  engine.ReloadEx(
      3, 4, true, [&](void*, TLUSkinEngine*, int a, int) { hookA = a; }, nullptr);
  EXPECT_EQ(log.phases, (std::vector<int>{0, 1}));
  EXPECT_EQ(log.oldStates, 2);
  EXPECT_EQ(loaded, 1);
  EXPECT_EQ(hookA, 3);
  EXPECT_TRUE(engine.RemoveSkinChangeHandler(onSkinChanged, &log));
  EXPECT_FALSE(engine.RemoveSkinChangeHandler(onSkinChanged, &log));
}

TEST_F(SkinEngineTest, ImagesAreDecodedOnceAndShared) {
  TBitmap bitmap;
  bitmap.SetSize(8, 4);
  std::filesystem::create_directories(tmp.N("Skin/Blue/img"));
  bitmap.SaveToFile(tmp.W("Skin/Blue/img/parts.bmp"));
  // The Graphic at file level serves every item in it; its path is relative to the skin folder.
  tmp.Write("Skin/Blue/Images.xml",
            "<Skin><Graphic Name='./img/parts.bmp'/>"
            "<Item name='A'><Part><State Width='8' Height='4'/></Part><Part><State Width='9' "
            "Height='4'/></Part></Item>"
            "<Item name='B'><Part><State Width='2' Height='2'/></Part></Item></Skin>");
  engine.SetSkin(u"Blue");
  ASSERT_TRUE(engine.LoadSkinFile(u"Images"));
  TSkinItemState* a = engine.GetPart(u"A", 0)->States[0].get();
  TSkinItemState* b = engine.GetPart(u"B", 0)->States[0].get();
  TBitmap* first = a->GetBitmap();
  ASSERT_NE(first, nullptr);
  // Both items share one decoded bitmap, and the engine holds one shared image.
  EXPECT_EQ(b->GetBitmap(), first);
  EXPECT_EQ(engine.SharedImageCount(), 1);
  // A rectangle outside the image becomes empty on first use.
  TSkinItemState* tooWide = engine.GetPart(u"A", 1)->States[0].get();
  // Part 1 asks for 9 pixels of an 8-pixel-wide image; the width reads 9 until GetBitmap runs,
  // then the state is empty.
  EXPECT_EQ(tooWide->GetWidth(), 9);
  tooWide->GetBitmap();
  EXPECT_TRUE(tooWide->IsEmpty());
  // A full image path is used unchanged, outside the skin folder too.
  bitmap.SaveToFile(tmp.W("elsewhere.bmp"));
  tmp.Write("Skin/Blue/FullPath.xml", "<Skin><Item name='D'><Graphic Name='" + tmp.N("elsewhere.bmp") +
                                          "'/><Part><State Width='8' Height='4'/></Part></Item></Skin>");
  ASSERT_TRUE(engine.LoadSkinFile(u"FullPath"));
  EXPECT_NE(engine.GetPart(u"D", 0)->States[0]->GetBitmap(), nullptr);
  // A missing image gives no bitmap instead of an error.
  tmp.Write("Skin/Blue/NoImage.xml",
            "<Skin><Item name='C'><Graphic Name='none.bmp'/><Part><State/></Part></Item></Skin>");
  ASSERT_TRUE(engine.LoadSkinFile(u"NoImage"));
  // The file still loads; only this state has no bitmap.
  EXPECT_EQ(engine.GetPart(u"C", 0)->States[0]->GetBitmap(), nullptr);
}
