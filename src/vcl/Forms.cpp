/*
 * Implements forms, frames, the application object and the screen. A form turns its border style,
 * border icons and form style into window styles in CreateParams, shows and hides itself when
 * CM_VISIBLECHANGED arrives, and runs its own message loop in ShowModal. TApplication owns a
 * hidden popup window that carries the hint timers and main-window hooks; it pumps messages,
 * offers key-downs to the parent form's shortcuts, and tracks the control under the mouse to show
 * hints. TScreen keeps the list of live forms, which each form joins in its constructor and leaves
 * in its destructor, along with a cursor table by slot and a lazily filled monitor list.
 */
#include "vcl/Forms.h"

#include <algorithm>

#include "platform/rtl/Exceptions.h"
#include "vcl/ActnList.h"
#include "vcl/TypInfo.h"

// Both globals are created during static initialization, and form constructors and destructors
// dereference Screen and Application without a null check.
TApplication* Application = new TApplication(nullptr);
TScreen* Screen = new TScreen(nullptr);

namespace {
// Timers of the application window that run the hint.
constexpr UINT_PTR kHintShowTimer = 0x4801;
constexpr UINT_PTR kHintHideTimer = 0x4802;
}  // namespace

// Climbs to the topmost parent and returns it only if it is a form; a null control, or a tree
// whose top is not a form (for example, an unparented frame), yields null.
TCustomForm* GetParentForm(TControl* control) {
  while (control && control->Parent()) control = control->Parent();
  return dynamic_cast<TCustomForm*>(control);
}

// ---- TCustomForm --------------------------------------------------------------------------------

QF_IMPLEMENT_CLASS(TCustomForm, TWinControl) {}

// Each form starts hidden at 320x240 at the origin, with a button-face color, and is appended to
// Screen's form list; fsCreating is held only while these defaults are applied.
TCustomForm::TCustomForm(TComponent* owner) : TWinControl(owner) {
  FormState.Include(fsCreating);
  ControlStyle.Include(csAcceptsControls);
  SetVisible(false);
  SetColor(clBtnFace);
  SetBounds(0, 0, 320, 240);
  Screen->forms_.push_back(this);
  FormState.Exclude(fsCreating);
}

// OnDestroy fires after Destroying(). The form is then taken out of Screen's list and cleared from
// MainForm, so Run, ShowModal, CreateParams and ShowException never see a deleted main form.
TCustomForm::~TCustomForm() {
  Destroying();
  if (OnDestroy) OnDestroy(this);
  auto& forms = Screen->forms_;
  forms.erase(std::remove(forms.begin(), forms.end(), this), forms.end());
  if (Application->MainForm == this) Application->MainForm = nullptr;
}

// Drops the child-window styles the base class sets, so the form is a top-level window owned by
// the main form's window when that exists and is another form. Example: bsDialog with biSystemMenu
// and biMinimize gives WS_POPUP|WS_CAPTION|WS_CLIPCHILDREN|WS_SYSMENU with a modal frame, but no
// minimize box.
void TCustomForm::CreateParams(TCreateParams& p) {
  TWinControl::CreateParams(p);
  p.Style &= ~(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP);
  p.Style |= WS_CLIPCHILDREN;
  TCustomForm* main = Application->MainForm;
  p.WndParent = main && main != this && main->HandleAllocated() ? main->Handle() : nullptr;
  bool dialog = false;
  switch (borderStyle_) {
    case bsNone:
      p.Style |= WS_POPUP;
      break;
    case bsSingle:
      p.Style |= WS_CAPTION | WS_BORDER;
      break;
    case bsSizeable:
      p.Style |= WS_CAPTION | WS_THICKFRAME;
      break;
    case bsDialog:
      p.Style |= WS_POPUP | WS_CAPTION;
      p.ExStyle |= WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE;
      dialog = true;
      break;
    case bsToolWindow:
      p.Style |= WS_CAPTION;
      p.ExStyle |= WS_EX_TOOLWINDOW;
      break;
    case bsSizeToolWin:
      p.Style |= WS_CAPTION | WS_THICKFRAME;
      p.ExStyle |= WS_EX_TOOLWINDOW;
      break;
  }
  if (formStyle_ == fsStayOnTop) p.ExStyle |= WS_EX_TOPMOST;
  // A system menu is added only to bordered forms, and minimize/maximize boxes only for bsSingle
  // and bsSizeable.
  if (borderStyle_ != bsNone && borderIcons_.Contains(biSystemMenu)) {
    p.Style |= WS_SYSMENU;
    if (!dialog && borderStyle_ != bsToolWindow && borderStyle_ != bsSizeToolWin) {
      if (borderIcons_.Contains(biMinimize)) p.Style |= WS_MINIMIZEBOX;
      if (borderIcons_.Contains(biMaximize)) p.Style |= WS_MAXIMIZEBOX;
    }
  }
}

