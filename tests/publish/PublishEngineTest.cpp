// The publishing engine run end to end from a small project: every output kind, checked
// by tools no one here wrote, and the failure paths (empty project, missing player,
// cancel).
#include <filesystem>

#include "PublishFixture.h"
#include "project/MergeFiles.h"

using namespace publish_test;
namespace fs = std::filesystem;

namespace {

// Runs a checker over every file below root whose extension is one of exts.
int CheckAll(const fs::path& root, std::initializer_list<const char*> exts, const std::string& tool,
             int& count) {
  // count is only increased, never reset, so callers start it at zero and read how many files were
  // checked.
  int failures = 0;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    std::string ext = e.path().extension().string();
    // Extensions are lowercased first, so "C.PNG" matches ".png".
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    bool match = false;
    for (const char* x : exts) match = match || ext == x;
    if (!match) continue;
    ++count;
    // Every file gets its own tool run and a failure does not stop the walk, so each rejected file
    // is reported.
    if (RunTool(tool + " '" + e.path().string() + "'") != 0) {
      ADD_FAILURE() << tool << " rejects " << e.path();
      ++failures;
    }
  }
  return failures;
}

class PublishEngineTest : public PublishFixture {
 protected:
  void FillSlideshow(TRLWProj& p) {
    // No fixture program folder here, so Transition() points into whatever program folder InitApp
    // set up.
    UseBlankTemplate(p);
    // The first two photos are BMPs and the third a PNG; the folder test expects image_0.jpg and
    // image_2.png from them.
    AddPhoto(p.GetImages(), "a.bmp", 4, Transition(u"Fade.swf"));
    AddPhoto(p.GetImages(), "b.bmp", 3, Transition(u"FADE.swf"));
    AddPhoto(p.GetImages(), "c.png", 5, Transition(u"Wipe.swf"), true);
  }
  // Every kind of file of a published folder passes its outside checker.
  void CheckFolder(const fs::path& root) {
    int swf = 0, xml = 0, pic = 0;
    EXPECT_EQ(0, CheckAll(root, {".swf"},
                          std::string(std::getenv("QF_SOURCE_DIR")) + "/tests/publish/check_swf.sh", swf));
    EXPECT_EQ(0, CheckAll(root, {".xml"}, "xmllint --noout", xml));
    EXPECT_EQ(0, CheckAll(root, {".jpg", ".png"}, "identify", pic));
    // Each count must be positive, so a folder lacking any kind of file cannot pass its checker
    // vacuously.
    EXPECT_GT(swf, 0);
    EXPECT_GT(xml, 0);
    EXPECT_GT(pic, 0);
  }
};

TEST_F(PublishEngineTest, StageSizeIsSetForTheRunAndRestoredAfterIt) {
  Start(1);
  TRLWProj p;
  p.GetExportSetting()->SetSlideWidth(800);
  p.GetExportSetting()->SetSlideHeight(600);
  {
    TPublish engine(&p, nullptr);
    // While the engine lives, a non-custom 800 x 600 is set to 720 x 540 (both scaled by 0.9) in
    // the export setting itself.
    EXPECT_EQ(720, engine.StageWidth());
    EXPECT_EQ(720, p.GetExportSetting()->GetSlideWidth());
    EXPECT_EQ(540, p.GetExportSetting()->GetSlideHeight());
  }
  EXPECT_EQ(800, p.GetExportSetting()->GetSlideWidth());
  EXPECT_EQ(600, p.GetExportSetting()->GetSlideHeight());
  p.GetExportSetting()->SetSlideSizeType(ssCustom);
  // With the custom size type the engine keeps the project's 800 x 600.
  TPublish custom(&p, nullptr);
  EXPECT_EQ(800, custom.StageWidth());
  EXPECT_EQ(600, custom.StageHeight());
}

