/*
 * Checks the merged movie that the merge writer builds from a plan. Its layout is the preloader, a
 * $$$$$ marker, the config's length and bytes, then the parts in plan order, with a flag byte
 * after the part added with true. The fixture writes small parts that each hold their own name, so
 * a part out of place breaks the byte comparison. Further tests cover transitions shared between
 * photos and where the marker falls. They also cover failures, which must keep the earlier movie
 * and leave no temporary file.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "PublishTestUtil.h"
#include "SwfWriter.h"
#include "project/MergeFiles.h"

using namespace publish_test;

namespace {

// A scratch program folder with distinct small parts, so a misplaced part shows.
class MergeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    swfwriter::MovieOptions o;
    o.payload = "preloader";
    preloader = swfwriter::WriteMovie(o);
    WriteBytes(dir.Path("preloader.swf"), preloader);
    // 1234 bytes give the length bytes 00 00 04 D2 in Head.
    config = std::string(1234, 'c');
    WriteText(dir.Path("config.xml"), config);
    for (const char* name :
         {"style.swf", "datacontrol.swf", "player.swf", "playdata.xml", "template.swf", "frame.png",
          "fade.swf", "wipe.swf", "clip.swf", "image_0.jpg", "image_1.jpg", "image_2.jpg", "music.mp3"})
      WriteText(dir.Path(name), std::string("<") + name + ">");
  }

  // Required parts use Add and optional ones AddIfExists. The true on datacontrol.swf marks where
  // the flag byte lands in the expected layouts.
  TMergePlan BasePlan() {
    TMergePlan plan;
    plan.Preloader = dir.WPath("preloader.swf");
    plan.Config = dir.WPath("config.xml");
    plan.Add(dir.WPath("style.swf"));
    plan.AddIfExists(dir.WPath("preloaderBG.jpg"));  // absent: skipped
    plan.Add(dir.WPath("datacontrol.swf"), true);
    plan.Add(dir.WPath("player.swf"));
    plan.Add(dir.WPath("playdata.xml"));
    return plan;
  }

  Bytes Part(const char* name) { return ReadBytes(dir.Path(name)); }

  // The expected start of every merged movie: the preloader, five $ signs, the config length
  // big-endian, then the config.
  Bytes Head() {
    Bytes b = preloader;
    for (char c : std::string("$$$$$")) b.push_back(static_cast<std::uint8_t>(c));
    b.insert(b.end(), {0x00, 0x00, 0x04, 0xD2});  // 1234, most significant byte first
    b.insert(b.end(), config.begin(), config.end());
    return b;
  }

  static void Append(Bytes& b, const Bytes& part) { b.insert(b.end(), part.begin(), part.end()); }

  // The target sits in folders not yet made, so the writer must create them.
  Bytes Write(const TMergePlan& plan) {
    TMergeFiles merge(nullptr);
    merge.TargetPath = dir.WPath("out/sub/movie.swf");
    merge.ExecutePlan(plan);
    return ReadBytes(dir.Path("out/sub/movie.swf"));
  }

  ScratchDir dir;
  Bytes preloader;
  std::string config;
};

}  // namespace

TEST_F(MergeFixture, LayoutWithoutOptionalPartsIsByteExact) {
  TMergePlan plan = BasePlan();
  plan.Add(dir.WPath("template.swf"));
  // A photo with no transition and no clips adds only its image.
  plan.AddPhoto({}, {}, dir.WPath("image_0.jpg"));
  Bytes expected = Head();
  Append(expected, Part("style.swf"));
  Append(expected, Part("datacontrol.swf"));
  expected.push_back(kMergeFlagByte);
  for (const char* p : {"player.swf", "playdata.xml", "template.swf", "image_0.jpg"})
    Append(expected, Part(p));
  EXPECT_EQ(Write(plan), expected);
}

TEST_F(MergeFixture, SharedTransitionTravelsOnceBeforeItsFirstPhoto) {
  TMergePlan plan = BasePlan();
  // The missing clip nosuch.swf is left out without an error.
  plan.AddPhoto(dir.WPath("fade.swf"), {dir.WPath("clip.swf"), dir.WPath("nosuch.swf")},
                dir.WPath("image_0.jpg"));
  // FADE.SWF counts as the same transition as fade.swf, so the layout holds fade.swf once, before
  // image_0.jpg.
  plan.AddPhoto(dir.WPath("FADE.SWF"), {}, dir.WPath("image_1.jpg"));
  plan.AddPhoto(dir.WPath("fade.swf"), {}, dir.WPath("image_2.jpg"));
  plan.AddIfExists(dir.WPath("music.mp3"));
  Bytes expected = Head();
  Append(expected, Part("style.swf"));
  Append(expected, Part("datacontrol.swf"));
  expected.push_back(kMergeFlagByte);
  for (const char* p : {"player.swf", "playdata.xml", "fade.swf", "clip.swf", "image_0.jpg", "image_1.jpg",
                        "image_2.jpg", "music.mp3"})
    Append(expected, Part(p));
  EXPECT_EQ(Write(plan), expected);
}

TEST_F(MergeFixture, MarkerSitsRightAfterThePreloadersDeclaredLength) {
  Bytes out = Write(BasePlan());
  // Bytes 4 to 7 of a SWF header hold the file length, little-endian. The preloader comes first,
  // so the marker must start at that length.
  const std::uint32_t declared =
      out[4] | out[5] << 8 | out[6] << 16 | static_cast<std::uint32_t>(out[7]) << 24;
  ASSERT_GT(out.size(), declared + 5);
  EXPECT_EQ(std::string(out.begin() + declared, out.begin() + declared + 5), "$$$$$");
}

TEST_F(MergeFixture, FailuresLeaveTheEarlierMovieInPlace) {
  Write(BasePlan());
  const Bytes before = ReadBytes(dir.Path("out/sub/movie.swf"));
  WriteText(dir.Path("empty.swf"), "");
  swfwriter::MovieOptions cws;
  cws.compressed = true;
  WriteBytes(dir.Path("cws.swf"), swfwriter::WriteMovie(cws));

  // Each case breaks one part of the plan, and the error text must name the offending file.
  struct Case {
    const char* what;
    std::function<void(TMergePlan&)> change;
    const char* message;
  } cases[] = {
      {"missing export image", [&](TMergePlan& p) { p.AddPhoto({}, {}, dir.WPath("image_9.jpg")); },
       "image_9.jpg"},
      {"missing config", [&](TMergePlan& p) { p.Config = dir.WPath("none.xml"); }, "none.xml"},
      {"empty required part", [&](TMergePlan& p) { p.Add(dir.WPath("empty.swf")); }, "empty.swf"},
      {"compressed preloader", [&](TMergePlan& p) { p.Preloader = dir.WPath("cws.swf"); }, "cws.swf"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    TMergePlan plan = BasePlan();
    c.change(plan);
    try {
      Write(plan);
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    // The movie from before stays unchanged and no .part file is left.
    EXPECT_EQ(ReadBytes(dir.Path("out/sub/movie.swf")), before);
    EXPECT_FALSE(std::filesystem::exists(dir.Path("out/sub/movie.swf.part")));
  }
  try {
    TMergePlan plan = BasePlan();
    plan.AddPhoto({}, {}, dir.WPath("image_9.jpg"));
    Write(plan);
  } catch (const Exception& e) {
    // The missing-image message must equal MergeFileNotFoundText for that path.
    EXPECT_EQ(e.Message(), MergeFileNotFoundText(dir.WPath("image_9.jpg")));
  }
}
