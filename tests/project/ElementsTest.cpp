/*
 * Tests the setters and derived values of single project elements: text and font size checks,
 * shadow offsets, link normalisation, when audio needs converting, rebuilding decorations from a
 * view XML string, which settings notify or reach the file, default values, and motion file
 * naming. TCountingRoot counts the notifications an element sends to its root.
 */
#include <gtest/gtest.h>

#include "project/ProjSettings.h"
#include "project/ProjectTestSupport.h"

using namespace projtest;

TEST(TextItem, SettersNormaliseTextAndIgnoreBadSizes) {
  TTextItem item;
  // Two line feeds in a row come back as a single CRLF.
  item.SetText(u"a\n\nb");
  EXPECT_EQ(item.GetText(), u"a\r\nb");
  item.SetFontSize(20);
  // Zero and negative sizes are ignored, leaving 20.
  item.SetFontSize(0);
  item.SetFontSize(-3);
  EXPECT_EQ(item.GetFontSize(), 20);
  item.SetBold(true);
  item.SetUnderline(true);
  // Bold and underline together give style 17; clearing bold leaves the underline flag.
  EXPECT_EQ(item.GetStyle(), 17u);
  item.SetBold(false);
  EXPECT_FALSE(item.IsBold());
  EXPECT_TRUE(item.IsUnderline());
}

TEST(Shadow, PolarAndCartesianOffsetsStayConsistent) {
  TShadow s;
  s.SetAngle(90);
  s.SetDistance(4);
  EXPECT_NEAR(s.GetOffsetX(), 0, 1e-12);
  EXPECT_NEAR(s.GetOffsetY(), 4, 1e-12);
  // Angles are in degrees with Y growing with the angle; setting X to 3 with Y at 4 gives distance
  // 5 and angle atan2(4, 3), about 53.13.
  s.SetOffsetX(3);
  EXPECT_NEAR(s.GetDistance(), 5, 1e-12);
  EXPECT_NEAR(s.GetAngle(), 53.13, 0.01);
}

TEST(HyperLink, UrlIsNormalised) {
  const struct {
    const char16_t* in;
    const char16_t* out;
  } cases[] = {{u"example.com", u"http://example.com"},
               {u"  http://  ", u""},
               {u"http://", u""},
               {u"", u""},
               {u"mailto:a@b.c", u"mailto:a@b.c"}};
  for (const auto& c : cases) {
    // A fresh root per case keeps each count at the single notification from SetURL.
    TCountingRoot root;
    THyperLink link(&root);
    link.SetURL(c.in);
    EXPECT_EQ(link.GetURL(), c.out);
    EXPECT_EQ(root.Count, 1);  // always notifies
  }
}

TEST(Audio, NeedsConvertOnlyWhenTheSourceCannotPlayAsItIs) {
  TempFolder dir;
  WriteText(dir.path() / "a.mp3", "x");
  WriteText(dir.path() / "a.wav", "x");
  const struct {
    const char* file;
    int volume;
    bool fade;
    int begin;
    double length;
    bool needs;
  } cases[] = {
      {"a.mp3", 100, false, 0, 30, false},  {"a.mp3", 90, false, 0, 30, true},
      {"a.mp3", 100, true, 0, 30, true},    {"a.mp3", 100, false, 5, 30, true},
      {"a.mp3", 100, false, 0, 20, true},   {"a.wav", 100, false, 0, 30, true},
      {"gone.mp3", 90, true, 0, 30, false},
  };
  // Only the first case plays as it is: an existing mp3 at full volume, no fades, starting at 0
  // and lasting the whole 30 seconds; changing any one of these, or using a wav, needs conversion,
  // and a missing file never does.
  for (const auto& c : cases) {
    TAudio a;
    a.SetFileName(Wide(dir.path() / c.file));
    a.SetVolume(c.volume);
    a.SetFadeIn(c.fade);
    a.SetFadeOut(false);
    a.SetBeginTime(c.begin);
    a.SetMediaLength(30);
    a.SetLength(c.length);
    EXPECT_EQ(a.NeedsConvert(), c.needs) << c.file << " volume " << c.volume;
  }
}