void TCustomForm::CreateWnd() {
  TWinControl::CreateWnd();
  applyLayered();
}

// Switches WS_EX_LAYERED on when alpha blending or a transparent color is wanted and off when
// neither is, then applies both settings in one call. It does nothing without a handle; CreateWnd
// calls it so values set before the handle existed still take effect.
void TCustomForm::applyLayered() {
  if (!HandleAllocated()) return;
  HWND h = Handle();
  LONG_PTR ex = GetWindowLongPtrW(h, GWL_EXSTYLE);
  bool layered = alphaBlend_ || transparentColor_;
  if (!layered) {
    if (ex & WS_EX_LAYERED) SetWindowLongPtrW(h, GWL_EXSTYLE, ex & ~static_cast<LONG_PTR>(WS_EX_LAYERED));
    return;
  }
  if (!(ex & WS_EX_LAYERED)) SetWindowLongPtrW(h, GWL_EXSTYLE, ex | WS_EX_LAYERED);
  DWORD flags = (alphaBlend_ ? LWA_ALPHA : 0) | (transparentColor_ ? LWA_COLORKEY : 0);
  SetLayeredWindowAttributes(h, ColorToRGB(transparentColorValue_), alphaBlendValue_, flags);
  InvalidateRect(h, nullptr, TRUE);
}

void TCustomForm::SetAlphaBlend(bool on) {
  alphaBlend_ = on;
  applyLayered();
}

void TCustomForm::SetAlphaBlendValue(BYTE v) {
  alphaBlendValue_ = v;
  applyLayered();
}

void TCustomForm::SetTransparentColor(bool on) {
  transparentColor_ = on;
  applyLayered();
}

void TCustomForm::SetTransparentColorValue(TColor c) {
  transparentColorValue_ = c;
  applyLayered();
}

