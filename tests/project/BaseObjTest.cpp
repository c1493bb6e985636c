/*
 * Tests the project object model: text forms of published properties, change notification, list
 * copying, XML saving and loading, and migration of older project texts. Values are found by
 * property name and converted through PropValueText and SetPropValueText, floats follow the
 * project decimal separator, saving writes properties in declaration order, and loading skips
 * unknown elements and matches names regardless of case.
 */
#include <gtest/gtest.h>

#include "platform/rtl/Exceptions.h"
#include "project/ProjSettings.h"
#include "project/ProjectTestSupport.h"

using namespace projtest;

namespace {

// Finds a published property by name on the object's class; the result is what the value-text
// calls take.
PPropInfo prop(TObject* obj, const char16_t* name) { return GetPropInfo(obj, std::u16string_view(name)); }

WideString textOf(TObject* obj, const char16_t* name) { return PropValueText(obj, prop(obj, name)); }

}  // namespace

TEST(ProjectValueText, WritesEachKindInItsFileForm) {
  // Pins '.' so the float texts are fixed; the scope restores the previous separator.
  DecimalSeparatorScope dot(u'.');
  TTextItem item;
  item.SetFontColor(0xFFFFFFFFu);
  item.SetX(0.00001);
  item.SetAlpha(0.1);
  TDescription desc;
  desc.SetFontStyle(TFontStyles{fsBold, fsItalic});
  desc.SetAlignment(taCenter);
  TBoundsF bounds;
  bounds.SetLeft(0.1f);
  TAudio audio;
  audio.SetMediaLength(1234567890123);
  const struct {
    TObject* obj;
    const char16_t* name;
    const char16_t* text;
  } cases[] = {
      {&item, u"FontColor", u"-1"},  // unsigned: the signed number of the same bits
      {&item, u"X", u"1E-5"},
      {&item, u"Alpha", u"0.1"},
      {&item, u"AutoSetFrmCount", u"False"},
      {&desc, u"FontStyle", u"fsBold,fsItalic"},
      {&desc, u"Alignment", u"taCenter"},
      {&bounds, u"Left", u"0.100000001490116"},  // a single widened exactly
      {&audio, u"MediaLength", u"1234567890123"},
      {&audio, u"FadeIn", u"True"},
  };
  // The float cases use the general form, so 0.00001 becomes 1E-5 and the widened single shows 15
  // significant digits; the boolean cases check the classes' default values.
  for (const auto& c : cases) EXPECT_EQ(textOf(c.obj, c.name), c.text) << WideToUTF8(c.name);
}

