// The window manager's seams: the clock it reads, the device contexts of windows, the
// answers of message boxes, input arriving from a display or a test, and observers of
// posted messages. Programs never call these; the presenters and the test kit do.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/user/WinUser.h"

namespace qf::user {

// ---- message boxes ---------------------------------------------------------------------------
// Answers MessageBoxW. Without a responder a message box answers its default button
// (the first, or the second with MB_DEFBUTTON2) without showing anything.
using MessageBoxResponder =
    std::function<int(HWND owner, const std::u16string& text, const std::u16string& caption, UINT type)>;
void SetMessageBoxResponder(MessageBoxResponder responder);

// ---- standard dialogs ----------------------------------------------------------------------
// Open, save, folder, colour and font dialogs are answered by a responder (the test kit,
// or a desktop front end); without one they are cancelled.
enum class CommonDialogKind { Open, Save, Folder, Color, Font };
struct CommonDialogRequest {
  CommonDialogKind kind = CommonDialogKind::Open;
  HWND owner = nullptr;
  std::u16string title;
  std::u16string initialDir;
  std::u16string filter;  // "Text|*.txt|All|*.*"
  std::u16string defaultExt;
  bool multiSelect = false;
  // In: the proposed value; out: the answer.
  std::u16string fileName;
  std::vector<std::u16string> files;  // multi-select answers (fileName is the first)
  COLORREF color = 0;
  std::u16string fontName;
  int fontSize = 0;
};
using CommonDialogResponder = std::function<bool(CommonDialogRequest& request)>;
void SetCommonDialogResponder(CommonDialogResponder responder);
// Runs a dialog: true when the user confirmed (the request then holds the answer).
bool RunCommonDialog(CommonDialogRequest& request);

// ---- menus -----------------------------------------------------------------------------------
// Picks the command of a popup menu shown headless (0 dismisses it).
using MenuResponder = std::function<UINT(HMENU menu, POINT screenPt)>;
void SetMenuResponder(MenuResponder responder);

// ---- clipboard and dropped files --------------------------------------------------------------
// The clipboard's text (shared with the desktop's clipboard when a display runs).
bool SetClipboardText(const std::u16string& text);
std::u16string GetClipboardText();
// The desktop's clipboard behind ours (the X selection while the X11 presenter runs).
// Without one the clipboard lives in this process only.
class ClipboardBridge {
 public:
  virtual ~ClipboardBridge() = default;
  // This process now owns the desktop clipboard with this text.
  virtual void Claim(const std::u16string& text) = 0;
  // This process gives the desktop clipboard up (it was emptied).
  virtual void Release() = 0;
  // Another program owns the desktop clipboard: its text (empty when it offers none or
  // does not answer in time). False when this process owns it or nobody does.
  virtual bool FetchForeign(std::u16string& text) = 0;
};
void SetClipboardBridge(ClipboardBridge* bridge);
// Drops files on a window as a file manager would: posts WM_DROPFILES to the window (or
// its nearest parent that accepts files) with a handle DragQueryFileW reads.
bool DropFiles(HWND target, const std::vector<std::u16string>& files, POINT clientPt);

// ---- input -----------------------------------------------------------------------------------
enum class MouseAction { Move, LeftDown, LeftUp, RightDown, RightUp, MiddleDown, MiddleUp, Wheel };
// A mouse event at a screen point, as a display or a test delivers it: updates the cursor
// position and button state and posts the mouse message to the window under the point
// (or the capture window).
void DeliverMouse(MouseAction action, POINT screenPt, int wheelDelta = 0);
// A key press or release by virtual-key code: updates the key state and posts
// WM_KEYDOWN/WM_KEYUP (WM_SYSKEY* with Alt or F10) to the focus window, else the active one.
void DeliverKey(int vk, bool down);
// A typed character (after the keyboard layout): posts WM_CHAR to the focus window.
void DeliverChar(char16_t ch);

// Handles the messages other threads are sending to this thread's windows, without
// taking anything from its queue (for waits that must not block such senders).
void ProcessSentMessages();

// ---- observers -------------------------------------------------------------------------------
// Called for every message posted to a window or thread queue (after it is queued).
using PostObserver = std::function<void(const MSG& msg)>;
void SetPostObserver(PostObserver observer);

// ---- cross-process windows ----------------------------------------------------------------
// The per-user runtime folder that holds the registry of top-level windows of this user's
// processes and their sockets. Tests point it at a scratch folder.
std::string RuntimeFolder();

}  // namespace qf::user