TEST_F(PublishEngineTest, XmlFolderHoldsEveryFileAndPassesTheCheckers) {
  Start(1);
  TRLWProj p;
  FillSlideshow(p);
  // A space in the folder name tests quoting; the page and the movie are named after the folder.
  p.OutputPath = dir_.WPath("Album One") + u"/";
  p.PublishKind = pkFolder;
  TPublish engine(&p, nullptr);
  ASSERT_TRUE(engine.Execute());
  const fs::path root = dir_.Root() / "Album One";
  for (const char* f : {"Album One.html", "Album One.swf", "resource/config.xml", "resource/playdata.xml",
                        "resource/player.swf", "resource/datacontrol.swf", "resource/default.swf",
                        "resource/blank.swf", "resource/slides/image_0.jpg", "resource/slides/image_2.png",
                        "resource/trans/Fade.swf", "resource/trans/Wipe.swf", ".qfpublish"})
    EXPECT_TRUE(fs::exists(root / f)) << f;
  // Fade.swf and FADE.swf are one file: carried once.
  EXPECT_FALSE(fs::exists(root / "resource/trans/FADE.swf"));
  // The data-control movie carries its flag byte, and config.xml counts it.
  EXPECT_EQ(fs::file_size(root / "resource/datacontrol.swf"),
            fs::file_size(fs::path(WideToUTF8(App->ExeFolder)) / "res/DataControlXMLMode.swf") + 1);
  // Once the per-file checks pass, the page is checked separately in HTML mode, since it is not
  // strict XML.
  CheckFolder(root);
  EXPECT_EQ(0, RunTool("xmllint --html --noout '" + (root / "Album One.html").string() + "'"));
}

TEST_F(PublishEngineTest, SecondPublishReusesExportPicturesUntilTheQualityChanges) {
  Start(1);
  TRLWProj p;
  FillSlideshow(p);
  p.OutputPath = dir_.WPath("out") + u"/";
  p.PublishKind = pkFolder;
  ASSERT_TRUE(TPublish(&p, nullptr).Execute());
  const std::string exportFile = WideToUTF8(p.GetImages()->GetItem(0)->GetExportFile());
  // The export file's time is moved back one hour, so a rewrite shows up as a changed time even on
  // filesystems with coarse timestamps.
  const auto first = fs::last_write_time(exportFile);
  fs::last_write_time(exportFile, first - std::chrono::hours(1));
  ASSERT_TRUE(TPublish(&p, nullptr).Execute());
  // An unchanged time means the second run reused the picture instead of exporting it again.
  EXPECT_EQ(first - std::chrono::hours(1), fs::last_write_time(exportFile));
  // Changing the quality must force a new export, so the time no longer matches the shifted value.
  p.GetExportSetting()->SetPhotoQuality(40);
  ASSERT_TRUE(TPublish(&p, nullptr).Execute());
  EXPECT_NE(first - std::chrono::hours(1), fs::last_write_time(exportFile));
}

TEST_F(PublishEngineTest, SingleFileKindsWriteMovieExecutableAndPage) {
  Start(1);
  TRLWProj p;
  FillSlideshow(p);
  // SWF movie straight at the output path.
  p.OutputPath = dir_.WPath("movie.swf");
  p.PublishKind = pkSwf;
  ASSERT_TRUE(TPublish(&p, nullptr).Execute());
  const Bytes movie = ReadBytes(dir_.Path("movie.swf"));
  const Bytes preloader = ReadBytes(WideToUTF8(App->PreloaderSwf));
  // The movie must exceed the preloader by more than the 5 marker bytes plus the 4-byte length
  // prefix shown in the layout test.
  ASSERT_GT(movie.size(), preloader.size() + 9);
  EXPECT_TRUE(std::equal(preloader.begin(), preloader.end(), movie.begin()));
  // Right after the preloader's own bytes comes the five-dollar-sign marker.
  EXPECT_EQ("$$$$$", std::string(movie.begin() + static_cast<long>(preloader.size()),
                                 movie.begin() + static_cast<long>(preloader.size()) + 5));
  // HTML page with its movie beside it.
  p.OutputPath = dir_.WPath("page.html");
  p.PublishKind = pkHtml;
  ASSERT_TRUE(TPublish(&p, nullptr).Execute());
  // The HTML kind writes its movie beside the page, named after it.
  EXPECT_TRUE(fs::exists(dir_.Path("page.swf")));
  EXPECT_EQ(0, RunTool("xmllint --html --noout '" + dir_.Path("page.html") + "'"));
  // Executable: stub + trailer + movie + trailer.
  p.OutputPath = dir_.WPath("show.exe");
  p.PublishKind = pkExe;
  ASSERT_TRUE(TPublish(&p, nullptr).Execute());
  const Bytes exe = ReadBytes(dir_.Path("show.exe"));
  ASSERT_GT(exe.size(), 8u);
  // Only the final four bytes of the executable are checked here.
  EXPECT_EQ("RLWF", std::string(exe.end() - 4, exe.end()));
}

