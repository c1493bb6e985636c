// Rectangles, system metrics and colours, the monitor and its work area, and message boxes.
#include <algorithm>
#include <cstdlib>

#include "platform/user/UserHooks.h"
#include "platform/user/UserState.h"

namespace qf::user {

namespace {

// One monitor: the size comes from QF_SCREEN_SIZE ("1920x1080") or the default; the task
// bar band at the bottom is outside the work area.
struct Screen {
  // These defaults are used when QF_SCREEN_SIZE is unset or rejected.
  int width = 1920;
  int height = 1080;
  // This band height is taken off the bottom of the work area and of SM_CYFULLSCREEN.
  int taskBar = 40;
};

const Screen& TheScreen() {
  // The environment is read once, on first use, through a thread-safe static initialiser.
  static const Screen screen = [] {
    Screen s;
    if (const char* env = std::getenv("QF_SCREEN_SIZE")) {
      int w = 0;
      int h = 0;
      // A size is accepted only when both numbers parse and each side is between 320x200 and
      // 16384. For example, "1280x720" is accepted, while "100x100" keeps 1920x1080.
      if (std::sscanf(env, "%dx%d", &w, &h) == 2 && w >= 320 && h >= 200 && w <= 16384 && h <= 16384) {
        s.width = w;
        s.height = h;
      }
    }
    return s;
  }();
  return screen;
}

// This is the only monitor handle that exists, and it is the only one GetMonitorInfoW accepts.
const HMONITOR kPrimaryMonitor = reinterpret_cast<HMONITOR>(static_cast<std::uintptr_t>(0x10001));

// The responder starts empty, and then MessageBoxW answers with the default button.
MessageBoxResponder& Responder() {
  static MessageBoxResponder responder;
  return responder;
}

}  // namespace

CommonDialogResponder& DialogResponder() {
  static CommonDialogResponder responder;
  return responder;
}

void SetCommonDialogResponder(CommonDialogResponder responder) {
  std::lock_guard lock(S().mutex);
  DialogResponder() = std::move(responder);
}

// The responder is copied under the lock and called without it, so it may call back into these
// functions. It returns false when no responder is set or the responder declines.
bool RunCommonDialog(CommonDialogRequest& request) {
  CommonDialogResponder responder;
  {
    std::lock_guard lock(S().mutex);
    responder = DialogResponder();
  }
  if (!responder || !responder(request)) return false;
  // The two fields are kept in step: a lone fileName becomes the only entry in files, and fileName
  // is always the first entry in files.
  if (request.files.empty() && !request.fileName.empty()) request.files.push_back(request.fileName);
  if (!request.files.empty()) request.fileName = request.files.front();
  return true;
}

void SetMessageBoxResponder(MessageBoxResponder responder) {
  std::lock_guard lock(S().mutex);
  Responder() = std::move(responder);
}

}  // namespace qf::user

using namespace qf::user;

// Every metric except the screen-based ones is a fixed value. Unknown indexes give 0.
int GetSystemMetrics(int index) {
  const Screen& sc = TheScreen();
  switch (index) {
    case SM_CXSCREEN:
    case SM_CXVIRTUALSCREEN:
      return sc.width;
    case SM_CYSCREEN:
    case SM_CYVIRTUALSCREEN:
      return sc.height;
    case SM_XVIRTUALSCREEN:
    case SM_YVIRTUALSCREEN:
      return 0;
    case SM_CXFULLSCREEN:
      return sc.width;
    case SM_CYFULLSCREEN:
      // This subtracts the task bar and a caption height of 19, so 1080 gives 1021.
      return sc.height - sc.taskBar - 19;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL:
    case SM_CYVTHUMB:
    case SM_CXHTHUMB:
      return 17;
    case SM_CYCAPTION:
      return 19;
    case SM_CYSMCAPTION:
      return 15;
    case SM_CYMENU:
      return 19;
    case SM_CXBORDER:
    case SM_CYBORDER:
      return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
      return 3;
    case SM_CXFRAME:
    case SM_CYFRAME:
      return 4;
    case SM_CXEDGE:
    case SM_CYEDGE:
      return 2;
    case SM_CXSIZE:
    case SM_CYSIZE:
      return 18;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR:
      return 32;
    case SM_CXSMICON:
    case SM_CYSMICON:
      return 16;
    case SM_CXMIN:
      return 112;
    case SM_CYMIN:
      return 27;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
      return 4;
    case SM_CXDRAG:
    case SM_CYDRAG:
      return 4;
    case SM_CMONITORS:
      return 1;
    default:
      return 0;
  }
}

