/*
 * Produces the XML and HTML text fragments the player reads, built from project objects. Small
 * formatters (XmlValue, XmlInt, XmlReal, XmlFixed2, dataInfo) turn values into attribute text.
 * Each builder collects lines in a vector and joins them with JoinLines, so a fragment has no
 * trailing break and callers nest it by prefixing blanks. Most builders take editMode: when set,
 * URLs are full work paths and sizes are 0; otherwise URLs are relative resource paths and sizes
 * are the files' byte counts. Several builders return an empty string when their file is missing.
 */
#include "project/PlayerXml.h"

#include <cmath>

#include "foundation/LUXMLDOM.h"
#include "foundation/WideFileUtils.h"
#include "platform/rtl/SysUtils.h"
#include "project/App.h"
#include "project/GlobalServices.h"

namespace {

// Without an App object the folder is empty, so the catalogue path is used as given.
WideString programFolder() { return App ? App->ExeFolder : WideString(); }

// An empty name counts as missing without asking the file system.
bool fileExists(const WideString& f) { return !f.empty() && WideFileExists(f); }

// Size and URL of a file as a fragment names it: 0 and the full path in edit mode.
WideString sizeOf(const WideString& file, bool editMode) {
  // In edit mode the file is never read; the size is written as 0.
  return XmlInt(editMode ? 0 : GetFileSize64(file));
}

// Only the URL is escaped here; the size argument is already a plain number string.
WideString dataInfo(const WideString& size, const WideString& url) {
  return u"<dataInfo size=\"" + size + u"\" url=\"" + XmlValue(url) + u"\" />";
}

WideString designUrl(const WideString& file, bool editMode) {
  // Published design files are flattened into resource/design/ by file name, e.g. a work file
  // bg.swf in any folder becomes resource/design/bg.swf.
  return editMode ? file : u"resource/design/" + WideExtractFileName(file);
}

}  // namespace

WideString XmlValue(const WideString& text) { return EscapeXmlText(EscapeMarkupText(text)); }

WideString CDataText(const WideString& text) {
  // Each "]]>" is split so one section ends after "]]" and the next starts with ">"; e.g. a]]>b
  // becomes a]]]]><![CDATA[>b, which a parser reads back as a]]>b.
  return StringReplace(text, u"]]>", u"]]]]><![CDATA[>", rfReplaceAll);
}

WideString XmlFixed2(double value) { return FloatToStrF(value, 2); }
WideString XmlReal(double value) { return FloatToXmlStr(value); }
WideString XmlInt(std::int64_t value) { return IntToStr(value); }

WideString JoinLines(const std::vector<WideString>& lines) {
  WideString out;
  // The separator goes before every line but the first, so there is no trailing CR LF, and an
  // empty vector gives an empty string.
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += kCrLf;
    out += lines[i];
  }
  return out;
}

WideString ShiftedDocument(const std::vector<WideString>& lines) {
  WideString out;
  for (size_t i = 0; i < lines.size(); ++i) {
    // Only interior lines are indented: with three lines only the middle one gets two blanks, and
    // one or two lines get none. A multi-line entry is shifted only on its first line because the
    // blanks are prefixed to the whole entry.
    if (i > 0 && i + 1 < lines.size()) out += u"  ";
    out += lines[i];
    out += kCrLf;
  }
  return out;
}

WideString PlainDocument(const std::vector<WideString>& lines) {
  WideString out;
  for (const WideString& l : lines) out += l + kCrLf;
  return out;
}

WideString GetTextEffectXml(const WideString& effectID, bool entry) {
  const WideString file = programFolder() + kTextEffectCatalogue;
  // No catalogue file means an empty result, and the caller then writes an empty effect line.
  if (!fileExists(file)) return {};
  WideString xml;
  VisitTextEffects(file, entry, [&](const IXMLNode& effect) {
    // Names are compared exactly, with case; the callback stores the XML of the effect that
    // matches and returns true for it.
    if (effect->GetAttribute(u"name") != effectID) return false;
    xml = effect->XML();
    return true;
  });
  return xml;
}

// ---- template -------------------------------------------------------------------------------

