/*
 * Tests the controls and forms layer with TProbe, a custom control that counts clicks, records
 * typed keys, answers WM_USER + 5 through a message method and can end a modal form. Tests build
 * forms, drive them with synthetic input and the message loop, and check dispatch, handle
 * recreation, alignment, anchors, modal loops, short-cuts, timers and layered forms. TearDown
 * deletes every form left on Screen, so each test starts empty.
 */
#include <gtest/gtest.h>

#include "platform/present/Surface.h"
#include "platform/rtl/Exceptions.h"
#include "platform/testkit/Clock.h"
#include "platform/testkit/Input.h"
#include "platform/testkit/Responders.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"
#include "vcl/TypInfo.h"

using namespace qf::testkit;

namespace {

// A small windowed control: counts clicks and keys, has a message method, and can end a
// modal form with its result.
class TProbe : public TCustomControl {
  QF_CLASS(TProbe)
  explicit TProbe(TComponent* owner) : TCustomControl(owner) { TabStop = true; }
  int clicks = 0;
  int userMessages = 0;
  WideString typed;
  TModalResult result = mrNone;
  // Reached through the message table built at QF_IMPLEMENT_CLASS. The 55 it returns shows the
  // table was used.
  void WMUser5(TMessage& m) {
    ++userMessages;
    m.Result = 55;
  }

 protected:
  void Click() override {
    ++clicks;
    // Setting the form's ModalResult is what ends a ShowModal loop running on that form.
    if (result != mrNone)
      if (auto* f = GetParentForm(this)) f->ModalResult = result;
    TCustomControl::Click();
  }
  void KeyPress(char16_t& key) override {
    typed += key;
    TCustomControl::KeyPress(key);
  }
  void Paint() override {
    Canvas()->Brush()->SetColor(clRed);
    Canvas()->FillRect(ClientRect());
  }
};

QF_IMPLEMENT_CLASS(TProbe, TCustomControl) { b.Message(WM_USER + 5, &TProbe::WMUser5); }

TProbe* AddProbe(TWinControl* parent, const char16_t* name, TRect r) {
  // The parent form owns the probe when there is one, so that FindComponent on the form finds it
  // by name.
  auto* p = new TProbe(GetParentForm(parent) ? static_cast<TComponent*>(GetParentForm(parent)) : parent);
  p->SetName(name);
  p->SetBounds(r.left, r.top, r.right - r.left, r.bottom - r.top);
  p->SetParent(parent);
  return p;
}

class VclTest : public ::testing::Test {
 protected:
  void TearDown() override {
    while (Screen->FormCount() > 0) delete Screen->Forms(0);
    Application->ProcessMessages();
  }
};

}  // namespace

TEST_F(VclTest, PerformReachesMessageMethodsAndTheWindowDefault) {
  auto* form = new TForm(Application);
  auto* probe = AddProbe(form, u"Probe", TRect{10, 10, 60, 40});
  EXPECT_EQ(probe->Perform(WM_USER + 5), 55);
  EXPECT_EQ(probe->userMessages, 1);
  // Messages without a method go to the window's default procedure.
  probe->SetCaption(u"Hello");
  probe->HandleNeeded();
  // TProbe handles no WM_GETTEXTLENGTH, so the window default answers 5, the length of "Hello".
  EXPECT_EQ(probe->Perform(WM_GETTEXTLENGTH), 5);
  // The window procedure can be hooked and chained, as the class library allows.
  int seen = 0;
  auto previous = probe->WindowProc;
  probe->WindowProc = [&](TMessage& m) {
    if (m.Msg == WM_USER + 5) ++seen;
    previous(m);
  };
  SendMessageW(probe->Handle(), WM_USER + 5, 0, 0);
  EXPECT_EQ(seen, 1);
  probe->WindowProc = previous;  // the hook's captures end with this test
  // The second call went through the hook and then on to the message method, so the count reaches
  // 2.
  EXPECT_EQ(probe->userMessages, 2);
}

TEST_F(VclTest, HandlesFollowTheControlTreeAndSurviveRecreation) {
  auto* form = new TForm(Application);
  form->SetCaption(u"Tree");
  auto* probe = AddProbe(form, u"Probe", TRect{10, 10, 60, 40});
  HWND fh = form->Handle();
  // Asking for the form's handle also created its child's window.
  ASSERT_TRUE(probe->HandleAllocated());  // children come with their parent's window
  EXPECT_EQ(GetParent(probe->Handle()), fh);
  EXPECT_EQ(FindControl(probe->Handle()), probe);
  char16_t cls[32];
  GetClassNameW(probe->Handle(), cls, 32);
  EXPECT_EQ(WideString(cls), u"TProbe");
  EXPECT_EQ(GetWindowLongPtrW(fh, GWL_STYLE) & WS_CHILD, 0);

  form->SetBorderStyle(bsDialog);  // recreates the window
  EXPECT_NE(form->Handle(), nullptr);
  EXPECT_TRUE(GetWindowLongPtrW(form->Handle(), GWL_EXSTYLE) & WS_EX_DLGMODALFRAME);
  char16_t title[32];
  GetWindowTextW(form->Handle(), title, 32);
  EXPECT_EQ(WideString(title), u"Tree");
  EXPECT_EQ(GetParent(probe->Handle()), form->Handle());
  RECT r;
  GetWindowRect(probe->Handle(), &r);
  // The probe keeps its width of 50 (10..60) across the form's recreation.
  EXPECT_EQ(r.right - r.left, 50);
}