// Topmost is changed on the live window, whereas border style and icons need RecreateWnd because
// only CreateParams reads them.
void TCustomForm::SetFormStyle(TFormStyle s) {
  if (s == formStyle_) return;
  formStyle_ = s;
  if (HandleAllocated())
    SetWindowPos(Handle(), s == fsStayOnTop ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void TCustomForm::SetBorderStyle(TFormBorderStyle s) {
  if (s == borderStyle_) return;
  borderStyle_ = s;
  RecreateWnd();
}

void TCustomForm::SetBorderIcons(TBorderIcons i) {
  if (i == borderIcons_) return;
  borderIcons_ = i;
  RecreateWnd();
}

// A hidden form only records the state; showWindowNow uses it when the form is next shown.
void TCustomForm::SetWindowState(TWindowState s) {
  if (s == windowState_) return;
  windowState_ = s;
  if (HandleAllocated() && Visible())
    ShowWindow(Handle(), s == wsMaximized ? SW_SHOWMAXIMIZED : s == wsMinimized ? SW_MINIMIZE : SW_RESTORE);
}

// Centers on the work area or on the main form's bounds. Example: a work area 1920 wide and a form
// 320 wide give left = (1920 - 320) / 2 = 800. When there is no main form to center on, Position
// stays unchanged and is tried again at the next show.
void TCustomForm::applyPosition() {
  TRect area;
  switch (Position) {
    case poScreenCenter:
    case poDesktopCenter:
      SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
      break;
    case poMainFormCenter:
    case poOwnerFormCenter:
      if (!Application->MainForm || Application->MainForm == this) return;
      area = Application->MainForm->BoundsRect();
      break;
    default:
      return;
  }
  SetBounds(area.left + (area.right - area.left - Width()) / 2,
            area.top + (area.bottom - area.top - Height()) / 2, Width(), Height());
  Position = poDesigned;  // only the first show places the form
}

// Runs from CM_VISIBLECHANGED. fsShowing covers handle creation, placement and OnShow, and focus
// moves to ActiveControl only after the window is visible.
void TCustomForm::showWindowNow(bool show) {
  if (show) {
    FormState.Include(fsShowing);
    HandleNeeded();
    applyPosition();
    int cmd = windowState_ == wsMaximized   ? SW_SHOWMAXIMIZED
              : windowState_ == wsMinimized ? SW_SHOWMINIMIZED
                                            : SW_SHOWNORMAL;
    ShowWindow(Handle(), cmd);
    FormState.Include(fsVisible);
    DoShow();
    FormState.Exclude(fsShowing);
    if (ActiveControl && ActiveControl->CanFocus()) ActiveControl->SetFocus();
  } else {
    if (HandleAllocated()) ShowWindow(Handle(), SW_HIDE);
    FormState.Exclude(fsVisible);
    DoHide();
  }
}

// An already visible form is only brought to the foreground; otherwise the visibility change
// reaches showWindowNow through CM_VISIBLECHANGED.
void TCustomForm::Show() {
  if (Visible()) {
    if (HandleAllocated()) SetForegroundWindow(Handle());
    return;
  }
  SetVisible(true);
}

void TCustomForm::Hide() { SetVisible(false); }

bool TCustomForm::Showing() const { return TWinControl::Showing(); }

bool TCustomForm::CloseQuery() {
  bool canClose = true;
  if (OnCloseQuery) OnCloseQuery(this, canClose);
  return canClose;
}

void TCustomForm::DoClose(TCloseAction& action) {
  if (OnClose) OnClose(this, action);
}

// A modal form only sets ModalResult here, so the ShowModal loop runs CloseQuery and OnClose. For
// the main form, any action except caNone ends the application, whatever action was chosen.
void TCustomForm::Close() {
  if (FormState.Contains(fsModal)) {
    ModalResult = mrCancel;
    return;
  }
  if (!CloseQuery()) return;
  TCloseAction action = caHide;
  DoClose(action);
  if (action == caNone) return;
  if (Application->MainForm == this) {
    Application->Terminate();
    return;
  }
  switch (action) {
    case caHide:
      Hide();
      break;
    case caMinimize:
      SetWindowState(wsMinimized);
      break;
    case caFree:
      Release();
      break;
    default:
      break;
  }
}

// Deletion waits for the posted CM_RELEASE, so the current message handler can return before the
// object goes away; a form without a handle is deleted at once.
void TCustomForm::Release() {
  if (HandleAllocated())
    PostMessageW(Handle(), CM_RELEASE, 0, 0);
  else
    delete this;
}

// Throws for a form that is visible, disabled or already modal.
int TCustomForm::ShowModal() {
  if (Visible() || !Enabled() || FormState.Contains(fsModal))
    throw EInvalidOperation("Cannot make a visible window modal");
  if (GetCapture()) ReleaseCapture();
  // Only the window the form was opened from is disabled: other top-level windows of the
  // program stay usable.
  HWND owner = GetActiveWindow();
  TCustomForm* main = Application->MainForm;
  if (!owner && main && main != this && main->HandleAllocated()) owner = main->Handle();
  // Keeps the form from becoming its own owner when it is already the active window.
  if (owner == Handle()) owner = nullptr;
  // Makes the opener the form's owner window, so the modal form stays above it.
  if (owner) SetWindowLongPtrW(Handle(), GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner));
  FormState.Include(fsModal);
  Application->ModalStarted();
  // Only an owner this call disabled is re-enabled afterwards.
  bool ownerWasEnabled = owner && IsWindowEnabled(owner);
  if (ownerWasEnabled) EnableWindow(owner, FALSE);
  // Runs on normal and exceptional exit alike: it undoes the disabling, hides the form,
  // reactivates the owner and clears fsModal.
  auto finish = [&] {
    if (ownerWasEnabled && IsWindow(owner)) EnableWindow(owner, TRUE);
    if (Visible()) Hide();
    if (owner && IsWindow(owner)) SetActiveWindow(owner);
    FormState.Exclude(fsModal);
    Application->ModalFinished();
  };
  try {
    ModalResult = mrNone;
    Show();
    while (true) {
      Application->HandleMessage();
      // Termination is turned into a cancel, which still goes through CloseQuery and OnClose like
      // any other result.
      if (Application->Terminated()) ModalResult = mrCancel;
      // A nonzero ModalResult (from Close or a button) ends the loop unless CloseQuery refuses or
      // OnClose picks caNone; both reset it to mrNone.
      if (ModalResult == mrNone) continue;
      if (!CloseQuery()) {
        ModalResult = mrNone;
        continue;
      }
      TCloseAction action = caHide;
      DoClose(action);
      if (action == caNone) {
        ModalResult = mrNone;
        continue;
      }
      break;
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
  return ModalResult;
}

// Shortcut search order: the OnShortCut handler, then the form's menu, then each action list the
// form owns, stopping at the first that handles the key.
bool TCustomForm::IsShortCut(TMessage& message) {
  bool handled = false;
  if (OnShortCut) OnShortCut(message, handled);
  if (handled) return true;
  if (Menu && Menu->IsShortCut(message)) return true;
  // Then the action lists the form owns.
  for (int i = 0; i < ComponentCount(); ++i)
    if (auto* list = dynamic_cast<TActionList*>(Components(i)); list && list->IsShortCut(message))
      return true;
  return false;
}

// WM_CLOSE goes through Close rather than default handling, so CloseQuery and OnClose decide.
// After CM_RELEASE deletes the form, it returns without touching members.
void TCustomForm::WndProc(TMessage& m) {
  switch (m.Msg) {
    case WM_CLOSE:
      Close();
      return;
    case CM_RELEASE:
      delete this;
      return;
    case CM_VISIBLECHANGED:
      showWindowNow(Visible());
      return;
    // OnActivate fires before base handling, and focus is then restored to ActiveControl;
    // deactivation fires OnDeactivate and falls through to base handling.
    case WM_ACTIVATE:
      if (LOWORD(m.WParam) != WA_INACTIVE) {
        FormState.Include(fsActivated);
        if (OnActivate) OnActivate(this);
        TWinControl::WndProc(m);
        if (ActiveControl && ActiveControl->CanFocus() && !ActiveControl->Focused())
          ActiveControl->SetFocus();
        return;
      }
      if (OnDeactivate) OnDeactivate(this);
      break;
    default:
      break;
  }
  TWinControl::WndProc(m);
}

QF_IMPLEMENT_CLASS(TForm, TCustomForm) {}

QF_IMPLEMENT_CLASS(TCustomFrame, TWinControl) {}
// A frame accepts child controls and has the default size of a form, but stays a plain windowed
// control and is not added to Screen's form list.
TCustomFrame::TCustomFrame(TComponent* owner) : TWinControl(owner) {
  ControlStyle.Include(csAcceptsControls);
  SetBounds(0, 0, 320, 240);
}

QF_IMPLEMENT_CLASS(TFrame, TCustomFrame) {}

// ---- TApplication --------------------------------------------------------------------------------

QF_IMPLEMENT_CLASS(TApplication, TComponent) {}

TApplication::TApplication(TComponent* owner) : TComponent(owner) {
  // Exceptions escaping window procedures are routed to HandleException, which rethrows the
  // current exception, so the handler is meaningful only inside a catch.
  WndProcExceptionHandler() = [this] { HandleException(this); };
}

TApplication::~TApplication() {
  if (handle_) DestroyWindow(handle_);
}

// A static procedure that works on the global Application. Hint timers are handled first. Hooks
// run on a copy of the list, so a hook may hook or unhook during the loop, and the first hook
// returning true supplies the result.
LRESULT TApplication::appWndProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_TIMER && (wParam == kHintShowTimer || wParam == kHintHideTimer)) {
    Application->hintTimer(wParam);
    return 0;
  }
  TMessage m{msg, wParam, lParam, 0};
  for (auto& hook : std::vector<TWindowHook>(Application->hooks_))
    if (hook(m)) return m.Result;
  return DefWindowProcW(wnd, msg, wParam, lParam);
}

// The window is created on first use as a zero-sized tool-window popup. Hint timers are set on it,
// so hiding a hint can create it.
HWND TApplication::Handle() {
  if (!handle_) {
    WNDCLASSEXW wc;
    wc.lpszClassName = u"TApplication";
    wc.lpfnWndProc = appWndProc;
    RegisterClassExW(&wc);
    handle_ = CreateWindowExW(WS_EX_TOOLWINDOW, u"TApplication", Title.c_str(), WS_POPUP, 0, 0, 0, 0, nullptr,
                              nullptr, nullptr, nullptr);
  }
  return handle_;
}

void TApplication::HookMainWindow(const TWindowHook& hook) { hooks_.push_back(hook); }
// Removes the most recently added hook, whichever hook the caller means.
void TApplication::UnhookMainWindow() {
  if (!hooks_.empty()) hooks_.pop_back();
}

// Returns false only when the queue is empty; a WM_QUIT sets terminated_ and counts as processed.
// Order: a click or key cancels a shown hint, mouse moves update the hint control, OnMessage may
// claim the message, key-downs are offered to the parent form's shortcuts, and anything unclaimed
// is translated and dispatched.
bool TApplication::processMessage(MSG& msg) {
  if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) return false;
  if (msg.message == WM_QUIT) {
    terminated_ = true;
    return true;
  }
  bool handled = false;
  if (hintWindow_ && hintWindow_->HintShowing() && hintWindow_->IsHintMsg(msg)) {
    CancelHint();
    hintDone_ = true;  // a click or key on the control ends its hint for good
  }
  if (msg.message == WM_MOUSEMOVE || msg.message == WM_NCMOUSEMOVE) hintMouseMessage(msg);
  if (OnMessage) OnMessage(msg, handled);
  if (!handled && (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN)) {
    TCustomForm* form = GetParentForm(FindControl(msg.hwnd));
    TMessage km{msg.message, msg.wParam, msg.lParam, 0};
    handled = form && form->IsShortCut(km);
  }
  if (!handled) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return true;
}