// Booleans accept True in any case but not 1 or yes; the unsigned color takes 0 to 4294967295 and
// also the signed form the writer produces; enumerations match names regardless of case, never
// ordinals; sets accept brackets, spaces and empty text; any refused text raises an Exception.
TEST(ProjectValueText, ReadsValidTextsAndRefusesOthers) {
  DecimalSeparatorScope dot(u'.');
  TTextItem item;
  TDescription desc;
  const struct {
    TObject* obj;
    const char16_t* name;
    const char16_t* text;
    bool ok;
    const char16_t* readBack;
  } cases[] = {
      {&item, u"AutoSetFrmCount", u"true", true, u"True"},
      {&item, u"AutoSetFrmCount", u"1", false, nullptr},
      {&item, u"AutoSetFrmCount", u"yes", false, nullptr},
      {&item, u"FontColor", u"4294967295", true, u"-1"},
      {&item, u"FontColor", u"-1", true, u"-1"},  // our own writer's form
      {&item, u"FontColor", u"4294967296", false, nullptr},
      {&item, u"FontSize", u"abc", false, nullptr},
      {&desc, u"Alignment", u"TACENTER", true, u"taCenter"},
      {&desc, u"Alignment", u"2", false, nullptr},
      {&desc, u"Alignment", u"taMiddle", false, nullptr},
      {&desc, u"FontStyle", u"[fsBold, fsUnderline]", true, u"fsBold,fsUnderline"},
      {&desc, u"FontStyle", u"", true, u""},
      {&desc, u"FontStyle", u"fsHeavy", false, nullptr},
      {&item, u"X", u"2.5", true, u"2.5"},
      {&item, u"X", u"x", false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(WideToUTF8(c.name) + " = " + WideToUTF8(c.text));
    if (!c.ok) {
      EXPECT_THROW(SetPropValueText(c.obj, prop(c.obj, c.name), c.text), Exception);
      continue;
    }
    SetPropValueText(c.obj, prop(c.obj, c.name), c.text);
    EXPECT_EQ(textOf(c.obj, c.name), c.readBack);
  }
}

// The writer uses the current separator, while the reader accepts either separator and exponent
// form.
TEST(ProjectValueText, FloatsFollowTheDecimalComma) {
  DecimalSeparatorScope comma(u',');
  EXPECT_EQ(ProjectFloatText(4.5), u"4,5");
  EXPECT_EQ(ParseProjectFloat(u"4,5"), 4.5);
  // A file written with a decimal point still reads under a comma locale.
  EXPECT_EQ(ParseProjectFloat(u"4.5"), 4.5);
  EXPECT_EQ(ParseProjectFloat(u"1E-5"), 0.00001);
}

// The counting root sits above the list, so changes below reach its Count; the list is freed while
// root still exists.
TEST(BaseObj, ChangesReachTheRootOnlyWhenAValueDiffers) {
  TCountingRoot root;
  auto* list = new TAudioList(&root);
  TAudio* audio = list->AddNew();  // the list's change
  EXPECT_EQ(root.Count, 1);
  audio->SetVolume(100);  // unchanged
  EXPECT_EQ(root.Count, 1);
  audio->SetVolume(90);
  EXPECT_EQ(root.Count, 2);
  EXPECT_EQ(audio->GetIndex(), 0);
  delete list;
  EXPECT_EQ(root.Count, 2);  // freeing notifies nobody
}

// copy starts with one item of its own, which Assign replaces: afterwards it holds two new items,
// distinct from the source's, owned by copy and equal in tagged text.
TEST(BaseObj, ListAssignCopiesItemsOfTheirOwnClass) {
  TTextItemList source, copy;
  TTextItem* a = source.AddNew();
  a->SetText(u"one");
  source.Add(new TTextItem());
  copy.AddNew();
  copy.Assign(&source);
  ASSERT_EQ(copy.Count(), 2);
  EXPECT_NE(copy.Items(0), a);
  EXPECT_EQ(copy.Items(0)->GetText(), u"one");
  EXPECT_EQ(copy.Items(0)->Owner(), &copy);
  WideString x, y;
  source.AsTaggedText(x);
  copy.AsTaggedText(y);
  EXPECT_EQ(x, y);
  EXPECT_EQ(x.substr(0, 11), u"<TTextItem>");
}

TEST(BaseObj, SavesEveryPropertyInDeclarationOrderAndLoadsItBack) {
  DecimalSeparatorScope dot(u'.');
  TempFolder dir;
  TWatermark mark;
  mark.SetEnabled(true);
  mark.SetWaterMarkType(wmPicture);
  mark.SetTextCaption(u"Café <&> \"quoted\"");
  mark.GetTxtFont()->SetText(u"line 1\r\nline 2");
  mark.GetTxtFont()->GetShadow()->SetAngle(45);
  mark.Width = 120;
  const WideString file = dir.wide() + u"mark.xml";
  SaveObjectToXMLFile(&mark, u"mark", file);

  std::string text = ReadText(WideToUTF8(file));
  // rfind at position 0 is a starts-with test; the three leading bytes are dropped when present so
  // the header check holds whether or not the writer adds them.
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  EXPECT_EQ(
      text.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<mark>\r\n  <Enabled>True</Enabled>\r\n", 0),
      0u)
      << text.substr(0, 200);
  const char* order[] = {"<Enabled>", "<WaterMarkType>", "<ImageFile", "<TextCaption>", "<TxtFont>",
                         "<Width>",   "<Height>",        "<Url>",      "<PosIndex>"};
  // Each search starts where the previous tag was found, so a tag that appears only earlier fails
  // the order check.
  std::size_t last = 0;
  for (const char* tag : order) {
    const std::size_t at = text.find(tag, last);
    ASSERT_NE(at, std::string::npos) << tag;
    last = at;
  }

  TWatermark back;
  LoadObjectFromXMLFile(&back, file);
  EXPECT_EQ(back.AsTaggedText(), mark.AsTaggedText());
  EXPECT_EQ(back.GetTxtFont()->GetText(), u"line 1\r\nline 2");
}

// Foo is unknown and skipped; photoquality and MOVIEENDURL match despite their case, the nested
// url goes through the link setter, which adds the scheme, and FALSE reads as false.
TEST(BaseObj, LoadingSkipsUnknownElementsAndFoldsCase) {
  TempFolder dir;
  WriteText(dir.path() / "e.xml",
            "<?xml version=\"1.0\"?><x><Foo>1</Foo><photoquality>70</photoquality>"
            "<MOVIEENDURL><url>example.com</url></MOVIEENDURL><KeepRatio>FALSE</KeepRatio></x>");
  TExportSetting s;
  LoadObjectFromXMLFile(&s, dir.wide() + u"e.xml");
  EXPECT_EQ(s.GetPhotoQuality(), 70u);
  EXPECT_EQ(s.GetMovieEndURL()->GetURL(), u"http://example.com");
  EXPECT_FALSE(s.KeepRatio);
}

// Numbers map to names by version: Category 2 is tcCustom for 5.0.2 but tcTheme for 4.9, 5.1.0 is
// left alone, and for 5.0.9 ShowPlaybar moves out of ExportSetting into a Template element.
TEST(ProjectMigration, RewritesOlderTextsByVersion) {
  const WideString v502 =
      MigrateProjectText(u"5.0.2", u"<Category>2</Category><ImageType>itBlank</ImageType>");
  EXPECT_EQ(v502, u"<Category>tcCustom</Category><ImageType>ptBlank</ImageType>");
  const WideString v49 = MigrateProjectText(u"4.9", u"<Category>2</Category><ImageType>1</ImageType>");
  EXPECT_EQ(v49, u"<Category>tcTheme</Category><ImageType>ptBlank</ImageType>");
  EXPECT_EQ(MigrateProjectText(u"5.1.0", u"<Category>2</Category>"), u"<Category>2</Category>");
  EXPECT_EQ(
      MigrateProjectText(u"5.0.9", u"<ExportSetting><ShowPlaybar>True</ShowPlaybar></ExportSetting>"),
      u"<ExportSetting></ExportSetting><Template><ShowPlaybar>True</ShowPlaybar></Template></ExportSetting>");
}

// Parts compare as numbers, so 10 ranks above 1; an empty version is below the other, and equal
// versions are not below.
TEST(ProjectMigration, VersionsCompareAsDottedNumbers) {
  EXPECT_FALSE(VersionBelow(u"5.10.0", u"5.1.0"));
  EXPECT_TRUE(VersionBelow(u"", u"5.0.0"));
  EXPECT_TRUE(VersionBelow(u"4.9", u"5.0.0"));
  EXPECT_FALSE(VersionBelow(u"5.1.0", u"5.1.0"));
  EXPECT_TRUE(VersionBelow(u"5.0.10", u"5.1.0"));
}