TEST_F(VclTest, AlignmentAndAnchorsFollowTheParent) {
  auto* form = new TForm(Application);
  form->SetBorderStyle(bsNone);
  form->SetBounds(0, 0, 400, 300);
  auto* top = AddProbe(form, u"Top", TRect{0, 0, 10, 30});
  top->SetAlign(alTop);
  auto* left = AddProbe(form, u"Left", TRect{0, 0, 50, 10});
  left->SetAlign(alLeft);
  auto* rest = AddProbe(form, u"Rest", TRect{0, 0, 10, 10});
  rest->SetAlign(alClient);
  // alTop takes the full 400 width. alLeft then sits under its 30 height with 300 - 30 = 270, and
  // alClient takes what remains to the right of the left probe's 50: 350.
  EXPECT_EQ(top->BoundsRect().right, 400);
  EXPECT_EQ(left->Top(), 30);
  EXPECT_EQ(left->Height(), 270);
  EXPECT_EQ(rest->Left(), 50);
  EXPECT_EQ(rest->Width(), 350);

  auto* panel = new TForm(Application);
  panel->SetBorderStyle(bsNone);
  panel->SetBounds(0, 0, 200, 100);
  auto* corner = AddProbe(panel, u"Corner", TRect{150, 70, 190, 90});
  corner->SetAnchors(TAnchors{akRight, akBottom});
  auto* stretch = AddProbe(panel, u"Stretch", TRect{10, 10, 190, 30});
  stretch->SetAnchors(TAnchors{akLeft, akTop, akRight});
  panel->SetBounds(0, 0, 300, 150);
  // The panel grows by 100 by 50. The corner probe keeps its right and bottom margins, so its left
  // goes from 150 to 250 and its top from 70 to 120. The stretch probe grows by 100, from 180 to
  // 280.
  EXPECT_EQ(corner->Left(), 250);
  EXPECT_EQ(corner->Top(), 120);
  EXPECT_EQ(stretch->Width(), 280);
}

TEST_F(VclTest, ClicksAndKeysDriveControlsFoundByName) {
  auto* form = new TForm(Application);
  form->SetBounds(100, 100, 300, 200);
  AddProbe(form, u"btnGo", TRect{20, 20, 120, 60});
  AddProbe(form, u"edtName", TRect{20, 80, 220, 110});
  form->Show();
  Application->ProcessMessages();

  auto* go = dynamic_cast<TProbe*>(form->FindComponent(u"btnGo"));
  auto* edit = dynamic_cast<TProbe*>(form->FindComponent(u"edtName"));
  ASSERT_TRUE(go && edit);
  int clicked = 0;
  go->OnClick = TNotifyEvent(form, 1, [&](TObject*) { ++clicked; });
  ClickWindow(go->Handle(), POINT{10, 10});
  Application->ProcessMessages();
  EXPECT_EQ(go->clicks, 1);
  EXPECT_EQ(clicked, 1);
  // A press that leaves the control before release is no click.
  MouseDown(ScreenPoint(go->Handle(), POINT{10, 10}));
  MouseUp(ScreenPoint(go->Handle(), POINT{150, 10}));
  Application->ProcessMessages();
  EXPECT_EQ(go->clicks, 1);

  edit->SetFocus();
  PressKey('H', {VK_SHIFT});
  PressKey('I');
  Application->ProcessMessages();
  EXPECT_EQ(edit->typed, u"Hi");
}

