// The desktop side of the X11 presenter: shaped and layered windows, cursor shapes and
// the clipboard shared with other X clients, against a private Xvfb server.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "XvfbServer.h"
#include "platform/gdi/Gdi.h"
#include "platform/present/Surface.h"
#include "platform/testkit/Input.h"
#include "platform/user/UserHooks.h"
#include "platform/user/WinUser.h"

// Last: the X headers define short macros (None, Bool) that clash with other headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>

namespace {

// Fills the whole client area with the colour kept in the window's user data when asked to erase,
// and returns 1 so the background counts as erased; every other message goes to the default
// procedure.
LRESULT ColourProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_ERASEBKGND) {
    RECT all;
    GetClientRect(h, &all);
    // A brush is made and deleted on each erase, so the fill always uses the colour stored at that
    // moment.
    HBRUSH brush = CreateSolidBrush(static_cast<COLORREF>(GetWindowLongPtrW(h, GWLP_USERDATA)));
    FillRect(reinterpret_cast<HDC>(w), &all, brush);
    DeleteObject(brush);
    return 1;
  }
  return DefWindowProcW(h, m, w, l);
}

// Makes a visible coloured window: a popup when there is no parent, otherwise a child placed in
// the parent's client coordinates. The class is registered once per process through the static
// flag.
HWND MakeColoured(HWND parent, RECT r, COLORREF colour, DWORD exStyle = 0) {
  static bool registered = false;
  if (!registered) {
    WNDCLASSEXW wc;
    wc.lpszClassName = u"QfX11Coloured";
    wc.lpfnWndProc = ColourProc;
    RegisterClassExW(&wc);
    registered = true;
  }
  DWORD style = (parent ? WS_CHILD : WS_POPUP) | WS_VISIBLE;
  HWND h = CreateWindowExW(exStyle, u"QfX11Coloured", u"", style, r.left, r.top, r.right - r.left,
                           r.bottom - r.top, parent, nullptr, nullptr, nullptr);
  // The colour is stored only after the window exists. The invalidate with erase set makes the
  // next paint fill it with this colour, even if an earlier erase had nothing stored yet.
  SetWindowLongPtrW(h, GWLP_USERDATA, static_cast<LONG_PTR>(colour));
  InvalidateRect(h, nullptr, TRUE);
  return h;
}

// Waits (bounded) for an event of a type on a connection of the test's own.
bool WaitEvent(Display* d, int type, XEvent& ev, int timeoutMs = 3000) {
  // Events of other types read while waiting are dropped. Callers should expect nothing else on
  // this connection while they wait.
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    while (XPending(d)) {
      XNextEvent(d, &ev);
      if (ev.type == type) return true;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    // Gives up once the remaining time reaches zero. With the default of 3000 ms, an event that
    // never comes costs about three seconds.
    if (left.count() <= 0) return false;
    // Sleeps until the connection's socket has data or the time left runs out, then loops back so
    // XPending reads what arrived.
    pollfd pfd{ConnectionNumber(d), POLLIN, 0};
    poll(&pfd, 1, static_cast<int>(left.count()));
  }
}

// Input reaches us on the presenter's event thread: waits (bounded) until what it posts
// shows, pumping this thread's queue meanwhile.
bool SettleUntil(const std::function<bool()>& done) {
  // Each turn reads back one pixel from the presenter, as the cursor test does, so the presenter's
  // pending work is done before this thread's queue is pumped and the condition is checked.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (std::chrono::steady_clock::now() < end) {
    qf::present::ReadBackX11Screen(RECT{0, 0, 1, 1});
    qf::testkit::PumpMessages();
    if (done()) return true;
    std::this_thread::yield();
  }
  return false;
}

