// The X11 presenter: each visible top-level window becomes an undecorated X11 window
// (the window manager draws its own caption and frame into the surface), its surface is
// put on screen after painting, and X input turns into the window manager's input.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/present/Surface.h"
#include "platform/rtl/UString.h"
#include "platform/user/UserHooks.h"

namespace qf::present {

namespace {

int KeysymToVk(KeySym ks) {
  if (ks >= XK_a && ks <= XK_z) return static_cast<int>('A' + (ks - XK_a));
  if (ks >= XK_A && ks <= XK_Z) return static_cast<int>('A' + (ks - XK_A));
  if (ks >= XK_0 && ks <= XK_9) return static_cast<int>('0' + (ks - XK_0));
  if (ks >= XK_F1 && ks <= XK_F12) return static_cast<int>(VK_F1 + (ks - XK_F1));
  switch (ks) {
    case XK_Return:
    case XK_KP_Enter:
      return VK_RETURN;
    case XK_Escape:
      return VK_ESCAPE;
    case XK_BackSpace:
      return VK_BACK;
    case XK_Tab:
      return VK_TAB;
    case XK_space:
      return VK_SPACE;
    case XK_Shift_L:
    case XK_Shift_R:
      return VK_SHIFT;
    case XK_Control_L:
    case XK_Control_R:
      return VK_CONTROL;
    case XK_Alt_L:
    case XK_Alt_R:
      return VK_MENU;
    case XK_Left:
      return VK_LEFT;
    case XK_Right:
      return VK_RIGHT;
    case XK_Up:
      return VK_UP;
    case XK_Down:
      return VK_DOWN;
    case XK_Home:
      return VK_HOME;
    case XK_End:
      return VK_END;
    case XK_Prior:
      return VK_PRIOR;
    case XK_Next:
      return VK_NEXT;
    case XK_Delete:
      return VK_DELETE;
    case XK_Insert:
      return VK_INSERT;
    default:
      return 0;
  }
}

// What a layered window asks of the screen: its alpha and colour key (none when the
// window is not layered).
struct Layering {
  bool keyed = false;
  std::uint32_t key = 0;
  BYTE alpha = 255;
};

Layering LayeringOf(HWND wnd) {
  Layering l;
  COLORREF key = 0;
  BYTE alpha = 255;
  DWORD flags = 0;
  if (!(GetWindowLongPtrW(wnd, GWL_EXSTYLE) & WS_EX_LAYERED) ||
      !GetLayeredWindowAttributes(wnd, &key, &alpha, &flags))
    return l;
  l.keyed = (flags & LWA_COLORKEY) != 0;
  l.key = ToPixel(key) & 0xFFFFFF;
  if (flags & LWA_ALPHA) l.alpha = alpha;
  return l;
}

// The window region as X rectangles (empty optional: no region, the whole window shows).
bool RegionRectangles(HWND wnd, std::vector<XRectangle>& out) {
  HRGN rgn = CreateRectRgn(0, 0, 0, 0);
  bool has = GetWindowRgn(wnd, rgn) != ERROR;
  if (has) {
    DWORD size = GetRegionData(rgn, 0, nullptr);
    std::vector<std::uint8_t> buffer(std::max<DWORD>(size, sizeof(RGNDATAHEADER)));
    auto* data = reinterpret_cast<RGNDATA*>(buffer.data());
    if (size >= sizeof(RGNDATAHEADER) && GetRegionData(rgn, size, data) == size) {
      const auto* r = reinterpret_cast<const RECT*>(data->Buffer);
      for (DWORD i = 0; i < data->rdh.nCount; ++i)
        out.push_back(XRectangle{static_cast<short>(r[i].left), static_cast<short>(r[i].top),
                                 static_cast<unsigned short>(r[i].right - r[i].left),
                                 static_cast<unsigned short>(r[i].bottom - r[i].top)});
    }
  }
  DeleteObject(rgn);
  return has;
}

// The X cursor-font shape closest to a standard cursor (custom cursors show the arrow).
unsigned FontCursorFor(HCURSOR cursor) {
  switch (static_cast<WORD>(reinterpret_cast<std::uintptr_t>(cursor))) {
    case IDC_IBEAM_ID:
      return XC_xterm;
    case IDC_WAIT_ID:
    case IDC_APPSTARTING_ID:
      return XC_watch;
    case IDC_CROSS_ID:
      return XC_crosshair;
    case IDC_UPARROW_ID:
      return XC_sb_up_arrow;
    case IDC_SIZENWSE_ID:
      return XC_bottom_right_corner;
    case IDC_SIZENESW_ID:
      return XC_bottom_left_corner;
    case IDC_SIZEWE_ID:
      return XC_sb_h_double_arrow;
    case IDC_SIZENS_ID:
      return XC_sb_v_double_arrow;
    case IDC_SIZEALL_ID:
      return XC_fleur;
    case IDC_NO_ID:
      return XC_circle;
    case IDC_HAND_ID:
      return XC_hand2;
    case IDC_HELP_ID:
      return XC_question_arrow;
    default:
      return XC_left_ptr;
  }
}

// The character a key press types with the modifiers held (0 for none): Latin-1 keysyms
// are their own code, others carry the code point in the low 24 bits.
char16_t TypedChar(XKeyEvent& key) {
  char buffer[8];
  KeySym ks = NoSymbol;
  XLookupString(&key, buffer, sizeof buffer, &ks, nullptr);
  if (ks >= 0x20 && ks <= 0xFF && ks != 0x7F) return static_cast<char16_t>(ks);
  if ((ks & 0xFF000000) == 0x01000000 && (ks & 0xFFFFFF) <= 0xFFFF) return static_cast<char16_t>(ks & 0xFFFF);
  return 0;
}

// Latin-1 for the old STRING target (characters beyond it become '?').
std::string ToLatin1(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out += c < 0x100 ? static_cast<char>(c) : '?';
  return out;
}

std::u16string FromLatin1(const std::string& text) {
  std::u16string out;
  for (char c : text) out += static_cast<char16_t>(static_cast<unsigned char>(c));
  return out;
}

std::atomic<int>& ClipboardWaitMs() {
  static std::atomic<int> ms{1000};
  return ms;
}

class X11Presenter : public Presenter, public user::ClipboardBridge {
 public:
  explicit X11Presenter(Display* display) : display_(display) {
    int eventBase = 0;
    int errorBase = 0;
    hasShape_ = XShapeQueryExtension(display_, &eventBase, &errorBase) != 0;
    clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
    utf8_ = XInternAtom(display_, "UTF8_STRING", False);
    text_ = XInternAtom(display_, "TEXT", False);
    targets_ = XInternAtom(display_, "TARGETS", False);
    transfer_ = XInternAtom(display_, "QF_CLIPBOARD", False);
    // An unmapped window owns the selection and receives the answers of other owners.
    XSetWindowAttributes attrs{};
    selectionWindow_ = XCreateWindow(display_, RootWindow(display_, DefaultScreen(display_)), -10, -10, 1, 1,
                                     0, 0, InputOnly, CopyFromParent, 0, &attrs);
    thread_ = std::thread([this] { EventLoop(); });
  }

