// Forms, frames, the application object and the screen: top-level windows with border
// styles and window states, modal showing ended by ModalResult, close queries and
// short-cuts, and the message loop of the program.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "vcl/Controls.h"
#include "vcl/Menus.h"

enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TBorderIcon { biSystemMenu, biMinimize, biMaximize, biHelp };
using TBorderIcons = TSet<TBorderIcon>;
enum TWindowState { wsNormal, wsMinimized, wsMaximized };
enum TFormStyle { fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop };
enum TCloseAction { caNone, caHide, caFree, caMinimize };
enum TFormStateItem { fsCreating, fsVisible, fsShowing, fsModal, fsCreatedMDIChild, fsActivated };
using TFormState = TSet<TFormStateItem>;
enum TPosition {
  poDesigned,
  poDefault,
  poDefaultPosOnly,
  poDefaultSizeOnly,
  poScreenCenter,
  poDesktopCenter,
  poMainFormCenter,
  poOwnerFormCenter
};

using TModalResult = int;
constexpr TModalResult mrNone = 0, mrOk = IDOK, mrCancel = IDCANCEL, mrAbort = IDABORT, mrRetry = IDRETRY,
                       mrIgnore = IDIGNORE, mrYes = IDYES, mrNo = IDNO, mrAll = 8, mrNoToAll = 9,
                       mrYesToAll = 10, mrClose = 11;

using TCloseEvent = TEvent<TObject*, TCloseAction&>;
using TCloseQueryEvent = TEvent<TObject*, bool&>;
using TShortCutEvent = TEvent<TMessage&, bool&>;

class TMonitor;

class TCustomForm : public TWinControl {
  QF_CLASS(TCustomForm)
  explicit TCustomForm(TComponent* owner);
  ~TCustomForm() override;

  void Show();
  void Hide();
  // Closes as the user would: asks CloseQuery and OnClose; a modal form ends its loop.
  void Close();
  // Shows the form and runs a message loop until ModalResult is set; only the owner
  // window is disabled meanwhile. Answers the ModalResult.
  virtual int ShowModal();
  virtual bool CloseQuery();
  // Frees the form once the messages being handled are done.
  void Release();

  TModalResult ModalResult = mrNone;
  TFormBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TFormBorderStyle s);
  TBorderIcons BorderIcons() const { return borderIcons_; }
  void SetBorderIcons(TBorderIcons i);
  TWindowState WindowState() const { return windowState_; }
  void SetWindowState(TWindowState s);
  // A stay-on-top form is a top-most window.
  TFormStyle FormStyle() const { return formStyle_; }
  void SetFormStyle(TFormStyle s);
  // Translucency and a transparent colour make the form a layered window.
  bool AlphaBlend() const { return alphaBlend_; }
  void SetAlphaBlend(bool on);
  BYTE AlphaBlendValue() const { return alphaBlendValue_; }
  void SetAlphaBlendValue(BYTE v);
  bool TransparentColor() const { return transparentColor_; }
  void SetTransparentColor(bool on);
  TColor TransparentColorValue() const { return transparentColorValue_; }
  void SetTransparentColorValue(TColor c);
  TFormState FormState;
  TPosition Position = poDesigned;
  bool KeyPreview = false;
  TWinControl* ActiveControl = nullptr;
  // The form's main menu: its short-cuts work while the form is active.
  TMainMenu* Menu = nullptr;

  TNotifyEvent OnCreate;
  TNotifyEvent OnDestroy;
  TNotifyEvent OnShow;
  TNotifyEvent OnHide;
  TNotifyEvent OnActivate;
  TNotifyEvent OnDeactivate;
  TCloseEvent OnClose;
  TCloseQueryEvent OnCloseQuery;
  TShortCutEvent OnShortCut;

  // Asked by the application for each key press before it is dispatched.
  virtual bool IsShortCut(TMessage& message);
  bool Showing() const override;
  void WndProc(TMessage& message) override;
  // The monitor the form is on (the nearest one).
  TMonitor* Monitor();

 protected:
  void CreateParams(TCreateParams& params) override;
  void CreateWnd() override;
  virtual void DoClose(TCloseAction& action);
  virtual void DoShow() {
    if (OnShow) OnShow(this);
  }
  virtual void DoHide() {
    if (OnHide) OnHide(this);
  }

 private:
  void applyPosition();
  void showWindowNow(bool show);
  void applyLayered();

  TFormBorderStyle borderStyle_ = bsSizeable;
  TBorderIcons borderIcons_{biSystemMenu, biMinimize, biMaximize};
  TWindowState windowState_ = wsNormal;
  TFormStyle formStyle_ = fsNormal;
  bool alphaBlend_ = false;
  BYTE alphaBlendValue_ = 255;
  bool transparentColor_ = false;
  TColor transparentColorValue_ = clBlack;
};

class TForm : public TCustomForm {
  QF_CLASS(TForm)
  explicit TForm(TComponent* owner) : TCustomForm(owner) {}
};

// A reusable group of controls placed on a form or another frame.
class TCustomFrame : public TWinControl {
  QF_CLASS(TCustomFrame)
  explicit TCustomFrame(TComponent* owner);
};

class TFrame : public TCustomFrame {
  QF_CLASS(TFrame)
  explicit TFrame(TComponent* owner) : TCustomFrame(owner) {}
};

// The form a control sits on (null when it is on none).
TCustomForm* GetParentForm(TControl* control);

using TExceptionEvent = TEvent<TObject*, const std::exception&>;
using TShowHintEvent = TEvent<WideString&, bool&, THintInfo&>;
// The class of the application's hint window (THintWindow or a descendant).
extern TClass HintWindowClass;
using TMessageEvent = TEvent<MSG&, bool&>;
// A hook on the application window's messages; answering true ends the message there.
using TWindowHook = std::function<bool(TMessage&)>;

