// The X11 presenter: each visible top-level window becomes an undecorated X11 window
// (the window manager draws its own caption and frame into the surface), its surface is
// put on screen after painting, and X input turns into the window manager's input.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/present/Surface.h"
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

class X11Presenter : public Presenter {
 public:
  explicit X11Presenter(Display* display) : display_(display) {
    thread_ = std::thread([this] { EventLoop(); });
  }

  ~X11Presenter() override {
    stop_ = true;
    thread_.join();
    XLockDisplay(display_);
    for (auto& [h, w] : windows_) XDestroyWindow(display_, w);
    XUnlockDisplay(display_);
    XCloseDisplay(display_);
  }

  void WindowShown(HWND wnd) override {
    RECT r;
    if (!GetWindowRect(wnd, &r)) return;
    XLockDisplay(display_);
    ::Window xw = EnsureWindowLocked(wnd, r);
    XMapRaised(display_, xw);
    XFlush(display_);
    XUnlockDisplay(display_);
    SurfaceChanged(wnd);
  }

  void WindowHidden(HWND wnd) override {
    XLockDisplay(display_);
    if (auto it = windows_.find(wnd); it != windows_.end()) XUnmapWindow(display_, it->second);
    XFlush(display_);
    XUnlockDisplay(display_);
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
  }

  void WindowDestroyed(HWND wnd) override {
    XLockDisplay(display_);
    if (auto it = windows_.find(wnd); it != windows_.end()) {
      byX_.erase(it->second);
      XDestroyWindow(display_, it->second);
      windows_.erase(it);
    }
    XFlush(display_);
    XUnlockDisplay(display_);
  }

  void SurfaceChanged(HWND wnd) override {
    Surface shot = CaptureWindow(wnd);
    if (shot.width <= 0 || shot.height <= 0) return;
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
      XFlush(display_);
    }
    XUnlockDisplay(display_);
  }

  void TitleChanged(HWND wnd) override {
    char16_t title[256];
    int n = GetWindowTextW(wnd, title, 256);
    std::string utf8;
    for (int i = 0; i < n; ++i) utf8 += title[i] < 0x80 ? static_cast<char>(title[i]) : '?';
    XLockDisplay(display_);
    if (auto it = windows_.find(wnd); it != windows_.end()) XStoreName(display_, it->second, utf8.c_str());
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
  ::Window EnsureWindowLocked(HWND wnd, const RECT& r) {
    if (auto it = windows_.find(wnd); it != windows_.end()) return it->second;
    int screen = DefaultScreen(display_);
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;  // our own caption and frame; no second decoration
    attrs.background_pixel = WhitePixel(display_, screen);
    attrs.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                       KeyReleaseMask | StructureNotifyMask;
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
      for (;;) {
        XLockDisplay(display_);
        if (!XPending(display_)) {
          XUnlockDisplay(display_);
          break;
        }
        XEvent ev;
        XNextEvent(display_, &ev);
        HWND wnd = nullptr;
        if (auto it = byX_.find(ev.xany.window); it != byX_.end()) wnd = it->second;
        KeySym ks = 0;
        if (ev.type == KeyPress || ev.type == KeyRelease) ks = XLookupKeysym(&ev.xkey, 0);
        XUnlockDisplay(display_);
        if (wnd) Handle(ev, wnd, ks);
      }
    }
  }

  void Handle(const XEvent& ev, HWND wnd, KeySym ks) {
    using user::MouseAction;
    switch (ev.type) {
      case Expose:
        if (ev.xexpose.count == 0) SurfaceChanged(wnd);
        break;
      case MotionNotify:
        user::DeliverMouse(MouseAction::Move, POINT{ev.xmotion.x_root, ev.xmotion.y_root});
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
        if (int vk = KeysymToVk(ks)) user::DeliverKey(vk, ev.type == KeyPress);
        break;
      default:
        break;
    }
  }

  Display* display_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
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
  SetPresenter(nullptr);
  delete Running();
  Running() = nullptr;
}

void PumpX11Events() {}  // the presenter reads X events on its own thread

Surface ReadBackX11Window(HWND wnd) {
  std::lock_guard lock(StartMutex());
  return Running() ? Running()->ReadBack(wnd) : Surface{};
}

}  // namespace qf::present
