// The control classes of the class library: TControl (a rectangle on a parent with
// mouse, text and colour), TWinControl (a control with a window of its own, children,
// focus and keyboard), TGraphicControl and TCustomControl (the two bases that paint on a
// canvas), with the message plumbing: WindowProc, message methods, CM_* notifications and
// CN_* reflection.
#pragma once

#include <functional>
#include <vector>

#include "platform/user/WinUser.h"
#include "vcl/Component.h"
#include "vcl/Graphics.h"

// ---- messages -----------------------------------------------------------------------------
struct TMessage {
  UINT Msg = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
  LRESULT Result = 0;
};

constexpr UINT CM_BASE = 0xB000;
constexpr UINT CM_ACTIVATE = CM_BASE + 0;
constexpr UINT CM_DEACTIVATE = CM_BASE + 1;
constexpr UINT CM_ENABLEDCHANGED = CM_BASE + 3;
constexpr UINT CM_COLORCHANGED = CM_BASE + 4;
constexpr UINT CM_FONTCHANGED = CM_BASE + 5;
constexpr UINT CM_CTL3DCHANGED = CM_BASE + 7;
constexpr UINT CM_TEXTCHANGED = CM_BASE + 18;
constexpr UINT CM_MOUSEENTER = CM_BASE + 19;
constexpr UINT CM_MOUSELEAVE = CM_BASE + 20;
constexpr UINT CM_VISIBLECHANGED = CM_BASE + 22;
constexpr UINT CM_DIALOGCHAR = CM_BASE + 6;
constexpr UINT CM_BUTTONPRESSED = CM_BASE + 24;
constexpr UINT CM_SHOWINGCHANGED = CM_BASE + 25;
constexpr UINT CM_HINTSHOW = CM_BASE + 48;
constexpr UINT CM_SYSCOLORCHANGE = CM_BASE + 37;
constexpr UINT CM_DRAG = CM_BASE + 39;
constexpr UINT CM_RECREATEWND = CM_BASE + 51;
constexpr UINT CM_RELEASE = CM_BASE + 33;
constexpr UINT CM_SKINCHANGED = 46056;  // fixed: the skin engine broadcasts it by number

// Messages a parent reflects back to the child control that caused them.
constexpr UINT CN_BASE = 0xBC00;
constexpr UINT CN_COMMAND = CN_BASE + WM_COMMAND;
constexpr UINT CN_NOTIFY = CN_BASE + WM_NOTIFY;
constexpr UINT CN_KEYDOWN = CN_BASE + WM_KEYDOWN;
constexpr UINT CN_KEYUP = CN_BASE + WM_KEYUP;
constexpr UINT CN_CHAR = CN_BASE + WM_CHAR;
constexpr UINT CN_HSCROLL = CN_BASE + WM_HSCROLL;
constexpr UINT CN_VSCROLL = CN_BASE + WM_VSCROLL;

// ---- enumerations and sets -----------------------------------------------------------------
enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };
enum TAnchorKind { akLeft, akTop, akRight, akBottom };
using TAnchors = TSet<TAnchorKind>;
enum TMouseButton { mbLeft, mbRight, mbMiddle };
enum TShiftStateItem { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble };
using TShiftState = TSet<TShiftStateItem>;
enum TControlStyleItem {
  csAcceptsControls,
  csCaptureMouse,
  csDesignInteractive,
  csClickEvents,
  csFramed,
  csSetCaption,
  csOpaque,
  csDoubleClicks,
  csFixedWidth,
  csFixedHeight,
  csNoDesignVisible,
  csReplicatable,
  csNoStdEvents,
  csDisplayDragImage,
  csReflector,
  csActionClient,
  csMenuEvents,
  csNeedsBorderPaint,
  csParentBackground,
  csPannable
};
using TControlStyle = TSet<TControlStyleItem>;
enum TControlStateItem {
  csLButtonDown,
  csClicked,
  csPalette,
  csReadingState,
  csAlignmentNeeded,
  csFocusing,
  csCreating,
  csPaintCopy,
  csCustomPaint,
  csDestroyingHandle,
  csDocking
};
using TControlState = TSet<TControlStateItem>;
// Cursor slots of Screen->Cursors: the standard ones are negative, an application
// registers its own at positive indexes.
using TCursor = int;
constexpr TCursor crDefault = 0, crNone = -1, crArrow = -2, crCross = -3, crIBeam = -4, crSizeNESW = -6,
                  crSizeNS = -7, crSizeNWSE = -8, crSizeWE = -9, crUpArrow = -10, crHourGlass = -11,
                  crDrag = -12, crNoDrop = -13, crHSplit = -14, crVSplit = -15, crMultiDrag = -16,
                  crSQLWait = -17, crNo = -18, crAppStart = -19, crHelp = -20, crHandPoint = -21,
                  crSizeAll = -22, crSize = crSizeAll;
