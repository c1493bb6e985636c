// The XML pieces the player movies read: value texts, the template, intro and end
// fragments, the custom design's parts and the photo description as player HTML. The
// publishing engine assembles config.xml and playdata.xml from them; the editor pages use
// the edit-mode variants (full paths, sizes 0) for their live previews.
//
// Every value that comes from the user (captions, titles, file names, URLs, font names)
// is escaped before it is put into an attribute or element, and CDATA content has "]]>"
// split, so a name such as "Tom & Jerry" or a quote in a caption keeps the files
// well-formed. Line breaks inside values keep the "&#xd;" form the player expects.
#pragma once

#include <vector>

#include "platform/rtl/UString.h"
#include "project/RLWProj.h"

// Lines are joined and ended with CR LF.
inline constexpr char16_t kCrLf[] = u"\r\n";

// An attribute or element value: XML special characters escaped, then the "&#xd;" rule.
WideString XmlValue(const WideString& text);
// Text for a CDATA section: "]]>" is split over two sections.
WideString CDataText(const WideString& text);
// A real in fixed notation with two decimals, always with ".".
WideString XmlFixed2(double value);
// Reals in general format, always with "." (an alias kept short for the line templates).
WideString XmlReal(double value);
WideString XmlInt(std::int64_t value);

// The catalogue entry of a text effect ("effect_in" or "effect_out" of the program's
// text.xml); empty when there is none.
WideString GetTextEffectXml(const WideString& effectID, bool entry);

// The template part of a slideshow playdata.xml, or the tempBackGround block of a gallery
// config.xml (gallery when the program is the gallery editor).
WideString BuildPlayDataXml(const TTemplate* tpl, bool editMode, const WideString& base);
// The intro or end movie of an ordinary template: empty unless it has exactly two texts.
WideString GetViewItemXML(const TOpenEndMovie* movie, bool editMode);
// The parts of a custom design.
WideString GetViewItemXML(const TOpenAndEnd* movie, bool editMode);
WideString GetViewItemXML(const TBackground* background, bool editMode);
WideString GetViewItemXML(const TPlayArea* area, bool editMode);
WideString GetViewItemXML(const TPhotoFrame* frame, bool editMode, bool inDesignFolder);
// The player data of a custom design as the design pages of the editor show it (edit mode:
// the files' full paths). The "playData" element is left open for the page to complete;
// empty for no design.
WideString DesignToPlayData(const TThemeDesign* design);
// The design clip items of the design's clip arts whose files exist.
std::vector<WideString> DesignClipItems(const TThemeDesign* design, bool editMode);
// A photo description as player HTML; empty for a blank text.
WideString DescriptionToHtml(const TDescription* description);

// Joins lines with CR LF (no trailing break).
WideString JoinLines(const std::vector<WideString>& lines);
// A data file of config.xml or playdata.xml: the first and last line as they are, every
// line between shifted by two blanks (a multi-line fragment only on its first line), every
// line ended by CR LF.
WideString ShiftedDocument(const std::vector<WideString>& lines);
// Every line ended by CR LF, without shift.
WideString PlainDocument(const std::vector<WideString>& lines);