class TApplication : public TComponent {
  QF_CLASS(TApplication)
  explicit TApplication(TComponent* owner);
  ~TApplication() override;

  void Initialize() {}
  // Creates a form owned by the application; the first one becomes the main form.
  template <class T>
  void CreateForm(T*& reference) {
    reference = new T(this);
    if (!MainForm) MainForm = reference;
  }
  // Shows the main form and runs the message loop until Terminate.
  void Run();
  // Handles every message that is waiting, then returns.
  void ProcessMessages();
  // Handles one message, or waits for one when none is waiting.
  void HandleMessage();
  void Terminate();
  bool Terminated() const { return terminated_; }
  // Reports the exception being handled (call inside a catch): OnException when set,
  // else a message box with its text. EAbort is silent.
  void HandleException(TObject* sender);
  void ShowException(const std::exception& e);

  HWND Handle();
  void HookMainWindow(const TWindowHook& hook);
  void UnhookMainWindow();
  // Hints: shown HintPause ms after the mouse rests on a control with ShowHint (or
  // HintShortPause when a hint was just showing), hidden after HintHidePause, when the
  // mouse leaves the control, or on a click or key.
  bool ShowHint = true;
  int HintPause = 500;
  int HintShortPause = 50;
  int HintHidePause = 2500;
  // The long hint of the control under the mouse; OnHint tells when it changes.
  WideString Hint;
  TNotifyEvent OnHint;
  TShowHintEvent OnShowHint;
  void ActivateHint(TPoint cursorPos);
  void CancelHint();
  THintWindow* HintWindow() const { return hintWindow_; }

  void ModalStarted() { ++modalLevel_; }
  void ModalFinished() { --modalLevel_; }
  int ModalLevel() const { return modalLevel_; }

  TCustomForm* MainForm = nullptr;
  WideString Title;
  TExceptionEvent OnException;
  TMessageEvent OnMessage;
  TNotifyEvent OnIdle;

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  bool processMessage(MSG& msg);
  static LRESULT appWndProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
  void hintMouseMessage(const MSG& msg);
  void setHintControl(TControl* control);
  void hintTimer(UINT_PTR id);
  void hideHintWindow();
  TControl* controlAtCursor();

  HWND handle_ = nullptr;
  std::vector<TWindowHook> hooks_;
  bool terminated_ = false;
  int modalLevel_ = 0;
  TControl* hintControl_ = nullptr;
  THintWindow* hintWindow_ = nullptr;
  bool hintDone_ = false;  // the hint of hintControl_ was shown and hidden: not again
};

// One display of the desktop.
class TMonitor : public TObject {
 public:
  explicit TMonitor(HMONITOR handle, int num) : Handle(handle), MonitorNum(num) {}
  HMONITOR Handle;
  int MonitorNum;
  bool Primary() const;
  TRect BoundsRect() const;
  TRect WorkareaRect() const;
  int Left() const { return BoundsRect().left; }
  int Top() const { return BoundsRect().top; }
  int Width() const { return BoundsRect().right - BoundsRect().left; }
  int Height() const { return BoundsRect().bottom - BoundsRect().top; }
};

class TScreen : public TComponent {
  QF_CLASS(TScreen)
  explicit TScreen(TComponent* owner);

  int FormCount() const { return static_cast<int>(forms_.size()); }
  TCustomForm* Forms(int index) const { return forms_.at(static_cast<std::size_t>(index)); }
  TCustomForm* ActiveForm() const;
  // The form holding the focus window (null when the focus is elsewhere).
  TCustomForm* FocusedForm() const;
  TCursor Cursor() const { return cursor_; }
  void SetCursor(TCursor c);
  // The cursor of a slot: the standard ones from crSizeAll up to crDefault, and the ones
  // an application registers at positive indexes. Unknown slots answer crDefault's.
  HCURSOR Cursors(int index) const;
  // Registers a cursor at a slot; a null handle removes a custom slot.
  void SetCursors(int index, HCURSOR cursor);
  int Width() const { return GetSystemMetrics(SM_CXSCREEN); }
  int Height() const { return GetSystemMetrics(SM_CYSCREEN); }
  TRect WorkAreaRect() const;
  int MonitorCount() const { return GetSystemMetrics(SM_CMONITORS); }
  TMonitor* Monitors(int index);
  TMonitor* PrimaryMonitor() { return Monitors(0); }
  TMonitor* MonitorFromWindow(HWND wnd);
  // The virtual desktop: every monitor together.
  int DesktopLeft() const { return GetSystemMetrics(SM_XVIRTUALSCREEN); }
  int DesktopTop() const { return GetSystemMetrics(SM_YVIRTUALSCREEN); }
  int DesktopWidth() const { return GetSystemMetrics(SM_CXVIRTUALSCREEN); }
  int DesktopHeight() const { return GetSystemMetrics(SM_CYVIRTUALSCREEN); }
  TRect DesktopRect() const {
    return TRect{DesktopLeft(), DesktopTop(), DesktopLeft() + DesktopWidth(), DesktopTop() + DesktopHeight()};
  }
  int PixelsPerInch() const { return 96; }

 private:
  friend class TCustomForm;
  std::vector<TCustomForm*> forms_;
  TCursor cursor_ = crDefault;
  std::map<int, HCURSOR> cursors_;
  std::vector<std::unique_ptr<TMonitor>> monitors_;
};

extern TApplication* Application;
extern TScreen* Screen;