// The cursor of a slot and the screen-wide override (crDefault when none); the screen
// object answers both.
HCURSOR CursorOfSlot(TCursor cursor);
TCursor ScreenCursorOverride();

using TMouseEvent = TEvent<TObject*, TMouseButton, TShiftState, int, int>;
using TMouseMoveEvent = TEvent<TObject*, TShiftState, int, int>;
using TKeyEvent = TEvent<TObject*, WORD&, TShiftState>;
using TKeyPressEvent = TEvent<TObject*, char16_t&>;

// What CreateWnd hands to CreateWindowEx; CreateParams fills it in.
struct TCreateParams {
  WideString Caption;
  DWORD Style = 0;
  DWORD ExStyle = 0;
  int X = 0;
  int Y = 0;
  int Width = 0;
  int Height = 0;
  HWND WndParent = nullptr;
  void* Param = nullptr;
  WNDCLASSEXW WindowClass;
  WideString WinClassName;
};

TShiftState KeysToShiftState(WPARAM keys);
TShiftState KeyboardStateToShiftState();

class TWinControl;
class TPopupMenu;

// ---- TControl -------------------------------------------------------------------------------
class TControl : public TComponent {
  QF_CLASS(TControl)
  explicit TControl(TComponent* owner);
  ~TControl() override;

  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetLeft(int v) { SetBounds(v, top_, width_, height_); }
  void SetTop(int v) { SetBounds(left_, v, width_, height_); }
  void SetWidth(int v) { SetBounds(left_, top_, v, height_); }
  void SetHeight(int v) { SetBounds(left_, top_, width_, v); }
  TRect BoundsRect() const { return TRect{left_, top_, left_ + width_, top_ + height_}; }
  virtual void SetBounds(int left, int top, int width, int height);
  virtual TRect ClientRect();
  int ClientWidth() { return ClientRect().right; }
  int ClientHeight() { return ClientRect().bottom; }
  void SetClientSize(int width, int height);
  TPoint ClientToScreen(TPoint p);
  TPoint ScreenToClient(TPoint p);

