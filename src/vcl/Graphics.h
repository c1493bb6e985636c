// The class library's graphics: colours, fonts, pens and brushes as objects that own
// their GDI handles, the canvas that draws with them on a device context, the picture
// base class, bitmaps, icons and the picture container with its registry of formats.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/rtl/UString.h"
#include "vcl/Component.h"
#include "vcl/System.h"

// ---- Colours ---------------------------------------------------------------------------

// A colour: 0x00BBGGRR for plain colours; 0xFF0000nn for system colour nn; clNone and
// clDefault are markers, not colours.
using TColor = std::int32_t;

constexpr TColor clSystemColor = static_cast<TColor>(0xFF000000);
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;
constexpr TColor clBlack = 0x000000, clMaroon = 0x000080, clGreen = 0x008000, clOlive = 0x008080,
                 clNavy = 0x800000, clPurple = 0x800080, clTeal = 0x808000, clGray = 0x808080,
                 clSilver = 0xC0C0C0, clRed = 0x0000FF, clLime = 0x00FF00, clYellow = 0x00FFFF,
                 clBlue = 0xFF0000, clFuchsia = 0xFF00FF, clAqua = 0xFFFF00, clWhite = 0xFFFFFF,
                 clLtGray = 0xC0C0C0, clDkGray = 0x808080, clMoneyGreen = 0xC0DCC0, clSkyBlue = 0xF0CAA6,
                 clCream = 0xF0FBFF, clMedGray = 0xA4A0A0;
constexpr TColor clScrollBar = clSystemColor | COLOR_SCROLLBAR,
                 clBackground = clSystemColor | COLOR_BACKGROUND,
                 clActiveCaption = clSystemColor | COLOR_ACTIVECAPTION,
                 clInactiveCaption = clSystemColor | COLOR_INACTIVECAPTION,
                 clMenu = clSystemColor | COLOR_MENU, clWindow = clSystemColor | COLOR_WINDOW,
                 clWindowFrame = clSystemColor | COLOR_WINDOWFRAME,
                 clMenuText = clSystemColor | COLOR_MENUTEXT, clWindowText = clSystemColor | COLOR_WINDOWTEXT,
                 clCaptionText = clSystemColor | COLOR_CAPTIONTEXT,
                 clActiveBorder = clSystemColor | COLOR_ACTIVEBORDER,
                 clInactiveBorder = clSystemColor | COLOR_INACTIVEBORDER,
                 clAppWorkSpace = clSystemColor | COLOR_APPWORKSPACE,
                 clHighlight = clSystemColor | COLOR_HIGHLIGHT,
                 clHighlightText = clSystemColor | COLOR_HIGHLIGHTTEXT,
                 clBtnFace = clSystemColor | COLOR_BTNFACE, clBtnShadow = clSystemColor | COLOR_BTNSHADOW,
                 clGrayText = clSystemColor | COLOR_GRAYTEXT, clBtnText = clSystemColor | COLOR_BTNTEXT,
                 clInactiveCaptionText = clSystemColor | COLOR_INACTIVECAPTIONTEXT,
                 clBtnHighlight = clSystemColor | COLOR_BTNHIGHLIGHT,
                 cl3DDkShadow = clSystemColor | COLOR_3DDKSHADOW, cl3DLight = clSystemColor | COLOR_3DLIGHT,
                 clInfoText = clSystemColor | COLOR_INFOTEXT, clInfoBk = clSystemColor | COLOR_INFOBK,
                 clHotLight = clSystemColor | COLOR_HOTLIGHT,
                 clGradientActiveCaption = clSystemColor | COLOR_GRADIENTACTIVECAPTION,
                 clGradientInactiveCaption = clSystemColor | COLOR_GRADIENTINACTIVECAPTION,
                 clMenuHighlight = clSystemColor | COLOR_MENUHILIGHT,
                 clMenuBar = clSystemColor | COLOR_MENUBAR;

// The RGB value of a colour (system colours resolved); clNone and clDefault give black.
COLORREF ColorToRGB(TColor color);
// Colour text as form files write it: a name ("clBtnFace") where the colour has one,
// else "$00BBGGRR". The names come from the component layer's identifier map.
WideString ColorToString(TColor color);
// The reverse; raises EConvertError for text that is neither a name nor a number.
TColor StringToColor(std::u16string_view text);