void TApplication::ProcessMessages() {
  MSG msg;
  while (processMessage(msg)) {
  }
}

// When the queue is empty, the hint control is checked, idle work runs and the thread blocks in
// WaitMessage. Exceptions from handling a message go to HandleException instead of leaving the
// loop.
void TApplication::HandleMessage() {
  MSG msg;
  try {
    if (!processMessage(msg)) {
      // The mouse may have left the program's windows, where no move reaches us.
      if (hintControl_ && controlAtCursor() != hintControl_) setHintControl(nullptr);
      if (OnIdle) OnIdle(this);
      if (!terminated_) WaitMessage();
    }
  } catch (...) {
    HandleException(this);
  }
}

void TApplication::Run() {
  if (MainForm) MainForm->Show();
  while (!terminated_) HandleMessage();
}

// terminated_ is set only when processMessage later pulls the posted WM_QUIT, so Run stops after
// that message.
void TApplication::Terminate() { PostQuitMessage(0); }

// Must be called inside a catch block, because the bare throw rethrows the exception being
// handled. EAbort is swallowed, std::exception goes to OnException or a message box, and anything
// else becomes a generic error.
void TApplication::HandleException(TObject* sender) {
  try {
    throw;
  } catch (const EAbort&) {
    // EAbort is the silent exception.
  } catch (const std::exception& e) {
    if (OnException)
      OnException(sender, e);
    else
      ShowException(e);
  } catch (...) {
    ShowException(Exception("Unknown error"));
  }
}

