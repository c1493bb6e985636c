/*
 * Implements the slide-decoration objects declared alongside and registers each class's streamed
 * properties. Most setters go through one guard that stores a new value and calls Changed only
 * when the value differs. TShadow keeps its angle and distance in step with its x and y offsets,
 * and TTextItem normalizes its text and draws it onto a canvas. TScene and TClipArt each read one
 * item of the decoration editor's XML. Whenever TElements gets new XML, it clears its clip-art,
 * scene and sound lists and refills them and TextStr, with data urls mapped through
 * ResourcePathOfUrl.
 */
#include "project/ProjElements.h"

#include <cmath>
#include <numbers>
#include <vector>

#include "foundation/WideFileUtils.h"
#include "platform/kernel/Paths.h"
#include "platform/rtl/SysUtils.h"
#include "project/App.h"
#include "project/GlobalServices.h"
#include "vcl/Graphics.h"

// Only Angle and Distance are streamed; the x and y offsets have no property and are rebuilt from
// those two by their setters.
QF_IMPLEMENT_CLASS(TShadow, TBaseObj) {
  b.Property("Color", &TShadow::GetColor, &TShadow::SetColor)
      .Property("Alpha", &TShadow::GetAlpha, &TShadow::SetAlpha)
      .Property("Faintness", &TShadow::GetFaintness, &TShadow::SetFaintness)
      .Property("Angle", &TShadow::GetAngle, &TShadow::SetAngle)
      .Property("Distance", &TShadow::GetDistance, &TShadow::SetDistance)
      .Property("Enabled", &TShadow::GetEnabled, &TShadow::SetEnabled);
}
QF_IMPLEMENT_CLASS(THalation, TBaseObj) {
  b.Property("Color", &THalation::GetColor, &THalation::SetColor)
      .Property("Faintness", &THalation::GetFaintness, &THalation::SetFaintness)
      .Property("Enabled", &THalation::GetEnabled, &THalation::SetEnabled);
}
QF_IMPLEMENT_CLASS(THyperLink, TBaseObj) {
  b.Property("Enabled", &THyperLink::GetEnabled, &THyperLink::SetEnabled)
      .Property("URL", &THyperLink::GetURL, &THyperLink::SetURL)
      .Property("Target", &THyperLink::GetTarget, &THyperLink::SetTarget);
}
QF_IMPLEMENT_CLASS(TElementObj, TBaseEmt) {
  b.Property("X", &TElementObj::GetX, &TElementObj::SetX)
      .Property("Y", &TElementObj::GetY, &TElementObj::SetY)
      .Property("Width", &TElementObj::GetWidth, &TElementObj::SetWidth)
      .Property("Height", &TElementObj::GetHeight, &TElementObj::SetHeight)
      .Property("Length", &TElementObj::GetLength, &TElementObj::SetLength);
}
// AutoSetFrmCount and TotalFrmCount are plain fields, so one member serves as both getter and
// setter; Shadow and Halation have getters only and expose the owned sub-objects.
QF_IMPLEMENT_CLASS(TTextItem, TElementObj) {
  b.Property("Text", &TTextItem::GetText, &TTextItem::SetText)
      .Property("FontName", &TTextItem::GetFontName, &TTextItem::SetFontName)
      .Property("FontColor", &TTextItem::GetFontColor, &TTextItem::SetFontColor)
      .Property("FontSize", &TTextItem::GetFontSize, &TTextItem::SetFontSize)
      .Property("Alpha", &TTextItem::GetAlpha, &TTextItem::SetAlpha)
      .Property("EntryEffectID", &TTextItem::GetEntryEffectID, &TTextItem::SetEntryEffectID)
      .Property("LeaveEffectID", &TTextItem::GetLeaveEffectID, &TTextItem::SetLeaveEffectID)
      .Property("AutoSetFrmCount", &TTextItem::AutoSetFrmCount, &TTextItem::AutoSetFrmCount)
      .Property("TotalFrmCount", &TTextItem::TotalFrmCount, &TTextItem::TotalFrmCount)
      .Property("EntryTime", &TTextItem::GetEntryTime, &TTextItem::SetEntryTime)
      .Property("LeaveTime", &TTextItem::GetLeaveTime, &TTextItem::SetLeaveTime)
      .Property("Style", &TTextItem::GetStyle, &TTextItem::SetStyle)
      .Property("Shadow", &TTextItem::GetShadow)
      .Property("Halation", &TTextItem::GetHalation);
}
QF_IMPLEMENT_CLASS(TFunnyText, TTextItem) { b.Property("Hyperlink", &TFunnyText::GetHyperlink); }
QF_IMPLEMENT_CLASS(TScene, TElementObj) {}
QF_IMPLEMENT_CLASS(TClipArt, TScene) { b.Property("Hyperlink", &TClipArt::GetHyperlink); }
QF_IMPLEMENT_CLASS(TAudio, TBaseEmt) {
  b.Property("FileName", &TAudio::GetFileName, &TAudio::SetFileName)
      .Property("BeginTime", &TAudio::GetBeginTime, &TAudio::SetBeginTime)
      .Property("Length", &TAudio::GetLength, &TAudio::SetLength)
      .Property("MediaLength", &TAudio::GetMediaLength, &TAudio::SetMediaLength)
      .Property("Volume", &TAudio::GetVolume, &TAudio::SetVolume)
      .Property("FadeIn", &TAudio::GetFadeIn, &TAudio::SetFadeIn)
      .Property("FadeOut", &TAudio::GetFadeOut, &TAudio::SetFadeOut);
}
QF_IMPLEMENT_CLASS(TAudioList, TBaseEmtList) {}
QF_IMPLEMENT_CLASS(TTextItemList, TBaseEmtList) {}
QF_IMPLEMENT_CLASS(TFunnyTextList, TBaseEmtList) {}
QF_IMPLEMENT_CLASS(TSceneList, TBaseEmtList) {}
QF_IMPLEMENT_CLASS(TClipArtList, TBaseEmtList) {}
// Setting XMLStr refills the three lists and TextStr through rebuild, so the order in which XMLStr
// and TextStr are restored decides which TextStr remains.
QF_IMPLEMENT_CLASS(TElements, TBaseObj) {
  b.Property("ClipArts", &TElements::GetClipArts)
      .Property("Scenes", &TElements::GetScenes)
      .Property("Sounds", &TElements::GetSounds)
      .Property("TextStr", &TElements::GetTextStr, &TElements::SetTextStr)
      .Property("XMLStr", &TElements::GetXMLStr, &TElements::SetXMLStr);
}

