// A small window on the platform layer: a framed main window with a few child panels and
// a scroll bar. On a desktop (DISPLAY set) it shows as a real window; with
// "--screenshot FILE" it writes its first painted frame as PNG and exits.
#include <cstring>
#include <string>

#include "platform/present/Surface.h"
#include "platform/user/WinUser.h"

namespace {

HBRUSH SysBrush(int colorIndex) {
  return reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(colorIndex + 1));
}

LRESULT MainProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(wnd, msg, wParam, lParam);
}

void Register(const char16_t* name, WNDPROC proc, int colorIndex) {
  WNDCLASSEXW wc;
  wc.lpszClassName = name;
  wc.lpfnWndProc = proc;
  wc.hbrBackground = SysBrush(colorIndex);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  RegisterClassExW(&wc);
}

}  // namespace

int main(int argc, char** argv) {
  std::string screenshot;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--screenshot") == 0) screenshot = argv[i + 1];
  qf::present::StartX11Presenter();

  Register(u"QfDemoMain", MainProc, 15 /* COLOR_BTNFACE */);
  Register(u"QfDemoPanel", DefWindowProcW, 5 /* COLOR_WINDOW */);
  Register(u"QfDemoHighlight", DefWindowProcW, 13 /* COLOR_HIGHLIGHT */);
  HWND main = CreateWindowExW(0, u"QfDemoMain", u"Demo window", WS_OVERLAPPEDWINDOW, 80, 80, 480, 320,
                              nullptr, nullptr, nullptr, nullptr);
  CreateWindowExW(WS_EX_CLIENTEDGE, u"QfDemoPanel", u"", WS_CHILD | WS_VISIBLE | WS_VSCROLL, 12, 12, 200, 240,
                  main, nullptr, nullptr, nullptr);
  CreateWindowExW(0, u"QfDemoHighlight", u"", WS_CHILD | WS_VISIBLE, 228, 12, 220, 24, main, nullptr, nullptr,
                  nullptr);
  CreateWindowExW(WS_EX_STATICEDGE, u"QfDemoPanel", u"", WS_CHILD | WS_VISIBLE, 228, 48, 220, 120, main,
                  nullptr, nullptr, nullptr);
  ShowWindow(main, SW_SHOW);
  UpdateWindow(main);

  MSG msg;
  if (!screenshot.empty()) {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    bool ok = qf::present::WritePng(qf::present::CaptureWindow(main), screenshot);
    DestroyWindow(main);
    qf::present::StopX11Presenter();
    return ok ? 0 : 1;
  }
  while (GetMessageW(&msg, nullptr, 0, 0)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  qf::present::StopX11Presenter();
  return static_cast<int>(msg.wParam);
}
