// Opens a main window of class "TfrmPeerMain", says "ready", and waits for message 6025
// carrying a global atom; prints the atom's text and whether the window was shown, then
// deletes the atom and exits.
#include <cstdio>
#include <string>

#include "platform/kernel/Atoms.h"
#include "platform/rtl/UString.h"
#include "platform/user/WinUser.h"

int main() {
  WNDCLASSEXW wc;
  wc.lpszClassName = u"TfrmPeerMain";
  wc.lpfnWndProc = DefWindowProcW;
  RegisterClassExW(&wc);
  HWND main = CreateWindowExW(0, u"TfrmPeerMain", u"Peer", WS_OVERLAPPEDWINDOW, 10, 10, 200, 100, nullptr,
                              nullptr, nullptr, nullptr);
  std::printf("ready\n");
  std::fflush(stdout);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0)) {
    if (msg.hwnd == main && msg.message == WM_USER + 5001) {
      WCHAR name[MAX_PATH] = {};
      auto atom = static_cast<ATOM>(msg.wParam);
      GlobalGetAtomNameW(atom, name, MAX_PATH);
      GlobalDeleteAtom(atom);
      std::printf("6025 %s %d\n", WideToUTF8(name).c_str(), IsWindowVisible(main) ? 1 : 0);
      std::fflush(stdout);
      break;
    }
    DispatchMessageW(&msg);
  }
  DestroyWindow(main);
  return 0;
}