TEST_F(PublishEngineTest, OnlinePackageZipsTheFolderWithItsThumbnail) {
  Start(1);
  TRLWProj p;
  FillSlideshow(p);
  p.OutputPath = dir_.WPath("pkg") + u"/";
  // The online kind zips the published folder to pkg.zip beside it and puts a thumbnail named
  // after the folder inside.
  p.PublishKind = pkOnline;
  ASSERT_TRUE(TPublish(&p, nullptr).Execute());
  EXPECT_EQ(0, RunTool("identify '" + dir_.Path("pkg/pkg.jpg") + "'"));
  EXPECT_EQ(0, RunTool("unzip -t '" + dir_.Path("pkg.zip") + "'"));
  // Because RunTool redirects the whole pipeline, grep's exit status decides the result: zero only
  // if the listing names playdata.xml.
  EXPECT_EQ(0, RunTool("unzip -l '" + dir_.Path("pkg.zip") + "' | grep -q 'resource/playdata.xml'"));
}

TEST_F(PublishEngineTest, RefusedRunsAnswerFalse) {
  Start(1);
  TRLWProj empty;
  UseBlankTemplate(empty);
  empty.OutputPath = dir_.WPath("e.swf");
  // A project without photos is refused, reporting one message and writing no output.
  EXPECT_FALSE(TPublish(&empty, nullptr).Execute());
  ASSERT_EQ(1u, Messages().size());
  EXPECT_FALSE(fs::exists(dir_.Path("e.swf")));

  // A folder kind without a folder is refused rather than written into the current folder.
  TRLWProj nowhere;
  // This project has photos but no OutputPath.
  FillSlideshow(nowhere);
  nowhere.PublishKind = pkFolder;
  EXPECT_FALSE(TPublish(&nowhere, nullptr).Execute());

  // Without the player movie the run stops before touching anything.
  TRLWProj p;
  FillSlideshow(p);
  p.OutputPath = dir_.WPath("m.swf");
  const WideString program = App->ExeFolder;
  // Pointing the program folder at a nonexistent path removes the player movie; it is restored
  // right after, before any assertion can stop the test.
  App->ExeFolder = dir_.WPath("noprogram") + u"/";
  EXPECT_FALSE(TPublish(&p, nullptr).Execute());
  App->ExeFolder = program;
  // The second and third refusals together add one message to the first.
  EXPECT_EQ(2u, Messages().size());
  EXPECT_FALSE(fs::exists(dir_.Path("m.swf")));
}

TEST_F(PublishEngineTest, PauseKeepsPumpingUntilResumed) {
  Start(1);
  TRLWProj p;
  FillSlideshow(p);
  p.OutputPath = dir_.WPath("p.swf");
  TPublish engine(&p, nullptr);
  // The callbacks are lambdas without captures, so the state they share with the test lives in
  // these statics.
  static TPublish* running;
  static int pumps;
  running = &engine;
  pumps = 0;
  engine.OnProgress = [](const WideString&, int pos, int, bool) {
    // The first photo's progress pauses the run; Execute then keeps calling PumpMessages until
    // something resumes it.
    if (pos == 1) running->Pause();
  };
  auto* saved = TPublish::PumpMessages;
  // The owner's Resume arrives through the message pump, here on the fifth message.
  TPublish::PumpMessages = [] {
    if (++pumps == 5) running->Resume();
  };
  const bool ok = engine.Execute();
  // The saved pump is restored before the expectations, so it is back in place even when they
  // fail.
  TPublish::PumpMessages = saved;
  EXPECT_TRUE(ok);
  EXPECT_EQ(6, pumps);  // one before each photo, plus three while paused
}

TEST_F(PublishEngineTest, CancelDuringThePhotosWritesNoDataFiles) {
  Start(1);
  TRLWProj p;
  FillSlideshow(p);
  p.OutputPath = dir_.WPath("c.swf");
  TPublish engine(&p, nullptr);
  static TPublish* running;
  static std::vector<int> positions;
  running = &engine;
  positions.clear();
  engine.OnProgress = [](const WideString&, int pos, int total, bool) {
    positions.push_back(pos);
    // Every report gives the total of three photos.
    EXPECT_EQ(3, total);
    // Cancelling at the second photo means the third is never reported and Execute answers false.
    if (pos == 2) running->Cancel();
  };
  // Both data files are deleted first, so their absence afterwards proves this run wrote neither.
  ForceDeleteFile(App->PlaydataXml);
  ForceDeleteFile(App->ConfigXml);
  EXPECT_FALSE(engine.Execute());
  EXPECT_EQ((std::vector<int>{1, 2}), positions);
  EXPECT_FALSE(fs::exists(WideToUTF8(App->PlaydataXml)));
  EXPECT_FALSE(fs::exists(WideToUTF8(App->ConfigXml)));
  EXPECT_FALSE(fs::exists(dir_.Path("c.swf")));
}

}  // namespace