class X11Desktop : public ::testing::Test {
 protected:
  // One server, one presenter and one outside connection serve the whole suite. If Xvfb gives no
  // display name, `started_` stays false and `other_` stays null, and SetUp then skips every test.
  static void SetUpTestSuite() {
    server_ = new x11test::XvfbServer();
    if (server_->Display().empty()) return;
    // DISPLAY must point at the private server before the presenter starts, so that it connects
    // there and not to any desktop the tests run under.
    setenv("DISPLAY", server_->Display().c_str(), 1);
    started_ = qf::present::StartX11Presenter();
    other_ = XOpenDisplay(server_->Display().c_str());
  }
  static void TearDownTestSuite() {
    if (other_) XCloseDisplay(other_);
    qf::present::StopX11Presenter();
    delete server_;
  }
  // The 1x1 window is never mapped. It only serves as the outside client's selection requestor
  // and, in the clipboard test, as the selection owner.
  void SetUp() override {
    if (!started_ || !other_) GTEST_SKIP() << "Xvfb did not start";
    otherWindow_ = XCreateSimpleWindow(other_, DefaultRootWindow(other_), 0, 0, 1, 1, 0, 0, 0);
  }
  void TearDown() override {
    if (other_ && otherWindow_) XDestroyWindow(other_, otherWindow_);
    // Destroys every top-level window left by the test, so each test starts on a bare desktop; the
    // pointer test counts on that.
    EnumWindows([](HWND h, LPARAM) { return DestroyWindow(h), TRUE; }, 0);
    qf::testkit::PumpMessages();
  }

  // Another X client reads the CLIPBOARD selection as `target`.
  std::string ReadAsOtherClient(const char* target, Atom* type = nullptr) {
    // The owner is asked to convert the selection into QF_TEST_PROP on `otherWindow_`. A
    // SelectionNotify with no property, or none within the wait, means the owner refused.
    Atom clipboard = XInternAtom(other_, "CLIPBOARD", False);
    Atom prop = XInternAtom(other_, "QF_TEST_PROP", False);
    XConvertSelection(other_, clipboard, XInternAtom(other_, target, False), prop, otherWindow_, CurrentTime);
    XFlush(other_);
    XEvent ev;
    if (!WaitEvent(other_, SelectionNotify, ev) || ev.xselection.property == None) return "<refused>";
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Reading with delete set removes the property, so the next request cannot see stale data. Up
    // to 1 << 16 32-bit units are read.
    XGetWindowProperty(other_, otherWindow_, prop, 0, 1 << 16, True, AnyPropertyType, &actual, &format,
                       &count, &after, &data);
    std::string out;
    // Atom lists, such as the answer to TARGETS, come back as names each followed by a space, for
    // example "TARGETS UTF8_STRING ". Anything else comes back as raw bytes.
    if (actual == XA_ATOM && data) {
      auto* atoms = reinterpret_cast<Atom*>(data);
      for (unsigned long i = 0; i < count; ++i) {
        char* name = XGetAtomName(other_, atoms[i]);
        out += std::string(name) + " ";
        XFree(name);
      }
    } else if (data) {
      out.assign(reinterpret_cast<char*>(data), count);
    }
    if (data) XFree(data);
    if (type) *type = actual;
    return out;
  }

  // Shared by all tests of the suite; set in SetUpTestSuite and released in TearDownTestSuite.
  static x11test::XvfbServer* server_;
  static bool started_;
  static Display* other_;
  ::Window otherWindow_ = 0;
};

x11test::XvfbServer* X11Desktop::server_ = nullptr;
bool X11Desktop::started_ = false;
Display* X11Desktop::other_ = nullptr;

}  // namespace

