/*
 * Turns colour values into GDI colours and wraps fonts, pens and brushes, each caching a GDI
 * handle that is built on first use and dropped whenever an attribute changes, then reported
 * through OnChange. The canvas selects those tools into its device context only when a drawing
 * call asks for them through RequiredState, and brackets each drawing call with Changing and
 * Changed. TBitmap keeps its pixels in a DIB section (or a device bitmap) and reads and writes BMP
 * bytes; TIcon decodes an .ico image into a premultiplied 32-bit bitmap while keeping the file
 * bytes for saving. TPicture holds one graphic and a mutex-guarded list that maps file extensions
 * to graphic classes.
 */
#include "vcl/Graphics.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <typeinfo>

#include "platform/gdi/GdiSurface.h"
#include "platform/kernel/FileApi.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"
#include "vcl/Classes.h"
#include "vcl/TypInfo.h"

namespace {
// a * b / c rounded half away from zero; -1 when c is 0 (the system's MulDiv).
int mulDiv(int a, int b, int c) {
  // A zero divisor gives -1 instead of dividing. Worked example: mulDiv(-11, 72, 96) has n = -792,
  // q = (1584 + 96) / 192 = 8, and the signs differ, so the result is -8 (the exact value is
  // -8.25).
  if (c == 0) return -1;
  // The product is formed in 64 bits, so two large ints cannot overflow before the division.
  long long n = static_cast<long long>(a) * b;
  // Adding |c| before dividing by 2|c| rounds the magnitude half up. For example, mulDiv(8, 96,
  // 72): n = 768, (1536 + 72) / 144 = 11, and 768 / 72 is 10.67.
  long long q = (std::llabs(n) * 2 + std::llabs(c)) / (2 * std::llabs(c));
  // The sign is put back afterwards and is negative only when exactly one of the product and the
  // divisor is negative.
  return static_cast<int>(((n < 0) != (c < 0)) ? -q : q);
}
}  // namespace

// ---- Colours ---------------------------------------------------------------------------

COLORREF ColorToRGB(TColor color) {
  // clNone and clDefault have no RGB value of their own and come out as black (0).
  if (color == clNone || color == clDefault) return 0;
  // A set high byte marks a non-RGB value. A high byte of 0xFF is a system colour, whose low byte
  // is passed to GetSysColor. Any other high byte is simply masked off, leaving the low 24 bits.
  if (static_cast<std::uint32_t>(color) & 0xFF000000u) {
    if ((static_cast<std::uint32_t>(color) & 0xFF000000u) == 0xFF000000u) return GetSysColor(color & 0xFF);
    return static_cast<COLORREF>(color) & 0xFFFFFF;
  }
  // Values with a zero high byte are already plain RGB and pass through unchanged.
  return static_cast<COLORREF>(color);
}

// ---- Tools -----------------------------------------------------------------------------

QF_IMPLEMENT_CLASS(TGraphicsObject, TPersistent) {}
QF_IMPLEMENT_CLASS(TFont, TGraphicsObject) {}
QF_IMPLEMENT_CLASS(TPen, TGraphicsObject) {}
QF_IMPLEMENT_CLASS(TBrush, TGraphicsObject) {}
QF_IMPLEMENT_CLASS(TCanvas, TPersistent) {}
QF_IMPLEMENT_CLASS(TBitmapCanvas, TCanvas) {}
QF_IMPLEMENT_CLASS(TGraphic, TPersistent) {}
QF_IMPLEMENT_CLASS(TBitmap, TGraphic) {}
QF_IMPLEMENT_CLASS(TIcon, TGraphic) {}
QF_IMPLEMENT_CLASS(TPicture, TPersistent) {}

// A TFont source goes to the typed overload, which copies every field. Any other source, including
// null, is left to TPersistent::Assign. TPen and TBrush below follow the same pattern.
void TFont::Assign(TPersistent* source) {
  if (auto* f = dynamic_cast<TFont*>(source))
    Assign(*f);
  else
    TPersistent::Assign(source);
}
void TPen::Assign(TPersistent* source) {
  if (auto* p = dynamic_cast<TPen*>(source))
    Assign(*p);
  else
    TPersistent::Assign(source);
}
void TBrush::Assign(TPersistent* source) {
  if (auto* b = dynamic_cast<TBrush*>(source))
    Assign(*b);
  else
    TPersistent::Assign(source);
}

// Tools owned by a canvas have OnChange pointed at the canvas, so every attribute change reaches
// it through here.
void TGraphicsObject::Changed() {
  if (OnChange) OnChange(this);
}

// PixelsPerInch is taken from the screen once, at construction; GetSize, SetSize and Assign
// convert between points and pixel heights with it.
TFont::TFont() : PixelsPerInch(GdiGetScreenDpi()) {}
// The cached GDI font is deleted with the object.
TFont::~TFont() { dropHandle(); }

// Deleting the cached handle makes the next GetHandle rebuild the font from the current fields.
void TFont::dropHandle() {
  if (handle_) DeleteObject(handle_);
  handle_ = nullptr;
}

void TFont::Assign(const TFont& s) {
  if (&s == this) return;
  // The height copied below is converted when the two fonts' DPIs differ. For example, a 12-point
  // source at 96 dpi (height -16) copied into a 120 dpi font becomes -mulDiv(12, 120, 72) = -20.
  name_ = s.name_;
  // The size in points stays the same when the pixels per inch differ.
  height_ = PixelsPerInch == s.PixelsPerInch ? s.height_ : -mulDiv(s.GetSize(), PixelsPerInch, 72);
  style_ = s.style_;
  color_ = s.color_;
  charset_ = s.charset_;
  pitch_ = s.pitch_;
  quality_ = s.quality_;
  orientation_ = s.orientation_;
  // The old handle no longer matches the new fields. Changed then lets an owning canvas reselect
  // the font.
  dropHandle();
  Changed();
}

// The handle is created only when none is cached and is kept until a setter, SetHandle or Assign
// drops it.
HFONT TFont::GetHandle() {
  if (!handle_) {
    LOGFONTW lf;
    // A negative height asks GDI for that character height in pixels, which is what SetSize
    // produces; a positive value would be a cell height.
    lf.lfHeight = height_;
    // Both escapement and orientation take the same angle, so the text baseline and the glyphs
    // turn together.
    lf.lfEscapement = lf.lfOrientation = orientation_;
    lf.lfWeight = style_.Contains(fsBold) ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = style_.Contains(fsItalic);
    lf.lfUnderline = style_.Contains(fsUnderline);
    lf.lfStrikeOut = style_.Contains(fsStrikeOut);
    lf.lfCharSet = charset_;
    lf.lfQuality = static_cast<BYTE>(quality_);
    // Any pitch other than fixed or variable is sent as DEFAULT_PITCH.
    lf.lfPitchAndFamily = pitch_ == fpFixed      ? FIXED_PITCH
                          : pitch_ == fpVariable ? VARIABLE_PITCH
                                                 : DEFAULT_PITCH;
    // At most LF_FACESIZE - 1 characters of the name are copied; longer names are cut off.
    for (std::size_t i = 0; i < name_.size() && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = name_[i];
    handle_ = CreateFontIndirectW(&lf);
  }
  return handle_;
}

// Reads the attributes of an existing font into the fields without keeping the handle passed in;
// the font is rebuilt on the next GetHandle, and the caller keeps the given handle. If GetObjectW
// does not return a full LOGFONTW, nothing changes and no event fires.
void TFont::SetHandle(HFONT font) {
  LOGFONTW lf;
  if (GetObjectW(font, sizeof lf, &lf) != sizeof lf) return;
  name_.clear();
  // The face name is read up to its terminating zero, or up to LF_FACESIZE characters.
  for (int i = 0; i < LF_FACESIZE && lf.lfFaceName[i]; ++i) name_.push_back(lf.lfFaceName[i]);
  height_ = lf.lfHeight;
  style_ = TFontStyles{};
  // Any weight at FW_BOLD or above counts as bold. Pitch and quality are not read back and keep
  // their previous values.
  if (lf.lfWeight >= FW_BOLD) style_.Include(fsBold);
  if (lf.lfItalic) style_.Include(fsItalic);
  if (lf.lfUnderline) style_.Include(fsUnderline);
  if (lf.lfStrikeOut) style_.Include(fsStrikeOut);
  charset_ = lf.lfCharSet;
  orientation_ = lf.lfOrientation;
  dropHandle();
  Changed();
}

// Each generated setter returns without any event when the value is unchanged. Otherwise it stores
// the value, drops the cached handle so the GDI object is rebuilt, and fires Changed.
#define QF_SETTER(Class, Name, Type, field) \
  void Class::Set##Name(Type v) {           \
    if (field == v) return;                 \
    field = v;                              \
    dropHandle();                           \
    Changed();                              \
  }
