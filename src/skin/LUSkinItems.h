// The in-memory skin model: items, their numbered parts and each part's ordered states,
// the small value types inside them, how they are read from a skin file's XML and the
// rules that pick a state for a control.
#pragma once

#include <memory>
#include <vector>

#include "foundation/BmpUtils.h"
#include "foundation/LUXMLDOM.h"
#include "vcl/Graphics.h"

class TLUSkinEngine;
class TSkinFile;
class TSkinItem;
class TSkinItemPart;
class TControl;

using TSkinName = WideString;

// "Button(3)" -> ("Button", 3). found is false for an empty name (id is then 0).
bool ParseSkinPartName(std::u16string_view text, WideString& name, int& id);
// The reverse; id 0 is never written.
WideString FormatSkinPartName(const WideString& name, int id);

// Value syntax of skin files. Integers take decimal, "$hex" or "0xhex"; booleans
// "True"/"False" in any case or a number; anything else gives the default.
int SkinStrToInt(std::u16string_view text, int def);
bool SkinStrToBool(std::u16string_view text, bool def);
// A colour identifier or number; raises EConvertError for anything else.
TColor SkinStrToColor(std::u16string_view text);

// Reads "Scale", "Left", "Top", "Right", "Bottom"; the scale default comes from the owner.
void LoadMarginsFromXML(TBorderMargins& margins, TXMLNode* node, bool scaleDefault);

struct TSkinItemPos {
  BYTE RelPos = 9;  // 0..8 anchoring kinds, 9 and above: not positioned
  int X = 0, Y = 0, X2 = 0, Y2 = 0, Width = 0, Height = 0;
  bool Scale = true;

  bool IsUnset() const;
  TRect GetRect(const TRect& parent) const;
  // Anchors and places the control inside its parent's client area.
  void ApplyToControl(TControl* control) const;
  void LoadFromXML(TXMLNode* node);
};

struct TSkinFont {
  WideString Name;
  int Size = 0;
  TColor Color = clNone;
  BYTE Charset = 0;
  TFontStyles Style;
  bool StyleGiven = false;
  bool FromXML = false;

  void ApplyToFont(TFont* font) const;
  void AssignFont(const TFont& font);
  void LoadFromXML(TXMLNode* node);
};

struct TSkinPen {
  TColor Color = clNone;
  TPenStyle Style = psSolid;
  int Width = 1;
  bool IsUsed() const { return Color != clNone || Style != psSolid; }
  void AssignTo(TPen* pen) const;
};

struct TSkinBrush {
  TColor Color = clNone;
  TBrushStyle Style = bsSolid;
  bool IsUsed() const { return Color != clNone; }
  void AssignTo(TBrush* brush) const;
};

struct TSkinFrames {
  bool Left = true, Top = true, Right = true, Bottom = true;
  bool IsComplete() const { return Left && Top && Right && Bottom; }
};

struct TSkinShadow {
  int Style = 0;  // 0 none, 1 offset, 2 double
  int X = 0, Y = 0, X2 = 0, Y2 = 0;
  TColor Color = clNone, Color2 = clNone;
  bool IsVisible() const { return Style != 0 && (X != 0 || Y != 0); }
};

enum TControlShapeType { fstNormal, fstRect, fstRoundRect, fstEllipse, fstAuto };

struct TSkinControlShape {
  TControlShapeType Type = fstNormal;
  int Width = 0, Height = 0;
};

struct TSkinAnimation {
  int FrameCount = 1;
  int FrameDelay = 10;  // ms
  bool Vertical = false;
};

// A reference to an image file of the skin. It keeps no image of its own: images live in
// the engine's shared list, keyed by Name as written in the skin.
class TSkinImageRef {
 public:
  TLUSkinEngine* Engine = nullptr;
  WideString Name;
  WideString Type;
  WideString Folder;
  bool Shared = false;

  bool IsSet() const { return !Name.empty(); }
  // kind 1: a TBitmap, 2: a TGPGraphic, 0: either.
  TGraphic* GetImage(int kind, bool share);
  // Drops a graphic this reference loaded without sharing.
  void Release();
  void Assign(const TSkinImageRef& source);
  void LoadFromXML(TXMLNode* node);

  TSkinImageRef() = default;
  TSkinImageRef(const TSkinImageRef&) = delete;
  TSkinImageRef& operator=(const TSkinImageRef&) = delete;

 private:
  std::unique_ptr<TGraphic> own_;  // an unshared graphic
};