// ---- Small sets and enumerations -------------------------------------------------------

enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = TSet<TFontStyle>;
enum TFontPitch { fpDefault, fpVariable, fpFixed };
enum TFontQuality { fqDefault, fqDraft, fqProof, fqNonAntialiased, fqAntialiased, fqClearType };
enum TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
enum TPenMode {
  pmBlack,
  pmWhite,
  pmNop,
  pmNot,
  pmCopy,
  pmNotCopy,
  pmMergePenNot,
  pmMaskPenNot,
  pmMergeNotPen,
  pmMaskNotPen,
  pmMerge,
  pmNotMerge,
  pmMask,
  pmNotMask,
  pmXor,
  pmNotXor
};
enum TBrushStyle {
  bsSolid,
  bsClear,
  bsHorizontal,
  bsVertical,
  bsFDiagonal,
  bsBDiagonal,
  bsCross,
  bsDiagCross
};
enum TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };
enum TBitmapHandleType { bmDIB, bmDDB };
enum TTransparentMode { tmAuto, tmFixed };
enum TAlphaFormat { afIgnored, afDefined, afPremultiplied };
using TCopyMode = DWORD;
using TFontCharset = BYTE;
// A character set by its constant's name ("ANSI_CHARSET" ... "OEM_CHARSET", case-blind), as
// skin and language files write it; false for a name that is none of them.
bool CharsetFromName(std::u16string_view name, TFontCharset& charset);
using TFontName = WideString;

class TBitmap;
class TCanvas;
class TStream;

// ---- Fonts, pens, brushes --------------------------------------------------------------

// A drawing tool that owns a GDI object made on demand and remade after every change.
class TGraphicsObject : public TPersistent {
  QF_CLASS(TGraphicsObject)
 public:
  TNotifyEvent OnChange;

 protected:
  void Changed();
};

class TFont : public TGraphicsObject {
  QF_CLASS(TFont)
 public:
  TFont();
  ~TFont() override;
  void Assign(const TFont& source);
  void Assign(TPersistent* source) override;

  HFONT GetHandle();
  void SetHandle(HFONT font);  // takes the description of an existing font
  const TFontName& GetName() const { return name_; }
  void SetName(const TFontName& name);
  // Points; 0 or negative heights are kept as given.
  int GetSize() const;
  void SetSize(int points);
  int GetHeight() const { return height_; }
  void SetHeight(int pixels);
  TFontStyles GetStyle() const { return style_; }
  void SetStyle(TFontStyles style);
  TColor GetColor() const { return color_; }
  void SetColor(TColor color);
  TFontCharset GetCharset() const { return charset_; }
  void SetCharset(TFontCharset charset);
  TFontPitch GetPitch() const { return pitch_; }
  void SetPitch(TFontPitch pitch);
  TFontQuality GetQuality() const { return quality_; }
  void SetQuality(TFontQuality quality);
  int GetOrientation() const { return orientation_; }
  void SetOrientation(int tenthsOfDegree);
  // Pixels per inch used to turn Size into Height (the screen's by default).
  int PixelsPerInch;

 private:
  void dropHandle();
  TFontName name_ = u"Tahoma";
  int height_ = -11;
  TFontStyles style_;
  TColor color_ = clWindowText;
  TFontCharset charset_ = DEFAULT_CHARSET;
  TFontPitch pitch_ = fpDefault;
  TFontQuality quality_ = fqDefault;
  int orientation_ = 0;
  HFONT handle_ = nullptr;
};

class TPen : public TGraphicsObject {
  QF_CLASS(TPen)
 public:
  TPen() = default;
  ~TPen() override;
  void Assign(const TPen& source);
  void Assign(TPersistent* source) override;
  HPEN GetHandle();
  TColor GetColor() const { return color_; }
  void SetColor(TColor color);
  int GetWidth() const { return width_; }
  void SetWidth(int width);
  TPenStyle GetStyle() const { return style_; }
  void SetStyle(TPenStyle style);
  TPenMode GetMode() const { return mode_; }
  void SetMode(TPenMode mode);

