// The application's hints on the stepped clock, and the screen's cursor slots as the
// mouse moves over controls.
#include <gtest/gtest.h>

#include "platform/testkit/Clock.h"
#include "platform/testkit/Input.h"
#include "vcl/Forms.h"
#include "vcl/TypInfo.h"

using namespace qf::testkit;

namespace {

// A windowed control whose CM_HINTSHOW may cancel or rewrite the hint.
class THinted : public TCustomControl {
  // Hint control whose CM_HINTSHOW handler can veto the hint or replace its text, under the test's
  // control.
  QF_CLASS(THinted)
  explicit THinted(TComponent* owner) : TCustomControl(owner) {}
  // When true, the handler returns 1; the cancel case below expects no hint window then.
  bool cancel = false;
  // Non-empty text replaces HintStr outright; left empty, the control's own hint is kept.
  WideString rewrite;
  void CMHintShow(TMessage& m) {
    // For this message LParam carries a THintInfo pointer, and changes made through it reach the
    // hint that is about to be shown.
    auto* info = reinterpret_cast<THintInfo*>(m.LParam);
    if (!rewrite.empty()) info->HintStr = rewrite;
    m.Result = cancel ? 1 : 0;
  }
};
// Registers CMHintShow for CM_HINTSHOW; without this entry, cancel and rewrite would have no
// effect.
QF_IMPLEMENT_CLASS(THinted, TCustomControl) { b.Message(CM_HINTSHOW, &THinted::CMHintShow); }

// Control without a window of its own, used to check that such a control's Cursor is still shown.
class TMark : public TGraphicControl {
  QF_CLASS(TMark)
  explicit TMark(TComponent* owner) : TGraphicControl(owner) {}
};
QF_IMPLEMENT_CLASS(TMark, TGraphicControl) {}

// An application's own hint window class.
class TMyHintWindow : public THintWindow {
  QF_CLASS(TMyHintWindow)
  explicit TMyHintWindow(TComponent* owner) : THintWindow(owner) {}
};
QF_IMPLEMENT_CLASS(TMyHintWindow, THintWindow) {}

// Converts rectangle corners to a size: {10, 10, 110, 60} becomes a 100 by 50 control at (10, 10),
// owned by parent and shown inside it.
template <class T>
T* Add(TWinControl* parent, TRect r) {
  auto* c = new T(parent);
  c->SetBounds(r.left, r.top, r.right - r.left, r.bottom - r.top);
  c->SetParent(parent);
  return c;
}

class HintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form = new TForm(Application);
    form->SetBounds(100, 100, 400, 300);
    hinted = Add<THinted>(form, TRect{10, 10, 110, 60});
    hinted->ShowHint = true;
    // The first test expects the part before the bar as the window's caption and the part after it
    // as Application->Hint.
    hinted->Hint = u"Save|Saves the album";
    // Has no Hint and ShowHint is not set, so moving onto it clears Application->Hint.
    plain = Add<THinted>(form, TRect{10, 100, 110, 150});
    form->Show();
    Application->ProcessMessages();
  }
  void TearDown() override {
    // Drops any hint still up and any screen cursor set by the test so neither leaks into the next
    // test.
    Application->CancelHint();
    Screen->SetCursor(crDefault);
    while (Screen->FormCount() > 0) delete Screen->Forms(0);
    Application->ProcessMessages();
  }
  // MouseMove takes screen coordinates, so the client point is converted first; the default (20,
  // 20) lies inside both 100 by 50 controls.
  void MoveTo(TControl* c, int x = 20, int y = 20) {
    TPoint p = c->ClientToScreen(TPoint{x, y});
    MouseMove(POINT{p.x, p.y});
    Application->ProcessMessages();
  }
  // Moves the virtual clock forward, then pumps messages so hint timers due by then get handled.
  void Step(int ms) {
    clock->Advance(static_cast<std::uint64_t>(ms));
    Application->ProcessMessages();
  }
  // No hint window may exist yet, so it is checked for null before asking whether it shows.
  bool HintUp() const { return Application->HintWindow() && Application->HintWindow()->HintShowing(); }

  testkit::ScopedVirtualClock clock;
  TForm* form = nullptr;
  THinted* hinted = nullptr;
  THinted* plain = nullptr;
};

}  // namespace

