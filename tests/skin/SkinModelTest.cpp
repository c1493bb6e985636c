/*
 * Parses small XML snippets into a TSkinItem and checks the parts, states and rectangles it
 * builds. Each fixture test starts at a screen DPI of 96, so sizes read from the XML stay as
 * written unless a test changes the DPI itself. The cases cover how state image rectangles chain
 * from the previous state, how part ids are numbered and remapped per language, and which state a
 * part falls back to. They also cover how transparency, margins and shadows are read, how an item
 * inherits parts, how relative positions place a rectangle inside a parent, and the name and value
 * parsing helpers.
 */
#include <gtest/gtest.h>

#include "platform/gdi/Gdi.h"
#include "platform/rtl/Exceptions.h"
#include "skin/LUCommon.h"
#include "skin/LUSkinEngine.h"

namespace {

// Reads one Item element into a free-standing item.
std::unique_ptr<TSkinItem> readItem(TLUSkinEngine* engine, const char16_t* xml) {
  IXMLDocument doc = LoadXMLFromString(xml);
  // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
  // returning void.
  EXPECT_TRUE(doc);
  // The item is built with a null second argument and the name Test, and LoadFromXML then fills it
  // from the root Item element.
  auto item = std::make_unique<TSkinItem>(engine, nullptr, u"Test");
  item->LoadFromXML(doc->GetDocumentElement().get());
  return item;
}

class SkinModel : public ::testing::Test {
 protected:
  // ResetScreenPixelsPerInch follows GdiSetScreenDpi so the new DPI takes effect.
  // MarginsScaleAndShadowDefaults switches to 192, and this puts every later test back at 96.
  void SetUp() override {
    GdiSetScreenDpi(96);
    ResetScreenPixelsPerInch();
  }
  TLUSkinEngine engine;
};

}  // namespace

TEST_F(SkinModel, StateRectanglesChainLeftAndTop) {
  auto item =
      readItem(&engine,
               u"<Item><Part><State Top='0' Width='20' Height='16'/><State Top='0' Width='20' Height='16'/>"
               u"<State Top='0' Width='20' Height='16'/></Part>"
               u"<Part><State Left='0' Width='10' Height='8'/><State Left='0' Width='10' Height='8'/></Part>"
               u"<Part><State Left='0' Top='0' Right='0' Width='30' Height='5'/><State/></Part></Item>");
  TSkinItemPart* row = item->GetPart(0);
  ASSERT_EQ(row->GetStateCount(), 3);
  // Each row state gives only Top, so its left edge follows the previous state's right edge: 0, 20
  // and 40, each 20 wide.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(row->States[i]->ImageRect.left, 20 * i);
    EXPECT_EQ(row->States[i]->ImageRect.right, 20 * i + 20);
    EXPECT_EQ(row->States[i]->ImageRect.top, 0);
  }
  TSkinItemPart* column = item->GetPart(1);
  // The column states give only Left, so the second one starts below the first: top 8, bottom 8 +
  // 8 = 16.
  EXPECT_EQ(column->States[1]->ImageRect.top, 8);
  EXPECT_EQ(column->States[1]->ImageRect.bottom, 16);
  TSkinItemPart* third = item->GetPart(2);
  // Left, Top and Right are all 0 with Width 30, and the expected right edge of 30 shows that
  // Width sets it here, not Right.
  EXPECT_EQ(third->States[0]->ImageRect.right, 30);
  // Neither Left nor Top: starts at the previous bottom-right corner, and without sizes it is empty.
  EXPECT_EQ(third->States[1]->ImageRect.left, 30);
  EXPECT_EQ(third->States[1]->ImageRect.top, 5);
  EXPECT_TRUE(third->States[1]->IsEmpty());
}

// Parts without an id take the running counter, and an explicit id moves the counter on: ids 0,
// then 10, then 10 + 1 = 11. PartIdStart sets where the counter begins.
TEST_F(SkinModel, PartIdsFollowTheCounter) {
  auto item = readItem(&engine, u"<Item><Part/><Part id='10'/><Part/></Item>");
  EXPECT_EQ(item->GetPartByIndex(0)->Id, 0);
  EXPECT_EQ(item->GetPartByIndex(1)->Id, 10);
  EXPECT_EQ(item->GetPartByIndex(2)->Id, 11);
  auto started = readItem(&engine, u"<Item PartIdStart='5'><Part/></Item>");
  EXPECT_EQ(started->GetPartByIndex(0)->Id, 5);
  auto three =
      readItem(&engine, u"<Item><Part id='20'><State Width='1' Height='1'/></Part><Part/><Part/></Item>");
  // The first argument is not matched against part id 20, since that part has a state at index 0
  // and the expected result is still null.
  EXPECT_EQ(three->GetStateByIndex(20, 0), nullptr);
}