 private:
  void dropHandle();
  TColor color_ = clBlack;
  int width_ = 1;
  TPenStyle style_ = psSolid;
  TPenMode mode_ = pmCopy;
  HPEN handle_ = nullptr;
};

class TBrush : public TGraphicsObject {
  QF_CLASS(TBrush)
 public:
  TBrush() = default;
  ~TBrush() override;
  void Assign(const TBrush& source);
  void Assign(TPersistent* source) override;
  HBRUSH GetHandle();
  TColor GetColor() const { return color_; }
  void SetColor(TColor color);
  TBrushStyle GetStyle() const { return style_; }
  void SetStyle(TBrushStyle style);
  // A pattern bitmap (not owned); set, it replaces colour and style.
  TBitmap* GetBitmap() const { return bitmap_; }
  void SetBitmap(TBitmap* bitmap);

 private:
  void dropHandle();
  TColor color_ = clWhite;
  TBrushStyle style_ = bsSolid;
  TBitmap* bitmap_ = nullptr;
  HBRUSH handle_ = nullptr;
};

// ---- Canvas ----------------------------------------------------------------------------

class TGraphic;

class TCanvas : public TPersistent {
  QF_CLASS(TCanvas)
 public:
  TCanvas();
  ~TCanvas() override;

  // The device context; setting another one deselects the tools from the old one. A
  // canvas without one asks CreateHandle for it the first time it draws.
  HDC GetHandle();
  void SetHandle(HDC dc);
  bool HandleAllocated() const { return handle_ != nullptr; }

  TFont* Font() { return &font_; }
  TPen* Pen() { return &pen_; }
  TBrush* Brush() { return &brush_; }
  void SetFont(const TFont& f) { font_.Assign(f); }
  void SetPen(const TPen& p) { pen_.Assign(p); }
  void SetBrush(const TBrush& b) { brush_.Assign(b); }
  TCopyMode CopyMode = SRCCOPY;
  TPoint GetPenPos();
  void SetPenPos(TPoint p);
  TRect GetClipRect();

  // Serialises drawing from several threads; lock counts nest.
  void Lock();
  void Unlock();
  bool TryLock();
  int LockCount() const { return lockCount_; }

  void MoveTo(int x, int y);
  void LineTo(int x, int y);
  void Rectangle(int x1, int y1, int x2, int y2);
  void Rectangle(const TRect& r) { Rectangle(r.left, r.top, r.right, r.bottom); }
  void RoundRect(int x1, int y1, int x2, int y2, int w, int h);
  void Ellipse(int x1, int y1, int x2, int y2);
  void Ellipse(const TRect& r) { Ellipse(r.left, r.top, r.right, r.bottom); }
  void Polygon(const std::vector<TPoint>& points);
  void Polyline(const std::vector<TPoint>& points);
  void FillRect(const TRect& r);
  void FrameRect(const TRect& r);
  void DrawFocusRect(const TRect& r);
  void FloodFillRect(const TRect& r) { FillRect(r); }
  TColor GetPixel(int x, int y);
  void SetPixel(int x, int y, TColor color);

  void TextOut(int x, int y, const WideString& text);
  // Text clipped to the rectangle, drawn at (x, y).
  void TextRect(const TRect& rect, int x, int y, const WideString& text);
  // Text laid out in the rectangle by DrawText flags; DT_CALCRECT updates the rectangle.
  int TextRect(TRect& rect, const WideString& text, UINT drawTextFlags);
  SIZE TextExtent(const WideString& text);
  int TextWidth(const WideString& text);
  int TextHeight(const WideString& text);

  void Draw(int x, int y, TGraphic* graphic);
  void StretchDraw(const TRect& rect, TGraphic* graphic);
  void CopyRect(const TRect& dest, TCanvas* canvas, const TRect& source);
  void BrushCopy(const TRect& dest, TBitmap* bitmap, const TRect& source, TColor color);

  TNotifyEvent OnChange, OnChanging;

 protected:
  virtual void CreateHandle() {}
  // Makes sure the DC exists and carries the current font, pen and brush.
  void RequiredState(bool font, bool pen, bool brush);
  void Changing();
  void Changed();
  void deselect();

