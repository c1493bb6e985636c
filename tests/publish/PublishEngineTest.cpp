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
  int failures = 0;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    std::string ext = e.path().extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    bool match = false;
    for (const char* x : exts) match = match || ext == x;
    if (!match) continue;
    ++count;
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
    UseBlankTemplate(p);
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
    EXPECT_EQ(720, engine.StageWidth());
    EXPECT_EQ(720, p.GetExportSetting()->GetSlideWidth());
    EXPECT_EQ(540, p.GetExportSetting()->GetSlideHeight());
  }
  EXPECT_EQ(800, p.GetExportSetting()->GetSlideWidth());
  EXPECT_EQ(600, p.GetExportSetting()->GetSlideHeight());
  p.GetExportSetting()->SetSlideSizeType(ssCustom);
  TPublish custom(&p, nullptr);
  EXPECT_EQ(800, custom.StageWidth());
  EXPECT_EQ(600, custom.StageHeight());
}

TEST_F(PublishEngineTest, XmlFolderHoldsEveryFileAndPassesTheCheckers) {
  Start(1);
  TRLWProj p;
  FillSlideshow(p);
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
  const auto first = fs::last_write_time(exportFile);
  fs::last_write_time(exportFile, first - std::chrono::hours(1));
  ASSERT_TRUE(TPublish(&p, nullptr).Execute());
  EXPECT_EQ(first - std::chrono::hours(1), fs::last_write_time(exportFile));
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
  ASSERT_GT(movie.size(), preloader.size() + 9);
  EXPECT_TRUE(std::equal(preloader.begin(), preloader.end(), movie.begin()));
  EXPECT_EQ("$$$$$", std::string(movie.begin() + static_cast<long>(preloader.size()),
                                 movie.begin() + static_cast<long>(preloader.size()) + 5));
  // HTML page with its movie beside it.
  p.OutputPath = dir_.WPath("page.html");
  p.PublishKind = pkHtml;
  ASSERT_TRUE(TPublish(&p, nullptr).Execute());
  EXPECT_TRUE(fs::exists(dir_.Path("page.swf")));
  EXPECT_EQ(0, RunTool("xmllint --html --noout '" + dir_.Path("page.html") + "'"));
  // Executable: stub + trailer + movie + trailer.
  p.OutputPath = dir_.WPath("show.exe");
  p.PublishKind = pkExe;
  ASSERT_TRUE(TPublish(&p, nullptr).Execute());
  const Bytes exe = ReadBytes(dir_.Path("show.exe"));
  ASSERT_GT(exe.size(), 8u);
  EXPECT_EQ("RLWF", std::string(exe.end() - 4, exe.end()));
}

TEST_F(PublishEngineTest, OnlinePackageZipsTheFolderWithItsThumbnail) {
  Start(1);
  TRLWProj p;
  FillSlideshow(p);
  p.OutputPath = dir_.WPath("pkg") + u"/";
  p.PublishKind = pkOnline;
  ASSERT_TRUE(TPublish(&p, nullptr).Execute());
  EXPECT_EQ(0, RunTool("identify '" + dir_.Path("pkg/pkg.jpg") + "'"));
  EXPECT_EQ(0, RunTool("unzip -t '" + dir_.Path("pkg.zip") + "'"));
  EXPECT_EQ(0, RunTool("unzip -l '" + dir_.Path("pkg.zip") + "' | grep -q 'resource/playdata.xml'"));
}

TEST_F(PublishEngineTest, RefusedRunsAnswerFalse) {
  Start(1);
  TRLWProj empty;
  UseBlankTemplate(empty);
  empty.OutputPath = dir_.WPath("e.swf");
  EXPECT_FALSE(TPublish(&empty, nullptr).Execute());
  ASSERT_EQ(1u, Messages().size());
  EXPECT_FALSE(fs::exists(dir_.Path("e.swf")));

  // Without the player movie the run stops before touching anything.
  TRLWProj p;
  FillSlideshow(p);
  p.OutputPath = dir_.WPath("m.swf");
  const WideString program = App->ExeFolder;
  App->ExeFolder = dir_.WPath("noprogram") + u"/";
  EXPECT_FALSE(TPublish(&p, nullptr).Execute());
  App->ExeFolder = program;
  EXPECT_EQ(2u, Messages().size());
  EXPECT_FALSE(fs::exists(dir_.Path("m.swf")));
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
    EXPECT_EQ(3, total);
    if (pos == 2) running->Cancel();
  };
  ForceDeleteFile(App->PlaydataXml);
  ForceDeleteFile(App->ConfigXml);
  EXPECT_FALSE(engine.Execute());
  EXPECT_EQ((std::vector<int>{1, 2}), positions);
  EXPECT_FALSE(fs::exists(WideToUTF8(App->PlaydataXml)));
  EXPECT_FALSE(fs::exists(WideToUTF8(App->ConfigXml)));
  EXPECT_FALSE(fs::exists(dir_.Path("c.swf")));
}

}  // namespace
