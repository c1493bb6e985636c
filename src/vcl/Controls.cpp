/*
 * Implements the Win32 control tree. TControl keeps bounds, visibility, text and click state, and
 * sends notifications through its WindowProc. TWinControl owns a window handle, created lazily
 * with parents first, and a list of child controls it aligns, paints and routes messages to.
 * StdWndProc is the window procedure of every class registered here; it finds the control through
 * a window property, or through the thread-local gCreating during CreateWindowEx. Graphic children
 * have no window: their parent forwards mouse messages to them in their own coordinates and paints
 * them on its device context. Hint windows are unactivated topmost popups sized by measuring their
 * text.
 */
#include "vcl/Controls.h"

#include <algorithm>

#include "platform/rtl/Exceptions.h"
#include "vcl/Forms.h"
#include "vcl/Menus.h"
#include "vcl/TypInfo.h"

namespace {

// Name of the window property that holds the TWinControl pointer; StdWndProc sets it, FindControl
// reads it, and it is removed on WM_NCDESTROY.
constexpr const char16_t* kControlProp = u"QfControl";
// The control whose window CreateWindowEx is making: its first messages (before a window
// property can be set) find it here, as the window exists only inside the call.
thread_local TWinControl* gCreating = nullptr;

// Mouse coordinates are packed as 16-bit words; the cast to SHORT keeps negative positions, e.g. a
// low word 0xFFFF gives -1 rather than 65535.
SHORT LoWordSigned(LPARAM v) { return static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(v))); }
SHORT HiWordSigned(LPARAM v) { return static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(v))); }

// Inverse of the two above: each coordinate is truncated to 16 bits, x in the low word and y in
// the high word, as a mouse message's lParam carries them.
LPARAM PackPoint(int x, int y) {
  return static_cast<LPARAM>(MAKELONG(static_cast<WORD>(x), static_cast<WORD>(y)));
}

}  // namespace

// Maps the MK_ flags of a mouse message's wParam to a shift state; Alt has no such flag, so it is
// read from the keyboard state, where a negative value means the key is down.
TShiftState KeysToShiftState(WPARAM keys) {
  TShiftState s;
  if (keys & MK_SHIFT) s.Include(ssShift);
  if (keys & MK_CONTROL) s.Include(ssCtrl);
  if (keys & MK_LBUTTON) s.Include(ssLeft);
  if (keys & MK_RBUTTON) s.Include(ssRight);
  if (keys & MK_MBUTTON) s.Include(ssMiddle);
  if (GetKeyState(VK_MENU) < 0) s.Include(ssAlt);
  return s;
}

// Builds the shift state from the keyboard state for key messages, whose wParam holds a key code
// rather than MK_ flags; the middle button is not tested here.
TShiftState KeyboardStateToShiftState() {
  TShiftState s;
  if (GetKeyState(VK_SHIFT) < 0) s.Include(ssShift);
  if (GetKeyState(VK_CONTROL) < 0) s.Include(ssCtrl);
  if (GetKeyState(VK_MENU) < 0) s.Include(ssAlt);
  if (GetKeyState(VK_LBUTTON) < 0) s.Include(ssLeft);
  if (GetKeyState(VK_RBUTTON) < 0) s.Include(ssRight);
  return s;
}

// ---- TControl ---------------------------------------------------------------------------------

QF_IMPLEMENT_CLASS(TControl, TComponent) {
  // Published properties, read and written by name through the property tables.
  b.Property("Left", &TControl::Left, &TControl::SetLeft)
      .Property("Top", &TControl::Top, &TControl::SetTop)
      .Property("Width", &TControl::Width, &TControl::SetWidth)
      .Property("Height", &TControl::Height, &TControl::SetHeight)
      .Property("Visible", &TControl::Visible, &TControl::SetVisible)
      .Property("Enabled", &TControl::Enabled, &TControl::SetEnabled)
      // Texts a language file replaces by component and property name.
      .Property("Caption", &TControl::Caption, &TControl::SetCaption)
      .Property("Hint", &TControl::Hint, &TControl::Hint);
}

// WindowProc starts as the virtual WndProc, so Perform reaches overrides and replacing WindowProc
// hooks every message; a font change sends CM_FONTCHANGED and repaints.
TControl::TControl(TComponent* owner) : TComponent(owner) {
  WindowProc = [this](TMessage& m) { WndProc(m); };
  ControlStyle = TControlStyle{csCaptureMouse, csClickEvents, csSetCaption, csDoubleClicks};
  font_.OnChange = TNotifyEvent(this, &TControl::fontChanged);
}

// Leaving the parent's list here keeps the parent from reaching this control when it later paints,
// aligns or routes messages.
TControl::~TControl() {
  Destroying();
  if (parent_) parent_->RemoveControl(this);
}

void TControl::fontChanged(TObject*) {
  Perform(CM_FONTCHANGED);
  Invalidate();
}