// These setters are only for attributes that are built into the GDI object; the colour of a font
// and the mode of a pen have their own setters, which do not drop the handle.
QF_SETTER(TFont, Name, const TFontName&, name_)
QF_SETTER(TFont, Height, int, height_)
QF_SETTER(TFont, Style, TFontStyles, style_)
QF_SETTER(TFont, Charset, TFontCharset, charset_)
QF_SETTER(TFont, Pitch, TFontPitch, pitch_)
QF_SETTER(TFont, Quality, TFontQuality, quality_)
QF_SETTER(TFont, Orientation, int, orientation_)
QF_SETTER(TPen, Color, TColor, color_)
QF_SETTER(TPen, Width, int, width_)
QF_SETTER(TPen, Style, TPenStyle, style_)
QF_SETTER(TBrush, Color, TColor, color_)
#undef QF_SETTER

void TFont::SetColor(TColor color) {
  // The colour is a canvas attribute, not part of the font object.
  if (color_ == color) return;
  color_ = color;
  Changed();
}

// Turns the pixel height back into points. For example, height -16 at 96 dpi: mulDiv(-16, 72, 96)
// = -12, negated to 12.
int TFont::GetSize() const { return -mulDiv(height_, 72, PixelsPerInch); }
// A size of 12 points at 96 dpi sets a height of -16. The negative sign asks for character height
// rather than cell height.
void TFont::SetSize(int points) { SetHeight(-mulDiv(points, PixelsPerInch, 72)); }

TPen::~TPen() { dropHandle(); }
void TPen::dropHandle() {
  if (handle_) DeleteObject(handle_);
  handle_ = nullptr;
}
void TPen::Assign(const TPen& s) {
  if (&s == this) return;
  color_ = s.color_;
  width_ = s.width_;
  style_ = s.style_;
  mode_ = s.mode_;
  dropHandle();
  Changed();
}
// The mode is not part of the pen object; RequiredState applies it with SetROP2, so the handle is
// kept.
void TPen::SetMode(TPenMode mode) {
  if (mode_ == mode) return;
  mode_ = mode;
  Changed();
}
HPEN TPen::GetHandle() {
  if (!handle_) {
    // The table is indexed by the TPenStyle value, so its order follows that enum's order.
    static const int styles[] = {PS_SOLID,      PS_DASH, PS_DOT,        PS_DASHDOT,
                                 PS_DASHDOTDOT, PS_NULL, PS_INSIDEFRAME};
    handle_ = CreatePen(styles[style_], width_, ColorToRGB(color_));
  }
  return handle_;
}

TBrush::~TBrush() { dropHandle(); }
void TBrush::dropHandle() {
  if (handle_) DeleteObject(handle_);
  handle_ = nullptr;
}
void TBrush::Assign(const TBrush& s) {
  if (&s == this) return;
  color_ = s.color_;
  style_ = s.style_;
  bitmap_ = s.bitmap_;
  dropHandle();
  Changed();
}
void TBrush::SetStyle(TBrushStyle style) {
  if (style_ == style) return;
  style_ = style;
  dropHandle();
  Changed();
}
// Only the pointer is stored; the brush does not own the bitmap, so the bitmap must stay alive
// while the brush can rebuild its handle.
void TBrush::SetBitmap(TBitmap* bitmap) {
  bitmap_ = bitmap;
  dropHandle();
  Changed();
}
// The choice is made in order: a non-empty bitmap gives a pattern brush, whatever the style;
// bsClear gives the stock null brush; bsSolid gives a solid brush; any other style gives a hatch
// brush whose index is the style value minus 2.
HBRUSH TBrush::GetHandle() {
  if (!handle_) {
    if (bitmap_ && !bitmap_->GetEmpty())
      handle_ = CreatePatternBrush(bitmap_->GetHandle());
    else if (style_ == bsClear)
      return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    else if (style_ == bsSolid)
      handle_ = CreateSolidBrush(ColorToRGB(color_));
    else
      handle_ = CreateHatchBrush(static_cast<int>(style_) - 2, ColorToRGB(color_));
  }
  return handle_;
}

// A colour with a registered name gives that name. Any other value gives "$" and eight hex digits;
// for example, 0x00123456 becomes "$00123456".
WideString ColorToString(TColor color) {
  WideString ident;
  if (ColorToIdent(static_cast<std::int32_t>(color), ident)) return ident;
  return u"$" + IntToHex(static_cast<std::uint32_t>(color), 8);
}

// A name is looked up first; any other text goes to StrToInt, and its failure behaviour reaches
// the caller.
TColor StringToColor(std::u16string_view text) {
  std::int32_t value = 0;
  if (IdentToColor(text, value)) return static_cast<TColor>(value);
  return static_cast<TColor>(StrToInt(text));
}

// ---- Canvas ----------------------------------------------------------------------------

TCanvas::TCanvas() {
  // Routing each tool's OnChange to the canvas lets a changed font, pen or brush be selected again
  // before the next drawing call.
  font_.OnChange = TNotifyEvent(this, &TCanvas::fontChanged);
  pen_.OnChange = TNotifyEvent(this, &TCanvas::penChanged);
  brush_.OnChange = TNotifyEvent(this, &TCanvas::brushChanged);
}

// Before the canvas goes away, the DC gets back the objects it held before the canvas selected its
// tools.
TCanvas::~TCanvas() { deselect(); }

// oldFont_, oldPen_ and oldBrush_ hold the objects that were in the DC before the canvas first
// selected its own, so restoring them frees the canvas's tools for deletion. Clearing the valid
// flags makes the next drawing call select the tools again.
void TCanvas::deselect() {
  if (!handle_) return;
  if (oldFont_) SelectObject(handle_, oldFont_);
  if (oldPen_) SelectObject(handle_, oldPen_);
  if (oldBrush_) SelectObject(handle_, oldBrush_);
  oldFont_ = oldPen_ = oldBrush_ = nullptr;
  fontValid_ = penValid_ = brushValid_ = false;
}

// CreateHandle is virtual. A canvas that cannot make a DC leaves the handle null, and
// RequiredState then throws.
HDC TCanvas::GetHandle() {
  if (!handle_) CreateHandle();
  return handle_;
}

// The tools are deselected from the old DC before switching. The pen position is then read from
// the new DC, so GetPenPos matches it.
void TCanvas::SetHandle(HDC dc) {
  if (dc == handle_) return;
  deselect();
  handle_ = dc;
  if (dc) {
    POINT p;
    GetCurrentPositionEx(dc, &p);
    penPos_ = p;
  }
}

// Each requested tool is selected only when it is not already valid, so repeated drawing calls
// cost nothing until a tool changes. Even a call that needs no tools makes sure a DC exists, and
// throws when there is none.
void TCanvas::RequiredState(bool font, bool pen, bool brush) {
  HDC dc = GetHandle();
  if (!dc) throw EInvalidOperation("Canvas does not allow drawing");
  if (font && !fontValid_) {
    HGDIOBJ old = SelectObject(dc, font_.GetHandle());
    // Only the object returned by the first select is the DC's original. Later selects return the
    // canvas's own earlier handles, which must not be restored.
    if (!oldFont_) oldFont_ = old;
    SetTextColor(dc, ColorToRGB(font_.GetColor()));
    fontValid_ = true;
  }
  if (pen && !penValid_) {
    HGDIOBJ old = SelectObject(dc, pen_.GetHandle());
    if (!oldPen_) oldPen_ = old;
    // The table is indexed by the TPenMode value, so its order follows that enum's order.
    static const int modes[] = {R2_BLACK,       R2_WHITE,      R2_NOP,         R2_NOT,
                                R2_COPYPEN,     R2_NOTCOPYPEN, R2_MERGEPENNOT, R2_MASKPENNOT,
                                R2_MERGENOTPEN, R2_MASKNOTPEN, R2_MERGEPEN,    R2_NOTMERGEPEN,
                                R2_MASKPEN,     R2_NOTMASKPEN, R2_XORPEN,      R2_NOTXORPEN};
    SetROP2(dc, modes[pen_.GetMode()]);
    penValid_ = true;
  }
  if (brush && !brushValid_) {
    HGDIOBJ old = SelectObject(dc, brush_.GetHandle());
    if (!oldBrush_) oldBrush_ = old;
    // A solid brush also makes text and styled lines opaque in its colour; any other
    // style (clear, hatched) leaves the background showing.
    COLORREF c = ColorToRGB(brush_.GetColor());
    bool solid = brush_.GetStyle() == bsSolid;
    // For a non-solid brush the background colour is set to the complement of the brush colour;
    // for example, a white brush gives black. In TRANSPARENT mode it is not painted behind text or
    // styled lines.
    SetBkColor(dc, solid ? c : (~c & 0xFFFFFF));
    SetBkMode(dc, solid ? OPAQUE : TRANSPARENT);
    brushValid_ = true;
  }
}

