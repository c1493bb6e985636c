/*
 * Reads the skin XML into items, parts, states and slices, resolves their pictures, and applies
 * parts to controls. TSkinItem::LoadFromXML creates parts and slices in document order. Each part
 * creates its states in turn, and a state starts from the previous state's image rectangle, source
 * margins and font, so it only lists what differs. Pictures are found through TSkinImageRef, first
 * on the part, then the item, then the file, and loaded by the engine's reader into either the
 * engine's shared cache or the reference itself. States check their rectangle against the picture
 * and build regions lazily on first use. TControlSkinPart binds a control to a part named by text
 * such as "Name(id)".
 */
#include "skin/LUSkinItems.h"

#include <cstdlib>
#include <cstring>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"
#include "platform/user/WinUser.h"
#include "skin/LUCommon.h"
#include "skin/LUSkinAnimator.h"
#include "skin/LUSkinEngine.h"
#include "vcl/Controls.h"
#include "vcl/TypInfo.h"

namespace {

// Equality as CompareText reports it; used for most name and value matches in this file, so
// element and attribute values match regardless of case.
bool sameText(std::u16string_view a, std::u16string_view b) { return CompareText(a, b) == 0; }

WideString attr(TXMLNode* node, std::u16string_view name) { return node->GetAttribute(name); }

// Falls back to def whenever SkinStrToInt rejects the attribute text.
int intAttr(TXMLNode* node, std::u16string_view name, int def) { return SkinStrToInt(attr(node, name), def); }

bool boolAttr(TXMLNode* node, std::u16string_view name, bool def) {
  return SkinStrToBool(attr(node, name), def);
}

// clNone when the attribute is absent; raises for a text that is no colour.
TColor colorAttr(TXMLNode* node, std::u16string_view name) {
  WideString text = attr(node, name);
  return text.empty() ? clNone : SkinStrToColor(text);
}

template <typename F>
void forEachElement(TXMLNode* node, F&& f) {
  // Children are visited in document order; text, comment and other non-element nodes are skipped.
  for (IXMLNode child = node->FirstChild(); child; child = child->NextSibling())
    if (child->NodeType() == ELEMENT_NODE) f(child.get());
}

IXMLNode firstElement(TXMLNode* node, std::u16string_view name) {
  // Only the first matching element counts; later duplicates are ignored, and null means there is
  // none.
  for (IXMLNode child = node->FirstChild(); child; child = child->NextSibling())
    if (child->NodeType() == ELEMENT_NODE && sameText(child->NodeName(), name)) return child;
  return nullptr;
}

void scaleMargins(TBorderMargins& m) {
  // Scales the four sides in place; the Scale flag itself is left as it is.
  ScaleValueByDPI(m.Left);
  ScaleValueByDPI(m.Right);
  ScaleValueByDPI(m.Top);
  ScaleValueByDPI(m.Bottom);
}

// The "False" and "True" entries give the same codes as "none" and "stretch", so boolean values of
// the Stretch attribute (read at 536) still work; unknown text gives 0.
BYTE fillModeOf(std::u16string_view text) {
  static const struct {
    const char16_t* name;
    BYTE value;
  } table[] = {{u"none", 1},   {u"False", 1}, {u"stretch", 2},     {u"True", 2},
               {u"center", 3}, {u"tile", 4},  {u"HCenterTile", 5}, {u"VCenterTile", 6}};
  for (const auto& e : table)
    if (sameText(text, e.name)) return e.value;
  return 0;
}

BYTE charsetOf(std::u16string_view text) {
  TFontCharset charset = 0;
  // A name CharsetFromName knows wins; otherwise the text is read as a number, 0 when unparsable,
  // and cut to a byte, so "300" becomes 44.
  return CharsetFromName(text, charset) ? charset : static_cast<BYTE>(SkinStrToInt(text, 0));
}

}  // namespace

// ---- Text values ----------------------------------------------------------------------

bool ParseSkinPartName(std::u16string_view text, WideString& name, int& id) {
  // "Button(3)" gives name "Button" and id 3; "Button(3,x)" also gives 3 because the id stops at
  // ')' or ','; "Button" gives id 0; "(3)" leaves the name empty and returns false.
  const std::size_t open = text.find(u'(');
  name = WideString(text.substr(0, open));
  id = 0;
  if (name.empty()) return false;
  if (open != std::u16string_view::npos) {
    std::u16string_view rest = text.substr(open + 1);
    rest = rest.substr(0, rest.find_first_of(u"),"));
    id = StrToIntDef(rest, 0);
  }
  return true;
}

WideString FormatSkinPartName(const WideString& name, int id) {
  // An id of 0 is left out, so "Button" and "Button(0)" format alike, and parsing either gives id
  // 0.
  if (name.empty() || id == 0) return name;
  return name + u"(" + IntToStr(id) + u")";
}

int SkinStrToInt(std::u16string_view text, int def) {
  IntegerText t;
  if (!ParseIntegerText(text, t)) return def;
  // Hexadecimal texts cover the full 32 bits ("$FF000000" is a system colour).
  if (t.base == 10 && t.magnitude > 0x80000000ull) return def;
  // Keeps the low 32 bits, so "$FF000000" becomes a negative int, while "-5" gives magnitude 5 and
  // then -5.
  const auto v = static_cast<std::uint32_t>(t.magnitude);
  return t.negative ? -static_cast<int>(v) : static_cast<int>(v);
}

bool SkinStrToBool(std::u16string_view text, bool def) {
  if (sameText(text, u"True")) return true;
  if (sameText(text, u"False")) return false;
  // Sentinel that tells "not a number" apart from a real 0, so that text that is no number returns
  // def instead of false.
  const int marker = -0x7FFFFFFF;
  const int n = SkinStrToInt(text, marker);
  if (n == marker) return def;
  return n != 0;
}

TColor SkinStrToColor(std::u16string_view text) { return StringToColor(text); }