  ~X11Presenter() override {
    stop_ = true;
    thread_.join();
    XLockDisplay(display_);
    XDestroyWindow(display_, selectionWindow_);
    for (auto& [h, w] : windows_) XDestroyWindow(display_, w);
    for (auto& [shape, c] : cursors_) XFreeCursor(display_, c);
    XUnlockDisplay(display_);
    XCloseDisplay(display_);
  }

  void WindowShown(HWND wnd) override {
    RECT r;
    if (!GetWindowRect(wnd, &r)) return;
    Surface shot = CaptureWindow(wnd);
    Layering layering = LayeringOf(wnd);
    XLockDisplay(display_);
    ::Window xw = EnsureWindowLocked(wnd, r);
    ApplyShapeLocked(wnd, xw, shot, layering);
    if (current_ != None) XDefineCursor(display_, xw, current_);
    XMapRaised(display_, xw);
    XFlush(display_);
    XUnlockDisplay(display_);
    TitleChanged(wnd);  // a title given at creation
    SurfaceChanged(wnd);
  }

  void WindowHidden(HWND wnd) override {
    XLockDisplay(display_);
    if (auto it = windows_.find(wnd); it != windows_.end()) XUnmapWindow(display_, it->second);
    XFlush(display_);
    XUnlockDisplay(display_);
    RepresentOthers(wnd);
  }