// Every drawing call fires OnChanging before it draws and OnChange after it draws. Reads such as
// GetPixel and TextExtent fire neither.
void TCanvas::Changing() {
  if (OnChanging) OnChanging(this);
}
void TCanvas::Changed() {
  if (OnChange) OnChange(this);
}

TPoint TCanvas::GetPenPos() { return penPos_; }
// Selecting the pen also makes sure a DC exists before MoveToEx. The same position is kept in
// penPos_.
void TCanvas::SetPenPos(TPoint p) {
  RequiredState(false, true, false);
  MoveToEx(handle_, p.x, p.y, nullptr);
  penPos_ = p;
}

// RequiredState with no tools only makes sure a DC exists, or throws when none can be made.
TRect TCanvas::GetClipRect() {
  RequiredState(false, false, false);
  RECT r;
  GetClipBox(handle_, &r);
  return r;
}

// Lock and Unlock must be paired. lockCount_ counts how many times the lock is currently held.
void TCanvas::Lock() {
  lock_.lock();
  ++lockCount_;
}
void TCanvas::Unlock() {
  --lockCount_;
  lock_.unlock();
}
bool TCanvas::TryLock() {
  if (!lock_.try_lock()) return false;
  ++lockCount_;
  return true;
}

void TCanvas::MoveTo(int x, int y) { SetPenPos(TPoint{x, y}); }

// The DC is moved to penPos_ first, because TextOut advances penPos_ without moving the DC's own
// current position.
void TCanvas::LineTo(int x, int y) {
  Changing();
  RequiredState(false, true, true);
  ::MoveToEx(handle_, penPos_.x, penPos_.y, nullptr);
  ::LineTo(handle_, x, y);
  penPos_ = TPoint{x, y};
  Changed();
}

// The outline is drawn with the pen and the inside filled with the brush, so both are selected.
// RoundRect, Ellipse and Polygon need the same.
void TCanvas::Rectangle(int x1, int y1, int x2, int y2) {
  Changing();
  RequiredState(false, true, true);
  ::Rectangle(handle_, x1, y1, x2, y2);
  Changed();
}

void TCanvas::RoundRect(int x1, int y1, int x2, int y2, int w, int h) {
  Changing();
  RequiredState(false, true, true);
  ::RoundRect(handle_, x1, y1, x2, y2, w, h);
  Changed();
}

void TCanvas::Ellipse(int x1, int y1, int x2, int y2) {
  Changing();
  RequiredState(false, true, true);
  ::Ellipse(handle_, x1, y1, x2, y2);
  Changed();
}

// A list of fewer than two points draws nothing and fires no events; Polyline below does the same.
void TCanvas::Polygon(const std::vector<TPoint>& points) {
  if (points.size() < 2) return;
  Changing();
  RequiredState(false, true, true);
  ::Polygon(handle_, points.data(), static_cast<int>(points.size()));
  Changed();
}

void TCanvas::Polyline(const std::vector<TPoint>& points) {
  if (points.size() < 2) return;
  Changing();
  RequiredState(false, true, true);
  ::Polyline(handle_, points.data(), static_cast<int>(points.size()));
  Changed();
}

// The brush handle is passed directly. With bsClear that is the null brush, so nothing is filled.
void TCanvas::FillRect(const TRect& r) {
  Changing();
  RequiredState(false, false, true);
  ::FillRect(handle_, &r, brush_.GetHandle());
  Changed();
}

void TCanvas::FrameRect(const TRect& r) {
  Changing();
  RequiredState(false, false, true);
  ::FrameRect(handle_, &r, brush_.GetHandle());
  Changed();
}

// The focus rectangle is drawn by inverting pixels, so drawing the same rectangle twice removes
// it.
void TCanvas::DrawFocusRect(const TRect& r) {
  Changing();
  RequiredState(false, false, true);
  ::DrawFocusRect(handle_, &r);
  Changed();
}

TColor TCanvas::GetPixel(int x, int y) {
  RequiredState(false, false, false);
  return static_cast<TColor>(::GetPixel(handle_, x, y));
}

void TCanvas::SetPixel(int x, int y, TColor color) {
  Changing();
  // The pen is requested only so that a DC exists; the colour is passed directly to SetPixel.
  RequiredState(false, true, false);
  ::SetPixel(handle_, x, y, ColorToRGB(color));
  Changed();
}

// After drawing, penPos_ moves to the right end of the text. For example, text 40 pixels wide
// drawn at x = 10 leaves the pen at (50, y). The DC's own position does not move.
void TCanvas::TextOut(int x, int y, const WideString& text) {
  Changing();
  RequiredState(true, false, true);
  ::ExtTextOutW(handle_, x, y, 0, nullptr, text.c_str(), static_cast<UINT>(text.size()), nullptr);
  SIZE sz;
  GetTextExtentPoint32W(handle_, text.c_str(), static_cast<int>(text.size()), &sz);
  penPos_ = TPoint{x + sz.cx, y};
  Changed();
}

void TCanvas::TextRect(const TRect& rect, int x, int y, const WideString& text) {
  Changing();
  RequiredState(true, false, true);
  UINT options = ETO_CLIPPED;
  // Unless the brush is clear, the whole rect is first filled with the background colour set by
  // RequiredState; the text is always clipped to the rect.
  if (brush_.GetStyle() != bsClear) options |= ETO_OPAQUE;
  ::ExtTextOutW(handle_, x, y, options, &rect, text.c_str(), static_cast<UINT>(text.size()), nullptr);
  Changed();
}

// The flags go to DrawTextW unchanged. With DT_CALCRECT, rect is changed to the measured size. The
// text height is returned.
int TCanvas::TextRect(TRect& rect, const WideString& text, UINT flags) {
  Changing();
  RequiredState(true, false, true);
  int h = ::DrawTextW(handle_, text.c_str(), static_cast<int>(text.size()), &rect, flags);
  Changed();
  return h;
}

SIZE TCanvas::TextExtent(const WideString& text) {
  RequiredState(true, false, false);
  SIZE sz{};
  GetTextExtentPoint32W(handle_, text.c_str(), static_cast<int>(text.size()), &sz);
  return sz;
}
int TCanvas::TextWidth(const WideString& text) { return TextExtent(text).cx; }
int TCanvas::TextHeight(const WideString& text) { return TextExtent(text).cy; }

// The graphic is drawn at its own size. For example, a 32 x 16 graphic drawn at (5, 5) fills the
// rect 5, 5, 37, 21.
void TCanvas::Draw(int x, int y, TGraphic* graphic) {
  if (!graphic || graphic->GetEmpty()) return;
  StretchDraw(TRect{x, y, x + graphic->GetWidth(), y + graphic->GetHeight()}, graphic);
}

// A null or empty graphic is skipped without events. Otherwise the graphic draws itself through
// its own Draw.
void TCanvas::StretchDraw(const TRect& rect, TGraphic* graphic) {
  if (!graphic || graphic->GetEmpty()) return;
  Changing();
  RequiredState(false, false, false);
  graphic->Draw(this, rect);
  Changed();
}

// The source rect is stretched into the destination rect using the raster operation in CopyMode.
// The source canvas must also have a DC, and its RequiredState throws when it has none.
void TCanvas::CopyRect(const TRect& dest, TCanvas* canvas, const TRect& source) {
  if (!canvas) return;
  Changing();
  RequiredState(false, false, true);
  canvas->RequiredState(false, false, false);
  ::StretchBlt(handle_, dest.left, dest.top, dest.right - dest.left, dest.bottom - dest.top,
               canvas->GetHandle(), source.left, source.top, source.right - source.left,
               source.bottom - source.top, CopyMode);
  Changed();
}

// Pixels of the given colour in the bitmap are left out, so the destination shows through them.
void TCanvas::BrushCopy(const TRect& dest, TBitmap* bitmap, const TRect& source, TColor color) {
  if (!bitmap || bitmap->GetEmpty()) return;
  Changing();
  RequiredState(false, false, true);
  ::TransparentBlt(handle_, dest.left, dest.top, dest.right - dest.left, dest.bottom - dest.top,
                   bitmap->Canvas()->GetHandle(), source.left, source.top, source.right - source.left,
                   source.bottom - source.top, ColorToRGB(color));
  Changed();
}

// ---- TGraphic --------------------------------------------------------------------------