void LoadMarginsFromXML(TBorderMargins& margins, TXMLNode* node, bool scaleDefault) {
  // The node's Scale attribute overrides scaleDefault; absent sides read as 0, and scaling happens
  // after all four are read.
  margins.Scale = boolAttr(node, u"Scale", scaleDefault);
  margins.Left = intAttr(node, u"Left", 0);
  margins.Top = intAttr(node, u"Top", 0);
  margins.Right = intAttr(node, u"Right", 0);
  margins.Bottom = intAttr(node, u"Bottom", 0);
  if (margins.Scale) scaleMargins(margins);
}

// ---- Position -------------------------------------------------------------------------

bool TSkinItemPos::IsUnset() const {
  // LoadFromXML stores 9 when RelPos is missing, so a position with that value and all offsets
  // zero counts as never given.
  return RelPos >= 9 && X == 0 && Y == 0 && X2 == 0 && Y2 == 0 && Width == 0 && Height == 0;
}

TRect TSkinItemPos::GetRect(const TRect& r) const {
  // RelPos chooses the edges the offsets count from; X2 and Y2 are distances from the right and
  // bottom edges for the stretching cases 4 to 8. Example: r {0,0,100,50}, RelPos 3, X 5, Y 5,
  // Width 20, Height 10 gives {75,35,95,45}.
  switch (RelPos) {
    case 1:
      return {r.right - X - Width, r.top + Y, r.right - X, r.top + Y + Height};
    case 2:
      return {r.left + X, r.bottom - Y - Height, r.left + X + Width, r.bottom - Y};
    case 3:
      return {r.right - X - Width, r.bottom - Y - Height, r.right - X, r.bottom - Y};
    case 4:
      return {r.left + X, r.top + Y, r.left + X + Width, r.bottom - Y2};
    case 5:
      return {r.left + X, r.top + Y, r.right - X2, r.top + Y + Height};
    case 6:
      return {r.right - X - Width, r.top + Y, r.right - X, r.bottom - Y2};
    case 7:
      return {r.left + X, r.bottom - Y - Height, r.right - X2, r.bottom - Y};
    case 8:
      return {r.left + X, r.top + Y, r.right - X2, r.bottom - Y2};
    default:
      return {r.left + X, r.top + Y, r.left + X + Width, r.top + Y + Height};
  }
}

void TSkinItemPos::LoadFromXML(TXMLNode* node) {
  const WideString rel = attr(node, u"RelPos");
  // Missing gives 9 and unparsable gives 255, and both take the default branch of GetRect and the
  // RelPos > 8 branch of ApplyToControl.
  RelPos = rel.empty() ? 9 : static_cast<BYTE>(SkinStrToInt(rel, 255));
  Scale = boolAttr(node, u"Scale", true);
  int* fields[] = {&X, &Y, &X2, &Y2, &Width, &Height};
  const char16_t* names[] = {u"X", u"Y", u"X2", u"Y2", u"Width", u"Height"};
  // Each of the six values is scaled on its own when Scale is set; Scale defaults to true.
  for (int i = 0; i < 6; ++i) {
    *fields[i] = intAttr(node, names[i], 0);
    if (Scale) ScaleValueByDPI(*fields[i]);
  }
}

// ---- Font, pen, brush -----------------------------------------------------------------

void TSkinFont::ApplyToFont(TFont* font) const {
  // Only values that were given overwrite the font: an empty name, clNone, size 0 and charset 0
  // all keep the control's own.
  if (!font) return;
  if (!Name.empty()) font->SetName(Name);
  if (Color != clNone) font->SetColor(Color);
  if (Size != 0) font->SetSize(Size);
  if (StyleGiven) font->SetStyle(Style);
  if (Charset != 0) font->SetCharset(Charset);
}

// StyleGiven and FromXML are left as they were.
void TSkinFont::AssignFont(const TFont& font) {
  Name = font.GetName();
  Size = font.GetSize();
  Color = font.GetColor();
  Style = font.GetStyle();
  Charset = font.GetCharset();
}

void TSkinFont::LoadFromXML(TXMLNode* node) {
  Name = attr(node, u"Name");
  Size = intAttr(node, u"Size", 0);
  Color = colorAttr(node, u"Color");
  Charset = charsetOf(attr(node, u"Charset"));
  // Flags come from substring tests on the lowered text, so "Bold, Italic" and "bolditalic" both
  // give bold and italic.
  const WideString style = LowerCase(attr(node, u"Style"));
  Style = TFontStyles();
  if (style.find(u"bold") != WideString::npos) Style.Include(fsBold);
  if (style.find(u"italic") != WideString::npos) Style.Include(fsItalic);
  if (style.find(u"underline") != WideString::npos) Style.Include(fsUnderline);
  if (style.find(u"strikeout") != WideString::npos) Style.Include(fsStrikeOut);
  // Set even when the style text is empty, so a font read from XML replaces the control's style,
  // possibly with no flags.
  StyleGiven = true;
  FromXML = true;
}

void TSkinPen::AssignTo(TPen* pen) const {
  // clNone keeps the pen's colour, but style and width are always written.
  if (Color != clNone) pen->SetColor(Color);
  pen->SetStyle(Style);
  pen->SetWidth(Width);
}

void TSkinBrush::AssignTo(TBrush* brush) const {
  if (Color != clNone) brush->SetColor(Color);
  brush->SetStyle(Style);
}