TEST_F(HintTest, ShowsAfterThePauseAndHidesOnTimeLeaveOrClick) {
  MoveTo(hinted);
  EXPECT_EQ(Application->Hint, u"Saves the album");
  // One millisecond short of HintPause shows nothing; the next millisecond reaches the pause
  // exactly.
  Step(Application->HintPause - 1);
  EXPECT_FALSE(HintUp());
  Step(1);
  ASSERT_TRUE(HintUp());
  THintWindow* hint = Application->HintWindow();
  EXPECT_EQ(hint->Caption(), u"Save");
  // Below the cursor, top-most, never active.
  RECT r;
  GetWindowRect(hint->Handle(), &r);
  TPoint cursor = hinted->ClientToScreen(TPoint{20, 20});
  // The window's left edge lines up with the cursor and its top lies below it.
  EXPECT_EQ(r.left, cursor.x);
  EXPECT_GT(r.top, cursor.y);
  EXPECT_TRUE(GetWindowLongPtrW(hint->Handle(), GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_NE(GetActiveWindow(), hint->Handle());

  // Hidden after the hide pause; resting on the same control does not bring it back.
  Step(Application->HintHidePause);
  EXPECT_FALSE(HintUp());
  // A move within the same control to (30, 30) does not restart the hint, even after twice the
  // pause.
  MoveTo(hinted, 30, 30);
  Step(Application->HintPause * 2);
  EXPECT_FALSE(HintUp());

  // Leaving for a control without a hint hides it; coming back shows it again.
  MoveTo(plain);
  EXPECT_EQ(Application->Hint, u"");
  Step(Application->HintPause);
  EXPECT_FALSE(HintUp());
  MoveTo(hinted);
  Step(Application->HintPause);
  ASSERT_TRUE(HintUp());
  // Pressing the button hides the hint; the release that follows keeps the mouse from staying
  // pressed for later tests.
  MouseDown(POINT{cursor.x, cursor.y});
  Application->ProcessMessages();
  EXPECT_FALSE(HintUp());
  MouseUp(POINT{cursor.x, cursor.y});
  Application->ProcessMessages();
}

TEST_F(HintTest, ControlsAndTheApplicationShapeTheHint) {
  struct Case {
    bool appShowHint;
    bool cancel;
    const char16_t* rewrite;
    const char16_t* shown;  // null: no hint
  };
  // The control's own short hint, a rewritten text, a veto by the control, and the application's
  // ShowHint turned off.
  const Case cases[] = {
      {true, false, u"", u"Save"},
      {true, false, u"Other text", u"Other text"},
      {true, true, u"", nullptr},
      {false, false, u"", nullptr},
  };
  for (const auto& c : cases) {
    Application->ShowHint = c.appShowHint;
    hinted->cancel = c.cancel;
    hinted->rewrite = c.rewrite;
    // Going by way of plain makes each case enter hinted afresh, since resting on the same control
    // does not show the hint again.
    MoveTo(plain);
    MoveTo(hinted);
    Step(Application->HintPause);
    // The case's index is added to the failure message.
    EXPECT_EQ(HintUp(), c.shown != nullptr) << int(&c - cases);
    if (c.shown && HintUp()) {
      EXPECT_EQ(Application->HintWindow()->Caption(), c.shown);
    }
  }
  // Defaults are restored for the rest of this test and for later tests.
  Application->ShowHint = true;
  hinted->cancel = false;
  hinted->rewrite.clear();

  // The application's hint window class is used for the next hint.
  HintWindowClass = TMyHintWindow::StaticClass();
  MoveTo(plain);
  MoveTo(hinted);
  Step(Application->HintPause);
  ASSERT_TRUE(HintUp());
  EXPECT_EQ(Application->HintWindow()->ClassType(), TMyHintWindow::StaticClass());
  // The global class is reset so later hints use the standard window.
  HintWindowClass = THintWindow::StaticClass();
  // A control destroyed under its hint takes the hint with it.
  delete hinted;
  // Cleared so the fixture does not keep a pointer to the deleted control.
  hinted = nullptr;
  EXPECT_FALSE(HintUp());
  Step(Application->HintHidePause);
}

TEST_F(HintTest, CursorSlotsFollowTheControlUnderTheMouse) {
  // The standard slots, a missing slot and an application's own.
  EXPECT_EQ(Screen->Cursors(crIBeam), LoadCursorW(nullptr, IDC_IBEAM));
  EXPECT_EQ(Screen->Cursors(crSizeAll), MakeIntCursor(IDC_SIZEALL_ID));
  EXPECT_EQ(Screen->Cursors(crNone), nullptr);
  // An empty slot, such as 7, gives crDefault's cursor, while crNone gives null.
  EXPECT_EQ(Screen->Cursors(7), Screen->Cursors(crDefault));
  HCURSOR custom = MakeIntCursor(IDC_CROSS_ID);
  Screen->SetCursors(7, custom);
  EXPECT_EQ(Screen->Cursors(7), custom);

  hinted->Cursor = crHandPoint;
  // mark covers 0..40 of plain, so the point (10, 10) lands on mark and (60, 10) on plain itself.
  auto* mark = Add<TMark>(plain, TRect{0, 0, 40, 40});
  mark->Cursor = 7;
  struct Case {
    TControl* over;
    int x;
    HCURSOR expect;
  };
  const Case cases[] = {
      {hinted, 10, MakeIntCursor(IDC_HAND_ID)},
      {plain, 60, LoadCursorW(nullptr, IDC_ARROW)},  // crDefault: the window class's
      {mark, 10, custom},                            // a graphic control's own cursor
  };
  for (const auto& c : cases) {
    MoveTo(c.over, c.x, 10);
    EXPECT_EQ(GetCursor(), c.expect) << c.over->ClassName();
  }
  // The screen's cursor wins everywhere until it is set back.
  Screen->SetCursor(crHourGlass);
  EXPECT_EQ(GetCursor(), MakeIntCursor(IDC_WAIT_ID));
  MoveTo(hinted, 10, 10);
  EXPECT_EQ(GetCursor(), MakeIntCursor(IDC_WAIT_ID));
  Screen->SetCursor(crDefault);
  // Once reset, the cursor of the control under the mouse (crHandPoint on hinted) returns without
  // a move.
  EXPECT_EQ(GetCursor(), MakeIntCursor(IDC_HAND_ID));
  // Clearing slot 7 brings back the crDefault fallback.
  Screen->SetCursors(7, nullptr);
  EXPECT_EQ(Screen->Cursors(7), Screen->Cursors(crDefault));
}

TEST_F(HintTest, ScreenKnowsItsMonitorAndDesktop) {
  // This environment has one monitor; an index past the end gives null.
  ASSERT_EQ(Screen->MonitorCount(), 1);
  TMonitor* m = Screen->Monitors(0);
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(m->Primary());
  EXPECT_EQ(Screen->Monitors(1), nullptr);
  EXPECT_EQ(m->Width(), Screen->Width());
  EXPECT_EQ(m->Height(), Screen->Height());
  TRect work = m->WorkareaRect();
  TRect screenWork = Screen->WorkAreaRect();
  EXPECT_TRUE(EqualRect(&work, &screenWork));
  EXPECT_EQ(form->Monitor(), m);
  TRect desktop = Screen->DesktopRect();
  TRect bounds = m->BoundsRect();
  EXPECT_TRUE(EqualRect(&desktop, &bounds));
}