TEST_F(VclTest, ShowModalEndsByModalResultAndDisablesOnlyTheOwner) {
  auto* main = new TForm(Application);
  Application->MainForm = main;
  main->SetBounds(50, 50, 400, 300);
  main->Show();
  auto* other = new TForm(Application);
  other->SetBounds(600, 50, 200, 200);
  other->Show();
  main->Show();  // back to the front
  SetActiveWindow(main->Handle());
  Application->ProcessMessages();

  auto* dialog = new TForm(Application);
  dialog->SetBorderStyle(bsDialog);
  dialog->SetBounds(100, 100, 200, 120);
  auto* ok = AddProbe(dialog, u"btnOk", TRect{10, 10, 90, 40});
  ok->result = mrOk;
  bool ownerDisabled = false;
  bool otherEnabled = false;
  dialog->OnShow = TNotifyEvent(dialog, 2, [&](TObject*) {
    // Checked inside OnShow, while the modal loop runs, since both states change back once
    // ShowModal returns.
    ownerDisabled = !IsWindowEnabled(main->Handle());
    otherEnabled = IsWindowEnabled(other->Handle()) != FALSE;
    ClickWindow(ok->Handle(), POINT{5, 5});
  });
  EXPECT_EQ(dialog->ShowModal(), mrOk);
  EXPECT_TRUE(ownerDisabled);
  EXPECT_TRUE(otherEnabled);
  EXPECT_TRUE(IsWindowEnabled(main->Handle()));
  EXPECT_FALSE(dialog->Visible());
  EXPECT_EQ(GetActiveWindow(), main->Handle());

  // A close query that refuses keeps the modal loop running until it agrees.
  int asked = 0;
  dialog->OnCloseQuery =
      TEvent<TObject*, bool&>(dialog, 3, [&](TObject*, bool& canClose) { canClose = ++asked > 1; });
  dialog->OnShow = TNotifyEvent(dialog, 4, [&](TObject*) {
    PostMessageW(dialog->Handle(), WM_CLOSE, 0, 0);
    PostMessageW(dialog->Handle(), WM_CLOSE, 0, 0);
  });
  EXPECT_EQ(dialog->ShowModal(), mrCancel);
  EXPECT_EQ(asked, 2);
  dialog->Show();
  // A form that is already visible cannot be shown modally.
  EXPECT_THROW(dialog->ShowModal(), EInvalidOperation);
}

TEST_F(VclTest, ShortCutsExceptionsAndTimers) {
  auto* form = new TForm(Application);
  form->Show();
  auto* probe = AddProbe(form, u"Probe", TRect{0, 0, 50, 50});
  probe->SetFocus();
  Application->ProcessMessages();
  int shortcuts = 0;
  form->OnShortCut = TShortCutEvent(form, 5, [&](TMessage& m, bool& handled) {
    if (m.WParam == VK_F5) {
      ++shortcuts;
      handled = true;
    }
  });
  PressKey(VK_F5);
  PressKey('A');
  Application->ProcessMessages();
  EXPECT_EQ(shortcuts, 1);
  // The F5 handler set `handled`, so only 'A' reached the focused probe, as 'a'.
  EXPECT_EQ(probe->typed, u"a");  // the short-cut key never reached the control

  // With KeyPreview the form sees the keys first and may swallow them.
  form->KeyPreview = true;
  form->OnKeyPress = TKeyPressEvent(form, 8, [](TObject*, char16_t& ch) {
    if (ch == u'x') ch = 0;
  });
  PressKey('X');
  PressKey('B');
  Application->ProcessMessages();
  EXPECT_EQ(probe->typed, u"ab");

  MessageBoxResponder boxes;
  probe->OnClick = TNotifyEvent(form, 6, [](TObject*) { throw EInvalidOperation("Nothing to do"); });
  ClickWindow(probe->Handle(), POINT{5, 5});
  Application->ProcessMessages();
  ASSERT_EQ(boxes.Shown().size(), 1u);
  // The unhandled exception in OnClick is shown in a message box, with a period added to its
  // message.
  EXPECT_EQ(boxes.Shown()[0].text, u"Nothing to do.");

  testkit::ScopedVirtualClock clock;
  TTimer timer(nullptr);
  int ticks = 0;
  timer.SetInterval(100);
  timer.OnTimer = TNotifyEvent(form, 7, [&](TObject*) { ++ticks; });
  timer.UpdateTimer();
  clock->Advance(100);
  Application->ProcessMessages();
  clock->Advance(100);
  Application->ProcessMessages();
  timer.SetEnabled(false);
  clock->Advance(500);
  Application->ProcessMessages();
  // With the virtual clock, each 100 ms advance gives one tick. After SetEnabled(false), 500 ms
  // more gives none.
  EXPECT_EQ(ticks, 2);
}

TEST_F(VclTest, CustomControlsPaintIntoTheFormSurface) {
  auto* form = new TForm(Application);
  form->SetBorderStyle(bsNone);
  form->SetBounds(10, 10, 100, 80);
  AddProbe(form, u"Red", TRect{10, 10, 30, 30});
  form->Show();
  Application->ProcessMessages();
  auto shot = qf::present::CaptureWindow(form->Handle());
  ASSERT_EQ(shot.width, 100);
  EXPECT_EQ(shot.Row(20)[20] & 0xFFFFFF, 0xFF0000u);
  // (50,50) lies outside the 10..30 probe, so the form's clBtnFace background shows.
  EXPECT_EQ(shot.Row(50)[50] & 0xFFFFFF, qf::present::ToPixel(ColorToRGB(clBtnFace)) & 0xFFFFFF);
}