namespace {

void loadPen(TSkinPen& pen, TXMLNode* node) {
  pen.Color = colorAttr(node, u"Color");
  const WideString style = LowerCase(attr(node, u"Style"));
  static const struct {
    const char16_t* name;
    TPenStyle value;
  } table[] = {{u"solid", psSolid},
               {u"dash", psDash},
               {u"dot", psDot},
               {u"dashdot", psDashDot},
               {u"dashdotdot", psDashDotDot},
               {u"clear", psClear},
               {u"insideframe", psInsideFrame}};
  // The drawing layer has no user-defined or alternate pens: those draw solid.
  pen.Style = psSolid;
  // Exact match on the lowered text; unknown text leaves solid. A missing Width reads as 1.
  for (const auto& e : table)
    if (style == e.name) pen.Style = e.value;
  pen.Width = intAttr(node, u"Width", 1);
}

void loadBrush(TSkinBrush& brush, TXMLNode* node) {
  brush.Color = colorAttr(node, u"Color");
  const WideString style = LowerCase(attr(node, u"Style"));
  // A missing style leaves the brush style untouched, unlike the pen, which resets to solid;
  // unknown non-empty text gives solid.
  if (style.empty()) return;
  static const struct {
    const char16_t* name;
    TBrushStyle value;
  } table[] = {{u"solid", bsSolid},       {u"clear", bsClear},         {u"horizontal", bsHorizontal},
               {u"vertical", bsVertical}, {u"fdiagonal", bsFDiagonal}, {u"bdiagonal", bsBDiagonal},
               {u"cross", bsCross},       {u"diagcross", bsDiagCross}};
  brush.Style = bsSolid;
  for (const auto& e : table)
    if (style == e.name) brush.Style = e.value;
}

void loadFrames(TSkinFrames& f, TXMLNode* node) {
  // Attribute names are lowercase here, and each side defaults to false.
  f.Left = boolAttr(node, u"left", false);
  f.Top = boolAttr(node, u"top", false);
  f.Right = boolAttr(node, u"right", false);
  f.Bottom = boolAttr(node, u"bottom", false);
}

void loadShadow(TSkinShadow& s, TXMLNode* node) {
  const WideString style = attr(node, u"style");
  // A missing style or "offset" gives 1, "double" gives 2, anything else 0.
  s.Style = style.empty() || sameText(style, u"offset") ? 1 : sameText(style, u"double") ? 2 : 0;
  s.X = intAttr(node, u"X", 0);
  s.Y = intAttr(node, u"Y", 0);
  s.X2 = intAttr(node, u"X2", 0);
  s.Y2 = intAttr(node, u"Y2", 0);
  s.Color = colorAttr(node, u"Color");
  s.Color2 = colorAttr(node, u"Color2");
}

void loadAnimation(TSkinAnimation& a, TXMLNode* node) {
  // Defaults are 1 frame and a delay of 10; frames are vertical unless Arrange is missing or
  // "Horizontal".
  a.FrameCount = intAttr(node, u"FrameCount", 1);
  a.FrameDelay = intAttr(node, u"FrameDelay", 10);
  const WideString arrange = attr(node, u"Arrange");
  a.Vertical = !(arrange.empty() || sameText(arrange, u"Horizontal"));
}

}  // namespace

// ---- Image reference ------------------------------------------------------------------

void TSkinImageRef::Assign(const TSkinImageRef& source) {
  // Copies only the description; the loaded picture is dropped and Shared cleared, so the next
  // GetImage loads again or finds the shared copy.
  Engine = source.Engine;
  Name = source.Name;
  Type = source.Type;
  Folder = source.Folder;
  Shared = false;
  own_.reset();
}

void TSkinImageRef::LoadFromXML(TXMLNode* node) {
  // Engine and Folder are not read here; the item and part set them.
  Name = attr(node, u"Name");
  Type = attr(node, u"Type");
  own_.reset();
}

void TSkinImageRef::Release() {
  own_.reset();
  Shared = false;
}

namespace {

bool isKind(TGraphic* g, int kind) {
  // Any kind other than these two accepts every graphic.
  if (kind == kKindBitmap) return dynamic_cast<TBitmap*>(g) != nullptr;
  if (kind == kKindGPGraphic) return dynamic_cast<TGPGraphic*>(g) != nullptr;
  return true;
}

// "skin/a.bmp" gives "bmp"; "dir.v2/file" gives an empty text because a separator follows the last
// dot.
WideString extensionOf(const WideString& name) {
  const std::size_t dot = name.find_last_of(u".");
  if (dot == WideString::npos) return {};
  const std::size_t sep = name.find_last_of(u"\\/:");
  if (sep != WideString::npos && sep > dot) return {};
  return name.substr(dot + 1);
}

}  // namespace

TGraphic* TSkinImageRef::GetImage(int kind, bool share) {
  // The format comes from Type when given, else from the file extension.
  if (Name.empty() || !Engine) return nullptr;
  const WideString type = Type.empty() ? extensionOf(Name) : Type;
  // With share, the engine cache keyed by Name is used and own_ is ignored; a cached graphic of
  // the wrong kind is deleted and loaded again.
  if (share) {
    if (TGraphic* g = Engine->FindSharedImage(Name)) {
      if (isKind(g, kind)) return g;
      Engine->DeleteSharedImage(Name);
    }
  } else if (own_ && isKind(own_.get(), kind)) {
    return own_.get();
  }
  if (!Engine->Reader()) return nullptr;
  TGraphic* g = Engine->Reader()->LoadGraphic(Name, type, kind, Folder);
  if (!g) return nullptr;
  if (share) {
    // The pointer the engine hands back is returned; it belongs to the engine or to this
    // reference, so callers must not delete it.
    g = Engine->AddSharedImage(Name, g, kind);
    Shared = true;
  } else {
    own_.reset(g);
  }
  return g;
}

// ---- State ----------------------------------------------------------------------------

TSkinItemState::TSkinItemState(TSkinItem* item, TSkinItemPart* part) : Item(item), Part(part) {}

void TSkinItemState::Assign(const TSkinItemState& s) {
  // Item, Part and the lazy flags and region cache are not copied, so the copy validates and
  // builds them again on first use.
  SourceMargins = s.SourceMargins;
  DestMargins = s.DestMargins;
  Spaces = s.Spaces;
  Font = s.Font;
  Pen = s.Pen;
  Brush = s.Brush;
  Frames = s.Frames;
  Shadow = s.Shadow;
  Animation = s.Animation;
  ImageRect = s.ImageRect;
  Kind = s.Kind;
  Color = s.Color;
  Alignment = s.Alignment;
  Greyed = s.Greyed;
}