  void WindowMoved(HWND wnd) override {
    RECT r;
    if (!GetWindowRect(wnd, &r)) return;
    XLockDisplay(display_);
    if (auto it = windows_.find(wnd); it != windows_.end())
      XMoveResizeWindow(display_, it->second, r.left, r.top,
                        static_cast<unsigned>(std::max<LONG>(1, r.right - r.left)),
                        static_cast<unsigned>(std::max<LONG>(1, r.bottom - r.top)));
    XFlush(display_);
    XUnlockDisplay(display_);
    RepresentOthers(wnd);
  }

  void WindowDestroyed(HWND wnd) override {
    XLockDisplay(display_);
    if (auto it = windows_.find(wnd); it != windows_.end()) {
      byX_.erase(it->second);
      shapes_.erase(wnd);
      XDestroyWindow(display_, it->second);
      windows_.erase(it);
    }
    XFlush(display_);
    XUnlockDisplay(display_);
    RepresentOthers(wnd);
  }

  void SurfaceChanged(HWND wnd) override {
    // One window at a time: a translucent window's blend must never be put after a newer
    // one composed by another thread (the event thread answers exposures meanwhile).
    std::lock_guard present(presentMutex_);
    Surface shot = CaptureWindow(wnd);
    if (shot.width <= 0 || shot.height <= 0) return;
    bool reshaped = false;
    Layering layering = LayeringOf(wnd);
    if (layering.alpha != 255) BlendOverBelow(wnd, layering, shot);
    XLockDisplay(display_);
    auto it = windows_.find(wnd);
    if (it != windows_.end()) {
      int screen = DefaultScreen(display_);
      XImage* image = XCreateImage(display_, DefaultVisual(display_, screen), 24, ZPixmap, 0,
                                   reinterpret_cast<char*>(shot.Data()), static_cast<unsigned>(shot.width),
                                   static_cast<unsigned>(shot.height), 32, 0);
      if (image) {
        XPutImage(display_, it->second, DefaultGC(display_, screen), image, 0, 0, 0, 0,
                  static_cast<unsigned>(shot.width), static_cast<unsigned>(shot.height));
        image->data = nullptr;  // the pixels belong to `shot`
        XDestroyImage(image);
      }
      // A colour key follows the pixels: the shape is cut again after each paint.
      if (layering.keyed) reshaped = ApplyShapeLocked(wnd, it->second, shot, layering);
      XFlush(display_);
    }
    XUnlockDisplay(display_);
    if (reshaped) RepresentOthers(wnd);
    if (layering.alpha == 255) RefreshTranslucent(wnd);
  }

  void ShapeChanged(HWND wnd) override {
    std::lock_guard present(presentMutex_);
    Surface shot = CaptureWindow(wnd);
    Layering layering = LayeringOf(wnd);
    XLockDisplay(display_);
    if (auto it = windows_.find(wnd); it != windows_.end()) ApplyShapeLocked(wnd, it->second, shot, layering);
    XUnlockDisplay(display_);
    SurfaceChanged(wnd);
    RepresentOthers(wnd);
  }

  void TitleChanged(HWND wnd) override {
    char16_t title[256];
    int n = GetWindowTextW(wnd, title, 256);
    std::u16string text(title, static_cast<std::size_t>(std::max(0, n)));
    // The old property takes Latin-1; desktops read the full title from _NET_WM_NAME.
    std::string latin1 = ToLatin1(text);
    std::string utf8 = WideToUTF8(text);
    XLockDisplay(display_);
    if (auto it = windows_.find(wnd); it != windows_.end()) {
      XStoreName(display_, it->second, latin1.c_str());
      XChangeProperty(display_, it->second, XInternAtom(display_, "_NET_WM_NAME", False), utf8_, 8,
                      PropModeReplace, reinterpret_cast<const unsigned char*>(utf8.data()),
                      static_cast<int>(utf8.size()));
    }
    XFlush(display_);
    XUnlockDisplay(display_);
  }

