/*
 * Tests the combo box and the common dialogs. It checks how the selection follows items as they
 * are inserted, deleted or typed, and which inputs raise OnChange. It also covers selecting by
 * text, freeing attached item data, and folder and file browsing answered by a scripted dialog
 * responder. Each test builds its own unowned boxes, except the last, which shows a borderless
 * form and reads back its pixels.
 */
#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "foundation/MultiLang.h"
#include "foundation/WideFileUtils.h"
#include "platform/present/Surface.h"
#include "platform/testkit/Responders.h"
#include "project/GlobalServices.h"
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"

using namespace apptest;

namespace {

// Bound to OnChange through TNotifyEvent; count is compared with the number of changes each step
// should have reported.
struct ChangeCounter {
  int count = 0;
  void changed(TObject*) { ++count; }
};

// Adds the texts in order, so each text's index is its position in the list.
void fill(TComboBox& box, std::initializer_list<const char16_t*> texts) {
  for (const char16_t* t : texts) box.Items()->Add(t);
}

// Counts how many attached objects were freed.
struct Tracked : TObject {
  // Every Tracked destroyed anywhere adds one, so tests reset it just before the call they
  // measure.
  static inline int freed = 0;
  ~Tracked() override { ++freed; }
};

}  // namespace

TEST(ComboBox, SelectionFollowsItsItemAndTextDependsOnStyle) {
  TComboBox box(nullptr);
  // A new box has no selection, shown as -1.
  EXPECT_EQ(box.ItemIndex(), -1);
  fill(box, {u"alpha", u"beta", u"gamma"});
  // An index past the last item is refused and the box stays unselected.
  box.SetItemIndex(5);
  EXPECT_EQ(box.ItemIndex(), -1);
  box.SetItemIndex(1);
  EXPECT_EQ(box.GetText(), u"beta");
  box.Items()->Insert(0, u"first");  // the selection moves with its item
  EXPECT_EQ(box.ItemIndex(), 2);
  box.Items()->Delete(2);  // and goes with it
  EXPECT_EQ(box.ItemIndex(), -1);
  EXPECT_EQ(box.GetText(), u"beta");  // an edit keeps what it showed

  box.SetText(u"typed");  // an editable box takes any text
  EXPECT_EQ(box.GetText(), u"typed");
  EXPECT_EQ(box.ItemIndex(), -1);
  // Typing an item's exact text selects it: after the insert and delete the items are first,
  // alpha, gamma, so gamma is at 2.
  box.SetText(u"gamma");
  EXPECT_EQ(box.ItemIndex(), 2);

  TComboBox list(nullptr);
  // The style is set before the items, so this box accepts only the text of one of its items.
  list.Style = csDropDownList;
  fill(list, {u"one", u"two"});
  list.SetText(u"two");
  EXPECT_EQ(list.ItemIndex(), 1);
  list.SetText(u"three");  // a list shows only its items
  EXPECT_EQ(list.ItemIndex(), -1);
  EXPECT_EQ(list.GetText(), u"");
  list.SetItemIndex(0);
  // Clearing leaves a list-style box with no selection and no text.
  list.Clear();
  EXPECT_EQ(list.ItemIndex(), -1);
  EXPECT_EQ(list.GetText(), u"");
}

TEST(ComboBox, OnlyTheUsersChoiceReportsAChange) {
  TComboBox box(nullptr);
  ChangeCounter counter;
  box.OnChange = TNotifyEvent(&counter, &ChangeCounter::changed);
  // On an empty box the Down key has nothing to move to and raises no change.
  box.Perform(WM_KEYDOWN, VK_DOWN);  // nothing to choose from
  EXPECT_EQ(counter.count, 0);
  fill(box, {u"a", u"b", u"c"});
  // Setting the index in code moves the selection without calling OnChange.
  box.SetItemIndex(0);
  EXPECT_EQ(counter.count, 0);
  // Each step sends one message and gives the index and total change count expected afterwards. A
  // key that leaves the index where it was adds no change. The wheel delta sits in the high word
  // of wParam; -120 is cut to 16 bits before the shift so only that word is set, and a negative
  // delta moves one item down.
  const struct {
    UINT msg;
    WPARAM wParam;
    int index;
    int changes;
  } steps[] = {
      {WM_KEYDOWN, VK_DOWN, 1, 1},
      {WM_KEYDOWN, VK_END, 2, 2},
      {WM_KEYDOWN, VK_DOWN, 2, 2},  // already the last: no change
      {WM_KEYDOWN, VK_HOME, 0, 3},
      {WM_KEYDOWN, VK_UP, 0, 3},
      {WM_MOUSEWHEEL, WPARAM(std::uint16_t(-120)) << 16, 1, 4},  // wheel down
      {WM_MOUSEWHEEL, WPARAM(120) << 16, 0, 5},
  };
  for (const auto& s : steps) {
    box.Perform(s.msg, s.wParam);
    // The message and wParam are printed so a failing step can be told apart.
    EXPECT_EQ(box.ItemIndex(), s.index) << s.msg << " " << s.wParam;
    EXPECT_EQ(counter.count, s.changes) << s.msg << " " << s.wParam;
  }
}