void TSkinItemState::LoadFromXML(TXMLNode* node, const TSkinItemState* previous) {
  // Carrying these over lets a state list only what differs from the one before it.
  if (previous) {
    ImageRect = previous->ImageRect;
    SourceMargins = previous->SourceMargins;
    Font = previous->Font;
  }
  // Transparency given on a state is written to its part; the part applies its own attributes
  // again after its states (572).
  if (Part) {
    const WideString color = attr(node, u"TransparentColor");
    if (!color.empty()) {
      Part->TransparentColor = SkinStrToColor(color);
      Part->TransparentMode = tmColorKey;
    }
    const WideString mode = attr(node, u"TransparentMode");
    if (!mode.empty())
      Part->TransparentMode = sameText(mode, u"Mask")    ? tmColorKey
                              : sameText(mode, u"Alpha") ? tmAlpha
                                                         : tmOpaque;
  }
  static const char16_t* kinds[] = {u"image",          u"box",         u"roundrect", u"ellipse",
                                    u"horizontalline", u"verticalline"};
  const WideString type = attr(node, u"type");
  // "rectangle" is an alias for 1 ("box"); the position in the list is the Kind, and unknown text
  // gives 0 (image).
  Kind = 0;
  if (sameText(type, u"rectangle")) Kind = 1;
  for (BYTE k = 0; k < 6; ++k)
    if (sameText(type, kinds[k])) Kind = k;

  const int prevRight = previous ? previous->ImageRect.right : 0;
  const int prevBottom = previous ? previous->ImageRect.bottom : 0;
  // Left and Top default to the previous state's right and bottom. Example: previous {0,0,20,10}
  // and only Width 20 and Height 10 give {20,10,40,20}. A Right or Bottom of 0 counts as missing.
  ImageRect.left = intAttr(node, u"Left", prevRight);
  ImageRect.top = intAttr(node, u"Top", prevBottom);
  ImageRect.right = intAttr(node, u"Right", 0);
  if (ImageRect.right == 0) ImageRect.right = ImageRect.left + intAttr(node, u"Width", 0);
  ImageRect.bottom = intAttr(node, u"Bottom", 0);
  if (ImageRect.bottom == 0) ImageRect.bottom = ImageRect.top + intAttr(node, u"Height", 0);

  // The first Margins element is the source (unscaled by default) and the second the destination
  // (scaled by default); more are ignored.
  int marginsRead = 0;
  // Starts true when the inherited font came from XML, so only states with no XML font anywhere
  // fall back to the part's font (422).
  bool fontRead = Font.FromXML;
  forEachElement(node, [&](TXMLNode* child) {
    const WideString& n = child->NodeName();
    if (sameText(n, u"Color")) {
      const WideString text = child->Text();
      if (!text.empty()) Color = SkinStrToColor(text);
    } else if (sameText(n, u"Margins")) {
      if (marginsRead == 0)
        LoadMarginsFromXML(SourceMargins, child, false);
      else if (marginsRead == 1)
        LoadMarginsFromXML(DestMargins, child, true);
      ++marginsRead;
    } else if (sameText(n, u"Spaces")) {
      LoadMarginsFromXML(Spaces, child, true);
    } else if (sameText(n, u"Alignment")) {
      Alignment = SkinStrToInt(child->Text(), 0);
    } else if (sameText(n, u"Font")) {
      Font.LoadFromXML(child);
      fontRead = true;
    } else if (sameText(n, u"Pen")) {
      loadPen(Pen, child);
    } else if (sameText(n, u"Brush")) {
      loadBrush(Brush, child);
    } else if (sameText(n, u"Shadow")) {
      loadShadow(Shadow, child);
    } else if (sameText(n, u"Frame")) {
      loadFrames(Frames, child);
    } else if (sameText(n, u"Animation")) {
      loadAnimation(Animation, child);
    }
  });
  // With a single Margins element the destination equals the source; with none, DestMargins keeps
  // its own value.
  if (marginsRead == 1) DestMargins = SourceMargins;
  if (!fontRead && Part) Font = Part->Font;
}

bool TSkinItemState::IsEmpty() const {
  // An image state is empty when its rectangle has no area; drawn kinds are empty when neither pen
  // nor brush is used.
  if (Kind == 0) return ImageRect.right <= ImageRect.left || ImageRect.bottom <= ImageRect.top;
  return !Pen.IsUsed() && !Brush.IsUsed();
}

const TRect& TSkinItemState::GetImageRect() {
  // A right of 0 triggers GetBitmap so that the rectangle check has run before the rectangle is
  // returned.
  if (!RectValidated && ImageRect.right == 0) GetBitmap();
  return ImageRect;
}

int TSkinItemState::GetWidth() { return GetImageRect().right - ImageRect.left; }
int TSkinItemState::GetHeight() { return GetImageRect().bottom - ImageRect.top; }

TBitmap* TSkinItemState::GetBitmap() {
  // The picture comes from the part's reference, which falls back to the item's and the file's,
  // always through the shared cache.
  TSkinImageRef* ref = Part ? Part->GetImageRef() : nullptr;
  auto* bitmap = ref ? dynamic_cast<TBitmap*>(ref->GetImage(kKindBitmap, true)) : nullptr;
  if (!bitmap) return nullptr;
  // Runs once after the first successful load: if any edge lies outside the picture the whole
  // rectangle is zeroed, making the state empty. Example: bitmap 100x40 and rect {80,0,120,20}
  // gives {0,0,0,0}.
  if (!RectValidated) {
    RectValidated = true;
    const TRect& r = ImageRect;
    if (r.right > bitmap->GetWidth() || r.bottom > bitmap->GetHeight() || r.left < 0 || r.top < 0)
      ImageRect = TRect{0, 0, 0, 0};
  }
  // Part cannot be null here, because a bitmap is only found through Part. If no bitmap loads,
  // neither flag is set and the next call tries again.
  if (!AlphaPrepared) {
    AlphaPrepared = true;
    if (Part->TransparentMode != tmAlpha && !IsEmpty()) SetBitmapAlphaRect(bitmap, ImageRect, 255);
  }
  return bitmap;
}