// Negative sizes clamp to zero and an unchanged rectangle returns at once. A graphic control
// invalidates its parent at both the old and the new place, since it draws on the parent's
// surface. Moves made outside the parent's realignment record the distances the anchors keep, e.g.
// a parent client width of 300 with left 200 and width 50 gives anchorRight_ 50.
void TControl::SetBounds(int left, int top, int width, int height) {
  width = std::max(0, width);
  height = std::max(0, height);
  if (left == left_ && top == top_ && width == width_ && height == height_) return;
  bool sized = width != width_ || height != height_;
  if (parent_ && !dynamic_cast<TWinControl*>(this)) parent_->Invalidate();
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  if (parent_ && !parent_->realigning_) {
    // A position set by hand is where the anchors measure from.
    TRect pr = parent_->ClientRect();
    anchorRight_ = pr.right - (left_ + width_);
    anchorBottom_ = pr.bottom - (top_ + height_);
    anchorsKnown_ = true;
  }
  BoundsChanged();
  if (parent_ && !dynamic_cast<TWinControl*>(this)) parent_->Invalidate();
  if (sized) Resize();
  if (align_ != alNone) RequestAlign();
}

// Client area of a windowless control: its own size from the origin.
TRect TControl::ClientRect() { return TRect{0, 0, width_, height_}; }

// Adds the difference between the wanted and current client size to the outer size, so borders are
// kept, e.g. width 100 with client width 96 and a wanted client width of 200 gives width 204.
void TControl::SetClientSize(int width, int height) {
  TRect cr = ClientRect();
  SetBounds(left_, top_, width_ + (width - cr.right), height_ + (height - cr.bottom));
}

// Climbs the parent chain, adding each left and top, until a control with a window converts the
// point; with no windowed ancestor the summed offsets come back unconverted.
TPoint TControl::ClientToScreen(TPoint p) {
  if (auto* w = dynamic_cast<TWinControl*>(this); w && w->HandleAllocated()) {
    ::ClientToScreen(w->Handle(), &p);
    return p;
  }
  if (!parent_) return p;
  return parent_->ClientToScreen(TPoint{p.x + left_, p.y + top_});
}

// Subtracts the screen position of the client origin, which ClientToScreen finds.
TPoint TControl::ScreenToClient(TPoint p) {
  TPoint origin = ClientToScreen(TPoint{0, 0});
  return TPoint{p.x - origin.x, p.y - origin.y};
}

// Leaves the old parent before joining the new one; InsertControl sets parent_, so a null parent
// only detaches.
void TControl::SetParent(TWinControl* parent) {
  if (parent == parent_) return;
  if (parent == this) throw EInvalidOperation("A control cannot have itself as its parent");
  if (parent_) parent_->RemoveControl(this);
  if (parent) parent->InsertControl(this);
}

// Visible only while the parent chain is showing; TWinControl asks its window instead once it has
// one.
bool TControl::Showing() const { return visible_ && (!parent_ || parent_->Showing()); }

// CM_VISIBLECHANGED lets a windowed control show or hide its window; the parent repaints the area
// and realigns, because aligned controls skip invisible ones.
void TControl::SetVisible(bool v) {
  if (v == visible_) return;
  visible_ = v;
  Perform(CM_VISIBLECHANGED, v ? 1 : 0);
  if (parent_) {
    parent_->Invalidate();
    RequestAlign();
  }
}

void TControl::SetEnabled(bool v) {
  if (v == enabled_) return;
  enabled_ = v;
  Perform(CM_ENABLEDCHANGED);
}

void TControl::SetText(const WideString& v) {
  if (v == text_) return;
  text_ = v;
  Perform(CM_TEXTCHANGED);
}

void TControl::SetColor(TColor c) {
  if (c == color_) return;
  color_ = c;
  Perform(CM_COLORCHANGED);
  Invalidate();
}

void TControl::SetAlign(TAlign a) {
  if (a == align_) return;
  align_ = a;
  RequestAlign();
}

// Skipped during the parent's own AlignControls, whose SetBounds calls would otherwise realign
// recursively.
void TControl::RequestAlign() {
  if (parent_ && !parent_->realigning_) parent_->Realign();
}

// Sends the message straight through WindowProc, bypassing the window manager, and returns
// whatever result the handlers set, zero when none does.
LRESULT TControl::Perform(UINT msg, WPARAM wParam, LPARAM lParam) {
  TMessage m{msg, wParam, lParam, 0};
  WindowProc(m);
  return m.Result;
}

// Coordinates are signed and relative to this control. A left press marks csClicked when the style
// allows click events; the release fires Click only if that mark is set and the pointer is still
// inside the client rectangle, so releasing outside cancels the click. A double click fires
// DblClick before MouseDown.
void TControl::mouseMessage(TMessage& m, TMouseButton button, bool down, bool dbl) {
  int x = LoWordSigned(m.LParam);
  int y = HiWordSigned(m.LParam);
  TShiftState shift = KeysToShiftState(m.WParam);
  if (dbl) shift.Include(ssDouble);
  if (down) {
    if (button == mbLeft) {
      if (ControlStyle.Contains(csClickEvents)) ControlState.Include(csClicked);
      ControlState.Include(csLButtonDown);
    }
    if (dbl && button == mbLeft && ControlStyle.Contains(csDoubleClicks)) DblClick();
    MouseDown(button, shift, x, y);
  } else {
    if (button == mbLeft) {
      bool clicked = ControlState.Contains(csClicked);
      ControlState.Exclude(csClicked).Exclude(csLButtonDown);
      TRect r = ClientRect();
      if (clicked && PtInRect(&r, TPoint{x, y})) Click();
    }
    MouseUp(button, shift, x, y);
  }
}