  TWinControl* Parent() const { return parent_; }
  virtual void SetParent(TWinControl* parent);
  bool Visible() const { return visible_; }
  void SetVisible(bool v);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  // Visible and every parent visible (and, for windows, shown).
  virtual bool Showing() const;
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v);
  const WideString& Caption() const { return text_; }
  void SetCaption(const WideString& v) { SetText(v); }
  virtual WideString GetText() const { return text_; }
  virtual void SetText(const WideString& v);
  TColor Color() const { return color_; }
  void SetColor(TColor c);
  TFont* Font() { return &font_; }
  TAlign Align() const { return align_; }
  void SetAlign(TAlign a);
  TAnchors Anchors() const { return anchors_; }
  void SetAnchors(TAnchors a) { anchors_ = a; }
  WideString Hint;
  bool ShowHint = false;
  TCursor Cursor = crDefault;
  // Shown on a right click (WM_CONTEXTMENU) when set.
  TPopupMenu* PopupMenu = nullptr;
  TControlStyle ControlStyle;
  TControlState ControlState;

  // Sends a message straight to the control's WindowProc and answers its Result.
  LRESULT Perform(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
  // The message entry point; points at WndProc unless someone hooks it.
  std::function<void(TMessage&)> WindowProc;
  virtual void WndProc(TMessage& message);
  void DefaultHandler(void* message) override;

  virtual void Invalidate();
  void Repaint();
  virtual void Update();
  void BringToFront();
  virtual void Click();

  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseUp;
  TMouseMoveEvent OnMouseMove;
  TNotifyEvent OnResize;

  bool HasParent() const override { return true; }
  TComponent* GetParentComponent() const override;
  void SetParentComponent(TComponent* value) override;

 protected:
  virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
  virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
  virtual void MouseMove(TShiftState shift, int x, int y);
  virtual void DblClick();
  virtual void Resize();
  // The control's own colour and font changed: its look changes.
  virtual void Changed();
  // Called by SetBounds after the rectangle moved (the window follows in TWinControl).
  virtual void BoundsChanged() {}
  // Parent's alignment pass for this control; anchors are kept relative to it.
  void RequestAlign();

 private:
  friend class TWinControl;
  void mouseMessage(TMessage& m, TMouseButton button, bool down, bool dbl);
  void fontChanged(TObject*);

  TWinControl* parent_ = nullptr;
  int left_ = 0;
  int top_ = 0;
  int width_ = 0;
  int height_ = 0;
  bool visible_ = true;
  bool enabled_ = true;
  WideString text_;
  TColor color_ = clWindow;
  TFont font_;
  TAlign align_ = alNone;
  TAnchors anchors_{akLeft, akTop};
  // Distances to the parent's right and bottom edges, kept for akRight/akBottom anchors.
  int anchorRight_ = 0;
  int anchorBottom_ = 0;
  bool anchorsKnown_ = false;
};

// ---- TWinControl --------------------------------------------------------------------------
class TWinControl : public TControl {
  QF_CLASS(TWinControl)
  explicit TWinControl(TComponent* owner);
  ~TWinControl() override;

  // The window, made on first use (the parent's first).
  HWND Handle();
  bool HandleAllocated() const { return handle_ != nullptr; }
  void HandleNeeded();
  // Destroys and makes the window again, keeping the control's state.
  void RecreateWnd();
  // The parent window of a control without a parent control (a frame in a foreign window).
  HWND ParentWindow = nullptr;

  int ControlCount() const { return static_cast<int>(controls_.size()); }
  TControl* Controls(int index) const { return controls_.at(static_cast<std::size_t>(index)); }
  void InsertControl(TControl* control);
  void RemoveControl(TControl* control);
  // Sends a message to every child control (stops at the first that answers).
  void Broadcast(TMessage& message);
  TControl* ControlAtPos(TPoint pos, bool allowDisabled = false);

  virtual void SetFocus();
  bool Focused() const;
  virtual bool CanFocus() const;
  bool TabStop = false;
  int TabOrder() const;
  bool DoubleBuffered = false;

  TRect ClientRect() override;
  bool Showing() const override;
  void Invalidate() override;
  void Update() override;
  void SetParent(TWinControl* parent) override;
  void WndProc(TMessage& message) override;
  void DefaultHandler(void* message) override;
  // Lays out the aligned children (alTop, alBottom, alLeft, alRight, alClient) and keeps
  // the anchored ones at their distances.
  void Realign();

  TKeyEvent OnKeyDown;
  TKeyEvent OnKeyUp;
  TKeyPressEvent OnKeyPress;
  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;

