// Shared helpers of the window manager tests: a window class whose procedure records
// every message it receives, per window.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/user/WinUser.h"

namespace usertest {

struct Seen {
  HWND wnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};

class Recorder {
 public:
  static Recorder& Get();
  void Add(HWND wnd, UINT msg, WPARAM w, LPARAM l);
  void Clear();
  // Messages of one window (or all when null), skipping the ones in `ignore`.
  std::vector<UINT> Messages(HWND wnd = nullptr, std::vector<UINT> ignore = {}) const;
  std::vector<Seen> All() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Seen> seen_;
};

LRESULT RecordingProc(HWND wnd, UINT msg, WPARAM w, LPARAM l);
// Registers (once) and answers the recording class name.
const char16_t* RecordingClass();
// An overlapped window with a recording procedure at a fixed place.
HWND MakeTopLevel(DWORD style = WS_OVERLAPPEDWINDOW, RECT r = RECT{100, 100, 500, 400}, HWND owner = nullptr,
                  DWORD exStyle = 0);
HWND MakeChild(HWND parent, RECT r, DWORD style = WS_CHILD | WS_VISIBLE, int id = 0);

}  // namespace usertest
