/*
 * Turns test calls into mouse, key and character events through the user hooks, builds clicks and
 * key presses out of the single events, and drains the calling thread's queue with PeekMessageW.
 */
#include "platform/testkit/Input.h"

#include "platform/user/UserHooks.h"

namespace qf::testkit {

using user::DeliverMouse;
using user::MouseAction;

void MouseMove(POINT p) { DeliverMouse(MouseAction::Move, p); }
void MouseDown(POINT p, bool right) {
  DeliverMouse(right ? MouseAction::RightDown : MouseAction::LeftDown, p);
}
void MouseUp(POINT p, bool right) { DeliverMouse(right ? MouseAction::RightUp : MouseAction::LeftUp, p); }

void Click(POINT p, bool right) {
  MouseMove(p);
  MouseDown(p, right);
  MouseUp(p, right);
}

void DoubleClick(POINT p) {
  Click(p);
  // The second press and release, with no move between, at the same point as the first click.
  MouseDown(p);
  MouseUp(p);
}

POINT ScreenPoint(HWND wnd, POINT client) {
  ClientToScreen(wnd, &client);
  return client;
}

void ClickWindow(HWND wnd, POINT client, bool right) { Click(ScreenPoint(wnd, client), right); }

void Wheel(POINT p, int delta) { DeliverMouse(MouseAction::Wheel, p, delta); }

void KeyDown(int vk) { user::DeliverKey(vk, true); }
void KeyUp(int vk) { user::DeliverKey(vk, false); }

void PressKey(int vk, std::initializer_list<int> modifiers) {
  for (int m : modifiers) KeyDown(m);
  KeyDown(vk);
  KeyUp(vk);
  // Releases the modifiers in reverse order of pressing: Ctrl then Shift down ends with Shift then
  // Ctrl up.
  for (auto it = modifiers.end(); it != modifiers.begin();) KeyUp(*--it);
}

void TypeText(std::u16string_view text) {
  for (char16_t c : text) user::DeliverChar(c);
}

int PumpMessages(int limit) {
  int n = 0;
  MSG msg;
  // Peeks without removing first, so a WM_QUIT is seen and left in the queue.
  while (n < limit && PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
    if (msg.message == WM_QUIT) break;
    PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
    ++n;
  }
  return n;
}

bool PumpUntil(const std::function<bool()>& done, int limit) {
  MSG msg;
  for (int n = 0; n < limit; ++n) {
    if (done()) return true;
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) return done();
    if (msg.message == WM_QUIT) {
      // WM_QUIT was already removed, so it is posted again to keep the quit flag for the caller's
      // own loop.
      PostQuitMessage(static_cast<int>(msg.wParam));
      return done();
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return done();
}

}  // namespace qf::testkit