namespace {

// A background image counts only when it is enabled and its work file exists.
bool hasBackgroundImage(const TTemplate* tpl) { return tpl->UseBKImage && fileExists(tpl->BKWorkFile); }

WideString galleryTemplateXml(const TTemplate* tpl, const WideString& base) {
  const bool image = hasBackgroundImage(tpl);
  std::vector<WideString> lines;
  if (tpl->UseBKColor || image) {
    lines.push_back(u"<tempBackGround>");
    if (image) {
      // An empty base keeps the work path; otherwise the URL is base + "/backImage" + the original
      // extension, e.g. base res and x.JPG give res/backImage.JPG.
      const WideString url =
          base.empty() ? tpl->BKWorkFile : base + u"/backImage" + WideExtractFileExt(tpl->BKWorkFile);
      // BKImageTrans is divided by 10 for the alpha, e.g. 7 gives "0.70".
      lines.push_back(u"  <backImg alpha=\"" + XmlFixed2(tpl->BKImageTrans / 10.0) + u"\" size=\"0\" url=\"" +
                      XmlValue(url) + u"\" showType=\"" + ImagePosToStr(tpl->BKImagePos) + u"\" />");
    }
    if (tpl->UseBKColor) lines.push_back(u"  <backColor color=\"" + XmlInt(tpl->BKColor) + u"\" />");
    lines.push_back(u"</tempBackGround>");
  } else if (tpl->GetCategory() == tc3D) {
    lines = {u"<tempBackGround>", u"  <backColor color=\"0\" />", u"</tempBackGround>"};
  }
  return JoinLines(lines);
}

WideString slideshowTemplateXml(const TTemplate* tpl, bool editMode) {
  const bool image = hasBackgroundImage(tpl);
  const WideString alpha = XmlFixed2(tpl->BKImageTrans / 10.0);
  const WideString pos = ImagePosToStr(tpl->BKImagePos);
  std::vector<WideString> lines;
  lines.push_back(u"  <viewItem type=\"template\" tempType=\"" +
                  TemplateCategoryToTempType(tpl->GetCategory()) + u"\" stratTime=\"0\" duration=\"-1\">");
  if (tpl->UseBKColor || image) {
    lines.push_back(u"    <viewItem type=\"background\" index=\"0\">");
    if (image) {
      const WideString url =
          editMode ? tpl->BKWorkFile : u"resource/backImage" + WideExtractFileExt(tpl->BKWorkFile);
      lines.push_back(u"    <dataInfo alpha=\"" + alpha + u"\" size=\"" + sizeOf(tpl->BKWorkFile, editMode) +
                      u"\" url=\"" + XmlValue(url) + u"\" showType=\"" + pos + u"\" />");
    }
    // The backColor attribute appears only when a colour is enabled; an image-only background
    // omits it.
    if (tpl->UseBKColor)
      lines.push_back(u"    <background position=\"" + pos + u"\" backColor=\"" + XmlInt(tpl->BKColor) +
                      u"\" backDisAlpha=\"" + alpha + u"\" />");
    else
      lines.push_back(u"    <background position=\"" + pos + u"\" backDisAlpha=\"" + alpha + u"\" />");
    lines.push_back(u"    </viewItem>");
  }
  // The frame appears only when its file exists, and inDesignFolder false publishes it as
  // resource/<name>.
  if (fileExists(tpl->GetPhotoFrame()->GetResFile()))
    lines.push_back(GetViewItemXML(tpl->GetPhotoFrame(), editMode, false));
  const WideString file = tpl->GetTemplateFile();
  // The template movie is published as resource/<ID>.swf.
  lines.push_back(u"  " +
                  dataInfo(sizeOf(file, editMode), editMode ? file : u"resource/" + tpl->GetID() + u".swf"));
  lines.push_back(u"  </viewItem>");
  return JoinLines(lines);
}

}  // namespace

WideString BuildPlayDataXml(const TTemplate* tpl, bool editMode, const WideString& base) {
  // Returns the gallery block when GetAppMode returns 2. base is used only by the gallery variant
  // and editMode only by the slideshow one.
  return GetAppMode() == 2 ? galleryTemplateXml(tpl, base) : slideshowTemplateXml(tpl, editMode);
}

// ---- intro and end of an ordinary template ----------------------------------------------------