// Standard mouse events run unless csNoStdEvents is set; every message then goes to Dispatch,
// except a right click that shows a popup menu.
void TControl::WndProc(TMessage& m) {
  if (!ControlStyle.Contains(csNoStdEvents)) {
    switch (m.Msg) {
      case WM_LBUTTONDOWN:
      case WM_LBUTTONDBLCLK:
        mouseMessage(m, mbLeft, true, m.Msg == WM_LBUTTONDBLCLK);
        break;
      case WM_LBUTTONUP:
        mouseMessage(m, mbLeft, false, false);
        break;
      case WM_RBUTTONDOWN:
      case WM_RBUTTONDBLCLK:
        mouseMessage(m, mbRight, true, m.Msg == WM_RBUTTONDBLCLK);
        break;
      case WM_RBUTTONUP:
        mouseMessage(m, mbRight, false, false);
        break;
      case WM_MOUSEMOVE:
        MouseMove(KeysToShiftState(m.WParam), LoWordSigned(m.LParam), HiWordSigned(m.LParam));
        break;
      case WM_CONTEXTMENU:
        if (PopupMenu) {
          TPoint p{LoWordSigned(m.LParam), HiWordSigned(m.LParam)};
          if (p.x == -1 && p.y == -1) p = ClientToScreen(TPoint{0, 0});  // from the keyboard
          PopupMenu->PopupComponent = this;
          PopupMenu->Popup(p.x, p.y);
          m.Result = 1;
          return;
        }
        break;
      default:
        break;
    }
  }
  Dispatch(&m);
}

// A windowless control has no default processing, so unhandled messages end with Result left at
// zero.
void TControl::DefaultHandler(void*) {}

// Repaints this control's rectangle on its parent's window, which is where a graphic control
// draws; erasing is requested unless the control is opaque.
void TControl::Invalidate() {
  if (parent_ && parent_->HandleAllocated()) {
    TRect r = BoundsRect();
    InvalidateRect(parent_->Handle(), &r, !ControlStyle.Contains(csOpaque));
  }
}

void TControl::Repaint() {
  Invalidate();
  Update();
}

// A windowless control paints with its parent, so updating it means updating the parent window.
void TControl::Update() {
  if (parent_) parent_->Update();
}

