/*
 * Creates, shows, sizes, destroys and subclasses windows of the recording class, then compares the
 * recorded message lists with fixed expected sequences. Tests also check window longs, tree
 * lookups, class names, properties, show states and owner activation. SetUp empties the shared log
 * so each test sees only its own messages. kNoise is passed as the ignore list so the comparisons
 * keep only the lifecycle messages.
 */
#include <gtest/gtest.h>

#include "UserTestSupport.h"
#include "platform/testkit/Input.h"

using namespace usertest;
using qf::testkit::PumpMessages;

namespace {

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override { Recorder::Get().Clear(); }
  // Destroys every top-level window, then pumps so messages queued by the destruction are handled
  // here rather than during the next test.
  void TearDown() override {
    EnumWindows([](HWND h, LPARAM) { return DestroyWindow(h), TRUE; }, 0);
    PumpMessages();
  }
};

const std::vector<UINT> kNoise = {WM_GETTEXT, WM_GETTEXTLENGTH, WM_SETCURSOR, WM_NCHITTEST, WM_GETICON};

}  // namespace

TEST_F(WindowTest, CreationSendsTheStandardSequence) {
  HWND top = MakeTopLevel();
  ASSERT_TRUE(top);
  // A top-level window gets WM_GETMINMAXINFO before WM_NCCREATE; the child's sequence below has no
  // such step.
  EXPECT_EQ(Recorder::Get().Messages(top, kNoise),
            (std::vector<UINT>{WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE}));
  Recorder::Get().Clear();
  HWND child = MakeChild(top, RECT{10, 10, 60, 40}, WS_CHILD, 7);
  EXPECT_EQ(Recorder::Get().Messages(child, kNoise),
            (std::vector<UINT>{WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE}));
  auto parentSaw = Recorder::Get().Messages(top, kNoise);
  // The parent hears only one WM_PARENTNOTIFY for the child's creation.
  ASSERT_EQ(parentSaw, std::vector<UINT>{WM_PARENTNOTIFY});
  // Relies on that notification being the last message recorded. Its wParam packs WM_CREATE in the
  // low word and the child id 7 in the high word.
  EXPECT_EQ(Recorder::Get().All().back().wParam, MAKELONG(WM_CREATE, 7));
}