  // What the X server shows on the screen in a rectangle (all clients' windows).
  Surface ReadBackScreen(const RECT& area) {
    Surface out;
    // Exposures the server sent so far are answered first: the screen as it settles.
    XLockDisplay(display_);
    XSync(display_, False);
    XUnlockDisplay(display_);
    DrainEvents(false);
    std::lock_guard present(presentMutex_);
    XLockDisplay(display_);
    XSync(display_, False);
    ::Window root = RootWindow(display_, DefaultScreen(display_));
    XImage* image =
        XGetImage(display_, root, area.left, area.top, static_cast<unsigned>(area.right - area.left),
                  static_cast<unsigned>(area.bottom - area.top), AllPlanes, ZPixmap);
    if (image) {
      out.Resize(area.right - area.left, area.bottom - area.top);
      for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
          out.Row(y)[x] = 0xFF000000u | static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF);
      XDestroyImage(image);
    }
    XUnlockDisplay(display_);
    return out;
  }

  // ---- the clipboard as the CLIPBOARD selection ----
  void Claim(const std::u16string& text) override {
    {
      std::lock_guard lock(selectionMutex_);
      owned_ = text;
    }
    XLockDisplay(display_);
    XSetSelectionOwner(display_, clipboard_, selectionWindow_, CurrentTime);
    bool took = XGetSelectionOwner(display_, clipboard_) == selectionWindow_;
    XFlush(display_);
    XUnlockDisplay(display_);
    std::lock_guard lock(selectionMutex_);
    owning_ = took;
    lostOwnership_ = !took;
  }

  void Release() override {
    XLockDisplay(display_);
    if (XGetSelectionOwner(display_, clipboard_) == selectionWindow_)
      XSetSelectionOwner(display_, clipboard_, None, CurrentTime);
    XFlush(display_);
    XUnlockDisplay(display_);
    std::lock_guard lock(selectionMutex_);
    owning_ = false;
    owned_.clear();
  }

  bool FetchForeign(std::u16string& text) override {
    XLockDisplay(display_);
    ::Window owner = XGetSelectionOwner(display_, clipboard_);
    XUnlockDisplay(display_);
    if (owner == selectionWindow_) return false;
    if (owner == None) {
      // Another program took the clipboard and has gone: it is empty now.
      std::lock_guard lock(selectionMutex_);
      text.clear();
      return lostOwnership_;
    }
    // Ask for UTF-8 text first, then the old Latin-1 STRING.
    for (Atom target : {utf8_, static_cast<Atom>(XA_STRING)}) {
      std::string bytes;
      if (!Convert(target, bytes)) continue;
      text = target == utf8_ ? UTF8ToWide(bytes) : FromLatin1(bytes);
      return true;
    }
    text.clear();
    return true;
  }

  void CursorChanged(HCURSOR cursor) override {
    XLockDisplay(display_);
    current_ = XCursorLocked(cursor);
    for (auto& [h, xw] : windows_) XDefineCursor(display_, xw, current_);
    XFlush(display_);
    XUnlockDisplay(display_);
  }

  Surface ReadBack(HWND wnd) {
    Surface out;
    XLockDisplay(display_);
    XSync(display_, False);
    auto it = windows_.find(wnd);
    XWindowAttributes attrs;
    if (it != windows_.end() && XGetWindowAttributes(display_, it->second, &attrs)) {
      XImage* image = XGetImage(display_, it->second, 0, 0, static_cast<unsigned>(attrs.width),
                                static_cast<unsigned>(attrs.height), AllPlanes, ZPixmap);
      if (image) {
        out.Resize(attrs.width, attrs.height);
        for (int y = 0; y < attrs.height; ++y)
          for (int x = 0; x < attrs.width; ++x)
            out.Row(y)[x] = 0xFF000000u | static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF);
        XDestroyImage(image);
      }
    }
    XUnlockDisplay(display_);
    return out;
  }