TEST_F(VclTest, ApplicationWindowHooksSeeItsMessagesFirst) {
  int hooked = 0;
  Application->HookMainWindow([&](TMessage& m) {
    if (m.Msg != WM_USER + 9) return false;
    ++hooked;
    m.Result = 99;
    return true;
  });
  EXPECT_EQ(SendMessageW(Application->Handle(), WM_USER + 9, 0, 0), 99);
  // The hook returns false for other messages, which then get the default answer of 0.
  EXPECT_EQ(SendMessageW(Application->Handle(), WM_USER + 10, 0, 0), 0);
  Application->UnhookMainWindow();
  EXPECT_EQ(SendMessageW(Application->Handle(), WM_USER + 9, 0, 0), 0);
  EXPECT_EQ(hooked, 1);
  char16_t cls[32];
  GetClassNameW(Application->Handle(), cls, 32);
  EXPECT_EQ(WideString(cls), u"TApplication");
}

TEST_F(VclTest, ButtonsEndModalFormsByClickOrKey) {
  auto* dialog = new TForm(Application);
  dialog->SetBounds(100, 100, 200, 100);
  auto* ok = new TButton(dialog);
  ok->SetCaption(u"OK");
  ok->ModalResult = mrOk;
  ok->SetParent(dialog);
  dialog->ActiveControl = ok;
  dialog->OnShow = TNotifyEvent(dialog, 1, [&](TObject*) { PressKey(VK_SPACE); });
  // Space presses the focused button, whose ModalResult ends the modal loop.
  EXPECT_EQ(dialog->ShowModal(), mrOk);
  auto* label = new TLabel(dialog);
  label->SetCaption(u"Text");
  label->SetParent(dialog);
  EXPECT_EQ(label->Width(), 65);  // a label keeps its own size unless aligned
}

TEST_F(VclTest, TranslucentKeyedAndStayOnTopForms) {
  auto* under = new TForm(Application);
  under->SetBorderStyle(bsNone);
  under->SetBounds(600, 400, 100, 100);
  under->SetColor(clBlue);
  under->Show();
  auto* form = new TForm(Application);
  form->SetBorderStyle(bsNone);
  form->SetBounds(600, 400, 100, 100);
  form->SetColor(clRed);
  form->Show();
  auto* probe = AddProbe(form, u"keyed", TRect{50, 0, 100, 100});  // paints red too
  (void)probe;
  Application->ProcessMessages();
  auto pixel = [](int x, int y) {
    return qf::present::ComposeScreen(RECT{600, 400, 700, 500}).Row(y)[x] & 0xFFFFFF;
  };
  EXPECT_EQ(pixel(20, 20), 0xFF0000u);
  form->SetAlphaBlendValue(64);
  form->SetAlphaBlend(true);
  Application->ProcessMessages();
  EXPECT_TRUE(GetWindowLongPtrW(form->Handle(), GWL_EXSTYLE) & WS_EX_LAYERED);
  // Red at alpha 64 over blue: red is 255*64/255 = 64, blue is 255*(255-64)/255 = 191.
  EXPECT_EQ(pixel(20, 20), (64u << 16) | 191u);  // a quarter red over blue
  form->SetAlphaBlend(false);
  form->SetTransparentColorValue(clRed);
  form->SetTransparentColor(true);
  Application->ProcessMessages();
  EXPECT_EQ(pixel(20, 20), 0x0000FFu);  // the key colour lets the form below through
  form->SetTransparentColor(false);
  Application->ProcessMessages();
  // With both alpha and key colour off, the layered style is removed again.
  EXPECT_FALSE(GetWindowLongPtrW(form->Handle(), GWL_EXSTYLE) & WS_EX_LAYERED);
  EXPECT_EQ(pixel(20, 20), 0xFF0000u);

  form->SetFormStyle(fsStayOnTop);
  EXPECT_TRUE(GetWindowLongPtrW(form->Handle(), GWL_EXSTYLE) & WS_EX_TOPMOST);
  under->Show();
  SetActiveWindow(under->Handle());
  Application->ProcessMessages();
  // The stay-on-top form stays above `under`, although `under` was just activated.
  EXPECT_EQ(pixel(20, 20), 0xFF0000u);  // still above the activated form
  form->SetFormStyle(fsNormal);
  EXPECT_FALSE(GetWindowLongPtrW(form->Handle(), GWL_EXSTYLE) & WS_EX_TOPMOST);

  SetFocus(form->Handle());
  EXPECT_EQ(Screen->FocusedForm(), form);
}
