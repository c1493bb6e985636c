/*
 * Rebuilds a template design from its XML. The class declarations give each part named properties,
 * mapped to its fields or accessors. LoadFromFile checks for a "playData" root, sets the stage
 * size, then hands the root's XML to SetXMLStr, which runs ParseXMLStr. ParseXMLStr resets every
 * part in place and walks the root's element children: "template" items fill the background, play
 * area, thumbnail, control bar, photo frame, clip arts and text effects, and the other items fill
 * the intro or end movie. Every resource url read from the XML passes through ResolveDesignUrl
 * before it is stored.
 */
#include "project/ThemeDesign.h"

#include "foundation/WideFileUtils.h"
#include "platform/kernel/Paths.h"
#include "platform/rtl/SysUtils.h"
#include "project/App.h"
#include "project/GlobalServices.h"

QF_IMPLEMENT_CLASS(TBackground, TBaseObj) {
  b.Property("Color", &TBackground::Color, &TBackground::Color)
      .Property("Position", &TBackground::Position, &TBackground::Position)
      .Property("BGType", &TBackground::BGType, &TBackground::BGType)
      .Property("ResFile", &TBackground::ResFile, &TBackground::ResFile);
}
QF_IMPLEMENT_CLASS(TPlayArea, TBaseObj) {
  b.Property("ResFile", &TPlayArea::ResFile, &TPlayArea::ResFile)
      .Property("X", &TPlayArea::X, &TPlayArea::X)
      .Property("Y", &TPlayArea::Y, &TPlayArea::Y)
      .Property("Width", &TPlayArea::Width, &TPlayArea::Width)
      .Property("Height", &TPlayArea::Height, &TPlayArea::Height)
      .Property("Depth", &TPlayArea::Depth, &TPlayArea::Depth)
      .Property("ScaleX", &TPlayArea::ScaleX, &TPlayArea::ScaleX)
      .Property("ScaleY", &TPlayArea::ScaleY, &TPlayArea::ScaleY)
      .Property("Duration", &TPlayArea::Duration, &TPlayArea::Duration)
      .Property("Angle", &TPlayArea::Angle, &TPlayArea::Angle)
      .Property("Alpha", &TPlayArea::Alpha, &TPlayArea::Alpha);
}
QF_IMPLEMENT_CLASS(TThumbnail, TPlayArea) {}
QF_IMPLEMENT_CLASS(TControlBar, TPlayArea) {}
QF_IMPLEMENT_CLASS(TPhotoFrame, TBaseObj) {
  b.Property("ResFile", &TPhotoFrame::GetResFile, &TPhotoFrame::SetResFile)
      .Property("BoundStr", &TPhotoFrame::BoundStr, &TPhotoFrame::BoundStr);
}
QF_IMPLEMENT_CLASS(TOpenAndEnd, TBaseObj) {
  b.Property("Background", &TOpenAndEnd::GetBackground)
      .Property("TextStr", &TOpenAndEnd::TextStr, &TOpenAndEnd::TextStr)
      .Property("Duration", &TOpenAndEnd::Duration, &TOpenAndEnd::Duration);
}
// The parts from Background to EndMovie have only a getter: they are objects made in the
// constructor and filled in place, never replaced.
QF_IMPLEMENT_CLASS(TThemeDesign, TBaseObj) {
  b.Property("Width", &TThemeDesign::GetWidth, &TThemeDesign::SetWidth)
      .Property("Height", &TThemeDesign::GetHeight, &TThemeDesign::SetHeight)
      .Property("Background", &TThemeDesign::GetBackground)
      .Property("PlayArea", &TThemeDesign::GetPlayArea)
      .Property("PhotoFrame", &TThemeDesign::GetPhotoFrame)
      .Property("Thumbnail", &TThemeDesign::GetThumbnail)
      .Property("ControlBar", &TThemeDesign::GetControlBar)
      .Property("Elements", &TThemeDesign::GetElements)
      .Property("OpenMovie", &TThemeDesign::GetOpenMovie)
      .Property("EndMovie", &TThemeDesign::GetEndMovie)
      .Property("XMLStr", &TThemeDesign::GetXMLStr, &TThemeDesign::SetXMLStr);
}