namespace {

// Shared guard for the plain setters: an equal value leaves the object untouched and fires no
// Changed, so reassigning a field does not mark it modified. Doubles are compared exactly.
template <class T>
void setChanged(TBaseObj* obj, T& field, const T& value) {
  if (field == value) return;
  field = value;
  obj->Changed();
}

// Degrees per radian, about 57.2958; shadow angles are kept in degrees.
constexpr double kDegPerRad = 180.0 / std::numbers::pi;

}  // namespace

// Maps a decoration's data url to a file under the program folder's Resource directory, or returns
// an empty string when the url is empty or would point outside it.
WideString ResourcePathOfUrl(const WideString& url) {
  WideString rel = url;
  for (char16_t& c : rel)
    if (c == u'\\') c = u'/';
  // Decoration items name files inside the program's Resource folder; anything that
  // would leave it is refused.
  bool escapes = rel.empty() || rel[0] == u'/' || (rel.size() > 1 && rel[1] == u':');
  // Walks each '/'-separated segment, including an empty last one when the path ends in '/'; any
  // segment that is exactly ".." refuses the url. Example: "a\..\b" becomes "a/../b", whose middle
  // segment is "..", so it is refused, while "a/b.swf" passes.
  for (std::size_t start = 0; !escapes && start <= rel.size();) {
    std::size_t end = rel.find(u'/', start);
    if (end == WideString::npos) end = rel.size();
    if (rel.compare(start, end - start, u"..") == 0) escapes = true;
    start = end + 1;
  }
  if (escapes) {
    // An empty url is refused silently; only a non-empty refused url is logged.
    if (!url.empty()) WriteLog(u"WARNING: resource outside the Resource folder refused: " + url);
    return {};
  }
  // Without an App object the folder comes from the platform, with a trailing backslash added;
  // "a/b.swf" then yields that folder plus "Resource/a/b.swf".
  const WideString folder = App ? App->ExeFolder : WideIncludeTrailingBackslash(ProgramFolder());
  return folder + u"Resource/" + rel;
}

// ---- TShadow, THalation, THyperLink ------------------------------------------------------

void TShadow::SetColor(std::uint32_t v) { setChanged(this, FColor, v); }
void TShadow::SetAlpha(double v) { setChanged(this, FAlpha, v); }
void TShadow::SetFaintness(int v) { setChanged(this, FFaintness, v); }
void TShadow::SetEnabled(bool v) { setChanged(this, FEnabled, v); }