 private:
  HDC handle_ = nullptr;
  TFont font_;
  TPen pen_;
  TBrush brush_;
  TPoint penPos_;
  bool fontValid_ = false, penValid_ = false, brushValid_ = false;
  // Change handlers of the owned font, pen and brush: the DC selection is renewed lazily.
  void fontChanged(TObject*) { fontValid_ = false; }
  void penChanged(TObject*) { penValid_ = false; }
  void brushChanged(TObject*) { brushValid_ = false; }
  HGDIOBJ oldFont_ = nullptr, oldPen_ = nullptr, oldBrush_ = nullptr;
  std::recursive_mutex lock_;
  int lockCount_ = 0;
};

// ---- Pictures --------------------------------------------------------------------------

class TGraphic;
// The class of a picture format: its name and how to make one.
struct TGraphicClassRecord {
  const char* Name;
  TGraphic* (*Create)();
};
using TGraphicClass = const TGraphicClassRecord*;
template <typename T>
TGraphicClass GraphicClassOf() {
  static const TGraphicClassRecord record{T::GraphicClassName(), []() -> TGraphic* { return new T(); }};
  return &record;
}

// The base of every picture format.
class TGraphic : public TPersistent {
  QF_CLASS(TGraphic)
 public:
  ~TGraphic() override = default;
  virtual bool GetEmpty() const = 0;
  virtual int GetWidth() const = 0;
  virtual int GetHeight() const = 0;
  virtual void SetWidth(int width) = 0;
  virtual void SetHeight(int height) = 0;
  virtual bool GetTransparent() const { return transparent_; }
  virtual void SetTransparent(bool value);
  bool GetModified() const { return modified_; }
  void SetModified(bool value);
  virtual void LoadFromFile(const WideString& fileName) = 0;
  virtual void SaveToFile(const WideString& fileName) = 0;
  // Reads the picture from the stream's position and writes it at the stream's position.
  // Formats without a stream form raise EInvalidGraphicOperation.
  virtual void LoadFromStream(TStream* stream);
  virtual void SaveToStream(TStream* stream);
  // Draws the picture scaled into the rectangle of the canvas.
  virtual void Draw(TCanvas* canvas, const TRect& rect) = 0;

  TNotifyEvent OnChange;

 protected:
  virtual void Changed();
  bool transparent_ = false;
  bool modified_ = false;
};

class TBitmapCanvas;

class TBitmap : public TGraphic {
  QF_CLASS(TBitmap)
 public:
  TBitmap();
  TBitmap(int width, int height);
  ~TBitmap() override;
  static const char* GraphicClassName() { return "TBitmap"; }

  bool GetEmpty() const override { return !handle_; }
  int GetWidth() const override { return width_; }
  int GetHeight() const override { return height_; }
  void SetWidth(int width) override { SetSize(width, height_); }
  void SetHeight(int height) override { SetSize(width_, height); }
  // Keeps the picture's top-left part; new parts are white.
  void SetSize(int width, int height);
  TPixelFormat GetPixelFormat() const { return pixelFormat_; }
  // Converts the pixels to the new format.
  void SetPixelFormat(TPixelFormat format);
  TBitmapHandleType GetHandleType() const { return pixelFormat_ == pfDevice ? bmDDB : bmDIB; }
  bool GetMonochrome() const { return pixelFormat_ == pf1bit; }
  void SetMonochrome(bool value) { SetPixelFormat(value ? pf1bit : pfDevice); }
  TAlphaFormat AlphaFormat = afIgnored;

  HBITMAP GetHandle() const { return handle_; }
  // Takes ownership of a bitmap handle (the old one is deleted).
  void SetHandle(HBITMAP bitmap);
  // Gives up the handle: the caller owns it and the bitmap is empty.
  HBITMAP ReleaseHandle();

  // The first byte of row `row` (0 = top); rows of DIB sections are stored bottom-up, so
  // the step from one row to the next is negative. Raises EInvalidGraphicOperation when
  // the row is outside the bitmap.
  void* ScanLine(int row);
  TCanvas* Canvas();

  TColor GetTransparentColor();
  void SetTransparentColor(TColor color);
  TTransparentMode GetTransparentMode() const { return transparentMode_; }
  void SetTransparentMode(TTransparentMode mode);