// The end of the parent's list is the top: ControlAtPos searches from the end and painting runs
// from the start.
void TControl::BringToFront() {
  if (!parent_) return;
  auto& list = parent_->controls_;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  list.push_back(this);
  if (auto* w = dynamic_cast<TWinControl*>(this); w && w->HandleAllocated())
    SetWindowPos(w->Handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  Invalidate();
}

void TControl::Click() {
  if (OnClick) OnClick(this);
}
void TControl::DblClick() {
  if (OnDblClick) OnDblClick(this);
}
void TControl::MouseDown(TMouseButton b, TShiftState s, int x, int y) {
  if (OnMouseDown) OnMouseDown(this, b, s, x, y);
}
void TControl::MouseUp(TMouseButton b, TShiftState s, int x, int y) {
  if (OnMouseUp) OnMouseUp(this, b, s, x, y);
}
void TControl::MouseMove(TShiftState s, int x, int y) {
  if (OnMouseMove) OnMouseMove(this, s, x, y);
}
void TControl::Resize() {
  if (OnResize) OnResize(this);
}
void TControl::Changed() { Invalidate(); }

TComponent* TControl::GetParentComponent() const { return parent_; }

// Streaming sets the parent through this; a parent that is not windowed is ignored.
void TControl::SetParentComponent(TComponent* value) {
  if (auto* w = dynamic_cast<TWinControl*>(value)) SetParent(w);
}

// ---- TWinControl ----------------------------------------------------------------------------------

QF_IMPLEMENT_CLASS(TWinControl, TControl) {}

TWinControl::TWinControl(TComponent* owner) : TControl(owner) {}

// Children are deleted from the back, each removed first so it finds no parent in its own
// destructor; this control then leaves its own parent before its window goes.
TWinControl::~TWinControl() {
  Destroying();
  // Child controls go with their parent, as the class library does.
  while (!controls_.empty()) {
    TControl* c = controls_.back();
    RemoveControl(c);
    delete c;
  }
  if (parent_) parent_->RemoveControl(this);
  DestroyHandle();
}

// Reading the handle creates the window, and any missing parent windows, on demand.
HWND TWinControl::Handle() {
  HandleNeeded();
  return handle_;
}

// Parents get their windows first, because CreateParams uses the parent's handle as the parent
// window.
void TWinControl::HandleNeeded() {
  if (handle_) return;
  if (parent_) parent_->HandleNeeded();
  CreateHandle();
}

// After its own window exists, windowed children get theirs, then all children are aligned to the
// new client rectangle.
void TWinControl::CreateHandle() {
  if (handle_) return;
  CreateWnd();
  for (TControl* c : controls_)
    if (auto* w = dynamic_cast<TWinControl*>(c)) w->HandleNeeded();
  Realign();
}

void TWinControl::DestroyHandle() {
  if (!handle_) return;
  ControlState.Include(csDestroyingHandle);
  DestroyWnd();
  ControlState.Exclude(csDestroyingHandle);
}

// Only a control that already has a window rebuilds it; SW_SHOWNA shows it again without
// activating it.
void TWinControl::RecreateWnd() {
  if (!handle_) return;
  DestroyHandle();
  HandleNeeded();
  if (Showing()) ShowWindow(handle_, SW_SHOWNA);
}

// Defaults for a child window; the window class name is the control's class name, so each control
// class registers its own window class using StdWndProc.
void TWinControl::CreateParams(TCreateParams& p) {
  p.Caption = Caption();
  p.Style = WS_CHILD | WS_CLIPSIBLINGS;
  // A child window shows whenever its parent does, so a visible control always has it.
  if (Visible()) p.Style |= WS_VISIBLE;
  if (!Enabled()) p.Style |= WS_DISABLED;
  if (TabStop) p.Style |= WS_TABSTOP;
  p.X = Left();
  p.Y = Top();
  p.Width = Width();
  p.Height = Height();
  p.WndParent = parent_ ? parent_->Handle() : ParentWindow;
  p.WindowClass.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
  p.WindowClass.lpfnWndProc = StdWndProc;
  p.WindowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  p.WinClassName = UTF8ToWide(ClassName());
}

// The window class is registered on first use only; a window text set during creation is kept,
// otherwise the caption is applied.
void TWinControl::CreateWnd() {
  TCreateParams p;
  CreateParams(p);
  WNDCLASSEXW existing;
  if (!GetClassInfoExW(nullptr, p.WinClassName.c_str(), &existing)) {
    p.WindowClass.lpszClassName = p.WinClassName.c_str();
    RegisterClassExW(&p.WindowClass);
  }
  CreateWindowHandle(p);
  if (!handle_) throw EInvalidOperation("Error creating window");
  if (!p.Caption.empty() && GetWindowTextLengthW(handle_) == 0) SetWindowTextW(handle_, p.Caption.c_str());
}

// gCreating is saved and restored, so a window created while handling another window's creation
// messages still binds to the right control.
void TWinControl::CreateWindowHandle(const TCreateParams& p) {
  TWinControl* previous = gCreating;
  gCreating = this;
  HWND h = CreateWindowExW(p.ExStyle, p.WinClassName.c_str(), p.Caption.c_str(), p.Style, p.X, p.Y, p.Width,
                           p.Height, p.WndParent, nullptr, nullptr, p.Param);
  gCreating = previous;
  handle_ = h;
}

void TWinControl::DestroyWnd() { DestroyWindowHandle(); }

void TWinControl::DestroyWindowHandle() {
  if (handle_) ::DestroyWindow(handle_);
  handle_ = nullptr;
}

// Inserting a control that is already a child does nothing. Anchor distances start from the
// position at insertion. A windowed child is moved under this window if it already has one, or
// gets one when this control has a handle, and is shown only while this control is showing.
void TWinControl::InsertControl(TControl* c) {
  if (!c || c->parent_ == this) return;
  controls_.push_back(c);
  c->parent_ = this;
  TRect pr = ClientRect();
  c->anchorRight_ = pr.right - (c->left_ + c->width_);
  c->anchorBottom_ = pr.bottom - (c->top_ + c->height_);
  c->anchorsKnown_ = true;
  if (auto* w = dynamic_cast<TWinControl*>(c)) {
    if (w->handle_)
      ::SetParent(w->handle_, Handle());
    else if (handle_)
      w->HandleNeeded();
    if (w->handle_ && w->Visible() && Showing()) ShowWindow(w->handle_, SW_SHOWNA);
  }
  if (c->align_ != alNone) Realign();
  c->Invalidate();
}

// Controls not in the list are ignored. A windowed child loses its window; a parent that is being
// destroyed skips realigning.
void TWinControl::RemoveControl(TControl* c) {
  auto it = std::find(controls_.begin(), controls_.end(), c);
  if (it == controls_.end()) return;
  c->Invalidate();
  controls_.erase(it);
  c->parent_ = nullptr;
  if (auto* w = dynamic_cast<TWinControl*>(c)) w->DestroyHandle();
  if (c->align_ != alNone && !ComponentState().Contains(csDestroying)) Realign();
}

// Iterates a copy because a handler may add or remove children; the first child to set a nonzero
// result stops the broadcast.
void TWinControl::Broadcast(TMessage& m) {
  for (TControl* c : std::vector<TControl*>(controls_)) {
    c->WindowProc(m);
    if (m.Result != 0) return;
  }
}

// Searches from the end of the list, the top of the z-order, so the front control wins. pos is in
// client coordinates and is compared with each child's bounds; invisible controls never match, and
// disabled ones match only when allowed.
TControl* TWinControl::ControlAtPos(TPoint pos, bool allowDisabled) {
  for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
    TControl* c = *it;
    TRect r = c->BoundsRect();
    if (c->Visible() && (allowDisabled || c->Enabled()) && PtInRect(&r, pos)) return c;
  }
  return nullptr;
}

void TWinControl::SetFocus() {
  if (!CanFocus()) throw EInvalidOperation("Cannot focus a disabled or invisible window");
  ::SetFocus(Handle());
}

bool TWinControl::Focused() const { return handle_ && GetFocus() == handle_; }

// Every control up the parent chain must be visible and enabled.
bool TWinControl::CanFocus() const {
  for (const TControl* c = this; c; c = c->Parent())
    if (!c->Visible() || !c->Enabled()) return false;
  return true;
}

// Position among the parent's windowed children in list order; graphic controls are not counted,
// and the result is -1 without a parent.
int TWinControl::TabOrder() const {
  if (!parent_) return -1;
  int i = 0;
  for (TControl* c : parent_->controls_) {
    if (c == this) return i;
    if (dynamic_cast<TWinControl*>(c)) ++i;
  }
  return -1;
}