// Angle in degrees to offsets: distance 10 at angle 90 gives an x offset of about 0 (not exactly,
// because of rounding) and a y offset of 10.
void TShadow::polarToOffsets() {
  FOffsetX = FDistance * std::cos(FAngle / kDegPerRad);
  FOffsetY = FDistance * std::sin(FAngle / kDegPerRad);
}

// Offsets to angle and distance: offsets (3, 4) give distance 5 and an angle of about 53.13. atan2
// returns angles from -180 to 180, so an angle set as 270 reads back as -90 after an offset
// change.
void TShadow::offsetsToPolar() {
  FAngle = std::atan2(FOffsetY, FOffsetX) * kDegPerRad;
  FDistance = std::hypot(FOffsetX, FOffsetY);
}

// Not routed through setChanged, because the offsets must be recomputed after a real change; an
// unchanged angle leaves them as they are.
void TShadow::SetAngle(double v) {
  if (v == FAngle) return;
  FAngle = v;
  Changed();
  polarToOffsets();
}

void TShadow::SetDistance(double v) {
  if (v == FDistance) return;
  FDistance = v;
  Changed();
  polarToOffsets();
}

// Setting one offset recomputes both angle and distance from the pair of offsets.
void TShadow::SetOffsetX(double x) {
  if (x == FOffsetX) return;
  FOffsetX = x;
  Changed();
  offsetsToPolar();
}

void TShadow::SetOffsetY(double y) {
  if (y == FOffsetY) return;
  FOffsetY = y;
  Changed();
  offsetsToPolar();
}

void THalation::SetColor(std::uint32_t v) { setChanged(this, FColor, v); }
void THalation::SetFaintness(double v) { setChanged(this, FFaintness, v); }
void THalation::SetEnabled(bool v) { setChanged(this, FEnabled, v); }

void THyperLink::SetEnabled(bool v) { setChanged(this, FEnabled, v); }
void THyperLink::SetTarget(const WideString& v) { setChanged(this, FTarget, v); }

void THyperLink::SetURL(const WideString& v) {
  // An empty address stays empty: "http://" alone would read back as empty again, so
  // the two forms would flip on every save and load.
  if (Trim(v) == u"http://" || v.empty())
    FURL.clear();
  else if (v.find(u':') == WideString::npos)
    FURL = u"http://" + v;
  else
    FURL = v;
  // This setter has no equality guard, so every call marks the link changed, even when the stored
  // URL stays the same.
  Changed();
}

// ---- TElementObj, TTextItem, TFunnyText ----------------------------------------------------

void TElementObj::SetX(double v) { setChanged(this, FX, v); }
void TElementObj::SetY(double v) { setChanged(this, FY, v); }
void TElementObj::SetWidth(double v) { setChanged(this, FWidth, v); }
void TElementObj::SetHeight(double v) { setChanged(this, FHeight, v); }
void TElementObj::SetLength(double v) { setChanged(this, FLength, v); }

// Creates and owns the shadow and halation sub-objects; the effect IDs take the application's
// defaults only when an App object exists and stay empty otherwise.
TTextItem::TTextItem(TObject* owner) : TElementObj(owner) {
  FShadow = Own<TShadow>();
  FHalation = Own<THalation>();
  if (App) {
    FEntryEffectID = App->DefaultEntryEffect;
    FLeaveEffectID = App->DefaultLeaveEffect;
  }
}

// The equality check runs on the raw value, before it is normalized, so assigning the same
// unnormalized text again still normalizes it and fires Changed.
void TTextItem::SetText(const WideString& v) {
  if (v == FText) return;
  WideString text = v;
  // The scan resumes after each inserted CR LF: "a\n\nb" becomes "a\r\nb", while "a\n\n\nb"
  // becomes "a\r\n\nb", because the remaining LF is only found from a position past it.
  for (std::size_t pos = 0; (pos = text.find(u"\n\n", pos)) != WideString::npos; pos += 2)
    text.replace(pos, 2, u"\r\n");
  FText = text;
  Changed();
}