void TApplication::ShowException(const std::exception& e) {
  const auto* ex = dynamic_cast<const Exception*>(&e);
  WideString text = ex ? ex->Message() : UTF8ToWide(e.what());
  // Adds a period when the last character sorts above '.': "File not found" becomes "File not
  // found.", while "Error!" and "(x)" stay as they are, because '!' and ')' sort below '.'.
  if (!text.empty() && text.back() > u'.') text += u'.';
  MessageBoxW(MainForm && MainForm->HandleAllocated() ? MainForm->Handle() : nullptr, text.c_str(),
              Title.c_str(), MB_OK | MB_ICONERROR);
}

// ---- hints -------------------------------------------------------------------------------------

TClass HintWindowClass = THintWindow::StaticClass();

// Finds the window under the cursor, then a non-windowed child at that point, falling back to the
// window itself. Over the hint window, or over a window that maps to no control, it yields null.
TControl* TApplication::controlAtCursor() {
  POINT p;
  GetCursorPos(&p);
  TWinControl* win = FindControl(WindowFromPoint(p));
  if (!win || win == hintWindow_) return nullptr;
  TPoint local = win->ScreenToClient(TPoint{p.x, p.y});
  TControl* c = win->ControlAtPos(local);
  return c && !dynamic_cast<TWinControl*>(c) ? c : win;
}

