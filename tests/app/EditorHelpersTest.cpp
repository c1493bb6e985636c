/*
 * Tests editor-side helpers. It checks the texts that template categories and album list positions
 * map to, and the picture check that reports each bad file with one localized message box. It also
 * covers reading a sound's length and the play data XML written for a theme design. Small valid
 * BMP and WAV files are assembled byte by byte with little-endian writers and saved into a scratch
 * folder with the other inputs.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "AppTestSupport.h"
#include "foundation/MultiLang.h"
#include "platform/testkit/Responders.h"
#include "project/GlobalServices.h"
#include "project/PlayerXml.h"
#include "project/RLWProj.h"
#include "project/ThemeDesign.h"

using namespace apptest;

namespace {

// Appends the low 16 bits with the low byte first, the order BMP and WAV headers use; higher bits
// are dropped.
void put16(std::string& s, unsigned v) { s += char(v & 0xFF), s += char((v >> 8) & 0xFF); }
// Byte i holds bits 8i to 8i+7, so 54 becomes 36 00 00 00.
void put32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s += char((v >> (8 * i)) & 0xFF);
}

// A 2 x 2 bitmap of 24 bits per pixel.
std::string tinyBitmap() {
  std::string s = "BM";
  // The file size is the 54 header bytes plus 16 pixel bytes; the last field puts the pixel data
  // at offset 54.
  put32(s, 54 + 16), put32(s, 0), put32(s, 54);
  // A 40-byte info header for 2 x 2 pixels, one plane, 24 bits per pixel.
  put32(s, 40), put32(s, 2), put32(s, 2), put16(s, 1), put16(s, 24);
  // No compression and 16 bytes of image data.
  put32(s, 0), put32(s, 16), put32(s, 2835), put32(s, 2835), put32(s, 0), put32(s, 0);
  return s + std::string(16, '\x7f');  // two rows of 6 bytes, padded to 8
}

// Half a second of 16-bit mono silence at 8 kHz.
std::string shortWave() {
  // 8000 bytes of 16-bit mono samples are 4000 samples; at 8000 per second that is 0.5 s.
  const std::uint32_t bytes = 8000;
  std::string s = "RIFF";
  // The RIFF size counts what follows this field: 4 for "WAVE", 24 for the fmt chunk and 8 for the
  // data header, so 36 + 8000.
  put32(s, 36 + bytes);
  s += "WAVEfmt ";
  // PCM format 1, one channel, 8000 samples per second, 16000 bytes per second (8000 x 2), 2 bytes
  // per frame, 16 bits per sample.
  put32(s, 16), put16(s, 1), put16(s, 1), put32(s, 8000), put32(s, 16000), put16(s, 2), put16(s, 16);
  s += "data";
  put32(s, bytes);
  return s + std::string(bytes, '\0');
}

}  // namespace

TEST(EditorHelpers, TemplateTexts) {
  const struct {
    TTemplateCategory category;
    const char16_t* text;
  } types[] = {{tcSimple, u"tempSlide"},
               {tcTheme, u"tempSlide"},
               {tcCustom, u"tempCustom"},
               {tcAlbum, u"tempGallery"},
               {tc3D, u"temp3D"}};
  // tcSimple and tcTheme map to the same tempSlide text.
  for (const auto& c : types) EXPECT_EQ(TemplateCategoryToTempType(c.category), c.text);

  // The display type decides which index counts. Type 1 reads TextListIndex (0 left, 1 right) and
  // type 2 reads ThumbListIndex (1 top, 3 bottom). Types 3 and 7 read DropDownListIndex (0 upLeft,
  // 1 lowLeft, 2 lowRight). Type 0 and the other indexes shown give an empty text.
  const struct {
    int type, text, thumb, dropDown;
    const char16_t* position;
  } positions[] = {
      {0, 1, 1, 1, u""},         {1, 0, 3, 2, u"left"},    {1, 1, 0, 0, u"right"}, {1, 2, 0, 0, u""},
      {2, 0, 1, 0, u"top"},      {2, 0, 3, 0, u"bottom"},  {2, 0, -1, 0, u""},     {3, 0, 0, 0, u"upLeft"},
      {3, 0, 0, 2, u"lowRight"}, {7, 0, 0, 1, u"lowLeft"}, {3, 0, 0, 3, u""},
  };
  for (const auto& c : positions) {
    TTemplate t;
    t.DisplayTypeIndex = c.type;
    t.TextListIndex = c.text;
    t.ThumbListIndex = c.thumb;
    t.DropDownListIndex = c.dropDown;
    EXPECT_EQ(AlbumListPositionToStr(&t), c.position) << c.type << " " << c.text << c.thumb << c.dropDown;
  }
  // A null template gives an empty text.
  EXPECT_EQ(AlbumListPositionToStr(nullptr), u"");
}

TEST(EditorHelpers, CheckPictureFileTellsTheUserOnce) {
  TempFolder t;
  WriteText(t.path() / "ok.bmp", tinyBitmap());
  WriteText(t.path() / "bad.jpg", "no picture here");
  // The language file supplies the box caption and the %s message.
  WriteText(t.path() / "Languages/Texts.xml",
            "<LanguageResource name='LMX'><Strings><DLG_CAPTION>Editor</DLG_CAPTION>"
            "<MSG_IMAGE_INVALID>Cannot open %s</MSG_IMAGE_INVALID></Strings></LanguageResource>");
  // Loads every XML file matching the pattern, then selects the language by its name attribute.
  InitLanguages(t.wide() + u"Languages/*.xml");
  ASSERT_TRUE(SelectLanguage(u"LMX"));
  // Records message boxes instead of showing them.
  qf::testkit::MessageBoxResponder boxes;
  // A readable bitmap passes without any message.
  EXPECT_TRUE(CheckPictureFile(nullptr, t.wide() + u"ok.bmp"));
  EXPECT_TRUE(boxes.Shown().empty());
  for (const char16_t* name : {u"bad.jpg", u"missing.png"}) {
    // A file that is not a picture and one that does not exist both fail; each shows one box with
    // the path put in for %s.
    EXPECT_FALSE(CheckPictureFile(nullptr, t.wide() + name));
    ASSERT_FALSE(boxes.Shown().empty());
    EXPECT_EQ(boxes.Shown().back().text, u"Cannot open " + t.wide() + name);
    EXPECT_EQ(boxes.Shown().back().caption, u"Editor");
    EXPECT_EQ(boxes.Shown().back().type, UINT(MB_ICONINFORMATION));
  }
  // Two failures give two boxes; the good file added none.
  EXPECT_EQ(boxes.Shown().size(), 2u);
  // A language text with a specifier that does not fit a file name is not trusted.
  WriteText(t.path() / "Languages/Texts.xml",
            "<LanguageResource name='LMX'><Strings>"
            "<MSG_IMAGE_INVALID>Bad %d picture</MSG_IMAGE_INVALID></Strings></LanguageResource>");
  // Reloading reads the rewritten file, so the new message text replaces the old.
  InitLanguages(t.wide() + u"Languages/*.xml");
  ASSERT_TRUE(SelectLanguage(u"LMX"));
  EXPECT_FALSE(CheckPictureFile(nullptr, t.wide() + u"bad.jpg"));
  // The path is added after a space instead of being formatted in, and %d is left as written.
  EXPECT_EQ(boxes.Shown().back().text, u"Bad %d picture " + t.wide() + u"bad.jpg");
  // Reloads from a pattern that matches no file.
  InitLanguages(t.wide() + u"none/*.xml");
}

TEST(EditorHelpers, MediaDuration) {
  TempFolder t;
  WriteText(t.path() / "tone.wav", shortWave());
  WriteText(t.path() / "notes.txt", "not a sound");
  // 8000 data bytes at 16000 bytes per second is 0.5.
  EXPECT_NEAR(GetMediaDuration(t.wide() + u"tone.wav"), 0.5, 0.001);
  // A non-sound file or a missing file gives 0, with no error.
  EXPECT_EQ(GetMediaDuration(t.wide() + u"notes.txt"), 0);
  EXPECT_EQ(GetMediaDuration(t.wide() + u"missing.mp3"), 0);
}

TEST(EditorHelpers, DesignPlayDataInEditMode) {
  TempFolder t;
  const WideString dir = t.wide();
  // Only these four files exist; missing.swf and gone.swf are left absent to show how resources
  // without files are written.
  for (const char* f : {"bg.jpg", "area.swf", "bar.swf", "clip&1.swf"}) WriteText(t.path() / f, "x");
  TThemeDesign design;
  design.SetWidth(800);
  design.SetHeight(600);
  design.GetBackground()->ResFile = dir + u"bg.jpg";
  // Written as the decimal backColor 1056816.
  design.GetBackground()->Color = 0x102030;
  TPlayArea* area = design.GetPlayArea();
  area->ResFile = dir + u"area.swf";
  area->X = 10.5, area->Y = 20, area->Width = 640, area->Height = 480, area->Depth = 2;
  area->ScaleX = area->ScaleY = 1, area->Angle = 0, area->Alpha = 1, area->Duration = 3;
  design.GetThumbnail()->ResFile = dir + u"missing.swf";  // left out, its line stays
  design.GetControlBar()->ResFile = dir + u"bar.swf";
  design.GetControlBar()->Depth = 4;
  // AddNew appends a clip and returns it for setting up.
  TClipArt* clip = design.GetElements()->GetClipArts()->AddNew();
  clip->ResFile = dir + u"clip&1.swf";
  clip->SetLength(2.5);
  clip->Index = 3;
  // The & and quotes in the URL must come out as &amp; and &quot;.
  clip->GetHyperlink()->SetURL(u"http://example.org/?a=1&b=\"2\"");
  clip->GetHyperlink()->SetEnabled(true);
  // A clip whose file is missing leaves no line at all, unlike the thumbnail.
  design.GetElements()->GetClipArts()->AddNew()->ResFile = dir + u"gone.swf";
  // The element text is written as is, except that CR LF becomes &#xd;.
  design.GetElements()->SetTextStr(u"<t/>\r\n<u/>");

  const std::string d = WideToUTF8(dir);
  // The background's index is 0 and the play area's is 2, matching its Depth. The control bar
  // takes its Depth of 4 and the clip its Index of 3. The control bar's bounds are all zero
  // because only its file and depth are set. Each url is the full path, with the & of clip&1.swf
  // escaped. 10.5 keeps its fraction and whole numbers have none.
  const std::string expected =
      "<playData width=\"800\" height=\"600\">\r\n"
      "  <viewItem type=\"template\" tempType=\"tempCustom\" startTime=\"0\" duration=\"-1\" index=\"1\">\r\n"
      "    <viewItem type=\"background\" index=\"0\">\r\n"
      "  <dataInfo size=\"0\" url=\"" +
      d +
      "bg.jpg\" />\r\n"
      "  <background position=\"stretch\" backColor=\"1056816\" bgType=\"bt_Internal\" />\r\n"
      "</viewItem>\r\n"
      "    <viewItem type=\"playerArea\" rotation=\"0\" alpha=\"1\" duration=\"3\" index=\"2\">\r\n"
      "  <bounds x=\"10.5\" y=\"20\" width=\"640\" height=\"480\" scaleX=\"1\" scaleY=\"1\" />\r\n"
      "  <dataInfo size=\"0\" url=\"" +
      d +
      "area.swf\" />\r\n"
      "</viewItem>\r\n"
      "    \r\n"
      "    \r\n"
      "    <viewItem type=\"controlBar\" index=\"4\">\r\n"
      "  <bounds x=\"0\" y=\"0\" width=\"0\" height=\"0\" scaleX=\"0\" scaleY=\"0\" />\r\n"
      "  <dataInfo size=\"0\" url=\"" +
      d +
      "bar.swf\" />\r\n"
      "</viewItem>\r\n"
      "    <viewItem type=\"clip\" stratTime=\"0\" duration=\"2.5\" index=\"3\" alpha=\"1\" "
      "rotation=\"0\">\r\n"
      "      <bounds x=\"0\" y=\"0\" scaleX=\"1\" scaleY=\"1\" />\r\n"
      "      <hyperLink openType=\"_blank\" url=\"http://example.org/?a=1&amp;b=&quot;2&quot;\" />\r\n"
      "      <dataInfo size=\"0\" url=\"" +
      d +
      "clip&amp;1.swf\" />\r\n"
      "    </viewItem>\r\n"
      "    <t/>&#xd;<u/>\r\n"
      "  </viewItem>";
  // Compared as UTF-8 so a mismatch prints readable text.
  EXPECT_EQ(WideToUTF8(DesignToPlayData(&design)), expected);
}