void TSkinItemState::FreeRegionData::operator()(RGNDATA* data) const { std::free(data); }

// Returns a new region for the caller to free with DeleteObject, or null when the rectangle is
// empty, no data could be built, or stretching fails.
HRGN TSkinItemState::CreateRegion(int width, int height) {
  auto emptyRect = [this] { return ImageRect.right <= ImageRect.left || ImageRect.bottom <= ImageRect.top; };
  if (emptyRect()) return nullptr;
  // The region data is built once per state; regionBuilt_ is set even when no bitmap was found.
  if (!regionBuilt_) {
    regionBuilt_ = true;
    TBitmap* bitmap = GetBitmap();  // may find the rectangle outside the picture
    if (bitmap && Part && !emptyRect()) {
      // Alpha pictures keep the pixels their alpha says are there.
      const TColor key = Part->TransparentMode == tmAlpha ? clNone : Part->TransparentColor;
      regionData_.reset(BitmapToRegionData(bitmap, ImageRect, key));
    }
  }
  if (!regionData_) return nullptr;
  const int w = ImageRect.right - ImageRect.left;
  const int h = ImageRect.bottom - ImageRect.top;
  const DWORD size = RegionDataSize(regionData_.get());
  // Same size as the picture: the kept data is used directly without a copy.
  if (width == w && height == h) return ExtCreateRegion(nullptr, size, regionData_.get());
  // Stretched on a copy: the kept data always describes the picture itself.
  std::unique_ptr<RGNDATA, FreeRegionData> copy(static_cast<RGNDATA*>(std::malloc(size)));
  if (!copy) return nullptr;
  std::memcpy(copy.get(), regionData_.get(), size);
  if (!StretchRegionData(copy.get(), ImageRect, SourceMargins, width, height, DestMargins)) return nullptr;
  return ExtCreateRegion(nullptr, RegionDataSize(copy.get()), copy.get());
}

// ---- Part -----------------------------------------------------------------------------

TSkinItemPart::TSkinItemPart(TSkinItem* item) : Item(item) {}
TSkinItemPart::~TSkinItemPart() = default;

TSkinItemState* TSkinItemPart::AddState() {
  // States are held by unique_ptr, so pointers handed out stay valid as the vector grows; adding
  // one marks the part as not empty.
  States.push_back(std::make_unique<TSkinItemState>(Item, this));
  Empty = false;
  return States.back().get();
}

void TSkinItemPart::Assign(const TSkinItemPart& s) {
  // Everything but Item and KeepingSize is copied (TSkinItem::Assign copies KeepingSize itself).
  // States are rebuilt to belong to this part, and DisabledState is dropped so it is made again
  // from the new state 0.
  Id = s.Id;
  Name = s.Name;
  Enabled = s.Enabled;
  Visible = s.Visible;
  LangID = s.LangID;
  FillMode = s.FillMode;
  TransparentMode = s.TransparentMode;
  TransparentColor = s.TransparentColor;
  Empty = s.Empty;
  Position = s.Position;
  Font = s.Font;
  Margins = s.Margins;
  Padding = s.Padding;
  Graphic.Assign(s.Graphic);
  Shape = s.Shape;
  States.clear();
  DisabledState.reset();
  for (const auto& state : s.States) {
    States.push_back(std::make_unique<TSkinItemState>(Item, this));
    States.back()->Assign(*state);
  }
}

void TSkinItemPart::applyTransparency(TXMLNode* node) {
  // Same rules as in the state loader: a colour implies colour key, "Mask" is colour key, "Alpha"
  // is alpha and other text opaque.
  const WideString color = attr(node, u"TransparentColor");
  if (!color.empty()) {
    TransparentColor = SkinStrToColor(color);
    TransparentMode = tmColorKey;
  }
  const WideString mode = attr(node, u"TransparentMode");
  if (!mode.empty())
    TransparentMode = sameText(mode, u"Mask") ? tmColorKey : sameText(mode, u"Alpha") ? tmAlpha : tmOpaque;
}

void TSkinItemPart::LoadFromXML(TXMLNode* node) {
  // Keeps the id the item preset unless the node gives one.
  Id = intAttr(node, u"id", Id);
  Name = attr(node, u"Name");
  Visible = boolAttr(node, u"Visible", true);
  Enabled = boolAttr(node, u"Enabled", true);
  LangID = intAttr(node, u"LangID", 0);
  // "Window" selects window size; any other value, or none, selects client.
  KeepingSize = sameText(attr(node, u"KeepingSize"), u"Window") ? kstWindow : kstClient;
  WideString fill = attr(node, u"FillMode");
  // The Stretch attribute is read only when FillMode is absent.
  if (fill.empty()) fill = attr(node, u"Stretch");
  FillMode = fillModeOf(fill);
  // The node's own attributes are read first, and a Position child found later overrides them.
  Position.LoadFromXML(node);
  applyTransparency(node);
  if (!node->IsEmpty()) Empty = false;
  // Only the first Font child is read, before the states, so states with no font of their own fall
  // back to it.
  if (IXMLNode font = firstElement(node, u"Font")) Font.LoadFromXML(font.get());
  Graphic.Engine = Item->Engine;
  Graphic.Folder = Item->File ? Item->File->Folder : WideString();

  forEachElement(node, [&](TXMLNode* child) {
    const WideString& n = child->NodeName();
    if (sameText(n, u"State")) {
      // The last state loaded so far, or null for the first one.
      const TSkinItemState* previous = States.empty() ? nullptr : States.back().get();
      AddState()->LoadFromXML(child, previous);
    } else if (sameText(n, u"Position")) {
      Position.LoadFromXML(child);
    } else if (sameText(n, u"Margins")) {
      LoadMarginsFromXML(Margins, child, true);
    } else if (sameText(n, u"Padding")) {
      LoadMarginsFromXML(Padding, child, true);
    } else if (sameText(n, u"Graphic")) {
      Graphic.LoadFromXML(child);
    } else if (sameText(n, u"Shape")) {
      const WideString t = attr(child, u"type");
      Shape.Type = sameText(t, u"Rect")        ? fstRect
                   : sameText(t, u"RoundRect") ? fstRoundRect
                   : sameText(t, u"Ellipse")   ? fstEllipse
                   : sameText(t, u"Auto")      ? fstAuto
                                               : fstNormal;
      // Width and height are read only for RoundRect; other shapes keep earlier values.
      if (Shape.Type == fstRoundRect) {
        Shape.Width = intAttr(child, u"width", 0);
        Shape.Height = intAttr(child, u"height", 0);
      }
    }
  });
  // The part's own transparency wins over what its states said.
  applyTransparency(node);
}