// Moves over the hint window itself are ignored, so a shown hint does not cancel itself.
void TApplication::hintMouseMessage(const MSG& msg) {
  if (hintWindow_ && hintWindow_->HandleAllocated() && msg.hwnd == hintWindow_->Handle()) return;
  TControl* c = controlAtCursor();
  if (c != hintControl_) setHintControl(c);
}

// Any shown hint is hidden and the free notification moves to the new control, so Notification
// clears hintControl_ if that control is destroyed. Application's Hint gets the long hint, and
// OnHint fires only when it changes. Moving on from a showing hint uses the shorter pause.
void TApplication::setHintControl(TControl* c) {
  bool wasShowing = hintWindow_ && hintWindow_->HintShowing();
  hideHintWindow();
  if (hintControl_) hintControl_->RemoveFreeNotification(this);
  hintControl_ = c;
  hintDone_ = false;
  if (c) c->FreeNotification(this);
  WideString longHint = c ? GetLongHint(c->Hint) : WideString();
  if (longHint != Hint) {
    Hint = longHint;
    if (OnHint) OnHint(this);
  }
  if (c && ShowHint && c->ShowHint && !c->Hint.empty())
    SetTimer(Handle(), kHintShowTimer, static_cast<UINT>(wasShowing ? HintShortPause : HintPause), nullptr);
}

// Both timers are one-shot because each is killed as it fires. The hide timer marks the hint done,
// so it does not come back until the mouse reaches another control.
void TApplication::hintTimer(UINT_PTR id) {
  KillTimer(Handle(), id);
  if (id == kHintHideTimer) {
    hideHintWindow();
    hintDone_ = true;
    return;
  }
  // Shown only while the mouse still rests on the same control.
  if (!hintControl_ || hintDone_ || controlAtCursor() != hintControl_) return;
  POINT p;
  GetCursorPos(&p);
  ActivateHint(TPoint{p.x, p.y});
}