constexpr int kKindBitmap = 1, kKindGPGraphic = 2;

class TSkinItemState {
 public:
  TSkinItemState(TSkinItem* item, TSkinItemPart* part);

  TSkinItem* Item;
  TSkinItemPart* Part;
  TBorderMargins SourceMargins{0, 0, 0, 0, false};
  TBorderMargins DestMargins{0, 0, 0, 0, true};
  TBorderMargins Spaces{0, 0, 0, 0, true};
  TSkinFont Font;
  TSkinPen Pen;
  TSkinBrush Brush;
  TSkinFrames Frames;
  TSkinShadow Shadow;
  TSkinAnimation Animation;
  TRect ImageRect{0, 0, 0, 0};
  BYTE Kind = 0;  // 0 image, 1 box, 2 round rectangle, 3 ellipse, 4/5 horizontal/vertical line
  TColor Color = clNone;
  int Alignment = 0;
  bool Greyed = false;
  bool RectValidated = false;
  bool AlphaPrepared = false;

  // Copies every look value (not the owners).
  void Assign(const TSkinItemState& source);
  void LoadFromXML(TXMLNode* node, const TSkinItemState* previous);
  bool IsEmpty() const;
  const TRect& GetImageRect();
  int GetWidth();
  int GetHeight();
  // The part's image as a shared bitmap; validates ImageRect and prepares alpha once.
  TBitmap* GetBitmap();
  // A window region over the opaque pixels of the picture, stretched to width x height
  // with the 9-slice margins; the caller owns it. The picture's own region is built on
  // first use and kept.
  HRGN CreateRegion(int width, int height);

 private:
  struct FreeRegionData {
    void operator()(RGNDATA* data) const;
  };
  std::unique_ptr<RGNDATA, FreeRegionData> regionData_;
  bool regionBuilt_ = false;
};

enum TKeepingSizeType { kstUndefine, kstClient, kstWindow };

class TSkinItemPart {
 public:
  explicit TSkinItemPart(TSkinItem* item);
  ~TSkinItemPart();

  TSkinItem* Item;
  std::vector<std::unique_ptr<TSkinItemState>> States;
  std::unique_ptr<TSkinItemState> DisabledState;
  int Id = 0;
  WideString Name;
  bool Enabled = true;
  bool Visible = true;
  int LangID = 0;
  TSkinItemPos Position;
  TSkinFont Font;
  TBorderMargins Margins{0, 0, 0, 0, true};
  TBorderMargins Padding{0, 0, 0, 0, true};
  TSkinImageRef Graphic;
  TSkinControlShape Shape;
  TKeepingSizeType KeepingSize = kstUndefine;
  BYTE FillMode = 0;
  BYTE TransparentMode = 0;
  TColor TransparentColor = clFuchsia;
  bool Empty = true;
  bool Opaque = false;

  void Assign(const TSkinItemPart& source);  // deep copy, KeepingSize excepted
  void LoadFromXML(TXMLNode* node);
  TSkinItemState* AddState();

  int GetStateCount() const { return static_cast<int>(States.size()); }
  TSkinItemState* GetStateByIndex(int index) const;
  static TSkinItemState* GetState(const TSkinItemPart* part, int index);
  static int StateIndexOf(bool enabled, bool hot, bool focused, bool down);
  TSkinItemState* GetStateEx(bool enabled, bool hot, bool focused, bool down);
  TSkinItemState* GetStateFor(bool enabled, bool hot, bool down) {
    return GetStateEx(enabled, hot, false, down);
  }
  TSkinItemState* MakeDisabledState();
  TColor GetColor() const;
  SIZE GetSize() const;
  int GetWidth() const { return GetSize().cx; }
  int GetHeight() const { return GetSize().cy; }
  bool IsTransparent() const { return TransparentMode == tmColorKey || TransparentMode == tmAlpha; }
  TSkinImageRef* GetImageRef();
  // Position, colour, enabled and visible flags and font onto the control (at design
  // time only while Ctrl is held).
  void ApplyToControl(TControl* control);

 private:
  void applyTransparency(TXMLNode* node);
};

struct TSkinMapItem {
  int Id = 0;
  int Mapto = 0;
  int LangId = 0;
};

class TSkinMapList {
 public:
  std::vector<TSkinMapItem> Items;
  int MapPartId(int id, int language) const;
  void LoadFromXML(TXMLNode* node);
};

