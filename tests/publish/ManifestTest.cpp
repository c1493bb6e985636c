/*
 * Checks the publish manifest: entries are stored relative to the output folder, each at most
 * once, and paths that leave the folder are refused. Cleaning deletes only listed files and skips
 * lines that escape the folder, even ones appended to the saved manifest by hand. It removes
 * emptied folders and the manifest itself, and does nothing without a manifest.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "PublishTestUtil.h"
#include "platform/rtl/Exceptions.h"
#include "project/PublishOutput.h"

using namespace publish_test;
namespace fs = std::filesystem;

TEST(PublishManifest, CleanUpDeletesOnlyWhatThePublishMade) {
  ScratchDir dir;
  const fs::path out = dir.Root() / "out";
  fs::create_directories(out / "resource/slides");
  fs::create_directories(out / "resource/notes");
  for (const char* f : {"show.html", "show.swf", "resource/config.xml", "resource/slides/image_0.jpg",
                        "resource/notes/mine.txt", "holiday.doc"})
    WriteText((out / f).string(), f);
  WriteText(dir.Path("outside.txt"), "keep");

  TPublishManifest m(UTF8ToWide(out.string()));
  m.Add(UTF8ToWide((out / "show.html").string()));  // absolute inside the folder
  m.Add(u"show.swf");
  // Backslashes are accepted and name the same file as forward slashes.
  m.Add(u"resource\\config.xml");  // old-style delimiters
  m.Add(u"resource/slides/image_0.jpg");
  m.Add(u"show.swf");  // once only
  EXPECT_EQ(m.Files().size(), 4u);
  // A relative path climbing out and an absolute path outside both raise EArgumentException.
  EXPECT_THROW(m.Add(u"../outside.txt"), EArgumentException);
  EXPECT_THROW(m.Add(dir.WPath("outside.txt")), EArgumentException);
  m.Save();
  // A tampered manifest must still not reach outside the folder.
  std::ofstream(out / ".publish-manifest", std::ios::app)
      << "../outside.txt\n"
      << dir.Path("outside.txt") << "\nresource/../../outside.txt\n";

  // The four listed files are reported as deleted; the three appended lines add nothing.
  EXPECT_EQ(CleanPublishedFiles(UTF8ToWide(out.string())), 4);
  EXPECT_TRUE(fs::exists(dir.Path("outside.txt")));
  EXPECT_TRUE(fs::exists(out / "holiday.doc"));
  EXPECT_TRUE(fs::exists(out / "resource/notes/mine.txt"));
  // resource/slides held only image_0.jpg, so it goes, while resource/notes keeps mine.txt.
  EXPECT_FALSE(fs::exists(out / "resource/slides"));  // emptied, so removed
  EXPECT_FALSE(fs::exists(out / "show.swf"));
  EXPECT_FALSE(fs::exists(out / ".publish-manifest"));
  // Without a manifest nothing is touched.
  EXPECT_EQ(CleanPublishedFiles(UTF8ToWide(out.string())), 0);
  EXPECT_TRUE(fs::exists(out / "holiday.doc"));
}