TEST_F(X11Desktop, ShapedKeyedAndTranslucentWindowsShowAsOnTheSoftwareScreen) {
  RECT area{100, 100, 300, 300};
  MakeColoured(nullptr, area, RGB(0, 0, 255));
  HWND shaped = MakeColoured(nullptr, RECT{120, 120, 220, 220}, RGB(255, 0, 0));
  SetWindowRgn(shaped, CreateEllipticRgn(0, 0, 100, 100), TRUE);
  HWND keyed = MakeColoured(nullptr, RECT{200, 120, 280, 200}, RGB(255, 0, 255), WS_EX_LAYERED);
  MakeColoured(keyed, RECT{40, 0, 80, 80}, RGB(0, 255, 0));
  SetLayeredWindowAttributes(keyed, RGB(255, 0, 255), 255, LWA_COLORKEY);
  HWND translucent = MakeColoured(nullptr, RECT{150, 220, 290, 290}, RGB(255, 255, 0), WS_EX_LAYERED);
  SetLayeredWindowAttributes(translucent, 0, 96, LWA_ALPHA);
  qf::testkit::PumpMessages();

  // The software composition and the X read-back cover the same 200x200 area. Only the low 24 bits
  // are compared, so the top byte of each pixel is ignored.
  auto soft = qf::present::ComposeScreen(area);
  auto shown = qf::present::ReadBackX11Screen(area);
  ASSERT_EQ(shown.width, soft.width);
  ASSERT_EQ(shown.height, soft.height);
  int differing = 0;
  for (int y = 0; y < soft.height; ++y)
    for (int x = 0; x < soft.width; ++x)
      differing += (shown.Row(y)[x] & 0xFFFFFF) != (soft.Row(y)[x] & 0xFFFFFF);
  EXPECT_EQ(differing, 0);
  // The software screen itself has what each kind of window asks for.
  EXPECT_EQ(soft.Row(22)[22] & 0xFFFFFF, 0x0000FFu);   // the shaped window's cut corner
  EXPECT_EQ(soft.Row(70)[70] & 0xFFFFFF, 0xFF0000u);   // inside its ellipse
  // Screen (210,140) is local (10,20) of the keyed window, where its own magenta is the key
  // colour. Screen (250,140) falls in its green child at local x 40..80, which is kept.
  EXPECT_EQ(soft.Row(40)[110] & 0xFFFFFF, 0x0000FFu);  // the keyed-out half
  EXPECT_EQ(soft.Row(40)[150] & 0xFFFFFF, 0x00FF00u);  // the kept half
  // Screen (250,250) is in the yellow window at alpha 96. Red and green are 255*96/255 = 96, and
  // blue is 255*(255-96)/255 = 159 from the blue window below.
  EXPECT_EQ(soft.Row(150)[150] & 0xFFFFFF, (96u << 16) | (96u << 8) | 159u);  // yellow over blue
}

TEST_F(X11Desktop, CursorShapesFollowTheWindowManagersCursor) {
  // The white window covers (50,50), so once the pointer is warped there the cursor the server
  // shows is the one this program sets.
  MakeColoured(nullptr, RECT{0, 0, 200, 200}, RGB(255, 255, 255));
  qf::testkit::PumpMessages();
  XWarpPointer(other_, None, DefaultRootWindow(other_), 0, 0, 0, 0, 50, 50);
  XSync(other_, False);
  // Returns the cursor's ARGB pixels followed by its width and height, so that sprites of
  // different sizes never compare equal. The result is empty if XFixes gives no image.
  auto image = [&](HCURSOR c) {
    SetCursor(c);
    qf::present::ReadBackX11Screen(RECT{0, 0, 1, 1});  // the presenter's requests are done
    XSync(other_, False);
    std::vector<unsigned long> pixels;
    if (XFixesCursorImage* img = XFixesGetCursorImage(other_)) {
      pixels.assign(img->pixels, img->pixels + img->width * img->height);
      pixels.push_back(img->width);
      pixels.push_back(img->height);
      XFree(img);
    }
    return pixels;
  };
  auto ibeam = image(LoadCursorW(nullptr, IDC_IBEAM));
  auto hand = image(MakeIntCursor(IDC_HAND_ID));
  auto arrow = image(LoadCursorW(nullptr, IDC_ARROW));
  ASSERT_FALSE(ibeam.empty());
  EXPECT_NE(ibeam, hand);
  EXPECT_NE(ibeam, arrow);
  EXPECT_EQ(image(LoadCursorW(nullptr, IDC_IBEAM)), ibeam);
  // No cursor: nothing of the sprite is opaque.
  auto none = image(nullptr);
  ASSERT_GE(none.size(), 2u);
  bool anyOpaque = false;
  // Checks the alpha byte of every pixel, stopping before the two trailing size entries.
  for (std::size_t i = 0; i + 2 < none.size(); ++i) anyOpaque |= (none[i] >> 24) != 0;
  EXPECT_FALSE(anyOpaque);
  // Leaves the arrow cursor set for the tests that follow.
  SetCursor(LoadCursorW(nullptr, IDC_ARROW));
}