TEST_F(WindowTest, CreationFailsWhenCreateAnswersMinusOne) {
  WNDCLASSEXW wc;
  wc.lpszClassName = u"QfRefuses";
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    Recorder::Get().Add(h, m, w, l);
    // Returning -1 from WM_CREATE makes CreateWindowExW fail and return null.
    return m == WM_CREATE ? -1 : DefWindowProcW(h, m, w, l);
  };
  RegisterClassExW(&wc);
  HWND h = CreateWindowExW(0, u"QfRefuses", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(h, nullptr);
  auto seen = Recorder::Get().Messages(nullptr, kNoise);
  // Needs at least two entries so the last two can be read as WM_DESTROY then WM_NCDESTROY.
  ASSERT_GE(seen.size(), 2u);
  // The half-made window is still destroyed properly.
  EXPECT_EQ(seen[seen.size() - 2], WM_DESTROY);
  EXPECT_EQ(seen.back(), WM_NCDESTROY);
  // An unregistered class name also gives a null window.
  EXPECT_EQ(CreateWindowExW(0, u"NoSuchClass", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
            nullptr);
}

TEST_F(WindowTest, ShowingATopLevelWindowActivatesPaintsAndSizes) {
  HWND top = MakeTopLevel();
  Recorder::Get().Clear();
  ShowWindow(top, SW_SHOW);
  // Activation and focus happen inside ShowWindow, but WM_PAINT does not; it waits for the pump
  // below.
  EXPECT_EQ(Recorder::Get().Messages(top, kNoise),
            (std::vector<UINT>{WM_SHOWWINDOW, WM_WINDOWPOSCHANGING, WM_ACTIVATEAPP, WM_NCACTIVATE,
                               WM_ACTIVATE, WM_SETFOCUS, WM_NCPAINT, WM_ERASEBKGND, WM_WINDOWPOSCHANGED}));
  EXPECT_EQ(GetFocus(), top);
  EXPECT_EQ(GetActiveWindow(), top);
  Recorder::Get().Clear();
  PumpMessages();
  EXPECT_EQ(Recorder::Get().Messages(top, kNoise), std::vector<UINT>{WM_PAINT});
  // Painted once, nothing more to do.
  Recorder::Get().Clear();
  // The first WM_PAINT validated the update region, so a second pump delivers nothing to the
  // window.
  PumpMessages();
  EXPECT_TRUE(Recorder::Get().Messages(top, kNoise).empty());
}

TEST_F(WindowTest, SizingSendsPositionMessagesAndRecalculatesTheClient) {
  HWND top = MakeTopLevel(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  PumpMessages();
  Recorder::Get().Clear();
  // SWP_NOMOVE keeps the position, so only a resize takes place and WM_SIZE arrives without
  // WM_MOVE.
  SetWindowPos(top, nullptr, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_EQ(Recorder::Get().Messages(top, kNoise),
            (std::vector<UINT>{WM_WINDOWPOSCHANGING, WM_NCCALCSIZE, WM_NCPAINT, WM_ERASEBKGND,
                               WM_WINDOWPOSCHANGED, WM_SIZE}));
  RECT rc;
  GetClientRect(top, &rc);
  // Worked numbers: the client width is 300 - 8 = 292 and the height is 200 - 8 - 19 = 173.
  EXPECT_EQ(rc.right, 300 - 2 * 4);
  EXPECT_EQ(rc.bottom, 200 - 2 * 4 - 19);
  // A no-op move sends the pair but neither WM_MOVE nor WM_SIZE.
  Recorder::Get().Clear();
  // The window already sits at 100,100 (MakeTopLevel's default) and is 300×200 from the call
  // above, so nothing changes.
  SetWindowPos(top, nullptr, 100, 100, 300, 200, SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_EQ(Recorder::Get().Messages(top, kNoise),
            (std::vector<UINT>{WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED}));
}

TEST_F(WindowTest, DestructionOrderParentsFirstThenChildrenNcDestroyReversed) {
  HWND top = MakeTopLevel();
  HWND child = MakeChild(top, RECT{0, 0, 10, 10});
  HWND grandChild = MakeChild(child, RECT{0, 0, 5, 5});
  HWND owned = MakeTopLevel(WS_POPUP, RECT{0, 0, 20, 20}, top);
  Recorder::Get().Clear();
  // Expected order: the owned popup is destroyed completely first. WM_DESTROY then runs top-down
  // (top, child, grandchild), and WM_NCDESTROY runs bottom-up.
  ASSERT_TRUE(DestroyWindow(top));
  std::vector<std::pair<HWND, UINT>> order;
  for (auto& s : Recorder::Get().All())
    if (s.msg == WM_DESTROY || s.msg == WM_NCDESTROY) order.emplace_back(s.wnd, s.msg);
  std::vector<std::pair<HWND, UINT>> expected = {
      {owned, WM_DESTROY},      {owned, WM_NCDESTROY},      {top, WM_DESTROY},     {child, WM_DESTROY},
      {grandChild, WM_DESTROY}, {grandChild, WM_NCDESTROY}, {child, WM_NCDESTROY}, {top, WM_NCDESTROY}};
  EXPECT_EQ(order, expected);
  for (HWND h : {top, child, grandChild, owned}) EXPECT_FALSE(IsWindow(h));
}

TEST_F(WindowTest, WindowLongsSubclassingAndExtraBytes) {
  HWND top = MakeTopLevel();
  static WNDPROC previous = nullptr;
  static int subclassed = 0;
  // `previous` is static because the lambda must capture nothing to convert to a WNDPROC through
  // unary +. It still reaches the saved procedure.
  previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
      top, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_USER + 1) ++subclassed;
        return CallWindowProcW(previous, h, m, w, l);
      })));
  // SetWindowLongPtrW answers the old procedure, which is the recording one.
  EXPECT_EQ(previous, &RecordingProc);
  Recorder::Get().Clear();
  SendMessageW(top, WM_USER + 1, 0, 0);
  EXPECT_EQ(subclassed, 1);
  // With no ignore list, only WM_USER + 1 is logged, once: the subclass passed it on a single
  // time.
  EXPECT_EQ(Recorder::Get().Messages(top), std::vector<UINT>{WM_USER + 1});

  // The first set answers the previous value, which starts at zero.
  EXPECT_EQ(SetWindowLongPtrW(top, GWLP_USERDATA, 1234), 0);
  EXPECT_EQ(GetWindowLongPtrW(top, GWLP_USERDATA), 1234);
  // The 8-byte value at offset 8 fills the last eight of the class's 16 extra bytes.
  SetWindowLongPtrW(top, 8, 0x1122334455667788LL);
  EXPECT_EQ(GetWindowLongPtrW(top, 8), 0x1122334455667788LL);
  EXPECT_EQ(GetWindowLongPtrW(top, 16), 0);  // past the class's extra bytes

  Recorder::Get().Clear();
  LONG_PTR style = GetWindowLongPtrW(top, GWL_STYLE);
  SetWindowLongPtrW(top, GWL_STYLE, style | WS_VSCROLL);
  // Changing GWL_STYLE sends the changing/changed pair and nothing else.
  EXPECT_EQ(Recorder::Get().Messages(top), (std::vector<UINT>{WM_STYLECHANGING, WM_STYLECHANGED}));
  EXPECT_TRUE(GetWindowLongPtrW(top, GWL_STYLE) & WS_VSCROLL);
}

