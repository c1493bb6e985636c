/*
 * Checks the RTF reader against a small set of documents, the rich edit's RTF transfers that act
 * on the selection only, and the theme loader. The theme loader fills a design from XML, keeps
 * sizes within limits and resolves resource URLs only inside the Resource folder. Each test builds
 * its input inline and compares plain results.
 */
#include <gtest/gtest.h>

#include "project/ProjectTestSupport.h"
#include "project/RichEditEx.h"
#include "project/ThemeDesign.h"

using namespace projtest;

// Each pair is RTF in and expected text out. The final \par yields no trailing line break, escaped
// braces and backslashes come through literally, and \'e9 becomes é. An unclosed group with a bad
// hex escape still returns the text read so far, trailing space included.
TEST(RichEdit, ReadsTheTextOfRtfDocuments) {
  const struct {
    const char* rtf;
    const char16_t* text;
  } cases[] = {
      {"{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red0\\green0\\blue0;}\\f0 Hello\\par World\\par}",
       u"Hello\r\nWorld"},
      {"{\\rtf1 caf\\'e9 \\{x\\} a\\\\b}", u"caf\u00e9 {x} a\\b"},
      {"{\\rtf1\\uc1 \\u8364? euro{\\*\\generator skip me;}}", u"\u20ac euro"},
      {"{\\rtf1 unclosed \\'zz", u"unclosed "},
  };
  for (const auto& c : cases) EXPECT_EQ(RtfToPlainText(c.rtf), c.text) << c.rtf;
  // A thousand nested open groups must raise Exception rather than be read, so nesting depth is
  // bounded.
  std::string deep(1000, '{');
  EXPECT_THROW(RtfToPlainText(deep), Exception);
}

TEST(RichEdit, SelectionTransfersActOnTheSelectionOnly) {
  TRichEdit edit;
  edit.SetText(u"one two");
  edit.SelectAll();
  // Replacing the whole selection swaps "one two" for "new".
  edit.SetRtfSelText(PlainTextToRtf(u"new"));
  EXPECT_EQ(edit.Text(), u"new");
  edit.SetSelStart(0);  // empty selection: inserts at the caret
  // The space after \rtf1 is a delimiter, so the inserted text is "A " and the result reads "A
  // new".
  edit.SetRtfSelText("{\\rtf1 A }");
  EXPECT_EQ(edit.Text(), u"A new");
  // Offset 2 with length 3 selects "new" in "A new", and only that comes back as RTF.
  edit.SetSelStart(2);
  edit.SetSelLength(3);
  EXPECT_EQ(RtfToPlainText(edit.GetRtfSelText()), u"new");
  // Plain-text mode still lets the whole text be read as RTF, and reading it does not clear the
  // mode.
  edit.PlainText = true;
  EXPECT_EQ(edit.GetRtfText().rfind("{\\rtf1", 0), 0u);
  EXPECT_TRUE(edit.PlainText);
  EXPECT_EQ(RtfToPlainText(PlainTextToRtf(u"x\r\ny\t\u00e9{")), u"x\r\ny\t\u00e9{");
}

TEST(ThemeDesign, ReadsTheThemeFileWithSafeSizesAndUrls) {
  TempFolder dir;
  WriteText(dir.path() / "a.theme",
            "<playData width=\"abc\">"
            "<viewItem type=\"intro\" duration=\"3\"><viewItems><viewItem type=\"textEffect\" "
            "id=\"t\"/></viewItems>"
            "</viewItem>"
            "<viewItem type=\"template\">"
            "<viewItem type=\"playerArea\" index=\"2\"><bounds x=\"10\" width=\"300\"/>"
            "<dataInfo url=\"images/bar.swf\"/></viewItem>"
            "<viewItem type=\"background\"><dataInfo url=\"../../../etc/passwd\"/>"
            "<background backColor=\"255\"/></viewItem>"
            "<viewItem type=\"controlBar\"><dataInfo url=\"/etc/passwd\"/></viewItem>"
            "<viewItem type=\"clip\"><dataInfo url=\"c.png\"/></viewItem>"
            "</viewItem>"
            "<viewItem type=\"intro\" duration=\"2\"><viewItems/></viewItem>"
            "</playData>");
  TThemeDesign d;
  d.LoadFromFile(dir.wide() + u"a.theme");
  // The width attribute "abc" is not a number and no height is given, so the design falls back to
  // 720 by 540.
  EXPECT_EQ(d.GetWidth(), 720);
  EXPECT_EQ(d.GetHeight(), 540);
  // The first intro item becomes the opening movie (3 seconds) and the later one the ending movie
  // (2 seconds).
  EXPECT_TRUE(d.HasOpenEnd());
  EXPECT_EQ(d.GetOpenMovie()->Duration, 3);
  EXPECT_EQ(d.GetEndMovie()->Duration, 2);
  // TextStr keeps the inner XML of the intro's viewItems, after a leading line break.
  EXPECT_EQ(d.GetOpenMovie()->TextStr, u"\r\n<viewItem type=\"textEffect\" id=\"t\"/>");
  // The play area's index attribute becomes its Depth, and its dataInfo URL resolves under the
  // Resource folder.
  EXPECT_EQ(d.GetPlayArea()->Depth, 2);
  EXPECT_EQ(d.GetPlayArea()->Width, 300);
  EXPECT_TRUE(d.GetPlayArea()->ResFile.ends_with(u"/Resource/images/bar.swf"));
  EXPECT_EQ(d.GetBackground()->ResFile, u"");  // leaves the Resource folder
  EXPECT_EQ(d.GetBackground()->Color, 255u);
  EXPECT_EQ(d.GetControlBar()->ResFile, u"");  // an absolute path that is no picture
  EXPECT_EQ(d.GetElements()->GetClipArts()->Count(), 1);

  // Zero, negative and out-of-range widths fall back to 720, while 800 is kept.
  const struct { int in, out; } sizes[] = {{0, 720}, {-5, 720}, {100000, 720}, {800, 800}};
  for (const auto& s : sizes) {
    d.SetWidth(s.in);
    EXPECT_EQ(d.GetWidth(), s.out) << s.in;
  }
}

TEST(ThemeDesign, TemplateOnlyDesignHasNoIntroAndSameTextParsesOnce) {
  TCountingRoot root;
  TThemeDesign d(&root);
  const WideString xml =
      u"<playData><viewItem type=\"template\"><viewItem type=\"clip\"/></viewItem></playData>";
  d.SetXMLStr(xml);
  // A template with no intro item gives a design without an opening or ending.
  EXPECT_FALSE(d.HasOpenEnd());
  // The root's count is taken after the first load. Setting the identical XML again must leave it
  // unchanged, so equal text is not parsed twice.
  const int after = root.Count;
  d.SetXMLStr(xml);
  EXPECT_EQ(root.Count, after);
}
