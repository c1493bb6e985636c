#include <gtest/gtest.h>

#include <cstdint>

#include "AppTestSupport.h"
#include "foundation/MultiLang.h"
#include "platform/testkit/Responders.h"
#include "project/GlobalServices.h"
#include "project/RLWProj.h"

using namespace apptest;

namespace {

void put16(std::string& s, unsigned v) { s += char(v & 0xFF), s += char((v >> 8) & 0xFF); }
void put32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s += char((v >> (8 * i)) & 0xFF);
}

// A 2 x 2 bitmap of 24 bits per pixel.
std::string tinyBitmap() {
  std::string s = "BM";
  put32(s, 54 + 16), put32(s, 0), put32(s, 54);
  put32(s, 40), put32(s, 2), put32(s, 2), put16(s, 1), put16(s, 24);
  put32(s, 0), put32(s, 16), put32(s, 2835), put32(s, 2835), put32(s, 0), put32(s, 0);
  return s + std::string(16, '\x7f');  // two rows of 6 bytes, padded to 8
}

// Half a second of 16-bit mono silence at 8 kHz.
std::string shortWave() {
  const std::uint32_t bytes = 8000;
  std::string s = "RIFF";
  put32(s, 36 + bytes);
  s += "WAVEfmt ";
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
  for (const auto& c : types) EXPECT_EQ(TemplateCategoryToTempType(c.category), c.text);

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
  EXPECT_EQ(AlbumListPositionToStr(nullptr), u"");
}

TEST(EditorHelpers, CheckPictureFileTellsTheUserOnce) {
  TempFolder t;
  WriteText(t.path() / "ok.bmp", tinyBitmap());
  WriteText(t.path() / "bad.jpg", "no picture here");
  WriteText(t.path() / "Languages/Texts.xml",
            "<LanguageResource name='LMX'><Strings><DLG_CAPTION>Editor</DLG_CAPTION>"
            "<MSG_IMAGE_INVALID>Cannot open %s</MSG_IMAGE_INVALID></Strings></LanguageResource>");
  InitLanguages(t.wide() + u"Languages/*.xml");
  ASSERT_TRUE(SelectLanguage(u"LMX"));
  qf::testkit::MessageBoxResponder boxes;
  EXPECT_TRUE(CheckPictureFile(nullptr, t.wide() + u"ok.bmp"));
  EXPECT_TRUE(boxes.Shown().empty());
  for (const char16_t* name : {u"bad.jpg", u"missing.png"}) {
    EXPECT_FALSE(CheckPictureFile(nullptr, t.wide() + name));
    ASSERT_FALSE(boxes.Shown().empty());
    EXPECT_EQ(boxes.Shown().back().text, u"Cannot open " + t.wide() + name);
    EXPECT_EQ(boxes.Shown().back().caption, u"Editor");
    EXPECT_EQ(boxes.Shown().back().type, UINT(MB_ICONINFORMATION));
  }
  EXPECT_EQ(boxes.Shown().size(), 2u);
  // A language text with a specifier that does not fit a file name is not trusted.
  WriteText(t.path() / "Languages/Texts.xml",
            "<LanguageResource name='LMX'><Strings>"
            "<MSG_IMAGE_INVALID>Bad %d picture</MSG_IMAGE_INVALID></Strings></LanguageResource>");
  InitLanguages(t.wide() + u"Languages/*.xml");
  ASSERT_TRUE(SelectLanguage(u"LMX"));
  EXPECT_FALSE(CheckPictureFile(nullptr, t.wide() + u"bad.jpg"));
  EXPECT_EQ(boxes.Shown().back().text, u"Bad %d picture " + t.wide() + u"bad.jpg");
  InitLanguages(t.wide() + u"none/*.xml");
}

TEST(EditorHelpers, MediaDuration) {
  TempFolder t;
  WriteText(t.path() / "tone.wav", shortWave());
  WriteText(t.path() / "notes.txt", "not a sound");
  EXPECT_NEAR(GetMediaDuration(t.wide() + u"tone.wav"), 0.5, 0.001);
  EXPECT_EQ(GetMediaDuration(t.wide() + u"notes.txt"), 0);
  EXPECT_EQ(GetMediaDuration(t.wide() + u"missing.mp3"), 0);
}
