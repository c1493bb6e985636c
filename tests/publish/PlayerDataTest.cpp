// The player data files byte for byte against golden files, per mode and template kind,
// and the rules that every value is escaped and every number uses ".".
#include <filesystem>

#include "PublishFixture.h"
#include "project/PlayerXml.h"

using namespace publish_test;
namespace fs = std::filesystem;

namespace {

// Golden files are found through the QF_SOURCE_DIR environment variable, so a golden update writes
// into the source tree rather than the build folder.
std::string Golden(const std::string& name) {
  return std::string(std::getenv("QF_SOURCE_DIR")) + "/tests/publish/fixtures/" + name;
}

// Compares a written file with its golden file; QF_UPDATE_GOLDEN=1 rewrites the golden.
void ExpectGolden(const std::string& written, const std::string& name) {
  // The written file is read before any update, so with QF_UPDATE_GOLDEN set the golden receives
  // these exact bytes and the comparison below then passes trivially.
  const Bytes actual = ReadBytes(written);
  if (std::getenv("QF_UPDATE_GOLDEN")) WriteBytes(Golden(name), actual);
  const Bytes expected = ReadBytes(Golden(name));
  // Comparing as strings rather than byte vectors makes a failure print the two texts, with the
  // golden name appended to tell the files apart.
  EXPECT_EQ(std::string(expected.begin(), expected.end()), std::string(actual.begin(), actual.end())) << name;
  // The well-formedness check runs against the written file regardless of the golden, so a golden
  // captured from broken XML still fails here; the path is single-quoted so folders with spaces
  // survive the shell.
  EXPECT_EQ(0, RunTool("xmllint --noout '" + written + "'")) << name;
}

class PlayerDataTest : public PublishFixture {
 protected:
  // Runs the steps that lead to the data files, without the output.
  void WriteDataFiles(TRLWProj& p) {
    TPublish engine(&p, nullptr);
    // An ASSERT inside this void helper only returns from the helper, so the calling test carries
    // on and fails later at its golden comparison.
    ASSERT_TRUE(engine.PreparePlayer());
    engine.PrepareBackgroundImages();
    ASSERT_TRUE(engine.ProcessPhotos());
    // playdata.xml is written before config.xml; the layout test shows config.xml carries a
    // preloaderSize that includes the playdata file's size.
    engine.WritePlayDataXML();
    engine.WriteConfigXML();
  }
  // A slideshow with music, a text logo, a described and linked photo, motions and a
  // shared transition. The photos are PNG files, copied as they are, so every size in
  // the files is fixed.
  void FillSlideshow(TRLWProj& p) {
    UseBlankTemplate(p);
    TImageObj* a = AddPhoto(p.GetImages(), "a.png", 4, Transition(u"Fade.swf"), true);
    a->SetMotion(u"ZoomIn");
    // Ampersand and double quotes in the caption exercise attribute escaping in playdata.xml.
    a->SetCaption(u"Tom & Jerry \"live\"");
    a->SetDescEnabled(true);
    TDescription* d = a->GetDescription();
    // The text holds both an angle bracket and the sequence that closes a CDATA section, which
    // CDataText must split as shown in the escaping test.
    d->Text = u"Bold <move> ]]> end";
    d->SetFontName(u"Arial");
    d->SetFontSize(12);
    d->SetFontColor(0x0000FF);
    // Two style bits combined, 1 | 2 = 3; the description HTML test shows bit 4 producing an
    // underline tag.
    d->SetFontStyleBits(1 | 2);
    d->SetAlignmentOrd(2);
    d->Url = u"";
    a->GetHyperlink()->SetEnabled(true);
    // A scheme-less URL whose query has an ampersand, which must appear as &amp; in the files.
    a->GetHyperlink()->SetURL(u"example.com/?a=1&b=2");
    // This name differs from the first photo's transition only in case; the engine test expects
    // the two to be carried as a single file.
    TImageObj* b = AddPhoto(p.GetImages(), "b.png", 3, Transition(u"FADE.swf"), true);
    b->GetCMotion()->SetEnabled(true);
    // Float bounds are written widened to double, so 0.1f shows up as 0.100000001490116, as the
    // escaping test pins down.
    b->GetCMotion()->GetStartPos()->SetBounds(0.1f, 0.2f, 0.5f, 0.5f);
    b->GetCMotion()->GetEndPos()->SetBounds(0, 0, 1, 1);
    AddPhoto(p.GetImages(), "c.png", 5.5, Transition(u"Wipe.swf"), true);
    // The music file has fixed content, so its size in the goldens never changes.
    WriteText(dir_.Path("music.mp3"), "ID3 fixed music bytes");
    p.GetBKMusics()->AddNew()->SetFileName(dir_.WPath("music.mp3"));
    p.GetBKMusics()->MergedFile = dir_.WPath("music.mp3");
    TWatermark* logo = p.GetWatermark();
    logo->SetEnabled(true);
    logo->SetWaterMarkType(wmText);
    // Angle brackets in the logo caption have to come out as &lt; and &gt;.
    logo->SetTextCaption(u"<Studio>");
    logo->GetTxtFont()->SetFontName(u"Serif");
    logo->GetTxtFont()->SetFontSize(36);
    logo->GetTxtFont()->SetItalic(true);
    logo->GetTxtFont()->SetFontColor(0x336699);
    logo->Width = 120;
    logo->Height = 40;
    logo->SetUrl(u"http://");
    p.GetPreLoader()->SetBKImageTrans(10);
  }
};

TEST_F(PlayerDataTest, SlideshowFilesPerKind) {
  Start(1);
  // This must come before FillSlideshow: Transition() builds its paths from App->ExeFolder, which
  // this call points at the fixture program folder.
  UseFixtureProgramFolder();
  TRLWProj p;
  FillSlideshow(p);
  p.PublishKind = pkSwf;
  p.OutputPath = dir_.WPath("x.swf");
  WriteDataFiles(p);
  // Both files are written to the fixed App paths, so each later WriteDataFiles call overwrites
  // them.
  ExpectGolden(WideToUTF8(App->PlaydataXml), "slideshow_playdata.xml");
  ExpectGolden(WideToUTF8(App->ConfigXml), "slideshow_swf_config.xml");
  // For the folder kind only config.xml is compared; the playdata golden is checked once, for the
  // SWF run.
  p.PublishKind = pkFolder;
  // Folder outputs are always given with a trailing slash in these tests.
  p.OutputPath = dir_.WPath("folder") + u"/";
  WriteDataFiles(p);
  ExpectGolden(WideToUTF8(App->ConfigXml), "slideshow_folder_config.xml");
}

TEST_F(PlayerDataTest, SlideshowWithIntroEndAndBackgroundAtCustomSize) {
  Start(1);
  UseFixtureProgramFolder();
  TRLWProj p;
  UseBlankTemplate(p);
  TTemplate* tpl = p.GetTemplate();
  tpl->UseOpenEndMovie = true;
  for (TOpenEndMovie* m : {tpl->GetOpenMovie(), tpl->GetEndMovie()}) {
    m->SetDuration(3);
    for (int i = 0; i < 2; ++i) {
      // Items the movie already has are reused and only missing ones are added, so exactly two
      // texts are set however many exist at the start.
      TFunnyText* t = m->GetTexts()->Count() > i ? m->GetTexts()->GetItem(i) : m->GetTexts()->AddNew();
      // The second line's CR LF pair is written as &#xd; with the LF dropped, as the escaping test
      // shows for "one\r\ntwo".
      t->SetText(i ? u"Line one\r\nLine two" : u"Title & more");
      t->SetFontName(u"Sans");
      t->SetFontSize(20);
      t->SetAlpha(1);
      t->SetEntryEffectID(u"FadeIn");
      t->SetLeaveEffectID(u"FadeOut");
      // Placed explicitly: the default place depends on the measured text width.
      t->SetX(100 + i);
      // The .5 keeps a fractional number in the golden, checking the "." separator.
      t->SetY(50.5);
    }
  }
  WritePng(dir_.Path("bk.png"));
  tpl->UseBKImage = true;
  tpl->BKImageFile = dir_.WPath("bk.png");
  // The background image and colour are both enabled, so both settings reach the files.
  tpl->UseBKColor = true;
  tpl->BKColor = 0x112233;
  tpl->BKImageTrans = 5;
  AddPhoto(p.GetImages(), "only.png", 2, {}, true);
  // With the custom size type the stage keeps 640 x 480; the engine test shows a non-custom 800 x
  // 600 becoming 720 x 540.
  p.GetExportSetting()->SetSlideSizeType(ssCustom);
  p.GetExportSetting()->SetSlideWidth(640);
  p.GetExportSetting()->SetSlideHeight(480);
  p.PublishKind = pkExe;
  p.OutputPath = dir_.WPath("x.exe");
  WriteDataFiles(p);
  ExpectGolden(WideToUTF8(App->PlaydataXml), "slideshow_intro_playdata.xml");
  ExpectGolden(WideToUTF8(App->ConfigXml), "slideshow_intro_config.xml");
}

TEST_F(PlayerDataTest, CustomDesignSlideshow) {
  Start(1);
  UseFixtureProgramFolder();
  TRLWProj p;
  TTemplate* tpl = p.GetTemplate();
  // No blank template is used here: the custom design's own size, 800 x 600, defines the stage.
  tpl->SetCategory(tcCustom);
  TThemeDesign* d = tpl->GetDesign();
  d->SetWidth(800);
  d->SetHeight(600);
  WritePng(dir_.Path("bg.png"));
  WriteText(dir_.Path("area.swf"), "area movie");
  WriteText(dir_.Path("clip.swf"), "clip");
  d->GetBackground()->ResFile = dir_.WPath("bg.png");
  d->GetBackground()->Color = 255;
  TPlayArea* area = d->GetPlayArea();
  area->ResFile = dir_.WPath("area.swf");
  // A fractional X checks that positions use "." in the written XML.
  area->X = 10.5;
  area->Y = 20;
  area->Width = 640;
  area->Height = 480;
  area->ScaleX = area->ScaleY = 1;
  area->Depth = 2;
  d->GetThumbnail()->ResFile = dir_.WPath("missing.swf");  // left out
  TClipArt* clip = d->GetElements()->GetClipArts()->AddNew();
  clip->ResFile = dir_.WPath("clip.swf");
  clip->Index = 3;
  clip->SetLength(2.5);
  clip->GetHyperlink()->SetEnabled(true);
  // Same ampersand-in-query case as the slideshow link, here on a clip art link.
  clip->GetHyperlink()->SetURL(u"example.com/a?b=1&c=2");
  AddPhoto(p.GetImages(), "a.png", 2, {}, true);
  p.PublishKind = pkSwf;
  p.OutputPath = dir_.WPath("x.swf");
  WriteDataFiles(p);
  ExpectGolden(WideToUTF8(App->PlaydataXml), "custom_playdata.xml");
  ExpectGolden(WideToUTF8(App->ConfigXml), "custom_config.xml");
}

TEST_F(PlayerDataTest, GalleryFilesFor3DTemplate) {
  // Gallery runs use mode 2; every slideshow test uses mode 1.
  Start(2);
  UseFixtureProgramFolder();
  TRLWProj p;
  TTemplate* tpl = p.GetTemplate();
  tpl->SetCategory(tc3D);
  tpl->SetID(u"blank");
  tpl->DisplayTypeIndex = 2;
  tpl->ThumbListIndex = 3;
  tpl->ShowPlaybar = true;
  TSlideList* albums = p.GetSlides();
  while (albums->Count() < 2) albums->AddNew();
  albums->GetItem(0)->SetTitle(u"Trips & \"Tours\"");
  albums->GetItem(0)->SetDescription(u"<first>");
  albums->GetItem(1)->SetTitle(u"Home");
  AddPhoto(albums->GetItem(0)->GetImages(), "g1.png", 3, {}, true);
  AddPhoto(albums->GetItem(0)->GetImages(), "g2.png", 3, {}, true);
  AddPhoto(albums->GetItem(1)->GetImages(), "g3.png", 3, {}, true);
  WriteText(dir_.Path("song.mp3"), "ID3");
  // Both albums use the same song file, each with its own AlbumIndex.
  for (int a = 0; a < 2; ++a) {
    TAudio* s = albums->GetItem(a)->GetMusics()->AddNew();
    s->SetFileName(dir_.WPath("song.mp3"));
    s->AlbumIndex = a;
  }
  p.OutputPath = dir_.WPath("gallery") + u"/";
  WriteDataFiles(p);
  ExpectGolden(WideToUTF8(App->ConfigXml), "gallery_config.xml");
  ExpectGolden(dir_.Path("gallery/resource/album.xml"), "gallery_album.xml");
  // Album folders are numbered from 1, so album_1 is the first album and album_2 below is the
  // second.
  ExpectGolden(dir_.Path("gallery/resource/xml/album_1/slide.xml"), "gallery_slide.xml");
  ExpectGolden(dir_.Path("gallery/resource/xml/album_2/music.xml"), "gallery_music.xml");
  // An album template without background: its template folder's list and an empty line.
  tpl->SetCategory(tcAlbum);
  WriteDataFiles(p);
  ExpectGolden(WideToUTF8(App->ConfigXml), "gallery_album_template_config.xml");
}

TEST_F(PlayerDataTest, ValuesAreEscapedAndNumbersUseADot) {
  struct Case {
    WideString in, xml;
  };
  const Case cases[] = {
      {u"Tom & Jerry", u"Tom &amp; Jerry"},
      {u"say \"hi\" <b>", u"say &quot;hi&quot; &lt;b&gt;"},
      {u"one\r\ntwo\ttab", u"one&#xd;twotab"},
      {u"a\\rb", u"a&#xd;b"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.xml, XmlValue(c.in));
  // "]]>" is written as "]]" closing the section, "]]><![CDATA[" reopening it, then ">", so
  // "a]]>b" becomes "a]]]]><![CDATA[>b".
  EXPECT_EQ(u"a]]]]><![CDATA[>b", CDataText(u"a]]>b"));
  // XmlFixed2 always prints two decimals, while XmlReal prints the shortest form up to 15
  // significant digits: 4.0 gives "4", 2.5 gives "2.5".
  EXPECT_EQ(u"1.00", XmlFixed2(1));
  EXPECT_EQ(u"0.50", XmlFixed2(0.5));
  EXPECT_EQ(u"4", XmlReal(4.0));
  EXPECT_EQ(u"2.5", XmlReal(2.5));
  // 0.1f widened to double is 0.1000000014901161..., and 15 significant digits give the string
  // shown.
  EXPECT_EQ(u"0.100000001490116", XmlReal(0.1f));
}

TEST_F(PlayerDataTest, DescriptionHtmlLinksAndWraps) {
  Start(1);
  TDescription d;
  d.SetFontName(u"Arial");
  d.SetFontSize(10);
  d.SetFontColor(0x00FF00);
  d.Text = u"  ";
  // Text that is only whitespace yields an empty string, not an empty font tag.
  EXPECT_EQ(u"", DescriptionToHtml(&d));
  d.Text = u"Hi & bye";
  d.Url = u"http://";
  EXPECT_EQ(u"<font face=\"Arial\" color=\"#00FF00\" size=\"12\">Hi &amp; bye</font>", DescriptionToHtml(&d));
  d.Url = u"";
  d.SetFontStyleBits(4);
  d.SetAlignmentOrd(1);
  EXPECT_EQ(
      u"<a href=\"http://\" target=\"_blank\"><p align=\"right\"><u><font face=\"Arial\" color=\"#00FF00\" "
      u"size=\"12\">Hi &amp; bye</font></u></p></a>",
      DescriptionToHtml(&d));
}

}  // namespace
