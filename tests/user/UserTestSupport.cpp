/*
 * Registers one window class whose procedure logs each message into a single shared Recorder
 * before default handling, and creates top-level and child windows of that class. Tests read the
 * log back by window and message number, either filtered through Messages or in full through All.
 */
#include "UserTestSupport.h"

namespace usertest {

// A function-local static, so every caller shares one recorder, built on first use.
Recorder& Recorder::Get() {
  static Recorder r;
  return r;
}

void Recorder::Add(HWND wnd, UINT msg, WPARAM w, LPARAM l) {
  std::lock_guard lock(mutex_);
  seen_.push_back(Seen{wnd, msg, w, l});
}

void Recorder::Clear() {
  std::lock_guard lock(mutex_);
  seen_.clear();
}

// Keeps recording order. A null window matches every entry, and a message is dropped when it
// equals any entry of `ignore`. For example, with ignore {WM_GETTEXT}, a log of WM_CREATE,
// WM_GETTEXT, WM_SIZE gives {WM_CREATE, WM_SIZE}.
std::vector<UINT> Recorder::Messages(HWND wnd, std::vector<UINT> ignore) const {
  std::lock_guard lock(mutex_);
  std::vector<UINT> out;
  for (auto& s : seen_) {
    if (wnd && s.wnd != wnd) continue;
    bool skip = false;
    for (UINT i : ignore) skip = skip || i == s.msg;
    if (!skip) out.push_back(s.msg);
  }
  return out;
}

std::vector<Seen> Recorder::All() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

// Logs before calling DefWindowProcW, so a message appears ahead of any message the default
// handling sends on to recording windows.
LRESULT RecordingProc(HWND wnd, UINT msg, WPARAM w, LPARAM l) {
  Recorder::Get().Add(wnd, msg, w, l);
  return DefWindowProcW(wnd, msg, w, l);
}

const char16_t* RecordingClass() {
  static bool done = [] {
    WNDCLASSEXW wc;
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = u"QfRecording";
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(6));  // COLOR_WINDOW + 1
    wc.style = CS_DBLCLKS;
    // Offset 8 holds one 8-byte value in these bytes; offset 16 lies past them.
    wc.cbWndExtra = 16;
    return RegisterClassExW(&wc) != 0;
  }();
  (void)done;
  return u"QfRecording";
}

HWND MakeTopLevel(DWORD style, RECT r, HWND owner, DWORD exStyle) {
  return CreateWindowExW(exStyle, RecordingClass(), u"Top", style, r.left, r.top, r.right - r.left,
                         r.bottom - r.top, owner, nullptr, nullptr, nullptr);
}

// The id travels in the menu-handle argument, which GetDlgItem and WM_PARENTNOTIFY later report
// back.
HWND MakeChild(HWND parent, RECT r, DWORD style, int id) {
  return CreateWindowExW(0, RecordingClass(), u"Child", style, r.left, r.top, r.right - r.left,
                         r.bottom - r.top, parent, reinterpret_cast<HMENU>(static_cast<std::intptr_t>(id)),
                         nullptr, nullptr);
}

}  // namespace usertest