namespace {

void textEffectLines(std::vector<WideString>& lines, const TFunnyText* text, int index, double duration) {
  // The same index fills both index and editID.
  const WideString i = XmlInt(index);
  lines.push_back(u"    <viewItem type=\"textEffect\" alpha=\"" + XmlReal(text->GetAlpha()) + u"\" index=\"" +
                  i + u"\" editID=\"" + i + u"\">");
  lines.push_back(u"      <bounds x=\"" + XmlReal(text->GetX()) + u"\" y=\"" + XmlReal(text->GetY()) +
                  u"\" width=\"0\" height=\"0\" scaleX=\"1\" scaleY=\"1\" />");
  lines.push_back(u"      <effect version=\"2.0\">");
  lines.push_back(u"        <target>");
  lines.push_back(u"          " + GetTextEffectXml(text->GetEntryEffectID(), true));
  // The keep duration is the movie duration times 24, e.g. 5 gives 120.
  lines.push_back(u"          <keepEffect duration=\"" + XmlReal(duration * 24) + u"\" />");
  lines.push_back(u"          " + GetTextEffectXml(text->GetLeaveEffectID(), false));
  lines.push_back(u"        </target>");
  lines.push_back(u"      </effect>");
  lines.push_back(u"      <textInfo>");
  lines.push_back(u"        <text>" + XmlValue(text->GetText()) + u"</text>");
  lines.push_back(u"        <textFormat size=\"" + XmlInt(text->GetFontSize()) + u"\" font=\"" +
                  XmlValue(text->GetFontName()) + u"\" color=\"" + XmlInt(text->GetFontColor()) +
                  u"\" bold=\"" + BoolToXmlStr(text->IsBold()) + u"\" italic=\"" +
                  BoolToXmlStr(text->IsItalic()) + u"\" underline=\"" + BoolToXmlStr(text->IsUnderline()) +
                  u"\" />");
  const TShadow* shadow = text->GetShadow();
  if (shadow->GetEnabled())
    lines.push_back(u"        <shadow alpha=\"" + XmlReal(shadow->GetAlpha()) + u"\" distance=\"" +
                    XmlReal(std::hypot(shadow->GetOffsetX(), shadow->GetOffsetY())) + u"\" angle=\"" +
                    XmlReal(shadow->GetAngle()) + u"\" color=\"" + XmlInt(shadow->GetColor()) +
                    u"\" strength=\"" + XmlInt(shadow->GetFaintness()) + u"\" />");
  const THalation* halo = text->GetHalation();
  if (halo->GetEnabled())
    lines.push_back(u"        <halation strength=\"" + XmlReal(halo->GetFaintness()) + u"\" color=\"" +
                    XmlInt(halo->GetColor()) + u"\" />");
  lines.push_back(u"      </textInfo>");
  lines.push_back(u"    </viewItem>");
}

}  // namespace

WideString GetViewItemXML(const TOpenEndMovie* movie, bool editMode) {
  TFunnyTextList* texts = movie->GetTexts();
  // Any count other than two gives an empty string, which also keeps the loop below to items 0 and
  // 1.
  if (texts->Count() != 2) return {};
  const WideString& file = movie->GetID();
  std::vector<WideString> lines;
  lines.push_back(u"<viewItem type=\"intro\" startTime=\"0\" duration=\"" + XmlReal(movie->GetDuration()) +
                  u"\" index=\"0\" alpha=\"1\" rotation=\"0\">");
  lines.push_back(u"  <bounds x=\"0\" y=\"0\" scaleX=\"1\" scaleY=\"1\" />");
  if (editMode)
    lines.push_back(u"  " + dataInfo(u"0", file));
  else
    lines.push_back(u"  " + dataInfo(XmlInt(GetFileSize64(file)), file.find(u"_Intro.swf") != WideString::npos
                                                                      ? u"resource/intro.swf"
                                                                      : u"resource/end.swf"));
  lines.push_back(u"  <viewItems>");
  for (int i = 0; i < 2; ++i) textEffectLines(lines, texts->GetItem(i), i, movie->GetDuration());
  lines.push_back(u"  </viewItems>");
  lines.push_back(u"</viewItem>");
  return JoinLines(lines);
}

// ---- custom design ----------------------------------------------------------------------------

WideString GetViewItemXML(const TBackground* background, bool editMode) {
  std::vector<WideString> lines;
  lines.push_back(u"<viewItem type=\"background\" index=\"0\">");
  // The background element is always emitted, but its dataInfo only when the file exists, so
  // colour backgrounds still carry position and colour.
  if (fileExists(background->ResFile))
    lines.push_back(
        u"  " + dataInfo(sizeOf(background->ResFile, editMode), designUrl(background->ResFile, editMode)));
  lines.push_back(u"  <background position=\"" + XmlValue(background->Position) + u"\" backColor=\"" +
                  XmlInt(background->Color) + u"\" bgType=\"" + XmlValue(background->BGType) + u"\" />");
  lines.push_back(u"</viewItem>");
  return JoinLines(lines);
}