void TTextItem::SetFontName(const WideString& v) { setChanged(this, FFontName, v); }
void TTextItem::SetFontColor(std::uint32_t v) { setChanged(this, FFontColor, v); }
void TTextItem::SetFontSize(int v) {
  if (v > 0) setChanged(this, FFontSize, v);
}
void TTextItem::SetAlpha(double v) { setChanged(this, FAlpha, v); }
void TTextItem::SetEntryEffectID(const WideString& v) { setChanged(this, FEntryEffectID, v); }
void TTextItem::SetLeaveEffectID(const WideString& v) { setChanged(this, FLeaveEffectID, v); }
void TTextItem::SetEntryTime(double v) { setChanged(this, FEntryTime, v); }
void TTextItem::SetLeaveTime(double v) { setChanged(this, FLeaveTime, v); }
void TTextItem::SetStyle(std::uint32_t v) { setChanged(this, FStyle, v); }

// FStyle 17 (bold 1 plus underline 16) yields bold and underline with italic off; the color is the
// stored value cast straight to TColor.
void TTextItem::AssignToFont(TFont* font) const {
  font->SetName(FFontName);
  font->SetSize(FFontSize);
  font->SetColor(static_cast<TColor>(FFontColor));
  TFontStyles style;
  if (IsBold()) style.Include(fsBold);
  if (IsItalic()) style.Include(fsItalic);
  if (IsUnderline()) style.Include(fsUnderline);
  font->SetStyle(style);
}

