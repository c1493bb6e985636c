/*
 * Tests the whole project object across saving, loading and editing. A fixture starts the
 * application object in the mode each test asks for and shuts it down afterwards, and fillSample
 * builds a project with a photo, a blank slide, music and a watermark. The tests cover the saved
 * element order, round trips, decimal commas, failed and migrated loads, opening a file in the
 * other mode, album numbering, sorting and duration sums, the media folder, template names, album
 * lists and change messages.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "project/App.h"
#include "project/GlobalServices.h"
#include "project/ProjectTestSupport.h"
#include "project/RLWProj.h"
#include "vendor/QF_Log/QF_Log.h"

using namespace projtest;

namespace {

// Each test runs with an application object of the mode it asks for.
class RLWProjTest : public ::testing::Test {
 protected:
  // Shuts the application down after every test so no mode carries over into the next.
  void TearDown() override { DoneApp(); }
  static void start(BYTE mode) {
    // Any running application is shut down first, which lets one test switch modes midway.
    DoneApp();
    InitApp(mode);
  }
  static std::string log() { return ReadText(WideToUTF8(QFLogFileName())); }
  // The photo's file is written first so it points at a real file; the song file is never created.
  static void fillSample(TRLWProj& p, const TempFolder& dir) {
    WriteText(dir.path() / "a.jpg", "jpeg");
    TImageObj* photo = p.GetImages()->AddNew();
    photo->SetFileName(dir.wide() + u"a.jpg");
    photo->SetDuration(4.5);
    photo->GetDescription()->Text = u"Sunset";
    photo->GetElements()->SetXMLStr(
        u"<r><viewItem type=\"image\"><viewItems><viewItem type=\"clip\"><dataInfo "
        u"url=\"c/x.png\"/></viewItem>"
        u"</viewItems></viewItem></r>");
    TImageObj* blank = p.GetImages()->AddNew();
    blank->SetImageType(ptBlank);
    blank->GetDisplayTexts()->AddNew()->SetText(u"Hello\r\nWorld");
    p.GetBKMusics()->AddNew()->SetFileName(dir.wide() + u"song.mp3");
    p.GetWatermark()->SetTextCaption(u"© me");
    // A link's "http://" placeholder reads back as no link: start from the normal form.
    for (int i = 0; i < p.GetImages()->Count(); ++i)
      p.GetImages()->Items(i)->GetHyperlink()->SetURL(u"http://");
    p.GetExportSetting()->GetMovieEndURL()->SetURL(u"http://");
  }
};

}  // namespace

TEST_F(RLWProjTest, SavesTheElementTreeInItsFixedOrder) {
  start(1);
  TempFolder dir;
  TRLWProj p;
  fillSample(p, dir);
  ASSERT_TRUE(p.SaveProject(dir.wide() + u"show.rwp"));
  // A successful save marks the project as no longer new and stamps the current file version.
  EXPECT_FALSE(p.IsNew);
  EXPECT_EQ(p.Version, ProjectFileVersion());
  const std::string text = ReadText(dir.path() / "show.rwp");
  const char* order[] = {"<LMX version=\"",
                         "<Images>",
                         "<TImageObj>",
                         "<Duration>4.5</Duration>",
                         "<CMotion>",
                         "<StartPos>",
                         "<Elements>",
                         "<ClipArts>",
                         "<TClipArt>",
                         "<XMLStr>",
                         "<ImageType>ptImage</ImageType>",
                         "<ImageType>ptBlank</ImageType>",
                         "<DisplayTexts>",
                         "<TTextItem>",
                         "<BKMusics>",
                         "<TAudio>",
                         "<Slides",
                         "<Template>",
                         "<Design>",
                         "<PlayArea>",
                         "<OpenMovie>",
                         "<PreLoader>",
                         "<PreloaderPath>",
                         "<ExportSetting>",
                         "<MovieEndURL>",
                         "<Watermark>",
                         "<FTPInfo>",
                         "<LoopMusic>True</LoopMusic>",
                         "</LMX>"};
  // Each search begins at the previous match, so tags must appear in this order; the last check
  // pins CRLF line ends and two-space indentation per level.
  std::size_t at = 0;
  for (const char* tag : order) {
    const std::size_t next = text.find(tag, at);
    ASSERT_NE(next, std::string::npos) << "missing or out of order: " << tag;
    at = next;
  }
  EXPECT_NE(text.find("\r\n  <Images>\r\n    <TImageObj>"), std::string::npos);
}

TEST_F(RLWProjTest, RoundTripKeepsEveryPublishedProperty) {
  start(1);
  TempFolder dir;
  TRLWProj p;
  fillSample(p, dir);
  ASSERT_TRUE(p.SaveProject(dir.wide() + u"show.rwp"));
  TRLWProj back;
  ASSERT_TRUE(back.LoadProject(dir.wide() + u"show.rwp"));
  // The template falls back to the default one where its files are not installed, and
  // the link setters normalise "http://"; every other part comes back as saved.
  auto tagged = [](auto* part) {
    WideString text;
    part->AsTaggedText(text);
    return text;
  };
  // Parts are compared by their tagged text; the nested clip art and the two-line text are checked
  // directly.
  EXPECT_EQ(tagged(back.GetImages()), tagged(p.GetImages()));
  EXPECT_EQ(tagged(back.GetBKMusics()), tagged(p.GetBKMusics()));
  EXPECT_EQ(tagged(back.GetExportSetting()), tagged(p.GetExportSetting()));
  EXPECT_EQ(tagged(back.GetWatermark()), tagged(p.GetWatermark()));
  EXPECT_EQ(tagged(back.GetFTPInfo()), tagged(p.GetFTPInfo()));
  EXPECT_EQ(tagged(back.GetTemplate()->GetDesign()), tagged(p.GetTemplate()->GetDesign()));
  EXPECT_EQ(back.GetImages()->Items(0)->GetElements()->GetClipArts()->Count(), 1);
  EXPECT_EQ(back.GetImages()->Items(1)->GetDisplayTexts()->Items(0)->GetText(), u"Hello\r\nWorld");
}

TEST_F(RLWProjTest, CommaLocaleWritesAndReadsItsOwnDecimals) {
  start(1);
  DecimalSeparatorScope comma(u',');
  TempFolder dir;
  TRLWProj p;
  p.GetImages()->AddNew()->SetDuration(4.5);
  ASSERT_TRUE(p.SaveProject(dir.wide() + u"c.rwp"));
  EXPECT_NE(ReadText(dir.path() / "c.rwp").find("<Duration>4,5</Duration>"), std::string::npos);
  TRLWProj back;
  ASSERT_TRUE(back.LoadProject(dir.wide() + u"c.rwp"));
  EXPECT_EQ(back.GetImages()->Items(0)->GetDuration(), 4.5);
}

TEST_F(RLWProjTest, AFailedLoadLeavesTheProjectAsItWas) {
  start(1);
  TempFolder dir;
  TRLWProj p;
  p.GetImages()->AddNew()->SetDuration(2);
  p.FileName = u"mine.rwp";
  for (const char* bad :
       {"damaged_bool.rwp", "damaged_noversion.rwp", "damaged_truncated.rwp", "missing.rwp"}) {
    SCOPED_TRACE(bad);
    // Damaged, unversioned, truncated and missing files all fail without touching the file name or
    // the photo list.
    EXPECT_FALSE(p.LoadProject(Wide(Fixture(bad))));
    EXPECT_EQ(p.FileName, u"mine.rwp");
    ASSERT_EQ(p.GetImages()->Count(), 1);
    EXPECT_EQ(p.GetImages()->Items(0)->GetDuration(), 2);
  }
  // The failures are written to the log with this prefix.
  EXPECT_NE(log().find("EXCEPTION: Load project "), std::string::npos);
}

TEST_F(RLWProjTest, OlderFilesAreMigratedBeforeReading) {
  start(1);
  TRLWProj p;
  // The fixture is an older file, migrated before reading, so its old values arrive in their
  // current forms.
  ASSERT_TRUE(p.LoadProject(Wide(Fixture("v4_slideshow.rwp"))));
  EXPECT_EQ(p.Version, u"4.9");
  ASSERT_EQ(p.GetImages()->Count(), 1);
  TImageObj* photo = p.GetImages()->Items(0);
  EXPECT_EQ(photo->GetImageType(), ptBlank);
  // An older transition name becomes the installed movie's path, or nothing when the
  // program folder has no movie of that name.
  const WideString installed = photo->GetTransEffect();
  if (!installed.empty()) {
    EXPECT_TRUE(installed.ends_with(u"/res/Transition/Fade.swf")) << WideToUTF8(installed);
    EXPECT_TRUE(std::filesystem::exists(WideToUTF8(installed)));
  }
  EXPECT_EQ(photo->GetBKColor(), 255);
  EXPECT_TRUE(p.GetTemplate()->UseBKImage);
  EXPECT_TRUE(p.GetTemplate()->ShowPlaybar);
  EXPECT_TRUE(p.GetTemplate()->ShowCtrlbar);
  EXPECT_EQ(p.GetExportSetting()->GetPhotoQuality(), 90u);
  EXPECT_EQ(p.GetExportSetting()->GetLoopType(), ltPlayOnce);
  EXPECT_FALSE(p.GetLoopMusic());
}

TEST_F(RLWProjTest, GalleryFileOpenedInTheSlideshowEditorIsUntitled) {
  start(1);
  TRLWProj p;
  // A gallery file loads as untitled and new, with the template and play type checked below.
  ASSERT_TRUE(p.LoadProject(Wide(Fixture("v502_gallery.awp"))));
  EXPECT_EQ(p.FileName, u"");
  EXPECT_TRUE(p.IsNew);
  EXPECT_EQ(p.GetTemplate()->GetCategory(), tcSimple);
  EXPECT_EQ(p.GetTemplate()->GetID(), u"blank");
  EXPECT_EQ(p.GetExportSetting()->GetPlayType(), ptAuto);
  EXPECT_TRUE(p.GetLoopMusic());  // "loopmusic" and "true" in any case
  ASSERT_EQ(p.GetSlides()->Count(), 2);
  EXPECT_EQ(p.GetSlides()->Items(1)->GetTitle(), u"Album 7");
}

TEST_F(RLWProjTest, AlbumsAreNumberedPastTheHighestNumber) {
  start(2);
  TRLWProj p;
  TSlideList* albums = p.GetSlides();
  ASSERT_EQ(albums->Count(), 1);
  EXPECT_EQ(albums->Items(0)->GetTitle(), u"Album 1");
  albums->Items(0)->SetTitle(u"Album 7");
  albums->AddNew()->SetTitle(u"Holiday");
  // A new album's number is one above the larger of the highest number in the titles and the album
  // count: 7 against 2 gives 8, and below, no numbers against 3 albums give 4.
  EXPECT_EQ(albums->AddNew()->GetTitle(), u"Album 8");

  TRLWProj q;
  q.GetSlides()->Items(0)->SetTitle(u"Album");  // no number
  q.GetSlides()->AddNew()->SetTitle(u"x");
  q.GetSlides()->AddNew()->SetTitle(u"y");
  EXPECT_EQ(q.GetSlides()->AddNew()->GetTitle(), u"Album 4");
}

TEST_F(RLWProjTest, SortKindsAndDurations) {
  start(1);
  TRLWProj p;
  TPhotoList* photos = p.GetImages();
  const std::int64_t sizes[] = {30, 10, 20};
  const char16_t* names[] = {u"/x/b.jpg", u"/x/C.jpg", u"/x/a.jpg"};
  for (int i = 0; i < 3; ++i) {
    TImageObj* photo = photos->AddNew();
    photo->SetFileName(names[i]);
    photo->SetFileSize(sizes[i]);
    photo->SetDuration(1.4);
  }
  // Kind 3 sorts by file size, kind 0 by name regardless of case (a, b, C), and kind 9 leaves the
  // order unchanged.
  photos->SortBy(3);
  EXPECT_EQ(photos->Items(0)->GetFileSize(), 10);
  EXPECT_EQ(photos->Items(2)->GetFileSize(), 30);
  photos->SortBy(0);
  EXPECT_EQ(photos->Items(0)->GetFileName(), u"/x/a.jpg");
  EXPECT_EQ(photos->Items(2)->GetFileName(), u"/x/C.jpg");
  photos->SortBy(9);
  EXPECT_EQ(photos->Items(0)->GetFileName(), u"/x/a.jpg");

  // After the name sort index 2 is C.jpg, leaving two photos of 1.4 seconds.
  photos->Delete(2);
  EXPECT_EQ(p.GetImagesDuration(), 3);  // 2.8 rounded once
  p.GetBKMusics()->AddNew()->SetLength(1.4);
  p.GetBKMusics()->AddNew()->SetLength(1.4);
  // Photo durations are summed and then rounded, 2.8 to 3, while each music length is rounded
  // first, 1 plus 1.
  EXPECT_EQ(p.GetMusicLength(), 2);  // each rounded
}

TEST_F(RLWProjTest, EditedPhotosFollowTheirMovedMediaFolder) {
  start(1);
  TempFolder dir;
  const fs::path work = dir.path() / "work";
  WriteText(dir.path() / "src.jpg", "original");
  WriteText(work / "RLW5_edit.jpg", "edited");
  {
    TRLWProj p;
    TImageObj* photo = p.GetImages()->AddNew();
    photo->SetFileName(Wide(dir.path() / "src.jpg"));
    photo->SetOutFile(Wide(work / "RLW5_edit.jpg"));
    photo->SetEdited(true);
    // Saving copies the edited file into a Media folder beside the project file.
    ASSERT_TRUE(p.SaveProject(Wide(dir.path() / "P" / "show.rwp")));
    EXPECT_EQ(ReadText(dir.path() / "P" / "Media" / "RLW5_edit.jpg"), "edited");
  }
  fs::rename(dir.path() / "P", dir.path() / "Moved");
  TRLWProj back;
  // The project folder has moved, so the edit must be found relative to the new project file, and
  // the photo's file name follows it.
  ASSERT_TRUE(back.LoadProject(Wide(dir.path() / "Moved" / "show.rwp")));
  TImageObj* photo = back.GetImages()->Items(0);
  EXPECT_EQ(photo->GetOutFile(), Wide(dir.path() / "Moved" / "Media" / "RLW5_edit.jpg"));
  EXPECT_EQ(photo->GetFileName(), photo->GetOutFile());
}

TEST_F(RLWProjTest, AFailedMediaCopyKeepsThePhotoOnItsFile) {
  start(1);
  TempFolder dir;
  WriteText(dir.path() / "w" / "e.jpg", "edited");
  TImageObj photo;
  photo.SetOutFile(Wide(dir.path() / "w" / "e.jpg"));
  photo.SetEdited(true);
  WriteText(dir.path() / "file", "not a folder");
  // A regular file where the folder should be makes the copy fail, and the photo keeps its output
  // file.
  EXPECT_FALSE(photo.CopyToMediaFolder(Wide(dir.path() / "file")));
  EXPECT_EQ(photo.GetOutFile(), Wide(dir.path() / "w" / "e.jpg"));
}

TEST_F(RLWProjTest, TemplateNamesMustBePlainFileNames) {
  start(1);
  TTemplate t;
  // An ID with path parts falls back to blank; the template file's location depends on the
  // category.
  t.SetID(u"../../etc");
  EXPECT_EQ(t.GetID(), u"blank");
  t.SetID(u"Sunny");
  EXPECT_EQ(t.GetID(), u"Sunny");
  EXPECT_TRUE(t.GetTemplateFile().ends_with(u"Template/General/Sunny.swf"));
  t.SetCategory(tcAlbum);
  EXPECT_TRUE(t.GetTemplateFile().ends_with(u"Template/Album/Sunny/template.xml"));
}

TEST_F(RLWProjTest, GalleryProjectFreesAlbumListsOnce) {
  start(2);
  auto* p = new TRLWProj();
  // After UseAlbumLists a photo added through the project counts in GetImageCount, and the project
  // is deleted exactly once.
  p->UseAlbumLists(p->GetSlides()->Items(0));
  p->GetImages()->AddNew();
  EXPECT_EQ(p->GetImageCount(), 1);
  delete p;  // the sanitizer build catches a double free here
}

TEST_F(RLWProjTest, SlideshowOpenedInTheGalleryEditorBecomesTheFirstAlbum) {
  start(1);
  TempFolder dir;
  {
    TRLWProj show;
    show.GetImages()->AddNew()->SetOutFile(u"/x/one.jpg");
    show.GetImages()->AddNew();
    show.GetBKMusics()->AddNew()->SetFileName(u"/x/song.mp3");
    ASSERT_TRUE(show.SaveProject(dir.wide() + u"show.rwp"));
  }
  // The same file is loaded again in the other mode.
  start(2);
  TRLWProj gallery;
  ASSERT_TRUE(gallery.LoadProject(dir.wide() + u"show.rwp"));
  ASSERT_EQ(gallery.GetSlides()->Count(), 1);
  TSlideObj* album = gallery.GetSlides()->Items(0);
  EXPECT_EQ(album->GetImages()->Count(), 2);
  EXPECT_EQ(album->GetMusics()->Count(), 1);
  // The album takes both photos and the music, and its thumbnail is the first photo's output file.
  EXPECT_EQ(album->GetThumbFile(), u"/x/one.jpg");
  // The project's image list is the album's own list, not a copy.
  EXPECT_EQ(gallery.GetImages(), album->GetImages());
  EXPECT_EQ(gallery.GetImageCount(), 2);
  EXPECT_EQ(gallery.GetExportSetting()->GetPlayType(), ptManual);
  EXPECT_TRUE(gallery.IsNew);
}

TEST_F(RLWProjTest, ChangesReachTheNotifyWindowAndDuplicatesAreFound) {
  start(2);
  static int messages = 0;
  // The lambda captures nothing, so the counter is static; only project-changed messages are
  // counted.
  TRLWProj::NotifySender = [](HWND, UINT message, WPARAM, LPARAM) {
    if (message == WM_PROJECT_CHANGED) ++messages;
  };
  TRLWProj p;
  p.NotifyWindow = reinterpret_cast<HWND>(1);
  TAudio* first = p.GetSlides()->Items(0)->GetMusics()->AddNew();
  first->SetFileName(u"/m/a.mp3");
  // Adding the track and setting its file give two messages.
  EXPECT_EQ(messages, 2);
  TAudio* second = p.GetSlides()->AddNew()->GetMusics()->AddNew();
  second->SetFileName(u"/m/a.mp3");
  // second matches first while file and volume agree and is no longer found once its volume
  // differs; first, checked against album 0, gets no match.
  EXPECT_EQ(FindDuplicateMusic(&p, 1, second), first);
  EXPECT_EQ(FindDuplicateMusic(&p, 0, first), nullptr);
  second->SetVolume(50);
  EXPECT_EQ(FindDuplicateMusic(&p, 1, second), nullptr);
  // Both static hooks are reset so later tests send no messages.
  p.NotifyWindow = nullptr;
  TRLWProj::NotifySender = nullptr;
}