// Builds the hint info, lets the control veto it with a nonzero CM_HINTSHOW result and OnShowHint
// adjust or cancel it, and shows nothing for an empty string. The hint window is rebuilt when
// HintWindowClass changes; if that class does not produce a THintWindow, a plain one is used.
void TApplication::ActivateHint(TPoint cursorPos) {
  TControl* c = hintControl_ ? hintControl_ : controlAtCursor();
  if (!c || !ShowHint || !c->ShowHint) return;
  THintInfo info;
  info.HintControl = c;
  info.HintStr = GetShortHint(c->Hint);
  info.HintMaxWidth = Screen ? Screen->Width() : GetSystemMetrics(SM_CXSCREEN);
  info.CursorPos = c->ScreenToClient(cursorPos);
  info.CursorRect = TRect{0, 0, c->Width(), c->Height()};
  // Below the arrow's tip, clear of the cursor's shape.
  info.HintPos = TPoint{cursorPos.x, cursorPos.y + GetSystemMetrics(SM_CYCURSOR)};
  info.HideTimeout = HintHidePause;
  bool canShow = c->Perform(CM_HINTSHOW, 0, reinterpret_cast<LPARAM>(&info)) == 0;
  if (canShow && OnShowHint) OnShowHint(info.HintStr, canShow, info);
  if (!canShow || info.HintStr.empty()) return;
  if (!hintWindow_ || hintWindow_->ClassType() != HintWindowClass) {
    delete hintWindow_;
    hintWindow_ = nullptr;
    TObject* made = HintWindowClass && HintWindowClass->Info && HintWindowClass->Info->Construct
                        ? HintWindowClass->Info->Construct(this, nullptr)
                        : nullptr;
    hintWindow_ = dynamic_cast<THintWindow*>(made);
    if (!hintWindow_) {
      delete made;
      hintWindow_ = new THintWindow(this);
    }
  }
  TRect r = hintWindow_->CalcHintRect(info.HintMaxWidth, info.HintStr, nullptr);
  OffsetRect(&r, info.HintPos.x, info.HintPos.y);
  hintWindow_->ActivateHint(r, info.HintStr);
  if (info.HideTimeout > 0) SetTimer(Handle(), kHintHideTimer, static_cast<UINT>(info.HideTimeout), nullptr);
}

// Only the hint window's handle is released; the object is kept for the next hint.
void TApplication::hideHintWindow() {
  KillTimer(Handle(), kHintShowTimer);
  KillTimer(Handle(), kHintHideTimer);
  if (hintWindow_) hintWindow_->ReleaseHandle();
}

void TApplication::CancelHint() { hideHintWindow(); }

// Forgets a removed hint control or hint window so no dangling pointer is used later.
void TApplication::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation != opRemove) return;
  if (component == hintControl_) {
    hideHintWindow();
    hintControl_ = nullptr;
  }
  if (component == hintWindow_) hintWindow_ = nullptr;
}

// ---- TScreen -------------------------------------------------------------------------------------

QF_IMPLEMENT_CLASS(TScreen, TComponent) {}

// Null when the active window does not belong to a form.
TCustomForm* TScreen::ActiveForm() const {
  return dynamic_cast<TCustomForm*>(FindControl(GetActiveWindow()));
}

// Fills each standard slot with a system cursor; crNone holds null, so that slot shows no cursor.
TScreen::TScreen(TComponent* owner) : TComponent(owner) {
  // The drag and splitter slots use the nearest system shape.
  static constexpr std::pair<TCursor, WORD> kStandard[] = {{crDefault, IDC_ARROW_ID},
                                                           {crArrow, IDC_ARROW_ID},
                                                           {crCross, IDC_CROSS_ID},
                                                           {crIBeam, IDC_IBEAM_ID},
                                                           {crSizeNESW, IDC_SIZENESW_ID},
                                                           {crSizeNS, IDC_SIZENS_ID},
                                                           {crSizeNWSE, IDC_SIZENWSE_ID},
                                                           {crSizeWE, IDC_SIZEWE_ID},
                                                           {crUpArrow, IDC_UPARROW_ID},
                                                           {crHourGlass, IDC_WAIT_ID},
                                                           {crDrag, IDC_ARROW_ID},
                                                           {crNoDrop, IDC_NO_ID},
                                                           {crHSplit, IDC_SIZEWE_ID},
                                                           {crVSplit, IDC_SIZENS_ID},
                                                           {crMultiDrag, IDC_ARROW_ID},
                                                           {crSQLWait, IDC_WAIT_ID},
                                                           {crNo, IDC_NO_ID},
                                                           {crAppStart, IDC_APPSTARTING_ID},
                                                           {crHelp, IDC_HELP_ID},
                                                           {crHandPoint, IDC_HAND_ID},
                                                           {crSizeAll, IDC_SIZEALL_ID}};
  for (auto [slot, id] : kStandard) cursors_[slot] = MakeIntCursor(id);
  cursors_[crNone] = nullptr;  // no cursor at all
}