TEST_F(SkinModel, MapListMapsPartsPerLanguage) {
  auto item =
      readItem(&engine,
               u"<Item><Part/><Part/><Part/><Part id='7'/><Part id='9'/>"
               u"<MapList><Map Id='2' LangId='1033' Mapto='7'/><Map Id='1' LangId='0' Mapto='9'/></MapList>"
               u"</Item>");
  // The parts get ids 0, 1, 2, 7 and 9, and GetPart looks them up by id. Before LanguageId is set,
  // the 1033 entry does not apply, so id 2 comes back as itself.
  EXPECT_EQ(item->GetPart(2)->Id, 2);
  EXPECT_EQ(item->GetPart(1)->Id, 9);  // a LangId 0 entry maps for language 0 too: it is the id's entry
  engine.LanguageId = 1033;
  // The 1033 entry now applies, so id 2 resolves to the part with id 7.
  EXPECT_EQ(item->GetPart(2)->Id, 7);
  EXPECT_EQ(item->GetPart(1)->Id, 9);
  engine.LanguageId = 1031;
  // No entry matches 1031, so id 2 is its own part again. An id that no part has gives null.
  EXPECT_EQ(item->GetPart(2)->Id, 2);
  EXPECT_EQ(item->GetPart(42), nullptr);
}

TEST_F(SkinModel, StateFallbacks) {
  auto item = readItem(
      &engine, u"<Item><Part><State Width='4' Height='4'/><State Width='4' Height='4'/></Part></Item>");
  TSkinItemPart* part = item->GetPart(0);
  // With the first flag false, the part returns its own greyed DisabledState, which it holds apart
  // from States.
  TSkinItemState* disabled = part->GetStateEx(false, false, false, false);
  ASSERT_NE(disabled, nullptr);
  EXPECT_TRUE(disabled->Greyed);
  EXPECT_EQ(disabled, part->DisabledState.get());
  // The second flag picks States[1]. The third and fourth flags both come back with States[0] for
  // this two-state part.
  EXPECT_EQ(part->GetStateEx(true, true, false, false), part->States[1].get());
  EXPECT_EQ(part->GetStateEx(true, false, true, false), part->States[0].get());
  EXPECT_EQ(part->GetStateEx(true, false, false, true), part->States[0].get());  // no state 2
}

TEST_F(SkinModel, PartTransparencyWinsOverStates) {
  auto item = readItem(&engine,
                       u"<Item><Part TransparentColor='clRed'><State TransparentMode='Alpha'/></Part>"
                       u"<Part><State TransparentMode='Alpha'/></Part></Item>");
  // A TransparentColor on the Part sets colour-key mode and overrides its state's Alpha mode. The
  // second part has no colour of its own and takes the state's mode.
  EXPECT_EQ(item->GetPart(0)->TransparentMode, tmColorKey);
  EXPECT_EQ(item->GetPart(0)->TransparentColor, clRed);
  EXPECT_EQ(item->GetPart(1)->TransparentMode, tmAlpha);
}

TEST_F(SkinModel, MarginsScaleAndShadowDefaults) {
  // At 192 DPI the scale is 192 / 96 = 2, so the part's X of 3 becomes 6 and its Margins Left of 2
  // becomes 4.
  GdiSetScreenDpi(192);
  ResetScreenPixelsPerInch();
  auto item = readItem(&engine,
                       u"<Item><Part X='3'><Margins Left='2'/><State><Margins Left='4' Top='1'/>"
                       u"<Shadow X='2' Y='2'/></State></Part></Item>");
  TSkinItemPart* part = item->GetPart(0);
  EXPECT_EQ(part->Position.X, 6);
  EXPECT_EQ(part->Margins.Left, 4);
  TSkinItemState* state = part->States[0].get();
  // State margins are not scaled: SourceMargins.Left keeps the written 4, and DestMargins, with
  // Scale false, holds the same 4.
  EXPECT_EQ(state->SourceMargins.Left, 4);
  EXPECT_FALSE(state->DestMargins.Scale);
  EXPECT_EQ(state->DestMargins.Left, 4);
  // A Shadow element with only X and Y gives style 1 and a visible shadow.
  EXPECT_EQ(state->Shadow.Style, 1);
  EXPECT_TRUE(state->Shadow.IsVisible());
}