// A named piece of an item's image, usable wherever a picture is expected.
class TSkinItemSlice : public TGraphic {
  QF_CLASS(TSkinItemSlice)
 public:
  explicit TSkinItemSlice(TSkinItem* item) : Item(item) {}
  TSkinItem* Item;
  WideString Id;
  TRect Rect{0, 0, 0, 0};
  TBorderMargins Margins{0, 0, 0, 0, false};
  TColor TransparentColor = clDefault;
  bool AlphaPrepared = false;

  bool GetEmpty() const override { return Rect.right <= Rect.left || Rect.bottom <= Rect.top; }
  int GetWidth() const override { return Rect.right - Rect.left; }
  int GetHeight() const override { return Rect.bottom - Rect.top; }
  void SetWidth(int width) override { Rect.right = Rect.left + width; }
  void SetHeight(int height) override { Rect.bottom = Rect.top + height; }
  bool IsEmpty() const { return GetEmpty(); }
  // A slice is a view into the skin's image: it has no file or stream form of its own.
  void LoadFromFile(const WideString&) override {}
  void SaveToFile(const WideString&) override {}
  void LoadFromStream(TStream*) override {}
  void SaveToStream(TStream*) override {}
  // 9-slice with the slice's margins on both sides.
  void Draw(TCanvas* canvas, const TRect& rect) override;

  bool Equals(const TSkinItemSlice& other) const;
  // Every value of the other slice; the owning item stays.
  void CopyFrom(const TSkinItemSlice& other);
  void LoadFromXML(TXMLNode* node);
  TBitmap* GetBitmap();
  // Into a TBitmap: the slice's pixels (and its transparent colour when it has one). Public
  // because the class library's TBitmap::Assign draws other pictures instead of asking
  // them, which would lose the colour key.
  void AssignTo(TPersistent* dest) override;
};

class TSkinItem {
 public:
  TSkinItem(TLUSkinEngine* engine, TSkinFile* file, const WideString& name);
  ~TSkinItem();

  TLUSkinEngine* Engine;
  TSkinFile* File;
  WideString Name;
  std::vector<std::unique_ptr<TSkinItemPart>> Parts;
  std::vector<std::unique_ptr<TSkinItemSlice>> Slices;
  std::unique_ptr<TSkinMapList> MapList;
  int PartIdStart = 0;
  WideString InheritFromName;  // the item's "InheritFrom"
  TSkinImageRef Graphic;

  void LoadFromXML(TXMLNode* node);
  void Assign(const TSkinItem& source);
  void InheritFrom(const TSkinItem* parent);

  TSkinItemPart* GetPart(int id) const;
  int GetPartCount() const { return static_cast<int>(Parts.size()); }
  TSkinItemPart* GetPartByIndex(int index) const;
  int IndexOfPart(int id) const;
  TSkinItemState* GetState(int partId, bool enabled, bool hot, bool down) const;
  TSkinItemState* GetStateByIndex(int partId, int index) const;
  bool HasStates() const;
  TSkinImageRef* GetImageRef();
  TSkinItemPart* AddPart();
  TSkinItemSlice* FindSlice(std::u16string_view id) const;

 private:
  WideString folder() const;
  int languageId() const;
};

class TControlSkinFrameAnimator;

// The look a skinned control embeds: an item name, a part id, the part they resolve to and
// the animator that plays a state's frame strip.
struct TControlSkinPart {
  TControl* Control = nullptr;
  TSkinName SkinName;
  int PartId = 0;
  TSkinItemPart* Part = nullptr;
  std::unique_ptr<TControlSkinFrameAnimator> Animator;

  TControlSkinPart();
  ~TControlSkinPart();
  TControlSkinPart(const TControlSkinPart&) = delete;
  TControlSkinPart& operator=(const TControlSkinPart&) = delete;

  void Init(TControl* control);
  void Clear();
  WideString GetSkinName() const { return FormatSkinPartName(SkinName, PartId); }
  // Parses "Item(3)" without looking it up.
  void SetSkinName(const WideString& text);
  // Looks the part up in the global engine and repaints the control.
  void LoadPart();
  bool HasPart() const { return Part != nullptr; }
  void ApplyPart();
  // Makes the animator on first use (active as given), else sets its active flag when a
  // state is given; then hands it the state (null stops it).
  void UpdateAnimation(TSkinItemState* state, bool active);
  void FreeAnimator();
  // The frame to draw: the animator's current one, 0 without an animator.
  int FrameIndex() const;
};