namespace {

// Lines as the class library's string lists split them: at CR LF, a lone LF or a lone CR.
std::vector<WideString> splitLines(const WideString& text) {
  std::vector<WideString> lines;
  std::size_t start = 0;
  // Example: "a\r\nb\rc\n" yields "a", "b", "c"; a break at the very end adds no empty last line,
  // but "a\n\n" yields "a" and "". Empty text yields no lines.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'\r' && text[i] != u'\n') continue;
    lines.push_back(text.substr(start, i - start));
    if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

}  // namespace

// x and y are the rectangle's corner plus the stored fractions of its width and height: a
// 200-pixel-wide rectangle at left 10 with FX 0.25 gives x = 60. Every line starts at x, one line
// height below the previous one.
void TTextItem::Draw(TCanvas* canvas, const TRect& rect) const {
  // Ties go to the even pixel, as everywhere the editors place elements by fraction.
  const int x = rect.left + static_cast<int>(std::nearbyint((rect.right - rect.left) * FX));
  const int y = rect.top + static_cast<int>(std::nearbyint((rect.bottom - rect.top) * FY));
  // The canvas's own font is changed and stays changed after drawing; only the brush style is
  // restored.
  TFont* font = canvas->Font();
  AssignToFont(font);
  // The private-use Song face of older projects is not installed anywhere else.
  if (font->GetName() == u"\u5B8B\u4F53-PUA") {
    font->SetName(u"Arial");
    // The substitute face is drawn two size units smaller than the stored size.
    font->SetSize(font->GetSize() - 2);
  }
  // The line height is the height of "A" in the font just assigned, so it must be measured after
  // the font is set and possibly replaced.
  const int lineHeight = canvas->TextHeight(u"A");
  // An opaque text fills the whole clip rectangle with the brush, which would wipe out the
  // lines and texts drawn before: lines are drawn over what is there.
  TBrush* brush = canvas->Brush();
  const TBrushStyle style = brush->GetStyle();
  brush->SetStyle(bsClear);
  const std::vector<WideString> lines = splitLines(FText);
  for (std::size_t i = 0; i < lines.size(); ++i)
    canvas->TextRect(rect, x, y + static_cast<int>(i) * lineHeight, lines[i]);
  brush->SetStyle(style);
}

// The defaults go through the setters, so the new item reports Changed for each value that
// differs; color 0 and size 50 replace the inherited 0xFFFFFF and 0.
TFunnyText::TFunnyText(TObject* owner) : TTextItem(owner) {
  FHyperlink = Own<THyperLink>();
  SetFontName(u"Monotype Corsiva");
  SetFontColor(0);
  SetFontSize(50);
}

// ---- TScene, TClipArt ------------------------------------------------------------------------

namespace {

// A null node reads as an empty attribute, so a missing child element makes every numeric helper
// below fall back to its default.
WideString attr(TXMLNode* node, std::u16string_view name) {
  return node ? node->GetAttribute(name) : WideString();
}

int intAttr(TXMLNode* node, std::u16string_view name, int def) { return StrToIntDef(attr(node, name), def); }

// Only an absent or empty attribute yields def; any other text is handed to ParseFloatText.
double floatAttr(TXMLNode* node, std::u16string_view name, double def) {
  const WideString text = attr(node, name);
  return text.empty() ? def : ParseFloatText(text);
}

// Returns the first element child with exactly that name, or null; node itself must not be null,
// because it is dereferenced.
TXMLNode* childNamed(TXMLNode* node, std::u16string_view name) {
  IXMLNodeList children = node->ChildNodes();
  for (int i = 0; i < children->Count(); ++i) {
    TXMLNode* child = children->Item(i).get();
    if (child->NodeType() == ELEMENT_NODE && child->NodeName() == name) return child;
  }
  return nullptr;
}

WideString dataInfoUrl(TXMLNode* item) { return attr(childNamed(item, u"dataInfo"), u"url"); }

}  // namespace

// Scenes produce no XML: the output text is only cleared.
void TScene::GetViewItemXML(bool /*editMode*/, WideString& text) { text.clear(); }

// Items of any other type are ignored and leave the scene unchanged.
void TScene::LoadFromViewItem(TXMLNode* element) {
  if (element->GetAttribute(u"type") == u"animation") readViewItem(element, false);
}

// The clip flag switches both defaults and extra fields: a clip without a duration gets length 0
// and an animation gets 2, and only clips read alpha, rotation, width, height and scale. A missing
// bounds child leaves x and y at 0.
void TScene::readViewItem(TXMLNode* element, bool clip) {
  Index = intAttr(element, u"index", 0);
  SetLength(floatAttr(element, u"duration", clip ? 0 : 2));
  if (clip) {
    Alpha = floatAttr(element, u"alpha", 0);
    Rotation = floatAttr(element, u"rotation", 0);
  }
  TXMLNode* bounds = childNamed(element, u"bounds");
  SetX(floatAttr(bounds, u"x", 0));
  SetY(floatAttr(bounds, u"y", 0));
  if (clip) {
    SetWidth(floatAttr(bounds, u"width", 0));
    SetHeight(floatAttr(bounds, u"height", 0));
    ScaleX = floatAttr(bounds, u"scaleX", 1);
    ScaleY = floatAttr(bounds, u"scaleY", 1);
  }
  // A refused or absent url leaves ResFile empty.
  ResFile = ResourcePathOfUrl(dataInfoUrl(element));
}

TClipArt::TClipArt(TObject* owner) : TScene(owner) { FHyperlink = Own<THyperLink>(); }

void TClipArt::GetViewItemXML(bool /*editMode*/, WideString& /*text*/) {}

// Link defaults when a hyperLink child exists: a missing enabled attribute means enabled, and any
// value other than "true" means disabled; a missing openType means "_blank". The link ends
// disabled whenever the resulting URL is empty.
void TClipArt::LoadFromViewItem(TXMLNode* element) {
  if (element->GetAttribute(u"type") != u"clip") return;
  readViewItem(element, true);
  if (TXMLNode* link = childNamed(element, u"hyperLink")) {
    const WideString enabled = link->GetAttribute(u"enabled");
    FHyperlink->SetEnabled(enabled.empty() || enabled == u"true");
    const WideString target = link->GetAttribute(u"openType");
    FHyperlink->SetTarget(target.empty() ? WideString(u"_blank") : target);
    FHyperlink->SetURL(link->GetAttribute(u"url"));
    const WideString& url = FHyperlink->GetURL();
    if (url.empty() || url == u"http://") FHyperlink->SetEnabled(false);
  } else {
    // Without a hyperLink child the link is switched off, but its URL and target keep their
    // previous values.
    FHyperlink->SetEnabled(false);
  }
}

// ---- TAudio ----------------------------------------------------------------------------------

void TAudio::SetFileName(const WideString& v) {
  // OutFile follows the source name until OutFile names a file that exists; after that, a new
  // source leaves the work file in place. This step runs even when the name itself is unchanged.
  if (OutFile.empty() || !WideFileExists(OutFile)) OutFile = v;
  setChanged(this, FFileName, v);
}
void TAudio::SetBeginTime(int v) { setChanged(this, FBeginTime, v); }
void TAudio::SetLength(double v) { setChanged(this, FLength, v); }
void TAudio::SetMediaLength(std::int64_t v) { setChanged(this, FMediaLength, v); }
void TAudio::SetVolume(int v) { setChanged(this, FVolume, v); }
void TAudio::SetFadeIn(bool v) { setChanged(this, FFadeIn, v); }
void TAudio::SetFadeOut(bool v) { setChanged(this, FFadeOut, v); }

// Picks a new mp3 path in the work folder, made of a fixed prefix plus a fresh GUID string.
void TAudio::NewOutFile() {
  const WideString folder = App ? App->WorkFolder : WideIncludeTrailingBackslash(WorkFolder());
  OutFile = folder + u"RLW5_" + NewGUIDString() + u".mp3";
}

// Conversion is needed only when the source exists and no separate converted file exists yet. An
// mp3 with volume 100, both fades off, start 0 and length equal to the media length is used as is;
// any other mp3, or any other extension, is converted. Because both fades default to on, a new mp3
// item needs conversion until they are switched off.
bool TAudio::NeedsConvert() const {
  if (!WideFileExists(FFileName)) return false;
  // If OutFile is the source itself, its existence does not count as a finished conversion.
  if (WideFileExists(OutFile) && OutFile != FFileName) return false;
  if (SameText(WideExtractFileExt(FFileName), u".mp3")) {
    if (FFadeIn || FFadeOut || FVolume != 100) return true;
    return !(FBeginTime == 0 && FLength == static_cast<double>(FMediaLength));
  }
  return true;
}

// Compares only source, volume, start, length and fades; MediaLength, OutFile and AlbumIndex are
// ignored, and a null other gives false.
bool TAudio::SameAs(const TAudio* other) const {
  return other && FFileName == other->FFileName && FVolume == other->FVolume &&
         FBeginTime == other->FBeginTime && FLength == other->FLength && FFadeIn == other->FFadeIn &&
         FFadeOut == other->FFadeOut;
}

// The merged file name is dropped before the base class notifies, so MergedFile is empty whenever
// the list has changed since it was set.
void TAudioList::Changed() {
  MergedFile.clear();
  TBaseEmtListOf<TAudio>::Changed();
}

// ---- TElements -------------------------------------------------------------------------------

TElements::TElements(TObject* owner) : TBaseObj(owner) {
  FClipArts = Own<TClipArtList>();
  FScenes = Own<TSceneList>();
  FSounds = Own<TAudioList>();
}

void TElements::SetTextStr(const WideString& v) { setChanged(this, FTextStr, v); }

// Changed fires before rebuild, and rebuild can fire more notifications through the list and
// TextStr setters.
void TElements::SetXMLStr(const WideString& v) {
  if (v == FXMLStr) return;
  FXMLStr = v;
  Changed();
  rebuild();
}

// Blank XML, or XML with no root, no image item or no viewItems child, returns early and leaves
// the lists and TextStr as they were; the lists are cleared only once viewItems is found.
void TElements::rebuild() {
  if (Trim(FXMLStr).empty()) return;
  IXMLDocument doc = TXMLDocument::Create();
  doc->LoadXML(FXMLStr);  // a damaged text is used as far as it was read
  IXMLElement root = doc->GetDocumentElement();
  if (!root) return;
  TXMLNode* image = nullptr;
  IXMLNodeList items = root->ChildNodes();
  // Only the first root child whose type attribute is "image" is used.
  for (int i = 0; i < items->Count() && !image; ++i) {
    TXMLNode* item = items->Item(i).get();
    if (item->NodeType() == ELEMENT_NODE && item->GetAttribute(u"type") == u"image") image = item;
  }
  if (!image) return;
  TXMLNode* viewItems = childNamed(image, u"viewItems");
  if (!viewItems) return;

  FClipArts->Clear();
  FScenes->Clear();
  FSounds->Clear();
  WideString textStr;
  IXMLNodeList children = viewItems->ChildNodes();
  for (int i = 0; i < children->Count(); ++i) {
    TXMLNode* child = children->Item(i).get();
    if (child->NodeType() != ELEMENT_NODE) continue;
    const WideString type = child->GetAttribute(u"type");
    if (type == u"textEffect") {
      // Each text effect is stored as CR LF followed by its XML, so items A and B give
      // "\r\nA\r\nB", and TextStr starts with a line break whenever any text effect exists.
      textStr += u"\r\n" + child->XML();
    } else if (type == u"clip") {
      FClipArts->AddNew()->LoadFromViewItem(child);
    } else if (type == u"animation") {
      FScenes->AddNew()->LoadFromViewItem(child);
    } else if (type == u"sound") {
      // Sounds keep the TAudio defaults for volume and fades; only start time, duration and file
      // come from the item.
      TAudio* sound = FSounds->AddNew();
      sound->SetBeginTime(intAttr(child, u"startTime", 0));
      // The duration is read as an integer and then stored as the double length.
      sound->SetLength(intAttr(child, u"duration", 0));
      sound->SetFileName(ResourcePathOfUrl(dataInfoUrl(child)));
    }
  }
  // TextStr is replaced even when it is empty, so an image with no text effects clears it.
  SetTextStr(textStr);
}