BOOL SystemParametersInfoW(UINT action, UINT, void* data, UINT) {
  switch (action) {
    // The work area is the screen minus the task bar at the bottom: 1920x1080 gives {0, 0, 1920,
    // 1040}.
    case SPI_GETWORKAREA: {
      if (!data) return FALSE;
      const Screen& sc = TheScreen();
      *static_cast<RECT*>(data) = RECT{0, 0, sc.width, sc.height - sc.taskBar};
      return TRUE;
    }
    // These effects are reported as off. Other actions give FALSE and leave data untouched.
    case SPI_GETKEYBOARDCUES:
    case SPI_GETTOOLTIPANIMATION:
    case SPI_GETTOOLTIPFADE:
      if (!data) return FALSE;
      *static_cast<BOOL*>(data) = FALSE;
      return TRUE;
    default:
      return FALSE;
  }
}

HMONITOR MonitorFromWindow(HWND, DWORD) { return kPrimaryMonitor; }
HMONITOR MonitorFromPoint(POINT pt, DWORD flags) {
  const Screen& sc = TheScreen();
  RECT r{0, 0, sc.width, sc.height};
  // A point off the screen gives null only with MONITOR_DEFAULTTONULL. Every other flag falls back
  // to the primary monitor.
  if (!PtInRect(&r, pt) && flags == MONITOR_DEFAULTTONULL) return nullptr;
  return kPrimaryMonitor;
}
HMONITOR MonitorFromRect(const RECT* rc, DWORD flags) {
  const Screen& sc = TheScreen();
  RECT r{0, 0, sc.width, sc.height};
  RECT inter;
  // A null rectangle, or one that overlaps the screen, gives the primary monitor.
  if (rc && !IntersectRect(&inter, rc, &r) && flags == MONITOR_DEFAULTTONULL) return nullptr;
  return kPrimaryMonitor;
}
BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info) {
  if (monitor != kPrimaryMonitor || !info) return FALSE;
  const Screen& sc = TheScreen();
  info->rcMonitor = RECT{0, 0, sc.width, sc.height};
  // The work area is filled in through SystemParametersInfoW, so the two always agree.
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &info->rcWork, 0);
  info->dwFlags = MONITORINFOF_PRIMARY;
  return TRUE;
}

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  MessageBoxResponder responder;
  {
    std::lock_guard lock(S().mutex);
    responder = Responder();
  }
  std::u16string t = FromPtr(text);
  // A null caption becomes "Error".
  std::u16string c = caption ? FromPtr(caption) : std::u16string(u"Error");
  if (responder) return responder(owner, t, c, type);
  // Nobody to ask: answer the default button, as pressing Enter would.
  bool second = (type & 0xF00) == MB_DEFBUTTON2;
  // The low bits select the button set; an unlisted set answers IDOK.
  switch (type & 0xF) {
    case MB_OKCANCEL:
      return second ? IDCANCEL : IDOK;
    case MB_ABORTRETRYIGNORE:
      return second ? IDRETRY : IDABORT;
    case MB_YESNOCANCEL:
    case MB_YESNO:
      return second ? IDNO : IDYES;
    case MB_RETRYCANCEL:
      return second ? IDCANCEL : IDRETRY;
    default:
      return IDOK;
  }
}