WideString GetViewItemXML(const TPlayArea* area, bool editMode) {
  if (!fileExists(area->ResFile)) return {};
  WideString type = u"playerArea";
  // The type comes from the dynamic class: thumbnails and control bars are detected by cast, and
  // everything else is playerArea.
  if (dynamic_cast<const TThumbnail*>(area))
    type = u"thumbNails";
  else if (dynamic_cast<const TControlBar*>(area))
    type = u"controlBar";
  std::vector<WideString> lines;
  // Only playerArea carries rotation, alpha and duration.
  if (type == u"playerArea")
    lines.push_back(u"<viewItem type=\"" + type + u"\" rotation=\"" + XmlReal(area->Angle) + u"\" alpha=\"" +
                    XmlReal(area->Alpha) + u"\" duration=\"" + XmlReal(area->Duration) + u"\" index=\"" +
                    XmlInt(area->Depth) + u"\">");
  else
    lines.push_back(u"<viewItem type=\"" + type + u"\" index=\"" + XmlInt(area->Depth) + u"\">");
  lines.push_back(u"  <bounds x=\"" + XmlReal(area->X) + u"\" y=\"" + XmlReal(area->Y) + u"\" width=\"" +
                  XmlInt(area->Width) + u"\" height=\"" + XmlInt(area->Height) + u"\" scaleX=\"" +
                  XmlReal(area->ScaleX) + u"\" scaleY=\"" + XmlReal(area->ScaleY) + u"\" />");
  lines.push_back(u"  " + dataInfo(sizeOf(area->ResFile, editMode), designUrl(area->ResFile, editMode)));
  lines.push_back(u"</viewItem>");
  return JoinLines(lines);
}

WideString GetViewItemXML(const TPhotoFrame* frame, bool editMode, bool inDesignFolder) {
  const WideString& file = frame->GetResFile();
  if (!fileExists(file)) return {};
  std::vector<WideString> lines;
  // BoundStr is appended as stored, right after the opening tag.
  lines.push_back(u"<viewItem type=\"frame\">" + frame->BoundStr);
  // In edit mode dataInfo has only the URL, with no size attribute.
  if (editMode)
    lines.push_back(u"  <dataInfo url=\"" + XmlValue(file) + u"\" />");
  else
    lines.push_back(
        u"  " + dataInfo(XmlInt(GetFileSize64(file)),
                         (inDesignFolder ? u"resource/design/" : u"resource/") + WideExtractFileName(file)));
  lines.push_back(u"</viewItem>");
  return JoinLines(lines);
}

WideString GetViewItemXML(const TOpenAndEnd* movie, bool editMode) {
  std::vector<WideString> lines;
  lines.push_back(u"<viewItem type=\"intro\" startTime=\"0\" duration=\"" + XmlReal(movie->Duration) +
                  u"\" index=\"0\" alpha=\"1\" rotation=\"0\">");
  lines.push_back(u"  <bounds x=\"0\" y=\"0\" scaleX=\"1\" scaleY=\"1\" />");
  lines.push_back(u"  <viewItems>");
  // The background fragment and TextStr are concatenated on one line; TextStr is inserted as
  // stored.
  lines.push_back(GetViewItemXML(movie->GetBackground(), editMode) + movie->TextStr);
  lines.push_back(u"  </viewItems>");
  lines.push_back(u"</viewItem>");
  return JoinLines(lines);
}