void TGraphic::SetTransparent(bool value) {
  if (transparent_ == value) return;
  transparent_ = value;
  Changed();
}

// Setting the flag to true goes through Changed, which also fires OnChange. Setting it to false
// only clears the flag, with no event.
void TGraphic::SetModified(bool value) {
  if (value)
    Changed();
  else
    modified_ = false;
}

// The base class cannot stream and always throws; TBitmap and TIcon override both methods.
void TGraphic::LoadFromStream(TStream*) {
  throw EInvalidGraphicOperation(u"Cannot read a " + UTF8ToWide(ClassName()) + u" from a stream");
}

void TGraphic::SaveToStream(TStream*) {
  throw EInvalidGraphicOperation(u"Cannot write a " + UTF8ToWide(ClassName()) + u" to a stream");
}

namespace {

// A picture read from a stream takes everything from the current position to the end,
// as a picture stored inside a larger stream is always its last part.
std::vector<std::uint8_t> readRestOfStream(TStream* stream) {
  if (!stream) throw EInvalidGraphicOperation("No stream to read the picture from");
  // For example, a stream of size 1000 at position 200 gives 800 bytes. An empty remainder throws.
  const std::int64_t left = stream->Size() - stream->Position();
  if (left <= 0) throw EInvalidGraphic("The stream holds no picture");
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(left));
  stream->ReadBuffer(bytes.data(), left);
  return bytes;
}

void writeToStream(TStream* stream, const std::vector<std::uint8_t>& bytes) {
  if (!stream) throw EInvalidGraphicOperation("No stream to write the picture to");
  stream->WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

}  // namespace

void TBitmap::LoadFromStream(TStream* stream) {
  const auto bytes = readRestOfStream(stream);
  LoadFromBytes(bytes.data(), bytes.size());
}

void TBitmap::SaveToStream(TStream* stream) { writeToStream(stream, SaveToBytes()); }

void TIcon::LoadFromStream(TStream* stream) {
  const auto bytes = readRestOfStream(stream);
  LoadFromBytes(bytes.data(), bytes.size());
}

// The icon writes back the bytes of the file it was read from, unchanged; an icon that was never
// loaded cannot be saved.
void TIcon::SaveToStream(TStream* stream) {
  if (fileBytes_.empty()) throw EInvalidGraphicOperation("Cannot save an empty icon");
  writeToStream(stream, fileBytes_);
}

// Every change marks the graphic as modified before notifying; TPicture uses OnChange to follow
// its graphic.
void TGraphic::Changed() {
  modified_ = true;
  if (OnChange) OnChange(this);
}

// ---- Files -----------------------------------------------------------------------------