// Once the window exists, its client area excludes borders; before that, the outer size stands in.
TRect TWinControl::ClientRect() {
  if (handle_) {
    TRect r;
    GetClientRect(handle_, &r);
    return r;
  }
  return TControl::ClientRect();
}

// With a window, the system's visibility decides, and that also reflects the parent windows.
bool TWinControl::Showing() const {
  if (handle_) return IsWindowVisible(handle_) != FALSE;
  return TControl::Showing();
}

void TWinControl::Invalidate() {
  if (handle_) InvalidateRect(handle_, nullptr, !ControlStyle.Contains(csOpaque));
}

void TWinControl::Update() {
  if (handle_) UpdateWindow(handle_);
}

// A control detached from its parent with no ParentWindow has nowhere to live, so its window is
// destroyed.
void TWinControl::SetParent(TWinControl* parent) {
  TControl::SetParent(parent);
  if (!parent && handle_ && !ParentWindow) DestroyHandle();
}

// Moves the window without changing its z-order or activation, then aligns the children to the new
// client area.
void TWinControl::BoundsChanged() {
  if (handle_)
    SetWindowPos(handle_, nullptr, Left(), Top(), Width(), Height(), SWP_NOZORDER | SWP_NOACTIVATE);
  Realign();
}

void TWinControl::updateShowing() {
  if (!handle_) return;
  ShowWindow(handle_, Visible() ? SW_SHOWNA : SW_HIDE);
}

// AdjustClientRect lets a descendant shrink the area, for borders or a caption, before children
// are aligned into it.
void TWinControl::Realign() {
  TRect r = ClientRect();
  AdjustClientRect(r);
  AlignControls(nullptr, r);
}

void TWinControl::AdjustClientRect(TRect&) {}