 protected:
  virtual void CreateParams(TCreateParams& params);
  virtual void CreateWnd();
  virtual void CreateWindowHandle(const TCreateParams& params);
  virtual void DestroyWnd();
  virtual void DestroyWindowHandle();
  virtual void CreateHandle();
  virtual void DestroyHandle();
  virtual void AdjustClientRect(TRect& rect);
  virtual void AlignControls(TControl* control, TRect& rect);
  virtual void PaintWindow(HDC dc);
  void PaintControls(HDC dc);
  void PaintHandler(TMessage& message);
  virtual bool DoKeyDown(WORD& key, TShiftState shift);
  virtual bool DoKeyPress(char16_t& ch);
  virtual void KeyDown(WORD& key, TShiftState shift);
  virtual void KeyUp(WORD& key, TShiftState shift);
  virtual void KeyPress(char16_t& key);
  void BoundsChanged() override;
  // The window procedure the control falls back on (DefWindowProc, or the procedure of
  // the window class the control wraps).
  WNDPROC DefWndProc = DefWindowProcW;

 private:
  friend class TControl;
  friend LRESULT StdWndProc(HWND, UINT, WPARAM, LPARAM);
  void updateShowing();
  // Sets the cursor for the client area; false leaves it to the window class.
  bool applyCursor();

  HWND handle_ = nullptr;
  std::vector<TControl*> controls_;  // z-order, bottom first
  bool realigning_ = false;
};

// ---- painting bases --------------------------------------------------------------------------
class TGraphicControl : public TControl {
  QF_CLASS(TGraphicControl)
  explicit TGraphicControl(TComponent* owner);
  ~TGraphicControl() override;
  TCanvas* Canvas() { return &canvas_; }
  void WndProc(TMessage& message) override;

 protected:
  virtual void Paint() {}

 private:
  TCanvas canvas_;
};

class TCustomControl : public TWinControl {
  QF_CLASS(TCustomControl)
  explicit TCustomControl(TComponent* owner);
  ~TCustomControl() override;
  TCanvas* Canvas() { return &canvas_; }

 protected:
  void PaintWindow(HDC dc) override;
  virtual void Paint() {}

 private:
  TCanvas canvas_;
};

// ---- hints ------------------------------------------------------------------------------------
// What the application is about to show as a hint; a control's CM_HINTSHOW (lParam points
// here) may change it, and answering non-zero cancels the hint.
struct THintInfo {
  TControl* HintControl = nullptr;
  TPoint HintPos;  // screen position of the hint window
  int HintMaxWidth = 0;
  WideString HintStr;
  TRect CursorRect;  // client coordinates of HintControl where the hint stays valid
  TPoint CursorPos;  // client coordinates
  int ReshowTimeout = 0;
  int HideTimeout = 0;
};

// The text before the first '|' of a hint, and the text after it (all when none).
WideString GetShortHint(const WideString& hint);
WideString GetLongHint(const WideString& hint);

// The small top-most window that shows a hint next to the mouse. It never takes the
// focus or activation and lets the mouse through.
class THintWindow : public TCustomControl {
  QF_CLASS(THintWindow)
  explicit THintWindow(TComponent* owner);
  // Shows the hint with `rect` (screen coordinates) as its bounds.
  virtual void ActivateHint(TRect rect, const WideString& hint);
  // The bounds the hint needs at the origin, no wider than maxWidth.
  virtual TRect CalcHintRect(int maxWidth, const WideString& hint, void* data);
  // Whether a message ends the hint: mouse buttons, keys, activation changes.
  virtual bool IsHintMsg(const MSG& msg);
  // Hides the hint.
  void ReleaseHandle();
  bool HintShowing() const;
  void WndProc(TMessage& message) override;

 protected:
  void CreateParams(TCreateParams& params) override;
  void Paint() override;
};

// The window procedure of every TWinControl window.
LRESULT StdWndProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Called inside a catch block when a control's message handler throws; the application
// object installs its HandleException here.
std::function<void()>& WndProcExceptionHandler();
// The control of a window made by a TWinControl (null for other windows).
TWinControl* FindControl(HWND wnd);