namespace {

// The name is converted to UTF-8, and backslashes are turned into forward slashes for the host
// file system.
std::string nativePath(const WideString& name) {
  std::string p = WideToUTF8(name);
  std::replace(p.begin(), p.end(), '\\', '/');
  return p;
}

// The whole file is read into memory. A file that cannot be opened throws EFOpenError with its
// name.
std::vector<std::uint8_t> readFile(const WideString& name) {
  std::ifstream in(nativePath(name), std::ios::binary);
  if (!in) throw EFOpenError(u"Cannot open file \"" + name + u"\".");
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes beside the target first and renames, so a failed save never leaves half a file.
void writeFileAtomic(const WideString& name, const std::vector<std::uint8_t>& bytes) {
  // A new file is created with permissions 0644. Failure throws EFCreateError.
  if (!WriteFileAtomic(nativePath(name), bytes.data(), bytes.size(), 0644))
    throw EFCreateError(u"Cannot create file \"" + name + u"\".");
}

// Returns the text after the last dot, lower-cased for ASCII letters. For example,
// "C:\a.b\Photo.BMP" gives "bmp", while "C:\a.b\file" gives an empty string, because its only dot
// lies before the last separator.
WideString extensionOf(const WideString& name) {
  std::size_t slash = name.find_last_of(u"\\/");
  std::size_t dot = name.rfind(u'.');
  if (dot == WideString::npos || (slash != WideString::npos && dot < slash)) return WideString();
  WideString e = name.substr(dot + 1);
  for (auto& c : e)
    if (c >= 'A' && c <= 'Z') c = static_cast<char16_t>(c + 32);
  return e;
}

template <typename T>
T readLE(const std::uint8_t* p) {
  // memcpy reads the value from any address, aligned or not.
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The table is indexed by the TPixelFormat value.
int bppOf(TPixelFormat f) {
  static const int bpp[] = {32, 1, 4, 8, 16, 16, 24, 32, 32};
  return bpp[f];
}

// 16 bits always gives pf16bit here; LoadFromBytes switches to pf15bit when there are no masks.
// Any depth not listed gives pf32bit.
TPixelFormat formatOfBpp(int bpp) {
  switch (bpp) {
    case 1:
      return pf1bit;
    case 4:
      return pf4bit;
    case 8:
      return pf8bit;
    case 16:
      return pf16bit;
    case 24:
      return pf24bit;
    default:
      return pf32bit;
  }
}

}  // namespace

// ---- TBitmap ---------------------------------------------------------------------------

TBitmap::TBitmap() = default;
TBitmap::TBitmap(int width, int height) { SetSize(width, height); }

// The canvas is destroyed first, so its DC releases the bitmap before the bitmap is deleted.
TBitmap::~TBitmap() {
  canvas_.reset();
  if (handle_) DeleteObject(handle_);
}

// A width or height of zero or less gives no handle, meaning an empty bitmap. pfDevice gives a
// device bitmap compatible with the screen. Every other format gives a DIB section with a colour
// table or masks to match.
HBITMAP TBitmap::makeHandle(int width, int height, TPixelFormat format) const {
  if (width <= 0 || height <= 0) return nullptr;
  if (format == pfDevice) return CreateCompatibleBitmap(nullptr, width, height);
  struct {
    BITMAPINFOHEADER h;
    RGBQUAD colors[256];
  } bi{};
  bi.h.biWidth = width;
  bi.h.biHeight = height;  // bottom-up, as the class library makes its DIB sections
  bi.h.biBitCount = static_cast<WORD>(bppOf(format));
  if (format == pf16bit) {
    bi.h.biCompression = BI_BITFIELDS;
    // pf16bit uses 5-6-5 masks for red, green and blue.
    DWORD masks[3] = {0xF800, 0x07E0, 0x001F};
    std::memcpy(bi.colors, masks, sizeof masks);
  }
  if (format == pf1bit) {
    bi.colors[0] = RGBQUAD{0, 0, 0, 0};
    bi.colors[1] = RGBQUAD{255, 255, 255, 0};
  } else if (format == pf4bit || format == pf8bit) {
    // The 16 VGA colours; 8-bit bitmaps get a colour cube after them.
    static const BYTE vga[16][3] = {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                                    {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
                                    {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                                    {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
    // RGBQUAD stores blue, green, red, so each VGA entry is reversed.
    for (int i = 0; i < 16; ++i) bi.colors[i] = RGBQUAD{vga[i][2], vga[i][1], vga[i][0], 0};
    if (format == pf8bit) {
      // The 8-bit table is 16 VGA entries, then a 6 x 6 x 6 colour cube in steps of 51 (entries 16
      // to 231).
      int k = 16;
      for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
          for (int b = 0; b < 6 && k < 256; ++b)
            bi.colors[k++] =
                RGBQUAD{static_cast<BYTE>(b * 51), static_cast<BYTE>(g * 51), static_cast<BYTE>(r * 51), 0};
      // The last 24 entries are greys: k = 232 gives 8, and k = 255 gives 238.
      for (; k < 256; ++k) {
        BYTE v = static_cast<BYTE>((k - 232) * 10 + 8);
        bi.colors[k] = RGBQUAD{v, v, v, 0};
      }
    }
  }
  void* bits = nullptr;
  return CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS, &bits, nullptr, 0);
}

// The canvas's DC is freed first, so the old bitmap is not selected anywhere when it is deleted.
// The bitmap then owns fresh. A null handle makes the size 0 x 0. Changed fires in every case.
void TBitmap::replaceHandle(HBITMAP fresh, int width, int height, TPixelFormat format) {
  if (canvas_) canvas_->FreeContext();
  if (handle_) DeleteObject(handle_);
  handle_ = fresh;
  width_ = fresh ? width : 0;
  height_ = fresh ? height : 0;
  pixelFormat_ = format;
  Changed();
}

// Negative sizes are clamped to 0, and an unchanged size returns at once. The overlapping top-left
// part of the old picture is kept: resizing 100 x 50 to 60 x 80 copies 60 x 50, and the rest stays
// white.
void TBitmap::SetSize(int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (width == width_ && height == height_) return;
  HBITMAP fresh = makeHandle(width, height, pixelFormat_);
  // Only a failed allocation throws. A zero size gives a null handle, which empties the bitmap.
  if ((width > 0 && height > 0) && !fresh) throw EOutOfResources("Out of system resources");
  if (fresh) {
    HDC dst = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dst, fresh);
    // New parts are white (with alpha 0, as every solid fill leaves 32-bit pixels).
    RECT all{0, 0, width, height};
    FillRect(dst, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    if (handle_) {
      HDC src = CreateCompatibleDC(nullptr);
      HGDIOBJ olds = SelectObject(src, handle_);
      BitBlt(dst, 0, 0, std::min(width, width_), std::min(height, height_), src, 0, 0, SRCCOPY);
      SelectObject(src, olds);
      DeleteDC(src);
    }
    SelectObject(dst, old);
    DeleteDC(dst);
  }
  replaceHandle(fresh, width, height, pixelFormat_);
}

// pfCustom is ignored. Without a handle only the format is recorded, and it is used by the next
// SetSize. With a handle the pixels are converted into a new bitmap by BitBlt.
void TBitmap::SetPixelFormat(TPixelFormat format) {
  if (format == pixelFormat_ || format == pfCustom) return;
  if (!handle_) {
    pixelFormat_ = format;
    Changed();
    return;
  }
  HBITMAP fresh = makeHandle(width_, height_, format);
  if (!fresh) throw EOutOfResources("Out of system resources");
  HDC dst = CreateCompatibleDC(nullptr), src = CreateCompatibleDC(nullptr);
  HGDIOBJ od = SelectObject(dst, fresh), os = SelectObject(src, handle_);
  // Colour to monochrome keeps white as white: the source's background colour is white.
  SetBkColor(src, RGB(255, 255, 255));
  BitBlt(dst, 0, 0, width_, height_, src, 0, 0, SRCCOPY);
  SelectObject(dst, od);
  SelectObject(src, os);
  DeleteDC(dst);
  DeleteDC(src);
  replaceHandle(fresh, width_, height_, format);
}

// The bitmap takes ownership of the given handle, and replaceHandle deletes the previous one. The
// format is read from the handle: a DIB section gives the format of its depth, a 1-bit device
// bitmap gives pf1bit, and anything else gives pfDevice. A handle GetObject cannot read is kept
// with a size of 0 x 0.
void TBitmap::SetHandle(HBITMAP bitmap) {
  if (bitmap == handle_) return;
  BITMAP bm{};
  int w = 0, h = 0;
  TPixelFormat f = pfDevice;
  if (bitmap && GetObject(bitmap, sizeof bm, &bm) == sizeof bm) {
    w = bm.bmWidth;
    h = bm.bmHeight;
    f = bm.bmBits ? formatOfBpp(bm.bmBitsPixel) : (bm.bmBitsPixel == 1 ? pf1bit : pfDevice);
  }
  replaceHandle(bitmap, w, h, f);
}

// The caller becomes the owner of the returned handle. The pixel format is kept, and no Changed is
// fired.
HBITMAP TBitmap::ReleaseHandle() {
  if (canvas_) canvas_->FreeContext();
  HBITMAP h = handle_;
  handle_ = nullptr;
  width_ = height_ = 0;
  return h;
}

// Row 0 is the top row, as LoadFromBytes and SaveToBytes treat it. Rows outside 0 to height - 1
// throw, and so does a bitmap without a handle.
void* TBitmap::ScanLine(int row) {
  if (!handle_ || row < 0 || row >= height_) throw EInvalidGraphicOperation("Scan line index out of range");
  auto s = GetBitmapSurface(handle_);
  return s->row(row);
}

// The canvas is made on first use and owned by the bitmap. Its DC is made only when it first
// draws.
TCanvas* TBitmap::Canvas() {
  if (!canvas_) canvas_ = std::make_unique<TBitmapCanvas>(this);
  return canvas_.get();
}

// A fixed colour other than clDefault wins. Without a handle the answer is clDefault. Otherwise
// the bottom-left pixel decides.
TColor TBitmap::GetTransparentColor() {
  if (transparentMode_ == tmFixed && transparentColor_ != clDefault) return transparentColor_;
  if (!handle_) return clDefault;
  // The colour of the bottom-left pixel.
  return Canvas()->GetPixel(0, height_ - 1);
}

// Setting clDefault switches to automatic mode; any other colour makes the mode fixed.
void TBitmap::SetTransparentColor(TColor color) {
  if (color == transparentColor_) return;
  transparentColor_ = color;
  transparentMode_ = color == clDefault ? tmAuto : tmFixed;
  Changed();
}

void TBitmap::SetTransparentMode(TTransparentMode mode) {
  if (mode == transparentMode_) return;
  transparentMode_ = mode;
  if (mode == tmAuto) transparentColor_ = clDefault;
  Changed();
}

// Assigning null empties the bitmap. A source that is not a graphic goes to TPersistent::Assign. A
// bitmap is copied pixel for pixel, together with its palette and transparency settings. Any other
// graphic is drawn onto a new 32-bit bitmap of its size.
void TBitmap::Assign(TPersistent* persistent) {
  if (persistent == this) return;
  auto* source = dynamic_cast<TGraphic*>(persistent);
  if (persistent && !source) {
    TPersistent::Assign(persistent);
    return;
  }
  if (!source) {
    replaceHandle(nullptr, 0, 0, pixelFormat_);
    return;
  }
  const auto* b = dynamic_cast<const TBitmap*>(source);
  if (!b) {
    // Any other picture: drawn onto a bitmap of its size.
    TGraphic* g = source;
    pixelFormat_ = pf32bit;
    // Emptying first makes the next SetSize build a new handle in pf32bit, even when the size is
    // unchanged, and keeps none of the old pixels.
    SetSize(0, 0);
    SetSize(g->GetWidth(), g->GetHeight());
    if (handle_) {
      TRect r{0, 0, width_, height_};
      g->Draw(Canvas(), r);
    }
    return;
  }
  // An empty source bitmap gives no handle, so this bitmap becomes empty too.
  HBITMAP fresh = makeHandle(b->width_, b->height_, b->pixelFormat_);
  if (fresh) {
    auto from = GetBitmapSurface(b->handle_);
    auto to = GetBitmapSurface(fresh);
    to->palette = from->palette;
    // Both bitmaps have the same width and format, so the rows have the same number of bytes.
    for (int y = 0; y < b->height_; ++y)
      std::memcpy(to->row(y), from->row(y), static_cast<std::size_t>(to->rowBytes));
  }
  transparent_ = b->transparent_;
  transparentColor_ = b->transparentColor_;
  transparentMode_ = b->transparentMode_;
  AlphaFormat = b->AlphaFormat;
  replaceHandle(fresh, b->width_, b->height_, b->pixelFormat_);
}

void TBitmap::Draw(TCanvas* canvas, const TRect& r) {
  if (!handle_ || !canvas) return;
  HDC dst = canvas->GetHandle();
  HDC src = Canvas()->GetHandle();
  int w = r.right - r.left, h = r.bottom - r.top;
  // A transparent bitmap skips alpha. Pixels of the transparent colour are left out while the
  // picture is stretched into r.
  if (GetTransparent()) {
    TransparentBlt(dst, r.left, r.top, w, h, src, 0, 0, width_, height_, ColorToRGB(GetTransparentColor()));
  } else if (pixelFormat_ == pf32bit && AlphaFormat != afIgnored) {
    if (AlphaFormat == afDefined) {
      // Straight alpha: blend a premultiplied copy.
      TBitmap pre;
      pre.Assign(this);
      for (int y = 0; y < height_; ++y) {
        auto* row = static_cast<std::uint32_t*>(pre.ScanLine(y));
        for (int x = 0; x < width_; ++x) {
          std::uint32_t p = row[x], a = p >> 24;
          auto mul = [a](std::uint32_t c) { return (c * a + 127) / 255; };
          // Each channel is scaled by alpha and rounded. For example, a = 128 with red 200 gives
          // (25600 + 127) / 255 = 100.
          row[x] = (a << 24) | (mul((p >> 16) & 0xFF) << 16) | (mul((p >> 8) & 0xFF) << 8) | mul(p & 0xFF);
        }
      }
      AlphaBlend(dst, r.left, r.top, w, h, pre.Canvas()->GetHandle(), 0, 0, width_, height_,
                 BLENDFUNCTION{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA});
    } else {
      AlphaBlend(dst, r.left, r.top, w, h, src, 0, 0, width_, height_,
                 BLENDFUNCTION{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA});
    }
  } else {
    // Colour bitmaps drop scan lines when shrinking; only monochrome ones keep the DC's
    // black-on-white combining.
    int oldMode = pixelFormat_ == pf1bit ? 0 : SetStretchBltMode(dst, COLORONCOLOR);
    StretchBlt(dst, r.left, r.top, w, h, src, 0, 0, width_, height_, canvas->CopyMode);
    if (oldMode) SetStretchBltMode(dst, oldMode);
  }
}

void TBitmap::LoadFromBytes(const std::uint8_t* data, std::size_t size) {
  auto bad = [] { throw EInvalidGraphic("Bitmap image is not valid"); };
  // At least a 14-byte file header and a 12-byte core header must be present, and the data must
  // start with "BM".
  if (size < 14 + 12 || data[0] != 'B' || data[1] != 'M') bad();
  // The pixel data offset is at byte 10 of the file header. The size of the info header is at byte
  // 14.
  std::uint32_t offBits = readLE<std::uint32_t>(data + 10);
  std::uint32_t hsize = readLE<std::uint32_t>(data + 14);
  if (hsize > size - 14) bad();
  BITMAPINFOHEADER h;
  std::size_t colorsAt = 14 + hsize;
  // The 12-byte core header has 16-bit width and height, and its bit count sits at file byte 24.
  if (hsize == 12) {  // the old core header
    h.biWidth = readLE<std::uint16_t>(data + 18);
    h.biHeight = readLE<std::int16_t>(data + 20);
    h.biBitCount = readLE<std::uint16_t>(data + 24);
  } else if (hsize >= 40) {
    std::memcpy(&h, data + 14, sizeof h);
  } else {
    bad();
  }
  int bpp = h.biBitCount;
  // A negative height marks a file stored top-down. Each side is limited to 0x8000 pixels.
  if (h.biWidth <= 0 || h.biHeight == 0 || h.biWidth > 0x8000 || std::abs(h.biHeight) > 0x8000) bad();
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) bad();
  // Only uncompressed and bitfield files are read; other compressions throw.
  if (h.biCompression != BI_RGB && h.biCompression != BI_BITFIELDS) bad();
  // The colour table and masks, re-packed as a plain BITMAPINFO.
  std::vector<std::uint8_t> info(sizeof(BITMAPINFOHEADER) + 256 * 4, 0);
  BITMAPINFOHEADER ih = h;
  ih.biSize = sizeof(BITMAPINFOHEADER);
  std::memcpy(info.data(), &ih, sizeof ih);
  if (bpp <= 8) {
    // biClrUsed is used only when it is nonzero and below 2 to the power bpp. For example, an
    // 8-bit file with biClrUsed 16 reads 16 entries, and the other 240 stay black.
    std::size_t n = h.biClrUsed && h.biClrUsed < (1u << bpp) ? h.biClrUsed : (1u << bpp);
    // Core-header palettes use 3-byte entries, others 4; only 3 bytes are copied, so the reserved
    // byte stays zero. Copying stops at the end of the data.
    std::size_t entry = hsize == 12 ? 3 : 4;
    for (std::size_t i = 0; i < n && colorsAt + (i + 1) * entry <= size; ++i)
      std::memcpy(info.data() + sizeof ih + i * 4, data + colorsAt + i * entry, 3);
  } else if (h.biCompression == BI_BITFIELDS) {
    // Masks follow a 40-byte header, or sit inside the larger headers.
    std::size_t at = hsize == 40 ? colorsAt : 14 + 40;
    if (at + 12 > size) bad();
    std::memcpy(info.data() + sizeof ih, data + at, 12);
  }
  // Rows are padded to 4 bytes. For example, width 10 at 24 bpp: (240 + 31) / 32 = 8, times 4 = 32
  // bytes.
  std::size_t rowBytes =
      ((static_cast<std::size_t>(h.biWidth) * static_cast<std::size_t>(bpp) + 31) / 32) * 4;
  std::size_t rows = static_cast<std::size_t>(std::abs(h.biHeight));
  // All pixel rows must lie inside the data after offBits, or the file is rejected.
  if (offBits > size || rowBytes * rows > size - offBits) bad();
  TPixelFormat f = formatOfBpp(bpp);
  // 16-bit files without masks are 5-5-5, so they get pf15bit.
  if (bpp == 16 && h.biCompression == BI_RGB) f = pf15bit;
  // The new bitmap is always made bottom-up with a positive height. SetDIBits reads the sign of
  // the file's height, so top-down files also come out the right way up.
  HBITMAP fresh = makeHandle(h.biWidth, static_cast<int>(rows), f);
  if (!fresh) throw EOutOfResources("Out of system resources");
  auto s = GetBitmapSurface(fresh);
  if (bpp <= 8) {
    s->palette.assign(1u << bpp, RGBQUAD{});
    std::memcpy(s->palette.data(), info.data() + sizeof ih, s->palette.size() * 4);
  }
  if (bpp == 16 || bpp == 32) {
    if (h.biCompression == BI_BITFIELDS) std::memcpy(s->masks, info.data() + sizeof ih, 12);
  }
  SetDIBits(nullptr, fresh, 0, static_cast<UINT>(rows), data + offBits,
            reinterpret_cast<BITMAPINFO*>(info.data()), DIB_RGB_COLORS);
  // SetDIBits is not relied on for the alpha bytes of 32-bit files, so the rows are copied raw
  // afterwards. With 4 bottom-up rows, top row 0 takes file row 3.
  if (bpp == 32 && h.biCompression == BI_RGB) {
    // Keep the alpha bytes of 32-bit files exactly.
    for (std::size_t y = 0; y < rows; ++y) {
      std::size_t fileRow = h.biHeight > 0 ? rows - 1 - y : y;
      std::memcpy(s->row(static_cast<int>(y)), data + offBits + fileRow * rowBytes, rowBytes);
    }
  }
  replaceHandle(fresh, h.biWidth, static_cast<int>(rows), f);
}

// An empty bitmap gives no bytes. Otherwise the output is always a 14-byte file header, a 40-byte
// info header, then the colour table or masks, then the rows.
std::vector<std::uint8_t> TBitmap::SaveToBytes() {
  std::vector<std::uint8_t> out;
  if (!handle_) return out;
  int bpp = bppOf(pixelFormat_);
  auto s = GetBitmapSurface(handle_);
  std::size_t rowBytes = ((static_cast<std::size_t>(width_) * static_cast<std::size_t>(bpp) + 31) / 32) * 4;
  // For example, pf8bit has 256 colours, so the pixels start at 14 + 40 + 1024 = 1078.
  std::size_t colors = bpp <= 8 ? (1u << bpp) : (pixelFormat_ == pf16bit ? 3 : 0);
  std::size_t offBits = 14 + 40 + colors * 4;
  out.resize(offBits + rowBytes * static_cast<std::size_t>(height_));
  BITMAPFILEHEADER fh;
  fh.bfType = 0x4D42;
  fh.bfSize = static_cast<DWORD>(out.size());
  fh.bfOffBits = static_cast<DWORD>(offBits);
  std::memcpy(out.data(), &fh, sizeof fh);
  BITMAPINFOHEADER ih;
  ih.biWidth = width_;
  ih.biHeight = height_;
  ih.biBitCount = static_cast<WORD>(bpp);
  ih.biCompression = pixelFormat_ == pf16bit ? BI_BITFIELDS : BI_RGB;
  ih.biSizeImage = static_cast<DWORD>(rowBytes * static_cast<std::size_t>(height_));
  ih.biXPelsPerMeter = ih.biYPelsPerMeter = 3780;  // 96 DPI
  ih.biClrUsed = 0;
  std::memcpy(out.data() + 14, &ih, sizeof ih);
  if (bpp <= 8) {
    std::vector<RGBQUAD> pal = s->palette;
    // The palette is padded with zero entries, or cut, to exactly the table size the header
    // implies.
    pal.resize(colors);
    std::memcpy(out.data() + 54, pal.data(), colors * 4);
  } else if (pixelFormat_ == pf16bit) {
    std::memcpy(out.data() + 54, s->masks, 12);
  }
  // Rows bottom-up as stored; 32-bit device bitmaps keep their alpha bytes.
  for (int y = 0; y < height_; ++y) {
    // File row y, counted from the bottom, takes surface row height - 1 - y. At most one row's
    // worth of bytes is copied.
    const std::uint8_t* src = s->row(height_ - 1 - y);
    std::memcpy(out.data() + offBits + static_cast<std::size_t>(y) * rowBytes, src,
                std::min<std::size_t>(rowBytes, static_cast<std::size_t>(s->rowBytes)));
  }
  return out;
}

void TBitmap::LoadFromFile(const WideString& fileName) {
  std::vector<std::uint8_t> bytes = readFile(fileName);
  LoadFromBytes(bytes.data(), bytes.size());
}

void TBitmap::SaveToFile(const WideString& fileName) { writeFileAtomic(fileName, SaveToBytes()); }

TBitmapCanvas::~TBitmapCanvas() { FreeContext(); }

// The DC gets back its own bitmap, which frees the TBitmap's handle for deletion or replacement.
// The next drawing call makes a new DC through CreateHandle.
void TBitmapCanvas::FreeContext() {
  if (!dc_) return;
  deselect();
  SelectObject(dc_, oldBitmap_);
  SetHandle(nullptr);
  DeleteDC(dc_);
  dc_ = nullptr;
}

// A memory DC compatible with the screen is made once and kept until FreeContext.
void TBitmapCanvas::CreateHandle() {
  if (dc_) return;
  dc_ = CreateCompatibleDC(nullptr);
  // An empty bitmap still has a canvas: it draws on the DC's own 1 x 1 bitmap.
  if (bitmap_->handle_) oldBitmap_ = SelectObject(dc_, bitmap_->handle_);
  SetHandle(dc_);
}

// ---- TIcon -----------------------------------------------------------------------------

TIcon::TIcon() = default;
TIcon::~TIcon() = default;
// An icon is empty until an image has been decoded.
bool TIcon::GetEmpty() const { return !image_ || image_->GetEmpty(); }
int TIcon::GetWidth() const { return image_ ? image_->GetWidth() : 0; }
int TIcon::GetHeight() const { return image_ ? image_->GetHeight() : 0; }
// The size comes from the file, so both setters always throw.
void TIcon::SetWidth(int) { throw EInvalidGraphicOperation("Cannot change the size of an icon"); }
void TIcon::SetHeight(int) { throw EInvalidGraphicOperation("Cannot change the size of an icon"); }

void TIcon::LoadFromBytes(const std::uint8_t* data, std::size_t size) {
  auto bad = [] { throw EInvalidGraphic("Icon image is not valid"); };
  // An icon file starts with a reserved 0 and type 1, followed by the image count and then one
  // 16-byte entry per image.
  if (size < 6 || readLE<std::uint16_t>(data) != 0 || readLE<std::uint16_t>(data + 2) != 1) bad();
  int count = readLE<std::uint16_t>(data + 4);
  if (count == 0 || 6 + static_cast<std::size_t>(count) * 16 > size) bad();
  // The largest image with the deepest colours.
  int best = -1, bestArea = -1, bestBpp = -1;
  for (int i = 0; i < count; ++i) {
    const std::uint8_t* e = data + 6 + i * 16;
    // A width or height byte of 0 means 256. The entry's bit count sits at byte 6.
    int w = e[0] ? e[0] : 256, h = e[1] ? e[1] : 256, bpp = readLE<std::uint16_t>(e + 6);
    // The largest area wins, and equal areas go to the deeper image; on a full tie the first entry
    // is kept. For example, 48 x 48 at 8 bpp beats 32 x 32 at 32 bpp.
    if (w * h > bestArea || (w * h == bestArea && bpp > bestBpp)) {
      best = i;
      bestArea = w * h;
      bestBpp = bpp;
    }
  }
  const std::uint8_t* e = data + 6 + best * 16;
  std::uint32_t len = readLE<std::uint32_t>(e + 8), off = readLE<std::uint32_t>(e + 12);
  // The chosen image must lie inside the data and be large enough for a BITMAPINFOHEADER.
  if (off > size || len > size - off || len < 40) bad();
  const std::uint8_t* img = data + off;
  if (img[0] == 0x89 && img[1] == 'P')
    throw EInvalidGraphic("PNG icon images are read by the picture classes");
  BITMAPINFOHEADER h;
  std::memcpy(&h, img, sizeof h);
  // An icon header counts the colour rows and the mask rows together, so the height is halved:
  // biHeight 64 gives 32.
  int w = h.biWidth, ht = h.biHeight / 2, bpp = h.biBitCount;
  if (w <= 0 || ht <= 0 || w > 1024 || ht > 1024) bad();
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) bad();
  std::size_t colors = bpp <= 8 ? (h.biClrUsed ? h.biClrUsed : (1u << bpp)) : 0;
  // Colour rows and the 1-bit AND mask rows are each padded to 32 bits.
  std::size_t xorRow = ((static_cast<std::size_t>(w) * bpp + 31) / 32) * 4;
  std::size_t andRow = ((static_cast<std::size_t>(w) + 31) / 32) * 4;
  std::size_t need = h.biSize + colors * 4 + (xorRow + andRow) * static_cast<std::size_t>(ht);
  if (h.biSize < 40 || colors > 256 || need > len) bad();
  const std::uint8_t* pal = img + h.biSize;
  const std::uint8_t* xorBits = pal + colors * 4;
  const std::uint8_t* andBits = xorBits + xorRow * static_cast<std::size_t>(ht);
  auto bmp = std::make_unique<TBitmap>();
  // The format is set before the size, so SetSize creates a 32-bit DIB section.
  bmp->SetPixelFormat(pf32bit);
  bmp->SetSize(w, ht);
  // Pixels are stored premultiplied, so Draw can pass them to AlphaBlend directly.
  bmp->AlphaFormat = afPremultiplied;
  bool anyAlpha = false;
  // If any alpha byte of a 32-bit image is nonzero, the alpha channel is used and the AND mask is
  // ignored. Otherwise the mask alone decides transparency.
  if (bpp == 32)
    for (int y = 0; y < ht && !anyAlpha; ++y)
      for (int x = 0; x < w; ++x)
        if (xorBits[static_cast<std::size_t>(y) * xorRow + static_cast<std::size_t>(x) * 4 + 3]) {
          anyAlpha = true;
          break;
        }
  for (int y = 0; y < ht; ++y) {
    // Icon rows are stored bottom-up, so output row y reads file row ht - 1 - y.
    const std::uint8_t* xr = xorBits + static_cast<std::size_t>(ht - 1 - y) * xorRow;
    const std::uint8_t* ar = andBits + static_cast<std::size_t>(ht - 1 - y) * andRow;
    auto* out = static_cast<std::uint32_t*>(bmp->ScanLine(y));
    for (int x = 0; x < w; ++x) {
      std::uint32_t c = 0, a = 255;
      switch (bpp) {
        case 32:
          c = readLE<std::uint32_t>(xr + x * 4) & 0xFFFFFF;
          a = anyAlpha ? xr[x * 4 + 3] : 255;
          break;
        case 24:
          c = xr[x * 3] | (xr[x * 3 + 1] << 8) | (static_cast<std::uint32_t>(xr[x * 3 + 2]) << 16);
          break;
        default: {
          // For 4 bpp, even x takes the high nibble. For 1 bpp, the most significant bit comes
          // first.
          int idx = bpp == 8   ? xr[x]
                    : bpp == 4 ? (xr[x / 2] >> ((x & 1) ? 0 : 4)) & 15
                               : (xr[x / 8] >> (7 - x % 8)) & 1;
          // An index beyond the colour table gives black.
          if (static_cast<std::size_t>(idx) < colors) c = readLE<std::uint32_t>(pal + idx * 4) & 0xFFFFFF;
        }
      }
      // A set AND bit makes the pixel fully transparent; its colour then becomes 0.
      if (!anyAlpha && ((ar[x / 8] >> (7 - x % 8)) & 1)) a = 0;
      auto mul = [a](std::uint32_t v) { return (v * a + 127) / 255; };
      out[x] = (a << 24) | (mul((c >> 16) & 0xFF) << 16) | (mul((c >> 8) & 0xFF) << 8) | mul(c & 0xFF);
    }
  }
  image_ = std::move(bmp);
  // The original file bytes are kept, so saving writes the icon exactly as it was read.
  fileBytes_.assign(data, data + size);
  Changed();
}

void TIcon::LoadFromFile(const WideString& fileName) {
  std::vector<std::uint8_t> bytes = readFile(fileName);
  LoadFromBytes(bytes.data(), bytes.size());
}

void TIcon::SaveToFile(const WideString& fileName) {
  if (fileBytes_.empty()) throw EInvalidGraphicOperation("Cannot save an empty icon");
  writeFileAtomic(fileName, fileBytes_);
}

// Another icon is copied deeply, file bytes and image alike. Null empties this icon. Any other
// source goes to TPersistent::Assign.
void TIcon::Assign(TPersistent* source) {
  if (source == this) return;
  const auto* i = dynamic_cast<const TIcon*>(source);
  if (!source || !i) {
    if (source) {
      TPersistent::Assign(source);
      return;
    }
    image_.reset();
    fileBytes_.clear();
  } else {
    fileBytes_ = i->fileBytes_;
    if (i->image_) {
      image_ = std::make_unique<TBitmap>();
      image_->Assign(static_cast<TPersistent*>(i->image_.get()));
    } else {
      image_.reset();
    }
  }
  Changed();
}

void TIcon::Draw(TCanvas* canvas, const TRect& rect) {
  if (image_) image_->Draw(canvas, rect);
}

// ---- TPicture --------------------------------------------------------------------------

namespace {

// One registered picture format: a lower-case extension without its dot, a description for
// filters, and the class that reads it.
struct FileFormat {
  WideString extension;
  WideString description;
  TGraphicClass cls;
};

// The list is allocated once and never freed, so it stays usable during static destruction. It
// starts with bmp and ico.
std::vector<FileFormat>& formats() {
  static auto* f = new std::vector<FileFormat>{
      {u"bmp", u"Bitmaps", GraphicClassOf<TBitmap>()},
      {u"ico", u"Icons", GraphicClassOf<TIcon>()},
  };
  return *f;
}

std::mutex& formatsLock() {
  static auto* m = new std::mutex;
  return *m;
}

}  // namespace

TPicture::~TPicture() = default;

void TPicture::changed() {
  if (OnChange) OnChange(this);
}

void TPicture::RegisterFileFormat(const WideString& extension, const WideString& description,
                                  TGraphicClass cls) {
  // Prefixing "x." and calling extensionOf strips any leading dot and lower-cases the text. For
  // example, ".PNG" becomes "png", and "tar.gz" becomes "gz".
  WideString ext = extensionOf(u"x." + (extension.starts_with(u".") ? extension.substr(1) : extension));
  std::lock_guard<std::mutex> g(formatsLock());
  // A later registration of an extension takes it over, as the class library does.
  auto& f = formats();
  // Any earlier entry with the same extension is removed, and the new one goes to the end of the
  // list.
  f.erase(std::remove_if(f.begin(), f.end(), [&](const FileFormat& x) { return x.extension == ext; }),
          f.end());
  f.push_back({ext, description, cls});
}

// Every extension registered for the class is removed.
void TPicture::UnregisterGraphicClass(TGraphicClass cls) {
  std::lock_guard<std::mutex> g(formatsLock());
  auto& f = formats();
  f.erase(std::remove_if(f.begin(), f.end(), [&](const FileFormat& x) { return x.cls == cls; }), f.end());
}

// The extension is normalised as in RegisterFileFormat. An unknown extension gives nullptr.
TGraphicClass TPicture::ClassForExtension(const WideString& extension) {
  WideString ext = extensionOf(u"x." + (extension.starts_with(u".") ? extension.substr(1) : extension));
  std::lock_guard<std::mutex> g(formatsLock());
  for (const auto& f : formats())
    if (f.extension == ext) return f.cls;
  return nullptr;
}

// Extensions are joined in list order; with the built-in list the mask is "*.bmp;*.ico".
WideString TPicture::GraphicFileMask() {
  std::lock_guard<std::mutex> g(formatsLock());
  WideString mask;
  for (const auto& f : formats()) {
    if (!mask.empty()) mask += u";";
    mask += u"*." + f.extension;
  }
  return mask;
}

WideString TPicture::GraphicFilter() {
  // The mask is built before the lock is taken here, because GraphicFileMask takes the same
  // non-recursive mutex. With the built-in list the result is "All
  // (*.bmp;*.ico)|*.bmp;*.ico|Bitmaps (*.bmp)|*.bmp|Icons (*.ico)|*.ico".
  WideString all = GraphicFileMask();
  std::lock_guard<std::mutex> g(formatsLock());
  WideString filter = u"All (" + all + u")|" + all;
  for (const auto& f : formats())
    filter += u"|" + f.description + u" (*." + f.extension + u")|*." + f.extension;
  return filter;
}

// The picture keeps its own copy, made by the class that matches the graphic's exact type. Other
// types are matched by creating one instance of each registered class. When nothing matches,
// EConvertError is thrown and the current graphic is kept.
void TPicture::SetGraphic(const TGraphic* graphic) {
  if (!graphic) {
    graphic_.reset();
  } else {
    std::unique_ptr<TGraphic> copy;
    TGraphicClass cls = nullptr;
    if (dynamic_cast<const TBitmap*>(graphic))
      cls = GraphicClassOf<TBitmap>();
    else if (dynamic_cast<const TIcon*>(graphic))
      cls = GraphicClassOf<TIcon>();
    else {
      std::lock_guard<std::mutex> g(formatsLock());
      for (const auto& f : formats()) {
        std::unique_ptr<TGraphic> probe(f.cls->Create());
        if (typeid(*probe) == typeid(*graphic)) {
          cls = f.cls;
          break;
        }
      }
    }
    if (!cls) throw EConvertError("Cannot assign this picture");
    copy.reset(cls->Create());
    copy->Assign(const_cast<TGraphic*>(graphic));
    graphic_ = std::move(copy);
    watchGraphic();
  }
  changed();
}

// A bitmap already held is returned as it is. Any other graphic is replaced by a bitmap it has
// been drawn onto, and an empty picture gets an empty bitmap.
TBitmap* TPicture::Bitmap() {
  if (!dynamic_cast<TBitmap*>(graphic_.get())) {
    auto b = std::make_unique<TBitmap>();
    if (graphic_) b->Assign(graphic_.get());
    graphic_ = std::move(b);
    watchGraphic();
  }
  return static_cast<TBitmap*>(graphic_.get());
}

// A graphic that is not an icon is thrown away and replaced by an empty icon.
TIcon* TPicture::Icon() {
  if (!dynamic_cast<TIcon*>(graphic_.get())) {
    graphic_ = std::make_unique<TIcon>();
    watchGraphic();
  }
  return static_cast<TIcon*>(graphic_.get());
}

// This replaces any OnChange handler already set on the graphic, so its changes reach the
// picture's OnChange.
void TPicture::watchGraphic() { graphic_->OnChange = TNotifyEvent(this, &TPicture::graphicChanged); }

void TPicture::LoadFromFile(const WideString& fileName) {
  WideString ext = extensionOf(fileName);
  // The class is chosen by the file's extension alone, not by its contents.
  TGraphicClass cls = ClassForExtension(ext);
  if (!cls) throw EInvalidGraphic(u"Unknown picture file extension (." + ext + u")");
  std::unique_ptr<TGraphic> g(cls->Create());
  g->LoadFromFile(fileName);  // a failed load leaves the current picture as it was
  graphic_ = std::move(g);
  watchGraphic();
  changed();
}

// An empty picture writes nothing and creates no file.
void TPicture::SaveToFile(const WideString& fileName) {
  if (graphic_) graphic_->SaveToFile(fileName);
}

// Null clears the picture. Another picture or a graphic is copied through SetGraphic, and
// assigning the picture to itself does nothing. Any other source goes to TPersistent::Assign.
void TPicture::Assign(TPersistent* source) {
  if (!source) {
    SetGraphic(nullptr);
  } else if (auto* p = dynamic_cast<TPicture*>(source)) {
    if (p != this) SetGraphic(p->graphic_.get());
  } else if (auto* g = dynamic_cast<TGraphic*>(source)) {
    SetGraphic(g);
  } else {
    TPersistent::Assign(source);
  }
}

// Names are compared without regard to case. When no name matches, false is returned and charset
// is left as it was.
bool CharsetFromName(std::u16string_view name, TFontCharset& charset) {
  static const struct {
    const char16_t* name;
    TFontCharset value;
  } table[] = {{u"ANSI_CHARSET", 0},      {u"DEFAULT_CHARSET", 1},    {u"SYMBOL_CHARSET", 2},
               {u"MAC_CHARSET", 77},      {u"SHIFTJIS_CHARSET", 128}, {u"HANGEUL_CHARSET", 129},
               {u"JOHAB_CHARSET", 130},   {u"GB2312_CHARSET", 134},   {u"CHINESEBIG5_CHARSET", 136},
               {u"GREEK_CHARSET", 161},   {u"TURKISH_CHARSET", 162},  {u"VIETNAMESE_CHARSET", 163},
               {u"HEBREW_CHARSET", 177},  {u"ARABIC_CHARSET", 178},   {u"BALTIC_CHARSET", 186},
               {u"RUSSIAN_CHARSET", 204}, {u"THAI_CHARSET", 222},     {u"EASTEUROPE_CHARSET", 238},
               {u"OEM_CHARSET", 255}};
  for (const auto& e : table) {
    if (SameText(name, e.name)) {
      charset = e.value;
      return true;
    }
  }
  return false;
}
