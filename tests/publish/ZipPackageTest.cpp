/*
 * Tests ZipPublishFolder, which packs a published album folder into one zip file, checking results
 * with the system unzip tool via Capture. The first test builds an album with the files to ship
 * and with project, marker and raw media files that must stay out, over an older zip at the
 * target. It then checks archive integrity, the listing, which entries are stored instead of
 * deflated, and that no .part file is left. The second test checks that an empty or missing folder
 * returns false and leaves the existing zip unchanged byte for byte.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "PublishTestUtil.h"
#include "SwfWriter.h"
#include "project/PublishOutput.h"

using namespace publish_test;

namespace {

// Runs a shell command with stderr merged into stdout and returns all it printed.
std::string Capture(const std::string& command) {
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  std::string out;
  // fgets reads at most 511 characters per call, so long lines arrive in pieces and are appended
  // unchanged.
  for (char buf[512]; fgets(buf, sizeof buf, p);) out += buf;
  pclose(p);
  return out;
}

}  // namespace

TEST(ZipPackage, HoldsTheAlbumStoresCompressedDataAndLeavesProjectFilesOut) {
  ScratchDir dir;
  const std::filesystem::path album = dir.Root() / "album";
  std::filesystem::create_directories(album / "resource/slides");
  std::filesystem::create_directories(album / "MyMedia");
  std::filesystem::create_directories(album / "resource/media");
  // Each file has 2000 repeated characters, which deflate well, so a Stored entry below shows the
  // packer chose not to deflate that file rather than that deflating gave no gain.
  WriteText((album / "album.html").string(), std::string(2000, 'h'));
  WriteText((album / "resource/config.xml").string(), std::string(2000, 'x'));
  WriteText((album / "resource/slides/image_0.jpg").string(), std::string(2000, 'j'));
  swfwriter::MovieOptions o;
  o.compressed = true;
  o.payload = std::string(2000, 'p');
  WriteBytes((album / "album.swf").string(), swfwriter::WriteMovie(o));
  WriteText((album / "show.RWP").string(), "project");
  WriteText((album / "g.awp").string(), "project");
  WriteText((album / ".qfpublish").string(), "album.html\n");
  WriteText((album / "MyMedia/raw.wav").string(), "raw");
  WriteText((album / "resource/media/clip.avi").string(), "raw");
  // An older package already sits at the target and must be replaced.
  WriteText(dir.Path("album.zip"), "an older package");

  ASSERT_TRUE(ZipPublishFolder(UTF8ToWide(album.string() + "/"), dir.WPath("album.zip")));
  EXPECT_NE(Capture("unzip -t '" + dir.Path("album.zip") + "'").find("No errors detected"),
            std::string::npos);
  const std::string listing = Capture("unzip -v '" + dir.Path("album.zip") + "'");
  for (const char* name : {"album.html", "album.swf", "resource/config.xml", "resource/slides/image_0.jpg"})
    EXPECT_NE(listing.find(name), std::string::npos) << name;
  for (const char* name : {"RWP", "awp", "raw.wav", "clip.avi", "qfpublish"})
    EXPECT_EQ(listing.find(name), std::string::npos) << name;
  // Returns the whole listing line holding the name; unzip -v prints each entry's method, such as
  // Stored or Defl:N, on that line.
  auto methodOf = [&](const std::string& name) {
    const size_t at = listing.find(name);
    const size_t line = listing.rfind('\n', at) + 1;
    return listing.substr(line, listing.find('\n', line) - line);
  };
  EXPECT_NE(methodOf("image_0.jpg").find("Stored"), std::string::npos);
  EXPECT_NE(methodOf("album.swf").find("Stored"), std::string::npos);
  EXPECT_NE(methodOf("config.xml").find("Defl"), std::string::npos);
  // No temporary album.zip.part may remain after a successful pack.
  EXPECT_FALSE(std::filesystem::exists(dir.Path("album.zip.part")));
}

TEST(ZipPackage, EmptyOrMissingFolderGivesFalseAndKeepsTheOlderPackage) {
  ScratchDir dir;
  std::filesystem::create_directories(dir.Root() / "empty");
  WriteText(dir.Path("old.zip"), "older");
  EXPECT_FALSE(ZipPublishFolder(dir.WPath("empty"), dir.WPath("old.zip")));
  EXPECT_FALSE(ZipPublishFolder(dir.WPath("nosuch"), dir.WPath("old.zip")));
  // Both failures must leave the older package untouched.
  EXPECT_EQ(ReadBytes(dir.Path("old.zip")), (Bytes{'o', 'l', 'd', 'e', 'r'}));
}