TEST_F(WindowTest, TreeLookupsAndProperties) {
  HWND top = MakeTopLevel();
  SetWindowTextW(top, u"Main Window");
  HWND a = MakeChild(top, RECT{0, 0, 10, 10}, WS_CHILD, 1);
  HWND b = MakeChild(top, RECT{0, 0, 10, 10}, WS_CHILD, 2);
  HWND inner = MakeChild(a, RECT{0, 0, 5, 5}, WS_CHILD, 3);
  // Children keep creation order, which is the tab order.
  EXPECT_EQ(GetWindow(top, GW_CHILD), a);
  EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), b);
  EXPECT_EQ(GetWindow(b, GW_HWNDPREV), a);
  EXPECT_EQ(GetParent(inner), a);
  EXPECT_EQ(GetAncestor(inner, GA_ROOT), top);
  EXPECT_TRUE(IsChild(top, inner));
  EXPECT_EQ(GetDlgItem(top, 2), b);

  EXPECT_EQ(FindWindowW(u"qfrecording", u"Main Window"), top);  // class names ignore case
  EXPECT_EQ(FindWindowW(nullptr, u"main window"), nullptr);     // titles do not
  EXPECT_EQ(FindWindowExW(top, a, RecordingClass(), nullptr), b);

  std::vector<HWND> all;
  EnumChildWindows(
      top, [](HWND h, LPARAM p) { return reinterpret_cast<std::vector<HWND>*>(p)->push_back(h), TRUE; },
      reinterpret_cast<LPARAM>(&all));
  // Enumeration goes depth-first: a's child `inner` comes before the sibling b.
  EXPECT_EQ(all, (std::vector<HWND>{a, inner, b}));

  char16_t name[64];
  // The count excludes the terminator: "QfRecording" has 11 characters.
  EXPECT_EQ(GetClassNameW(b, name, 64), 11);
  EXPECT_EQ(std::u16string(name), u"QfRecording");
  // A buffer of 3 holds two characters plus the terminator, so the call answers 2.
  EXPECT_EQ(GetClassNameW(b, name, 3), 2);  // truncated, always terminated
  EXPECT_EQ(std::u16string(name), u"Qf");

  int x = 1;
  int y = 2;
  EXPECT_TRUE(SetPropW(top, u"Rec", &x));
  EXPECT_TRUE(SetPropW(top, u"Rec", &y));  // the newest value replaces the old one
  EXPECT_EQ(GetPropW(top, u"Rec"), &y);
  EXPECT_EQ(RemovePropW(top, u"Rec"), &y);
  EXPECT_EQ(GetPropW(top, u"Rec"), nullptr);
}

TEST_F(WindowTest, MaximizeAndRestoreUseTheWorkArea) {
  HWND top = MakeTopLevel(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  ShowWindow(top, SW_SHOWMAXIMIZED);
  EXPECT_TRUE(IsZoomed(top));
  RECT r;
  GetWindowRect(top, &r);
  RECT work;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // The maximized window overhangs the work area by 4 on the left and the bottom.
  EXPECT_EQ(r.left, work.left - 4);
  EXPECT_EQ(r.bottom, work.bottom + 4);
  ShowWindow(top, SW_RESTORE);
  GetWindowRect(top, &r);
  // Restoring returns to the 100,100–500,400 rectangle given at creation.
  EXPECT_EQ(r.left, 100);
  EXPECT_EQ(r.right, 500);
  EXPECT_FALSE(IsZoomed(top));
  ShowWindow(top, SW_MINIMIZE);
  EXPECT_TRUE(IsIconic(top));
  // Restoring from minimized also brings back the original top edge.
  ShowWindow(top, SW_RESTORE);
  GetWindowRect(top, &r);
  EXPECT_EQ(r.top, 100);
}

TEST_F(WindowTest, HidingTheActiveWindowActivatesItsOwner) {
  HWND owner = MakeTopLevel(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  HWND popup = MakeTopLevel(WS_POPUP | WS_CAPTION | WS_VISIBLE, RECT{150, 150, 300, 300}, owner);
  // The popup, shown last, becomes active and is the owner's last active popup.
  EXPECT_EQ(GetActiveWindow(), popup);
  EXPECT_EQ(GetWindow(popup, GW_OWNER), owner);
  EXPECT_EQ(GetLastActivePopup(owner), popup);
  // Hiding the active popup moves both activation and focus to its owner.
  ShowWindow(popup, SW_HIDE);
  EXPECT_EQ(GetActiveWindow(), owner);
  EXPECT_EQ(GetFocus(), owner);
}