// realigning_ blocks re-entry from the children's SetBounds calls and keeps those calls from
// recording anchor distances. Aligned controls are placed in five passes, each taking a strip off
// rect, e.g. a 400x300 area with a 30-high top control and a 100-wide left control leaves 300x270
// at (100,30) for a client control. Anchored controls are then placed against the unadjusted
// client rectangle.
void TWinControl::AlignControls(TControl*, TRect& rect) {
  if (realigning_) return;
  realigning_ = true;
  TRect client = ClientRect();
  for (TAlign pass : {alTop, alBottom, alLeft, alRight, alClient}) {
    for (TControl* c : controls_) {
      if (c->align_ != pass || !c->Visible()) continue;
      int w = c->Width();
      int h = c->Height();
      switch (pass) {
        case alTop:
          c->SetBounds(rect.left, rect.top, rect.right - rect.left, h);
          rect.top += h;
          break;
        case alBottom:
          c->SetBounds(rect.left, rect.bottom - h, rect.right - rect.left, h);
          rect.bottom -= h;
          break;
        case alLeft:
          c->SetBounds(rect.left, rect.top, w, rect.bottom - rect.top);
          rect.left += w;
          break;
        case alRight:
          c->SetBounds(rect.right - w, rect.top, w, rect.bottom - rect.top);
          rect.right -= w;
          break;
        default:
          c->SetBounds(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
          break;
      }
    }
  }
  // Anchored controls keep their distances to the right and bottom edges.
  for (TControl* c : controls_) {
    if (c->align_ != alNone || !c->anchorsKnown_) continue;
    TAnchors a = c->anchors_;
    int left = c->Left();
    int top = c->Top();
    int w = c->Width();
    int h = c->Height();
    // Right and left anchors together stretch the width; a right anchor alone moves the control,
    // e.g. client right 500 and anchorRight_ 50 put a 100-wide control at left 350.
    if (a.Contains(akRight)) {
      if (a.Contains(akLeft))
        w = client.right - c->anchorRight_ - left;
      else
        left = client.right - c->anchorRight_ - w;
    }
    if (a.Contains(akBottom)) {
      if (a.Contains(akTop))
        h = client.bottom - c->anchorBottom_ - top;
      else
        top = client.bottom - c->anchorBottom_ - h;
    }
    c->SetBounds(left, top, w, h);
  }
  realigning_ = false;
}

// The window's own painting comes from the default window procedure, with the device context
// passed in wParam.
void TWinControl::PaintWindow(HDC dc) {
  TMessage m{WM_PAINT, reinterpret_cast<WPARAM>(dc), 0, 0};
  DefaultHandler(&m);
}

// Graphic children draw on this device context: the origin moves to each child's corner and
// drawing is clipped to its size, and RestoreDC undoes both before the next child. Windowed and
// invisible children are skipped.
void TWinControl::PaintControls(HDC dc) {
  for (TControl* c : controls_) {
    if (dynamic_cast<TWinControl*>(c) || !c->Visible()) continue;
    int saved = SaveDC(dc);
    OffsetViewportOrgEx(dc, c->Left(), c->Top(), nullptr);
    IntersectClipRect(dc, 0, 0, c->Width(), c->Height());
    c->Perform(WM_PAINT, reinterpret_cast<WPARAM>(dc), 0);
    RestoreDC(dc, saved);
  }
}

// A device context passed in wParam is used as is; otherwise the update region is painted between
// BeginPaint and EndPaint, which validates it.
void TWinControl::PaintHandler(TMessage& m) {
  HDC given = reinterpret_cast<HDC>(m.WParam);
  if (given) {
    PaintWindow(given);
    PaintControls(given);
    return;
  }
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(handle_, &ps);
  if (dc) {
    PaintWindow(dc);
    PaintControls(dc);
  }
  EndPaint(handle_, &ps);
}

// True when the key was consumed, which handlers signal by setting key to zero; a key the
// previewing form consumes never reaches this control's KeyDown.
bool TWinControl::DoKeyDown(WORD& key, TShiftState shift) {
  // A form with KeyPreview sees its controls' keys first.
  TWinControl* form = GetParentForm(this);
  if (form && form != this && static_cast<TCustomForm*>(form)->KeyPreview && form->DoKeyDown(key, shift))
    return true;
  KeyDown(key, shift);
  return key == 0;
}

bool TWinControl::DoKeyPress(char16_t& ch) {
  TWinControl* form = GetParentForm(this);
  if (form && form != this && static_cast<TCustomForm*>(form)->KeyPreview && form->DoKeyPress(ch))
    return true;
  KeyPress(ch);
  return ch == 0;
}

void TWinControl::KeyDown(WORD& key, TShiftState shift) {
  if (OnKeyDown) OnKeyDown(this, key, shift);
}
void TWinControl::KeyUp(WORD& key, TShiftState shift) {
  if (OnKeyUp) OnKeyUp(this, key, shift);
}
void TWinControl::KeyPress(char16_t& key) {
  if (OnKeyPress) OnKeyPress(this, key);
}

// Handles window-level work before TControl::WndProc: painting, background erase, focus events,
// keys, the cursor, moves made from outside, and reflecting child-window notifications back to the
// child. A fully handled message returns early; the rest continue to the standard mouse events and
// Dispatch.
void TWinControl::WndProc(TMessage& m) {
  switch (m.Msg) {
    case WM_PAINT:
      PaintHandler(m);
      return;
    case WM_ERASEBKGND: {
      HDC dc = reinterpret_cast<HDC>(m.WParam);
      TRect r = ClientRect();
      // The background is filled with the control's colour and reported as erased, so the default
      // procedure does not erase it again.
      HBRUSH brush = CreateSolidBrush(ColorToRGB(Color()));
      FillRect(dc, &r, brush);
      DeleteObject(brush);
      m.Result = 1;
      return;
    }
    case WM_SETFOCUS:
      if (OnEnter) OnEnter(this);
      break;
    case WM_KILLFOCUS:
      if (OnExit) OnExit(this);
      break;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
      WORD key = static_cast<WORD>(m.WParam);
      // A consumed key never reaches the default procedure; a key code a handler changed is passed
      // on in place of the original.
      if (DoKeyDown(key, KeyboardStateToShiftState())) return;
      m.WParam = key;
      break;
    }
    case WM_KEYUP:
    case WM_SYSKEYUP: {
      WORD key = static_cast<WORD>(m.WParam);
      KeyUp(key, KeyboardStateToShiftState());
      if (key == 0) return;
      break;
    }
    case WM_CHAR: {
      char16_t ch = static_cast<char16_t>(m.WParam);
      if (DoKeyPress(ch)) return;
      m.WParam = ch;
      break;
    }
    case WM_SETCURSOR:
      // Applies only to the cursor over this window's own client area; a nonzero result tells the
      // system the cursor is already set.
      if (reinterpret_cast<HWND>(m.WParam) == handle_ && LOWORD(m.LParam) == HTCLIENT && applyCursor()) {
        m.Result = 1;
        return;
      }
      break;
    case WM_WINDOWPOSCHANGED:
      if (handle_) {
        // The window moved or was sized from outside (the user, a maximize): follow it.
        TRect r;
        GetWindowRect(handle_, &r);
        if (HWND p = GetParent(handle_); p && (GetWindowLongPtrW(handle_, GWL_STYLE) & WS_CHILD))
          MapWindowPoints(nullptr, p, reinterpret_cast<POINT*>(&r), 2);
        // Fields are set directly rather than through SetBounds, which would move the window
        // again; only a size change realigns the children and fires OnResize.
        bool sized = r.right - r.left != width_ || r.bottom - r.top != height_;
        left_ = r.left;
        top_ = r.top;
        width_ = r.right - r.left;
        height_ = r.bottom - r.top;
        if (sized) {
          Realign();
          Resize();
        }
      }
      break;
    case WM_COMMAND:
    case WM_HSCROLL:
    case WM_VSCROLL:
      // Child windows send these to their parent, which passes them back to the sending child as
      // CN_ messages so the child handles its own notifications.
      if (TWinControl* child = FindControl(reinterpret_cast<HWND>(m.LParam)); child && child != this) {
        m.Result = child->Perform(CN_BASE + m.Msg, m.WParam, m.LParam);
        return;
      }
      break;
    case WM_NOTIFY: {
      struct Header {
        HWND hwndFrom;
      };
      // Only the first field of the notification header is read, to find the sending child.
      auto* h = reinterpret_cast<const Header*>(m.LParam);
      if (TWinControl* child = h ? FindControl(h->hwndFrom) : nullptr; child && child != this) {
        m.Result = child->Perform(CN_NOTIFY, m.WParam, m.LParam);
        return;
      }
      break;
    }
    case CM_TEXTCHANGED:
      if (handle_) SetWindowTextW(handle_, Caption().c_str());
      break;
    case CM_VISIBLECHANGED:
      updateShowing();
      break;
    case CM_ENABLEDCHANGED:
      if (handle_) EnableWindow(handle_, Enabled() ? TRUE : FALSE);
      break;
    case CM_COLORCHANGED:
    case CM_FONTCHANGED:
      Invalidate();
      break;
    default:
      if ((m.Msg >= WM_MOUSEFIRST && m.Msg <= WM_MOUSELAST) && m.Msg != WM_MOUSEWHEEL) {
        // Mouse messages over a graphic child belong to it, in its own coordinates.
        TPoint p{LoWordSigned(m.LParam), HiWordSigned(m.LParam)};
        TControl* c = ControlAtPos(p);
        // While this window holds the capture, messages stay here, so a drag started on the window
        // is not taken over by a graphic child it crosses.
        if (c && !dynamic_cast<TWinControl*>(c) && GetCapture() != handle_) {
          m.Result = c->Perform(m.Msg, m.WParam, PackPoint(p.x - c->Left(), p.y - c->Top()));
          return;
        }
        // A left press captures the mouse when csCaptureMouse is set, and the left release frees
        // the capture.
        if (m.Msg == WM_LBUTTONDOWN && ControlStyle.Contains(csCaptureMouse) && handle_) SetCapture(handle_);
        if (m.Msg == WM_LBUTTONUP && GetCapture() == handle_) ReleaseCapture();
      }
      break;
  }
  TControl::WndProc(m);
}