TEST_F(X11Desktop, ClipboardIsTheClipboardSelectionOfTheDesktop) {
  // Our text, read by another client in each target it may ask for.
  const std::u16string text = u"Gr\u00fc\u00dfe \u2713";
  ASSERT_TRUE(qf::user::SetClipboardText(text));
  Atom type = None;
  // The UTF-16 text comes back as UTF-8: ü is C3 BC, ß is C3 9F and ✓ is E2 9C 93. The reply is
  // also typed UTF8_STRING.
  EXPECT_EQ(ReadAsOtherClient("UTF8_STRING", &type),
            "Gr\xc3\xbc\xc3\x9f"
            "e \xe2\x9c\x93");
  EXPECT_EQ(type, XInternAtom(other_, "UTF8_STRING", False));
  EXPECT_EQ(ReadAsOtherClient("TEXT"),
            "Gr\xc3\xbc\xc3\x9f"
            "e \xe2\x9c\x93");
  // STRING is Latin-1. ü and ß become the single bytes FC and DF, and ✓, which has no Latin-1
  // form, becomes '?'.
  EXPECT_EQ(ReadAsOtherClient("STRING"),
            "Gr\xfc\xdf"
            "e ?");
  std::string targets = ReadAsOtherClient("TARGETS");
  EXPECT_NE(targets.find("UTF8_STRING"), std::string::npos);
  EXPECT_EQ(ReadAsOtherClient("image/png"), "<refused>");

  // Another client copies: we read its text, waiting while it answers.
  Atom clipboard = XInternAtom(other_, "CLIPBOARD", False);
  // The outside client takes the clipboard. The sync makes sure the server records the new owner
  // before this program asks for the text.
  XSetSelectionOwner(other_, clipboard, otherWindow_, CurrentTime);
  XSync(other_, False);
  // Answers exactly one SelectionRequest by writing UTF-8 into the requestor's property and
  // sending SelectionNotify. GetClipboardText on this thread blocks until that answer arrives or
  // its wait runs out.
  std::thread owner([&] {
    XEvent ev;
    if (!WaitEvent(other_, SelectionRequest, ev)) return;
    const XSelectionRequestEvent& req = ev.xselectionrequest;
    std::string bytes = "from X \xc3\xbc";
    XChangeProperty(other_, req.requestor, req.property, XInternAtom(other_, "UTF8_STRING", False), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(bytes.data()),
                    static_cast<int>(bytes.size()));
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.requestor = req.requestor;
    reply.selection = req.selection;
    reply.target = req.target;
    reply.property = req.property;
    reply.time = req.time;
    XSendEvent(other_, req.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(other_);
  });
  EXPECT_EQ(qf::user::GetClipboardText(), u"from X \u00fc");
  owner.join();

  // An owner that never answers costs a bounded wait and gives no text.
  qf::present::SetX11ClipboardWait(100);
  // The outside window still owns the selection, but no thread answers any more. The read ends
  // after the 100 wait set above and yields nothing.
  EXPECT_EQ(qf::user::GetClipboardText(), u"");
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  // When it goes away the clipboard is empty, not our older text.
  XDestroyWindow(other_, otherWindow_);
  otherWindow_ = 0;
  XSync(other_, False);
  EXPECT_EQ(qf::user::GetClipboardText(), u"");
  // Sets the wait back to 1000, so later clipboard reads are not cut short by the 100 set above.
  qf::present::SetX11ClipboardWait(1000);
}

namespace {

// The X window of the desktop whose full title is `utf8` (0 when none).
::Window FindByTitle(Display* d, const std::string& utf8) {
  ::Window root = 0, parent = 0, found = 0;
  ::Window* children = nullptr;
  // Only direct children of the root are searched. The first one whose _NET_WM_NAME is exactly
  // `utf8`, up to 256 units read, wins.
  unsigned count = 0;
  XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count);
  Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
  for (unsigned i = 0; i < count && !found; ++i) {
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, children[i], netName, 0, 256, False, AnyPropertyType, &type, &format, &n,
                           &after, &data) == Success &&
        data && std::string(reinterpret_cast<char*>(data), n) == utf8)
      found = children[i];
    if (data) XFree(data);
  }
  if (children) XFree(children);
  return found;
}

}  // namespace

