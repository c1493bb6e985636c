/*
 * Drives popup menus, main-menu short-cuts, action lists and the standard dialogs with scripted
 * responders standing in for the user. A MenuResponder is told beforehand which command to pick
 * and records each popup it was shown with its position. A DialogResponder queues one answer per
 * dialog and records every request it received. The fixture's TearDown deletes every form on the
 * Screen and pumps messages, so forms created during a test do not carry over into the next.
 */
#include <gtest/gtest.h>

#include "platform/testkit/Input.h"
#include "platform/testkit/Responders.h"
#include "vcl/ActnList.h"
#include "vcl/Dialogs.h"
#include "vcl/Forms.h"

using namespace qf::testkit;

namespace {

class MenusTest : public ::testing::Test {
 protected:
  void TearDown() override {
    while (Screen->FormCount() > 0) delete Screen->Forms(0);
    Application->ProcessMessages();
  }
};

// Adds an item owned by menu, under parent when one is given and otherwise at the top level
// through menu->Items(); with no short-cut argument the item gets scNone.
TMenuItem* Item(TMenu* menu, TMenuItem* parent, const char16_t* caption, TShortCut sc = scNone) {
  auto* item = new TMenuItem(menu);
  item->Caption = caption;
  item->ShortCut = sc;
  (parent ? parent : menu->Items())->Add(item);
  return item;
}

}  // namespace

TEST_F(MenusTest, PopupMenusRunTheChosenItem) {
  auto* form = new TForm(Application);
  auto* popup = new TPopupMenu(form);
  int opened = 0;
  int deep = 0;
  Item(popup, nullptr, u"&Open")->OnClick = TNotifyEvent(form, 1, [&](TObject*) { ++opened; });
  auto* more = Item(popup, nullptr, u"More");
  Item(popup, more, u"Deep")->OnClick = TNotifyEvent(form, 2, [&](TObject*) { ++deep; });
  auto* off = Item(popup, nullptr, u"Off");
  off->Enabled = false;
  off->OnClick = TNotifyEvent(form, 3, [&](TObject*) { ADD_FAILURE() << "disabled item ran"; });

  // Answers are used in order, one per Popup call: the first picks Deep inside the More submenu,
  // the second picks the disabled Off item, which must not run, and the third finds nothing
  // scripted and is dismissed, so deep is 1 and opened stays 0.
  MenuResponder menus;
  menus.Choose(more->Items(0)->Command());
  popup->Popup(10, 20);
  menus.Choose(off->Command());
  popup->Popup(10, 20);
  popup->Popup(10, 20);  // dismissed
  EXPECT_EQ(deep, 1);
  EXPECT_EQ(opened, 0);
  ASSERT_EQ(menus.Shown().size(), 3u);
  // Shown records the point passed to Popup, here (10, 20).
  EXPECT_EQ(menus.Shown()[0].second.y, 20);
}

TEST_F(MenusTest, ShortCutsRunMenuItemsAndActionsOfTheActiveForm) {
  auto* form = new TForm(Application);
  form->Show();
  auto* menu = new TMainMenu(form);
  form->Menu = menu;
  int saved = 0;
  Item(menu, nullptr, u"&Save", ShortCut('S', {ssCtrl}))->OnClick =
      TNotifyEvent(form, 1, [&](TObject*) { ++saved; });
  auto* list = new TActionList(form);
  auto* refresh = new TAction(form);
  refresh->ShortCut = ShortCut(VK_F5, {});
  refresh->SetActionList(list);
  int refreshed = 0;
  refresh->OnExecute = TNotifyEvent(form, 2, [&](TObject*) { ++refreshed; });
  // A menu item bound to the action runs it.
  auto* viaMenu = Item(menu, nullptr, u"Refresh");
  viaMenu->Action = refresh;
  Application->ProcessMessages();

  // Ctrl+S reaches the Save item and F5 reaches the action through its own short-cut; S alone
  // matches neither, so each counter ends at 1.
  PressKey('S', {VK_CONTROL});
  PressKey('S');  // without Ctrl: no short-cut
  PressKey(VK_F5);
  Application->ProcessMessages();
  EXPECT_EQ(saved, 1);
  EXPECT_EQ(refreshed, 1);
  // Clicking an item bound to an action runs the action's OnExecute, raising refreshed to 2.
  viaMenu->Click();
  EXPECT_EQ(refreshed, 2);
  // A disabled action ignores its short-cut, so the count stays at 2.
  refresh->Enabled = false;
  PressKey(VK_F5);
  Application->ProcessMessages();
  EXPECT_EQ(refreshed, 2);
  delete list;  // actions outlive their list without dangling
  EXPECT_EQ(refresh->ActionList(), nullptr);
}