namespace {

// Uses App's ExeFolder when App exists, otherwise the program folder with a trailing backslash;
// callers append "Resource/" directly.
WideString programFolder() { return App ? App->ExeFolder : WideIncludeTrailingBackslash(ProgramFolder()); }

// Counts as absolute when the text starts with a slash or backslash, or when its second character
// is a colon (as in "C:..."); empty text never does.
bool isAbsolute(const WideString& p) {
  return !p.empty() && (p[0] == u'/' || p[0] == u'\\' || (p.size() > 1 && p[1] == u':'));
}

// Backslashes are turned into slashes first, so "a\..\b" is caught too. Only a whole ".." step
// matches: "..", a leading "../", an inner "/../" or a trailing "/..", while "a/..b" does not.
bool hasParentStep(const WideString& p) {
  WideString s = p;
  for (char16_t& c : s)
    if (c == u'\\') c = u'/';
  return s == u".." || s.rfind(u"../", 0) == 0 || s.find(u"/../") != WideString::npos ||
         (s.size() >= 3 && s.compare(s.size() - 3, 3, u"/..") == 0);
}

bool isMovieOrPicture(const WideString& file) {
  const WideString ext = LowerCase(WideExtractFileExt(file));
  // An extension shorter than two characters is empty or a bare dot, so the file is refused before
  // any type check.
  if (ext.size() < 2) return false;
  return IsSupportedImageFile(file) || ext == u".swf" || ext == u".flv" || ext == u".mp4";
}

WideString attr(TXMLNode* node, std::u16string_view name) {
  return node ? node->GetAttribute(name) : WideString();
}

// An absent or empty attribute gives def; other text goes to ParseFloatText.
double realAttr(TXMLNode* node, std::u16string_view name, double def) {
  const WideString t = attr(node, name);
  return t.empty() ? def : ParseFloatText(t);
}

// StrToIntDef gives def for a missing node, an absent attribute or text that is not a number.
int intAttr(TXMLNode* node, std::u16string_view name, int def) { return StrToIntDef(attr(node, name), def); }

// Returns the first element child with exactly this name, or null. node itself must not be null.
TXMLNode* child(TXMLNode* node, std::u16string_view name) {
  IXMLNodeList list = node->ChildNodes();
  for (int i = 0; i < list->Count(); ++i) {
    TXMLNode* c = list->Item(i).get();
    if (c->NodeType() == ELEMENT_NODE && c->NodeName() == name) return c;
  }
  return nullptr;
}

// The element children of node, in order.
std::vector<TXMLNode*> elements(TXMLNode* node) {
  std::vector<TXMLNode*> out;
  IXMLNodeList list = node->ChildNodes();
  for (int i = 0; i < list->Count(); ++i) {
    TXMLNode* c = list->Item(i).get();
    if (c->NodeType() == ELEMENT_NODE) out.push_back(c);
  }
  return out;
}

// Accepts 1..kMaxStageSide: 0, -5 or 9000 all give def.
int stageSide(int v, int def) { return (v <= 0 || v > TThemeDesign::kMaxStageSide) ? def : v; }

}  // namespace

// A relative url is handed to ResourcePathOfUrl. An absolute one is kept only when it has no ".."
// step and either starts with the resource folder (a character-exact, case-sensitive prefix that
// must be followed by at least one more character) or names an existing picture or movie file.
WideString ResolveDesignUrl(const WideString& url) {
  if (url.empty()) return {};
  if (!isAbsolute(url)) return ResourcePathOfUrl(url);
  const WideString folder = programFolder() + u"Resource/";
  const bool inside = url.size() > folder.size() && url.compare(0, folder.size(), folder) == 0;
  if (!hasParentStep(url) && (inside || (WideFileExists(url) && isMovieOrPicture(url)))) return url;
  WriteLog(u"WARNING: design resource refused: " + url);
  return {};
}

// ---- parts -----------------------------------------------------------------------------------

void TBackground::LoadFromViewItem(TXMLNode* item) {
  // Fields change only when their element is present: without a "background" child, Color, BGType
  // and Position keep their values. Inside that child, missing attributes give 0, "bt_Internal"
  // and "stretch". Changed runs in every case.
  if (TXMLNode* data = child(item, u"dataInfo")) ResFile = ResolveDesignUrl(data->GetAttribute(u"url"));
  if (TXMLNode* bg = child(item, u"background")) {
    Color = static_cast<std::uint32_t>(intAttr(bg, u"backColor", 0));
    const WideString type = bg->GetAttribute(u"bgType");
    BGType = type.empty() ? WideString(u"bt_Internal") : type;
    const WideString pos = bg->GetAttribute(u"position");
    Position = pos.empty() ? WideString(u"stretch") : pos;
  }
  Changed();
}

