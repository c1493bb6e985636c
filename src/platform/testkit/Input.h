// Injected input for tests: mouse and keyboard events at screen points, delivered exactly
// as a display delivers them, and helpers that run the calling thread's message loop
// until the queue is empty.
#pragma once

#include <functional>
#include <string_view>

#include "platform/user/WinUser.h"

namespace qf::testkit {

void MouseMove(POINT screen);
void MouseDown(POINT screen, bool right = false);
void MouseUp(POINT screen, bool right = false);
// Move, press and release at a screen point.
void Click(POINT screen, bool right = false);
void DoubleClick(POINT screen);
// A client point of a window as a screen point.
POINT ScreenPoint(HWND wnd, POINT client);
void ClickWindow(HWND wnd, POINT client, bool right = false);
void Wheel(POINT screen, int delta);

void KeyDown(int vk);
void KeyUp(int vk);
// Press and release; modifiers (VK_CONTROL, VK_SHIFT, VK_MENU) are held around the key.
void PressKey(int vk, std::initializer_list<int> modifiers = {});
// Types text as WM_CHAR messages.
void TypeText(std::u16string_view text);

// Dispatches (with TranslateMessage) every message that is ready, including paint and due
// timers, without waiting. Answers how many were handled; stops at WM_QUIT (left queued
// as the quit flag).
int PumpMessages(int limit = 10000);
// Pumps until the predicate holds or nothing is left to do.
bool PumpUntil(const std::function<bool()>& done, int limit = 10000);

}  // namespace qf::testkit