bool TWinControl::applyCursor() {
  // The screen's cursor wins (an hourglass over everything); else the control under the
  // mouse, a graphic child first.
  TCursor c = ScreenCursorOverride();
  if (c == crDefault) {
    POINT p;
    GetCursorPos(&p);
    ::ScreenToClient(handle_, &p);
    TControl* under = ControlAtPos(TPoint{p.x, p.y});
    // A windowed child receives its own WM_SETCURSOR, so only a graphic child's cursor is
    // considered here.
    c = under && !dynamic_cast<TWinControl*>(under) && under->Cursor != crDefault ? under->Cursor : Cursor;
  }
  // When every candidate is crDefault, the cursor is left to the default procedure.
  if (c == crDefault) return false;
  ::SetCursor(CursorOfSlot(c));
  return true;
}

// Unhandled messages go to DefWndProc; nothing is done before the window exists.
void TWinControl::DefaultHandler(void* message) {
  auto& m = *static_cast<TMessage*>(message);
  if (handle_) m.Result = CallWindowProcW(DefWndProc, handle_, m.Msg, m.WParam, m.LParam);
}

std::function<void()>& WndProcExceptionHandler() {
  static std::function<void()> handler;
  return handler;
}

// Null for a null handle or for a window that never passed through StdWndProc.
TWinControl* FindControl(HWND wnd) {
  return wnd ? static_cast<TWinControl*>(GetPropW(wnd, kControlProp)) : nullptr;
}

// A new window's first message arrives before the property exists, so the control being created in
// CreateWindowHandle is bound here, and handle_ is valid from then on. Windows with no control go
// to the default procedure. After WM_NCDESTROY the binding is removed, and the handle is cleared
// unless the control already has a different window.
LRESULT StdWndProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  TWinControl* control = FindControl(wnd);
  if (!control && gCreating) {
    control = gCreating;
    control->handle_ = wnd;
    SetPropW(wnd, kControlProp, control);
  }
  if (!control) return DefWindowProcW(wnd, msg, wParam, lParam);
  TMessage m{msg, wParam, lParam, 0};
  try {
    control->WindowProc(m);
  } catch (...) {
    // An exception must not unwind through the window manager: the application reports it.
    auto& handler = WndProcExceptionHandler();
    // With no handler installed, the exception is rethrown.
    if (!handler) throw;
    handler();
  }
  if (msg == WM_NCDESTROY) {
    RemovePropW(wnd, kControlProp);
    if (control->handle_ == wnd) control->handle_ = nullptr;
  }
  return m.Result;
}

// ---- painting bases --------------------------------------------------------------------------------

QF_IMPLEMENT_CLASS(TGraphicControl, TControl) {}

TGraphicControl::TGraphicControl(TComponent* owner) : TControl(owner) {}
TGraphicControl::~TGraphicControl() { Destroying(); }

// Paints only when wParam carries a device context, as PaintControls sends it; the canvas holds
// that context only for the duration of Paint, and its font is refreshed each time.
void TGraphicControl::WndProc(TMessage& m) {
  if (m.Msg == WM_PAINT && m.WParam) {
    canvas_.SetHandle(reinterpret_cast<HDC>(m.WParam));
    canvas_.Font()->Assign(*Font());
    Paint();
    canvas_.SetHandle(nullptr);
    return;
  }
  TControl::WndProc(m);
}

QF_IMPLEMENT_CLASS(TCustomControl, TWinControl) {}

TCustomControl::TCustomControl(TComponent* owner) : TWinControl(owner) {}
TCustomControl::~TCustomControl() { Destroying(); }

// Paint replaces the default window painting, with the canvas bound to the window's device
// context; PaintControls still draws graphic children afterwards.
void TCustomControl::PaintWindow(HDC dc) {
  canvas_.SetHandle(dc);
  canvas_.Font()->Assign(*Font());
  Paint();
  canvas_.SetHandle(nullptr);
}