 private:
  // Without a compositing manager X has no per-window opacity, so a translucent window
  // is composed here: its pixels blended over the software screen of the windows below.
  static void BlendOverBelow(HWND wnd, const Layering& layering, Surface& shot) {
    RECT r;
    if (!GetWindowRect(wnd, &r)) return;
    Surface below = ComposeBelow(wnd, r);
    if (below.width != shot.width || below.height != shot.height) return;
    std::uint32_t a = layering.alpha;
    for (int y = 0; y < shot.height; ++y) {
      std::uint32_t* s = shot.Row(y);
      const std::uint32_t* d = below.Row(y);
      for (int x = 0; x < shot.width; ++x) s[x] = BlendPixel(s[x], d[x], a);
    }
  }

  // Requests the selection as `target` and waits (bounded, real time: another program
  // answers) for the event thread to hand the bytes over.
  bool Convert(Atom target, std::string& bytes) {
    std::unique_lock lock(selectionMutex_);
    ++requestSerial_;
    std::uint64_t serial = requestSerial_;
    reply_.reset();
    lock.unlock();
    XLockDisplay(display_);
    XDeleteProperty(display_, selectionWindow_, transfer_);
    XConvertSelection(display_, clipboard_, target, transfer_, selectionWindow_, CurrentTime);
    XFlush(display_);
    XUnlockDisplay(display_);
    lock.lock();
    bool answered = selectionCv_.wait_for(lock, std::chrono::milliseconds(ClipboardWaitMs().load()),
                                          [&] { return reply_.has_value() && requestSerial_ == serial; });
    if (!answered || !*reply_) return false;
    bytes = std::move(replyBytes_);
    return true;
  }

  // Event thread: another program answered our request (property None: refused).
  void OnSelectionNotify(const XSelectionEvent& ev) {
    std::string bytes;
    bool ok = ev.property != None;
    if (ok) {
      XLockDisplay(display_);
      Atom type = None;
      int format = 0;
      unsigned long count = 0;
      unsigned long after = 0;
      unsigned char* data = nullptr;
      // Up to 16 MiB of text; incremental transfers are not taken.
      ok = XGetWindowProperty(display_, selectionWindow_, ev.property, 0, 4 << 20, True, AnyPropertyType,
                              &type, &format, &count, &after, &data) == Success &&
           format == 8 && type != XInternAtom(display_, "INCR", False);
      if (ok && data) bytes.assign(reinterpret_cast<char*>(data), count);
      if (data) XFree(data);
      XUnlockDisplay(display_);
    }
    std::lock_guard lock(selectionMutex_);
    reply_ = ok;
    replyBytes_ = std::move(bytes);
    selectionCv_.notify_all();
  }