namespace {

class PublishLayoutTest : public PublishFixture {};

// Joins byte blocks in the given order.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST_F(PublishLayoutTest, ContainerOfAProjectFollowsTheLayout) {
  Start(1);
  UseFixtureProgramFolder();
  TRLWProj p;
  UseBlankTemplate(p);
  AddPhoto(p.GetImages(), "a.png", 4, Transition(u"Fade.swf"), true);
  AddPhoto(p.GetImages(), "b.png", 3, Transition(u"FADE.swf"), true);
  // The second photo's transition differs from the first only in case, so the container holds that
  // movie once, before photo 0.
  AddPhoto(p.GetImages(), "c.png", 5, Transition(u"Wipe.swf"), true);
  WriteText(dir_.Path("music.mp3"), "ID3 music");
  p.GetBKMusics()->AddNew()->SetFileName(dir_.WPath("music.mp3"));
  p.GetBKMusics()->MergedFile = dir_.WPath("music.mp3");
  p.OutputPath = dir_.WPath("out/movie.swf");
  p.PublishKind = pkSwf;
  ASSERT_TRUE(TPublish(&p, nullptr).Execute());
  auto file = [](const WideString& f) { return ReadBytes(WideToUTF8(f)); };
  const WideString res = App->ExeFolder + u"res/";
  const Bytes config = file(App->ConfigXml);
  // The config length is written big-endian in four bytes; a 300-byte config, for example, gives
  // 00 00 01 2C.
  const auto n = static_cast<std::uint32_t>(config.size());
  const Bytes prefix{static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                     static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
  const Bytes expected =
      Cat({file(App->PreloaderSwf), Bytes{'$', '$', '$', '$', '$'}, prefix, config,
           file(res + u"Preloaders/default.swf"), file(res + u"DataControlSWFMode.swf"), Bytes{1},
           file(App->PlayerSwf), file(App->PlaydataXml), file(dir_.WPath("music.mp3")),
           file(App->ExeFolder + u"Template/General/blank.swf"), file(res + u"Transition/Fade.swf"),
           file(p.GetImages()->GetItem(0)->GetExportFile()), file(p.GetImages()->GetItem(1)->GetExportFile()),
           file(res + u"Transition/Wipe.swf"), file(p.GetImages()->GetItem(2)->GetExportFile())});
  EXPECT_EQ(expected, ReadBytes(dir_.Path("out/movie.swf")));
  // The preload size counts exactly the parts the preloader waits for.
  const std::string text(config.begin(), config.end());
  // The preload size covers playdata, player, template, music and the first photo only, not the
  // transitions or the pieces before the player.
  const std::int64_t preload = static_cast<std::int64_t>(
      file(App->PlaydataXml).size() + file(App->PlayerSwf).size() +
      file(App->ExeFolder + u"Template/General/blank.swf").size() + file(dir_.WPath("music.mp3")).size() +
      file(p.GetImages()->GetItem(0)->GetExportFile()).size());
  // The number is searched for as text in the raw config bytes.
  EXPECT_NE(std::string::npos, text.find("preloaderSize=\"" + std::to_string(preload) + "\""));
}

TEST_F(PublishLayoutTest, MissingExportPictureEndsThePublishNamingTheFile) {
  Start(1);
  UseFixtureProgramFolder();
  TRLWProj p;
  UseBlankTemplate(p);
  AddPhoto(p.GetImages(), "a.png", 4, {}, true);
  p.OutputPath = dir_.WPath("movie.swf");
  TPublish engine(&p, nullptr);
  // The steps are run one by one so that the export file can be removed between the photo step and
  // the merge.
  ASSERT_TRUE(engine.PreparePlayer());
  ASSERT_TRUE(engine.ProcessPhotos());
  engine.WritePlayDataXML();
  engine.WriteConfigXML();
  const WideString exportFile = p.GetImages()->GetItem(0)->GetExportFile();
  ForceDeleteFile(exportFile);
  try {
    // MergeFiles is expected to throw an Exception naming the missing file; if it returns instead,
    // FAIL records the failure.
    engine.MergeFiles();
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_NE(WideString::npos, e.Message().find(exportFile));
  }
  // The merge failure must leave no movie behind at the output path.
  EXPECT_FALSE(std::filesystem::exists(dir_.Path("movie.swf")));
}

TEST_F(PublishLayoutTest, RepublishRemovesOnlyWhatTheLastPublishMade) {
  Start(1);
  TRLWProj p;
  UseBlankTemplate(p);
  AddPhoto(p.GetImages(), "a.bmp", 2, {});
  AddPhoto(p.GetImages(), "b.bmp", 2, {});
  p.OutputPath = dir_.WPath("site") + u"/";
  p.PublishKind = pkFolder;
  ASSERT_TRUE(TPublish(&p, nullptr).Execute());
  // Files the user adds inside the output, at the top level and inside resource, must survive the
  // next run.
  WriteText(dir_.Path("site/notes.txt"), "mine");
  WriteText(dir_.Path("site/resource/keep.txt"), "mine too");
  ASSERT_TRUE(std::filesystem::exists(dir_.Path("site/resource/slides/image_1.jpg")));
  // With photo 1 removed, the second run no longer makes image_1.jpg and has to delete the copy
  // from the first run.
  p.GetImages()->Delete(1);
  ASSERT_TRUE(TPublish(&p, nullptr).Execute());
  EXPECT_FALSE(std::filesystem::exists(dir_.Path("site/resource/slides/image_1.jpg")));
  EXPECT_TRUE(std::filesystem::exists(dir_.Path("site/resource/slides/image_0.jpg")));
  EXPECT_TRUE(std::filesystem::exists(dir_.Path("site/notes.txt")));
  EXPECT_TRUE(std::filesystem::exists(dir_.Path("site/resource/keep.txt")));
}

TEST_F(PublishLayoutTest, GalleryFolderEndToEnd) {
  Start(2);
  TRLWProj p;
  TTemplate* tpl = p.GetTemplate();
  tpl->SetCategory(tcSimple);
  tpl->SetID(u"blank");
  TSlideList* albums = p.GetSlides();
  while (albums->Count() < 2) albums->AddNew();
  AddPhoto(albums->GetItem(0)->GetImages(), "g1.bmp", 3, {});
  AddPhoto(albums->GetItem(0)->GetImages(), "g2.png", 3, {}, true);
  AddPhoto(albums->GetItem(1)->GetImages(), "g3.bmp", 3, {});
  // The cover picture, 200 x 150, is expected to show up as the first album's thumb.jpg.
  WriteBmp(dir_.Path("cover.bmp"), 200, 150, 4);
  albums->GetItem(0)->SetThumbFile(dir_.WPath("cover.bmp"));
  WriteText(dir_.Path("song.mp3"), "ID3");
  for (int a = 0; a < 2; ++a) {
    TAudio* s = albums->GetItem(a)->GetMusics()->AddNew();
    s->SetFileName(dir_.WPath("song.mp3"));
    // Each song's output file is the song itself.
    s->OutFile = dir_.WPath("song.mp3");
  }
  std::vector<int> seen;
  static std::vector<int>* positions;
  positions = &seen;
  p.OutputPath = dir_.WPath("gal") + u"/";
  TPublish engine(&p, nullptr);
  engine.OnProgress = [](const WideString&, int pos, int, bool) { positions->push_back(pos); };
  ASSERT_TRUE(engine.Execute());
  // One progress report per photo, numbered across both albums: 1, 2, 3.
  EXPECT_EQ((std::vector<int>{1, 2, 3}), seen);
  const std::filesystem::path root = dir_.Root() / "gal";
  // Album folders count from 1 and images inside each album from 0: album_1/image_1.png is g2,
  // kept as PNG, and album_2/image_0.jpg is g3; music files count albums from 0.
  for (const char* f : {"gal.html", "gal.swf", "resource/config.xml", "resource/album.xml",
                        "resource/xml/album_1/slide.xml", "resource/xml/album_1/music.xml",
                        "resource/res/others/datacontrol.swf", "resource/res/others/player.swf",
                        "resource/res/others/template/blank.swf", "resource/res/images/album_1/thumb.jpg",
                        "resource/res/images/album_1/thumb_1.jpg", "resource/res/images/album_1/image_1.png",
                        "resource/res/images/album_2/image_0.jpg", "resource/res/music/album_0_0.mp3"})
    EXPECT_TRUE(std::filesystem::exists(root / f)) << f;
  // The template's settings file stays behind; the second album's equal song is not copied.
  EXPECT_FALSE(std::filesystem::exists(root / "resource/res/others/template/blank.ini"));
  EXPECT_FALSE(std::filesystem::exists(root / "resource/res/music/album_1_0.mp3"));
  int swf = 0, xml = 0, pic = 0;
  EXPECT_EQ(0, CheckAll(root, {".swf"},
                        std::string(std::getenv("QF_SOURCE_DIR")) + "/tests/publish/check_swf.sh", swf));
  EXPECT_EQ(0, CheckAll(root, {".xml"}, "xmllint --noout", xml));
  EXPECT_EQ(0, CheckAll(root, {".jpg", ".png"}, "identify", pic));
  // The exact picture count catches both missing and extra pictures in the gallery.
  EXPECT_EQ(7, pic);
}

}  // namespace