TSkinItemState* TSkinItemPart::GetStateByIndex(int index) const {
  return index >= 0 && index < GetStateCount() ? States[index].get() : nullptr;
}

TSkinItemState* TSkinItemPart::GetState(const TSkinItemPart* part, int index) {
  return part ? part->GetStateByIndex(index) : nullptr;
}

// Priority is disabled, then down, hot, focused, normal; for example enabled, hot and down gives
// 2.
int TSkinItemPart::StateIndexOf(bool enabled, bool hot, bool focused, bool down) {
  if (!enabled) return 3;
  if (down) return 2;
  if (hot) return 1;
  if (focused) return 4;
  return 0;
}

TSkinItemState* TSkinItemPart::GetStateEx(bool enabled, bool hot, bool focused, bool down) {
  TSkinItemState* state = GetStateByIndex(StateIndexOf(enabled, hot, focused, down));
  // An enabled request takes its state even when that state is empty; a disabled one only when it
  // is not empty, and otherwise gets a greyed copy of state 0, and finally state 0 itself (null
  // with no states).
  if (state && (enabled || !state->IsEmpty())) return state;
  if (!enabled)
    if (TSkinItemState* disabled = MakeDisabledState()) return disabled;
  return GetStateByIndex(0);
}

TSkinItemState* TSkinItemPart::MakeDisabledState() {
  // Built once and kept; Assign drops it so it cannot outlive the states it copied.
  if (!DisabledState && !States.empty()) {
    DisabledState = std::make_unique<TSkinItemState>(Item, this);
    DisabledState->Assign(*States[0]);
    DisabledState->Greyed = true;
  }
  return DisabledState.get();
}

TColor TSkinItemPart::GetColor() const { return States.empty() ? clNone : States[0]->Color; }

// Reads state 0's raw rectangle, without the check that GetBitmap makes.
SIZE TSkinItemPart::GetSize() const {
  if (States.empty()) return SIZE{0, 0};
  const TRect& r = States[0]->ImageRect;
  return SIZE{r.right - r.left, r.bottom - r.top};
}

// Part graphic first, then the item's, which itself falls back to the file's; null when none is
// set.
TSkinImageRef* TSkinItemPart::GetImageRef() { return Graphic.IsSet() ? &Graphic : Item->GetImageRef(); }

// ---- Map list, slices -----------------------------------------------------------------

int TSkinMapList::MapPartId(int id, int language) const {
  // An entry for the exact language wins, then a language-neutral (0) entry, else the id
  // unchanged. Example: with only {Id 5, Mapto 7, LangId 0}, MapPartId(5, 2) returns 7.
  for (const auto& m : Items)
    if (m.Id == id && m.LangId == language) return m.Mapto;
  if (language == 0) return id;
  for (const auto& m : Items)
    if (m.Id == id && m.LangId == 0) return m.Mapto;
  return id;
}

void TSkinMapList::LoadFromXML(TXMLNode* node) {
  Items.clear();
  // Every child element becomes an entry whatever its name; missing attributes read as 0.
  forEachElement(node, [&](TXMLNode* child) {
    Items.push_back({intAttr(child, u"Id", 0), intAttr(child, u"Mapto", 0), intAttr(child, u"LangId", 0)});
  });
}

QF_IMPLEMENT_CLASS(TSkinItemSlice, TGraphic) {}

void TSkinItemSlice::CopyFrom(const TSkinItemSlice& o) {
  // Item is not copied; the copy belongs to the item given to its constructor.
  Id = o.Id;
  Rect = o.Rect;
  Margins = o.Margins;
  TransparentColor = o.TransparentColor;
  AlphaPrepared = false;  // the copy may sit on another image
}

namespace {
bool colorSet(TColor color) { return color != clNone && color != clDefault; }
}  // namespace

void TSkinItemSlice::Draw(TCanvas* canvas, const TRect& rect) {
  if (GetEmpty()) return;
  TBitmap* bitmap = GetBitmap();
  if (!bitmap || bitmap->GetEmpty()) return;
  const bool keyed = colorSet(TransparentColor);
  // A set transparent colour selects colour key; otherwise a 32-bit bitmap draws with alpha and
  // anything else opaque. The same Margins are passed as source and destination.
  const BYTE mode = keyed ? tmColorKey : bitmap->GetPixelFormat() == pf32bit ? tmAlpha : tmOpaque;
  DrawBitmapPart(canvas->GetHandle(), rect, bitmap->GetHandle(), nullptr, 0,
                 keyed ? ColorToRGB(TransparentColor) : 0, mode, Margins, Margins, Rect);
}

void TSkinItemSlice::AssignTo(TPersistent* dest) {
  auto* target = dynamic_cast<TBitmap*>(dest);
  // Targets other than bitmaps go to the base class; a bitmap gets the slice rectangle copied and
  // the transparent colour carried over.
  if (!target) {
    TGraphic::AssignTo(dest);
    return;
  }
  TBitmap* bitmap = GetBitmap();
  if (!bitmap || !CopyBitmapRect(bitmap, Rect, target)) return;
  if (colorSet(TransparentColor)) target->SetTransparentColor(TransparentColor);
}