  // Event thread: another program asks for the text this process owns.
  void OnSelectionRequest(const XSelectionRequestEvent& req) {
    std::u16string text;
    {
      std::lock_guard lock(selectionMutex_);
      text = owned_;
    }
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = req.display;
    reply.requestor = req.requestor;
    reply.selection = req.selection;
    reply.target = req.target;
    reply.time = req.time;
    // Old clients leave the property out: the target names it then.
    Atom property = req.property != None ? req.property : req.target;
    reply.property = property;
    XLockDisplay(display_);
    if (req.selection != clipboard_) {
      reply.property = None;
    } else if (req.target == targets_) {
      Atom offered[] = {targets_, utf8_, text_, XA_STRING};
      XChangeProperty(display_, req.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(offered), 4);
    } else if (req.target == utf8_ || req.target == text_ || req.target == XA_STRING) {
      std::string bytes = req.target == XA_STRING ? ToLatin1(text) : WideToUTF8(text);
      Atom type = req.target == XA_STRING ? XA_STRING : utf8_;
      XChangeProperty(display_, req.requestor, property, type, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    } else {
      reply.property = None;  // a target we do not offer
    }
    XSendEvent(display_, req.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(display_);
    XUnlockDisplay(display_);
  }

  // X cursors are made once per shape and kept; a null cursor is an empty bitmap.
  ::Cursor XCursorLocked(HCURSOR cursor) {
    unsigned shape = cursor ? FontCursorFor(cursor) : ~0u;
    if (auto it = cursors_.find(shape); it != cursors_.end()) return it->second;
    ::Cursor made;
    if (cursor) {
      made = XCreateFontCursor(display_, shape);
    } else {
      char empty = 0;
      ::Window root = RootWindow(display_, DefaultScreen(display_));
      Pixmap blank = XCreateBitmapFromData(display_, root, &empty, 1, 1);
      XColor black{};
      made = XCreatePixmapCursor(display_, blank, blank, &black, &black, 0, 0);
      XFreePixmap(display_, blank);
    }
    cursors_[shape] = made;
    return made;
  }

  // The server clears what a window uncovers (hidden, moved, destroyed or reshaped) to
  // the background until the exposure is answered: our other windows are put again at
  // once, so the screen never shows the gap.
  void RepresentOthers(HWND changed) {
    std::vector<HWND> shown;
    XLockDisplay(display_);
    for (auto& [h, xw] : windows_)
      if (h != changed) shown.push_back(h);
    XUnlockDisplay(display_);
    std::lock_guard present(presentMutex_);
    for (HWND h : shown)
      if (IsWindowVisible(h)) SurfaceChanged(h);
  }

  // Translucent windows show what lies below them, which just changed.
  void RefreshTranslucent(HWND changed) {
    std::vector<HWND> shown;
    XLockDisplay(display_);
    for (auto& [h, xw] : windows_)
      if (h != changed) shown.push_back(h);
    XUnlockDisplay(display_);
    for (HWND h : shown)
      if (IsWindowVisible(h) && LayeringOf(h).alpha != 255) SurfaceChanged(h);
  }

  // The X window's bounding shape: the window region, less the colour-key pixels.
  // The X window's bounding shape: the window region, less the colour-key pixels. Set in
  // one request and only when it changed, since every change makes the server clear what
  // it uncovers. Answers whether the shape changed.
  bool ApplyShapeLocked(HWND wnd, ::Window xw, const Surface& shot, const Layering& layering) {
    if (!hasShape_) return false;
    std::vector<XRectangle> rects;
    bool hasRegion = RegionRectangles(wnd, rects);
    std::vector<char> bits;
    if (layering.keyed && shot.width > 0 && shot.height > 0) {
      int stride = (shot.width + 7) / 8;
      bits.assign(static_cast<std::size_t>(stride) * static_cast<std::size_t>(shot.height), 0);
      // Only pixels inside the region's bands can show.
      std::vector<XRectangle> bands = rects;
      if (!hasRegion)
        bands.push_back(XRectangle{0, 0, static_cast<unsigned short>(shot.width),
                                   static_cast<unsigned short>(shot.height)});
      for (const XRectangle& r : bands) {
        int right = std::min(shot.width, r.x + r.width);
        int bottom = std::min(shot.height, r.y + r.height);
        for (int y = std::max<int>(0, r.y); y < bottom; ++y)
          for (int x = std::max<int>(0, r.x); x < right; ++x)
            if ((shot.Row(y)[x] & 0xFFFFFF) != layering.key)
              bits[static_cast<std::size_t>(y * stride + x / 8)] |= static_cast<char>(1 << (x % 8));
      }
    }
    // What the shape is made of, to skip a request that would change nothing.
    std::string key(reinterpret_cast<const char*>(rects.data()), rects.size() * sizeof(XRectangle));
    key += hasRegion ? 'R' : 'N';
    key += std::to_string(shot.width) + "x" + std::to_string(shot.height) + ":";
    key.append(bits.begin(), bits.end());
    auto& last = shapes_[wnd];
    if (last == key) return false;
    last = std::move(key);
    if (!bits.empty()) {
      Pixmap mask = XCreateBitmapFromData(display_, xw, bits.data(), static_cast<unsigned>(shot.width),
                                          static_cast<unsigned>(shot.height));
      XShapeCombineMask(display_, xw, ShapeBounding, 0, 0, mask, ShapeSet);
      XFreePixmap(display_, mask);
    } else if (hasRegion) {
      XShapeCombineRectangles(display_, xw, ShapeBounding, 0, 0, rects.data(), static_cast<int>(rects.size()),
                              ShapeSet, Unsorted);
    } else {
      XShapeCombineMask(display_, xw, ShapeBounding, 0, 0, None, ShapeSet);
    }
    XFlush(display_);
    return true;
  }

  ::Window EnsureWindowLocked(HWND wnd, const RECT& r) {
    if (auto it = windows_.find(wnd); it != windows_.end()) return it->second;
    int screen = DefaultScreen(display_);
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;  // our own caption and frame; no second decoration
    attrs.background_pixel = WhitePixel(display_, screen);
    attrs.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                       LeaveWindowMask | KeyPressMask | KeyReleaseMask | StructureNotifyMask;
    ::Window xw =
        XCreateWindow(display_, RootWindow(display_, screen), r.left, r.top,
                      static_cast<unsigned>(std::max<LONG>(1, r.right - r.left)),
                      static_cast<unsigned>(std::max<LONG>(1, r.bottom - r.top)), 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask, &attrs);
    windows_[wnd] = xw;
    byX_[xw] = wnd;
    return xw;
  }

  void EventLoop() {
    pollfd pfd{ConnectionNumber(display_), POLLIN, 0};
    while (!stop_) {
      poll(&pfd, 1, 50);
      DrainEvents(true);
    }
  }

  // Handles every event waiting, on the calling thread, one at a time and in order: an
  // event is taken and handled under the draining lock, so input never overtakes input.
  // An exposure is answered while also holding the presenting lock, so a reader that
  // takes that lock after draining sees the answered screen.
  void DrainEvents(bool eventThread) {
    for (;;) {
      std::unique_lock drain(drainMutex_, std::defer_lock);
      if (eventThread) {
        drain.lock();
      } else {
        // Input being handled may wait on this thread's windows: answer their messages
        // while the event thread holds the lock.
        while (!drain.try_lock()) {
          user::ProcessSentMessages();
          std::this_thread::yield();
        }
      }
      std::unique_lock present(presentMutex_);
      XLockDisplay(display_);
      if (!XPending(display_)) {
        XUnlockDisplay(display_);
        return;
      }
      XEvent ev;
      XNextEvent(display_, &ev);
      HWND wnd = nullptr;
      if (auto it = byX_.find(ev.xany.window); it != byX_.end()) wnd = it->second;
      KeySym ks = 0;
      char16_t typed = 0;
      if (ev.type == KeyPress || ev.type == KeyRelease) ks = XLookupKeysym(&ev.xkey, 0);
      if (ev.type == KeyPress) typed = TypedChar(ev.xkey);
      XUnlockDisplay(display_);
      // Input may wait on window procedures of other threads: never under the lock.
      if (ev.type != Expose) present.unlock();
      if (ev.type == SelectionRequest) {
        OnSelectionRequest(ev.xselectionrequest);
      } else if (ev.type == SelectionNotify && ev.xselection.requestor == selectionWindow_) {
        OnSelectionNotify(ev.xselection);
      } else if (ev.type == SelectionClear && ev.xselectionclear.window == selectionWindow_) {
        std::lock_guard lock(selectionMutex_);
        owning_ = false;
        lostOwnership_ = true;
      } else if (wnd) {
        Handle(ev, wnd, ks, typed);
      }
    }
  }

  void Handle(const XEvent& ev, HWND wnd, KeySym ks, char16_t typed) {
    using user::MouseAction;
    switch (ev.type) {
      case Expose:
        if (ev.xexpose.count == 0) SurfaceChanged(wnd);
        break;
      case MotionNotify:
        user::DeliverMouse(MouseAction::Move, POINT{ev.xmotion.x_root, ev.xmotion.y_root});
        break;
      case LeaveNotify:
        // Outside our windows no motion arrives: the last point is where the pointer left,
        // so hover tracking and hints learn that it has gone.
        if (ev.xcrossing.mode == NotifyNormal)
          user::DeliverMouse(MouseAction::Move, POINT{ev.xcrossing.x_root, ev.xcrossing.y_root});
        break;
      case ButtonPress:
      case ButtonRelease: {
        bool down = ev.type == ButtonPress;
        POINT p{ev.xbutton.x_root, ev.xbutton.y_root};
        switch (ev.xbutton.button) {
          case Button1:
            user::DeliverMouse(down ? MouseAction::LeftDown : MouseAction::LeftUp, p);
            break;
          case Button2:
            user::DeliverMouse(down ? MouseAction::MiddleDown : MouseAction::MiddleUp, p);
            break;
          case Button3:
            user::DeliverMouse(down ? MouseAction::RightDown : MouseAction::RightUp, p);
            break;
          case Button4:
          case Button5:
            if (down) user::DeliverMouse(MouseAction::Wheel, p, ev.xbutton.button == Button4 ? 120 : -120);
            break;
          default:
            break;
        }
        break;
      }
      case KeyPress:
      case KeyRelease:
        if (int vk = KeysymToVk(ks)) {
          user::DeliverKey(vk, ev.type == KeyPress);
        } else if (typed) {
          // Keys without a virtual-key code of ours (punctuation, accented letters) still
          // type their character; keys with one type through TranslateMessage.
          user::DeliverChar(typed);
        }
        break;
      default:
        break;
    }
  }

  Display* display_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  bool hasShape_ = false;
  std::recursive_mutex presentMutex_;
  std::mutex drainMutex_;
  std::unordered_map<HWND, std::string> shapes_;  // the shape last set, per window
  std::unordered_map<unsigned, ::Cursor> cursors_;
  Atom clipboard_ = None;
  Atom utf8_ = None;
  Atom text_ = None;
  Atom targets_ = None;
  Atom transfer_ = None;
  ::Window selectionWindow_ = None;
  std::mutex selectionMutex_;
  std::condition_variable selectionCv_;
  std::u16string owned_;
  bool owning_ = false;
  bool lostOwnership_ = false;
  std::uint64_t requestSerial_ = 0;
  std::optional<bool> reply_;
  std::string replyBytes_;
  ::Cursor current_ = None;
  std::unordered_map<HWND, ::Window> windows_;
  std::unordered_map<::Window, HWND> byX_;
};

std::mutex& StartMutex() {
  static std::mutex m;
  return m;
}
X11Presenter*& Running() {
  static X11Presenter* p = nullptr;
  return p;
}

}  // namespace

bool StartX11Presenter() {
  std::lock_guard lock(StartMutex());
  if (Running()) return true;
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return false;
  XInitThreads();
  Display* d = XOpenDisplay(display);
  if (!d) return false;
  Running() = new X11Presenter(d);
  SetPresenter(Running());
  user::SetClipboardBridge(Running());
  // Windows that are already visible appear as well.
  EnumWindows(
      [](HWND h, LPARAM) {
        if (IsWindowVisible(h)) Running()->WindowShown(h);
        return TRUE;
      },
      0);
  return true;
}

void StopX11Presenter() {
  std::lock_guard lock(StartMutex());
  if (!Running()) return;
  user::SetClipboardBridge(nullptr);
  SetPresenter(nullptr);
  delete Running();
  Running() = nullptr;
}

void PumpX11Events() {}  // the presenter reads X events on its own thread

Surface ReadBackX11Window(HWND wnd) {
  std::lock_guard lock(StartMutex());
  return Running() ? Running()->ReadBack(wnd) : Surface{};
}

void SetX11ClipboardWait(int ms) { ClipboardWaitMs() = ms; }

Surface ReadBackX11Screen(const RECT& area) {
  std::lock_guard lock(StartMutex());
  return Running() ? Running()->ReadBackScreen(area) : Surface{};
}

}  // namespace qf::present