// An unknown slot falls back to crDefault's cursor, so that entry must stay in the table.
HCURSOR TScreen::Cursors(int index) const {
  auto it = cursors_.find(index);
  return it != cursors_.end() ? it->second : cursors_.at(crDefault);
}

// A null cursor removes slots above crDefault, so they fall back to the default; it is stored only
// for crNone. Other null assignments are ignored, which keeps crDefault's entry.
void TScreen::SetCursors(int index, HCURSOR cursor) {
  if (!cursor && index > crDefault)
    cursors_.erase(index);
  else if (cursor || index == crNone)
    cursors_[index] = cursor;
}

// A slot other than crDefault is applied at once. crDefault makes the window under the mouse
// choose again through the same hit test and WM_SETCURSOR that the system would send.
void TScreen::SetCursor(TCursor c) {
  cursor_ = c;
  if (c != crDefault) {
    ::SetCursor(Cursors(c));
    return;
  }
  // Back to the windows' own cursors: the window under the mouse chooses again.
  POINT p;
  GetCursorPos(&p);
  if (HWND h = WindowFromPoint(p)) {
    auto hit = static_cast<WORD>(SendMessageW(h, WM_NCHITTEST, 0, MAKELONG(p.x, p.y)));
    SendMessageW(h, WM_SETCURSOR, reinterpret_cast<WPARAM>(h), MAKELONG(hit, WM_MOUSEMOVE));
  } else {
    ::SetCursor(Cursors(crDefault));
  }
}

// Falls back to the arrow cursor when Screen is null.
HCURSOR CursorOfSlot(TCursor cursor) {
  return Screen ? Screen->Cursors(cursor) : MakeIntCursor(IDC_ARROW_ID);
}

TCursor ScreenCursorOverride() { return Screen ? Screen->Cursor() : crDefault; }

// Each TMonitor query returns false or an empty rectangle when GetMonitorInfoW fails.
bool TMonitor::Primary() const {
  MONITORINFO info;
  return GetMonitorInfoW(Handle, &info) && (info.dwFlags & MONITORINFOF_PRIMARY);
}

TRect TMonitor::BoundsRect() const {
  MONITORINFO info;
  return GetMonitorInfoW(Handle, &info) ? TRect(info.rcMonitor) : TRect{};
}

TRect TMonitor::WorkareaRect() const {
  MONITORINFO info;
  return GetMonitorInfoW(Handle, &info) ? TRect(info.rcWork) : TRect{};
}

// A window whose monitor is not in the list gets the first monitor.
TMonitor* TScreen::MonitorFromWindow(HWND wnd) {
  HMONITOR h = ::MonitorFromWindow(wnd, MONITOR_DEFAULTTONEAREST);
  for (int i = 0; i < MonitorCount(); ++i)
    if (TMonitor* m = Monitors(i); m && m->Handle == h) return m;
  return Monitors(0);
}

// The list is filled lazily with a single entry for the primary monitor, and indices beyond what
// it holds yield null.
TMonitor* TScreen::Monitors(int index) {
  if (index < 0 || index >= MonitorCount()) return nullptr;
  if (monitors_.empty()) {
    // The desktop has one display: the monitor at the origin.
    HMONITOR h = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    monitors_.push_back(std::make_unique<TMonitor>(h, 0));
  }
  return static_cast<std::size_t>(index) < monitors_.size() ? monitors_[static_cast<std::size_t>(index)].get()
                                                            : nullptr;
}

TMonitor* TCustomForm::Monitor() { return Screen->MonitorFromWindow(Handle()); }

// The form around the focused control, or null when focus is outside the program's forms.
TCustomForm* TScreen::FocusedForm() const {
  HWND focus = GetFocus();
  return focus ? GetParentForm(FindControl(focus)) : nullptr;
}

TRect TScreen::WorkAreaRect() const {
  TRect r;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0);
  return r;
}