std::vector<WideString> DesignClipItems(const TThemeDesign* design, bool editMode) {
  std::vector<WideString> items;
  TClipArtList* clips = design->GetElements()->GetClipArts();
  for (int i = 0; i < clips->Count(); ++i) {
    const TClipArt* c = clips->GetItem(i);
    // Clip arts whose files are missing produce no item, so the result may be shorter than the
    // clip list.
    if (!fileExists(c->ResFile)) continue;
    std::vector<WideString> lines;
    // Edit mode indents every line of an item by four blanks, so the item nests under the template
    // element of DesignToPlayData.
    const WideString pad = editMode ? u"    " : u"";
    lines.push_back(pad + u"<viewItem type=\"clip\" stratTime=\"0\" duration=\"" + XmlReal(c->GetLength()) +
                    u"\" index=\"" + XmlInt(c->Index) + u"\" alpha=\"" + XmlReal(c->Alpha) +
                    u"\" rotation=\"" + XmlReal(c->Rotation) + u"\">");
    lines.push_back(pad + u"  <bounds x=\"" + XmlReal(c->GetX()) + u"\" y=\"" + XmlReal(c->GetY()) +
                    u"\" scaleX=\"" + XmlReal(c->ScaleX) + u"\" scaleY=\"" + XmlReal(c->ScaleY) + u"\" />");
    if (c->GetHyperlink()->GetEnabled())
      lines.push_back(pad + u"  <hyperLink openType=\"" + XmlValue(c->GetHyperlink()->GetTarget()) +
                      u"\" url=\"" + XmlValue(c->GetHyperlink()->GetURL()) + u"\" />");
    lines.push_back(pad + u"  " +
                    dataInfo(sizeOf(c->ResFile, editMode),
                             editMode ? c->ResFile : u"resource/design/" + WideExtractFileName(c->ResFile)));
    lines.push_back(pad + u"</viewItem>");
    items.push_back(JoinLines(lines));
  }
  return items;
}

WideString DesignToPlayData(const TThemeDesign* design) {
  if (!design) return {};
  std::vector<WideString> lines;
  lines.push_back(u"<playData width=\"" + XmlInt(design->GetWidth()) + u"\" height=\"" +
                  XmlInt(design->GetHeight()) + u"\">");
  lines.push_back(
      u"  <viewItem type=\"template\" tempType=\"tempCustom\" startTime=\"0\" duration=\"-1\" index=\"1\">");
  // Each part is prefixed by four blanks on its first line only; a part whose file is missing
  // still leaves a line of blanks.
  for (const WideString& part :
       {GetViewItemXML(design->GetBackground(), true), GetViewItemXML(design->GetPlayArea(), true),
        GetViewItemXML(design->GetPhotoFrame(), true, true), GetViewItemXML(design->GetThumbnail(), true),
        GetViewItemXML(design->GetControlBar(), true)})
    lines.push_back(u"    " + part);
  for (const WideString& clip : DesignClipItems(design, true)) lines.push_back(clip);
  // The design's text string is XML-escaped as a whole.
  lines.push_back(u"    " + EscapeXmlText(design->GetElements()->GetTextStr()));
  // The template item is closed, but the playData element is not.
  lines.push_back(u"  </viewItem>");
  return JoinLines(lines);
}

// ---- description ------------------------------------------------------------------------------

WideString DescriptionToHtml(const TDescription* d) {
  // Text that is blank or only whitespace gives nothing.
  if (Trim(d->Text).empty()) return {};
  // The bits are applied below: 1 adds bold, 2 italic and 4 underline.
  const std::uint32_t style = d->GetFontStyleBits();
  const bool italic = style & 2;
  // The first two characters of ColorToHexStr are dropped, and the size is the font size plus 2,
  // e.g. 10 becomes 12.
  WideString html = u"<font face=\"" + XmlValue(d->GetFontName()) + u"\" color=\"#" +
                    ColorToHexStr(d->GetFontColor()).substr(2) + u"\" size=\"" +
                    XmlInt(d->GetFontSize() + 2) + u"\">" + XmlValue(d->Text) + (italic ? u" " : u"") +
                    u"</font>";
  // Wrappers nest in the order bold, italic, underline, e.g. bold italic text gives
  // <i><b>...</b></i>.
  if (style & 1) html = u"<b>" + html + u"</b>";
  if (italic) html = u"<i>" + html + u"</i>";
  if (style & 4) html = u"<u>" + html + u"</u>";
  // Alignment 2 centres and 1 right-aligns; other values add no paragraph.
  if (d->GetAlignmentOrd() == 2)
    html = u"<p align=\"center\">" + html + u"</p>";
  else if (d->GetAlignmentOrd() == 1)
    html = u"<p align=\"right\">" + html + u"</p>";
  if (Trim(d->Url) != u"http://") {
    const WideString link = d->Url.find(u':') != WideString::npos ? d->Url : u"http://" + d->Url;
    html = u"<a href=\"" + XmlValue(link) + u"\" target=\"_blank\">" + html + u"</a>";
  }
  return html;
}