// ---- hints ------------------------------------------------------------------------------------

WideString GetShortHint(const WideString& hint) {
  // Text before the first '|' is the short hint and text after it the long one; a hint without '|'
  // serves as both, e.g. "Save|Saves the file" gives "Save" and "Saves the file".
  auto bar = hint.find(u'|');
  return bar == WideString::npos ? hint : hint.substr(0, bar);
}

WideString GetLongHint(const WideString& hint) {
  auto bar = hint.find(u'|');
  return bar == WideString::npos ? hint : hint.substr(bar + 1);
}

QF_IMPLEMENT_CLASS(THintWindow, TCustomControl) {}

THintWindow::THintWindow(TComponent* owner) : TCustomControl(owner) {
  SetColor(clInfoBk);
  Font()->SetColor(clInfoText);
  // Shown only through ActivateHint, never by the Visible machinery.
  SetVisible(false);
}

// A bordered popup rather than a child window: no parent window, topmost, a tool window so it gets
// no taskbar button, and CS_SAVEBITS so what it covers is restored.
void THintWindow::CreateParams(TCreateParams& p) {
  TCustomControl::CreateParams(p);
  p.Style = WS_POPUP | WS_BORDER;
  p.ExStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
  p.WndParent = nullptr;
  p.WindowClass.style |= CS_SAVEBITS;
}

void THintWindow::WndProc(TMessage& m) {
  switch (m.Msg) {
    case WM_NCHITTEST:
      // The mouse passes through to the control below, which keeps its hover state.
      m.Result = HTTRANSPARENT;
      return;
    // Clicks never activate the hint, so the window that has focus keeps it.
    case WM_MOUSEACTIVATE:
      m.Result = MA_NOACTIVATE;
      return;
    default:
      TCustomControl::WndProc(m);
  }
}

// Measures the wrapped text with DT_CALCRECT on a memory device context, limited to maxWidth, then
// adds the border and margin, e.g. text measured at 120x32 gives 126x34.
TRect THintWindow::CalcHintRect(int maxWidth, const WideString& hint, void*) {
  TRect r{0, 0, maxWidth, 0};
  HDC dc = CreateCompatibleDC(nullptr);
  Canvas()->SetHandle(dc);
  Canvas()->Font()->Assign(*Font());
  Canvas()->TextRect(r, hint, DT_CALCRECT | DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
  Canvas()->SetHandle(nullptr);
  DeleteDC(dc);
  // Room for the border and a margin of two pixels on each side.
  r.right += 6;
  r.bottom += 2;
  return r;
}

// Pushes the window back inside the screen, e.g. on a 1920-wide screen a 200-wide hint at left
// 1800 moves to 1720; the zero limits are applied last, so they win for hints larger than the
// screen.
void THintWindow::ActivateHint(TRect rect, const WideString& hint) {
  SetCaption(hint);
  // Kept on the screen.
  int sw = GetSystemMetrics(SM_CXSCREEN);
  int sh = GetSystemMetrics(SM_CYSCREEN);
  int w = rect.right - rect.left;
  int h = rect.bottom - rect.top;
  if (rect.top + h > sh) rect.top = sh - h;
  if (rect.left + w > sw) rect.left = sw - w;
  rect.left = std::max<LONG>(rect.left, 0);
  rect.top = std::max<LONG>(rect.top, 0);
  SetWindowPos(Handle(), HWND_TOPMOST, rect.left, rect.top, w, h, SWP_NOACTIVATE | SWP_SHOWWINDOW);
  Invalidate();
}

// Hides the window without destroying it, so the next hint reuses it.
void THintWindow::ReleaseHandle() {
  if (HandleAllocated()) ShowWindow(Handle(), SW_HIDE);
}

bool THintWindow::HintShowing() const {
  return HandleAllocated() && IsWindowVisible(const_cast<THintWindow*>(this)->Handle());
}

// True for client-area mouse messages from WM_LBUTTONDOWN on, except the three button releases;
// for non-client presses and double clicks; for any key message; and for activation and
// cancel-mode messages. Mouse moves give false.
bool THintWindow::IsHintMsg(const MSG& msg) {
  UINT m = msg.message;
  bool mouseButton = (m >= WM_LBUTTONDOWN && m <= WM_MOUSELAST && m != WM_LBUTTONUP && m != WM_RBUTTONUP &&
                      m != WM_MBUTTONUP) ||
                     (m >= WM_NCLBUTTONDOWN && m <= WM_NCMBUTTONDBLCLK);
  bool key = m >= WM_KEYFIRST && m <= WM_KEYLAST;
  return mouseButton || key || m == WM_ACTIVATE || m == WM_ACTIVATEAPP || m == WM_CANCELMODE;
}

// Fills with the hint colour, then draws the wrapped caption on a transparent background inside a
// two-pixel horizontal margin, matching the width CalcHintRect added.
void THintWindow::Paint() {
  TRect r = ClientRect();
  Canvas()->Brush()->SetColor(Color());
  Canvas()->FillRect(r);
  Canvas()->Font()->Assign(*Font());
  InflateRect(&r, -2, 0);
  SetBkMode(Canvas()->GetHandle(), TRANSPARENT);
  Canvas()->TextRect(r, Caption(), DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
}