void TPlayArea::LoadFromViewItem(TXMLNode* item) {
  // Depth comes from the item's "index" attribute. The bounds fields keep their values when the
  // item has no "bounds" child.
  Depth = intAttr(item, u"index", 0);
  Duration = realAttr(item, u"duration", 0);
  Angle = realAttr(item, u"rotation", 0);
  Alpha = realAttr(item, u"alpha", 1);
  if (TXMLNode* bounds = child(item, u"bounds")) {
    X = realAttr(bounds, u"x", 0);
    Y = realAttr(bounds, u"y", 0);
    Width = intAttr(bounds, u"width", 0);
    Height = intAttr(bounds, u"height", 0);
    ScaleX = realAttr(bounds, u"scaleX", 0);
    ScaleY = realAttr(bounds, u"scaleY", 0);
  }
  if (TXMLNode* data = child(item, u"dataInfo")) ResFile = ResolveDesignUrl(data->GetAttribute(u"url"));
  Changed();
}

void TPhotoFrame::SetResFile(const WideString& v) {
  // Setting the same name again returns early, so the ".xml" beside the picture is not read twice
  // and Changed is not raised.
  if (v == FResFile) return;
  FResFile = v;
  const WideString xml = WideExtractFilePath(v) + ExtractBaseName(v) + u".xml";
  // When there is no ".xml" with the same folder and base name, BoundStr keeps whatever it held
  // before.
  if (!v.empty() && WideFileExists(xml)) {
    IXMLDocument doc = TXMLDocument::Create();
    doc->LoadFromFile(xml);
    if (IXMLElement root = doc->GetDocumentElement()) BoundStr = root->XML();
  }
  Changed();
}

void TPhotoFrame::LoadFromViewItem(TXMLNode* item) {
  if (TXMLNode* frame = child(item, u"frame")) BoundStr = frame->XML();
  // FResFile is written directly, not through SetResFile, so no ".xml" lookup happens here.
  // BoundStr comes only from the item's "frame" child.
  if (TXMLNode* data = child(item, u"dataInfo")) FResFile = ResolveDesignUrl(data->GetAttribute(u"url"));
  Changed();
}

TOpenAndEnd::TOpenAndEnd(TObject* owner) : TBaseObj(owner) { FBackground = Own<TBackground>(); }

// Assign copies a default background into the existing one, so the FBackground pointer stays the
// same. Duration is left as it is.
void TOpenAndEnd::Reset() {
  TBackground fresh;
  FBackground->Assign(&fresh);
  TextStr.clear();
}

// ---- TThemeDesign ----------------------------------------------------------------------------

TThemeDesign::TThemeDesign(TObject* owner) : TBaseObj(owner) {
  // These pointers are set once here. ParseXMLStr resets the objects they point to and never
  // reassigns them.
  FBackground = Own<TBackground>();
  FPlayArea = Own<TPlayArea>();
  FPhotoFrame = Own<TPhotoFrame>();
  FThumbnail = Own<TThumbnail>();
  FControlBar = Own<TControlBar>();
  FElements = Own<TElements>();
  FOpenMovie = Own<TOpenAndEnd>();
  FEndMovie = Own<TOpenAndEnd>();
}

void TThemeDesign::SetWidth(int v) {
  // Out-of-range sizes become 720 before the comparison, so SetWidth(0) on a stage already 720
  // wide raises no Changed.
  v = stageSide(v, 720);
  if (v == FWidth) return;
  FWidth = v;
  Changed();
}

void TThemeDesign::SetHeight(int v) {
  v = stageSide(v, 540);
  if (v == FHeight) return;
  FHeight = v;
  Changed();
}

void TThemeDesign::SetXMLStr(const WideString& v) {
  // Identical text skips the reparse. The parse runs before Changed, so listeners already see the
  // rebuilt parts.
  if (v == FXMLStr) return;
  FXMLStr = v;
  ParseXMLStr();
  Changed();
}

void TThemeDesign::LoadFromFile(const WideString& fileName) {
  if (!WideFileExists(fileName)) return;
  IXMLDocument doc = TXMLDocument::Create();
  doc->LoadFromFile(fileName);
  IXMLElement root = doc->GetDocumentElement();
  // A root other than "playData", or one without children, returns before anything is touched.
  if (!root || root->NodeName() != u"playData" || !root->HasChildNodes()) return;
  // Missing or non-numeric sizes give 720 x 540. The size is set before the parse, and the whole
  // root element, attributes included, becomes XMLStr.
  SetWidth(StrToIntDef(root->GetAttribute(u"width"), 720));
  SetHeight(StrToIntDef(root->GetAttribute(u"height"), 540));
  SetXMLStr(root->XML());
}

