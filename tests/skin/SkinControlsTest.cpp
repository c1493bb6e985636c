/*
 * Tests skin plumbing on a small control tree: form frmTest holds panel pnlMain with button btnGo
 * inside it, plus btnOther directly on the form. MessageLog wraps a control's WindowProc to record
 * which control saw a given message while still passing it on, and restores the saved procedures
 * when destroyed. The tests cover skin-change notification order, TSkinItemPos placement and
 * anchoring, and TControlSkinPart loading a part from an indexed TSkinItem and applying its
 * settings.
 */
#include <gtest/gtest.h>

#include "skin/LUSkinEngine.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"

namespace {

// Records the messages a control's window procedure sees (restored when destroyed).
struct MessageLog {
  std::vector<std::pair<WideString, UINT>> seen;
  std::vector<std::pair<TControl*, std::function<void(TMessage&)>>> previous;
  // The wrapper records the control's name for the watched message only, then always calls the
  // procedure it replaced.
  void watch(TControl* control, UINT msg) {
    previous.emplace_back(control, control->WindowProc);
    auto prev = control->WindowProc;
    control->WindowProc = [this, control, msg, prev](TMessage& m) {
      if (m.Msg == msg) seen.emplace_back(control->Name(), m.Msg);
      prev(m);
    };
  }
  ~MessageLog() {
    for (auto& [control, proc] : previous) control->WindowProc = proc;
  }
};

class SkinControls : public ::testing::Test {
 protected:
  void SetUp() override {
    form = new TForm(Application);
    form->SetName(u"frmTest");
    form->SetBounds(0, 0, 300, 200);
    panel = new TCustomControl(form);
    panel->SetName(u"pnlMain");
    panel->SetParent(form);
    panel->SetBounds(0, 0, 200, 100);
    button = new TButton(form);
    button->SetName(u"btnGo");
    button->SetParent(panel);
    other = new TButton(form);
    other->SetName(u"btnOther");
    other->SetParent(form);
  }
  // Deletes every form on Screen, not only the fixture's, relying on each deletion removing the
  // form from Screen's list so the loop ends.
  void TearDown() override {
    while (Screen->FormCount() > 0) delete Screen->Forms(0);
  }
  TForm* form;
  TCustomControl* panel;
  TButton* button;
  TButton* other;
};

}  // namespace

// The order shows depth-first traversal: the form, then the panel, the button inside the panel,
// and only then the form's second child.
TEST_F(SkinControls, SkinChangeReachesEveryControlDepthFirst) {
  MessageLog log;
  for (TControl* c : std::initializer_list<TControl*>{form, panel, button, other})
    log.watch(c, CM_SKINCHANGED);
  NotifySkinChanged(form);
  std::vector<WideString> order;
  for (auto& [name, msg] : log.seen) order.push_back(name);
  EXPECT_EQ(order, (std::vector<WideString>{u"frmTest", u"pnlMain", u"btnGo", u"btnOther"}));
}

// Positions are taken in the panel's 200×100 client area. RelPos 3 measures X and Y from the right
// and bottom, giving left 200 - 30 - 5 = 165; RelPos 8 stretches between X, Y and X2, Y2 from the
// far edges, giving width 200 - 5 - 7 = 188; RelPos 0 places Width by Height at X, Y.
TEST_F(SkinControls, PositionsAnchorAndPlaceControls) {
  ASSERT_EQ(panel->ClientWidth(), 200);
  ASSERT_EQ(panel->ClientHeight(), 100);
  struct {
    BYTE rel;
    TRect bounds;
    TAnchors anchors;
  } cases[] = {
      {3, {200 - 30 - 5, 100 - 20 - 6, 200 - 5, 100 - 6}, {akRight, akBottom}},
      {8, {5, 6, 200 - 7, 100 - 8}, {akLeft, akTop, akRight, akBottom}},
      {0, {5, 6, 35, 26}, {akLeft, akTop}},
  };
  for (const auto& c : cases) {
    TSkinItemPos pos;
    pos.RelPos = c.rel;
    pos.X = 5;
    pos.Y = 6;
    pos.X2 = 7;
    pos.Y2 = 8;
    pos.Width = 30;
    pos.Height = 20;
    pos.ApplyToControl(button);
    EXPECT_EQ(button->Left(), c.bounds.left) << int(c.rel);
    EXPECT_EQ(button->Top(), c.bounds.top) << int(c.rel);
    EXPECT_EQ(button->Width(), c.bounds.right - c.bounds.left) << int(c.rel);
    EXPECT_EQ(button->Height(), c.bounds.bottom - c.bounds.top) << int(c.rel);
    EXPECT_TRUE(button->Anchors() == c.anchors) << int(c.rel);
  }
}

TEST_F(SkinControls, ControlSkinPartParsesLoadsAndApplies) {
  TLUSkinEngine* engine = SkinEngine();
  TSkinFile file(engine);
  auto item = std::make_unique<TSkinItem>(engine, &file, u"TestButton");
  // Only the third part, index 2, sets colour, Enabled, Width and font size, so the expectations
  // below prove that the (2) suffix in the skin name picks that part.
  IXMLDocument doc = LoadXMLFromString(
      u"<Item><Part/><Part/><Part Enabled='False' Width='44'><State type='box'><Color>clRed</Color>"
      u"<Brush Color='clRed'/></State><Font Size='14'/></Part></Item>");
  item->LoadFromXML(doc->GetDocumentElement().get());
  // The engine looks items up by name only after indexing; the item is unindexed before the
  // unique_ptr frees it at the end of the test.
  engine->IndexItem(item.get());

  TControlSkinPart skin;
  skin.Init(button);
  skin.SetSkinName(u"TestButton(2)");
  EXPECT_EQ(skin.GetSkinName(), u"TestButton(2)");
  skin.LoadPart();
  ASSERT_TRUE(skin.HasPart());
  skin.ApplyPart();
  EXPECT_EQ(button->Color(), clRed);
  EXPECT_FALSE(button->Enabled());
  EXPECT_EQ(button->Width(), 44);
  EXPECT_EQ(button->Font()->GetSize(), 14);
  engine->UnindexItem(item.get());
  skin.Clear();
  // Clear leaves the skin part with an empty name.
  EXPECT_EQ(skin.GetSkinName(), u"");
}