TEST_F(X11Desktop, TitlesReachTheDesktopInUtf8) {
  HWND h = MakeColoured(nullptr, RECT{10, 10, 60, 60}, RGB(0, 0, 0));
  SetWindowTextW(h, u"Gr\u00fc\u00dfe \u2713");
  // The one-pixel read-back lets the presenter's title change reach the server before another
  // client looks for it.
  qf::present::ReadBackX11Screen(RECT{0, 0, 1, 1});
  EXPECT_NE(FindByTitle(other_,
                        "Gr\xc3\xbc\xc3\x9f"
                        "e \xe2\x9c\x93"),
            0u);
}

TEST_F(X11Desktop, KeysTypeTheirCharacters) {
  // The window procedure is a lambda with no captures, so what it records lives in statics. These
  // are cleared at the start of each run.
  static std::u16string typed;
  static std::vector<WPARAM> keys;
  typed.clear();
  keys.clear();
  WNDCLASSEXW wc;
  wc.lpszClassName = u"QfX11Typist";
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_CHAR) typed += static_cast<char16_t>(w);
    if (m == WM_KEYDOWN) keys.push_back(w);
    return DefWindowProcW(h, m, w, l);
  };
  RegisterClassExW(&wc);
  HWND h = CreateWindowExW(0, u"QfX11Typist", u"Typist", WS_POPUP | WS_VISIBLE, 20, 20, 80, 40, nullptr,
                           nullptr, nullptr, nullptr);
  SetFocus(h);
  qf::present::ReadBackX11Screen(RECT{0, 0, 1, 1});
  ::Window xw = FindByTitle(other_, "Typist");
  ASSERT_NE(xw, 0u);
  // A letter goes as a key (typed through TranslateMessage), a comma as its character.
  for (KeySym ks : {static_cast<KeySym>(XK_a), static_cast<KeySym>(XK_comma)}) {
    XKeyEvent key{};
    key.type = KeyPress;
    key.display = other_;
    key.window = xw;
    key.root = DefaultRootWindow(other_);
    key.keycode = XKeysymToKeycode(other_, ks);
    key.same_screen = True;
    XSendEvent(other_, xw, False, KeyPressMask, reinterpret_cast<XEvent*>(&key));
    key.type = KeyRelease;
    XSendEvent(other_, xw, False, KeyReleaseMask, reinterpret_cast<XEvent*>(&key));
  }
  XSync(other_, False);
  SettleUntil([] { return typed.size() >= 2; });
  // 'a' arrives as WM_KEYDOWN with virtual key 'A' and becomes the char 'a'. The comma adds no
  // WM_KEYDOWN, only its character, so `typed` is "a,".
  EXPECT_EQ(keys, std::vector<WPARAM>{'A'});
  EXPECT_EQ(typed, u"a,");
}

TEST_F(X11Desktop, PointerLeavingOurWindowsIsSeen) {
  HWND h = MakeColoured(nullptr, RECT{300, 300, 400, 400}, RGB(0, 0, 0));
  qf::testkit::PumpMessages();
  XWarpPointer(other_, None, DefaultRootWindow(other_), 0, 0, 0, 0, 350, 350);
  XSync(other_, False);
  POINT p;
  // The warp goes to (350,350), inside the window at 300..400. This waits until this program's
  // idea of the cursor position has caught up.
  SettleUntil([&] { return GetCursorPos(&p) && p.x == 350; });
  EXPECT_EQ(p.x, 350);
  EXPECT_EQ(WindowFromPoint(p), h);
  // Out onto the bare desktop: the window manager knows the pointer is no longer over us.
  XWarpPointer(other_, None, DefaultRootWindow(other_), 0, 0, 0, 0, 700, 700);
  XSync(other_, False);
  SettleUntil([&] { return GetCursorPos(&p) && p.x != 350; });
  EXPECT_EQ(WindowFromPoint(p), nullptr) << p.x << "," << p.y;
}