void TThemeDesign::readMovie(TXMLNode* item, TOpenAndEnd* movie) {
  // Marked even when the item has no "viewItems", so only the duration is read in that case.
  FHasOpenEnd = true;
  movie->Duration = realAttr(item, u"duration", 0);
  TXMLNode* viewItems = child(item, u"viewItems");
  if (!viewItems) return;
  for (TXMLNode* sub : elements(viewItems)) {
    const WideString type = sub->GetAttribute(u"type");
    if (type == u"background")
      movie->GetBackground()->LoadFromViewItem(sub);
    else if (type == u"textEffect")
      movie->TextStr += u"\r\n" + sub->XML();
  }
}

void TThemeDesign::ParseXMLStr() {
  // The parts are reset in place, so pointers to them stay valid.
  {
    TBackground bg;
    FBackground->Assign(&bg);
    TPlayArea area;
    FPlayArea->Assign(&area);
    TThumbnail thumb;
    FThumbnail->Assign(&thumb);
    TControlBar bar;
    FControlBar->Assign(&bar);
    TPhotoFrame frame;
    FPhotoFrame->Assign(&frame);
  }
  // Clip arts and the text effects are cleared as well, so nothing from the previous XML survives.
  FElements->GetClipArts()->Clear();
  FElements->SetTextStr({});
  FOpenMovie->Reset();
  FEndMovie->Reset();
  // Blank XML leaves every part at its defaults and returns before FHasOpenEnd is cleared.
  if (Trim(FXMLStr).empty()) return;

  FHasOpenEnd = false;
  IXMLDocument doc = TXMLDocument::Create();
  doc->LoadXML(FXMLStr);
  IXMLElement root = doc->GetDocumentElement();
  if (!root) return;
  // The index counts every element child, including those skipped below for having no children.
  int index = 0;
  for (TXMLNode* item : elements(root.get())) {
    const int i = index++;
    if (!item->HasChildNodes()) continue;
    const WideString type = item->GetAttribute(u"type");
    if (type == u"template") {
      for (TXMLNode* sub : elements(item)) {
        const WideString t = sub->GetAttribute(u"type");
        if (t == u"background") {
          FBackground->LoadFromViewItem(sub);
        } else if (t == u"thumbNails") {
          FThumbnail->LoadFromViewItem(sub);
        } else if (t == u"controlBar") {
          FControlBar->LoadFromViewItem(sub);
        } else if (t == u"playerArea") {
          FPlayArea->LoadFromViewItem(sub);
          // A play area resource may have an ".ini" beside it whose [FrameInfo] "frame" key names
          // a picture in Resource/PhotoFrame. For example, "gold" gives programFolder() +
          // "Resource/PhotoFrame/gold.png", used only if it exists.
          const WideString& res = FPlayArea->ResFile;
          const WideString ini = WideExtractFilePath(res) + ExtractBaseName(res) + u".ini";
          if (!res.empty() && WideFileExists(ini)) {
            const WideString name = IniReadString(ini, u"FrameInfo", u"frame", u"");
            // IsValidFileName must accept the name before it is joined into a path; a refused name
            // is logged.
            if (!name.empty() && IsValidFileName(name)) {
              const WideString png = programFolder() + u"Resource/PhotoFrame/" + name + u".png";
              if (WideFileExists(png)) FPhotoFrame->SetResFile(png);
            } else if (!name.empty()) {
              WriteLog(u"WARNING: photo frame name refused: " + name);
            }
          }
        } else if (t == u"frame") {
          // The photo frame is set by whichever comes later in the template: this "frame" item or
          // the ini beside the play area.
          FPhotoFrame->LoadFromViewItem(sub);
        } else if (t == u"clip") {
          FElements->GetClipArts()->AddNew()->LoadFromViewItem(sub);
        } else if (t == u"textEffect") {
          FElements->SetTextStr(FElements->GetTextStr() + u"\r\n" + sub->XML());
        }
      }
    } else if (type == u"intro" && i == 0) {
      readMovie(item, FOpenMovie);
    } else {
      readMovie(item, FEndMovie);
    }
  }
}