TEST_F(SkinModel, InheritFromKeepsOwnPartsAndCopiesMissing) {
  auto parent = readItem(&engine,
                         u"<Item><Part><State Width='1' Height='1'/></Part><Part/><Part/>"
                         u"<Part Name='close'><State Width='9' Height='9'/></Part></Item>");
  auto child = readItem(
      &engine, u"<Item><Part><State Width='5' Height='5'/><State Width='5' Height='5'/></Part></Item>");
  // The child keeps its own part 0 with two states and gains parts 1 to 3 from the parent,
  // including the part named close with its 9-wide image rect.
  child->InheritFrom(parent.get());
  EXPECT_EQ(child->GetPart(0)->GetStateCount(), 2);
  ASSERT_NE(child->GetPart(3), nullptr);
  EXPECT_EQ(child->GetPart(3)->Name, u"close");
  EXPECT_EQ(child->GetPart(3)->States[0]->ImageRect.right, 9);
  // A null parent is accepted, and the call returns without throwing.
  child->InheritFrom(nullptr);
}

TEST_F(SkinModel, RelativePositions) {
  const TRect parent{10, 20, 110, 220};
  TSkinItemPos pos;
  pos.X = 1;
  pos.Y = 2;
  pos.X2 = 3;
  pos.Y2 = 4;
  pos.Width = 10;
  pos.Height = 5;
  // Each expected box comes from the parent edges and the pos fields. For RelPos 1: left 110 - 1 -
  // 10 = 99, top 20 + 2 = 22, bottom 22 + 5 = 27. For 3: top 220 - 2 - 5 = 213. For 5: left 10 + 1
  // = 11, right 110 - 3 = 107. For 8 the bottom is also 220 - 4 = 216. For 9: left 11, right 11 +
  // 10 = 21.
  struct {
    BYTE rel;
    TRect expected;
  } cases[] = {{1, {99, 22, 109, 27}},
               {3, {99, 213, 109, 218}},
               {5, {11, 22, 107, 27}},
               {8, {11, 22, 107, 216}},
               {9, {11, 22, 21, 27}}};
  for (const auto& c : cases) {
    pos.RelPos = c.rel;
    const TRect r = pos.GetRect(parent);
    EXPECT_EQ(r.left, c.expected.left) << int(c.rel);
    EXPECT_EQ(r.top, c.expected.top) << int(c.rel);
    EXPECT_EQ(r.right, c.expected.right) << int(c.rel);
    EXPECT_EQ(r.bottom, c.expected.bottom) << int(c.rel);
  }
}

TEST_F(SkinModel, BadColourRaises) {
  // The conversion error from an unreadable Color propagates out of LoadFromXML, through readItem,
  // to the caller.
  EXPECT_THROW(readItem(&engine, u"<Item><Part><State><Color>notacolour</Color></State></Part></Item>"),
               EConvertError);
  auto ok = readItem(&engine, u"<Item><Part><State><Color>$FF00FF</Color></State></Part></Item>");
  EXPECT_EQ(ok->GetPart(0)->GetColor(), clFuchsia);
}

TEST(SkinPartName, ParseAndFormat) {
  WideString name;
  int id = -1;
  // The id is read from inside the parentheses and the name from the text before them.
  EXPECT_TRUE(ParseSkinPartName(u"Button(3)", name, id));
  EXPECT_EQ(name, u"Button");
  EXPECT_EQ(id, 3);
  // A non-numeric id still parses, and gives id 0.
  EXPECT_TRUE(ParseSkinPartName(u"Button(x)", name, id));
  EXPECT_EQ(id, 0);
  // A missing name fails the parse, and id is not set to 4.
  EXPECT_FALSE(ParseSkinPartName(u"(4)", name, id));
  EXPECT_EQ(id, 0);
  // Id 0 formats as the bare name; any other id is appended in parentheses.
  EXPECT_EQ(FormatSkinPartName(u"Button", 0), u"Button");
  EXPECT_EQ(FormatSkinPartName(u"Button", 3), u"Button(3)");
  // SkinStrToInt reads a 0x hex prefix and returns the given default for text it cannot read.
  // SkinStrToBool accepts TRUE in capitals and a nonzero number.
  EXPECT_EQ(SkinStrToInt(u"0x10", 0), 16);
  EXPECT_EQ(SkinStrToInt(u"abc", 7), 7);
  EXPECT_TRUE(SkinStrToBool(u"TRUE", false));
  EXPECT_TRUE(SkinStrToBool(u"2", false));
  EXPECT_FALSE(SkinStrToBool(u"maybe", false));
}