namespace {

class PublishKindsTest : public PublishFixture {};

TEST_F(PublishKindsTest, PreviewMovieHasNoPreloadWait) {
  Start(1);
  UseFixtureProgramFolder();
  TRLWProj p;
  UseBlankTemplate(p);
  AddPhoto(p.GetImages(), "a.png", 2, {}, true);
  p.PublishKind = pkPreview;
  // The preview goes to the work folder under a fixed name.
  p.OutputPath = App->WorkFolder + u"RLW5_TEMP_PREVIEWALL.swf";
  // At another stage size the preloader is rewritten and must still lead the container.
  p.GetExportSetting()->SetSlideSizeType(ssCustom);
  p.GetExportSetting()->SetSlideWidth(640);
  p.GetExportSetting()->SetSlideHeight(480);
  ASSERT_TRUE(TPublish(&p, nullptr).Execute());
  EXPECT_TRUE(std::filesystem::exists(WideToUTF8(p.OutputPath)));
  // The preloader rewritten for the 640 x 480 stage must still parse as a SWF movie.
  EXPECT_TRUE(SwfParserAccepts(WideToUTF8(App->PreloaderSwf)));
  const Bytes config = ReadBytes(WideToUTF8(App->ConfigXml));
  // A preview never waits for preloading, so the preload size is zero.
  EXPECT_NE(std::string::npos, std::string(config.begin(), config.end()).find("preloaderSize=\"0\""));
}

TEST_F(PublishKindsTest, FailedOutputMakesTheRunFail) {
  Start(1);
  UseFixtureProgramFolder();  // no stand-alone player in this program folder
  TRLWProj p;
  UseBlankTemplate(p);
  AddPhoto(p.GetImages(), "a.png", 2, {}, true);
  p.PublishKind = pkExe;
  p.OutputPath = dir_.WPath("show.exe");
  EXPECT_FALSE(TPublish(&p, nullptr).Execute());
  EXPECT_FALSE(std::filesystem::exists(dir_.Path("show.exe")));
  // A failed run leaves neither the output nor its .part file.
  EXPECT_FALSE(std::filesystem::exists(dir_.Path("show.exe.part")));
}

TEST_F(PublishKindsTest, OnlyALowerCasePngStaysPng) {
  Start(1);
  TRLWProj p;
  UseBlankTemplate(p);
  struct Case {
    const char* name;
    bool png;
    const char* exportExt;
  };
  const Case cases[] = {
      {"lower.png", true, ".png"}, {"upper.PNG", true, ".jpg"}, {"photo.bmp", false, ".jpg"}};
  for (const Case& c : cases) AddPhoto(p.GetImages(), c.name, 2, {}, c.png);
  p.PublishKind = pkFolder;
  p.OutputPath = dir_.WPath("f") + u"/";
  ASSERT_TRUE(TPublish(&p, nullptr).Execute());
  for (int i = 0; i < 3; ++i) {
    const std::string image = dir_.Path("f/resource/slides/image_" + std::to_string(i) + cases[i].exportExt);
    EXPECT_TRUE(std::filesystem::exists(image)) << cases[i].name;
    // Each exported picture must also be readable by an image tool.
    EXPECT_EQ(0, RunTool("identify '" + image + "'")) << cases[i].name;
  }
}

}  // namespace