bool TSkinItemSlice::Equals(const TSkinItemSlice& o) const {
  // Id is compared with ==, while FindSlice ignores case; margins and colour are not compared.
  return Id == o.Id && Item == o.Item && Rect.left == o.Rect.left && Rect.top == o.Rect.top &&
         Rect.right == o.Rect.right && Rect.bottom == o.Rect.bottom;
}

void TSkinItemSlice::LoadFromXML(TXMLNode* node) {
  Id = attr(node, u"Id");
  Rect.left = intAttr(node, u"Left", 0);
  Rect.top = intAttr(node, u"Top", 0);
  Rect.right = Rect.left + intAttr(node, u"Width", 0);
  Rect.bottom = Rect.top + intAttr(node, u"Height", 0);
  const WideString color = attr(node, u"TransparentColor");
  if (!color.empty()) TransparentColor = SkinStrToColor(color);
  // Only when the attributes left the slice empty is the "rect" attribute tried. Example: "10, 20,
  // 30" sets left 10, top 20 and width 30, keeping the height from GetHeight; a value of -1 stops
  // parsing.
  if (IsEmpty()) {
    // "rect": Left, Top, Width, Height, stopping at the first missing or bad value.
    const WideString text = attr(node, u"rect");
    int values[4] = {Rect.left, Rect.top, GetWidth(), GetHeight()};
    std::size_t pos = 0;
    for (int i = 0; i < 4 && pos <= text.size() && !text.empty(); ++i) {
      std::size_t comma = text.find(u',', pos);
      const int v = SkinStrToInt(
          Trim(text.substr(pos, comma == WideString::npos ? WideString::npos : comma - pos)), -1);
      if (v == -1) break;
      values[i] = v;
      if (comma == WideString::npos) break;
      pos = comma + 1;
    }
    Rect = TRect{values[0], values[1], values[0] + values[2], values[1] + values[3]};
  }
  if (IXMLNode margins = firstElement(node, u"Margins")) LoadMarginsFromXML(Margins, margins.get(), false);
}

TBitmap* TSkinItemSlice::GetBitmap() {
  TSkinImageRef* ref = Item->GetImageRef();
  auto* bitmap = ref ? dynamic_cast<TBitmap*>(ref->GetImage(kKindBitmap, true)) : nullptr;
  // The alpha call runs once, and only for slices with a transparent colour; the picture is the
  // item's, not a part's.
  if (bitmap && !AlphaPrepared && TransparentColor != clNone && TransparentColor != clDefault) {
    AlphaPrepared = true;
    SetBitmapAlphaRect(bitmap, Rect, 255);
  }
  return bitmap;
}

// ---- Item -----------------------------------------------------------------------------

TSkinItem::TSkinItem(TLUSkinEngine* engine, TSkinFile* file, const WideString& name)
    : Engine(engine), File(file), Name(name) {
  // The folder comes from the owning file, or is empty without one.
  Graphic.Engine = engine;
  Graphic.Folder = folder();
}

TSkinItem::~TSkinItem() = default;

WideString TSkinItem::folder() const { return File ? File->Folder : WideString(); }

int TSkinItem::languageId() const { return Engine ? Engine->LanguageId : 0; }

void TSkinItem::LoadFromXML(TXMLNode* node) {
  InheritFromName = attr(node, u"InheritFrom");
  PartIdStart = intAttr(node, u"PartIdStart", 0);
  // Parts without an id number on from PartIdStart; an explicit id="10" makes the next part 11.
  int nextId = PartIdStart;
  forEachElement(node, [&](TXMLNode* child) {
    const WideString& n = child->NodeName();
    if (sameText(n, u"Part")) {
      Parts.push_back(std::make_unique<TSkinItemPart>(this));
      TSkinItemPart* part = Parts.back().get();
      part->Id = nextId;
      part->LoadFromXML(child);
      nextId = part->Id + 1;
    } else if (sameText(n, u"Slice")) {
      Slices.push_back(std::make_unique<TSkinItemSlice>(this));
      Slices.back()->LoadFromXML(child);
    } else if (sameText(n, u"Graphic")) {
      Graphic.LoadFromXML(child);
    } else if (sameText(n, u"MapList")) {
      // A later MapList element replaces an earlier one.
      MapList = std::make_unique<TSkinMapList>();
      MapList->LoadFromXML(child);
    }
  });
}

void TSkinItem::Assign(const TSkinItem& s) {
  // Deep copy: the map list, parts and slices are rebuilt to belong to this item.
  MapList = s.MapList ? std::make_unique<TSkinMapList>(*s.MapList) : nullptr;
  PartIdStart = s.PartIdStart;
  InheritFromName = s.InheritFromName;
  Graphic.Assign(s.Graphic);
  Parts.clear();
  for (const auto& p : s.Parts) {
    Parts.push_back(std::make_unique<TSkinItemPart>(this));
    Parts.back()->Assign(*p);
    Parts.back()->KeepingSize = p->KeepingSize;
  }
  Slices.clear();
  for (const auto& sl : s.Slices) {
    Slices.push_back(std::make_unique<TSkinItemSlice>(this));
    Slices.back()->CopyFrom(*sl);
  }
}

void TSkinItem::InheritFrom(const TSkinItem* parent) {
  if (!parent) return;
  // The parent's graphic replaces this item's unconditionally.
  Graphic.Assign(parent->Graphic);
  for (const auto& p : parent->Parts) {
    TSkinItemPart* own = GetPart(p->Id);
    // A part found nowhere is appended; its index-based id is then replaced by the parent part's
    // id through Assign. Only parts still Empty take the parent's content.
    if (!own) own = AddPart();
    if (own->Empty) own->Assign(*p);
  }
}

TSkinItemPart* TSkinItem::GetPart(int id) const {
  // Maps the id through MapList for the engine language, and falls back to the unmapped id when no
  // part has the mapped one.
  const int mapped = MapList ? MapList->MapPartId(id, languageId()) : id;
  const int index = IndexOfPart(mapped);
  if (index >= 0) return Parts[index].get();
  if (mapped != id) {
    const int original = IndexOfPart(id);
    if (original >= 0) return Parts[original].get();
  }
  return nullptr;
}