  void LoadFromFile(const WideString& fileName) override;
  void SaveToFile(const WideString& fileName) override;
  // The BMP file bytes in memory, and back.
  void LoadFromStream(TStream* stream) override;
  void SaveToStream(TStream* stream) override;
  void LoadFromBytes(const std::uint8_t* data, std::size_t size);
  std::vector<std::uint8_t> SaveToBytes();
  void Assign(TPersistent* source) override;
  void Draw(TCanvas* canvas, const TRect& rect) override;
  void Dormant() {}
  void FreeImage() {}

 private:
  HBITMAP makeHandle(int width, int height, TPixelFormat format) const;
  void replaceHandle(HBITMAP fresh, int width, int height, TPixelFormat format);
  friend class TBitmapCanvas;
  HBITMAP handle_ = nullptr;
  int width_ = 0, height_ = 0;
  TPixelFormat pixelFormat_ = pfDevice;
  TColor transparentColor_ = clDefault;
  TTransparentMode transparentMode_ = tmAuto;
  std::unique_ptr<TBitmapCanvas> canvas_;
};

// A canvas on a bitmap: its DC selects the bitmap's current handle.
class TBitmapCanvas : public TCanvas {
  QF_CLASS(TBitmapCanvas)
 public:
  explicit TBitmapCanvas(TBitmap* bitmap) : bitmap_(bitmap) {}
  ~TBitmapCanvas() override;
  void FreeContext();

 protected:
  void CreateHandle() override;

 private:
  TBitmap* bitmap_;
  HDC dc_ = nullptr;
  HGDIOBJ oldBitmap_ = nullptr;
};

// An icon picture: a 32-bit image with alpha, read from ".ico" files (the largest image).
class TIcon : public TGraphic {
  QF_CLASS(TIcon)
 public:
  TIcon();
  ~TIcon() override;
  static const char* GraphicClassName() { return "TIcon"; }
  bool GetEmpty() const override;
  int GetWidth() const override;
  int GetHeight() const override;
  void SetWidth(int) override;
  void SetHeight(int) override;
  void LoadFromFile(const WideString& fileName) override;
  void SaveToFile(const WideString& fileName) override;
  void LoadFromStream(TStream* stream) override;
  void SaveToStream(TStream* stream) override;
  void LoadFromBytes(const std::uint8_t* data, std::size_t size);
  void Assign(TPersistent* source) override;
  void Draw(TCanvas* canvas, const TRect& rect) override;
  // The image (premultiplied 32-bit, AlphaFormat afPremultiplied), or null when empty.
  TBitmap* Image() { return image_.get(); }

 private:
  std::unique_ptr<TBitmap> image_;
  std::vector<std::uint8_t> fileBytes_;  // kept so that saving writes what was read
};

// A container for any picture, chosen by file extension from the registered formats.
class TPicture : public TPersistent {
  QF_CLASS(TPicture)
 public:
  TPicture() = default;
  ~TPicture() override;
  TGraphic* GetGraphic() const { return graphic_.get(); }
  // Takes a copy of the given picture (null empties the container).
  void SetGraphic(const TGraphic* graphic);
  // The picture as a bitmap: the content is replaced by a bitmap when it is not one.
  TBitmap* Bitmap();
  TIcon* Icon();
  int GetWidth() const { return graphic_ ? graphic_->GetWidth() : 0; }
  int GetHeight() const { return graphic_ ? graphic_->GetHeight() : 0; }
  void LoadFromFile(const WideString& fileName);
  void SaveToFile(const WideString& fileName);
  void Assign(TPersistent* source) override;

  TNotifyEvent OnChange;

  static void RegisterFileFormat(const WideString& extension, const WideString& description,
                                 TGraphicClass cls);
  static void UnregisterGraphicClass(TGraphicClass cls);
  // The class registered for an extension (with or without dot), or null.
  static TGraphicClass ClassForExtension(const WideString& extension);
  // "*.bmp;*.ico;..." of every registered format.
  static WideString GraphicFileMask();
  // "All (*.bmp;...)|*.bmp;...|Bitmaps (*.bmp)|*.bmp|..." for open dialogs.
  static WideString GraphicFilter();

 private:
  void changed();
  void graphicChanged(TObject*) { changed(); }
  void watchGraphic();
  std::unique_ptr<TGraphic> graphic_;
};