TEST(ComboItems, SelectByText) {
  const struct {
    const char16_t* text;
    int before;
    int after;
  } cases[] = {
      {u"SLIDE SHOW", -1, 1},  // case-blind
      {u"zoom", 0, 2},
      {u"nosuch", -1, 0},  // nothing matched, nothing selected: the first
      {u"nosuch", 2, 2},   // an earlier selection stays
      {u"slide", -1, 0},   // an attached identifier is not the item's text
      {u"", 1, 1},
  };
  // Each case starts from a fresh box of three items, the last two carrying TItemData identifiers,
  // with c.before selected.
  for (const auto& c : cases) {
    TComboBox box(nullptr);
    box.Items()->Add(u"Fade in");
    box.Items()->AddObject(u"Slide show", new TItemData(u"slide"));
    box.Items()->AddObject(u"Zoom", new TItemData(u"zoom"));
    box.SetItemIndex(c.before);
    SelectComboItem(c.text, &box);
    EXPECT_EQ(box.ItemIndex(), c.after) << WideToUTF8(c.text);
    // Frees the TItemData objects created in this iteration before the box goes out of scope.
    FreeComboItemData(&box);
  }
  // An empty box stays at -1 after a search, and a null box is accepted.
  TComboBox empty(nullptr);
  SelectComboItem(u"x", &empty);
  EXPECT_EQ(empty.ItemIndex(), -1);
  SelectComboItem(u"x", nullptr);
}

TEST(ComboItems, FreeReleasesOnlyItemData) {
  TComboBox box(nullptr);
  // other lives on the stack; if FreeComboItemData deleted it, freed would count it.
  Tracked other;
  box.Items()->AddObject(u"a", new TItemData(u"a"));
  box.Items()->AddObject(u"b", &other);
  box.Items()->Add(u"c");
  Tracked::freed = 0;
  FreeComboItemData(&box);
  FreeComboItemData(&box);  // twice is harmless
  // The freed TItemData's slot is set to null, which leaves the second call nothing to free.
  EXPECT_EQ(box.Items()->GetObject(0), nullptr);
  EXPECT_EQ(box.Items()->GetObject(1), &other);
  EXPECT_EQ(Tracked::freed, 0);
}

TEST(Dialogs, FolderBrowserAndOpenFile) {
  TempFolder t;
  WriteText(t.path() / "photo.jpg", "x");
  // The responder answers each dialog in the order its answers were queued and records every
  // dialog shown.
  qf::testkit::DialogResponder dialogs;
  WideString folder = u"old";
  dialogs.AnswerCancel();
  // A cancelled folder browse returns false and clears the passed folder, here from "old" to "".
  EXPECT_FALSE(SelectFolder(nullptr, folder));
  EXPECT_EQ(folder, u"");
  dialogs.AnswerFile(Wide(t.path()));
  ASSERT_TRUE(SelectFolder(nullptr, folder));
  // The chosen folder comes back with a trailing "/", matching TempFolder::wide().
  EXPECT_EQ(folder, t.wide());
  ASSERT_EQ(dialogs.Shown().size(), 2u);
  EXPECT_EQ(dialogs.Shown()[1].kind, qf::user::CommonDialogKind::Folder);
  EXPECT_EQ(dialogs.Shown()[1].title, GetLanguageText(u"UI_SELECT_DIRECTORY"));

  const struct {
    const char16_t* answer;  // null: cancelled
    const char16_t* initial;
    bool found;
  } cases[] = {
      {u"photo.jpg", u"", true},
      {u"missing.jpg", u"", false},  // a file that does not exist is no choice
      {nullptr, u"", false},
      {u"photo.jpg", u"/no/such/folder/", true},
  };
  for (const auto& c : cases) {
    if (c.answer)
      dialogs.AnswerFile(t.wide() + c.answer);
    else
      dialogs.AnswerCancel();
    // An empty initial means the temp folder itself; the last case passes a folder that does not
    // exist.
    const WideString initial = *c.initial ? WideString(c.initial) : t.wide();
    const WideString chosen = BrowseForFile(u"Pictures|*.jpg", initial);
    // Only an answered file that exists is returned; a cancel or a missing file gives an empty
    // string.
    EXPECT_EQ(chosen, c.found ? t.wide() + c.answer : WideString());
    const auto shown = dialogs.Shown().back();
    EXPECT_EQ(shown.kind, qf::user::CommonDialogKind::Open);
    EXPECT_EQ(shown.filter, u"Pictures|*.jpg");
    // A non-existent initial folder is not handed to the dialog, whose initialDir is then empty.
    EXPECT_EQ(shown.initialDir, *c.initial ? WideString() : t.wide());
  }
}

TEST(ComboBox, PaintsItsFieldAndButtonOnAForm) {
  auto* form = new TForm(Application);
  form->SetBorderStyle(bsNone);
  // With no border, the capture is exactly the 200 pixels wide checked below.
  form->SetBounds(0, 0, 200, 60);
  auto* box = new TComboBox(form);
  box->SetParent(form);
  box->SetBounds(10, 10, 150, 24);
  fill(*box, {u"one", u"two"});
  box->SetItemIndex(1);
  form->Show();
  // Lets the show and paint messages run before the window is captured.
  Application->ProcessMessages();
  auto shot = qf::present::CaptureWindow(form->Handle());
  ASSERT_EQ(shot.width, 200);
  // Masks off the top byte so pixels are compared by colour alone.
  const auto pixel = [&](int x, int y) { return shot.Row(y)[x] & 0xFFFFFF; };
  const auto window = qf::present::ToPixel(ColorToRGB(clWindow)) & 0xFFFFFF;
  // The box covers x 10 to 159 and y 10 to 33, so this point is inside the field.
  EXPECT_EQ(pixel(100, 30), window);  // the text field, right of the short text
  EXPECT_NE(pixel(150, 22), window);  // the drop-down button
  bool drawnText = false;             // "two" at the field's left
  // Scans x 14 to 39 and y 14 to 29 for any pixel that is not the window colour, stopping at the
  // first one.
  for (int x = 14; x < 40 && !drawnText; ++x)
    for (int y = 14; y < 30 && !drawnText; ++y) drawnText = pixel(x, y) != window;
  EXPECT_TRUE(drawnText);
  delete form;
  Application->ProcessMessages();
}