TEST(Elements, XMLStrRebuildsTheDecorations) {
  TElements e;
  e.GetScenes()->AddNew();
  e.SetXMLStr(u"<root><viewItem type=\"text\"/></root>");
  EXPECT_EQ(e.GetScenes()->Count(), 1);  // no image item: untouched

  // With an image item the lists are rebuilt: textEffect items are gathered into TextStr, each
  // after a CRLF, clips become clip arts, animations scenes and sounds audio items.
  e.SetXMLStr(
      u"<root><viewItem type=\"image\"><viewItems>"
      u"<viewItem type=\"textEffect\" id=\"1\"/>"
      u"<viewItem type=\"clip\" index=\"3\"><bounds x=\"0.5\" y=\"0.25\"/><dataInfo url=\"clip/a.png\"/>"
      u"<hyperLink url=\"example.com\"/></viewItem>"
      u"<viewItem type=\"animation\"><dataInfo url=\"anim/b.swf\"/></viewItem>"
      u"<viewItem type=\"sound\" startTime=\"2.5\" duration=\"7\"><dataInfo "
      u"url=\"../../etc/passwd\"/></viewItem>"
      u"<viewItem type=\"textEffect\" id=\"2\"/>"
      u"</viewItems></viewItem></root>");
  EXPECT_EQ(e.GetTextStr(),
            u"\r\n<viewItem type=\"textEffect\" id=\"1\"/>\r\n<viewItem type=\"textEffect\" id=\"2\"/>");
  ASSERT_EQ(e.GetClipArts()->Count(), 1);
  TClipArt* clip = e.GetClipArts()->Items(0);
  EXPECT_EQ(clip->Index, 3);
  EXPECT_EQ(clip->GetX(), 0.5);
  EXPECT_EQ(clip->ScaleX, 1);  // missing scale
  EXPECT_TRUE(clip->GetHyperlink()->GetEnabled());
  EXPECT_EQ(clip->GetHyperlink()->GetURL(), u"http://example.com");
  EXPECT_NE(clip->ResFile.find(u"Resource/clip/a.png"), WideString::npos);
  // The scene added at the start is gone, so this count comes from the animation item alone.
  ASSERT_EQ(e.GetScenes()->Count(), 1);
  EXPECT_EQ(e.GetScenes()->Items(0)->GetLength(), 2);  // missing duration
  ASSERT_EQ(e.GetSounds()->Count(), 1);
  TAudio* sound = e.GetSounds()->Items(0);
  EXPECT_EQ(sound->GetBeginTime(), 0);  // 2.5 is no whole number
  EXPECT_EQ(sound->GetLength(), 7);
  EXPECT_EQ(sound->GetFileName(), u"");  // a path leaving the Resource folder is refused

  // An image item without children clears clip arts, scenes and text.
  e.SetXMLStr(u"<root><viewItem type=\"image\"><viewItems/></viewItem></root>");
  EXPECT_EQ(e.GetClipArts()->Count(), 0);
  EXPECT_EQ(e.GetScenes()->Count(), 0);
  EXPECT_EQ(e.GetTextStr(), u"");
}

TEST(Settings, NotifyOnlyWhereTheWriteAccessorDoes) {
  TCountingRoot root;
  TExportSetting ex(&root);
  TFTPInfo ftp(&root);
  const int before = root.Count;
  // Plain field writes bypass the setters and send nothing; only the setter call below notifies.
  ex.KeepRatio = false;
  ftp.Host = u"h";
  ftp.Password = u"p";
  EXPECT_EQ(root.Count, before);
  ex.SetPhotoQuality(70);
  EXPECT_EQ(root.Count, before + 1);
}

TEST(Settings, FtpPasswordNeverReachesTheFile) {
  TempFolder dir;
  TFTPInfo ftp;
  ftp.Password = u"secret";
  const WideString file = dir.wide() + u"ftp.xml";
  SaveObjectToXMLFile(&ftp, u"ftp", file);
  const std::string text = ReadText(WideToUTF8(file));
  EXPECT_EQ(text.find("secret"), std::string::npos);
  // The password is saved as an empty element, yet one present in an older file is still read.
  EXPECT_NE(text.find("<Password />"), std::string::npos) << text;
  // An older file's password is taken over.
  WriteText(dir.path() / "old.xml", "<ftp><Password>old</Password></ftp>");
  TFTPInfo back;
  LoadObjectFromXMLFile(&back, dir.wide() + u"old.xml");
  EXPECT_EQ(back.Password, u"old");
}

TEST(Settings, DefaultsAndPreloaderPath) {
  TPreloader p;
  const WideString path = p.GetPreloaderPath();
  EXPECT_TRUE(path.ends_with(u"/res/Preloaders/default.swf")) << WideToUTF8(path);
  TExportSetting ex;
  EXPECT_EQ(ex.GetSlideWidth(), 720);
  EXPECT_EQ(ex.GetLoopType(), ltReplayButton);
  TFTPInfo ftp;
  EXPECT_TRUE(ftp.PassiveMode);
  EXPECT_EQ(ftp.Port, u"21");
}

TEST(CustomMotion, NamedFilesStayInsideTheMotionFolder) {
  TCustomMotion m;
  // Names with a parent step or a separator give no file, and saving under one fails.
  EXPECT_EQ(TCustomMotion::MotionFile(u"../evil"), u"");
  EXPECT_EQ(TCustomMotion::MotionFile(u"a/b"), u"");
  EXPECT_FALSE(m.SaveToFile(u"../evil"));
  const WideString zoom = TCustomMotion::MotionFile(u"zoom");
  EXPECT_TRUE(zoom.ends_with(u"/CustomMotion/zoom.xml")) << WideToUTF8(zoom);
  m.SetEnabled(true);
  m.GetEndPos()->SetLeft(0.25f);
  // Loading a missing motion still takes the name.
  m.LoadFromFile(u"no-such-motion");
  EXPECT_EQ(m.Name, u"no-such-motion");
  EXPECT_TRUE(m.GetEnabled());  // a missing file leaves the motion as it was
}