TEST_F(MenusTest, StandardDialogsTakeScriptedAnswers) {
  DialogResponder dialogs;
  TSaveDialog save(nullptr);
  save.DefaultExt = u"rwp";
  save.Filter = u"Projects|*.rwp";
  // The scripted name has no extension, so DefaultExt is appended, giving /home/user/album.rwp.
  dialogs.AnswerFile(u"/home/user/album");
  ASSERT_TRUE(save.Execute());
  EXPECT_EQ(save.FileName, u"/home/user/album.rwp");
  // A scripted cancel makes Execute return false.
  dialogs.AnswerCancel();
  EXPECT_FALSE(save.Execute());
  EXPECT_FALSE(save.Execute());  // nothing scripted: cancelled

  TOpenDialog open(nullptr);
  // With multi-select on, the callback fills every chosen file; FileName is the first of them.
  open.Options.Include(ofAllowMultiSelect);
  dialogs.Answer([](qf::user::CommonDialogRequest& r) {
    r.files = {u"/p/a.jpg", u"/p/b.jpg"};
    return true;
  });
  ASSERT_TRUE(open.Execute());
  EXPECT_EQ(open.Files.size(), 2u);
  EXPECT_EQ(open.FileName, u"/p/a.jpg");

  TColorDialog color(nullptr);
  dialogs.Answer([](qf::user::CommonDialogRequest& r) {
    r.color = RGB(1, 2, 3);
    return true;
  });
  ASSERT_TRUE(color.Execute());
  EXPECT_EQ(color.Color, static_cast<TColor>(RGB(1, 2, 3)));

  // folder is read as the starting directory (checked as initialDir below) and overwritten with
  // the scripted answer.
  WideString folder = u"/start";
  dialogs.AnswerFile(u"/chosen");
  ASSERT_TRUE(SelectDirectory(u"Pick", u"/", folder));
  EXPECT_EQ(folder, u"/chosen");
  auto shown = dialogs.Shown();
  // Six requests in all: three from the save dialog, then one each from the open, colour and
  // directory dialogs, so the directory request sits at index 5.
  ASSERT_EQ(shown.size(), 6u);
  EXPECT_EQ(shown[0].kind, qf::user::CommonDialogKind::Save);
  EXPECT_EQ(shown[0].filter, u"Projects|*.rwp");
  EXPECT_EQ(shown[5].initialDir, u"/start");
}

TEST_F(MenusTest, RightClickShowsTheControlsPopupMenu) {
  auto* form = new TForm(Application);
  form->SetBounds(100, 100, 300, 200);
  form->Show();
  auto* popup = new TPopupMenu(form);
  int ran = 0;
  auto* item = Item(popup, nullptr, u"Rotate");
  item->OnClick = TNotifyEvent(form, 1, [&](TObject*) { ++ran; });
  form->PopupMenu = popup;
  Application->ProcessMessages();
  MenuResponder menus;
  menus.Choose(item->Command());
  // A right click at client point (40, 50); the popup is expected at that point converted to
  // screen coordinates, and the form becomes its PopupComponent.
  ClickWindow(form->Handle(), POINT{40, 50}, true);
  Application->ProcessMessages();
  EXPECT_EQ(ran, 1);
  ASSERT_EQ(menus.Shown().size(), 1u);
  POINT expected{40, 50};
  ClientToScreen(form->Handle(), &expected);
  EXPECT_EQ(menus.Shown()[0].second.x, expected.x);
  EXPECT_EQ(popup->PopupComponent, form);
}