TSkinItemPart* TSkinItem::GetPartByIndex(int index) const {
  return index >= 0 && index < GetPartCount() ? Parts[index].get() : nullptr;
}

int TSkinItem::IndexOfPart(int id) const {
  for (int i = 0; i < GetPartCount(); ++i)
    if (Parts[i]->Id == id) return i;
  return -1;
}

TSkinItemState* TSkinItem::GetState(int partId, bool enabled, bool hot, bool down) const {
  TSkinItemPart* part = GetPart(partId);
  return part ? part->GetStateFor(enabled, hot, down) : nullptr;
}

TSkinItemState* TSkinItem::GetStateByIndex(int partId, int index) const {
  if (partId >= GetPartCount()) return nullptr;
  return TSkinItemPart::GetState(GetPart(partId), index);
}

// Only the first part is checked.
bool TSkinItem::HasStates() const { return !Parts.empty() && Parts[0]->GetStateCount() > 0; }

TSkinImageRef* TSkinItem::GetImageRef() {
  if (Graphic.IsSet()) return &Graphic;
  if (File && File->Graphic.IsSet()) return &File->Graphic;
  return nullptr;
}

TSkinItemPart* TSkinItem::AddPart() {
  Parts.push_back(std::make_unique<TSkinItemPart>(this));
  TSkinItemPart* part = Parts.back().get();
  // The new part's id is its index.
  part->Id = GetPartCount() - 1;
  part->Graphic.Engine = Engine;
  part->Graphic.Folder = folder();
  return part;
}

TSkinItemSlice* TSkinItem::FindSlice(std::u16string_view id) const {
  // First match wins, ignoring case.
  for (const auto& s : Slices)
    if (sameText(s->Id, id)) return s.get();
  return nullptr;
}

// ---- Applying to controls -------------------------------------------------------------

void TSkinItemPos::ApplyToControl(TControl* control) const {
  if (!control) return;
  int left = control->Left();
  int top = control->Top();
  // A Width or Height of 0 keeps the control's current size.
  int width = Width != 0 ? Width : control->Width();
  int height = Height != 0 ? Height : control->Height();
  TWinControl* parent = control->Parent();
  // Without a parent or a given position, only an explicit size is applied.
  if (!parent || IsUnset()) {
    if (Width != 0 || Height != 0) control->SetBounds(left, top, width, height);
    return;
  }
  // RelPos 9 and above, with some offset given, sets bounds at the control's current place.
  if (RelPos > 8) {
    control->SetBounds(left, top, width, height);
    return;
  }
  static const TAnchors kAnchors[9] = {{akLeft, akTop},
                                       {akTop, akRight},
                                       {akLeft, akBottom},
                                       {akRight, akBottom},
                                       {akLeft, akTop, akBottom},
                                       {akLeft, akTop, akRight},
                                       {akTop, akRight, akBottom},
                                       {akLeft, akRight, akBottom},
                                       {akLeft, akTop, akRight, akBottom}};
  // RelPos picks the anchors and the edges measured from the parent's client area. Example:
  // clientW 200, RelPos 1, X 10, width 50 gives left 140; RelPos 8 gives width clientW - X2 - X.
  const TAnchors anchors = kAnchors[RelPos];
  control->SetAnchors(anchors);
  const int clientW = parent->ClientWidth();
  const int clientH = parent->ClientHeight();
  if (anchors.Contains(akLeft)) left = X;
  if (anchors.Contains(akTop)) top = Y;
  if (anchors.Contains(akRight)) {
    if (anchors.Contains(akLeft))
      width = clientW - X2 - X;
    else
      left = clientW - width - X;
  }
  if (anchors.Contains(akBottom)) {
    if (anchors.Contains(akTop))
      height = clientH - Y2 - Y;
    else
      top = clientH - height - Y;
  }
  control->SetBounds(left, top, width, height);
}

void TSkinItemPart::ApplyToControl(TControl* control) {
  if (!control) return;
  // At design time the part is applied only while Ctrl is held, since GetKeyState is negative for
  // a key that is down.
  if (control->ComponentState().Contains(csDesigning) && GetKeyState(VK_CONTROL) >= 0) return;
  Position.ApplyToControl(control);
  const TColor color = GetColor();
  if (color != clNone) control->SetColor(color);
  // Only disables or hides; a part never enables or shows a control again.
  if (!Enabled) control->SetEnabled(false);
  if (!Visible) control->SetVisible(false);
  Font.ApplyToFont(control->Font());
}

TControlSkinPart::TControlSkinPart() = default;
TControlSkinPart::~TControlSkinPart() = default;

void TControlSkinPart::UpdateAnimation(TSkinItemState* state, bool active) {
  // The first call creates the animator with the active flag; later calls change the flag only
  // when a state is given, and the state is always passed on.
  if (!Animator)
    Animator = std::make_unique<TControlSkinFrameAnimator>(Control, active);
  else if (state)
    Animator->SetActive(active);
  Animator->SetState(state);
}

void TControlSkinPart::FreeAnimator() { Animator.reset(); }

int TControlSkinPart::FrameIndex() const { return Animator ? Animator->FrameIndex() : 0; }

void TControlSkinPart::Init(TControl* control) {
  // Clears any earlier name and part before binding the control.
  Clear();
  Control = control;
}

void TControlSkinPart::Clear() {
  SkinName.clear();
  PartId = 0;
  Part = nullptr;
}

void TControlSkinPart::SetSkinName(const WideString& text) {
  if (text == GetSkinName()) return;
  // An empty name leaves SkinName empty and PartId 0.
  ParseSkinPartName(text, SkinName, PartId);
}

void TControlSkinPart::LoadPart() {
  // Part may be null when the engine finds nothing; the repaint shows the new result.
  Part = SkinEngine()->GetPart(SkinName, PartId);
  if (Control) Control->Invalidate();
}

void TControlSkinPart::ApplyPart() {
  if (Part) Part->ApplyToControl(Control);
}
